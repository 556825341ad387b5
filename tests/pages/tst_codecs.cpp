// Value codecs, lists and the bounds-safe answer view.
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/separators.h"
#include "codec/tables.h"

#include <QtTest>

namespace {
// Turns a hex literal into bytes for rows and buffers.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
}

class TstCodecs : public QObject {
    Q_OBJECT
private slots:
    // Fixes '.' and ':' so the date rows and round trips can be written with those separators.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }

    void dateTextToMBus_data();
    void dateTextToMBus();
    void dateRoundTrip_data();
    void dateRoundTrip();
    void dateUsesLocaleSeparators();
    void digitsToBcd_data();
    void digitsToBcd();
    void bcdToDigits_data();
    void bcdToDigits();
    void manufCode_data();
    void manufCode();
    void unitIndexes_data();
    void unitIndexes();
    void vifTable_data();
    void vifTable();
    void valueText_data();
    void valueText();
    void mediumLists();
    void answerViewBounds();
    void answerViewFromSioSizedBuffer();
};

// An empty result means refused. Hour 24 and minute 60 pass, while hour 25, month 13 and days 00
// and 32 are refused.
void TstCodecs::dateTextToMBus_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty date") << "  .  .  " << QByteArray();
    QTest::newRow("empty date-time") << "  .  .  _  :  " << QByteArray();
    // 99 is 0b1100011: its low bits 011 sit above day 31 to give 0x7F, and its high bits 1100 sit
    // above month 12 to give 0xCC.
    QTest::newRow("31.12.99") << "31.12.99" << hex("7FCC");
    QTest::newRow("01.01.00") << "01.01.00" << hex("0101");
    QTest::newRow("date-time 15.06.08_13:45") << "15.06.08_13:45" << hex("2D0D0F16");
    // Hour 24 is kept as 0x18 rather than refused.
    QTest::newRow("hour 24 accepted") << "15.06.08_24:00" << hex("00180F16");
    QTest::newRow("minute 60 accepted") << "15.06.08_13:60" << hex("3C0D0F16");
    QTest::newRow("hour 25") << "15.06.08_25:00" << QByteArray();
    QTest::newRow("month 13") << "15.13.08" << QByteArray();
    QTest::newRow("day 00") << "00.06.08" << QByteArray();
    QTest::newRow("day 32") << "32.06.08" << QByteArray();
    QTest::newRow("not a number") << "1x.06.08" << QByteArray();
    QTest::newRow("blank year") << "15.06.  " << QByteArray();
    QTest::newRow("blank minute") << "15.06.08_13:  " << QByteArray();
    // A leading blank counts as zero. Day 5 gives 0x05; year 08 (0b0001000) puts 0001 above month
    // 6, giving 0x16.
    QTest::newRow("half-typed day") << " 5.06.08" << hex("0516");
    // Only the digit positions are read, so any other separator characters still parse.
    QTest::newRow("separators not checked") << "15/06/08" << hex("0F16");
    // Too short to hold a whole date, so it is refused.
    QTest::newRow("too short") << "15.06" << QByteArray();
}

void TstCodecs::dateTextToMBus()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DateTextToMBus(text).toHex(), bytes.toHex());
}

void TstCodecs::dateRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("date") << "29.02.24";
    QTest::newRow("date year 99") << "31.12.99";
    QTest::newRow("date-time") << "01.07.15_23:59";
    QTest::newRow("date-time midnight") << "05.11.87_00:00";
}

// Text → bytes → text must give back the same string. 29.02.24 and the midnight row check that day
// 29 and a zero hour and minute survive.
void TstCodecs::dateRoundTrip()
{
    QFETCH(QString, text);
    QCOMPARE(MBusDateToText(DateTextToMBus(text)), text);
}

// Changes the separators, checks the output, then restores '.' and ':' so the slots that follow
// see the setting from initTestCase.
void TstCodecs::dateUsesLocaleSeparators()
{
    SetSeparators(QLatin1Char('/'), QLatin1Char('.'));
    QCOMPARE(MBusDateToText(hex("2D0D0F16")), QStringLiteral("15/06/08_13.45"));
    // Each field is two digits and the year is its last two digits: 2031-03-04 07:05 gives
    // "04/03/31_07.05".
    QCOMPARE(DateTimeFieldText(QDateTime(QDate(2031, 3, 4), QTime(7, 5))), QStringLiteral("04/03/31_07.05"));
    SetSeparators(QLatin1Char('.'), QLatin1Char(':'));
    // Flag bits of type F (invalid, summer time) and the odd length are not shown.
    QCOMPARE(MBusDateToText(hex("AD8D0F16")), QStringLiteral("15.06.08_13:45"));
    // A single byte is neither type G nor type F, so the text is empty.
    QCOMPARE(MBusDateToText(hex("0F")), QString());
}

// n is the number of digits; the result has n/2 bytes, low pair first.
void TstCodecs::digitsToBcd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("1234 and blanks") << "1234    " << 8 << hex("34120000");
    // Leading and trailing blanks both drop out before the digits are placed, so "    1234" gives
    // the same bytes as "1234    ".
    QTest::newRow("blanks leading") << "    1234" << 8 << hex("34120000");
    QTest::newRow("full") << "87654321" << 8 << hex("21436587");
    QTest::newRow("empty") << "        " << 8 << hex("00000000");
    QTest::newRow("multiplier") << " 5" << 2 << hex("05");
    QTest::newRow("25 becomes 0x25") << "25" << 2 << hex("25");
    QTest::newRow("hex letters pass") << "00ABcdEF" << 8 << hex("EFCDAB00");
    // An inner blank is removed too, so "12 34" gives the same bytes as "1234".
    QTest::newRow("inner blank removed") << "12 34" << 8 << hex("34120000");
    // A non-hex character refuses the whole text with empty bytes.
    QTest::newRow("not hex") << "12G4" << 8 << QByteArray();
}

void TstCodecs::digitsToBcd()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DigitsToBcd(text, n).toHex(), bytes.toHex());
}

// Bytes are read in reverse and printed as two upper-case hex digits each; a single byte below
// 0x0A prints as one digit.
void TstCodecs::bcdToDigits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("four bytes") << hex("34120000") << "00001234";
    QTest::newRow("one byte below 10") << hex("07") << "7";
    QTest::newRow("one byte 10 and more") << hex("10") << "10";
    QTest::newRow("one byte 0x0A") << hex("0A") << "0A";
    QTest::newRow("hex digits upper case") << hex("ab") << "AB";
    QTest::newRow("two bytes") << hex("0900") << "0009";
}

void TstCodecs::bcdToDigits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(BcdToDigits(bytes), text);
}

// Each letter A..Z is 1..26 in five bits, first letter highest: ZZZ = (26<<10)|(26<<5)|26 =
// 0x6B5A.
void TstCodecs::manufCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("ABC") << "ABC" << 0x0443;
    QTest::newRow("lower case") << "abc" << 0x0443;
    QTest::newRow("KBR") << "KBR" << ((11 << 10) | (2 << 5) | 18);
    QTest::newRow("ZZZ") << "ZZZ" << 0x6B5A;
    // Letters after the third are ignored: "ELSX" is coded as "ELS".
    QTest::newRow("only first three") << "ELSX" << ((5 << 10) | (12 << 5) | 19);
}

// Checks the code, and that ManufCodeBytes gives the same value as two bytes, low byte first.
void TstCodecs::manufCode()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QCOMPARE(int(ManufCodeFromText(text)), code);
    const QByteArray b = ManufCodeBytes(text);
    QCOMPARE(b.size(), 2);
    QCOMPARE(int(uint8_t(b[0]) | (uint8_t(b[1]) << 8)), code);
}

// VIFs 0x00 to 0x1F map to indexes 0 to 31, 0x6E to 32 and 0x7E to 33; every other VIF in the rows
// gives kNoUnit.
void TstCodecs::unitIndexes_data()
{
    QTest::addColumn<int>("vif");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::newRow("mWh") << 0x00 << 0 << "  1 mWh";
    QTest::newRow("10 kWh") << 0x07 << 7 << " 10 kWh";
    QTest::newRow("1 m^3") << 0x16 << 22 << "  1 m^3";
    QTest::newRow("10 t") << 0x1F << 31 << " 10 t";
    QTest::newRow("HCA") << 0x6E << 32 << "HCA";
    QTest::newRow("Any VIF") << 0x7E << 33 << "Any VIF";
    QTest::newRow("0x22 no unit") << 0x22 << kNoUnit << "";
    QTest::newRow("0x20 no unit") << 0x20 << kNoUnit << "";
    QTest::newRow("0xFE no unit") << 0xFE << kNoUnit << "";
}

void TstCodecs::unitIndexes()
{
    QFETCH(int, vif);
    QFETCH(int, index);
    QFETCH(QString, entry);
    // 32 + 2 = 34 entries.
    QCOMPARE(CounterUnitList().size(), 34);
    QCOMPARE(VifToUnitIndex(uint8_t(vif)), index);
    // The list entry and the mapping back to the VIF are checked only for real indexes.
    if (index < kNoUnit) {
        QCOMPARE(CounterUnitList().at(index), entry);
        QCOMPARE(int(UnitIndexToVif(index)), vif);
    }
}

// Spot checks of the VIF table by index. Decimals and factor agree (2 goes with 0,01, -1 with 10),
// and unused entries have an empty unit and factor.
void TstCodecs::vifTable_data()
{
    QTest::addColumn<int>("vif");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("factor");
    QTest::addColumn<int>("exponent");
    QTest::newRow("0x00 mWh") << 0x00 << "mWh" << 0 << "1" << 0;
    QTest::newRow("0x04 kWh") << 0x04 << "kWh" << 2 << "0,01" << 4;
    QTest::newRow("0x07 MWh") << 0x07 << "MWh" << 2 << "0,01" << 7;
    QTest::newRow("0x0F GJ") << 0x0F << "GJ" << 2 << "0,01" << 7;
    // Decimals of -1 mean one zero is appended to the value, as the "append zero" row of valueText
    // shows.
    QTest::newRow("0x17 m^3 x10") << 0x17 << "m^3" << -1 << "10" << 7;
    QTest::newRow("0x1F kt") << 0x1F << "kt" << 2 << "0,01" << 7;
    QTest::newRow("0x26 h") << 0x26 << "h" << 0 << "1" << 2;
    QTest::newRow("0x2B W") << 0x2B << "W" << 0 << "1" << 3;
    QTest::newRow("0x3F m^3/h x10") << 0x3F << "m^3/h" << -1 << "10" << 7;
    QTest::newRow("0x40 ml/min") << 0x40 << "ml/min" << 1 << "0,1" << 0;
    QTest::newRow("0x48 ml/s") << 0x48 << "ml/s" << 3 << "0,001" << 0;
    QTest::newRow("0x57 t/h x10") << 0x57 << "t/h" << -1 << "10" << 7;
    QTest::newRow("0x59 degC") << 0x59 << "°C" << 2 << "0,01" << 1;
    QTest::newRow("0x5E degC") << 0x5E << "°C" << 1 << "0,1" << 2;
    QTest::newRow("0x63 K") << 0x63 << "K" << 0 << "1" << 3;
    QTest::newRow("0x67 degC") << 0x67 << "°C" << 0 << "1" << 3;
    QTest::newRow("0x68 mbar") << 0x68 << "mbar" << 0 << "1" << 0;
    QTest::newRow("0x6C none") << 0x6C << "" << 0 << "" << 0;
    QTest::newRow("0x6D none") << 0x6D << "" << 0 << "" << 0;
    QTest::newRow("0x6E HCA") << 0x6E << "(HCA)" << 0 << "1" << 0;
    QTest::newRow("0x6F none") << 0x6F << "" << 0 << "" << 0;
    QTest::newRow("0x77 d") << 0x77 << "d" << 0 << "1" << 3;
    QTest::newRow("0x78 none") << 0x78 << "" << 0 << "" << 0;
    QTest::newRow("0x7F none") << 0x7F << "" << 0 << "" << 0;
}

void TstCodecs::vifTable()
{
    QFETCH(int, vif);
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QFETCH(QString, factor);
    QFETCH(int, exponent);
    const TVifUnit &r = VifUnitTable().at(vif);
    QCOMPARE(r.unit, unit);
    QCOMPARE(int(r.decimals), decimals);
    QCOMPARE(r.factor, factor);
    QCOMPARE(int(r.exponent), exponent);
    // Unit and factor texts stay within eight characters.
    QVERIFY(r.unit.size() <= 8 && r.factor.size() <= 8);
}

// The point goes the given number of decimals from the right, after short digit texts are padded
// with zeros: "5" with three decimals gives "0.005".
void TstCodecs::valueText_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("vif");
    QTest::addColumn<QString>("text");
    QTest::newRow("two decimals") << "00001234" << 0x04 << "000012.34 kWh";
    QTest::newRow("no decimals") << "00001234" << 0x06 << "00001234 kWh";
    // 0x17 has decimals -1, so a zero is appended: 00001234 → 000012340.
    QTest::newRow("append zero") << "00001234" << 0x17 << "000012340 m^3";
    QTest::newRow("three decimals") << "00001234" << 0x48 << "00001.234 ml/s";
    QTest::newRow("short digits padded") << "5" << 0x48 << "0.005 ml/s";
    // VIF 0x7F has no unit, so the digits come back unchanged with no trailing blank.
    QTest::newRow("no unit") << "0042" << 0x7F << "0042";
}

void TstCodecs::valueText()
{
    QFETCH(QString, digits);
    QFETCH(int, vif);
    QFETCH(QString, text);
    QCOMPARE(VifValueText(digits, uint8_t(vif)), text);
}

// The long list names codes 0x00..0x3F and adds "Reserved" at 64, which MediumIndexLong returns
// for every code above 0x3F.
void TstCodecs::mediumLists()
{
    const QStringList &l = MediumListLong();
    QCOMPARE(l.size(), 65);
    QCOMPARE(l.at(0), QStringLiteral("Other"));
    QCOMPARE(l.at(7), QStringLiteral("Water"));
    QCOMPARE(l.at(20), QStringLiteral("Reserved 5"));
    QCOMPARE(l.at(37), QStringLiteral("Customer device (display)"));
    QCOMPARE(l.at(42), QStringLiteral("Carbon dioxide (res.)"));
    QCOMPARE(l.at(47), QStringLiteral("Environmental meter (res.)"));
    QCOMPARE(l.at(49), QStringLiteral("Gateway"));
    QCOMPARE(l.at(55), QStringLiteral("Radio converter (meter)"));
    QCOMPARE(l.at(63), QStringLiteral("System reserved"));
    QCOMPARE(l.at(64), QStringLiteral("Reserved"));
    QCOMPARE(MediumIndexLong(0x3F), 63);
    QCOMPARE(MediumIndexLong(0x40), 64);
    QCOMPARE(MediumIndexLong(0xFF), 64);

    const QStringList &s = MediumListShort();
    QCOMPARE(s.size(), 27);
    // The short list shares its first 16 names with the long one.
    QCOMPARE(s.mid(0, 16), l.mid(0, 16));
    QCOMPARE(s.at(16), QStringLiteral("Reserved 1"));
    QCOMPARE(s.at(25), QStringLiteral("A/D converter"));
    QCOMPARE(s.at(26), QStringLiteral("Reserved"));
    QCOMPARE(MediumIndexShort(25), 25);
    QCOMPARE(MediumIndexShort(26), 26);
    // MediumIndexShort gives 26, the closing "Reserved", for codes past the list.
    QCOMPARE(MediumIndexShort(0x40), 26);
}

void TstCodecs::answerViewBounds()
{
    // A long frame (L = 0x11: user data A[0..20], checksum, stop) inside a larger
    // buffer whose tail holds the bytes of an earlier, longer frame.
    QByteArray buffer = hex("6811116808057278563412E3300A075500001122334C16");
    buffer += QByteArray(32, char(0x99));

    // The view is given 23 bytes, the whole frame (L + 6), but size() is L + 4 = 0x11 + 4 = 21, so
    // indexes 0..20 end before the checksum and stop byte.
    const AnswerView a(reinterpret_cast<const uint8_t *>(buffer.constData()), 23);
    QCOMPARE(a.size(), 21);
    QCOMPARE(a.L(), std::optional<uint8_t>(0x11));
    QCOMPARE(a.C(), std::optional<uint8_t>(0x08));
    QCOMPARE(a.A(), std::optional<uint8_t>(0x05));
    QCOMPARE(a.CI(), std::optional<uint8_t>(0x72));
    // Multi-byte readers are little-endian: 78 56 34 12 at 7 read as BCD "12345678", and E3 30 at
    // 11 as 0x30E3.
    QCOMPARE(a.bcd(7, 4), std::optional<QString>(QStringLiteral("12345678")));
    QCOMPARE(a.u16(11), std::optional<uint16_t>(0x30E3));
    QCOMPARE(a.hex(13), std::optional<QString>(QStringLiteral("0A")));
    // u32(17) reads the last four readable bytes, 00 11 22 33, as 0x33221100.
    QCOMPARE(a.u32(17), std::optional<uint32_t>(0x33221100));
    QCOMPARE(a.u24(18), std::optional<uint32_t>(0x332211));
    QCOMPARE(a.at(20), std::optional<uint8_t>(0x33));
    // Checksum, stop byte and whatever follows: absent.
    QVERIFY(!a.at(21));
    QVERIFY(!a.at(22));
    QVERIFY(!a.at(40));
    QVERIFY(!a.at(-1));
    // Each reader needs its whole width inside the 21 bytes; u16(20), u24(19) and u32(18) would
    // each reach index 21.
    QVERIFY(!a.u16(20));
    QVERIFY(!a.u24(19));
    QVERIFY(!a.u32(18));
    QVERIFY(!a.bcd(18, 4));
    // dateF takes four bytes and dateG two: dateG(19) ends at 20 and passes, while dateG(20) and
    // dateF(18) would reach index 21.
    QVERIFY(!a.dateF(18));
    QVERIFY(!a.dateG(20));
    QVERIFY(a.dateG(19));
    QVERIFY(!a.bytes(10, 100));
    // A start or length near INT_MAX must be refused rather than wrap around into a small range.
    QVERIFY(!a.bytes(INT_MAX, 2));
    QVERIFY(!a.bytes(2, INT_MAX));

    // A broken answer shorter than its L field: only what arrived is readable.
    const AnswerView cut(reinterpret_cast<const uint8_t *>(buffer.constData()), 12);
    // Given only 12 bytes, size is 12 and not 21; the smaller bound wins, so index 11 reads but
    // u16(11) does not.
    QCOMPARE(cut.size(), 12);
    QVERIFY(cut.at(11));
    QVERIFY(!cut.u16(11));

    // Not a long frame (a single character): plain bounds.
    const QByteArray e5 = hex("E5");
    // E5 is not a long frame, so its size is simply the given length.
    QCOMPARE(AnswerView(e5).size(), 1);

    // A null pointer gives size 0 whatever length is passed, and no field reads.
    const AnswerView empty(nullptr, 5);
    QCOMPARE(empty.size(), 0);
    QVERIFY(!empty.L());
}

void TstCodecs::answerViewFromSioSizedBuffer()
{
    // A length claimed beyond the buffer is cut to the buffer.
    const QByteArray frame = hex("68030368080572");
    const AnswerView a(frame);
    QCOMPARE(a.size(), 7);
    QVERIFY(a.dateG(5));
    // dateG(5) reads bytes 5 and 6, while dateG(6) would need byte 7.
    QVERIFY(!a.dateG(6));
}

// No widgets are involved, so the guiless main is enough.
QTEST_GUILESS_MAIN(TstCodecs)
#include "tst_codecs.moc"
