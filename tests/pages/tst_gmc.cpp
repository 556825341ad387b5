// GMC-I U118x and U12/13 decoders on golden telegrams (long and short
// telegram, with and without 0xFB records) and the value record as a table.
#include "meters/gmc.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {
enum class Dec { U118x, Long, Short };
// Builds the link header from the same frame and hands both to the decoder picked by d.
TRows DecodeFile(Dec d, const QByteArray &frame)
{
    const AnswerView a(frame);
    const TLinkHeader h = TLinkHeader::FromFrame(a);
    switch (d) {
    case Dec::U118x: return DecodeU118x(a, h);
    case Dec::Long: return DecodeU1213Long(a, h);
    case Dec::Short: return DecodeU1213Short(a, h);
    }
    // Reached only for an int outside the three enumerators, for example Dec(3), and then gives
    // empty rows.
    return {};
}
} // namespace

class TstGmc : public QObject {
    Q_OBJECT
private slots:
    // The clock rows, such as 15.03.26_13:45, rely on '.' for the date and ':' for the time.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decode_data();
    void decode();
    void milliText_data();
    void milliText();
    void record_data();
    void record();
    void transformerCode3LeavesText();
};

void TstGmc::decode_data()
{
    QTest::addColumn<int>("decoder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("value");
    auto row = [](const char *name, Dec d, const char *file, const char *control, const QVariant &v) {
        QTest::newRow(name) << int(d) << QString::fromLatin1(file) << QString::fromLatin1(control) << v;
    };
    const char *u = "gmc/u118x.hex";
    row("U118x address", Dec::U118x, u, "PAdrGMC1_MaskEdit", "32");
    row("U118x ID", Dec::U118x, u, "IDGMC1_MaskEdit", "11800001");
    row("U118x energy in", Dec::U118x, u, "EBGMC1_MaskEdit", "1234.567");
    row("U118x power in, four digits", Dec::U118x, u, "PBGMC1_MaskEdit", "2.345");
    row("U118x due energy in", Dec::U118x, u, "StEBGMC1_MaskEdit", "1000.000");
    row("U118x energy out", Dec::U118x, u, "EAGMC1_MaskEdit", "76.543");
    // A negative power must keep its sign through the thousandths formatting (-5 becomes -0.005).
    row("U118x negative power out", Dec::U118x, u, "PAGMC1_MaskEdit", "-0.005");
    row("U118x due energy out", Dec::U118x, u, "StEAGMC1_MaskEdit", "70.000");
    row("U118x clock", Dec::U118x, u, "AZPGMC1_MaskEdit", "15.03.26_13:45");
    row("U118x next due date", Dec::U118x, u, "NStGMC1_MaskEdit", "31.12.26_23:59");
    row("U118x due-date stamp", Dec::U118x, u, "StGMC1_MaskEdit", "31.12.25_23:59");
    row("U118x mode bit 0 set", Dec::U118x, u, "T2GMC1_RadioButton", true);
    row("U118x mode bit 1 clear", Dec::U118x, u, "InGMC1_RadioButton", true);
    row("U118x mode bit 2 set", Dec::U118x, u, "PoOutGMC1_RadioButton", true);
    row("U118x appl. error bit 1", Dec::U118x, u, "AppErrGMC1_CheckBox", true);
    row("U118x perm. error bit 3", Dec::U118x, u, "PermErrGMC1_CheckBox", true);
    row("U118x temp. error clear", Dec::U118x, u, "TempErrGMC1_CheckBox", false);
    row("U118x time locked", Dec::U118x, u, "ZPENAGMC1_CheckBox", false);
    // The file with 0xFB records must still give the same counter, flags and last power-up texts
    // as the plain long telegram; only the units and the status differ.
    const char *l = "gmc/u1213_long.hex", *lfb = "gmc/u1213_long_fb.hex";
    row("long clock", Dec::Long, l, "AZPGMC2_MaskEdit", "15.03.26_13:45");
    row("long operating hours", Dec::Long, l, "OnTGMC2_StaticText", "8760");
    row("long energy kWh 2 decimals", Dec::Long, l, "EGMC2_StaticText", "1234.56 kWh");
    row("long power W", Dec::Long, l, "PGMC2_StaticText", "4321 W");
    row("long power-up counter", Dec::Long, l, "PUPGMC2_StaticText", "17");
    row("long error flags", Dec::Long, l, "EFGMC2_StaticText", "00000101");
    row("long last power up", Dec::Long, l, "LPUPGMC2_StaticText", "02.01.26_03:04");
    row("long status", Dec::Long, l, "StatusGMC2_Edit", "00");
    row("FB energy MWh", Dec::Long, lfb, "EGMC2_StaticText", "123.4 MWh");
    row("FB power MW, shifted", Dec::Long, lfb, "PGMC2_StaticText", "2.5 MW");
    row("FB power-up counter +2", Dec::Long, lfb, "PUPGMC2_StaticText", "17");
    row("FB error flags +2", Dec::Long, lfb, "EFGMC2_StaticText", "00000101");
    row("FB last power up +2", Dec::Long, lfb, "LPUPGMC2_StaticText", "02.01.26_03:04");
    // Status 0x58 = 01011000b has bits 6, 4 and 3 set and bit 7 clear, which matches the three
    // checkbox rows below.
    row("FB status 58", Dec::Long, lfb, "StatusGMC2_Edit", "58");
    row("status bit 6 phase", Dec::Long, lfb, "PhErrGMC2_CheckBox", true);
    row("status bit 4 temp", Dec::Long, lfb, "TempErrGMC2_CheckBox", true);
    row("status bit 7 clear", Dec::Long, lfb, "TFErrGMC2_CheckBox", false);
    const char *s = "gmc/u1213_short.hex", *sfb = "gmc/u1213_short_fb.hex";
    row("short due-date stamp", Dec::Short, s, "StGMC2_StaticText", "31.12.25_23:59");
    row("short due energy", Dec::Short, s, "StEGMC2_StaticText", "1000.00 kWh");
    row("short next due date", Dec::Short, s, "NStGMC2_MaskEdit", "31.12.26_23:59");
    row("short type 1", Dec::Short, s, "TypGMC2_StaticText", "U1287");
    row("short transformer 1", Dec::Short, s, "CVGMC2_StaticText", "Ct,Vt adjustable");
    row("short FB due energy", Dec::Short, sfb, "StEGMC2_StaticText", "100.0 MWh");
    row("short FB next due +1", Dec::Short, sfb, "NStGMC2_MaskEdit", "31.12.26_23:59");
    row("short FB type 5", Dec::Short, sfb, "TypGMC2_StaticText", "U1389");
    // Transformer code 2 gives the calibrated text, while code 1 above gives the adjustable one.
    row("short FB transformer 2", Dec::Short, sfb, "CVGMC2_StaticText", "Ct,Vt calibrated");
}

void TstGmc::decode()
{
    QFETCH(int, decoder);
    QFETCH(QString, file);
    QFETCH(QString, control);
    QFETCH(QVariant, value);
    const QByteArray frame = tg::Load(file);
    // A missing or empty golden file fails here, rather than as a wrong value inside the decoder.
    QVERIFY(!frame.isEmpty());
    const TRows r = DecodeFile(Dec(decoder), frame);
    const auto got = r.value(control, value.typeId() == QMetaType::Bool ? TProp::Checked : TProp::Text);
    QVERIFY2(got.has_value(), qPrintable(control));
    QCOMPARE(*got, value);
}

void TstGmc::milliText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // The value is read as thousandths with three fixed decimals; 1 gives 0.001, not .001.
    QTest::newRow("zero") << 0 << "0.000";
    QTest::newRow("one") << 1 << "0.001";
    QTest::newRow("four digits") << 1234 << "1.234";
    QTest::newRow("large") << 2147483647 << "2147483.647";
    QTest::newRow("negative") << -1234567 << "-1234.567";
    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int; the result must not overflow when the sign is split off.
    QTest::newRow("smallest") << int(-2147483647 - 1) << "-2147483.648";
}

void TstGmc::milliText()
{
    QFETCH(int, value);
    QTEST(GmcMilliText(value), "text");
}

void TstGmc::record_data()
{
    QTest::addColumn<QByteArray>("record"); // VIF [extension] value, at p-1
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("shift");
    // The value bytes are little-endian. VIF 04 gives 10 Wh steps, so 5 × 10 Wh = 0.05 kWh. For FE
    // FF FF FF, the value is -2, read as signed.
    QTest::newRow("kWh 2 decimals") << tg::Hex("04 05 00 00 00") << "0.05 kWh" << 0;
    QTest::newRow("negative W") << tg::Hex("2B FE FF FF FF") << "-2 W" << 0;
    QTest::newRow("m^3 -1") << tg::Hex("17 07 00 00 00") << "70 m^3" << 0;
    // After FB comes an extension byte, so shift is 1. For example, D2 04 is 1234, and with one
    // decimal that gives 123.4 MWh.
    QTest::newRow("MWh 1 decimal") << tg::Hex("FB 00 D2 04 00 00") << "123.4 MWh" << 1;
    QTest::newRow("MWh none") << tg::Hex("FB 01 D2 04 00 00") << "1234 MWh" << 1;
    QTest::newRow("GJ 1 decimal") << tg::Hex("FB 08 05 00 00 00") << "0.5 GJ" << 1;
    QTest::newRow("GJ none") << tg::Hex("FB 09 05 00 00 00") << "5 GJ" << 1;
    QTest::newRow("MW 1 decimal") << tg::Hex("FB 28 FB FF FF FF") << "-0.5 MW" << 1;
    QTest::newRow("MW none") << tg::Hex("FB 29 05 00 00 00") << "5 MW" << 1;
    QTest::newRow("GJ/h 1 decimal") << tg::Hex("FB 30 0C 00 00 00") << "1.2 GJ/h" << 1;
    QTest::newRow("GJ/h none") << tg::Hex("FB 31 0C 00 00 00") << "12 GJ/h" << 1;
    // An extension outside the listed ones still yields the raw number, with no unit.
    QTest::newRow("other extension") << tg::Hex("FB 12 0C 00 00 00") << "12" << 1;
    // Only two value bytes follow, so no text is produced, yet shift is still reported as 1.
    QTest::newRow("value cut short") << tg::Hex("FB 00 0C 00") << "" << 1;
}

void TstGmc::record()
{
    QFETCH(QByteArray, record);
    // The record is placed after a 0x04 DIF, a 32-bit integer, which follows the header.
    const QByteArray frame = tg::Frame(33, tg::Header("12130001", "GMC", 0x0A, 0x02) + char(0x04) + record);
    const AnswerView a(frame);
    // Starting at -1 makes a call that never writes shift fail the comparison below.
    int shift = -1;
    const auto text = GmcRecordText(a, 21, &shift);
    // An empty optional becomes an empty string, which is what the cut-short row expects.
    QTEST(text.value_or(QString()), "text");
    QTEST(shift, "shift");
}

void TstGmc::transformerCode3LeavesText()
{
    // Type byte 0x36: type 6 (none), transformer code 3 leaves the text alone.
    QByteArray frame = tg::Load("gmc/u1213_short.hex");
    frame[39] = char(0x36);
    frame = tg::Fixed(frame);
    const TRows r = DecodeFile(Dec::Short, frame);
    // The type row is present with empty text, whereas the transformer row is not emitted at all.
    QCOMPARE(r.value("TypGMC2_StaticText")->toString(), QString());
    QVERIFY(!r.value("CVGMC2_StaticText").has_value());
}

QTEST_MAIN(TstGmc)
#include "tst_gmc.moc"
