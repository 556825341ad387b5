/*
 * Implements the shared helpers. It builds byte lists and storage headers, and encodes and decodes
 * type G and F dates. It handles little-endian and BCD numbers, walks SND_UD records, applies
 * identity records to a Device and keeps a running or fixed clock. The parameter parsers turn a
 * failure into a "key=value: ..." message. Each date encoder is paired with a decoder that
 * reverses its bit layout.
 */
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
    // Storage number 5 (0b101) with difData 0x04 gives DIF 0xC4 and DIFE 0x02. The DIFE has no
    // extension bit, so it is the last one.
    h += char(0x80 | ((storage & 1) << 6) | (difData & 0x0F));
    h += char((storage >> 1) & 0x0F);
    h += char(vif);
    return h;
}

QByteArray TypeG(const Date &d)
{
    QByteArray g;
    // Day 30, month 9, year 23 (0b0010111) give 0xFE and 0x29: year bits 0-2 go into byte 0 bits
    // 5-7, bits 3-6 into byte 1 bits 4-7.
    g += char((d.day & 0x1F) | ((d.year & 0x07) << 5));
    g += char((d.month & 0x0F) | (((d.year >> 3) & 0x0F) << 4));
    return g;
}

QByteArray TypeG(const QDate &d)
{
    return TypeG(Date{d.day(), d.month(), d.year() % 100});
}

QByteArray TypeF(const Date &d, int hour, int minute)
{
    QByteArray f;
    f += char(minute & 0x3F);
    f += char(hour & 0x1F);
    return f + TypeG(d);
}

QByteArray TypeF(const QDateTime &t)
{
    return TypeF(Date{t.date().day(), t.date().month(), t.date().year() % 100}, t.time().hour(), t.time().minute());
}

Date DateOfG(const QByteArray &g)
{
    const uint8_t b0 = uint8_t(g[0]), b1 = uint8_t(g[1]);
    // Shifting byte 1 right by one moves its bits 4-7 to year bits 3-6: 0xFE, 0x29 gives year 7 |
    // 16 = 23.
    return Date{b0 & 0x1F, b1 & 0x0F, (b0 >> 5) | ((b1 >> 1) & 0x78)};
}

QDate DateFromG(const QByteArray &g)
{
    if (g.size() < 2)
        return {};
    const Date d = DateOfG(g);
    // A month of 0 or 13 to 15, or a day the month lacks, gives an invalid QDate.
    return QDate(2000 + d.year, d.month, d.day);
}

QDateTime DateTimeFromF(const QByteArray &f)
{
    if (f.size() < 4)
        return {};
    const QDate d = DateFromG(f.mid(2, 2));
    // The masks still allow hour 24-31 and minute 60-63; QTime is then invalid, and so is the
    // result.
    const QTime t(uint8_t(f[1]) & 0x1F, uint8_t(f[0]) & 0x3F);
    return d.isValid() && t.isValid() ? QDateTime(d, t) : QDateTime();
}

uint64_t FromLE(const QByteArray &b)
{
    uint64_t v = 0;
    // The loop runs from the last byte, so the first byte ends up least significant: {0x10, 0x27}
    // gives 10000.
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
        // {0x56, 0x34, 0x12} gives 123456. On a bad nibble *value is left untouched.
        v = v * 100 + uint64_t(hi * 10 + lo);
    }
    *value = v;
    return true;
}

uint64_t BcdValue(const QByteArray &b)
{
    uint64_t v = 0;
    for (int i = int(b.size()) - 1; i >= 0; --i) {
        const uint8_t x = uint8_t(b[i]);
        // Each nibble is taken modulo 10, so the byte 0xFA reads as 50.
        v = v * 100 + uint64_t((x >> 4) % 10) * 10 + uint64_t((x & 0x0F) % 10);
    }
    return v;
}

bool DigitsToBcd(const QString &text, uint32_t *out)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 8)
        return false;
    uint32_t v = 0;
    for (QChar ch : t) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        // Each digit becomes one nibble, so "1234" gives 0x1234; eight digits fill 32 bits.
        v = (v << 4) | uint32_t(ch.unicode() - '0');
    }
    *out = v;
    return true;
}

uint32_t BcdPlus(uint32_t bcd, uint32_t n)
{
    uint64_t dec = 0;
    for (int shift = 28; shift >= 0; shift -= 4)
        dec = dec * 10 + ((bcd >> shift) & 0xF) % 10;
    dec = (dec + n) % 100000000u;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 4, dec /= 10)
        out |= uint32_t(dec % 10) << shift;
    return out;
}

QByteArray Rec::header() const
{
    QByteArray h;
    h += char(dif);
    h += difes;
    // A special record has no VIF, so its header is the DIF alone.
    if (!special()) {
        h += char(vif);
        h += vifes;
    }
    return h;
}

int Rec::storage() const
{
    int s = (dif >> 6) & 1;
    // Inverse of StorageHeader: DIF 0xC4 with DIFE 0x02 gives 1 | (2 << 1) = 5.
    for (int k = 0; k < difes.size(); ++k)
        s |= (uint8_t(difes[k]) & 0x0F) << (1 + 4 * k);
    return s;
}

QList<Rec> Walk(const QByteArray &data, bool *complete)
{
    // Indexed by the DIF's data field. 0x0D means variable length (-1, read from the next byte),
    // and 0x0F ends the walk before this table is used.
    static const int kLength[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    QList<Rec> out;
    if (complete)
        *complete = true;
    const int n = int(data.size());
    int i = 0;
    // The partial record is dropped; the records already complete are returned.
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
        // The rest of the data becomes this record's data, and no record after it is read.
        if (r.special()) {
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
        // Only applies when the data field is not 0 or 8. The low six bits of the length byte give
        // the number of text bytes.
        if ((r.vif & 0x7F) == 0x7C && (r.dif & 0x07) != 0) {   // plain-text unit: length byte, characters
            if (i >= n)
                return cut();
            const int textLength = uint8_t(data[i++]) & 0x3F;
            if (i + textLength > n)
                return cut();
            r.text = data.mid(i, textLength);
            i += textLength;
        }
        int len = kLength[r.dif & 0x0F];
        if (len < 0) {
            if (i >= n)
                return cut();
            // A length byte above 0xBF cuts the walk short.
            len = uint8_t(data[i++]);   // 0x00..0xBF: that many characters
            if (len > 0xBF)
                return cut();
        }
        if (i + len > n)
            return cut();
        r.data = data.mid(i, len);
        i += len;
        out.append(r);
    }
    return out;
}

QDateTime ClockNow(const QDateTime &fixed, qint64 offset)
{
    return fixed.isValid() ? fixed : QDateTime::currentDateTime().addSecs(offset);
}

void SetClock(QDateTime *fixed, qint64 *offset, const QDateTime &t)
{
    if (!t.isValid())
        return;
    // A fixed clock stays fixed at the new time. A running clock keeps running with a new offset:
    // a time one hour ahead gives 3600 seconds.
    if (fixed->isValid())
        *fixed = t;
    else
        *offset = QDateTime::currentDateTime().secsTo(t);
}

bool ParseDateTime(const QString &value, QDateTime *out)
{
    const QDateTime t = QDateTime::fromString(value, QStringLiteral("yyyy-MM-ddThh:mm"));
    // The year range matches the two-digit years of type G and F.
    if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099)
        return false;
    *out = t;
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

namespace sim::tk {

bool ApplyIdentity(Device &d, const Rec &r, unsigned which)
{
    // An address above 250 is ignored, but the record still counts as handled.
    if ((which & Address) && r.is({0x01, 0x7A})) {
        if (uint8_t(r.data[0]) <= 250)
            d.address = uint8_t(r.data[0]);
        return true;
    }
    if ((which & Id) && r.is({0x0C, 0x79})) {
        d.id = uint32_t(FromLE(r.data));
        return true;
    }
    // Either flag accepts 07 79, whose 8 data bytes cover every index read here.
    if ((which & (IdMedium | IdFull)) && r.is({0x07, 0x79})) {
        d.id = uint32_t(FromLE(r.data.left(4)));
        if (which & IdFull) {
            const uint16_t man = uint16_t(FromLE(r.data.mid(4, 2)));
            if (man != 0xFFFF)
                d.manufacturer = man;
            if (uint8_t(r.data[6]) != 0xFF)
                d.version = uint8_t(r.data[6]);
        }
        if (uint8_t(r.data[7]) != 0xFF)
            d.medium = uint8_t(r.data[7]);
        return true;
    }
    return false;
}

bool DateParam(const QString &key, const QString &value, QDate *out, QString *error)
{
    if (ParseDate(value, out))
        return true;
    if (error)
        *error = QStringLiteral("%1=%2: must be yyyy-MM-dd").arg(key, value);
    return false;
}

bool ClockParam(Clock &clock, const QString &value, QString *error)
{
    if (clock.configure(value))
        return true;
    if (error)
        *error = QStringLiteral("time=%1: must be yyyy-MM-ddThh:mm").arg(value);
    return false;
}

} // namespace sim::tk
