/*
 * Simulates two analog-input modules in one class, with m_ani choosing the model. That flag sets
 * the identity defaults, the telegram layout, which 0F commands apply and which configure keys
 * exist. records() sends the AN's single measurement, or the ANI's counter followed by either the
 * standard records or the extended load profile. applyData turns 0F commands into status bits or a
 * new counter, and applicationReset returns the ANI to the standard telegram.
 */
#include "sim/endysdevice.h"

#include "sim/telegramkit.h"

namespace sim {

EndysDevice::EndysDevice(bool integrating) : m_ani(integrating)
{
    setManufacturer(QStringLiteral("END"));
    version = m_ani ? 0x44 : 0x11;
    medium = 0x19; // A/D converter
    id = m_ani ? 0x23000001 : 0x22000001;
    address = m_ani ? 35 : 34;
    status = 0x40; // 4..20 mA
    // The default profile rises by 10 per slot, from 1000 at slot 0 to 1450 at slot 45.
    for (int i = 0; i < 46; ++i)
        profile[size_t(i)] = uint16_t(1000 + 10 * i);
}

QByteArray EndysDevice::records()
{
    QByteArray d;
    if (!m_ani) {
        // The header form depends on version: above 0x10 it is 02 7F, otherwise the one byte
        // longer 02 FF 00.
        d += version > 0x10 ? QByteArray::fromHex("027F") : QByteArray::fromHex("02FF00");
        d += LE(value, 2);
        return d;
    }
    // The counter keeps 40 bits but only the low 32 are sent. For example, 0x0100000005 goes out
    // as 5.
    d += char(0x04) + QByteArray(1, char(counterVif)) + LE(counter & 0xFFFFFFFFu, 4);  // 19
    if (extended) {
        // The extended block is 0F, one stamp byte and 46 two-byte values, which is 92 bytes of
        // profile.
        d += char(0x0F);                                       // 25
        d += char(stamp);                                      // 26
        for (uint16_t v : profile)                             // 27..118
            d += LE(v, 2);
    } else {
        d += QByteArray::fromHex("027F") + LE(value, 2);       // 25
        d += QByteArray::fromHex("017F") + char(factor);       // 29
    }
    return d;
}

bool EndysDevice::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    for (const tk::Rec &r : tk::Walk(data)) {
        if (tk::ApplyIdentity(*this, r, tk::Address | tk::IdMedium))
            continue;
        // Only 0F records with data are commands; each command needs its exact length. 0x55 only
        // sets protection and no command clears it. 0x56 (ANI only) needs the command byte plus
        // five counter bytes.
        if (r.dif == 0x0F && !r.data.isEmpty()) {
            const uint8_t cmd = uint8_t(r.data[0]);
            if (cmd == 0x55 && r.data.size() == 1)
                status |= 0x80;
            else if (cmd == 0x44 && r.data.size() == 1)
                status |= 0x40;
            else if (cmd == 0x22 && r.data.size() == 1)
                status &= ~0x40;
            else if (cmd == 0x56 && m_ani && r.data.size() == 6)
                counter = tk::FromLE(r.data.mid(1, 5));
        }
    }
    return true;
}

bool EndysDevice::applicationReset(int)
{
    // Every reset counts, with or without a sub-code, and drops the extended telegram.
    ++resets;
    extended = false;
    return true;
}

bool EndysDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    // The lambda fills the shared v and writes the message with the limit that was broken.
    auto number = [&](uint64_t max) {
        if (ParseNumber(value, max, &v))
            return true;
        if (error)
            *error = QStringLiteral("%1=%2: must be 0..%3").arg(key, value).arg(max);
        return false;
    };
    if (key == QLatin1String("value")) {
        if (!number(0xFFFF))
            return false;
        this->value = uint16_t(v);
    } else if (key == QLatin1String("protect") || key == QLatin1String("mode4")) {
        if (!number(1))
            return false;
        // protect drives status bit 7 and mode4 drives bit 6; the other status bits stay.
        const uint8_t bit = key == QLatin1String("protect") ? 0x80 : 0x40;
        status = uint8_t(v ? (status | bit) : (status & ~bit));
    } else if (m_ani && key == QLatin1String("counter")) {
        // The limit 0xFFFFFFFFFF matches the five counter bytes of the 0F 56 command.
        if (!number(0xFFFFFFFFFFull))
            return false;
        counter = v;
    } else if (m_ani && key == QLatin1String("factor")) {
        if (!number(255))
            return false;
        factor = uint8_t(v);
    } else if (m_ani && key == QLatin1String("extended")) {
        if (!number(1))
            return false;
        extended = v != 0;
    } else {
        // ANI-only keys given to an AN device end up here, in the base class.
        return Device::configure(key, value, error);
    }
    return true;
}

} // namespace sim
