#include "sim/en13757.h"

namespace sim {

En13757Meter::En13757Meter()
{
    setManufacturer(QStringLiteral("SIM"));
    id = 0x12345678;
    version = 0x01;
    medium = 0x04; // heat
}

QDateTime En13757Meter::meterTime() const
{
    if (fixedTime.isValid())
        return fixedTime;
    return QDateTime::currentDateTime().addSecs(clockOffsetSecs);
}

QByteArray En13757Meter::TypeF(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    const int year = d.year() % 100;
    QByteArray f;
    f += char(tm.minute() & 0x3F);
    f += char(tm.hour() & 0x1F);
    f += char((d.day() & 0x1F) | ((year & 0x07) << 5));
    f += char((d.month() & 0x0F) | ((year >> 3) << 4));
    return f;
}

QByteArray En13757Meter::records()
{
    QByteArray r;
    r += QByteArray::fromHex("0406") + LE(energyKWh, 4);   // energy, kWh
    r += QByteArray::fromHex("0413") + LE(volumeLitres, 4); // volume, litres
    r += QByteArray::fromHex("046D") + TypeF(meterTime()); // date and time, type F
    return r;
}

namespace {
int DataLength(uint8_t dif)
{
    static const int len[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    return len[dif & 0x0F];
}

uint32_t U32(const QByteArray &b)
{
    uint32_t v = 0;
    for (int i = int(b.size()) - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[i]);
    return v;
}
}

bool En13757Meter::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    int i = 0;
    const int n = int(data.size());
    while (i < n) {
        const uint8_t dif = uint8_t(data[i++]);
        if (dif == 0x2F)
            continue;                 // filler
        if ((dif & 0x0F) == 0x0F)
            break;                    // manufacturer-specific data to the end
        uint8_t last = dif;
        while ((last & 0x80) && i < n)
            last = uint8_t(data[i++]); // DIFEs
        if (i >= n)
            break;
        const uint8_t vif = uint8_t(data[i++]);
        last = vif;
        while ((last & 0x80) && i < n)
            last = uint8_t(data[i++]); // VIFEs
        int len = DataLength(dif);
        if (len < 0) {                 // variable length: one length byte
            if (i >= n)
                break;
            len = uint8_t(data[i++]) & 0x3F;
        }
        if (i + len > n)
            break;                     // cut short: the rest is ignored
        const QByteArray v = data.mid(i, len);
        i += len;
        if (dif == 0x01 && vif == 0x7A) {
            if (uint8_t(v[0]) <= 250)
                address = uint8_t(v[0]);
        } else if (dif == 0x0C && vif == 0x79) {
            id = U32(v);
        } else if (dif == 0x07 && vif == 0x79) {
            id = U32(v.left(4));
            const uint16_t man = uint16_t(uint8_t(v[4]) | (uint8_t(v[5]) << 8));
            if (man != 0xFFFF)
                manufacturer = man;
            if (uint8_t(v[6]) != 0xFF)
                version = uint8_t(v[6]);
            if (uint8_t(v[7]) != 0xFF)
                medium = uint8_t(v[7]);
        } else if (dif == 0x04 && vif == 0x06) {
            energyKWh = U32(v);
        } else if (dif == 0x04 && vif == 0x13) {
            volumeLitres = U32(v);
        } else if (dif == 0x04 && vif == 0x6D) {
            const int minute = uint8_t(v[0]) & 0x3F;
            const int hour = uint8_t(v[1]) & 0x1F;
            const int day = uint8_t(v[2]) & 0x1F;
            const int month = uint8_t(v[3]) & 0x0F;
            const int year = ((uint8_t(v[2]) >> 5) & 0x07) | ((uint8_t(v[3]) >> 4) << 3);
            const QDateTime t(QDate(2000 + year, month, day), QTime(hour, minute));
            if (t.isValid()) {
                if (fixedTime.isValid())
                    fixedTime = t;
                else
                    clockOffsetSecs = QDateTime::currentDateTime().secsTo(t);
            }
        }
    }
    return true;
}

bool En13757Meter::applicationReset(int subCode)
{
    lastResetSubCode = subCode;
    return true;
}

bool En13757Meter::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("energy") || key == QLatin1String("volume")) {
        if (!ParseNumber(value, 0xFFFFFFFFu, &v)) {
            if (error)
                *error = QStringLiteral("%1=%2: must be 0..4294967295").arg(key, value);
            return false;
        }
        (key == QLatin1String("energy") ? energyKWh : volumeLitres) = uint32_t(v);
        return true;
    }
    if (key == QLatin1String("time")) {
        const QDateTime t = QDateTime::fromString(value, QStringLiteral("yyyy-MM-ddThh:mm"));
        if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099) {
            if (error)
                *error = QStringLiteral("time=%1: must be yyyy-MM-ddThh:mm (years 2000..2099)").arg(value);
            return false;
        }
        fixedTime = t;
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
