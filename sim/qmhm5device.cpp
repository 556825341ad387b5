/*
 * Models one module that answers as two slaves. Slave 0 uses the Device fields (address, id,
 * medium, status) and slave 1 uses address2, id2(), medium2 and status2. Every request is routed
 * by target(), which reads requestAddress and, for 253, the slave that matchesSelection
 * remembered; a link reset at 253 returns that choice to slave 0. answerUD2 and applyData both
 * route through target(), and frameOf builds either slave's long frame from its Slave values.
 * Setting the host key turns medium into 0x0F, which hides slave 1 from addressing and selection
 * and shortens slave 0's frame.
 */
#include "sim/qmhm5device.h"

namespace sim {

namespace {
const char kOpenData[] = "\x0F\x02\x7A\xAD\x00";
}

// Defaults give the two monthly lists distinct values: entry k of slave s is 10000 + 100k + s, so
// k = 2 gives 10200 for slave 0 and 10201 for slave 1. Slave 1 also differs in energy and due-date
// energy.
Qmhm5Device::Qmhm5Device()
{
    setManufacturer(QStringLiteral("LSE"));
    version = 0x2A;
    medium = 0x04;   // heat (outlet)
    id = 0x31000040;
    address = 0;
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 13; ++k)
            m_slaves[size_t(s)].monthly[size_t(k)] = uint32_t(10000 + 100 * k + s);
    m_slaves[1].energy = 2345;
    m_slaves[1].dueEnergy = 2000;
}

// Slave 1's primary address counts only outside host mode; if address equals address2, both tests
// match the same byte.
bool Qmhm5Device::hasAddress(uint8_t a) const
{
    return a == address || (!hostMode() && a == address2);
}

// Returns 0 or 1 for the slave the current request goes to, or -1 for none. At 253 only a prior
// selection counts. 254, 255 and slave 0's own address go to slave 0, and that test comes before
// address2, so equal addresses pick slave 0.
int Qmhm5Device::target() const
{
    if (requestAddress == 253)
        return selected ? m_selected : -1;
    if (requestAddress == 254 || requestAddress == 255 || requestAddress == address)
        return 0;
    return !hostMode() && requestAddress == address2 ? 1 : -1;
}

// Slave 0's identity is tried first, so selection data matching both slaves resolves to slave 0.
// m_selected is mutable because this const override must record the choice for later requests to
// 253.
bool Qmhm5Device::matchesSelection(const QByteArray &data) const
{
    if (SelectionMatches(data, id, manufacturer, version, medium)) {
        m_selected = 0;
        return true;
    }
    if (!hostMode() && SelectionMatches(data, id2(), manufacturer, version, medium2)) {
        m_selected = 1;
        return true;
    }
    return false;
}

// Only a reset sent to 253 moves the selection back to slave 0; the base class's selected flag is
// not touched here.
void Qmhm5Device::linkReset()
{
    if (requestAddress == 253)
        m_selected = 0;
}

// The trailing numbers are record offsets counted from the first 0x68 of the finished long frame,
// so adding or resizing a record shifts every later offset. The clock is sampled once, and the
// same bytes serve both layouts. i must be 0 or 1.
QByteArray Qmhm5Device::frameOf(int i)
{
    const Slave &s = m_slaves[size_t(i)];
    const uint32_t sid = i == 0 ? id : id2();
    const uint8_t med = i == 0 ? medium : medium2;
    QByteArray d;
    d += LE(sid, 4);
    d += LE(manufacturer, 2);
    d += char(version);
    d += char(med);
    d += char(accessNo);
    d += char(i == 0 ? status : status2);
    d += LE(signature, 2);
    const QByteArray clockF = tk::TypeF(clock.now());
    // Host mode changes only slave 0's frame; frameOf(1) still builds the full layout.
    if (i == 0 && hostMode()) {
        d += QByteArray::fromHex("046D") + clockF;                 // 19
        d += char(0x0F);                                            // 25
        d += LE(s.config, 2);                                       // 26
        return LongFrame(0x08, address, 0x72, d);
    }
    d += char(0x0C) + QByteArray(1, char(s.energyVif)) + BCD(s.energy, 4);  // 19
    d += char(0x0C) + QByteArray(1, char(s.volumeVif)) + BCD(s.volume, 4);  // 25
    d += QByteArray::fromHex("046D") + clockF;                              // 31
    d += QByteArray::fromHex("02FD17") + LE(0, 2);                          // 37
    d += QByteArray::fromHex("0227") + LE(812, 2);                          // 42
    d += QByteArray::fromHex("0C78") + BCD(s.fabNo, 4);                     // 46
    // Splits energy over the two tariff records so that they add up to it: 12345 gives 6172 and
    // 6173.
    d += QByteArray::fromHex("8C1006") + BCD(s.energy / 2, 4);              // 52
    d += QByteArray::fromHex("8C2006") + BCD(s.energy - s.energy / 2, 4);   // 59
    d += QByteArray::fromHex("0422") + LE(19488, 4);                        // 66
    d += QByteArray::fromHex("3422") + LE(0, 4);                            // 72
    d += QByteArray::fromHex("01FD0C") + char(0x12);                        // 78
    d += char(0x03) + QByteArray(1, char(s.flowVif)) + LE(s.flow, 3);       // 82
    d += char(0x02) + QByteArray(1, char(s.flowTempVif)) + LE(uint16_t(s.flowTemp), 2);     // 87
    d += char(0x02) + QByteArray(1, char(s.returnTempVif)) + LE(uint16_t(s.returnTemp), 2); // 91
    d += char(0x02) + QByteArray(1, char(s.diffTempVif)) + LE(uint16_t(s.diffTemp), 2);     // 95
    d += char(0x04) + QByteArray(1, char(s.powerVif)) + LE(s.power, 4);     // 99
    d += char(0x4C) + QByteArray(1, char(s.energyVif)) + BCD(s.dueEnergy, 4); // 105
    d += QByteArray::fromHex("426C") + tk::TypeG(s.dueDate);                    // 111
    d += QByteArray::fromHex("82016C") + tk::TypeG(s.monthDate);                // 115
    d += QByteArray::fromHex("02FD3A") + LE(uint16_t(accessNo), 2);         // 120
    d += QByteArray::fromHex("0374") + LE(0, 3);                            // 125
    // The storage number comes from k. For k = 0, storage 13 is odd, so the DIF is 0xCC (bit 6
    // holds storage bit 0) and the DIFE is 13 >> 1 = 6. For k = 12, storage 1 gives 0xCC then
    // 0x00. monthly[0] is therefore sent under the highest storage number.
    for (int k = 0; k < 13; ++k) {                                          // 130 + 7k
        const int storage = 13 - k; // oldest (storage 13) first
        d += char(0x8C | ((storage & 1) << 6));
        d += char((storage >> 1) & 0x0F);
        d += char(s.energyVif);
        d += BCD(s.monthly[size_t(k)], 4);
    }
    d += char(0x0F);                                                        // 221
    d += LE(s.config, 2);                                                   // 222
    // The address byte is the slave's own primary address, even when the request reached it
    // through 253 or 254.
    return LongFrame(0x08, i == 0 ? address : address2, 0x72, d);
}

// With no target, such as a request to 253 without a selection, slave 0's frame is still returned.
QByteArray Qmhm5Device::answerUD2()
{
    const int t = target();
    return frameOf(t < 0 ? 0 : t);
}

// Only CI 0x51 is handled here; any other CI goes to Device::applyData. A request without a target
// returns false. Otherwise the data is acknowledged with true, whether it is recognised or not.
bool Qmhm5Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    const int t = target();
    if (t < 0)
        return false;
    Slave &s = m_slaves[size_t(t)];
    // This must match the five-byte command constant exactly; longer or shorter data falls through
    // to the other forms.
    if (data == QByteArray(kOpenData, 5)) {
        ++s.openCount;
    } else if (data.size() == 3 && uint8_t(data[0]) == 0x01 && uint8_t(data[1]) == 0x7A) {
        const uint8_t a = uint8_t(data[2]);
        // Addresses above 250 are acknowledged but ignored. The conditional lvalue writes address
        // for slave 0 and address2 for slave 1.
        if (a <= 250)
            (t == 0 ? address : address2) = a;
    } else if (data.size() == 5 && data.startsWith(QByteArray::fromHex("0F0278"))) {
        // The two bytes after the three-byte prefix are read little-endian: data 0F 02 78 34 12
        // stores 0x1234.
        s.config = uint16_t(tk::FromLE(data.mid(3, 2)));
    }
    return true;
}

// Handles this kind's own keys and passes all others to Device::configure. On a bad value, the
// lambda fills *error with key, value and reason and returns false, leaving the field unchanged.
bool Qmhm5Device::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    auto bad = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1=%2: %3").arg(key, value, what);
        return false;
    };
    if (key == QLatin1String("address2")) {
        if (!ParseNumber(value, 250, &v))
            return bad(QStringLiteral("primary address must be 0..250"));
        address2 = uint8_t(v);
    } else if (key == QLatin1String("status2") || key == QLatin1String("medium2")) {
        if (!ParseNumber(value, 255, &v))
            return bad(QStringLiteral("must be 0..255 (or 0x00..0xFF)"));
        (key == QLatin1String("status2") ? status2 : medium2) = uint8_t(v);
    } else if (key == QLatin1String("energy") || key == QLatin1String("volume")) {
        // energy and volume set slave 0 only. The 8-digit limit fits the 4-byte BCD records.
        if (!ParseNumber(value, 99999999, &v))
            return bad(QStringLiteral("must be 0..99999999"));
        (key == QLatin1String("energy") ? m_slaves[0].energy : m_slaves[0].volume) = uint32_t(v);
    } else if (key == QLatin1String("config")) {
        if (!ParseNumber(value, 0xFFFF, &v))
            return bad(QStringLiteral("must be 0..0xFFFF"));
        // config is the one key that sets both slaves at once.
        m_slaves[0].config = m_slaves[1].config = uint16_t(v);
    } else if (key == QLatin1String("host")) {
        if (!ParseNumber(value, 1, &v))
            return bad(QStringLiteral("must be 0 or 1"));
        // host has no field of its own, because hostMode() reads medium. A value of 1 sets 0x0F
        // and 0 sets 0x04, replacing any medium chosen earlier.
        medium = v ? 0x0F : 0x04;
    } else if (key == QLatin1String("time")) {
        if (!clock.configure(value))
            return bad(QStringLiteral("must be yyyy-MM-ddThh:mm (years 2000..2099)"));
    } else {
        return Device::configure(key, value, error);
    }
    return true;
}

} // namespace sim
