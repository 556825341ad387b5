#include "sim/quenta4device.h"

#include "sim/records.h"

namespace sim {

TQuenta4Device::TQuenta4Device()
{
    setManufacturer(QStringLiteral("KBR"));
    version = 0x20;
    medium = 0x00;
    id = 0x44000001;
}

QByteArray TQuenta4Device::records()
{
    QByteArray r = QByteArray::fromHex("01FD1B");
    r += char(inputs);
    return r;
}

bool TQuenta4Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    QByteArray tail;
    const QList<Record> recs = WalkRecords(data, &tail);
    if (status & 0x80)
        return true; // write protected: acknowledged, nothing changes
    for (const Record &r : recs)
        ApplyIdentityRecord(*this, r);
    if (!tail.isEmpty() && uint8_t(tail[0]) == 0x55)
        status |= 0x80;
    return true;
}

bool TQuenta4Device::configure(const QString &key, const QString &value, QString *error)
{
    if (key == QLatin1String("inputs")) {
        uint64_t v = 0;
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
