#include "sim/telegramkit.h"

namespace sim::tk {

QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out += char(uint8_t(b));
    return out;
}

QByteArray StorageHeader(uint8_t difData, int storage, uint8_t vif)
{
    QByteArray h;
    h += char(0x80 | ((storage & 1) << 6) | (difData & 0x0F));
    h += char((storage >> 1) & 0x0F);
    h += char(vif);
    return h;
}

QByteArray TypeG(const QDate &d)
{
    const int y = d.year() % 100;
    QByteArray g;
    g += char((d.day() & 0x1F) | ((y & 0x07) << 5));
    g += char((d.month() & 0x0F) | (((y >> 3) & 0x0F) << 4));
    return g;
}

QByteArray TypeF(const QDateTime &t)
{
    QByteArray f;
    f += char(t.time().minute() & 0x3F);
    f += char(t.time().hour() & 0x1F);
    return f + TypeG(t.date());
}

QDate DateFromG(const QByteArray &g)
{
    if (g.size() < 2)
        return {};
    const uint8_t b0 = uint8_t(g[0]), b1 = uint8_t(g[1]);
    const int year = (b0 >> 5) | ((b1 >> 1) & 0x78);
    return QDate(2000 + year, b1 & 0x0F, b0 & 0x1F);
}

QDateTime DateTimeFromF(const QByteArray &f)
{
    if (f.size() < 4)
        return {};
    const QDate d = DateFromG(f.mid(2, 2));
    const QTime t(uint8_t(f[1]) & 0x1F, uint8_t(f[0]) & 0x3F);
    return d.isValid() && t.isValid() ? QDateTime(d, t) : QDateTime();
}

uint64_t FromLE(const QByteArray &b)
{
    uint64_t v = 0;
    for (int i = int(b.size()) - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[i]);
    return v;
}

bool FromBCD(const QByteArray &b, uint64_t *value)
{
    uint64_t v = 0;
    for (int i = int(b.size()) - 1; i >= 0; --i) {
        const int hi = uint8_t(b[i]) >> 4, lo = uint8_t(b[i]) & 0x0F;
        if (hi > 9 || lo > 9)
            return false;
        v = v * 100 + uint64_t(hi * 10 + lo);
    }
    *value = v;
    return true;
}

QByteArray Rec::header() const
{
    QByteArray h;
    h += char(dif);
    h += difes;
    if (!manufacturer()) {
        h += char(vif);
        h += vifes;
    }
    return h;
}

QList<Rec> Walk(const QByteArray &data, bool *complete)
{
    static const int kLength[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    QList<Rec> out;
    if (complete)
        *complete = true;
    const int n = int(data.size());
    int i = 0;
    auto cut = [&] {
        if (complete)
            *complete = false;
        return out;
    };
    while (i < n) {
        Rec r;
        r.dif = uint8_t(data[i++]);
        if (r.dif == 0x2F)
            continue;
        if (r.dif == 0x0F || r.dif == 0x1F) {
            r.dif = 0x0F;
            r.data = data.mid(i);
            out.append(r);
            return out;
        }
        uint8_t last = r.dif;
        while (last & 0x80) {
            if (i >= n)
                return cut();
            last = uint8_t(data[i++]);
            r.difes += char(last);
        }
        if (i >= n)
            return cut();
        r.vif = uint8_t(data[i++]);
        last = r.vif;
        while (last & 0x80) {
            if (i >= n)
                return cut();
            last = uint8_t(data[i++]);
            r.vifes += char(last);
        }
        int len = kLength[r.dif & 0x0F];
        if (len < 0) {
            if (i >= n)
                return cut();
            len = uint8_t(data[i++]) & 0x3F;
        }
        if (i + len > n)
            return cut();
        r.data = data.mid(i, len);
        i += len;
        out.append(r);
    }
    return out;
}

QDateTime Clock::now() const
{
    return m_fixed.isValid() ? m_fixed : QDateTime::currentDateTime().addSecs(m_offset);
}

void Clock::set(const QDateTime &t)
{
    if (!t.isValid())
        return;
    if (m_fixed.isValid())
        m_fixed = t;
    else
        m_offset = QDateTime::currentDateTime().secsTo(t);
}

bool Clock::configure(const QString &value)
{
    const QDateTime t = QDateTime::fromString(value, QStringLiteral("yyyy-MM-ddThh:mm"));
    if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099)
        return false;
    m_fixed = t;
    return true;
}

bool ParseDate(const QString &value, QDate *out)
{
    const QDate d = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid() || d.year() < 2000 || d.year() > 2099)
        return false;
    *out = d;
    return true;
}

} // namespace sim::tk

#include "sim/device.h"

namespace sim::tk {

bool Number(const QString &key, const QString &value, uint64_t max, uint64_t *out, QString *error)
{
    if (ParseNumber(value, max, out))
        return true;
    if (error)
        *error = QStringLiteral("%1=%2: must be a number 0..%3").arg(key, value).arg(max);
    return false;
}

bool Flag(const QString &key, const QString &value, bool *out, QString *error)
{
    uint64_t v = 0;
    if (!ParseNumber(value, 1, &v)) {
        if (error)
            *error = QStringLiteral("%1=%2: must be 0 or 1").arg(key, value);
        return false;
    }
    *out = v != 0;
    return true;
}

} // namespace sim::tk
