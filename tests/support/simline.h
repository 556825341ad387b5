// One simulated device alone on a sim::Bus fed directly with master frames;
// each answer is taken raw from Bus::rawAnswer.
//
//   SimLineOf<sim::M1Device> line("m1:address=5");  // qFatal when the bus refuses the description
//   QByteArray a = line.reqUD2(5);                  // the frame count bit toggles: 7B, 5B, 7B, ...
//   QVERIFY(line.sndUD(5, 0x51, tg::Hex("01FD1B05")));  // true when E5 came back
//   line.dev->...                                   // the device as its own type
//   QByteArray g = SimGolden("csmbus/forced.hex");  // tests/data, read as the replay device reads it
#pragma once

#include "sim/bus.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class SimLine {
public:
    // waitMs: how long send() waits for an answer before it takes silence.
    explicit SimLine(const QString &description, int waitMs = 2000);

    // The raw answer to the bytes; empty when none came within waitMs.
    QByteArray send(const QByteArray &frame);
    QByteArray reqUD2(uint8_t address);
    bool sndUD(uint8_t address, uint8_t ci, const QByteArray &data); // E5 came back
    bool nke(uint8_t address);                                        // E5 came back
    template <class T> T *as() const { return static_cast<T *>(device); }

    sim::Bus bus;
    sim::Device *device = nullptr;
    bool fcb = false; // of the last REQ_UD2
    int waitMs;
};

template <class D> class SimLineOf : public SimLine {
public:
    explicit SimLineOf(const QString &description, int waitMs = 2000)
        : SimLine(description, waitMs), dev(static_cast<D *>(device))
    {
    }
    D *dev;
};

// A telegram of tests/data (path relative to it) read by the simulator's own
// hex reader; qFatal when it cannot be read.
QByteArray SimGolden(const QString &relativePath);
