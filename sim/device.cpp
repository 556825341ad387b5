/*
 * Provides the shared machinery of every simulated slave: the fault name table, parameter number
 * parsing, conversion of the manufacturer and id to and from text, default request handling,
 * secondary selection matching and the static frame builders. configure turns key=value pairs into
 * the identity and line-behaviour fields; models call it for the keys they do not handle
 * themselves. The default answerUD2 asks records() first and then wraps the fixed header and
 * records with LongFrame. Frame, Checksum, LE and BCD are plain byte helpers that any model can
 * call without a device.
 */
#include "sim/device.h"

#include "sim/failpattern.h"

namespace sim {

namespace {
// One table drives FaultName, FaultFromName and FaultNames, so an entry added here becomes
// printable, parseable and listed at once. None is absent from it and is handled separately.
const struct {
    Fault fault;
    const char *name;
} kFaultNames[] = {
    {Fault::Silence, "silence"},     {Fault::Noise, "noise"},
    {Fault::Checksum, "checksum"},   {Fault::StopByte, "stop"},
    {Fault::LengthBytes, "length"},  {Fault::SecondStart, "start"},
    {Fault::Truncated, "truncated"}, {Fault::Garbage, "garbage"},
};
}

QString FaultName(Fault f)
{
    // A linear scan; None, or any value not in the table, comes back as "none".
    for (const auto &n : kFaultNames)
        if (n.fault == f)
            return QString::fromLatin1(n.name);
    return QStringLiteral("none");
}

bool FaultFromName(const QString &name, Fault *f)
{
    // Surrounding blanks and letter case are ignored, so " Checksum" parses as Fault::Checksum. *f
    // is written only on success.
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("none")) {
        *f = Fault::None;
        return true;
    }
    for (const auto &n : kFaultNames) {
        if (lower == QLatin1String(n.name)) {
            *f = n.fault;
            return true;
        }
    }
    return false;
}

QStringList FaultNames()
{
    QStringList names;
    for (const auto &n : kFaultNames)
        names << QString::fromLatin1(n.name);
    return names;
}

bool ParseNumber(const QString &text, uint64_t max, uint64_t *out)
{
    const QString t = text.trimmed();
    bool ok = false;
    uint64_t v = 0;
    // The prefix check ignores case, so "0X1F" gives 31. Empty or non-numeric text makes ok false.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toULongLong(&ok, 16);
    else
        v = t.toULongLong(&ok, 10);
    // max is inclusive, and *out is left untouched on any failure.
    if (!ok || v > max)
        return false;
    *out = v;
    return true;
}

Device::Device() = default;
Device::~Device() = default;

bool Device::setManufacturer(const QString &letters)
{
    const QString up = letters.trimmed().toUpper();
    if (up.size() != 3)
        return false;
    uint16_t code = 0;
    for (QChar ch : up) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return false;
        // Each letter adds 5 bits, A=1 .. Z=26. For example, "ABC" gives (1<<10)|(2<<5)|3 =
        // 0x0443. The field is assigned only after all three letters pass.
        code = uint16_t((code << 5) | (ch.unicode() - 64));
    }
    manufacturer = code;
    return true;
}

QString Device::manufacturerText() const
{
    QString text;
    for (int shift : {10, 5, 0}) {
        const int v = (manufacturer >> shift) & 0x1F;
        if (v < 1 || v > 26)
            return QStringLiteral("???");
        text += QChar(64 + v);
    }
    return text;
}

bool Device::setIdText(const QString &digits)
{
    const QString t = digits.trimmed();
    if (t.isEmpty() || t.size() > 8)
        return false;
    // Decimal digits as the BCD nibbles they are; hex digits A..F (either
    // case) as themselves, since some devices carry such identification numbers.
    uint32_t v = 0;
    for (QChar ch : t) {
        // Each character becomes one nibble, so "12AB" gives 0x12AB; shorter text ends up with
        // leading zero nibbles. id is kept on any bad character.
        const int nibble = QStringLiteral("0123456789ABCDEF").indexOf(ch.toUpper());
        if (nibble < 0)
            return false;
        v = (v << 4) | uint32_t(nibble);
    }
    id = v;
    return true;
}

QString Device::idText() const
{
    // The value is padded to 8 hex digits with zeros and upper-cased, so id 0x12AB gives
    // "000012AB".
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
}

QByteArray Device::answerUD2()
{
    // The records first: a model may set status bits while laying them out.
    const QByteArray r = records();
    // The fixed header is built after records(), so status bits a model sets there appear in this
    // answer.
    return LongFrame(0x08, address, answerCI(), FixedHeader() + r);
}

bool Device::applyData(uint8_t ci, const QByteArray &data)
{
    switch (ci) {
    case 0x50:
        // CI 0x50 without data resets with sub-code -1 and with one byte passes that byte on;
        // longer data is acknowledged without a reset.
        if (data.isEmpty())
            return applicationReset(-1);
        if (data.size() == 1)
            return applicationReset(uint8_t(data[0]));
        return true;
    // These CIs are acknowledged with no change to the device; models override applyData to act on
    // them.
    case 0x51: case 0x52: case 0x54: case 0x5B: case 0xEE: case 0xB1: case 0xB6:
        return true;
    default:
        return false;
    }
}

bool Device::applicationReset(int) { return true; }

void Device::linkReset() {}

bool Device::matchesSelection(const QByteArray &data) const
{
    return SelectionMatches(data, id, manufacturer, version, medium);
}

bool Device::SelectionMatches(const QByteArray &data, uint32_t id, uint16_t manufacturer, int version,
                              uint8_t medium)
{
    // Data of any length other than 8 bytes never matches.
    if (data.size() != 8)
        return false;
    // Identification number: nibble by nibble, 0xF is a wildcard.
    for (int i = 0; i < 4; ++i) {
        const uint8_t want = uint8_t(data[i]);
        const uint8_t have = uint8_t(id >> (8 * i));
        for (int shift : {0, 4}) {
            const int w = (want >> shift) & 0xF;
            if (w != 0xF && w != ((have >> shift) & 0xF))
                return false;
        }
    }
    // The manufacturer arrives low byte first.
    const uint16_t man = uint16_t(uint8_t(data[4]) | (uint8_t(data[5]) << 8));
    if (man != 0xFFFF && man != manufacturer)
        return false;
    // A negative version skips the version check entirely; 0xFF in the data matches any version,
    // as 0xFF does for the medium below.
    if (version >= 0 && uint8_t(data[6]) != 0xFF && uint8_t(data[6]) != version)
        return false;
    if (uint8_t(data[7]) != 0xFF && uint8_t(data[7]) != medium)
        return false;
    return true;
}

namespace {
// Only these eight standard rates are accepted by the baud key.
bool isBaud(uint64_t v)
{
    switch (v) {
    case 300: case 600: case 1200: case 2400: case 4800: case 9600: case 19200: case 38400:
        return true;
    default:
        return false;
    }
}
}

bool Device::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    // Messages take the form key=value: reason, and the field concerned is left unchanged.
    auto bad = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1=%2: %3").arg(key, value, what);
        return false;
    };
    if (key == QLatin1String("address")) {
        if (!ParseNumber(value, 250, &v))
            return bad(QStringLiteral("primary address must be 0..250"));
        address = uint8_t(v);
    } else if (key == QLatin1String("id")) {
        if (!setIdText(value))
            return bad(QStringLiteral("identification number must be 1..8 digits 0-9 or A-F"));
    } else if (key == QLatin1String("man") || key == QLatin1String("manufacturer")) {
        if (!setManufacturer(value))
            return bad(QStringLiteral("manufacturer must be three letters A..Z"));
    } else if (key == QLatin1String("version")) {
        if (!ParseNumber(value, 255, &v))
            return bad(QStringLiteral("version must be 0..255 (or 0x00..0xFF)"));
        version = uint8_t(v);
    } else if (key == QLatin1String("medium")) {
        if (!ParseNumber(value, 255, &v))
            return bad(QStringLiteral("medium must be 0..255 (or 0x00..0xFF)"));
        medium = uint8_t(v);
    } else if (key == QLatin1String("status")) {
        if (!ParseNumber(value, 255, &v))
            return bad(QStringLiteral("status must be 0..255 (or 0x00..0xFF)"));
        status = uint8_t(v);
    } else if (key == QLatin1String("access")) {
        if (!ParseNumber(value, 255, &v))
            return bad(QStringLiteral("access number must be 0..255"));
        accessNo = uint8_t(v);
    } else if (key == QLatin1String("baud")) {
        // The range check caps the value at 38400, and isBaud then rejects in-between values such
        // as 1000.
        if (!ParseNumber(value, 38400, &v) || !isBaud(v))
            return bad(QStringLiteral("baud rate must be 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400"));
        baud = int(v);
    } else if (key == QLatin1String("delay")) {
        if (!ParseNumber(value, 60000, &v))
            return bad(QStringLiteral("answer delay must be 0..60000 ms"));
        answerDelayMs = int(v);
    } else if (key == QLatin1String("test254")) {
        if (!ParseNumber(value, 1, &v))
            return bad(QStringLiteral("test254 must be 0 or 1"));
        answersTestAddress = v != 0;
    } else if (key == QLatin1String("readonly")) {
        if (!ParseNumber(value, 1, &v))
            return bad(QStringLiteral("readonly must be 0 or 1"));
        readOnly = v != 0;
    } else if (key == QLatin1String("ignorewrites")) {
        if (!ParseNumber(value, 1, &v))
            return bad(QStringLiteral("ignorewrites must be 0 or 1"));
        ignoresWrites = v != 0;
    } else if (key == QLatin1String("vanish")) {
        if (!ParseNumber(value, 1000000, &v))
            return bad(QStringLiteral("vanish must be a number of answers"));
        vanishAfter = int(v);
    } else if (key == QLatin1String("fault")) {
        QString name = value;
        bool once = false;
        // The ":once" suffix is case-sensitive and removed before the lookup, so "noise:once" sets
        // Noise for the next fitting answer only.
        if (name.endsWith(QLatin1String(":once"))) {
            once = true;
            name.chop(5);
        }
        Fault f;
        if (!FaultFromName(name, &f))
            return bad(QStringLiteral("unknown fault (known: %1)").arg(FaultNames().join(QLatin1String(", "))));
        fault = {f, once};
    } else if (key == QLatin1String("fail")) {
        // A fresh pattern replaces the old one only when it parsed; on failure the previous
        // pattern stays in place.
        auto pattern = std::make_shared<FailPattern>();
        QString why;
        if (!pattern->parse(value, &why))
            return bad(why);
        failPattern = pattern;
    } else {
        // kind() puts the model's own name into the message, since a model reaches this branch
        // through its fallback call.
        if (error)
            *error = QStringLiteral("unknown parameter \"%1\" for device kind %2").arg(key, kind());
        return false;
    }
    return true;
}

bool Device::finishConfigure(QString *) { return true; }

// 4 + 2 + 1 + 1 + 1 + 1 + 2 = 12 bytes. The id is written with LE because its BCD digits are
// already packed into nibbles.
QByteArray Device::FixedHeader() const
{
    QByteArray h;
    h += LE(id, 4);
    h += LE(manufacturer, 2);
    h += char(version);
    h += char(medium);
    h += char(accessNo);
    h += char(status);
    h += LE(signature, 2);
    return h;
}

QByteArray Device::LongFrame(uint8_t c, uint8_t a, uint8_t ci, const QByteArray &data)
{
    // data.left(252) cuts longer data without notice, which keeps L = 3 + data length within one
    // byte.
    return Frame(QByteArray(1, char(c)) + char(a) + char(ci) + data.left(252));
}

QByteArray Device::Frame(const QByteArray &body)
{
    QByteArray f;
    f += char(0x68);
    // L counts C, A, CI and the data, but neither the checksum nor the stop byte, and is written
    // twice.
    f += char(body.size());
    f += char(body.size());
    f += char(0x68);
    f += body;
    f += char(Checksum(body));
    f += char(0x16);
    return f;
}

uint8_t Device::Checksum(const QByteArray &bytes)
{
    uint8_t sum = 0;
    // Carries are dropped by the uint8_t wrap: 0x08 + 0xFE + 0x72 = 0x178 gives 0x78.
    for (char b : bytes)
        sum = uint8_t(sum + uint8_t(b));
    return sum;
}

QByteArray Device::LE(uint64_t value, int n)
{
    QByteArray out;
    // The lowest byte comes first: 0x1234 with n=2 gives 34 12; bytes above n are dropped.
    for (int i = 0; i < n; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

QByteArray Device::BCD(uint64_t value, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        // Two decimal digits go into each byte, low digit in the low nibble. For example, 1234
        // with n=3 gives 34 12 00; digits beyond 2n are dropped.
        const int lo = int(value % 10);
        value /= 10;
        const int hi = int(value % 10);
        value /= 10;
        out += char((hi << 4) | lo);
    }
    return out;
}

} // namespace sim
