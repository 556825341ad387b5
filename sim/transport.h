// One line between the simulated bus (sim/bus.h) and a master; internal to
// the simulator.
//
// A transport assembles the master's frames from the bytes it receives
// (dropping what starts no frame and what fails its checks, as a slave does)
// and hands each good frame to the bus; answers come back through queue(),
// which applies the answer delay and the pacing. The concrete lines (in-memory,
// pseudo-terminal, TCP, and the direct feed for tests) live in transport.cpp
// beside the Bus functions that create them.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

namespace sim {

class Bus;

class Transport : public QObject {
public:
    explicit Transport(Bus *bus);

    // The master's baud rate, 0 when the line does not know it.
    virtual int masterBaud() const = 0;
    virtual void writeBytes(const QByteArray &bytes) = 0;
    virtual void lineError(int) {}

    // Bytes from the master.
    void received(const QByteArray &bytes);

    // Queues bytes for the master: after delayMs, paced at baud (0: at once),
    // followed by a line error when errorMask is not 0.
    void queue(const QByteArray &bytes, int delayMs, int baud, int errorMask);

private:
    struct Chunk {
        qint64 notBefore;
        qint64 started;
        int sent;
        QByteArray bytes;
        int baud;
        int errorMask;
    };

    void pump();
    void dropPartial();
    void flushJunk();
    void parse();

    Bus *m_bus;
    QByteArray m_rx;
    QByteArray m_junk;
    QTimer m_partial;
    QTimer m_pump;
    QElapsedTimer m_clock;
    QList<Chunk> m_out;
};

} // namespace sim
