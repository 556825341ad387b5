/*
 * Maps line-fault names to values and back, parses and draws gateway latency, and drives the
 * unprompted traffic of the timed line faults. A single table of names serves lookup, reverse
 * lookup and listing, while "none" is handled outside it. Latency::next() draws delays from a
 * linear congruential generator kept in the struct's seed, so equal seeds give equal sequences.
 * LineNoise re-arms a single-shot timer from tick(), where each fault chooses its own bytes, error
 * flag and interval and sends them through Bus::inject.
 */
#include "sim/linefaults.h"

#include "sim/bus.h"

#include <algorithm>

namespace sim {

namespace {
// Passed to Bus::inject with the held-low bytes; the other faults pass 0.
constexpr int kFramingError = 8;

struct Named {
    LineFault fault;
    const char *name;
};
const Named kNames[] = {{LineFault::Parity8N1, "8n1"}, {LineFault::Babble, "babble"}, {LineFault::Noise, "noise"},
                        {LineFault::Low, "low"},       {LineFault::High, "high"}};
} // namespace

QString LineFaultName(LineFault f)
{
    // Any value not in the table, LineFault::None among them, is named "none".
    for (const Named &n : kNames)
        if (n.fault == f)
            return QString::fromLatin1(n.name);
    return QStringLiteral("none");
}

bool LineFaultFromName(const QString &name, LineFault *f)
{
    for (const Named &n : kNames) {
        // Table names match regardless of case, but "none" below matches only in lower case.
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            *f = n.fault;
            return true;
        }
    }
    if (name == QLatin1String("none")) {
        *f = LineFault::None;
        return true;
    }
    return false;
}

QStringList LineFaultNames()
{
    QStringList names;
    for (const Named &n : kNames)
        names << QString::fromLatin1(n.name);
    return names;
}

bool Latency::Parse(const QString &text, Latency *out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // split never returns an empty list, so an empty text fails at toInt instead; a second comma
    // fails here.
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    // The result is built in a copy, so *out is unchanged on any failure, and a missing jitter
    // stays 0.
    Latency l;
    bool ok = false;
    l.ms = parts.at(0).trimmed().toInt(&ok);
    if (!ok || l.ms < 0 || l.ms > 60000)
        return false;
    if (parts.size() == 2) {
        l.jitterMs = parts.at(1).trimmed().toInt(&ok);
        if (!ok || l.jitterMs < 0 || l.jitterMs > 60000)
            return false;
    }
    *out = l;
    return true;
}

int Latency::next()
{
    if (jitterMs <= 0)
        return ms;
    // Advances the generator; the unsigned arithmetic wraps modulo 2^32.
    seed = seed * 1664525u + 1013904223u;
    const int span = 2 * jitterMs + 1;
    // Drops the low 8 bits and maps into -jitterMs..+jitterMs: jitterMs 5 gives a span of 11 and
    // offsets from -5 to 5.
    const int offset = int((seed >> 8) % quint32(span)) - jitterMs;
    // Negative delays clamp to 0: ms 2 with an offset of -5 gives 0.
    return std::max(0, ms + offset);
}

LineNoise::LineNoise(Bus *bus, LineFault fault) : QObject(bus), m_bus(bus), m_fault(fault)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    // Only the four timed faults start the timer, first firing after 20 ms; 8n1 and none send
    // nothing on their own.
    if (fault == LineFault::Babble || fault == LineFault::Noise || fault == LineFault::Low || fault == LineFault::High)
        m_timer.start(20);
}

uint32_t LineNoise::nextRandom()
{
    // Xorshift step on the 32-bit state; a nonzero state never becomes zero.
    m_rng ^= m_rng << 13;
    m_rng ^= m_rng >> 17;
    m_rng ^= m_rng << 5;
    return m_rng;
}

void LineNoise::tick()
{
    switch (m_fault) {
    case LineFault::Babble: {
        // A confused device repeating something that is no M-Bus frame.
        static const char burst[] = "\xA2\x3C\x91\x0F\x5A\xC3\x77\x21\x84\x4B\xD9\x36";
        m_bus->inject(QByteArray(burst, 12), 0);
        // Each case re-arms the single-shot timer itself, so each fault sets its own interval.
        m_timer.start(150);
        break;
    }
    case LineFault::Noise: {
        uint8_t b = uint8_t(nextRandom() & 0xFF);
        // Bytes in this set are replaced by 0x5B, so the noise never contains them.
        if (b == 0x68 || b == 0xE5 || b == 0x10 || b == 0x00 || b == 0xFF)
            b = 0x5B;
        m_bus->inject(QByteArray(1, char(b)), 0);
        // The next gap is 80 plus a remainder of 0..180, which gives 80..260 ms.
        m_timer.start(80 + int(nextRandom() % 181));
        break;
    }
    case LineFault::Low:
        m_bus->inject(QByteArray(1, char(0x00)), kFramingError);
        m_timer.start(10);
        break;
    case LineFault::High:
        m_bus->inject(QByteArray(1, char(0xFF)), 0);
        m_timer.start(10);
        break;
    // No timer runs for these faults, because m_fault never changes after construction; the cases
    // keep the switch complete.
    case LineFault::None:
    case LineFault::Parity8N1:
        break;
    }
}

} // namespace sim
