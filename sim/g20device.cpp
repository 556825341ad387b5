/*
 * Builds the simulated G20's answer records and handles its SND_UD writes and its configuration
 * keys. The constructor sets the identity and fills both registers. records() reads whichever
 * register the cooling flag picks. applyData and configure both change cooling and medium
 * together, so the next answer carries the chosen register with the matching medium.
 */
#include "sim/g20device.h"

#include "sim/telegramkit.h"

namespace sim {

G20Device::G20Device()
{
    setManufacturer(QStringLiteral("KST"));
    version = 0x10;
    medium = 0x04;
    id = 0x20000015;
    address = 31;
    status = 0x20; // cooling available
    heat = {4711, 4000, 12300, 6512, 4388, 2124};
    cool = {815, 700, 2500, 1210, 1834, 624};
}

QByteArray G20Device::records()
{
    // Energy, due energy, power and temperatures come from the chosen register; volume, flow and
    // fabrication number are shared by both telegrams.
    const Register &r = cooling ? cool : heat;
    // Each record is DIF, VIF and 4 BCD bytes, 6 bytes in all. The due-date record is 4 bytes,
    // which gives the offsets in the trailing notes.
    auto rec = [](uint8_t dif, uint8_t vif, uint32_t v) { return QByteArray(1, char(dif)) + char(vif) + BCD(v, 4); };
    QByteArray d;
    d += rec(0x0C, 0x06, r.energy);                  // 19 energy, kWh
    d += rec(0x0C, 0x14, volume);                    // 25 volume, m^3 (2 decimals)
    d += QByteArray::fromHex("426C") + tk::TypeG(dueDate); // 31 due date
    d += rec(0x4C, 0x06, r.dueEnergy);               // 35 energy at due date
    d += rec(0x0C, 0x3B, flow);                      // 41 volume flow, l/h
    d += rec(0x0C, 0x2B, r.power);                   // 47 power, W
    d += rec(0x0C, 0x59, r.flowTemp);                // 53 flow temp., degrees C (2 decimals)
    d += rec(0x0C, 0x5D, r.returnTemp);              // 59 return temp.
    d += rec(0x0C, 0x61, r.diffTemp);                // 65 difference temp., K (2 decimals)
    d += rec(0x0C, 0x78, fabNo);                     // 71 fabrication number
    return d;
}

bool G20Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    for (const tk::Rec &r : tk::Walk(data)) {
        // Identity records are taken first and skipped, so they never count as selections.
        if (tk::ApplyIdentity(*this, r, tk::Address))
            continue;
        // The mask accepts only data bytes 0x10 and 0x11; 0x11 selects cooling.
        if (r.dif == 0x0F && r.data.size() == 1 && (uint8_t(r.data[0]) & 0xFE) == 0x10) {
            cooling = uint8_t(r.data[0]) == 0x11;
            medium = cooling ? 0x0A : 0x04;
            ++selections;
        }
    }
    return true;
}

bool G20Device::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("energy") || key == QLatin1String("cooling")) {
        // The limit keeps the value within the 8 BCD digits of a 4-byte field.
        if (!ParseNumber(value, 99999999, &v)) {
            if (error)
                *error = QStringLiteral("%1=%2: must be 0..99999999").arg(key, value);
            return false;
        }
        (key == QLatin1String("energy") ? heat : cool).energy = uint32_t(v);
        return true;
    }
    if (key == QLatin1String("telegram")) {
        if (value != QLatin1String("heat") && value != QLatin1String("cooling")) {
            if (error)
                *error = QStringLiteral("telegram=%1: must be heat or cooling").arg(value);
            return false;
        }
        cooling = value == QLatin1String("cooling");
        medium = cooling ? 0x0A : 0x04;
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
