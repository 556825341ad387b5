// Small helpers shared by the simulated meters of other manufacturers
// (QMHM5, NDWH, G20, GMC-I, ENDYS): a meter clock that runs with the
// computer's clock or stands still, and the EN 13757-3 date types.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

namespace sim {

// Type G date (2 bytes): day | year bits 0-2 << 5, month | year bits 3-6 << 4.
inline QByteArray TypeG(const QDate &d)
{
    const int y = d.year() % 100;
    QByteArray g;
    g += char((d.day() & 0x1F) | ((y & 0x07) << 5));
    g += char((d.month() & 0x0F) | ((y >> 3) << 4));
    return g;
}

// Type F date and time (4 bytes): minute, hour, then the type G date.
inline QByteArray TypeF(const QDateTime &t)
{
    QByteArray f;
    f += char(t.time().minute() & 0x3F);
    f += char(t.time().hour() & 0x1F);
    return f + TypeG(t.date());
}

// Reads a type G (2 bytes) or type F (4 bytes) value; invalid when it is no date.
inline QDate DateFromG(const QByteArray &g)
{
    if (g.size() < 2)
        return {};
    const uint8_t b0 = uint8_t(g[0]), b1 = uint8_t(g[1]);
    const int year = (b0 >> 5) | ((b1 >> 1) & 0x78);
    return QDate(2000 + year, b1 & 0x0F, b0 & 0x1F);
}
inline QDateTime DateTimeFromF(const QByteArray &f)
{
    if (f.size() < 4)
        return {};
    const QDate d = DateFromG(f.mid(2, 2));
    const QTime t(uint8_t(f[1]) & 0x1F, uint8_t(f[0]) & 0x3F);
    return d.isValid() && t.isValid() ? QDateTime(d, t) : QDateTime();
}

// A meter clock: runs with the computer's clock (plus an offset that a write
// sets) or, once fixed, stands still where it was set.
class MeterClock {
public:
    QDateTime now() const { return m_fixed.isValid() ? m_fixed : QDateTime::currentDateTime().addSecs(m_offset); }
    void set(const QDateTime &t)
    {
        if (!t.isValid())
            return;
        if (m_fixed.isValid())
            m_fixed = t;
        else
            m_offset = QDateTime::currentDateTime().secsTo(t);
    }
    void fix(const QDateTime &t) { m_fixed = t; }
    bool isFixed() const { return m_fixed.isValid(); }
    // "yyyy-MM-ddThh:mm" (years 2000..2099) fixes the clock.
    bool configure(const QString &value)
    {
        const QDateTime t = QDateTime::fromString(value, QStringLiteral("yyyy-MM-ddThh:mm"));
        if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099)
            return false;
        m_fixed = t;
        return true;
    }

private:
    QDateTime m_fixed;
    qint64 m_offset = 0;
};

// Unsigned little-endian value of up to 8 bytes.
inline uint64_t FromLE(const QByteArray &b)
{
    uint64_t v = 0;
    for (int i = int(b.size()) - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[i]);
    return v;
}

// Value of BCD bytes, least significant pair first (hex nibbles above 9 count as 9).
inline uint64_t FromBCD(const QByteArray &b)
{
    uint64_t v = 0;
    for (int i = int(b.size()) - 1; i >= 0; --i) {
        const int hi = qMin(9, (uint8_t(b[i]) >> 4)), lo = qMin(9, uint8_t(b[i]) & 0x0F);
        v = v * 100 + uint64_t(hi * 10 + lo);
    }
    return v;
}

// One data record of an SND_UD: the DIF with its DIFEs, the VIF with its
// VIFEs, and the data. A manufacturer record (DIF 0x0F) has no VIF: its data
// is everything up to the end of the telegram.
struct Record {
    QByteArray dif;   // DIF and DIFEs
    QByteArray vif;   // VIF and VIFEs (empty for 0x0F)
    QByteArray data;
    uint8_t head() const { return dif.isEmpty() ? 0 : uint8_t(dif[0]); }
    bool is(const char *hexHeader) const { return (dif + vif).toHex().toUpper() == QByteArray(hexHeader).toUpper(); }
};

// Walks the records of SND_UD user data; fillers (0x2F) are skipped, a record
// cut short ends the walk.
inline void ForEachRecord(const QByteArray &data, const std::function<void(const Record &)> &fn)
{
    static const int len[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    int i = 0;
    const int n = int(data.size());
    while (i < n) {
        Record r;
        const uint8_t dif = uint8_t(data[i++]);
        if (dif == 0x2F)
            continue;
        r.dif += char(dif);
        if ((dif & 0x0F) == 0x0F) {
            r.data = data.mid(i);
            fn(r);
            return;
        }
        uint8_t last = dif;
        while ((last & 0x80) && i < n)
            r.dif += char(last = uint8_t(data[i++]));
        if (i >= n)
            return;
        last = uint8_t(data[i++]);
        r.vif += char(last);
        while ((last & 0x80) && i < n)
            r.vif += char(last = uint8_t(data[i++]));
        int l = len[dif & 0x0F];
        if (l < 0) {
            if (i >= n)
                return;
            l = uint8_t(data[i++]) & 0x3F;
        }
        if (i + l > n)
            return;
        r.data = data.mid(i, l);
        i += l;
        fn(r);
    }
}

} // namespace sim
