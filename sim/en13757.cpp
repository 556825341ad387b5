/*
 * Simulates a generic meter with energy, volume and a clock. The clock is either a frozen moment
 * (fixedTime) or the computer's clock plus clockOffsetSecs; meterTime() combines the two through
 * tk::ClockNow. Writes with CI 0x51 and the configure keys update the same fields that records()
 * reports. Application resets only record their sub-code.
 */
#include "sim/en13757.h"

#include "sim/telegramkit.h"

namespace sim {

En13757Device::En13757Device()
{
    setManufacturer(QStringLiteral("SIM"));
    id = 0x12345678;
    version = 0x01;
    medium = 0x04; // heat
}

QDateTime En13757Device::meterTime() const
{
    return tk::ClockNow(fixedTime, clockOffsetSecs);
}

QByteArray En13757Device::records()
{
    QByteArray r;
    // The record order is fixed: energy, volume, then date and time. Each value goes out as four
    // bytes.
    r += QByteArray::fromHex("0406") + LE(energyKWh, 4);   // energy, kWh
    r += QByteArray::fromHex("0413") + LE(volumeLitres, 4); // volume, litres
    r += QByteArray::fromHex("046D") + tk::TypeF(meterTime()); // date and time, type F
    return r;
}

bool En13757Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    // Identity records use the helper's default set; other records fall through to the value
    // checks below.
    for (const tk::Rec &r : tk::Walk(data)) {
        if (tk::ApplyIdentity(*this, r))
            continue;
        // tk::FromLE reads all data bytes, and the cast keeps the low 32 bits.
        if (r.is({0x04, 0x06}))
            energyKWh = uint32_t(tk::FromLE(r.data));
        else if (r.is({0x04, 0x13}))
            volumeLitres = uint32_t(tk::FromLE(r.data));
        else if (r.is({0x04, 0x6D}))
            tk::SetClock(&fixedTime, &clockOffsetSecs, tk::DateTimeFromF(r.data));
    }
    return true;
}

bool En13757Device::applicationReset(int subCode)
{
    // -1 means a reset without a sub-code. Nothing else in the device changes, so the next readout
    // is identical.
    lastResetSubCode = subCode;
    return true;
}

bool En13757Device::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("energy") || key == QLatin1String("volume")) {
        // The limit 0xFFFFFFFF keeps the uint32_t cast below lossless.
        if (!ParseNumber(value, 0xFFFFFFFFu, &v)) {
            if (error)
                *error = QStringLiteral("%1=%2: must be 0..4294967295").arg(key, value);
            return false;
        }
        (key == QLatin1String("energy") ? energyKWh : volumeLitres) = uint32_t(v);
        return true;
    }
    if (key == QLatin1String("time")) {
        // Parsing directly into fixedTime freezes the clock at the given minute.
        if (tk::ParseDateTime(value, &fixedTime))
            return true;
        if (error)
            *error = QStringLiteral("time=%1: must be yyyy-MM-ddThh:mm (years 2000..2099)").arg(value);
        return false;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
