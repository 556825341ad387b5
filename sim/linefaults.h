// Faults of the line itself, as opposed to one device's answers
// (sim/device.h Fault), and the latency of a gateway or a slow converter.
//
//   Gateway latency: every answer leaves latencyMs later, give or take up to
//   jitterMs (uniformly distributed, never below 0), as a TCP gateway or a
//   USB converter with a deep buffer delays it.
//
//   Line faults (tessam-sim --line NAME):
//     8n1     the converter or port talks 8N1: every byte of every answer
//             reaches an 8E1 master with a parity error
//     babble  a device that sends without being asked: a burst of 12 bytes
//             every 150 ms
//     noise   single stray bytes at irregular intervals (80..260 ms)
//     low     the line held at space: bytes 0x00 with framing errors, every 10 ms
//     high    a constant stream of 0xFF bytes, every 10 ms
//
// The bursts go to every line the bus serves (Bus::inject).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>

namespace sim {

class Bus;

enum class LineFault { None, Parity8N1, Babble, Noise, Low, High };

QString LineFaultName(LineFault f);
bool LineFaultFromName(const QString &name, LineFault *f);
QStringList LineFaultNames();

// Latency of a gateway: fixed plus jitter.
struct Latency {
    int ms = 0;
    int jitterMs = 0;
    // Parses "MS" or "MS,JITTER" (0..60000 each). False on bad text.
    static bool Parse(const QString &text, Latency *out);
    // One answer's delay (pseudo-random within the jitter; repeatable per seed).
    int next();
    quint32 seed = 13757;
};

// Sends the unprompted bytes of babble, noise, low and high on a timer.
class LineNoise : public QObject {
public:
    LineNoise(Bus *bus, LineFault fault);

private:
    void tick();
    Bus *m_bus;
    LineFault m_fault;
    QTimer m_timer;
    quint32 m_rng = 0x2545F491u;
    uint32_t nextRandom();
};

} // namespace sim
