#include "sim/nzrdevice.h"

#include "sim/meterkit.h"

namespace sim {

TNdwhDevice::TNdwhDevice()
{
    setManufacturer(QStringLiteral("NZR"));
    version = 0x01;
    medium = 0x02; // electricity
    id = 0x60000001;
    address = 30;
}

QByteArray TNdwhDevice::records()
{
    QByteArray r;
    r += QByteArray::fromHex("8C10") + char(vifLow) + BCD(lowTariff, 4);
    r += QByteArray::fromHex("8C20") + char(vifHigh) + BCD(highTariff, 4);
    return r;
}

bool TNdwhDevice::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    ForEachRecord(data, [this](const Record &r) {
        if (r.is("017A") && uint8_t(r.data[0]) <= 250)
            address = uint8_t(r.data[0]);
        else if (r.is("0C79"))
            id = uint32_t(FromLE(r.data));
        else if (r.is("0779")) {
            id = uint32_t(FromLE(r.data.left(4)));
            if (uint8_t(r.data[7]) != 0xFF)
                medium = uint8_t(r.data[7]);
        }
    });
    return true;
}

bool TNdwhDevice::configure(const QString &key, const QString &value, QString *error)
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
        vifHigh = uint8_t(v);
        if (key == QLatin1String("vif"))
            vifLow = vifHigh;
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
