/*
 * Simulates a two-tariff electricity meter. records() lays out the two counters as 4-byte BCD,
 * each with its own VIF. applyData() hands CI 0x51 records to tk::ApplyIdentity for address and
 * ID, and configure() sets the counters and VIFs.
 */
#include "sim/nzrdevice.h"

#include "sim/telegramkit.h"

namespace sim {

NdwhDevice::NdwhDevice()
{
    setManufacturer(QStringLiteral("NZR"));
    version = 0x01;
    medium = 0x02; // electricity
    id = 0x60000001;
    address = 30;
}

QByteArray NdwhDevice::records()
{
    QByteArray r;
    // The DIFE tells the tariffs apart: 10 is tariff 1 and 20 is tariff 2, with DIF 8C meaning
    // 8-digit BCD followed by a DIFE.
    r += QByteArray::fromHex("8C10") + char(vifLow) + BCD(lowTariff, 4);
    r += QByteArray::fromHex("8C20") + char(vifHigh) + BCD(highTariff, 4);
    return r;
}

bool NdwhDevice::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    // The result of ApplyIdentity is ignored, so other records are dropped silently and the
    // telegram is still acknowledged.
    for (const tk::Rec &r : tk::Walk(data))
        tk::ApplyIdentity(*this, r, tk::Address | tk::Id | tk::IdMedium);
    return true;
}

bool NdwhDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("low") || key == QLatin1String("high")) {
        if (!ParseNumber(value, 99999999, &v)) {
            if (error)
                *error = QStringLiteral("%1=%2: must be 0..99999999").arg(key, value);
            return false;
        }
        (key == QLatin1String("low") ? lowTariff : highTariff) = uint32_t(v);
        return true;
    }
    if (key == QLatin1String("vif") || key == QLatin1String("vifhigh")) {
        if (!ParseNumber(value, 0x7F, &v)) {
            if (error)
                *error = QStringLiteral("%1=%2: must be 0..0x7F").arg(key, value);
            return false;
        }
        // "vif" also copies the new value to the low tariff, while "vifhigh" leaves the low tariff
        // unchanged.
        vifHigh = uint8_t(v);
        if (key == QLatin1String("vif"))
            vifLow = vifHigh;
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
