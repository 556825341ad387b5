// FakeSlave: a tiny scripted M-Bus slave on an in-memory line, for tests.
//
//   FakeSlave slave("bus1");           // publishes MemPort "bus1"
//   sio.SetDeviceName(slave.deviceName());  // "mem:bus1"
//   slave.queue(FakeSlave::longFrame(0x08, 5, 0x72, payload));
//   slave.queue(FakeSlave::ack());
//   sio.ReqUD2(5);                      // answered by the first queued reply
//   slave.frames / slave.hexFrames()    // what the master sent
//
// The master's bytes are split into frames (E5, short 10..16, long 68..16);
// any other byte (a wake-up burst of 0x55) is only counted in strayBytes.
// Each complete frame is recorded, then answered by the next queued Reply;
// when the queue is empty, by responder (if set); else not at all.
#pragma once

#include "link/memport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>

class FakeSlave : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QByteArray bytes;   // sent back (empty: silence)
        bool echo = false;  // the request is echoed first (as a level converter does)
        int lineError = 0;  // error mask raised after the bytes (0: none)
    };

    explicit FakeSlave(const QString &name = QStringLiteral("fake"), QObject *parent = nullptr);
    ~FakeSlave() override;

    QString deviceName() const { return QStringLiteral("mem:") + m_name; }
    MemPort *port() { return &m_port; }

    void queue(const QByteArray &bytes, bool echo = false) { replies.append(Reply{bytes, echo, 0}); }
    void queueSilence() { replies.append(Reply{}); }
    void queueLineError(int mask, const QByteArray &bytesBefore = QByteArray())
    {
        replies.append(Reply{bytesBefore, false, mask});
    }

    QList<Reply> replies;                                 // script, consumed front first
    std::function<Reply(const QByteArray &frame)> responder; // used when the script is empty
    bool echoAll = false;                                 // echo every request

    QList<QByteArray> frames; // every frame the master sent, in order
    int strayBytes = 0;       // bytes that started no frame (wake-up burst)
    QStringList hexFrames() const;

    static QString hex(const QByteArray &bytes); // "10 7B 05 80 16"
    static QByteArray fromHex(const QString &text);
    static QByteArray ack() { return QByteArray(1, char(0xE5)); }
    // A valid RSP_UD long frame: 68 L L 68 C A CI payload CS 16.
    static QByteArray longFrame(uint8_t c, uint8_t a, uint8_t ci, const QByteArray &payload);

private:
    void received(const QByteArray &bytes);
    void answer(const QByteArray &frame);

    QString m_name;
    MemPort m_port;
    QByteArray m_pending;
};
