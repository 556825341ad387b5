/*
 * Converts between the fixed-width texts of page fields and their wire bytes: BCD digits, M-Bus
 * type G and F dates, the packed manufacturer code and the port selection record. One hex-digit
 * helper serves both HexByte and DigitsToBcd, date pieces go through a digits-only parser, and
 * every two-digit piece is formatted by two(). Dates are written with the separators from
 * codec/separators.h but parsed by fixed positions.
 */
#include "codec/codecs.h"

#include "codec/separators.h"

#include <optional>

namespace {

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    // -1 marks a character that is not a hex digit; callers test for a negative result.
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

std::optional<uint8_t> HexByte(const QString &twoChars)
{
    if (twoChars.size() != 2)
        return std::nullopt;
    const int hi = hexValue(twoChars.at(0));
    const int lo = hexValue(twoChars.at(1));
    if (hi < 0 || lo < 0)
        return std::nullopt;
    return uint8_t(hi * 16 + lo);
}

namespace {

// A decimal piece of a date field: leading blanks allowed, then digits only.
std::optional<int> decimalPiece(const QString &piece)
{
    // A blank piece is absent; after leading blanks any non-digit, a trailing blank included,
    // makes it absent too, so " 5" gives 5 but "5 " gives nothing.
    if (piece.trimmed().isEmpty())
        return std::nullopt;
    int i = 0;
    while (i < piece.size() && piece.at(i) == QLatin1Char(' '))
        ++i;
    int value = 0;
    for (; i < piece.size(); ++i) {
        const QChar c = piece.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// Zero-padded to two digits: 7 becomes "07".
QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

} // namespace

QString Hex2(uint8_t value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

QByteArray DigitsToBcd(const QString &text, int n)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    // Text longer than n is not cut; pairs are taken from the end, so "12345" with n = 4 gives 45
    // 23 and the leading 1 is dropped. An odd n yields n/2 bytes.
    if (digits.size() < n)
        digits = QString(n - digits.size(), QLatin1Char('0')) + digits;
    QByteArray out;
    const int pairs = n / 2;
    for (int k = 0; k < pairs; ++k) {
        const int pos = digits.size() - 2 * (k + 1);
        const int hi = hexValue(digits.at(pos));
        const int lo = hexValue(digits.at(pos + 1));
        if (hi < 0 || lo < 0)
            return {};
        out.append(char(hi * 16 + lo));
    }
    return out;
}

QString BcdToDigits(const QByteArray &bytes)
{
    // A single byte 0x07 gives "7" and 0x25 gives "25"; an empty array gives an empty text.
    if (bytes.size() == 1) {
        const auto b = uint8_t(bytes.at(0));
        if (b < 10)
            return QString::number(b);
        return Hex2(b);
    }
    QString out;
    for (int i = int(bytes.size()) - 1; i >= 0; --i)
        out += Hex2(uint8_t(bytes.at(i)));
    return out;
}

QByteArray DateTextToMBus(const QString &text)
{
    if (text.size() < 8)
        return {};
    const auto day = decimalPiece(text.mid(0, 2));
    const auto month = decimalPiece(text.mid(3, 2));
    const auto year = decimalPiece(text.mid(6, 2));
    if (!day || !month || !year || *day < 1 || *day > 31 || *month < 1 || *month > 12 || *year > 99)
        return {};
    QByteArray out;
    // Only exactly 14 characters add the time; any other length of 8 or more is read as a date
    // alone and yields 2 bytes.
    if (text.size() == 14) {
        const auto hour = decimalPiece(text.mid(9, 2));
        const auto minute = decimalPiece(text.mid(12, 2));
        if (!hour || !minute || *hour > 24 || *minute > 60)
            return {};
        out.append(char(*minute));
        out.append(char(*hour));
    }
    // The day fills the low five bits of the first byte with the year's low three bits above it;
    // the year's high four bits share the second byte with the month. For "15.03.24": (24*32 + 15)
    // % 256 = 15 gives 0x0F, and (48 & 0xF0) + 3 gives 0x33.
    out.append(char(((*year * 32) + *day) % 256));
    out.append(char(((*year * 2) & 0xF0) + *month));
    return out;
}

QString MBusDateToText(const QByteArray &bytes)
{
    if (bytes.size() != 2 && bytes.size() != 4)
        return {};
    // In type F the date occupies bytes 2 and 3, after minute and hour.
    const int d = bytes.size() == 4 ? 2 : 0;
    const auto b0 = uint8_t(bytes.at(d));
    const auto b1 = uint8_t(bytes.at(d + 1));
    const int day = b0 & 0x1F;
    const int month = b1 & 0x0F;
    // Reassembles the seven year bits: 0x0F 0x33 gives day 15, month 3 and year 0 | (0x19 & 0x78)
    // = 24, so "15.03.24".
    const int year = (b0 >> 5) | ((b1 >> 1) & 0x78);
    const QChar ds = DateSeparator();
    QString out = two(day) + ds + two(month) + ds + two(year);
    if (bytes.size() == 4) {
        const int minute = uint8_t(bytes.at(0)) & 0x7F;
        const int hour = uint8_t(bytes.at(1)) & 0x1F;
        out += QLatin1Char('_') + two(hour) + TimeSeparator() + two(minute);
    }
    return out;
}

uint16_t ManufCodeFromText(const QString &text)
{
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        int c = 64;
        if (i < text.size()) {
            c = text.at(i).unicode();
            if (c >= 'a' && c <= 'z')
                c -= 32;
        }
        code = code * 32 + (c - 64);
    }
    return uint16_t(code & 0xFFFF);
}

QByteArray ManufCodeBytes(const QString &text)
{
    const uint16_t code = ManufCodeFromText(text);
    QByteArray out;
    out.append(char(code & 0xFF));
    out.append(char(code >> 8));
    return out;
}

std::optional<uint16_t> ManufCodeFromLetters(const QString &text)
{
    const QString letters = text.trimmed();
    if (letters.size() != 3)
        return std::nullopt;
    for (QChar c : letters) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')))
            return std::nullopt;
    }
    return ManufCodeFromText(letters);
}

QByteArray ManufCodeBytesFromLetters(const QString &text)
{
    if (!ManufCodeFromLetters(text))
        return {};
    // Trimmed again because ManufCodeBytes reads the first three characters, which for " abc"
    // would include the blank.
    return ManufCodeBytes(text.trimmed());
}

QByteArray PortSelect(uint8_t portIndex)
{
    QByteArray out;
    out.append(char(0x01));
    out.append(char(0x7F));
    out.append(char(portIndex));
    return out;
}

QString DateTimeFieldText(const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const QChar ds = DateSeparator();
    // Seconds are dropped and the year is cut to two digits, 2024 giving "24".
    return two(d.day()) + ds + two(d.month()) + ds + two(d.year() % 100) + QLatin1Char('_')
           + two(t.hour()) + TimeSeparator() + two(t.minute());
}
