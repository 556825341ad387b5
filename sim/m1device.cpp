/*
 * Builds the answer of the simulated M1 pulse adapter and applies its writes. records() first
 * folds the three flag fields into the status byte, then emits the 48-bit counter. Depending on
 * newLayout() (version 7 or above), it then adds either a 0F 01 block with multiplier and divider
 * or a 02 record with the multiplier. applyData() accepts the same two layouts on CI 0x51, and
 * once 0F 55 sets write protection, counter and scaling writes have no effect. configure() sets
 * the same fields by key.
 */
#include "sim/m1device.h"

#include "sim/telegramkit.h"

namespace sim {

M1Device::M1Device()
{
    setManufacturer(QStringLiteral("KBR"));
    version = 0x07;
    medium = 0x07;  // water
    id = 0x11000001;
    address = 40;
}

QByteArray M1Device::records()
{
    // Clears bits 7, 3 and 2 (mask 0x8C) and sets them again from the flags, so every other status
    // bit keeps its value.
    status = uint8_t((status & ~0x8C) | (writeProtected ? 0x80 : 0) | (permanentError ? 0x08 : 0)
                     | (eepromError ? 0x04 : 0));
    tk::Telegram t;
    // DIF 06 announces six data bytes, matching LE(counter, 6).
    t.rec({0x06, vif}, LE(counter, 6));                   // A[19]: the counter, 48-bit binary
    if (newLayout())
        t.raw(tk::Bytes({0x0F, 0x01, multiplier, divider})); // A[27]: multiplier and divider
    else
        t.rec({0x02, vif | 0x80, 0x28}, LE(multiplier, 2)); // A[27]: the multiplier, VIFE 0x28
    return t.bytes;
}

bool M1Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    // Only the exact two-byte write 0F 55 sets the protection; inside a longer write those bytes
    // do not set it.
    if (data == tk::Bytes({0x0F, 0x55})) {
        writeProtected = true;
        return true;
    }
    for (const tk::Rec &r : tk::Walk(data)) {
        // Address, ID and medium go through ApplyIdentity, and handled records skip the checks
        // below.
        if (tk::ApplyIdentity(*this, r, tk::Address | tk::IdMedium))
            continue;
        if (r.dif == 0x0F) {
            // 0F 01 multiplier divider
            if (r.data.size() >= 3 && uint8_t(r.data[0]) == 0x01 && !writeProtected && newLayout()) {
                multiplier = uint8_t(r.data[1]);
                divider = uint8_t(r.data[2]);
            }
        } else if (r.dif == 0x06 && !(r.vif & 0x80)) {
            if (!writeProtected) {
                counter = tk::FromLE(r.data);
                vif = r.vif;
            }
        } else if (r.dif == 0x02 && !r.vifes.isEmpty() && uint8_t(r.vifes[0]) == 0x28) {
            if (!writeProtected && !newLayout())
                multiplier = uint8_t(r.data[0]);
        }
    }
    return true;
}

bool M1Device::configure(const QString &key, const QString &value, QString *error)
{
    // Every rejected value gives the same message, naming the value and the key.
    const auto bad = [&]() {
        if (error)
            *error = QStringLiteral("m1: bad value \"%1\" for %2").arg(value, key);
        return false;
    };
    uint64_t n = 0;
    if (key == QLatin1String("counter")) {
        // The upper bound is 2^48 - 1, the largest value the six-byte record holds.
        if (!ParseNumber(value, (uint64_t(1) << 48) - 1, &n))
            return bad();
        counter = n;
        return true;
    }
    if (key == QLatin1String("mult") || key == QLatin1String("div") || key == QLatin1String("unit")) {
        // unit is held to 0x7F, leaving bit 7 free for records() to set in the old layout.
        if (!ParseNumber(value, key == QLatin1String("unit") ? 0x7F : 255, &n))
            return bad();
        if (key == QLatin1String("mult"))
            multiplier = uint8_t(n);
        else if (key == QLatin1String("div"))
            divider = uint8_t(n);
        else
            vif = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("protect") || key == QLatin1String("permanent") || key == QLatin1String("eeprom")) {
        if (!ParseNumber(value, 1, &n))
            return bad();
        (key == QLatin1String("protect") ? writeProtected
         : key == QLatin1String("permanent") ? permanentError
                                              : eepromError) = n != 0;
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
