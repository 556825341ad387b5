#include "mbus/telegram.h"

#include "mbus/vif.h"
#include "codec/tables.h"

#include <QDate>
#include <QStringList>
#include <QTime>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mbus {

using namespace detail;

QString Record::valueText() const
{
    switch (kind) {
    case ValueKind::Number: return numberText;
    case ValueKind::Text: return text;
    case ValueKind::Null: break;
    }
    return {};
}

const Span *Telegram::spanAt(int pos) const
{
    for (const Span &s : spans)
        if (pos >= s.pos && pos < s.pos + s.len)
            return &s;
    return nullptr;
}

QString HexSpaced(const QByteArray &bytes)
{
    QString s;
    s.reserve(bytes.size() * 3);
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < bytes.size(); ++i) {
        if (i)
            s += QLatin1Char(' ');
        const uint8_t b = uint8_t(bytes[i]);
        s += QLatin1Char(digits[b >> 4]);
        s += QLatin1Char(digits[b & 15]);
    }
    return s;
}

namespace {
QString Hex2(uint8_t b) { return QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0')); }
} // namespace

std::optional<QByteArray> ParseHexText(const QByteArray &text, QString *error)
{
    QByteArray out;
    int line = 1;
    int i = 0;
    const int n = int(text.size());
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    bool lineStart = true;
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#' && lineStart) {
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        lineStart = false;
        int j = i;
        while (j < n && hexValue(text[j]) >= 0)
            ++j;
        if (j < n && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '\n') {
            if (error)
                *error = uint8_t(text[j]) > 0x20 && uint8_t(text[j]) < 0x7F
                             ? QStringLiteral("line %1: '%2' is not a hex digit").arg(line).arg(QChar::fromLatin1(text[j]))
                             : QStringLiteral("line %1: byte %2 is not a hex digit").arg(line).arg(Hex2(uint8_t(text[j])));
            return std::nullopt;
        }
        if ((j - i) % 2) {
            if (error)
                *error = QStringLiteral("line %1: \"%2\" is not a whole number of bytes (two hex digits a byte)")
                             .arg(line).arg(QString::fromLatin1(text.mid(i, j - i)));
            return std::nullopt;
        }
        for (int k = i; k < j; k += 2)
            out += char(hexValue(text[k]) * 16 + hexValue(text[k + 1]));
        i = j;
    }
    return out;
}

namespace {

// Shortest text that reads back as the same double, without an exponent in
// the usual range ("21.5", "0.001", "36000000", "1e+21"). A value converted
// with an inexact factor (J to Wh, °F to °C, gallons) is rounded to 15
// significant digits first, which drops the conversion's last-bit noise.
QString ShortestText(double v, bool converted = false)
{
    if (converted && std::isfinite(v)) {
        char b[40];
        std::snprintf(b, sizeof b, "%.15g", v);
        v = std::strtod(b, nullptr);
    }
    if (v == 0)
        return QStringLiteral("0"); // also -0
    char buf[400];
    const double a = std::fabs(v);
    const auto r = (a >= 1e-9 && a < 1e17) ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                                          : std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// The float's shortest decimal, read back as a double (0.1f becomes 0.1, not
// 0.100000001490116).
double FloatAsDecimal(float f)
{
    if (!std::isfinite(f))
        return double(f);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

double Pow10(int e)
{
    double p = 1;
    for (int i = 0; i < std::abs(e) && i < 400; ++i)
        p *= 10;
    return p;
}

// Years without century: 00..80 are 20xx, 81..99 19xx.
int FullYear(int yy, int century)
{
    if (century > 0)
        return 1900 + 100 * century + yy;
    return yy <= 80 ? 2000 + yy : 1900 + yy;
}

QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

struct DateParts {
    int day, month, yy;
};
DateParts DateOf(uint8_t lo, uint8_t hi)
{
    return {lo & 0x1F, hi & 0x0F, ((lo >> 5) & 0x07) | ((hi >> 1) & 0x78)};
}

// Type G: "2024-03-31"; a date repeating every year (year 127) "--03-31".
std::optional<QString> TypeG(uint8_t lo, uint8_t hi)
{
    const DateParts d = DateOf(lo, hi);
    if (d.yy == 127 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31)
        return QStringLiteral("--%1-%2").arg(Two(d.month), Two(d.day));
    if (d.yy > 99)
        return std::nullopt;
    const int year = FullYear(d.yy, 0);
    if (!QDate(year, d.month, d.day).isValid())
        return std::nullopt;
    return QStringLiteral("%1-%2-%3").arg(year).arg(Two(d.month), Two(d.day));
}

// Type F: minute, hour (century bits 5-6), date as type G; invalid bit 7 of the minute byte.
std::optional<QString> TypeF(const uint8_t *b)
{
    if (b[0] & 0x80)
        return std::nullopt;
    const int minute = b[0] & 0x3F;
    const int hour = b[1] & 0x1F;
    const int century = (b[1] >> 5) & 0x03;
    const DateParts d = DateOf(b[2], b[3]);
    if (d.yy > 99 || minute > 59 || hour > 23)
        return std::nullopt;
    const int year = FullYear(d.yy, century);
    if (!QDate(year, d.month, d.day).isValid())
        return std::nullopt;
    return QStringLiteral("%1-%2-%3T%4:%5").arg(year).arg(Two(d.month), Two(d.day), Two(hour), Two(minute));
}

// Type I: second, minute (invalid bit 7), hour, date as type G in bytes 3..4.
std::optional<QString> TypeI(const uint8_t *b)
{
    if (b[1] & 0x80)
        return std::nullopt;
    const int second = b[0] & 0x3F;
    const int minute = b[1] & 0x3F;
    const int hour = b[2] & 0x1F;
    const DateParts d = DateOf(b[3], b[4]);
    if (d.yy > 99 || second > 59 || minute > 59 || hour > 23)
        return std::nullopt;
    const int year = FullYear(d.yy, 0);
    if (!QDate(year, d.month, d.day).isValid())
        return std::nullopt;
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
        .arg(year)
        .arg(Two(d.month), Two(d.day), Two(hour), Two(minute), Two(second));
}

// Type J: time of day.
std::optional<QString> TypeJ(const uint8_t *b)
{
    const int second = b[0] & 0x3F;
    const int minute = b[1] & 0x3F;
    const int hour = b[2] & 0x1F;
    if (second > 59 || minute > 59 || hour > 23)
        return std::nullopt;
    return QStringLiteral("%1:%2:%3").arg(Two(hour), Two(minute), Two(second));
}

// Type K: daylight saving begin (hour, day, month), end (day, month) and the
// deviation in hours.
std::optional<QString> TypeK(const uint8_t *b)
{
    const int beginHour = b[0] & 0x1F;
    int deviation = (b[0] >> 5) & 0x03;
    if (deviation & 2)
        deviation -= 4;
    const int beginDay = b[1] & 0x1F;
    const int beginMonth = b[2] & 0x0F;
    const int endMonth = (b[2] >> 4) & 0x0F;
    const int endDay = b[3] & 0x1F;
    if (beginHour > 23 || beginMonth < 1 || beginMonth > 12 || endMonth < 1 || endMonth > 12 || beginDay < 1
        || endDay < 1)
        return std::nullopt;
    return QStringLiteral("--%1-%2T%3:00/--%4-%5, deviation %6%7 h")
        .arg(Two(beginMonth), Two(beginDay), Two(beginHour), Two(endMonth), Two(endDay))
        .arg(deviation < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(std::abs(deviation));
}

// Packed BCD, least significant pair first. Negative when the top nibble is
// F; empty for any other digit above 9 (invalid or error value).
std::optional<int64_t> Bcd(const uint8_t *b, int n)
{
    int64_t v = 0;
    bool negative = false;
    for (int i = n - 1; i >= 0; --i) {
        const int hi = b[i] >> 4;
        const int lo = b[i] & 15;
        if (i == n - 1 && hi == 0xF) {
            negative = true;
        } else {
            if (hi > 9)
                return std::nullopt;
            v = v * 10 + hi;
        }
        if (lo > 9)
            return std::nullopt;
        v = v * 10 + lo;
    }
    return negative ? -v : v;
}

const char *const kFunctions[4] = {"instantaneous", "maximum", "minimum", "value during error"};

QString DataFieldText(uint8_t dif)
{
    static const char *const t[16] = {
        "no data", "8-bit integer", "16-bit integer", "24-bit integer", "32-bit integer",
        "32-bit real", "48-bit integer", "64-bit integer", "selection for readout",
        "2-digit BCD", "4-digit BCD", "6-digit BCD", "8-digit BCD", "variable length",
        "12-digit BCD", "special function"};
    return QString::fromLatin1(t[dif & 15]);
}

int DataLength(uint8_t dif)
{
    static const int len[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, 0};
    return len[dif & 15];
}

class Decoder {
public:
    Decoder(const QByteArray &bytes, Telegram &t)
        : m_b(reinterpret_cast<const uint8_t *>(bytes.constData())), m_n(int(bytes.size())), m_t(t)
    {
    }

    void run();

private:
    const uint8_t *m_b;
    int m_n;
    Telegram &m_t;
    int m_end = 0; // end of the user data (exclusive)

    void span(int pos, int len, const QString &what, const QString &meaning, int record = -1)
    {
        if (len <= 0)
            return;
        m_t.spans.append(Span{pos, len, what, meaning, record});
    }
    void fail(const QString &message)
    {
        if (m_t.error.isEmpty())
            m_t.error = message;
    }
    // The spans of a record that was not completed belong to no record.
    void orphan(int record)
    {
        for (Span &s : m_t.spans)
            if (s.record == record)
                s.record = -1;
    }
    void rest(int pos, int end, const QString &meaning)
    {
        span(pos, end - pos, QStringLiteral("Not decoded"), meaning);
    }

    void application(int pos);
    void longHeader(int pos);
    void shortHeader(int pos);
    void variable(int pos, bool request);
    void fixed(int pos);
    int record(int pos, bool request); // returns the position after it, -1 on an error
};

void Decoder::run()
{
    m_t.size = m_n;
    if (m_n == 0) {
        fail(QStringLiteral("no telegram bytes"));
        return;
    }
    const uint8_t first = m_b[0];
    if (first == 0xE5 && m_n == 1) {
        span(0, 1, QStringLiteral("Acknowledgement"), QStringLiteral("single character E5"));
        fail(QStringLiteral("single character E5 (acknowledgement): no data"));
        return;
    }
    if (first == 0x10) {
        span(0, 1, QStringLiteral("Start"), QStringLiteral("short frame"));
        if (m_n > 1) {
            m_t.header.c = m_b[1];
            span(1, 1, QStringLiteral("C field"), CFieldText(m_b[1]));
        }
        if (m_n > 2) {
            m_t.header.address = m_b[2];
            span(2, 1, QStringLiteral("A field"), QStringLiteral("address %1").arg(m_b[2]));
        }
        if (m_n > 3) {
            const bool ok = m_n > 2 && uint8_t(m_b[1] + m_b[2]) == m_b[3];
            span(3, 1, QStringLiteral("Checksum"), ok ? QStringLiteral("correct") : QStringLiteral("wrong"));
        }
        if (m_n > 4)
            span(4, 1, QStringLiteral("Stop"), m_b[4] == 0x16 ? QStringLiteral("stop byte") : QStringLiteral("not the stop byte 16"));
        rest(5, m_n, QStringLiteral("bytes after the frame"));
        fail(QStringLiteral("short frame (a request): no data"));
        return;
    }
    if (first != 0x68) {
        // The application layer alone, from the CI field on.
        m_end = m_n;
        application(0);
        return;
    }

    m_t.longFrame = true;
    span(0, 1, QStringLiteral("Start"), QStringLiteral("long frame"));
    if (m_n < 4) {
        if (m_n > 1)
            span(1, m_n - 1, QStringLiteral("Not decoded"), QStringLiteral("frame cut short"));
        fail(QStringLiteral("frame cut short after %1 bytes").arg(m_n));
        return;
    }
    const int l = m_b[1];
    span(1, 1, QStringLiteral("L field"), QStringLiteral("%1 bytes from the C field to the last data byte").arg(l));
    span(2, 1, QStringLiteral("L field"), m_b[2] == l ? QStringLiteral("repeated") : QStringLiteral("differs from the first L field"));
    span(3, 1, QStringLiteral("Start"), m_b[3] == 0x68 ? QStringLiteral("second start byte") : QStringLiteral("not the start byte 68"));
    if (m_b[2] != l) {
        rest(4, m_n, QStringLiteral("the length is uncertain"));
        fail(QStringLiteral("the two length bytes differ (%1, %2)").arg(Hex2(uint8_t(l)), Hex2(m_b[2])));
        return;
    }
    if (m_b[3] != 0x68) {
        rest(4, m_n, QStringLiteral("not a long frame"));
        fail(QStringLiteral("the fourth byte is %1, not the start byte 68").arg(Hex2(m_b[3])));
        return;
    }
    if (l < 3) {
        rest(4, m_n, QStringLiteral("no C, A and CI fields"));
        fail(QStringLiteral("L field %1: a long frame holds at least C, A and CI").arg(l));
        return;
    }
    const int full = l + 6;
    m_end = std::min(4 + l, m_n);
    if (m_n > 4) {
        m_t.header.c = m_b[4];
        span(4, 1, QStringLiteral("C field"), CFieldText(m_b[4]));
    }
    if (m_n > 5) {
        m_t.header.address = m_b[5];
        span(5, 1, QStringLiteral("A field"), QStringLiteral("primary address %1").arg(m_b[5]));
    }
    if (m_n > 6)
        application(6);
    else
        fail(QStringLiteral("frame cut short after %1 bytes").arg(m_n));

    // Link trailer.
    if (m_n >= full) {
        uint8_t sum = 0;
        for (int i = 4; i < 4 + l; ++i)
            sum = uint8_t(sum + m_b[i]);
        const bool sumOk = sum == m_b[4 + l];
        span(4 + l, 1, QStringLiteral("Checksum"),
             sumOk ? QStringLiteral("correct") : QStringLiteral("wrong: the bytes add up to %1").arg(Hex2(sum)));
        const bool stopOk = m_b[5 + l] == 0x16;
        span(5 + l, 1, QStringLiteral("Stop"), stopOk ? QStringLiteral("stop byte") : QStringLiteral("not the stop byte 16"));
        rest(full, m_n, QStringLiteral("bytes after the frame"));
        // The frame's own faults come first: they explain any record error.
        QString frameError;
        if (!sumOk)
            frameError = QStringLiteral("checksum error: the frame says %1, the bytes add up to %2").arg(Hex2(m_b[4 + l]), Hex2(sum));
        else if (!stopOk)
            frameError = QStringLiteral("the last byte is %1, not the stop byte 16").arg(Hex2(m_b[5 + l]));
        else if (m_n > full)
            frameError = QStringLiteral("%1 bytes after the end of the frame").arg(m_n - full);
        if (!frameError.isEmpty())
            m_t.error = m_t.error.isEmpty() ? frameError : frameError + QStringLiteral("; ") + m_t.error;
    } else {
        if (m_n == 5 + l) // the checksum came, the stop byte did not
            span(4 + l, 1, QStringLiteral("Checksum"), QStringLiteral("of a frame cut short"));
        const QString cut = QStringLiteral("frame cut short: %1 of %2 bytes").arg(m_n).arg(full);
        m_t.error = m_t.error.isEmpty() ? cut : cut + QStringLiteral("; ") + m_t.error;
    }
}

void Decoder::application(int pos)
{
    if (pos >= m_end) {
        fail(QStringLiteral("no CI field"));
        return;
    }
    const uint8_t ci = m_b[pos];
    m_t.header.ci = ci;
    span(pos, 1, QStringLiteral("CI field"), CiText(ci));
    ++pos;
    switch (ci) {
    case 0x72:
        longHeader(pos);
        return;
    case 0x7A:
        shortHeader(pos);
        return;
    case 0x78:
        variable(pos, false);
        return;
    case 0x51:
        variable(pos, true);
        return;
    case 0x73:
        fixed(pos);
        return;
    case 0x70:
    case 0x71: {
        if (pos >= m_end) {
            if (ci == 0x70) { // no error byte: unspecified error
                Record r;
                r.pos = pos;
                r.function = QString::fromLatin1(kFunctions[0]);
                r.quantity = QStringLiteral("Application error: %1").arg(ApplicationErrorText(0));
                m_t.records.append(r);
            }
            return;
        }
        Record r;
        r.pos = pos;
        r.raw = QByteArray(reinterpret_cast<const char *>(m_b + pos), 1);
        r.function = QString::fromLatin1(kFunctions[0]);
        r.quantity = ci == 0x70 ? QStringLiteral("Application error: %1").arg(ApplicationErrorText(m_b[pos]))
                                : QStringLiteral("Alarm status");
        r.kind = ValueKind::Number;
        r.number = m_b[pos];
        r.numberText = QString::number(m_b[pos]);
        span(pos, 1, ci == 0x70 ? QStringLiteral("Application error") : QStringLiteral("Alarm status"), r.quantity, 0);
        m_t.records.append(r);
        rest(pos + 1, m_end, QStringLiteral("bytes after the status"));
        return;
    }
    default:
        break;
    }
    rest(pos, m_end, QStringLiteral("data of an unknown CI field"));
    if (ci == 0x76 || ci == 0x77)
        fail(QStringLiteral("CI %1: data with the most significant byte first are not decoded").arg(Hex2(ci)));
    else
        fail(QStringLiteral("unknown CI field %1").arg(Hex2(ci)));
}

void Decoder::longHeader(int pos)
{
    if (pos + 12 > m_end) {
        rest(pos, m_end, QStringLiteral("header cut short"));
        fail(QStringLiteral("header cut short: %1 of 12 bytes").arg(std::max(0, m_end - pos)));
        return;
    }
    const uint8_t *h = m_b + pos;
    QString id;
    for (int i = 3; i >= 0; --i)
        id += Hex2(h[i]);
    m_t.header.id = id;
    span(pos, 4, QStringLiteral("ID"), QStringLiteral("identification number %1").arg(id));
    const int man = h[4] | (h[5] << 8);
    QString letters;
    for (int shift : {10, 5, 0}) {
        const int c = ((man >> shift) & 0x1F) + 64;
        letters += QChar(c);
    }
    bool lettersOk = true;
    for (QChar c : letters)
        lettersOk = lettersOk && c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    m_t.header.manufacturer = lettersOk ? letters : QStringLiteral("FFF");
    span(pos + 4, 2, QStringLiteral("Manufacturer"),
         lettersOk ? QStringLiteral("%1 (code %2)").arg(letters, QString::number(man, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                   : QStringLiteral("code %1: not three letters").arg(QString::number(man, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    m_t.header.version = h[6];
    span(pos + 6, 1, QStringLiteral("Version"), QStringLiteral("version %1").arg(h[6]));
    m_t.header.medium = h[7];
    m_t.header.mediumText = MediumListLong().value(MediumIndexLong(h[7]));
    span(pos + 7, 1, QStringLiteral("Medium"), *m_t.header.mediumText);
    shortHeader(pos + 8);
}

void Decoder::shortHeader(int pos)
{
    if (pos + 4 > m_end) {
        rest(pos, m_end, QStringLiteral("header cut short"));
        fail(QStringLiteral("header cut short: %1 of 4 bytes after the medium").arg(std::max(0, m_end - pos)));
        return;
    }
    const uint8_t *h = m_b + pos;
    m_t.header.access = h[0];
    span(pos, 1, QStringLiteral("Access number"), QString::number(h[0]));
    m_t.header.status = h[1];
    span(pos + 1, 1, QStringLiteral("Status"), StatusText(h[1], false));
    const int sig = h[2] | (h[3] << 8);
    m_t.header.signature = sig;
    const int mode = (sig >> 8) & 0x1F;
    span(pos + 2, 2, QStringLiteral("Signature"),
         mode ? QStringLiteral("configuration %1: encrypted (security mode %2)").arg(QString::number(sig, 16).toUpper().rightJustified(4, QLatin1Char('0'))).arg(mode)
              : QStringLiteral("configuration %1: not encrypted").arg(QString::number(sig, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    pos += 4;
    if (mode && !(pos + 1 < m_end && m_b[pos] == 0x2F && m_b[pos + 1] == 0x2F)) {
        rest(pos, m_end, QStringLiteral("encrypted data"));
        fail(QStringLiteral("the data are encrypted (security mode %1) and cannot be decoded here").arg(mode));
        return;
    }
    variable(pos, false);
}

void Decoder::variable(int pos, bool request)
{
    while (pos < m_end) {
        const int next = record(pos, request);
        if (next < 0)
            return;
        pos = next;
    }
}

int Decoder::record(int pos, bool request)
{
    const int start = pos;
    const int index = int(m_t.records.size());
    const uint8_t dif = m_b[pos];

    if (dif == 0x2F) {
        span(pos, 1, QStringLiteral("Filler"), QStringLiteral("idle filler 2F"));
        return pos + 1;
    }
    if (dif == 0x0F || dif == 0x1F) {
        Record r;
        r.pos = start;
        r.trailer = true;
        r.moreRecordsFollow = dif == 0x1F;
        r.function = QStringLiteral("manufacturer specific");
        r.quantity = QStringLiteral("Manufacturer specific");
        r.raw = QByteArray(reinterpret_cast<const char *>(m_b + pos + 1), m_end - pos - 1);
        span(pos, 1, QStringLiteral("DIF"),
             dif == 0x1F ? QStringLiteral("manufacturer specific data follow; more records follow in the next telegram")
                         : QStringLiteral("manufacturer specific data follow"),
             index);
        span(pos + 1, m_end - pos - 1, QStringLiteral("Manufacturer data"), QStringLiteral("%1 bytes").arg(m_end - pos - 1), index);
        m_t.moreRecordsFollow = r.moreRecordsFollow;
        m_t.records.append(r);
        return m_end;
    }
    if (dif == 0x7F) {
        Record r;
        r.pos = start;
        r.raw = QByteArray(1, char(dif));
        r.function = QString::fromLatin1(kFunctions[3]);
        r.quantity = QStringLiteral("Global readout request");
        span(pos, 1, QStringLiteral("DIF"), QStringLiteral("global readout request"), index);
        m_t.records.append(r);
        return pos + 1;
    }
    if ((dif & 0x0F) == 0x0F) {
        span(pos, 1, QStringLiteral("DIF"), QStringLiteral("reserved special function %1").arg(Hex2(dif)));
        rest(pos + 1, m_end, QStringLiteral("after a reserved DIF"));
        fail(QStringLiteral("byte %1: reserved DIF %2").arg(pos).arg(Hex2(dif)));
        return -1;
    }

    Record r;
    r.pos = start;
    r.function = QString::fromLatin1(kFunctions[(dif >> 4) & 3]);
    r.storage = (dif >> 6) & 1;
    span(pos, 1, QStringLiteral("DIF"),
         QStringLiteral("%1, %2 value, storage bit %3%4")
             .arg(DataFieldText(dif), r.function)
             .arg((dif >> 6) & 1)
             .arg((dif & 0x80) ? QStringLiteral(", DIFE follows") : QString()),
         index);
    ++pos;

    // A record cut short: its spans give way to one "Not decoded" span to the end.
    auto cutShort = [&](const QString &what) {
        while (!m_t.spans.isEmpty() && m_t.spans.last().record == index)
            m_t.spans.removeLast();
        rest(start, m_end, QStringLiteral("record cut short"));
        fail(QStringLiteral("record at byte %1 cut short: %2").arg(start).arg(what));
        return -1;
    };

    // DIFEs: storage (4 bits each), tariff (2), subunit (1).
    uint8_t last = dif;
    int difes = 0;
    while (last & 0x80) {
        if (pos >= m_end)
            return cutShort(QStringLiteral("a DIFE is missing"));
        if (difes == 10) {
            while (!m_t.spans.isEmpty() && m_t.spans.last().record == index)
                m_t.spans.removeLast();
            rest(start, m_end, QStringLiteral("record with too many DIFEs"));
            fail(QStringLiteral("record at byte %1: more than 10 DIFEs").arg(start));
            return -1;
        }
        last = m_b[pos];
        r.storage |= uint64_t(last & 0x0F) << (1 + 4 * difes);
        r.tariff |= uint32_t((last >> 4) & 3) << (2 * difes);
        r.subunit |= uint32_t((last >> 6) & 1) << difes;
        span(pos, 1, QStringLiteral("DIFE"),
             QStringLiteral("storage bits %1, tariff bits %2, subunit bit %3%4")
                 .arg(last & 0x0F)
                 .arg((last >> 4) & 3)
                 .arg((last >> 6) & 1)
                 .arg((last & 0x80) ? QStringLiteral(", DIFE follows") : QString()),
             index);
        ++difes;
        ++pos;
    }

    // VIF and VIFEs.
    if (pos >= m_end)
        return cutShort(QStringLiteral("the VIF is missing"));
    const uint8_t vif = m_b[pos];
    const uint8_t code = vif & 0x7F;
    ValueInfo info;
    QStringList notes;
    QString unitSuffix;
    int corrExp = 0;
    QString plain;
    bool makerVifes = false;
    int tableVife = 0; // 1: the next VIFE is the FB/FD code
    bool tableFB = false;
    if (code == 0x7B || code == 0x7D) {
        tableFB = code == 0x7B;
        if (vif & 0x80) {
            tableVife = 1;
            span(pos, 1, QStringLiteral("VIF"), QStringLiteral("extension table %1 follows").arg(tableFB ? QStringLiteral("FB") : QStringLiteral("FD")), index);
        } else {
            info.quantity = QStringLiteral("Reserved");
            span(pos, 1, QStringLiteral("VIF"), QStringLiteral("extension table without its code"), index);
        }
        ++pos;
    } else if (code == 0x7C) {
        span(pos, 1, QStringLiteral("VIF"), QStringLiteral("plain text unit follows"), index);
        ++pos;
        if (pos >= m_end)
            return cutShort(QStringLiteral("the length of the plain text unit is missing"));
        const int len = m_b[pos];
        if (pos + 1 + len > m_end)
            return cutShort(QStringLiteral("the plain text unit needs %1 bytes").arg(len));
        for (int i = len; i >= 1; --i)
            plain += QChar::fromLatin1(char(m_b[pos + i]));
        span(pos, 1, QStringLiteral("Plain text length"), QStringLiteral("%1 characters").arg(len), index);
        span(pos + 1, len, QStringLiteral("Plain text unit"), QStringLiteral("\"%1\" (sent last character first)").arg(plain), index);
        info.quantity = plain;
        info.unit = plain;
        pos += 1 + len;
    } else {
        info = PrimaryVif(code);
        const QString src = info.source.isEmpty() ? QString() : QStringLiteral(" in ") + info.source;
        span(pos, 1, QStringLiteral("VIF"), info.quantity + src, index);
        makerVifes = info.manufacturer;
        ++pos;
    }
    last = vif; // with a plain text unit, its extension bit tells whether VIFEs follow the text
    int vifes = 0;
    bool extendedNext = false;
    while (last & 0x80) {
        if (pos >= m_end)
            return cutShort(QStringLiteral("a VIFE is missing"));
        if (vifes == 10) {
            while (!m_t.spans.isEmpty() && m_t.spans.last().record == index)
                m_t.spans.removeLast();
            rest(start, m_end, QStringLiteral("record with too many VIFEs"));
            fail(QStringLiteral("record at byte %1: more than 10 VIFEs").arg(start));
            return -1;
        }
        last = m_b[pos];
        ++vifes;
        if (tableVife == 1) {
            info = tableFB ? ExtensionFB(last) : ExtensionFD(last);
            tableVife = 0;
            const QString src = info.source.isEmpty() ? QString() : QStringLiteral(" in ") + info.source;
            span(pos, 1, QStringLiteral("VIFE"), QStringLiteral("%1 (table %2)").arg(info.quantity + src, tableFB ? QStringLiteral("FB") : QStringLiteral("FD")), index);
        } else if (makerVifes) {
            span(pos, 1, QStringLiteral("VIFE"), QStringLiteral("manufacturer specific"), index);
        } else if (extendedNext) {
            extendedNext = false;
            notes << QStringLiteral("extended VIFE %1").arg(Hex2(last & 0x7F));
            span(pos, 1, QStringLiteral("VIFE"), QStringLiteral("code %1 of the further combinable table").arg(Hex2(last & 0x7F)), index);
        } else {
            const Combinable c = CombinableVife(last, request);
            span(pos, 1, QStringLiteral("VIFE"), c.text, index);
            if (c.makerFollows) {
                makerVifes = true;
                notes << QStringLiteral("manufacturer specific extension");
            } else if (c.extendedNext) {
                extendedNext = true;
            } else {
                notes << c.text;
                unitSuffix += c.unitSuffix;
                corrExp += c.exp10;
                switch (c.value) {
                case Combinable::Value::Same: break;
                case Combinable::Value::Count:
                    info.unit.clear();
                    info.exp10 = 0;
                    info.factor = 1;
                    info.offset = 0;
                    info.time = TimeKind::None;
                    info.unsignedInt = true;
                    break;
                case Combinable::Value::Duration:
                    info.unit = QStringLiteral("s");
                    info.exp10 = 0;
                    info.factor = c.secs;
                    info.offset = 0;
                    info.time = TimeKind::None;
                    info.unsignedInt = true;
                    break;
                case Combinable::Value::DateTime:
                    info.unit.clear();
                    info.time = TimeKind::DateTime;
                    break;
                }
            }
        }
        ++pos;
    }
    if (tableVife == 1) // FB/FD with the extension bit but no code byte: the loop above has failed already
        return cutShort(QStringLiteral("the extension code is missing"));

    r.quantity = info.quantity;
    for (const QString &n : notes)
        r.quantity += QStringLiteral(", ") + n;
    r.unit = info.unit + unitSuffix;

    // Data.
    const int df = dif & 0x0F;
    int len = DataLength(dif);
    int lvar = -1;
    if (df == 0x0D) {
        if (pos >= m_end)
            return cutShort(QStringLiteral("the length byte of the variable data is missing"));
        lvar = m_b[pos];
        if (lvar <= 0xBF)
            len = lvar;
        else if (lvar <= 0xCF)
            len = lvar - 0xC0;
        else if (lvar <= 0xDF)
            len = lvar - 0xD0;
        else if (lvar <= 0xEF)
            len = lvar - 0xE0;
        else if (lvar <= 0xFA)
            len = lvar - 0xF0;
        else {
            span(pos, 1, QStringLiteral("LVAR"), QStringLiteral("reserved length code %1").arg(Hex2(uint8_t(lvar))), index);
            orphan(index);
            rest(pos + 1, m_end, QStringLiteral("after a reserved length code"));
            fail(QStringLiteral("record at byte %1: reserved variable length code %2").arg(start).arg(Hex2(uint8_t(lvar))));
            return -1;
        }
        QString what;
        if (lvar <= 0xBF)
            what = QStringLiteral("text of %1 characters").arg(len);
        else if (lvar <= 0xCF)
            what = QStringLiteral("positive BCD number of %1 digits").arg(2 * len);
        else if (lvar <= 0xDF)
            what = QStringLiteral("negative BCD number of %1 digits").arg(2 * len);
        else if (lvar <= 0xEF)
            what = QStringLiteral("binary number of %1 bytes").arg(len);
        else
            what = QStringLiteral("floating point number of %1 bytes").arg(len);
        span(pos, 1, QStringLiteral("LVAR"), what, index);
        ++pos;
    }
    if (pos + len > m_end)
        return cutShort(QStringLiteral("%1 data bytes needed, %2 left").arg(len).arg(m_end - pos));
    const uint8_t *d = m_b + pos;

    // Normalised number from an integer or a real.
    const int exp10 = info.exp10 + corrExp;
    auto setNumber = [&](double v, bool exactInt, int64_t iv) {
        r.kind = ValueKind::Number;
        const bool plainScale = info.factor == 1 && info.offset == 0;
        if (exactInt && plainScale && exp10 >= 0 && exp10 <= 18) {
            // Exact when it fits: 12345 kWh -> 12345000 Wh.
            const int64_t p = int64_t(Pow10(exp10));
            const uint64_t magnitude = iv < 0 ? uint64_t(0) - uint64_t(iv) : uint64_t(iv);
            if (p == 1 || magnitude <= uint64_t(INT64_MAX) / uint64_t(p)) {
                r.number = double(iv * p);
                r.numberText = QString::number(iv * p);
                return;
            }
        }
        double x = v;
        if (exp10 < 0)
            x /= Pow10(exp10);
        else if (exp10 > 0)
            x *= Pow10(exp10);
        x += info.offset;
        if (info.factor != 1)
            x *= info.factor;
        r.numberText = ShortestText(x, !plainScale);
        r.number = r.numberText.toDouble();
        if (!std::isfinite(x)) {
            r.kind = ValueKind::Null;
            r.numberText.clear();
        }
    };

    QString dataMeaning;
    const bool timeValue = info.time != TimeKind::None;
    if (df == 0 || df == 8) {
        dataMeaning.clear();
    } else if (df == 0x0D) {
        if (lvar <= 0xBF) {
            QString s;
            for (int i = len - 1; i >= 0; --i)
                s += QChar::fromLatin1(char(d[i]));
            r.kind = ValueKind::Text;
            r.text = s;
            dataMeaning = QStringLiteral("\"%1\" (sent last character first)").arg(s);
        } else if (lvar <= 0xDF) {
            std::optional<int64_t> v = len <= 9 ? Bcd(d, len) : std::nullopt;
            if (v) {
                if (lvar >= 0xD0)
                    v = -*v;
                setNumber(double(*v), true, *v);
            }
            dataMeaning = v ? r.numberText + (r.unit.isEmpty() ? QString() : QLatin1Char(' ') + r.unit)
                            : QStringLiteral("invalid BCD");
        } else if (lvar <= 0xEF) {
            r.kind = ValueKind::Text;
            r.text = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(d), len).toHex().toUpper());
            dataMeaning = QStringLiteral("binary %1").arg(r.text);
        } else {
            dataMeaning = QStringLiteral("floating point number (not decoded)");
        }
    } else if (df == 0x05) {
        uint32_t u = uint32_t(d[0]) | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16) | (uint32_t(d[3]) << 24);
        float f;
        static_assert(sizeof f == sizeof u);
        std::memcpy(&f, &u, sizeof f);
        setNumber(FloatAsDecimal(f), false, 0);
    } else if (df >= 0x09 && df != 0x0D) { // BCD
        const std::optional<int64_t> v = Bcd(d, len);
        if (v)
            setNumber(double(*v), true, *v);
        else
            dataMeaning = QStringLiteral("invalid BCD (error or no value)");
    } else { // integers of 1, 2, 3, 4, 6, 8 bytes
        std::optional<QString> date;
        bool isDate = false;
        if (timeValue) {
            isDate = true;
            if (info.time == TimeKind::DaylightSaving && len == 4) {
                date = TypeK(d);
            } else if (len == 2) {
                date = TypeG(d[0], d[1]);
                if (info.quantity == QLatin1String("Date and time"))
                    r.quantity.replace(0, info.quantity.size(), QStringLiteral("Date"));
            } else if (len == 4) {
                date = TypeF(d);
            } else if (len == 6) {
                date = TypeI(d);
            } else if (len == 3) {
                date = TypeJ(d);
                if (info.quantity == QLatin1String("Date and time"))
                    r.quantity.replace(0, info.quantity.size(), QStringLiteral("Time"));
            } else {
                isDate = false;
            }
        }
        if (isDate) {
            if (date) {
                r.kind = ValueKind::Text;
                r.text = *date;
                dataMeaning = *date;
            } else {
                dataMeaning = QStringLiteral("invalid date/time");
            }
        } else {
            uint64_t u = 0;
            for (int i = len - 1; i >= 0; --i)
                u = (u << 8) | d[i];
            int64_t s;
            if (info.unsignedInt || len == 8) {
                s = int64_t(u);
                if (info.unsignedInt && len == 8 && s < 0) {
                    // Above the signed range: exact text, nearest double.
                    r.kind = ValueKind::Number;
                    r.number = double(u);
                    r.numberText = QString::number(u);
                    s = 0;
                    len = -len; // marks "done"
                }
            } else {
                const int bits = 8 * len;
                s = (u & (uint64_t(1) << (bits - 1))) ? int64_t(u) - (int64_t(1) << bits) : int64_t(u);
            }
            if (len > 0)
                setNumber(double(s), true, s);
            else
                len = -len;
        }
    }
    if (r.kind == ValueKind::Number && dataMeaning.isEmpty())
        dataMeaning = r.numberText + (r.unit.isEmpty() ? QString() : QLatin1Char(' ') + r.unit);
    if (len > 0)
        span(pos, len, QStringLiteral("Data"), dataMeaning.isEmpty() ? QStringLiteral("no value") : dataMeaning, index);
    pos += len;
    r.raw = QByteArray(reinterpret_cast<const char *>(m_b + start), pos - start);
    m_t.records.append(r);
    return pos;
}

void Decoder::fixed(int pos)
{
    if (pos + 16 > m_end) {
        rest(pos, m_end, QStringLiteral("fixed data cut short"));
        fail(QStringLiteral("fixed data cut short: %1 of 16 bytes").arg(std::max(0, m_end - pos)));
        return;
    }
    const uint8_t *h = m_b + pos;
    QString id;
    for (int i = 3; i >= 0; --i)
        id += Hex2(h[i]);
    m_t.header.id = id;
    span(pos, 4, QStringLiteral("ID"), QStringLiteral("identification number %1").arg(id));
    m_t.header.access = h[4];
    span(pos + 4, 1, QStringLiteral("Access number"), QString::number(h[4]));
    const uint8_t status = h[5];
    m_t.header.status = status;
    span(pos + 5, 1, QStringLiteral("Status"), StatusText(status, true));
    const int medium = ((h[6] >> 6) & 3) | (((h[7] >> 6) & 3) << 2);
    m_t.header.medium = medium;
    m_t.header.mediumText = FixedMedium(medium);
    const ValueInfo unit1 = FixedUnit(h[6] & 0x3F);
    ValueInfo unit2 = FixedUnit(h[7] & 0x3F);
    const bool historic2 = (h[7] & 0x3F) == 0x3E;
    if (historic2)
        unit2 = unit1;
    span(pos + 6, 2, QStringLiteral("Medium and units"),
         QStringLiteral("medium %1; counter 1 in %2; counter 2 in %3")
             .arg(*m_t.header.mediumText, unit1.source.isEmpty() ? unit1.quantity : unit1.source,
                  historic2 ? QStringLiteral("the unit of counter 1 (historic value)")
                            : (unit2.source.isEmpty() ? unit2.quantity : unit2.source)));
    const bool binary = status & 0x01;
    const bool stored = status & 0x02;
    for (int k = 0; k < 2; ++k) {
        const int at = pos + 8 + 4 * k;
        const ValueInfo &u = k == 0 ? unit1 : unit2;
        Record r;
        r.pos = at;
        r.raw = QByteArray(reinterpret_cast<const char *>(m_b + at), 4);
        r.storage = (stored || (k == 1 && historic2)) ? 1 : 0;
        r.function = QString::fromLatin1(kFunctions[0]);
        r.quantity = u.quantity;
        r.unit = u.unit;
        const uint8_t *d = m_b + at;
        std::optional<int64_t> v;
        if (binary)
            v = int64_t(int32_t(uint32_t(d[0]) | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16) | (uint32_t(d[3]) << 24)));
        else
            v = Bcd(d, 4);
        if (v) {
            r.kind = ValueKind::Number;
            double x = double(*v);
            if (u.exp10 >= 0 && u.factor == 1) {
                r.number = x * Pow10(u.exp10);
                r.numberText = QString::number(*v * int64_t(Pow10(u.exp10)));
            } else {
                x = u.exp10 < 0 ? x / Pow10(u.exp10) : x * Pow10(u.exp10);
                x *= u.factor;
                r.numberText = ShortestText(x, u.factor != 1);
                r.number = r.numberText.toDouble();
            }
        }
        span(at, 4, QStringLiteral("Counter %1").arg(k + 1),
             r.kind == ValueKind::Number ? r.numberText + (r.unit.isEmpty() ? QString() : QLatin1Char(' ') + r.unit)
                                         : QStringLiteral("invalid BCD"),
             int(m_t.records.size()));
        m_t.records.append(r);
    }
    rest(pos + 16, m_end, QStringLiteral("bytes after the two counters"));
}

} // namespace

Telegram Decode(const QByteArray &bytes)
{
    Telegram t;
    Decoder(bytes, t).run();
    return t;
}

} // namespace mbus
