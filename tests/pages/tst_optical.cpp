// Optical heat-meter interface pages: decoders on golden telegrams (heat
// meter of both variants, cooling meter), value and due-date texts, and the
// telegrams of a write.
#include "codec/answerview.h"
#include "pages/optical.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {
QByteArray hex(const char *t) { return QByteArray::fromHex(t); }
// Turns UTF-8 byte literals into QString, used for the degree sign in the temperature texts.
QString u8(const char *t) { return QString::fromUtf8(t); }
}

class TstOptical : public QObject {
    Q_OBJECT
private slots:
    void heatMeter_data();
    void heatMeter();
    void coolingMeter();
    void status_data();
    void status();
    void valueText_data();
    void valueText();
    void dueDate_data();
    void dueDate();
    void writeTelegrams_data();
    void writeTelegrams();
};

void TstOptical::heatMeter_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("typeCaption");
    QTest::addColumn<QString>("energy");
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("dueEnergy");
    // Both golden heat telegrams share every field that heatMeter checks with QCOMPARE. The rows
    // differ only in type caption, energy unit (VIF 0x06 whole kWh, 0x05 one decimal) and due
    // date.
    QTest::newRow("kaz7plus, VIF 0x06, 15.12.09")
        << "optical/heat_v01.hex" << "Typ: kaz7plus" << "00123456 kWh" << "15.12.09" << "00100000 kWh";
    QTest::newRow("cooling variant 0x0A, VIF 0x05, 5.3.07")
        << "optical/heat_v0a.hex" << "Cooling available" << "0012345.6 kWh" << "5.3.07" << "0010000.0 kWh";
}

void TstOptical::heatMeter()
{
    QFETCH(QString, file);
    const QByteArray frame = tg::Load(file);
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TRows r = DecodeHeatMeter(a, TLinkHeader::FromFrame(a));
    QTEST(r.value("TypOpto_CheckBox")->toString(), "typeCaption");
    QCOMPARE(r.value("StatusOpto_Edit")->toString(), QStringLiteral("22"));
    QCOMPARE(r.value("PAdrOpto_MaskEdit")->toString(), QStringLiteral("50"));
    QCOMPARE(r.value("IDOpto_MaskEdit")->toString(), QStringLiteral("72000001"));
    QTEST(r.value("EnergyOpto_StaticText")->toString(), "energy");
    QCOMPARE(r.value("VolumeOpto_StaticText")->toString(), QStringLiteral("000456.78 m^3"));
    QTEST(r.value("DueDateOpto_StaticText")->toString(), "due");
    QTEST(r.value("DueEnergyOpto_StaticText")->toString(), "dueEnergy");
    QCOMPARE(r.value("FlowOpto_StaticText")->toString(), QStringLiteral("00000120 l/h"));
    QCOMPARE(r.value("PowerOpto_StaticText")->toString(), QStringLiteral("00001500 W"));
    // The literal is split after \xB0 because a following "C" would otherwise be read as one more
    // hex digit of the escape.
    QCOMPARE(r.value("FlowTempOpto_StaticText")->toString(), u8("0000065.2 \xC2\xB0" "C"));
    QCOMPARE(r.value("ReturnTempOpto_StaticText")->toString(), u8("0000043.1 \xC2\xB0" "C"));
    QCOMPARE(r.value("DiffTempOpto_StaticText")->toString(), QStringLiteral("000022.10 K"));
    QCOMPARE(r.value("FabOpto_StaticText")->toString(), QStringLiteral("71234567"));
}

void TstOptical::coolingMeter()
{
    const QByteArray frame = tg::Load("optical/cooling.hex");
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TRows r = DecodeCoolingMeter(a, TLinkHeader::FromFrame(a));
    QCOMPARE(r.value("TypOptok_CheckBox")->toString(), QStringLiteral("Cooling available"));
    QCOMPARE(r.value("StatusOptok_Edit")->toString(), QStringLiteral("70"));
    // With status 0x70 the update, type and communication boxes are checked, but the meter error
    // box is not.
    QCOMPARE(r.value("UpdOptok_CheckBox", TProp::Checked)->toBool(), true);
    QCOMPARE(r.value("TypOptok_CheckBox", TProp::Checked)->toBool(), true);
    QCOMPARE(r.value("ErrComk_CheckBox", TProp::Checked)->toBool(), true);
    QCOMPARE(r.value("ErrOptok_CheckBox", TProp::Checked)->toBool(), false);
    QCOMPARE(r.value("PAdrOptok_MaskEdit")->toString(), QStringLiteral("51"));
    QCOMPARE(r.value("IDOptok_MaskEdit")->toString(), QStringLiteral("72000002"));
    QCOMPARE(r.value("EnergyOptok_StaticText")->toString(), QStringLiteral("00004321 kWh"));
    QCOMPARE(r.value("FabOptok_StaticText")->toString(), QStringLiteral("71234568"));
    // A cut-off cooling answer leaves the fabrication number empty.
    const QByteArray cut = tg::Fixed(frame.left(frame.size() - 5) + hex("0000"));
    const AnswerView b(cut);
    QCOMPARE(DecodeCoolingMeter(b, TLinkHeader::FromFrame(b)).value("FabOptok_StaticText")->toString(), QString());
}

void TstOptical::status_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("boxes"); // update, type, communication, meter, EEPROM, application
    QTest::addColumn<QString>("caption");
    QTest::newRow("0x22: type and application error") << 0x22 << 0x01 << "010001" << "Typ: kaz7plus";
    // The caption reads "Cooling available" only with version 0x0A and the type bit set. With 0x0A
    // and status 0x00 or 0x03 it stays "Typ: kaz7plus".
    QTest::newRow("0x22 generation 0x0A") << 0x22 << 0x0A << "010001" << "Cooling available";
    QTest::newRow("0x5D: bits 0-1 = 1 is no application error") << 0x5D << 0x01 << "101110" << "Typ: kaz7plus";
    QTest::newRow("0x03: bits 0-1 = 3 neither") << 0x03 << 0x0A << "000000" << "Typ: kaz7plus";
    QTest::newRow("0x0A without type flag") << 0x00 << 0x0A << "000000" << "Typ: kaz7plus";
}

void TstOptical::status()
{
    QFETCH(int, status);
    QFETCH(int, version);
    QFETCH(QString, boxes);
    QFETCH(QString, caption);
    QByteArray frame = tg::Load("optical/heat_v01.hex");
    // Patches the version byte at index 13 and the status byte at index 16 of the heat telegram.
    // The frame then goes through tg::Fixed before it is decoded.
    frame[13] = char(version);
    frame[16] = char(status);
    frame = tg::Fixed(frame);
    const AnswerView a(frame);
    const TRows r = DecodeHeatMeter(a, TLinkHeader::FromFrame(a));
    QString got;
    for (const char *box : {"UpdOpto_Checkbox", "TypOpto_CheckBox", "ErrCom_CheckBox", "ErrOpto_Checkbox",
                            "ErrEE_CheckBox", "ErrApp_CheckBox"})
        got += r.value(QLatin1String(box), TProp::Checked)->toBool() ? '1' : '0';
    QCOMPARE(got, boxes);
    QCOMPARE(r.value("TypOpto_CheckBox")->toString(), caption);
    // The status edit shows the status as two uppercase hex digits, e.g. 0x5D gives "5D" and 0x03
    // gives "03".
    QCOMPARE(r.value("StatusOpto_Edit")->toString(), QString::number(status, 16).toUpper().rightJustified(2, '0'));
}

void TstOptical::valueText_data()
{
    QTest::addColumn<int>("vif");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    // Values are BCD with the least significant byte first: 56 34 12 00 prints as 00123456.
    QTest::newRow("0x06 kWh") << 0x06 << hex("56341200") << "00123456 kWh";
    QTest::newRow("0x05 kWh, one decimal") << 0x05 << hex("56341200") << "0012345.6 kWh";
    QTest::newRow("0x17 m^3, -1 appends a zero") << 0x17 << hex("56341200") << "001234560 m^3";
    // 00 01 00 00 reads as 00000100, and two decimals turn it into 000001.00.
    QTest::newRow("0x0F GJ, two decimals") << 0x0F << hex("00010000") << "000001.00 GJ";
    QTest::newRow("0x78 no unit") << 0x78 << hex("67452371") << "71234567";
    // Non-decimal nibbles are printed as hex digits instead of being rejected.
    QTest::newRow("hex digits kept") << 0x06 << hex("FFFFFFFF") << "FFFFFFFF kWh";
}

void TstOptical::valueText()
{
    QFETCH(int, vif);
    QFETCH(QByteArray, value);
    // Builds a frame at address 50: twelve zero header bytes, then byte 0x0C, the VIF under test
    // and four value bytes. value_or turns an empty result into "<absent>", so a missing text
    // fails the compare readably.
    const QByteArray frame = tg::Frame(50, QByteArray(12, '\0') + char(0x0C) + char(vif) + value);
    QTEST(OpticalValueText(AnswerView(frame), 20, 21).value_or(QStringLiteral("<absent>")), "text");
}

void TstOptical::dueDate_data()
{
    QTest::addColumn<QByteArray>("g");
    QTest::addColumn<QString>("text");
    QTest::newRow("2F 1C") << hex("2f1c") << "15.12.09";
    // Day and month print without leading zeros (5.3.07), and the year always prints two digits
    // (1.1.00).
    QTest::newRow("5th of March 2007") << hex("e503") << "5.3.07";
    QTest::newRow("1.1.00") << hex("0101") << "1.1.00";
}

void TstOptical::dueDate()
{
    QFETCH(QByteArray, g);
    // The date under test is appended after fixed filler records, so only g changes between rows.
    const QByteArray frame = tg::Frame(50, QByteArray(12, '\0') + hex("0c0600000000" "0c1400000000" "426c") + g);
    QTEST(OpticalDueDate(AnswerView(frame), 33).value_or(QStringLiteral("<absent>")), "text");
}

void TstOptical::writeTelegrams_data()
{
    QTest::addColumn<bool>("cooling");
    QTest::addColumn<int>("type");      // -1: box disabled, 0/1 its state
    QTest::addColumn<int>("rate");      // -1: box disabled
    QTest::addColumn<QString>("id");    // empty: manual input off
    QTest::addColumn<QStringList>("telegrams"); // "CI:data"
    QTest::addColumn<int>("addressIndex");
    QTest::newRow("heat meter 2026, boxes disabled")
        << false << -1 << -1 << "" << QStringList{"51:0f109126", "51:017a05"} << 1;
    QTest::newRow("heat meter, type kaz7plus, normal rate, ID")
        << false << 1 << 0 << "12345678"
        << QStringList{"51:0f109126", "51:0f50", "ee:0f52", "51:0f21", "51:017a05", "51:077978563412ffffffff"} << 4;
    QTest::newRow("heat meter, type kaz7s, high rate")
        << false << 0 << 1 << "" << QStringList{"51:0f109126", "51:0f50", "ee:0f51", "51:0f23", "51:017a05"} << 4;
    QTest::newRow("cooling: no type telegrams")
        << true << 1 << 1 << "00000001"
        << QStringList{"51:0f119126", "51:0f23", "51:017a05", "51:077901000000ffffffff"} << 2;
}

void TstOptical::writeTelegrams()
{
    QFETCH(bool, cooling);
    QFETCH(int, type);
    QFETCH(int, rate);
    QFETCH(QString, id);
    QFETCH(int, addressIndex);
    TOptoWrite w;
    w.cooling = cooling;
    w.year = 2026;
    // Leaves w.type unset when the box is disabled (-1), which is what drops the type telegrams in
    // the first row.
    if (type >= 0)
        w.type = type == 1;
    if (rate >= 0)
        w.highRate = rate == 1;
    w.address = 5;
    if (!id.isEmpty()) {
        // The ID is typed most significant first. Reversing the decoded bytes gives the telegram
        // order, e.g. 12345678 becomes 78 56 34 12.
        QByteArray b = QByteArray::fromHex(id.toLatin1());
        std::reverse(b.begin(), b.end());
        w.id4 = b;
    }
    // OpticalWriteTelegrams reports through index which telegram carries the address. The rows' 1,
    // 4 and 2 are each the position of 01 7A 05 in their list.
    int index = -1;
    QStringList got;
    for (const TOptoTelegram &t : OpticalWriteTelegrams(w, &index))
        got << QString::number(t.ci, 16) + QLatin1Char(':') + QString::fromLatin1(t.data.toHex());
    QTEST(got, "telegrams");
    QCOMPARE(index, addressIndex);
}

// These tests only decode bytes and build telegrams, so they run without widgets.
QTEST_GUILESS_MAIN(TstOptical)
#include "tst_optical.moc"
