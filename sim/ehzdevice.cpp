/*
 * Simulates an electricity meter that answers with one of two record sets. Normally it sends
 * readings; after an empty CI 0x51 write it sends the settings set exactly once. records() builds
 * either set through tk::Telegram from the same fields that applyData fills from written records.
 * Energy and starting power also keep the VIF of the last write, so the unit a master writes comes
 * back in the next answer. configure maps text keys onto those fields through a table of limits
 * and field widths.
 */
#include "sim/ehzdevice.h"

namespace sim {

EhzDevice::EhzDevice()
{
    setManufacturer(QStringLiteral("EMH"));
    address = 11;
    id = 0x11000001;
    version = 0x09;
    medium = 0x02;
    // The clock starts fixed at a set moment, so the type F record stays the same between readouts
    // until a time key or an 04 6D write changes it.
    clock.fix(QDateTime(QDate(2026, 3, 15), QTime(13, 45)));
}

QByteArray EhzDevice::records()
{
    tk::Telegram t;
    // settingsNext is a one-shot flag that is cleared before the settings are built. Only the
    // first answer after the empty write carries them; the next call returns readings again.
    if (settingsNext) {
        settingsNext = false;
        t.rec({0x02, 0xFD, 0x60}, LE(transformer, 2));
        t.rec({0x01, 0x7F}, LE(divider, 1));
        t.rec({0x02, 0x7F}, LE(averaging, 2));
        // startVif holds the VIF of the last written starting power (2B or 2E), so the answer uses
        // the unit that was written.
        t.rec({0x02, startVif}, LE(startPower, 2));
        return t.bytes;
    }
    t.rec({0x04, 0x6D}, tk::TypeF(clock.now()));
    t.rec({0x04, 0x22}, LE(hours, 4));
    t.rec({0x04, energyVif}, LE(energy, 4));
    t.rec({0x04, powerVif}, LE(power, 4));
    t.rec({0x02, 0xFB, 0x76}, LE(powerFails, 2));
    t.rec({0x01, 0xFD, 0x17}, LE(eeprom, 1));
    // DIF 0x44 is 0x04 with the storage-number bit set, so the last power-up goes out as storage 1
    // and is not confused with the current time at 04 6D.
    t.rec({0x44, 0x6D}, tk::TypeF(lastPowerUp));
    return t.bytes;
}

bool EhzDevice::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    // An empty payload is the request for the settings telegram; it changes no value and is
    // acknowledged.
    if (data.isEmpty()) {
        settingsNext = true;
        return true;
    }
    for (const tk::Rec &r : tk::Walk(data)) {
        // Records consumed as address or ID are finished here; the flags limit the helper to those
        // two kinds.
        if (tk::ApplyIdentity(*this, r, tk::Address | tk::Id))
            continue;
        // Decoded once per record from at most the first four data bytes. The casts below keep
        // only the target field's width, so a 16-bit field takes the low two bytes.
        const uint32_t v = uint32_t(tk::FromLE(r.data.left(4)));
        if (r.is({0x04, 0x6D}))
            clock.set(tk::DateTimeFromF(r.data));
        else if (r.is({0x04, 0x22}))
            hours = v;
        else if (r.is({0x04, 0x03}) || r.is({0x04, 0x06})) {
            // energyVif follows the write, so a value written with 04 06 is also reported with 04
            // 06.
            energy = v;
            energyVif = r.vif;
        } else if (r.is({0x02, 0xFB, 0x76}))
            powerFails = uint16_t(v);
        else if (r.is({0x02, 0xFD, 0x60}))
            transformer = uint16_t(v);
        else if (r.is({0x01, 0x7F}))
            divider = uint8_t(v);
        else if (r.is({0x02, 0x7F}))
            averaging = uint16_t(v);
        else if (r.is({0x02, 0x2B}) || r.is({0x02, 0x2E})) {
            startPower = uint16_t(v);
            startVif = r.vif;
        }
    }
    // Records with other headers are skipped without an error; the whole write is always
    // acknowledged.
    return true;
}

bool EhzDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    // Each entry gives a key, the largest value it accepts, the width of its field and the field's
    // address. The void pointer is cast by that width, so the width must match the field's real
    // type.
    struct N { const char *key; uint64_t max; int bytes; void *field; };
    const N keys[] = {{"hours", 0xFFFFFFFF, 4, &hours},       {"energy", 0xFFFFFFFF, 4, &energy},
                      {"energyvif", 255, 1, &energyVif},      {"power", 0xFFFFFFFF, 4, &power},
                      {"powervif", 255, 1, &powerVif},        {"fails", 0xFFFF, 2, &powerFails},
                      {"eeprom", 255, 1, &eeprom},            {"transformer", 0xFFFF, 2, &transformer},
                      {"divider", 255, 1, &divider},          {"averaging", 0xFFFF, 2, &averaging},
                      {"startpower", 0xFFFF, 2, &startPower}, {"startvif", 255, 1, &startVif}};
    for (const N &n : keys) {
        if (key != QLatin1String(n.key))
            continue;
        // tk::Number checks the text against the entry's maximum and fills error on failure, so
        // the casts below never cut off digits.
        if (!tk::Number(key, value, n.max, &v, error))
            return false;
        if (n.bytes == 4)
            *static_cast<uint32_t *>(n.field) = uint32_t(v);
        else if (n.bytes == 2)
            *static_cast<uint16_t *>(n.field) = uint16_t(v);
        else
            *static_cast<uint8_t *>(n.field) = uint8_t(v);
        return true;
    }
    // time fixes the running clock, while powerup only replaces the stored last power-up stamp.
    if (key == QLatin1String("time") || key == QLatin1String("powerup")) {
        QDateTime t;
        if (!tk::ParseDateTime(value, &t)) {
            if (error)
                *error = QStringLiteral("%1=%2: must be yyyy-MM-ddThh:mm").arg(key, value);
            return false;
        }
        if (key == QLatin1String("time"))
            clock.fix(t);
        else
            lastPowerUp = t;
        return true;
    }
    // Keys not handled here, such as the common identity keys, go to the base class.
    return Device::configure(key, value, error);
}

} // namespace sim
