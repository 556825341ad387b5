/*
 * Turns raw M-Bus bytes into a Telegram: header fields, records, one error text and, on request,
 * spans naming what each byte range means. run() picks the frame by its first byte: E5, short
 * frame 10, long frame 68, or else the application layer from the CI field on. application() then
 * dispatches on the CI field to the long or short header, the fixed structure or the variable
 * structure. Variable records pass through special(), difStage(), vifStage() and dataStage(), with
 * values scaled in setNumber(). fail() keeps only the first error, and run() puts frame faults in
 * front of it.
 */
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
#include <type_traits>
#include <utility>

namespace mbus {

using namespace detail;

// Only numbers and texts have a value text; a Null record gives an empty string.
QString Record::valueText() const
{
    switch (kind) {
    case ValueKind::Number: return numberText;
    case ValueKind::Text: return text;
    case ValueKind::Null: break;
    }
    return {};
}

// Returns the first span in list order whose half-open range pos..pos+len holds `pos`. The result
// is null when no span does, which is every position when the telegram was decoded without spans.
const Span *Telegram::spanAt(int pos) const
{
    for (const Span &s : spans)
        if (pos >= s.pos && pos < s.pos + s.len)
            return &s;
    return nullptr;
}

// Two upper-case hex digits a byte, separated by single spaces: bytes 04 06 give "04 06".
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

// Whitespace separates runs of hex digits. Each run must have an even length and is read two
// digits a byte, high nibble first. A '#' as the first non-blank character of a line starts a
// comment that runs to the line's end: "04 0639\n# x\n30" gives 04 06 39 30. Any other character
// fails with its line number, so "0x04" fails on the 'x'. On failure the result is nullopt, and
// `error`, when given, holds the message.
std::optional<QByteArray> ParseHexText(const QByteArray &text, QString *error)
{
    QByteArray out;
    out.reserve(text.size() / 2);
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
    // Cleared by the first non-blank character of a line, so a '#' after hex digits on the same
    // line is an error, not a comment.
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
        // A run must end at whitespace or the end of the text. The character that stopped it is
        // reported as itself when printable ASCII, otherwise as two hex digits.
        if (j < n && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '\n') {
            if (error)
                *error = uint8_t(text[j]) > 0x20 && uint8_t(text[j]) < 0x7F
                             ? QStringLiteral("line %1: '%2' is not a hex digit").arg(line).arg(QChar::fromLatin1(text[j]))
                             : QStringLiteral("line %1: byte %2 is not a hex digit").arg(line).arg(Hex2(uint8_t(text[j])));
            return std::nullopt;
        }
        // An odd run such as "123" cannot be split into bytes.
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
    // Checked after the rounding, so that -0 gives "0" rather than "-0".
    if (v == 0)
        return QStringLiteral("0"); // also -0
    char buf[400];
    const double a = std::fabs(v);
    // Fixed notation for magnitudes from 1e-9 up to below 1e17 keeps values like "36000000"
    // without an exponent. Outside that range the shortest form may use one, as in "1e+21". Both
    // forms give the shortest digits that read back to the same double.
    const auto r = (a >= 1e-9 && a < 1e17) ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                                          : std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// The float's shortest decimal, read back as a double (0.1f becomes 0.1, not
// 0.100000001490116).
double FloatAsDecimal(float f)
{
    // Infinities and NaN have no decimal digits to round and are returned as they are.
    if (!std::isfinite(f))
        return double(f);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

// Returns 10 to the power |e|, ignoring the sign; callers divide for negative exponents, so x /
// Pow10(-3) is x / 1000. The loop stops after 400 steps, by which point the product is already
// infinite.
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
    // A century from type F's hour byte counts from 1900: century 1 and yy 24 give 2024. Without
    // one, yy 81 gives 1981 and yy 24 gives 2024.
    if (century > 0)
        return 1900 + 100 * century + yy;
    return yy <= 80 ? 2000 + yy : 1900 + yy;
}

QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

struct DateParts {
    int day, month, yy;
};
// The day is the low five bits of the first byte and the month the low four of the second. The
// year takes bits 5-7 of the first byte as its low three bits and bits 4-7 of the second as its
// high four. 31 March 2024 is 1F 33: day 31, month 3, year 24.
DateParts DateOf(uint8_t lo, uint8_t hi)
{
    return {lo & 0x1F, hi & 0x0F, ((lo >> 5) & 0x07) | ((hi >> 1) & 0x78)};
}

// Type G: "2024-03-31"; a date repeating every year (year 127) "--03-31".
std::optional<QString> TypeG(uint8_t lo, uint8_t hi)
{
    const DateParts d = DateOf(lo, hi);
    // Year 127 with a plausible month and day marks a date that recurs every year; any other year
    // above 99 is rejected. QDate rejects impossible dates, such as day 0 or 30 February.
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
    // Bit 7 of the minute byte flags the time as invalid, and the century bits go to FullYear. 1E
    // 0C 1F 33 (minute 30, hour 12, century 0) gives "2024-03-31T12:30".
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
    // Type J has no invalid flag; only out-of-range fields make it nullopt.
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
    // The deviation is a two-bit two's complement number: 0 and 1 stay, while 2 and 3 become -2
    // and -1. Bytes 22 1F A3 1B give "--03-31T02:00/--10-27, deviation +1 h".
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
    // Reads from the last byte, which holds the most significant pair, down to the first. Bytes 45
    // 23 01 give 12345 and 45 23 F1 give -12345. An F anywhere else, or any nibble A to E, gives
    // nullopt. Nine bytes (18 digits) always fit int64.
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

// The function field's texts, made once.
const QString &FunctionText(int f)
{
    static const QString texts[4] = {QStringLiteral("instantaneous"), QStringLiteral("maximum"), QStringLiteral("minimum"),
                                     QStringLiteral("value during error")};
    // Only the two function bits are used, so any int maps to one of the four texts.
    return texts[f & 3];
}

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
    // Data bytes per data field code: DIF 04 gives 4 and 0E gives 6. Code 0D (-1) takes its length
    // from the LVAR byte in dataStage, while codes 8 and 0F carry none.
    static const int len[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, 0};
    return len[dif & 15];
}


// Security modes of the configuration word that encrypt the data. The other
// values are reserved or the maker's: older meters fill the two bytes with a
// "signature" (FF FF, a serial, ...) and send plain records.
bool EncryptionMode(int mode)
{
    switch (mode) {
    case 2:  // DES, IV 0
    case 3:  // DES, IV from the header
    case 5:  // AES-128 CBC, IV from the header
    case 7:  // AES-128 CBC, IV 0 (ephemeral key)
    case 8:  // AES-128 CTR
    case 9:  // AES-128 GCM
    case 10: // AES-128 CCM
    case 13: // TLS
        return true;
    default:
        return false;
    }
}

QString Hex4(int v) { return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0')); }

// Variable-length data: what the LVAR byte announces.
enum class Lvar { Text, PositiveBcd, NegativeBcd, Binary, BinaryNumber, Reserved };
struct LvarInfo {
    Lvar kind;
    int len;
};
LvarInfo LvarOf(uint8_t lvar)
{
    // LVAR 05 gives a text of 5 characters, C3 a positive BCD of 3 bytes and E4 binary data of 4
    // bytes. ED to EF still fall in the binary range, so the binary numbers start at F0, which
    // gives 4 * (F0 - EC) = 16 bytes.
    if (lvar <= 0xBF)
        return {Lvar::Text, lvar};
    if (lvar <= 0xCF)
        return {Lvar::PositiveBcd, lvar - 0xC0};
    if (lvar <= 0xDF)
        return {Lvar::NegativeBcd, lvar - 0xD0};
    if (lvar <= 0xEF)
        return {Lvar::Binary, lvar - 0xE0};
    if (lvar <= 0xF4)
        return {Lvar::BinaryNumber, 4 * (lvar - 0xEC)}; // F0: 16 bytes ... F4: 32
    if (lvar == 0xF5)
        return {Lvar::BinaryNumber, 48};
    if (lvar == 0xF6)
        return {Lvar::BinaryNumber, 64};
    return {Lvar::Reserved, 0}; // F7..FF
}

// Decodes one telegram into m_t. m_b points into the caller's byte array, which must outlive the
// decoder. m_end bounds every read below run(), which sets it before the application layer is
// read.
class Decoder {
public:
    Decoder(const QByteArray &bytes, Telegram &t, bool spans)
        : m_b(reinterpret_cast<const uint8_t *>(bytes.constData())), m_n(int(bytes.size())), m_t(t), m_spans(spans)
    {
    }

    void run();

private:
    // A trial decoder on the same bytes, writing to `t` without spans.
    Decoder(const Decoder &o, Telegram &t)
        : m_b(o.m_b), m_n(o.m_n), m_t(t), m_spans(false), m_end(o.m_end), m_msb(o.m_msb)
    {
    }

    const uint8_t *m_b;
    int m_n;
    Telegram &m_t;
    bool m_spans;     // describe every byte (the inspector); off for batch decoding
    int m_end = 0;    // end of the user data (exclusive)
    bool m_msb = false; // CI 76: multi-byte fields most significant byte first

    // `meaning` is a text or a function making it: it is only made when the
    // spans are wanted.
    template <class M>
    void span(int pos, int len, const QString &what, M &&meaning, int record = -1)
    {
        // A zero or negative length adds nothing, so rest() at or past the end adds no span. An
        // invocable `meaning` is called only when spans are wanted, which keeps batch decoding
        // free of the text work.
        if (len <= 0 || !m_spans)
            return;
        if constexpr (std::is_invocable_v<M>)
            m_t.spans.append(Span{pos, len, what, meaning(), record});
        else
            m_t.spans.append(Span{pos, len, what, QString(meaning), record});
    }
    void fail(const QString &message)
    {
        // Only the first message is kept, so the error names the earliest fault; run() puts frame
        // faults in front by writing m_t.error itself.
        if (m_t.error.isEmpty())
            m_t.error = message;
    }
    // The spans of a record that was not completed belong to no record.
    void orphan(int record)
    {
        // The spans stay, so the bytes remain described, but they no longer point at a record that
        // will not be appended.
        for (Span &s : m_t.spans)
            if (s.record == record)
                s.record = -1;
    }
    void dropSpansOf(int record)
    {
        // Removes from the end only, relying on the record's spans being the last ones appended.
        while (!m_t.spans.isEmpty() && m_t.spans.last().record == record)
            m_t.spans.removeLast();
    }
    void rest(int pos, int end, const QString &meaning)
    {
        span(pos, end - pos, QStringLiteral("Not decoded"), meaning);
    }

    void application(int pos);
    void longHeader(int pos);
    void shortHeader(int pos);
    bool plainRecords(int pos) const;
    void variable(int pos, bool request);
    void fixed(int pos);

    // One record of the variable data structure, read in three stages: the
    // DIF with its DIFEs, the VIF with its VIFEs, the data. Each stage returns
    // false when the record ends there with an error (already reported).
    struct Draft {
        // Position of the DIF, where the record's raw bytes start and where a cut-short record's
        // single span begins.
        int start = 0;
        // The index the record will have once appended; it tags the record's spans.
        int index = 0;
        uint8_t dif = 0;
        bool request = false;
        Record r;
        // Quantity, unit and scaling from the VIF tables, reshaped by the combinable VIFEs.
        ValueInfo info;
        // Texts of combinable VIFEs, appended to the quantity after ", ".
        QStringList notes;
        QString unitSuffix;
        // Power-of-ten correction from the VIFEs, added to info.exp10 in setNumber.
        int corrExp = 0;
    };
    int record(int pos, bool request); // returns the position after it, -1 on an error
    bool special(int pos, int &next);  // 2F, 0F/1F, 7F and the reserved special functions
    bool difStage(Draft &d, int &pos);
    bool vifStage(Draft &d, int &pos);
    bool vifeChain(Draft &d, int &pos, uint8_t last, int tableVife, bool tableFB, bool makerVifes);
    bool dataStage(Draft &d, int &pos);
    bool cutShort(const Draft &d, const QString &what);
    void setNumber(Draft &d, double v, bool exactInt, int64_t iv);
    void integerValue(Draft &d, const uint8_t *data, int len);
    bool dateValue(Draft &d, const uint8_t *data, int len);
    void binaryNumber(Draft &d, const uint8_t *data, int len);
};

void Decoder::run()
{
    // Set before any check, so even an empty or rejected input reports its size.
    m_t.size = m_n;
    if (m_n == 0) {
        fail(QStringLiteral("no telegram bytes"));
        return;
    }
    const uint8_t first = m_b[0];
    // E5 is an acknowledgement only as the single byte. E5 followed by more bytes falls through to
    // the application layer and is reported as an unknown CI field.
    if (first == 0xE5 && m_n == 1) {
        span(0, 1, QStringLiteral("Acknowledgement"), QStringLiteral("single character E5"));
        fail(QStringLiteral("single character E5 (acknowledgement): no data"));
        return;
    }
    if (first == 0x10) {
        span(0, 1, QStringLiteral("Start"), QStringLiteral("short frame"));
        if (m_n > 1) {
            m_t.header.c = m_b[1];
            span(1, 1, QStringLiteral("C field"), [&] { return CFieldText(m_b[1]); });
        }
        if (m_n > 2) {
            m_t.header.address = m_b[2];
            span(2, 1, QStringLiteral("A field"), [&] { return QStringLiteral("address %1").arg(m_b[2]); });
        }
        if (m_n > 3) {
            // The short frame's checksum is C plus A modulo 256: C 5B and A 01 need 5C.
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
        // Without a frame, the user data run to the last byte.
        application(0);
        return;
    }

    m_t.longFrame = true;
    span(0, 1, QStringLiteral("Start"), QStringLiteral("long frame"));
    // Fewer than four bytes cannot hold both L fields and the second start byte.
    if (m_n < 4) {
        if (m_n > 1)
            span(1, m_n - 1, QStringLiteral("Not decoded"), QStringLiteral("frame cut short"));
        fail(QStringLiteral("frame cut short after %1 bytes").arg(m_n));
        return;
    }
    // L counts C, A, CI and the user data, so the whole frame is L + 6 bytes (68 L L 68, then L
    // bytes, checksum and stop): L 1F gives 37 bytes.
    const int l = m_b[1];
    span(1, 1, QStringLiteral("L field"), [&] { return QStringLiteral("%1 bytes from the C field to the last data byte").arg(l); });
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
    // The user data end at 4 + L, or earlier when the input is cut short, so a truncated frame
    // still decodes what arrived before the cut-short error is added below.
    m_end = std::min(4 + l, m_n);
    if (m_n > 4) {
        m_t.header.c = m_b[4];
        span(4, 1, QStringLiteral("C field"), [&] { return CFieldText(m_b[4]); });
    }
    if (m_n > 5) {
        m_t.header.address = m_b[5];
        span(5, 1, QStringLiteral("A field"), [&] { return QStringLiteral("primary address %1").arg(m_b[5]); });
    }
    if (m_n > 6)
        application(6);
    else
        fail(QStringLiteral("frame cut short after %1 bytes").arg(m_n));

    // Link trailer.
    if (m_n >= full) {
        // Adds the L bytes from the C field on, modulo 256; the frame's own checksum follows them
        // at 4 + L.
        uint8_t sum = 0;
        for (int i = 4; i < 4 + l; ++i)
            sum = uint8_t(sum + m_b[i]);
        const bool sumOk = sum == m_b[4 + l];
        span(4 + l, 1, QStringLiteral("Checksum"),
             [&] { return sumOk ? QStringLiteral("correct") : QStringLiteral("wrong: the bytes add up to %1").arg(Hex2(sum)); });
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
        // The frame fault goes in front of any record error, giving e.g. "checksum error: ...;
        // record at byte ...". Only one frame fault is named, checked in the order checksum, stop
        // byte, extra bytes.
        if (!frameError.isEmpty())
            m_t.error = m_t.error.isEmpty() ? frameError : frameError + QStringLiteral("; ") + m_t.error;
    } else {
        // Only the checksum arrived; with fewer bytes neither trailer byte gets a span. The
        // cut-short message also goes in front of any record error.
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
    span(pos, 1, QStringLiteral("CI field"), [&] { return CiText(ci); });
    ++pos;
    // CI 76 sets m_msb before the header, so the ID, manufacturer, configuration word and all
    // multi-byte data read most significant byte first. CI 51 marks the records as a request,
    // which is passed to CombinableVife.
    switch (ci) {
    case 0x72:
        longHeader(pos);
        return;
    case 0x76:
        m_msb = true;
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
        // CI 70 and 71 carry one status byte, decoded as a single record whose number is that
        // byte. A 70 without the byte still gets a record for error 0, without raw bytes or value
        // text; a 71 without it gets none.
        if (pos >= m_end) {
            if (ci == 0x70) { // no error byte: unspecified error
                Record r;
                r.pos = pos;
                r.function = FunctionText(0);
                r.quantity = QStringLiteral("Application error: %1").arg(ApplicationErrorText(0));
                m_t.records.append(r);
            }
            return;
        }
        Record r;
        r.pos = pos;
        r.raw = QByteArray(reinterpret_cast<const char *>(m_b + pos), 1);
        r.function = FunctionText(0);
        r.quantity = ci == 0x70 ? QStringLiteral("Application error: %1").arg(ApplicationErrorText(m_b[pos]))
                                : QStringLiteral("Alarm status");
        r.kind = ValueKind::Number;
        r.number = m_b[pos];
        r.numberText = QString::number(m_b[pos]);
        // Tagged with record index 0, the index of the telegram's only record.
        span(pos, 1, ci == 0x70 ? QStringLiteral("Application error") : QStringLiteral("Alarm status"), r.quantity, 0);
        m_t.records.append(r);
        rest(pos + 1, m_end, QStringLiteral("bytes after the status"));
        return;
    }
    default:
        break;
    }
    // Any other CI leaves its bytes undecoded; CI 77 gets its own message.
    rest(pos, m_end, QStringLiteral("data of an unknown CI field"));
    if (ci == 0x77)
        fail(QStringLiteral("CI %1: fixed data with the most significant byte first are not decoded").arg(Hex2(ci)));
    else
        fail(QStringLiteral("unknown CI field %1").arg(Hex2(ci)));
}

void Decoder::longHeader(int pos)
{
    // Twelve bytes: 4 of ID, 2 of manufacturer, version and medium, then the 4 bytes that
    // shortHeader reads and checks again.
    if (pos + 12 > m_end) {
        rest(pos, m_end, QStringLiteral("header cut short"));
        fail(QStringLiteral("header cut short: %1 of 12 bytes").arg(std::max(0, m_end - pos)));
        return;
    }
    const uint8_t *h = m_b + pos;
    QString id;
    // The ID is written as hex, most significant byte first: 78 56 34 12 in the usual order give
    // "12345678".
    for (int i = 0; i < 4; ++i)
        id += Hex2(h[m_msb ? i : 3 - i]);
    m_t.header.id = id;
    const QString order = m_msb ? QStringLiteral(" (most significant byte first)") : QString();
    span(pos, 4, QStringLiteral("ID"), [&] { return QStringLiteral("identification number %1").arg(id) + order; });
    // Three letters of five bits each, with 1 standing for 'A': "ABC" is (1 << 10) | (2 << 5) | 3
    // = 0443. A code with any letter outside A to Z (value 0, or 27 to 31) is stored as "FFF".
    const int man = m_msb ? (h[4] << 8) | h[5] : h[4] | (h[5] << 8);
    QString letters;
    for (int shift : {10, 5, 0}) {
        const int c = ((man >> shift) & 0x1F) + 64;
        letters += QChar(c);
    }
    bool lettersOk = true;
    for (QChar c : letters)
        lettersOk = lettersOk && c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    m_t.header.manufacturer = lettersOk ? letters : QStringLiteral("FFF");
    span(pos + 4, 2, QStringLiteral("Manufacturer"), [&] {
        return (lettersOk ? QStringLiteral("%1 (code %2)").arg(letters, Hex4(man))
                          : QStringLiteral("code %1: not three letters").arg(Hex4(man)))
               + order;
    });
    m_t.header.version = h[6];
    span(pos + 6, 1, QStringLiteral("Version"), [&] { return QStringLiteral("version %1").arg(h[6]); });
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
    span(pos, 1, QStringLiteral("Access number"), [&] { return QString::number(h[0]); });
    m_t.header.status = h[1];
    span(pos + 1, 1, QStringLiteral("Status"), [&] { return StatusText(h[1], false); });
    // Bits 8-12 of the configuration word give the security mode: bytes 10 05 in the usual order
    // are 0510, which is mode 5.
    const int sig = m_msb ? (h[2] << 8) | h[3] : h[2] | (h[3] << 8);
    m_t.header.signature = sig;
    const int mode = (sig >> 8) & 0x1F;
    pos += 4;

    // A defined encryption mode whose data nonetheless read as plain records
    // (a meter's signature that happens to look like a mode, or data already
    // decrypted, marked by 2F 2F) is decoded; so is any other mode.
    const bool decrypted = pos + 1 < m_end && m_b[pos] == 0x2F && m_b[pos + 1] == 0x2F;
    const bool encryption = EncryptionMode(mode);
    // The trial decode in plainRecords runs only for a defined encryption mode without the 2F 2F
    // mark; in the other cases the data count as plain anyway.
    const bool plain = !encryption || decrypted || plainRecords(pos);
    span(pos - 2, 2, QStringLiteral("Configuration"), [&] {
        const QString cw = Hex4(sig);
        if (mode == 0)
            return QStringLiteral("configuration %1: not encrypted").arg(cw);
        if (!encryption)
            return QStringLiteral("configuration %1: no defined security mode (%2): plain data").arg(cw).arg(mode);
        if (decrypted)
            return QStringLiteral("configuration %1: security mode %2, data decrypted (2F 2F)").arg(cw).arg(mode);
        if (plain)
            return QStringLiteral("configuration %1: security mode %2, but the data are plain records").arg(cw).arg(mode);
        return QStringLiteral("configuration %1: encrypted (security mode %2)").arg(cw).arg(mode);
    });
    // securityMode is set only when the data are treated as encrypted; the exports show the mode
    // from this field.
    if (!plain) {
        m_t.header.securityMode = mode;
        rest(pos, m_end, QStringLiteral("encrypted data"));
        fail(QStringLiteral("the data are encrypted (security mode %1) and cannot be decoded here").arg(mode));
        return;
    }
    variable(pos, false);
}

// True when the bytes from `pos` to the end read as a complete sequence of
// records with at least one data record and no error.
bool Decoder::plainRecords(int pos) const
{
    // The trial decoder shares the bytes, m_end and m_msb but writes to its own Telegram with
    // spans off, so nothing reaches m_t. Fillers and trailers alone do not count: at least one
    // other record is needed.
    Telegram trial;
    Decoder d(*this, trial);
    d.variable(pos, false);
    if (!trial.error.isEmpty())
        return false;
    for (const Record &r : trial.records)
        if (!r.trailer)
            return true;
    return false;
}

void Decoder::variable(int pos, bool request)
{
    // Stops at the first failing record, whose stage has already reported the error and described
    // the remaining bytes.
    while (pos < m_end) {
        const int next = record(pos, request);
        if (next < 0)
            return;
        pos = next;
    }
}

int Decoder::record(int pos, bool request)
{
    int next = 0;
    // special() handles fillers, trailers, the readout request and reserved special DIFs whole and
    // sets `next`, to -1 after a reserved DIF.
    if (special(pos, next))
        return next;
    Draft d;
    d.start = pos;
    d.index = int(m_t.records.size());
    d.request = request;
    if (!difStage(d, pos) || !vifStage(d, pos) || !dataStage(d, pos))
        return -1;
    // The raw bytes run from the DIF through the last data byte, so they include the DIFEs, VIF,
    // VIFEs and any LVAR.
    d.r.raw = QByteArray(reinterpret_cast<const char *>(m_b + d.start), pos - d.start);
    m_t.records.append(std::move(d.r));
    return pos;
}

bool Decoder::special(int pos, int &next)
{
    const int index = int(m_t.records.size());
    const uint8_t dif = m_b[pos];
    if (dif == 0x2F) {
        // A filler adds a span but no record.
        span(pos, 1, QStringLiteral("Filler"), QStringLiteral("idle filler 2F"));
        next = pos + 1;
        return true;
    }
    if (dif == 0x0F || dif == 0x1F) {
        Record r;
        r.pos = pos;
        r.trailer = true;
        r.moreRecordsFollow = dif == 0x1F;
        r.function = QStringLiteral("manufacturer specific");
        r.quantity = QStringLiteral("Manufacturer specific");
        // The trailer takes every byte up to m_end except its DIF, and `next` = m_end ends the
        // record loop.
        r.raw = QByteArray(reinterpret_cast<const char *>(m_b + pos + 1), m_end - pos - 1);
        span(pos, 1, QStringLiteral("DIF"),
             dif == 0x1F ? QStringLiteral("manufacturer specific data follow; more records follow in the next telegram")
                         : QStringLiteral("manufacturer specific data follow"),
             index);
        span(pos + 1, m_end - pos - 1, QStringLiteral("Manufacturer data"), [&] { return QStringLiteral("%1 bytes").arg(m_end - pos - 1); }, index);
        // The telegram's flag follows the last trailer read.
        m_t.moreRecordsFollow = r.moreRecordsFollow;
        m_t.records.append(r);
        next = m_end;
        return true;
    }
    if (dif == 0x7F) {
        Record r;
        r.pos = pos;
        r.raw = QByteArray(1, char(dif));
        // The readout request is a record of its own, with function text 3.
        r.function = FunctionText(3);
        r.quantity = QStringLiteral("Global readout request");
        span(pos, 1, QStringLiteral("DIF"), QStringLiteral("global readout request"), index);
        m_t.records.append(r);
        next = pos + 1;
        return true;
    }
    // The remaining DIFs with low nibble F (3F to 6F, and 8F to FF in steps of 10) are undefined:
    // the rest is left undecoded and -1 stops the record loop.
    if ((dif & 0x0F) == 0x0F) {
        span(pos, 1, QStringLiteral("DIF"), [&] { return QStringLiteral("reserved special function %1").arg(Hex2(dif)); });
        rest(pos + 1, m_end, QStringLiteral("after a reserved DIF"));
        fail(QStringLiteral("byte %1: reserved DIF %2").arg(pos).arg(Hex2(dif)));
        next = -1;
        return true;
    }
    return false;
}

// A record cut short: its spans give way to one "Not decoded" span to the end.
bool Decoder::cutShort(const Draft &d, const QString &what)
{
    dropSpansOf(d.index);
    rest(d.start, m_end, QStringLiteral("record cut short"));
    fail(QStringLiteral("record at byte %1 cut short: %2").arg(d.start).arg(what));
    return false;
}

// DIF and DIFEs: data field, function, storage number (4 bits a DIFE), tariff
// (2 bits), subunit (1 bit).
bool Decoder::difStage(Draft &d, int &pos)
{
    const uint8_t dif = m_b[pos];
    d.dif = dif;
    d.r.pos = d.start;
    // The DIF gives the function in bits 4-5 and storage bit 0 in bit 6.
    d.r.function = FunctionText((dif >> 4) & 3);
    d.r.storage = (dif >> 6) & 1;
    span(pos, 1, QStringLiteral("DIF"), [&] {
        return QStringLiteral("%1, %2 value, storage bit %3%4")
            .arg(DataFieldText(dif), d.r.function)
            .arg((dif >> 6) & 1)
            .arg((dif & 0x80) ? QStringLiteral(", DIFE follows") : QString());
    }, d.index);
    ++pos;

    uint8_t last = dif;
    int difes = 0;
    while (last & 0x80) {
        if (pos >= m_end)
            return cutShort(d, QStringLiteral("a DIFE is missing"));
        // At most 10 DIFEs are read, which keeps the shifts below within the storage, tariff and
        // subunit fields (storage up to bit 40).
        if (difes == 10) {
            dropSpansOf(d.index);
            rest(d.start, m_end, QStringLiteral("record with too many DIFEs"));
            fail(QStringLiteral("record at byte %1: more than 10 DIFEs").arg(d.start));
            return false;
        }
        last = m_b[pos];
        // DIFE k, counting from 0, adds four storage bits at bit 1 + 4k, two tariff bits at 2k and
        // one subunit bit at k. DIF 84 then DIFE 12 give storage 4 (2 << 1) and tariff 1.
        d.r.storage |= uint64_t(last & 0x0F) << (1 + 4 * difes);
        d.r.tariff |= uint32_t((last >> 4) & 3) << (2 * difes);
        d.r.subunit |= uint32_t((last >> 6) & 1) << difes;
        span(pos, 1, QStringLiteral("DIFE"), [&] {
            return QStringLiteral("storage bits %1, tariff bits %2, subunit bit %3%4")
                .arg(last & 0x0F)
                .arg((last >> 4) & 3)
                .arg((last >> 6) & 1)
                .arg((last & 0x80) ? QStringLiteral(", DIFE follows") : QString());
        }, d.index);
        ++difes;
        ++pos;
    }
    return true;
}

// VIF: the primary table, the extension tables FB and FD (their code in the
// first VIFE), a plain text unit (7C/FC) or the maker's (7F/FF); then the
// VIFE chain.
bool Decoder::vifStage(Draft &d, int &pos)
{
    if (pos >= m_end)
        return cutShort(d, QStringLiteral("the VIF is missing"));
    const uint8_t vif = m_b[pos];
    const uint8_t code = vif & 0x7F;
    bool makerVifes = false;
    int tableVife = 0; // 1: the next VIFE is the FB/FD code
    bool tableFB = false;
    // 7B and 7D name the extension tables FB and FD, whose code is the next byte. Without the
    // extension bit no code follows and the quantity is "Reserved".
    if (code == 0x7B || code == 0x7D) {
        tableFB = code == 0x7B;
        if (vif & 0x80) {
            tableVife = 1;
            span(pos, 1, QStringLiteral("VIF"), [&] { return QStringLiteral("extension table %1 follows").arg(tableFB ? QStringLiteral("FB") : QStringLiteral("FD")); }, d.index);
        } else {
            d.info.quantity = QStringLiteral("Reserved");
            span(pos, 1, QStringLiteral("VIF"), QStringLiteral("extension table without its code"), d.index);
        }
        ++pos;
    } else if (code == 0x7C) {
        span(pos, 1, QStringLiteral("VIF"), QStringLiteral("plain text unit follows"), d.index);
        ++pos;
        if (pos >= m_end)
            return cutShort(d, QStringLiteral("the length of the plain text unit is missing"));
        // A length byte precedes the characters, which are sent last character first: bytes 03 'h'
        // 'W' 'k' give "kWh".
        const int len = m_b[pos];
        if (pos + 1 + len > m_end)
            return cutShort(d, QStringLiteral("the plain text unit needs %1 bytes").arg(len));
        QString plain;
        for (int i = len; i >= 1; --i)
            plain += QChar::fromLatin1(char(m_b[pos + i]));
        span(pos, 1, QStringLiteral("Plain text length"), [&] { return QStringLiteral("%1 characters").arg(len); }, d.index);
        span(pos + 1, len, QStringLiteral("Plain text unit"), [&] { return QStringLiteral("\"%1\" (sent last character first)").arg(plain); }, d.index);
        d.info.quantity = plain;
        d.info.unit = plain;
        pos += 1 + len;
    } else {
        // When the table marks the code as the manufacturer's, the VIFEs that follow are described
        // but not interpreted.
        d.info = PrimaryVif(code);
        span(pos, 1, QStringLiteral("VIF"), [&] {
            return d.info.quantity + (d.info.source.isEmpty() ? QString() : QStringLiteral(" in ") + d.info.source);
        }, d.index);
        makerVifes = d.info.manufacturer;
        ++pos;
    }
    // With a plain text unit, its extension bit tells whether VIFEs follow the text.
    if (!vifeChain(d, pos, vif, tableVife, tableFB, makerVifes))
        return false;

    // The quantity gets each VIFE note after ", ", and the unit gets any suffix from the VIFEs.
    d.r.quantity = d.info.quantity;
    for (const QString &n : std::as_const(d.notes))
        d.r.quantity += QStringLiteral(", ") + n;
    d.r.unit = d.info.unit + d.unitSuffix;
    return true;
}

bool Decoder::vifeChain(Draft &d, int &pos, uint8_t last, int tableVife, bool tableFB, bool makerVifes)
{
    int vifes = 0;
    bool extendedNext = false;
    // `last` starts as the VIF byte, so its bit 7 decides whether any VIFE follows; the chain ends
    // at the first byte without that bit.
    while (last & 0x80) {
        if (pos >= m_end)
            return cutShort(d, QStringLiteral("a VIFE is missing"));
        // More than 10 VIFEs end the record the way a cut-short one ends.
        if (vifes == 10) {
            dropSpansOf(d.index);
            rest(d.start, m_end, QStringLiteral("record with too many VIFEs"));
            fail(QStringLiteral("record at byte %1: more than 10 VIFEs").arg(d.start));
            return false;
        }
        last = m_b[pos];
        ++vifes;
        // Right after FB/FD the VIFE is the table code, which replaces d.info entirely.
        if (tableVife == 1) {
            d.info = tableFB ? ExtensionFB(last) : ExtensionFD(last);
            tableVife = 0;
            span(pos, 1, QStringLiteral("VIFE"), [&] {
                const QString src = d.info.source.isEmpty() ? QString() : QStringLiteral(" in ") + d.info.source;
                return QStringLiteral("%1 (table %2)").arg(d.info.quantity + src, tableFB ? QStringLiteral("FB") : QStringLiteral("FD"));
            }, d.index);
        } else if (makerVifes) {
            span(pos, 1, QStringLiteral("VIFE"), QStringLiteral("manufacturer specific"), d.index);
        } else if (extendedNext) {
            // The code after an announcing VIFE is noted only by its hex value and changes neither
            // value nor unit.
            extendedNext = false;
            d.notes << QStringLiteral("extended VIFE %1").arg(Hex2(last & 0x7F));
            span(pos, 1, QStringLiteral("VIFE"), [&] { return QStringLiteral("code %1 of the further combinable table").arg(Hex2(last & 0x7F)); }, d.index);
        } else {
            // A combinable VIFE either starts manufacturer VIFEs, announces the further table, or
            // adds its text, unit suffix and exponent correction. It may also reshape the value: a
            // count drops unit and scaling and reads unsigned, a duration becomes seconds through
            // c.secs, and a date-time drops the unit and reads the data as a date.
            const Combinable c = CombinableVife(last, d.request);
            span(pos, 1, QStringLiteral("VIFE"), c.text, d.index);
            if (c.makerFollows) {
                makerVifes = true;
                d.notes << QStringLiteral("manufacturer specific extension");
            } else if (c.extendedNext) {
                extendedNext = true;
            } else {
                d.notes << c.text;
                d.unitSuffix += c.unitSuffix;
                d.corrExp += c.exp10;
                ValueInfo &info = d.info;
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
        return cutShort(d, QStringLiteral("the extension code is missing"));
    return true;
}

// The normalised number from an integer, a BCD number or a real.
void Decoder::setNumber(Draft &d, double v, bool exactInt, int64_t iv)
{
    Record &r = d.r;
    const ValueInfo &info = d.info;
    const int exp10 = info.exp10 + d.corrExp;
    r.kind = ValueKind::Number;
    const bool plainScale = info.factor == 1 && info.offset == 0;
    // The exact path takes an integer with no factor or offset and an exponent from 0 to 18,
    // multiplying in int64 when the product fits: 12345 with exponent 3 gives "12345000", with no
    // rounding. The magnitude is taken as unsigned so that INT64_MIN has one too.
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
    // Otherwise the value is scaled by the power of ten, then the offset is added, then the factor
    // is applied, in this order: 215 with exponent -1 gives 21.5. Reals and exponents above 18
    // always take this path.
    double x = v;
    if (exp10 < 0)
        x /= Pow10(exp10);
    else if (exp10 > 0)
        x *= Pow10(exp10);
    x += info.offset;
    if (info.factor != 1)
        x *= info.factor;
    // The number is read back from the text so that the two agree; the 15-digit rounding applies
    // only when a factor or offset was used.
    r.numberText = ShortestText(x, !plainScale);
    r.number = r.numberText.toDouble();
    // A result that overflowed to infinity, or a NaN real, has no number and the record becomes
    // Null.
    if (!std::isfinite(x)) {
        r.kind = ValueKind::Null;
        r.numberText.clear();
    }
}

// Integers of 1, 2, 3, 4, 6 or 8 bytes (least significant byte first): signed,
// unless the quantity is an identification, a counter or flags.
void Decoder::integerValue(Draft &d, const uint8_t *data, int len)
{
    uint64_t u = 0;
    for (int i = len - 1; i >= 0; --i)
        u = (u << 8) | data[i];
    // Eight-byte values take this branch even when signed: the cast to int64 reads them as two's
    // complement, whereas the sign extension below would shift by 64 bits, which C++ leaves
    // undefined.
    if (d.info.unsignedInt || len == 8) {
        // An unsigned value above INT64_MAX keeps its exact text and is not scaled.
        if (d.info.unsignedInt && len == 8 && int64_t(u) < 0) {
            // Above the signed range: exact text, nearest double.
            d.r.kind = ValueKind::Number;
            d.r.number = double(u);
            d.r.numberText = QString::number(u);
            return;
        }
        setNumber(d, double(int64_t(u)), true, int64_t(u));
        return;
    }
    const int bits = 8 * len;
    // Sign extension by subtracting 2^bits when the top bit is set: 2 bytes FE FF give 0xFFFE -
    // 0x10000 = -2.
    const int64_t s = (u & (uint64_t(1) << (bits - 1))) ? int64_t(u) - (int64_t(1) << bits) : int64_t(u);
    setNumber(d, double(s), true, s);
}

// Dates and times by their size: G (2 bytes), J (3), F (4; K for daylight
// saving), I (6). False for any other size (then the value is an integer).
bool Decoder::dateValue(Draft &d, const uint8_t *data, int len)
{
    std::optional<QString> date;
    // When the VIF says date and time but the size gives only a date (2 bytes) or only a time (3
    // bytes), the start of the quantity is renamed; notes after it stay.
    const bool dateTime = d.info.quantity == QLatin1String("Date and time");
    // Type K needs the daylight saving kind; a 4-byte field of any other time kind is type F.
    if (d.info.time == TimeKind::DaylightSaving && len == 4) {
        date = TypeK(data);
    } else if (len == 2) {
        date = TypeG(data[0], data[1]);
        if (dateTime)
            d.r.quantity.replace(0, d.info.quantity.size(), QStringLiteral("Date"));
    } else if (len == 4) {
        date = TypeF(data);
    } else if (len == 6) {
        date = TypeI(data);
    } else if (len == 3) {
        date = TypeJ(data);
        if (dateTime)
            d.r.quantity.replace(0, d.info.quantity.size(), QStringLiteral("Time"));
    } else {
        // Sizes 1 and 8 have no date type, so false makes dataStage read an integer.
        return false;
    }
    // A date that did not parse leaves the value as it was, yet the result is still true, so its
    // bytes are not read as an integer.
    if (date) {
        d.r.kind = ValueKind::Text;
        d.r.text = *date;
    }
    return true;
}

// A binary number of 16 to 64 bytes (LVAR F0..F6), least significant byte
// first: the number where it fits 64 bits (signed, unless the quantity is an
// identification, a counter or flags), else its hex digits ("0x...", most
// significant first, unscaled).
void Decoder::binaryNumber(Draft &d, const uint8_t *data, int len)
{
    // The number fits 64 bits when every byte above the eighth is the sign fill (00, or FF for a
    // negative signed value) and, when signed, bit 63 still carries the sign. 2A followed by
    // fifteen 00 gives 42, and sixteen FF give -1 when signed.
    const bool negative = !d.info.unsignedInt && (data[len - 1] & 0x80);
    const uint8_t fill = negative ? 0xFF : 0x00;
    bool fits = true;
    for (int i = 8; i < len && fits; ++i)
        fits = data[i] == fill;
    if (fits && !d.info.unsignedInt)
        fits = bool(data[7] & 0x80) == negative; // the sign survives in 64 bits
    if (fits) {
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
            u = (u << 8) | data[i];
        // As in integerValue, an unsigned value above INT64_MAX keeps its exact text and is not
        // scaled.
        if (d.info.unsignedInt && int64_t(u) < 0) {
            d.r.kind = ValueKind::Number;
            d.r.number = double(u);
            d.r.numberText = QString::number(u);
            return;
        }
        setNumber(d, double(int64_t(u)), true, int64_t(u));
        return;
    }
    // Otherwise the digits go out unscaled, most significant byte first: 01 in the sixteenth byte
    // over fifteen 00 gives "0x01" and thirty zeros.
    QString hex = QStringLiteral("0x");
    for (int i = len - 1; i >= 0; --i)
        hex += Hex2(data[i]);
    d.r.kind = ValueKind::Text;
    d.r.text = hex;
}

bool Decoder::dataStage(Draft &d, int &pos)
{
    Record &r = d.r;
    const int df = d.dif & 0x0F;
    int len = DataLength(d.dif);
    LvarInfo lv{Lvar::Text, 0};
    // Data field 0D takes its kind and length from the LVAR byte in front of the data.
    if (df == 0x0D) {
        if (pos >= m_end)
            return cutShort(d, QStringLiteral("the length byte of the variable data is missing"));
        const uint8_t lvar = m_b[pos];
        lv = LvarOf(lvar);
        len = lv.len;
        // A reserved LVAR ends the record loop. The DIF and VIF spans stay but belong to no
        // record, and the bytes after the LVAR are left undecoded.
        if (lv.kind == Lvar::Reserved) {
            span(pos, 1, QStringLiteral("LVAR"), [&] { return QStringLiteral("reserved length code %1").arg(Hex2(lvar)); }, d.index);
            orphan(d.index);
            rest(pos + 1, m_end, QStringLiteral("after a reserved length code"));
            fail(QStringLiteral("record at byte %1: reserved variable length code %2").arg(d.start).arg(Hex2(lvar)));
            return false;
        }
        span(pos, 1, QStringLiteral("LVAR"), [&] {
            switch (lv.kind) {
            case Lvar::Text: return QStringLiteral("text of %1 characters").arg(len);
            case Lvar::PositiveBcd: return QStringLiteral("positive BCD number of %1 digits").arg(2 * len);
            case Lvar::NegativeBcd: return QStringLiteral("negative BCD number of %1 digits").arg(2 * len);
            case Lvar::Binary: return QStringLiteral("binary number of %1 bytes").arg(len);
            default: return QStringLiteral("binary number of %1 bytes").arg(len);
            }
        }, d.index);
        ++pos;
    }
    // The check also covers LVAR lengths, up to 191 for text.
    if (pos + len > m_end)
        return cutShort(d, QStringLiteral("%1 data bytes needed, %2 left").arg(len).arg(m_end - pos));

    // Data most significant byte first (CI 76) are turned round here, so that
    // every decoder below reads least significant byte first.
    const uint8_t *data = m_b + pos;
    // Large enough for every length that DataLength and LvarOf give, 191 at most.
    uint8_t turned[256];
    // Single bytes need no turning; the turned copy lives only for this call.
    if (m_msb && len > 1) {
        for (int i = 0; i < len; ++i)
            turned[i] = data[len - 1 - i];
        data = turned;
    }

    bool invalidDate = false;
    // Codes 0 and 8 carry no data bytes and leave the value as it is.
    if (df == 0 || df == 8) {
        // no data, or a selection for readout
    } else if (df == 0x0D) {
        switch (lv.kind) {
        case Lvar::Text: {
            QString s;
            s.reserve(len);
            // Text is sent last character first, so it is read backwards here.
            for (int i = len - 1; i >= 0; --i)
                s += QChar::fromLatin1(char(data[i]));
            r.kind = ValueKind::Text;
            r.text = s;
            break;
        }
        case Lvar::PositiveBcd:
        case Lvar::NegativeBcd: {
            // BCD of more than 9 bytes could exceed int64; such BCD, like invalid BCD, leaves the
            // record without a value.
            std::optional<int64_t> v = len <= 9 ? Bcd(data, len) : std::nullopt;
            if (v)
                setNumber(d, double(lv.kind == Lvar::NegativeBcd ? -*v : *v), true, lv.kind == Lvar::NegativeBcd ? -*v : *v);
            break;
        }
        case Lvar::Binary:
            r.kind = ValueKind::Text;
            // Hex of the bytes in the order held here, least significant first.
            r.text = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), len).toHex().toUpper());
            break;
        case Lvar::BinaryNumber:
            binaryNumber(d, data, len);
            break;
        case Lvar::Reserved:
            break;
        }
    } else if (df == 0x05) {
        // The 4 bytes, least significant first, are read as a 32-bit IEEE float and passed through
        // FloatAsDecimal; reals always take setNumber's double path.
        const uint32_t u = uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
        float f;
        static_assert(sizeof f == sizeof u);
        std::memcpy(&f, &u, sizeof f);
        setNumber(d, FloatAsDecimal(f), false, 0);
    } else if (df >= 0x09) { // BCD
        // BCD codes 09 to 0C and 0E, since 0D and 0F are handled earlier; invalid digits leave the
        // record without a value.
        if (const std::optional<int64_t> v = Bcd(data, len))
            setNumber(d, double(*v), true, *v);
    } else if (d.info.time != TimeKind::None && dateValue(d, data, len)) {
        // Only integer fields of a date or time quantity reach dateValue, and a size without a
        // date type falls through to the integers below. invalidDate records, for the span text,
        // that the date parsed to nothing.
        invalidDate = r.kind == ValueKind::Null;
    } else { // integers of 1, 2, 3, 4, 6, 8 bytes
        integerValue(d, data, len);
    }
    // Shows the value with its unit, or why there is none: an invalid date, invalid BCD or no
    // value at all.
    span(pos, len, QStringLiteral("Data"), [&] {
        switch (r.kind) {
        case ValueKind::Number: return r.numberText + (r.unit.isEmpty() ? QString() : QLatin1Char(' ') + r.unit);
        case ValueKind::Text:
            if (df == 0x0D && lv.kind == Lvar::Text)
                return QStringLiteral("\"%1\" (sent last character first)").arg(r.text);
            if (df == 0x0D && lv.kind == Lvar::Binary)
                return QStringLiteral("binary %1").arg(r.text);
            if (df == 0x0D)
                return QStringLiteral("binary number %1 (beyond 64 bits)").arg(r.text);
            return r.text;
        case ValueKind::Null: break;
        }
        if (invalidDate)
            return QStringLiteral("invalid date/time");
        if (df >= 0x09)
            return QStringLiteral("invalid BCD (error or no value)");
        return QStringLiteral("no value");
    }, d.index);
    pos += len;
    return true;
}

void Decoder::fixed(int pos)
{
    // Sixteen bytes: ID, access number, status, two bytes of medium and units, then two 4-byte
    // counters, always read least significant byte first.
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
    span(pos, 4, QStringLiteral("ID"), [&] { return QStringLiteral("identification number %1").arg(id); });
    m_t.header.access = h[4];
    span(pos + 4, 1, QStringLiteral("Access number"), [&] { return QString::number(h[4]); });
    const uint8_t status = h[5];
    m_t.header.status = status;
    span(pos + 5, 1, QStringLiteral("Status"), [&] { return StatusText(status, true); });
    // The medium is spread over bits 6-7 of both unit bytes, the second giving the high pair: C0 |
    // unit and 40 | unit give 3 | (1 << 2) = 7.
    const int medium = ((h[6] >> 6) & 3) | (((h[7] >> 6) & 3) << 2);
    m_t.header.medium = medium;
    m_t.header.mediumText = FixedMedium(medium);
    const ValueInfo unit1 = FixedUnit(h[6] & 0x3F);
    ValueInfo unit2 = FixedUnit(h[7] & 0x3F);
    // Unit code 3E on counter 2 marks a historic value of counter 1, so counter 2 takes counter
    // 1's unit and storage 1.
    const bool historic2 = (h[7] & 0x3F) == 0x3E;
    if (historic2)
        unit2 = unit1;
    span(pos + 6, 2, QStringLiteral("Medium and units"), [&] {
        return QStringLiteral("medium %1; counter 1 in %2; counter 2 in %3")
            .arg(*m_t.header.mediumText, unit1.source.isEmpty() ? unit1.quantity : unit1.source,
                 historic2 ? QStringLiteral("the unit of counter 1 (historic value)")
                           : (unit2.source.isEmpty() ? unit2.quantity : unit2.source));
    });
    // Status bit 0 selects signed 32-bit binary counters over BCD; bit 1 makes both counters
    // stored values, with storage 1.
    const bool binary = status & 0x01;
    const bool stored = status & 0x02;
    for (int k = 0; k < 2; ++k) {
        const int at = pos + 8 + 4 * k;
        const ValueInfo &u = k == 0 ? unit1 : unit2;
        Record r;
        r.pos = at;
        r.raw = QByteArray(reinterpret_cast<const char *>(m_b + at), 4);
        r.storage = (stored || (k == 1 && historic2)) ? 1 : 0;
        r.function = FunctionText(0);
        r.quantity = u.quantity;
        r.unit = u.unit;
        const uint8_t *d = m_b + at;
        std::optional<int64_t> v;
        if (binary)
            v = int64_t(int32_t(uint32_t(d[0]) | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16) | (uint32_t(d[3]) << 24)));
        else
            v = Bcd(d, 4);
        // Invalid BCD leaves the counter without a value; binary counters always have one.
        if (v) {
            r.kind = ValueKind::Number;
            double x = double(*v);
            // A non-negative exponent with factor 1 scales exactly in int64. Any other scaling
            // goes through doubles and ShortestText, which rounds only when a factor was applied.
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
        // Tagged with the index the record gets when appended just below.
        span(at, 4, QStringLiteral("Counter %1").arg(k + 1), [&] {
            return r.kind == ValueKind::Number ? r.numberText + (r.unit.isEmpty() ? QString() : QLatin1Char(' ') + r.unit)
                                               : QStringLiteral("invalid BCD");
        }, int(m_t.records.size()));
        m_t.records.append(r);
    }
    rest(pos + 16, m_end, QStringLiteral("bytes after the two counters"));
}

} // namespace

// A telegram is always returned. A failed decode is told by a non-empty error, and everything
// decoded before the fault is kept.
Telegram Decode(const QByteArray &bytes, const DecodeOptions &options)
{
    Telegram t;
    Decoder(bytes, t, options.spans).run();
    return t;
}

} // namespace mbus
