/*
 * Simulates a status module whose answer records carry only the input-state byte. Identity records
 * written with CI 0x51 are applied until a special record starting with 0x55 sets status bit 7.
 * After that, such writes are acknowledged without change.
 */
#include "sim/quenta4device.h"

#include "sim/telegramkit.h"

namespace sim {

Quenta4Device::Quenta4Device()
{
    setManufacturer(QStringLiteral("KBR"));
    version = 0x20;
    medium = 0x00;
    id = 0x44000001;
}

QByteArray Quenta4Device::records()
{
    QByteArray r = QByteArray::fromHex("01FD1B");
    r += char(inputs);
    return r;
}

bool Quenta4Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    if (status & 0x80)
        return true; // write protected: acknowledged, nothing changes
    // Protection is checked only on entry, so records in the same write, including any after the
    // 0x55 one, are still applied.
    for (const tk::Rec &r : tk::Walk(data)) {
        tk::ApplyIdentity(*this, r);
        if (r.special() && !r.data.isEmpty() && uint8_t(r.data[0]) == 0x55)
            status |= 0x80;   // manufacturer data after the records: write protection on
    }
    return true;
}

bool Quenta4Device::configure(const QString &key, const QString &value, QString *error)
{
    if (key == QLatin1String("inputs")) {
        uint64_t v = 0;
        // inputs is limited to 0..15, one bit per input.
        if (!ParseNumber(value, 0x0F, &v)) {
            if (error)
                *error = QStringLiteral("inputs=%1: must be 0..15").arg(value);
            return false;
        }
        inputs = uint8_t(v);
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
