/*
 * Simulates a meter whose readout is spread over several telegrams. records() returns
 * telegram(next) and moves next on cyclically, and linkReset() goes back to the first telegram.
 * telegram() lays out its records from k, recordsPerTelegram and telegrams, so a configure()
 * change alters the next telegram built.
 */
#include "sim/multitel.h"

#include <QDateTime>

namespace sim {

MultiTelegramDevice::MultiTelegramDevice()
{
    setManufacturer(QStringLiteral("SIM"));
    id = 0x31415926;
    version = 0x02;
    medium = 0x07; // water
    address = 9;
}

QByteArray MultiTelegramDevice::telegram(int k) const
{
    QByteArray r;
    if (k == 0) {
        // Only the first telegram carries the energy and the clock; the clock comes straight from
        // the computer's time.
        r += QByteArray::fromHex("0406") + LE(energyKWh, 4); // energy, kWh
        // Date and time, type F (minute, hour, day + year low bits, month + year high bits).
        const QDateTime t = QDateTime::currentDateTime();
        const int yy = t.date().year() % 100;
        r += char(0x04);
        r += char(0x6D);
        r += char(t.time().minute());
        r += char(t.time().hour());
        // For 2026-03-15, yy is 26: the day byte is 15 | (2 << 5) = 0x4F and the month byte is 3 |
        // (3 << 4) = 0x33.
        r += char(t.date().day() | ((yy & 0x07) << 5));
        r += char(t.date().month() | ((yy >> 3) << 4));
    }
    for (int j = 0; j < recordsPerTelegram; ++j) {
        // Storage numbers continue across telegrams; with 4 records a telegram, telegram 1 holds
        // storage 4..7.
        const int storage = k * recordsPerTelegram + j;
        // Storage bit 0 in the DIF, the higher bits four at a time in DIFEs.
        int rest = storage >> 1;
        r += char(0x04 | ((storage & 1) << 6) | (rest ? 0x80 : 0));
        while (rest) {
            uint8_t dife = uint8_t(rest & 0x0F);
            rest >>= 4;
            if (rest)
                dife |= 0x80;
            r += char(dife);
        }
        r += char(0x13); // volume, litres
        // The value is 1000 × (storage + 1); the largest, storage 319, gives 320000, which fits in
        // 4 bytes.
        r += LE(uint64_t(1000) * uint64_t(storage + 1), 4);
    }
    if (k < telegrams - 1)
        r += char(0x1F);
    else
        r += QByteArray::fromHex("0FAA55");
    return r;
}

QByteArray MultiTelegramDevice::records()
{
    const QByteArray r = telegram(next);
    next = (next + 1) % telegrams;
    ++served;
    return r;
}

// Only the telegram position is reset; served keeps counting.
void MultiTelegramDevice::linkReset() { next = 0; }

bool MultiTelegramDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("telegrams") || key == QLatin1String("records")) {
        const bool tel = key == QLatin1String("telegrams");
        const uint64_t max = tel ? 16 : 20;
        // Zero passes ParseNumber but is turned away by the v < 1 test.
        if (!ParseNumber(value, max, &v) || v < 1) {
            if (error)
                *error = QStringLiteral("%1=%2: must be 1..%3").arg(key, value).arg(max);
            return false;
        }
        (tel ? telegrams : recordsPerTelegram) = int(v);
        return true;
    }
    if (key == QLatin1String("energy")) {
        if (!ParseNumber(value, 0xFFFFFFFFu, &v)) {
            if (error)
                *error = QStringLiteral("energy=%1: must be 0..4294967295").arg(value);
            return false;
        }
        energyKWh = uint32_t(v);
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
