// NZR NDWH page: decoder on golden telegrams, end to end through the
// simulated meter (connect, read, write with read-back, input errors).
#include "meters/nzr.h"
#include "codec/answerview.h"
#include "sim/nzrdevice.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QtTest>

// Each _data slot supplies rows to the slot of the same name. QTEST compares a value with the
// row's column named in its second argument.
class TstNzr : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void connectReadWrite();
    void inputErrors_data();
    void inputErrors();
};

void TstNzr::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("padr");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("bits"); // wrong direction, phase, EEPROM
    QTest::newRow("kWh one decimal, status A0") << "nzr/ndwh.hex" << "30" << "60000001" << "0123456.7 kWh"
                                                << "0765432.1 kWh" << "101";
    QTest::newRow("MWh two decimals, m^3 -1, status 40") << "nzr/ndwh_units.hex" << "7" << "60000002"
                                                         << "000000.42 MWh" << "999999990 m^3" << "010";
    // The "cut" row has no file of its own. decode loads the first golden telegram and keeps its
    // first 27 bytes. The low tariff and the flags still decode, while the high tariff text comes
    // out empty.
    QTest::newRow("cut after the low tariff") << "cut" << "30" << "60000001" << "0123456.7 kWh" << "" << "101";
}

void TstNzr::decode()
{
    QFETCH(QString, file);
    // Only the row name "cut" is special. Every other row names its golden file directly.
    QByteArray frame = tg::Load(file == "cut" ? QStringLiteral("nzr/ndwh.hex") : file);
    if (file == "cut")
        frame = frame.left(27);
    const AnswerView a(frame);
    const TRows r = DecodeNdwh(a, TLinkHeader::FromFrame(a));
    QTEST(r.value("PAdrNDWH_MaskEdit")->toString(), "padr");
    QTEST(r.value("IDNDWH_MaskEdit")->toString(), "id");
    QTEST(r.value("ZStNTNDWH_Text")->toString(), "low");
    QTEST(r.value("ZStHTNDWH_Text")->toString(), "high");
    QString bits;
    // Builds the three flags as a 0/1 string in the order of the "bits" column, so one compare
    // checks all of them, e.g. "101" for the first row.
    for (const char *b : {"WCDNDWH_CheckBox", "PhErrNDWH_CheckBox", "EerrNDWH_CheckBox"})
        bits += r.value(b, TProp::Checked)->toBool() ? '1' : '0';
    QTEST(bits, "bits");
}

void TstNzr::connectReadWrite()
{
    // The simulated meter answers at primary address 30. The RAW box is set before connecting so
    // that a write is followed by a read-back.
    PageFixture fx({QStringLiteral("ndwh:address=30,id=60000001,status=0x80")});
    fx.form().RAW_CheckBox->setChecked(true);
    fx.connectAt("30");
    QVERIFY(fx.form().PageControl1->isTabVisible(8));
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("NZR NDWH"));
    QCOMPARE(fx.text("ZStNTNDWH_Text"), QStringLiteral("0123456.7 kWh"));
    QVERIFY(fx.checked("WCDNDWH_CheckBox"));

    auto *dev = fx.device<sim::NdwhDevice>(0);
    // Setting the simulated counter to 1 must show as 0000000.1 kWh after Read, so the page prints
    // the raw value with one decimal.
    dev->lowTariff = 1;
    fx.clearSent();
    fx.click("ReadNDWH_Button");
    QCOMPARE(fx.text("ZStNTNDWH_Text"), QStringLiteral("0000000.1 kWh"));

    fx.set("PAdrNDWH_MaskEdit", "12");
    fx.set("IDNDWH_MaskEdit", "66778899");
    // Keeps the global address at 30 while the page's fields ask for the new address 12 and a new
    // ID.
    fx.setAddress("30");
    fx.clearSent();
    fx.click("WriteNDWH_Button");
    // The write carries the new address 12 as byte 0C and the ID 66778899 as BCD pairs, least
    // significant first (99 88 77 66).
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 0C 0C 79 99 88 77 66"});
    QCOMPARE(int(dev->address), 12);
    QCOMPARE(dev->idText(), QStringLiteral("66778899"));
    // The read-back goes to the address in use, where nobody answers now.
    QCOMPARE(fx.captions().size(), 1);
}

void TstNzr::inputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // Blank input and 251 both fall outside 0..250 and give the same message.
    QTest::newRow("address blank") << "PAdrNDWH_MaskEdit" << "" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("address 251") << "PAdrNDWH_MaskEdit" << "251" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("ID blank") << "IDNDWH_MaskEdit" << "" << "Empty ID number!";
}

void TstNzr::inputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("ndwh")});
    fx.show();
    fx.connectAt("30");
    // Takes the messages recorded while connecting, so expectInputError sees only what the refused
    // write produces.
    fx.messages.take();
    fx.set(field, value);
    fx.clearSent();
    fx.click("WriteNDWH_Button");
    fx.expectInputError(field, message);
}

QTEST_MAIN(TstNzr)
#include "tst_nzr.moc"
