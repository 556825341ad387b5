// Every encoder of codec/codecs.h against what a user can type into a
// field: digits that are not ASCII (superscripts from AltGr+2/3, full-width
// and Arabic-Indic digits), blanks, hex letters. A text that is not a valid
// value must be reported as a failure (an empty or absent result), never be
// turned into zeros.
#include "codec/codecs.h"
#include "codec/separators.h"

#include <QTest>
#include <functional>

namespace {

// The encoders under one signature: text in, bytes out; nullopt = refused.
using Encoder = std::function<std::optional<QByteArray>(const QString &)>;

// DigitsToBcd and DateTextToMBus report a refusal as empty bytes; this turns that into nullopt, so
// every encoder is judged the same way.
std::optional<QByteArray> orFail(const QByteArray &b)
{
    if (b.isEmpty())
        return std::nullopt;
    return b;
}

// Maps a row's encoder name to a wrapper. An unknown name gives an empty function, which
// encoders() catches with bool(enc).
Encoder encoder(const QString &name)
{
    if (name == QLatin1String("DigitsToBcd8"))
        return [](const QString &t) { return orFail(DigitsToBcd(t, 8)); };
    if (name == QLatin1String("DigitsToBcd2"))
        return [](const QString &t) { return orFail(DigitsToBcd(t, 2)); };
    if (name == QLatin1String("HexByte"))
        return [](const QString &t) -> std::optional<QByteArray> {
            // HexByte yields an optional byte; an absent value means refused.
            const auto b = HexByte(t);
            if (!b)
                return std::nullopt;
            return QByteArray(1, char(*b));
        };
    if (name == QLatin1String("DateTextToMBus"))
        return [](const QString &t) { return orFail(DateTextToMBus(t)); };
    if (name == QLatin1String("ManufCodeFromLetters"))
        return [](const QString &t) -> std::optional<QByteArray> {
            // The 16-bit code is laid out low byte first, so the result matches
            // ManufCodeBytesFromLetters and both share the same expected texts; e.g. 0x0443
            // becomes "4304".
            const auto c = ManufCodeFromLetters(t);
            if (!c)
                return std::nullopt;
            return QByteArray(1, char(*c & 0xFF)) + char(*c >> 8);
        };
    if (name == QLatin1String("ManufCodeBytesFromLetters"))
        return [](const QString &t) { return orFail(ManufCodeBytesFromLetters(t)); };
    return {};
}

// A date or date-time field text with this machine's separators.
QString date(const QString &dd, const QString &mm, const QString &yy)
{
    // Built with DateSeparator(), and this file never sets separators, so the rows stay valid
    // whatever separators the machine uses.
    return dd + DateSeparator() + mm + DateSeparator() + yy;
}
QString dateTime(const QString &d, const QString &hh, const QString &mi)
{
    // '_' joins date and time, as in the date-time texts of the codec tests.
    return d + QLatin1Char('_') + hh + TimeSeparator() + mi;
}

// Not a hex string, so it can never equal an expected byte text.
const QString kFail = QStringLiteral("refused");

} // namespace

class TstCodecInput : public QObject {
    Q_OBJECT

private slots:
    // Each row gives an encoder name, the typed text, and the expected bytes as lower-case hex or
    // kFail.
    void encoders_data()
    {
        QTest::addColumn<QString>("encoderName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // hex bytes, or kFail

        // Characters that are not ASCII but that Unicode gives a digit value; every row that uses
        // them must be refused.
        const QString sup2 = QString(QChar(0x00B2));             // ²
        const QString sup123 = QString::fromUtf16(u"\u00B9\u00B2\u00B3"); // ¹²³
        const QString fw1 = QString(QChar(0xFF11));              // full-width 1
        const QString ar1 = QString(QChar(0x0661));              // Arabic-Indic 1
        const QString fw8 = QString::fromUtf16(u"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18");
        const QString ar8 = QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668");
        const QString nbsp = QString(QChar(0x00A0));

        auto row = [](const char *name, const QString &enc, const QString &text, const QString &expected) {
            QTest::newRow(name) << enc << text << expected;
        };

        // DigitsToBcd, 8 digits (IDs, counters).
        const QString d8 = QStringLiteral("DigitsToBcd8");
        // Digit pairs are stored low pair first: "12345678" → 78 56 34 12.
        row("bcd8 plain", d8, QStringLiteral("12345678"), QStringLiteral("78563412"));
        // Blanks fill as zeros: "1234    " → 34 12 00 00.
        row("bcd8 short, blank filled", d8, QStringLiteral("1234    "), QStringLiteral("34120000"));
        // All blanks give zeros rather than a refusal, unlike the date encoder further down.
        row("bcd8 all blank is zero", d8, QStringLiteral("        "), QStringLiteral("00000000"));
        // Hex letters pass in either case, and toHex prints them in lower case.
        row("bcd8 hex letters (device-reported)", d8, QStringLiteral("1234abCD"), QStringLiteral("cdab3412"));
        // One bad character at the end fails the whole text, not just its pair.
        row("bcd8 superscript last", d8, QStringLiteral("1234567") + sup2, kFail);
        row("bcd8 superscripts only", d8, sup123, kFail);
        row("bcd8 superscripts blank filled", d8, sup123 + QStringLiteral("     "), kFail);
        row("bcd8 full-width one", d8, QStringLiteral("1234567") + fw1, kFail);
        row("bcd8 full-width all", d8, fw8, kFail);
        row("bcd8 Arabic-Indic one", d8, ar1 + QStringLiteral("2345678"), kFail);
        row("bcd8 Arabic-Indic all", d8, ar8, kFail);
        row("bcd8 non-hex letter", d8, QStringLiteral("1234567g"), kFail);
        row("bcd8 sign", d8, QStringLiteral("-1234567"), kFail);
        // A no-break space is not treated like an ordinary blank.
        row("bcd8 no-break space", d8, QStringLiteral("1234") + nbsp + QStringLiteral("567"), kFail);
        // A bad character in the middle fails too, not only one at either end.
        row("bcd8 bad pair in the middle", d8, QStringLiteral("12") + sup2 + QStringLiteral("45678"), kFail);
        // DigitsToBcd, 2 digits (multiplier).
        const QString d2 = QStringLiteral("DigitsToBcd2");
        row("bcd2 plain", d2, QStringLiteral("25"), QStringLiteral("25"));
        // A leading blank reads as zero: " 5" → 05.
        row("bcd2 one digit", d2, QStringLiteral(" 5"), QStringLiteral("05"));
        row("bcd2 superscript", d2, QStringLiteral("1") + sup2, kFail);
        row("bcd2 full-width", d2, fw1 + fw1, kFail);
        row("bcd2 Arabic-Indic", d2, QStringLiteral(" ") + ar1, kFail);

        // HexByte (hex texts of the EN1434 page).
        const QString hb = QStringLiteral("HexByte");
        row("hex plain", hb, QStringLiteral("0A"), QStringLiteral("0a"));
        row("hex lower case", hb, QStringLiteral("ff"), QStringLiteral("ff"));
        row("hex superscript", hb, QStringLiteral("1") + sup2, kFail);
        row("hex full-width", hb, fw1 + QStringLiteral("0"), kFail);
        row("hex Arabic-Indic", hb, ar1 + ar1, kFail);
        // HexByte takes exactly two hex characters. Blanks, one or three characters and non-hex
        // letters are refused.
        row("hex blank", hb, QStringLiteral("  "), kFail);
        row("hex half blank", hb, QStringLiteral(" 5"), kFail);
        row("hex one char", hb, QStringLiteral("5"), kFail);
        row("hex three chars", hb, QStringLiteral("123"), kFail);
        row("hex not hex", hb, QStringLiteral("0G"), kFail);

        // DateTextToMBus: date (type G) and date-time (type F).
        const QString dt = QStringLiteral("DateTextToMBus");
        // Type G: day 31 in the low five bits plus the year's low three bits on top give 0x7F;
        // month 12 plus the year's high four bits give 0xCC.
        row("date plain", dt, date(QStringLiteral("31"), QStringLiteral("12"), QStringLiteral("99")),
            QStringLiteral("7fcc"));
        // Unlike DigitsToBcd, an all-blank date is refused.
        row("date blank", dt, date(QStringLiteral("  "), QStringLiteral("  "), QStringLiteral("  ")), kFail);
        row("date superscript day", dt, date(QStringLiteral("1") + sup2, QStringLiteral("01"), QStringLiteral("00")),
            kFail);
        row("date full-width month", dt, date(QStringLiteral("01"), QStringLiteral("0") + fw1, QStringLiteral("00")),
            kFail);
        row("date Arabic-Indic year", dt, date(QStringLiteral("01"), QStringLiteral("01"), ar1 + ar1), kFail);
        // Date fields are decimal, so hex letters are refused here although DigitsToBcd accepts
        // them.
        row("date hex letters", dt, date(QStringLiteral("1A"), QStringLiteral("01"), QStringLiteral("00")), kFail);
        // Type F: minute 45 = 0x2D, hour 13 = 0x0D, then the type G date 15.06.08 = 0F 16.
        row("date-time plain", dt,
            dateTime(date(QStringLiteral("15"), QStringLiteral("06"), QStringLiteral("08")), QStringLiteral("13"),
                     QStringLiteral("45")),
            QStringLiteral("2d0d0f16"));
        row("date-time superscript minute", dt,
            dateTime(date(QStringLiteral("15"), QStringLiteral("06"), QStringLiteral("08")), QStringLiteral("13"),
                     QStringLiteral("4") + sup2),
            kFail);
        row("date-time full-width hour", dt,
            dateTime(date(QStringLiteral("15"), QStringLiteral("06"), QStringLiteral("08")), fw1 + QStringLiteral("3"),
                     QStringLiteral("45")),
            kFail);
        row("date-time Arabic-Indic hour", dt,
            dateTime(date(QStringLiteral("15"), QStringLiteral("06"), QStringLiteral("08")), ar1 + ar1,
                     QStringLiteral("45")),
            kFail);
        row("date-time blank time", dt,
            dateTime(date(QStringLiteral("15"), QStringLiteral("06"), QStringLiteral("08")), QStringLiteral("  "),
                     QStringLiteral("  ")),
            kFail);
        row("date-time hex letters", dt,
            dateTime(date(QStringLiteral("15"), QStringLiteral("06"), QStringLiteral("08")), QStringLiteral("0A"),
                     QStringLiteral("45")),
            kFail);

        // Manufacturer code from typed letters (M4 manufacturer programming).
        for (const QString &mc : {QStringLiteral("ManufCodeFromLetters"), QStringLiteral("ManufCodeBytesFromLetters")}) {
            const QByteArray p = mc.toLatin1() + ' ';
            auto r = [&](const char *name, const QString &text, const QString &expected) {
                QTest::newRow((p + name).constData()) << mc << text << expected;
            };
            // A=1, B=2, C=3, five bits each with the first letter highest: (1<<10)|(2<<5)|3 =
            // 0x0443, sent low byte first as "4304".
            r("ABC", QStringLiteral("ABC"), QStringLiteral("4304"));
            r("lower case", QStringLiteral("abc"), QStringLiteral("4304"));
            // The outer blanks are trimmed. K=11, A=1, M=13 give 0x2C2D, sent as 2D 2C.
            r("blanks around", QStringLiteral(" KAM "), QStringLiteral("2d2c"));
            r("digits", QStringLiteral("AB1"), kFail);
            r("superscript", QStringLiteral("AB") + sup2, kFail);
            r("full-width letter", QStringLiteral("AB") + QString(QChar(0xFF21)), kFail);
            r("Arabic-Indic digit", QStringLiteral("AB") + ar1, kFail);
            // Only the letters A to Z pass; Ä, digits and '@' are refused.
            r("umlaut", QStringLiteral("AB") + QString(QChar(0x00C4)), kFail);
            r("blank", QStringLiteral("   "), kFail);
            // Exactly three letters are needed; two or four are refused.
            r("two letters", QStringLiteral("AB"), kFail);
            r("four letters", QStringLiteral("ABCD"), kFail);
            r("at sign", QStringLiteral("@@@"), kFail);
        }
    }

    // Looks up the encoder, runs it, and expects either a refusal or exactly the expected hex.
    void encoders()
    {
        QFETCH(QString, encoderName);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const Encoder enc = encoder(encoderName);
        QVERIFY2(bool(enc), qPrintable(encoderName));
        const std::optional<QByteArray> got = enc(text);
        if (expected == kFail) {
            // On failure, the message shows the bytes the text was wrongly accepted as.
            QVERIFY2(!got, qPrintable(QStringLiteral("accepted as %1").arg(QString::fromLatin1(got->toHex()))));
        } else {
            QVERIFY2(got.has_value(), "refused");
            QCOMPARE(QString::fromLatin1(got->toHex()), expected);
        }
    }

    // The lenient manufacturer encoder keeps its documented behaviour (the
    // letters a device reported are sent back unchanged).
    void lenientManufacturerCodeUnchanged()
    {
        // The lenient encoder takes what the strict ones refuse: for "AB" the missing third letter
        // counts as 0, so (1<<10)|(2<<5) = 0x0440.
        QCOMPARE(int(ManufCodeFromText(QStringLiteral("ABC"))), 0x0443);
        QCOMPARE(int(ManufCodeFromText(QStringLiteral("AB"))), (1 << 10) | (2 << 5));
        QCOMPARE(ManufCodeBytes(QStringLiteral("abc")).toHex(), QByteArray("4304"));
    }
};

// No widgets are involved, so the guiless main is enough.
QTEST_GUILESS_MAIN(TstCodecInput)
#include "tst_codecinput.moc"
