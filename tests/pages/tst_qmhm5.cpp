// Qundis QMHM5 pages: decoders, messages and monthly list on golden
// telegrams; value texts and the configuration word as tables.
#include "meters/qmhm5.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "support/telegrams.h"

#include <QtTest>

class TstQmhm5 : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every row, so dates use '.' and times ':', as in the expected
    // "15.03.26_13:45".
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decode_data();
    void decode();
    void hostModeLeavesReadings();
    void messages_data();
    void messages();
    void monthlyLines();
    void valueText_data();
    void valueText();
    void configWord_data();
    void configWord();
    void cutShortAnswer();
};

void TstQmhm5::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("stem"); // control name without the page suffix
    // The value's type chooses the property compared in decode: bool compares the check state, int
    // the combo index, and string the text.
    QTest::addColumn<QVariant>("value");
    const QString heat = "slave1_heat.hex", cool = "slave2_cooling.hex", faults = "faults.hex", host = "host.hex";
    // Keeps each row on one line. The control name is completed in decode with the page number.
    auto row = [](const char *name, const QString &file, int page, const char *stem, const QVariant &v) {
        QTest::newRow(name) << file << page << QString::fromLatin1(stem) << v;
    };
    row("address", heat, 1, "PAdr_MaskEdit", "0");
    row("ID", heat, 1, "ID_MaskEdit", "31000040");
    row("status", heat, 1, "Status_Edit", "00");
    row("medium heat (outlet)", heat, 1, "Med_ComboBox", 0);
    row("clock at 33", heat, 1, "AZP_MaskEdit", "15.03.26_13:45");
    row("energy BCD kWh", heat, 1, "Energy_StaticText", "00012345 kWh");
    row("volume 2 decimals", heat, 1, "Volume_StaticText", "000678.90 m^3");
    row("fabrication number", heat, 1, "FNum_StaticText", "87654321");
    row("volume flow 24 bit", heat, 1, "VolumeF_StaticText", "1234 l/h");
    row("flow temperature", heat, 1, "VTemp_StaticText", "65.43 °C");
    row("return temperature", heat, 1, "RTemp_StaticText", "43.21 °C");
    row("difference temperature", heat, 1, "DTemp_StaticText", "22.22 K");
    row("power 32 bit", heat, 1, "Power_StaticText", "5678 W");
    row("energy at due date", heat, 1, "EnergySt_StaticText", "00011111 kWh");
    row("due date", heat, 1, "StTime_StaticText", "31.12.25");
    // Word 00AD has bits 0, 2, 3, 5 and 7 set, which is why the five check box rows below are all
    // true.
    row("configuration word", heat, 1, "PB_Edit", "00AD");
    row("bit 0 act. energy", heat, 1, "AEV_CheckBox", true);
    row("bit 2 identification", heat, 1, "ZK_CheckBox", true);
    row("bit 3 flow/power/temp", heat, 1, "DL_CheckBox", true);
    row("bit 5 due-date energy", heat, 1, "StE_CheckBox", true);
    row("bit 7 monthly", heat, 1, "MwE_CheckBox", true);
    row("page 2 ID one higher", cool, 2, "ID_MaskEdit", "31000041");
    row("page 2 address", cool, 2, "PAdr_MaskEdit", "1");
    row("page 2 medium 0B", cool, 2, "Med_ComboBox", 2);
    row("page 2 energy", cool, 2, "Energy_StaticText", "00002345 kWh");
    row("3 decimals 00001.234", faults, 2, "Energy_StaticText", "00001.234 ml/s");
    row("status 18", faults, 2, "Status_Edit", "18");
    row("battery bit 2 clear", faults, 2, "BatErr_CheckBox", false);
    row("perm. error bit 3", faults, 2, "PermErr_CheckBox", true);
    row("temp. error bit 4", faults, 2, "TempErr_CheckBox", true);
    // On page 2 a temperature of −3000 shows as "---". The same file on page 1 still shows −30.00
    // °C for the return.
    row("flow below -3000", faults, 2, "VTemp_StaticText", "--- °C");
    row("page 2 return -3000", faults, 2, "RTemp_StaticText", "--- °C");
    row("page 1 return -3000", faults, 1, "RTemp_StaticText", "-30.00 °C");
    // Values between −1 and 0 keep their minus sign: −1 with two decimals gives "-0.01".
    row("negative below one", faults, 2, "DTemp_StaticText", "-0.01 K");
    row("word 0004", faults, 2, "PB_Edit", "0004");
    row("word 0004 bit 7 clear", faults, 2, "MwE_CheckBox", false);
    // The host file still gives medium, clock and word. hostModeLeavesReadings shows that the
    // readings are missing.
    row("host medium", host, 1, "Med_ComboBox", 4);
    row("host clock at 21", host, 1, "AZP_MaskEdit", "01.02.26_08:05");
    row("host word", host, 1, "PB_Edit", "0004");
}

void TstQmhm5::decode()
{
    QFETCH(QString, file);
    QFETCH(int, page);
    QFETCH(QString, stem);
    QFETCH(QVariant, value);
    const QByteArray frame = tg::Load("qmhm5/" + file);
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TRows r = DecodeQmhm5(a, TLinkHeader::FromFrame(a), page);
    const qsizetype us = stem.indexOf('_');
    // "QMHM5<page>" goes in before the first underscore. For example, "Energy_StaticText" on page
    // 2 becomes "EnergyQMHM52_StaticText".
    const QString control = stem.left(us) + QStringLiteral("QMHM5%1").arg(page) + stem.mid(us);
    // A bool row reads the check state, an int row the index, and anything else the text.
    const TProp prop = value.typeId() == QMetaType::Bool  ? TProp::Checked
                       : value.typeId() == QMetaType::Int ? TProp::Index
                                                          : TProp::Text;
    const auto got = r.value(control, prop);
    // has_value fails when the decoder produced no entry for the control, and QVERIFY2 then names
    // that control.
    QVERIFY2(got.has_value(), qPrintable(control));
    QCOMPARE(*got, value);
}

void TstQmhm5::hostModeLeavesReadings()
{
    const QByteArray frame = tg::Load("qmhm5/host.hex");
    const AnswerView a(frame);
    const TRows r = DecodeQmhm5(a, TLinkHeader::FromFrame(a), 1);
    // In host mode not one of these reading controls gets an entry on page 1.
    for (const char *stem : {"Energy", "Volume", "StTime", "EnergySt", "VolumeF", "Power", "VTemp", "RTemp", "DTemp", "FNum"})
        QVERIFY(!r.value(QStringLiteral("%1QMHM51_StaticText").arg(stem)).has_value());
}

void TstQmhm5::messages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected"); // caption|text
    // An empty list means the heat telegram raises no message.
    QTest::newRow("heat: none") << "slave1_heat.hex" << QStringList();
    QTest::newRow("sensor broken and mounting")
        << "faults.hex"
        << QStringList{"Error|Temperature sensor broken!",
                       "Error|Please check the mounting of the module\r\nand the error state of the meter!"};
    QTest::newRow("host mode") << "host.hex"
                               << QStringList{"Error|QMHM5 module is in host mode. No meter detected.\r\n"
                                              "Please connect the QMHM5 module to the meter!"};
}

void TstQmhm5::messages()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    const QByteArray frame = tg::Load("qmhm5/" + file);
    const AnswerView a(frame);
    QStringList got;
    // Caption and text are joined with '|', so one list compare checks both, plus the order of the
    // messages.
    for (const auto &m : Qmhm5Messages(a, TLinkHeader::FromFrame(a)))
        got << m.caption + "|" + m.text;
    QCOMPARE(got, expected);
}

void TstQmhm5::monthlyLines()
{
    const QByteArray frame = tg::Load("qmhm5/slave1_heat.hex");
    const AnswerView a(frame);
    const QStringList l = Qmhm5MonthlyLines(a, TLinkHeader::FromFrame(a));
    // The list has 14 lines: a heading, then values from 00010000 up to 00011200 kWh.
    QCOMPARE(l.size(), 14);
    QCOMPARE(l.first(), QStringLiteral("Energy monthly ascending until 28.02.26"));
    QCOMPARE(l.at(1), QStringLiteral("00010000 kWh"));
    QCOMPARE(l.last(), QStringLiteral("00011200 kWh"));
}

void TstQmhm5::valueText_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("vif");
    QTest::addColumn<QString>("text");
    // The vif chooses decimals and unit. For example, 5 with three decimals is padded to "0.005".
    QTest::newRow("3 decimals, padded") << qint64(5) << 0x48 << "0.005 ml/s";
    QTest::newRow("2 decimals") << qint64(6543) << 0x59 << "65.43 °C";
    QTest::newRow("negative") << qint64(-1234) << 0x59 << "-12.34 °C";
    QTest::newRow("negative below one") << qint64(-12) << 0x59 << "-0.12 °C";
    QTest::newRow("negative one hundredth") << qint64(-1) << 0x61 << "-0.01 K";
    QTest::newRow("no decimals") << qint64(7) << 0x5B << "7 °C";
    // This vif appends one zero instead of a decimal point, so 5 becomes "50 m^3".
    QTest::newRow("-1 appends 0") << qint64(5) << 0x17 << "50 m^3";
    // A vif with no unit gives the bare number.
    QTest::newRow("no unit") << qint64(42) << 0x78 << "42";
}

void TstQmhm5::valueText()
{
    QFETCH(qint64, value);
    QFETCH(int, vif);
    QTEST(Qmhm5ValueText(value, uint8_t(vif)), "text");
}

void TstQmhm5::configWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("result");
    // Qmhm5ConfigText sets or clears one bit of the hex word. For example, 0004 with bit 7 set
    // gives 0084.
    QTest::newRow("0004 tick monthly") << "0004" << 7 << true << "0084";
    QTest::newRow("0084 untick identification") << "0084" << 2 << false << "0080";
    // Lowercase input comes back uppercase: 00ad with bit 3 cleared gives 00A5.
    QTest::newRow("00ad untick flow") << "00ad" << 3 << false << "00A5";
    // An empty word counts as 0000, so setting bit 5 gives 0020.
    QTest::newRow("empty tick due-date") << "" << 5 << true << "0020";
    // The high byte passes through: 8100 with bit 3 set gives 8108.
    QTest::newRow("high byte kept") << "8100" << 3 << true << "8108";
}

void TstQmhm5::configWord()
{
    QFETCH(QString, word);
    QFETCH(int, bit);
    QFETCH(bool, on);
    QTEST(Qmhm5ConfigText(word, bit, on), "result");
}

void TstQmhm5::cutShortAnswer()
{
    // An answer cut after the clock: readings absent, nothing read past the end.
    QByteArray frame = tg::Load("qmhm5/slave1_heat.hex").left(40);
    const AnswerView a(frame);
    const TRows r = DecodeQmhm5(a, TLinkHeader::FromFrame(a), 1);
    // Energy lies before the 40-byte cut and still decodes. Power lies past the cut and gets an
    // empty text, but its entry must exist because it is dereferenced.
    QCOMPARE(r.value("EnergyQMHM51_StaticText")->toString(), QStringLiteral("00012345 kWh"));
    QCOMPARE(r.value("PowerQMHM51_StaticText")->toString(), QString());
}

QTEST_MAIN(TstQmhm5)
#include "tst_qmhm5.moc"
