// Quenta4 page: decoder on golden telegrams, then end to end through the
// simulated status module (connect, read, two-telegram write, write protect,
// input errors).
#include "codec/answerview.h"
#include "pages/quenta4.h"
#include "shell/tapplication.h"
#include "sim/quenta4device.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

class TstQuenta4 : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void connectReadWrite_data();
    void connectReadWrite();
    void secondTelegramToOldAddress();
    void firstTelegramFailsNoSecond();
    void inputErrors_data();
    void inputErrors();
    void writeProtect();
    void writeWithReadBack();
};

void TstQuenta4::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("padr");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("medium");
    QTest::addColumn<QString>("ps");
    QTest::addColumn<QString>("inputs"); // PI1..PI4 as 0/1
    QTest::addColumn<bool>("protect");
    // An ID read with hex digits is kept as read. Inputs 0x05 tick PI1 and PI3.
    QTest::newRow("0x05 shows 5, inputs 1 and 3, hex ID kept")
        << "quenta4/inputs05.hex" << "30" << "1234ABCD" << 0 << "5" << "1010" << true;
    QTest::newRow("all closed, water") << "quenta4/closed_all_water.hex" << "7" << "00000042" << 7 << "F" << "1111" << false;
    // The cut-short file has no state text and no inputs, and medium 27 is shown as index 26.
    QTest::newRow("cut short: no state, medium 27 -> 26")
        << "quenta4/truncated.hex" << "3" << "FFFFFFFF" << 26 << "" << "0000" << false;
}

void TstQuenta4::decode()
{
    QFETCH(QString, file);
    const QByteArray frame = tg::Load(file);
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TRows r = DecodeQuenta4(a, TLinkHeader::FromFrame(a));
    QTEST(r.value("PAdrQu4_MaskEdit")->toString(), "padr");
    QTEST(r.value("IDQu4_MaskEdit")->toString(), "id");
    QTEST(r.value("MedQu4_ComboBox", TProp::Index)->toInt(), "medium");
    QTEST(r.value("PSQu4_Edit")->toString(), "ps");
    QString inputs;
    for (int i = 1; i <= 4; ++i)
        inputs += r.value(QStringLiteral("PI%1Qu4_CheckBox").arg(i), TProp::Checked)->toBool() ? '1' : '0';
    QTEST(inputs, "inputs");
    QTEST(r.value("SSQu4_CheckBox", TProp::Checked)->toBool(), "protect");
}

void TstQuenta4::connectReadWrite_data()
{
    QTest::addColumn<QString>("global");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("newAddress");
    QTest::newRow("own address, decimal ID") << "30" << "44000001" << "30";
    QTest::newRow("254, hex ID written back as read, new address") << "254" << "1234ABCD" << "31";
    QTest::newRow("unconfigured FFFFFFFF") << "30" << "FFFFFFFF" << "30";
}

void TstQuenta4::connectReadWrite()
{
    QFETCH(QString, global);
    QFETCH(QString, id);
    QFETCH(QString, newAddress);
    PageFixture fx({QStringLiteral("quenta4:address=30,inputs=5,id=") + id});
    fx.connectAt(global);
    QVERIFY(fx.form().PageControl1->isTabVisible(13));
    QCOMPARE(fx.text("IDQu4_MaskEdit"), id);
    QCOMPARE(fx.text("PSQu4_Edit"), QStringLiteral("5"));
    // inputs=5 ticks PI1 and PI3 and leaves PI2 clear, so PS shows "5".
    QVERIFY(fx.checked("PI1Qu4_CheckBox") && !fx.checked("PI2Qu4_CheckBox") && fx.checked("PI3Qu4_CheckBox"));

    // New address and medium; both telegrams go to the address in use.
    fx.set("PAdrQu4_MaskEdit", newAddress);
    fx.find<QComboBox>("MedQu4_ComboBox")->setCurrentIndex(7);
    fx.clearSent();
    fx.click("WriteQu4_Button");
    QVERIFY(fx.captions().isEmpty());
    // The ID goes on the wire low byte first. For example, "1234ABCD" becomes "CD AB 34 12 ".
    const QByteArray idBytes = QByteArray::fromHex(id.toLatin1());
    QString idWire;
    for (int i = 3; i >= 0; --i)
        idWire += QString::asprintf("%02X ", uint8_t(idBytes[i]));
    // The new address is written in hex, so "31" becomes "1F" and "30" becomes "1E".
    QCOMPARE(fx.sndUdData(), (QStringList{"01 7A " + QString::asprintf("%02X", newAddress.toInt()),
                                          "07 79 " + idWire + "FF FF FF 07"}));
    const QStringList frames = fx.sent();
    // Byte 5 of each frame is compared with the address in use: 0xFE after connecting at 254, 30
    // otherwise.
    const uint8_t target = global == "254" ? 0xFE : 30;
    for (const QString &f : frames)
        QCOMPARE(QByteArray::fromHex(f.toLatin1()).at(5), char(target));
    auto *dev = fx.device<sim::Quenta4Device>(0);
    // The device now holds the new address, the ID as typed and medium 7.
    QCOMPARE(int(dev->address), newAddress.toInt());
    QCOMPARE(dev->idText(), id);
    QCOMPARE(int(dev->medium), 7);
}

// Both telegrams go to the address in use: after a new primary address at the
// old one, the ID telegram finds nobody there and the failure is reported.
void TstQuenta4::secondTelegramToOldAddress()
{
    PageFixture fx({QStringLiteral("quenta4:address=30")});
    fx.connectAt("30");
    fx.set("PAdrQu4_MaskEdit", "31");
    fx.clearSent();
    fx.click("WriteQu4_Button");
    // Both telegrams are still sent, even though the first has already moved the device away from
    // 30.
    QCOMPARE(fx.sndUdData().size(), 2);
    for (const QString &f : fx.sent())
        QCOMPARE(QByteArray::fromHex(f.toLatin1()).at(5), char(30));
    // A single caption reports the unanswered ID telegram, while the device already sits at 31.
    QCOMPARE(fx.captions().size(), 1);
    QCOMPARE(int(fx.device<sim::Quenta4Device>(0)->address), 31);
}

void TstQuenta4::firstTelegramFailsNoSecond()
{
    PageFixture fx({QStringLiteral("quenta4:address=30")});
    fx.connectAt("30");
    // From here on the device stops answering, so only the address telegram goes out and a failure
    // is shown.
    fx.bus().devices().first()->fault = {sim::Fault::Silence, false};
    fx.clearSent();
    fx.click("WriteQu4_Button");
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 1E"});
    QVERIFY(!fx.captions().isEmpty());
}

void TstQuenta4::inputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("address blank") << "PAdrQu4_MaskEdit" << "" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("address 251") << "PAdrQu4_MaskEdit" << "251" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("ID blank") << "IDQu4_MaskEdit" << "" << "Empty ID number!";
}

void TstQuenta4::inputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("quenta4:address=30")});
    fx.connectAt("30");
    // The window is shown so focus can move to the field that has the error.
    fx.show();
    fx.set(field, value);
    fx.clearSent();
    fx.click("WriteQu4_Button");
    fx.expectInputError(field, message);
    QVERIFY(fx.find<QPushButton>("WriteQu4_Button")->isEnabled());
}

void TstQuenta4::writeProtect()
{
    PageFixture fx({QStringLiteral("quenta4:address=30")});
    fx.connectAt("30");
    QVERIFY(!fx.checked("SSQu4_CheckBox"));
    fx.clearSent();
    fx.click("SSQu4_Button");
    // The protect button sends "0F 55". The check box changes only with the following Read.
    QCOMPARE(fx.sndUdData(), QStringList{"0F 55"});
    fx.click("ReadQu4_Button");
    QVERIFY(fx.checked("SSQu4_CheckBox"));
}

// At 254 with "Autom. readout": the page reads itself after the write and
// shows what the module now holds; its Read fills generation and status but
// leaves the manufacturer field alone.
void TstQuenta4::writeWithReadBack()
{
    PageFixture fx({QStringLiteral("quenta4:address=30,inputs=5,id=44000001")});
    fx.connectAt("254");
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    fx.set("IDQu4_MaskEdit", "12345678");
    fx.find<QComboBox>("MedQu4_ComboBox")->setCurrentIndex(7);
    auto *dev = fx.device<sim::Quenta4Device>(0);
    // The inputs are changed after the connect, so the read-back must show "A" with PI2 ticked and
    // PI1 clear.
    dev->inputs = 0x0A;
    // Manufacturer is preset and generation emptied, to show that the read-back fills generation
    // but leaves the manufacturer alone.
    fx.find<QLineEdit>("Hersteller_Edit")->setText(QStringLiteral("XYZ"));
    fx.find<QLineEdit>("Generation_Edit")->clear();
    fx.clearSent();
    fx.click("WriteQu4_Button");
    QCOMPARE(fx.captions(), QStringList());
    // "1E" is address 30, and 12345678 goes out low byte first as 78 56 34 12.
    QCOMPARE(fx.sndUdData(), (QStringList{"01 7A 1E", "07 79 78 56 34 12 FF FF FF 07"}));
    QCOMPARE(fx.sent().size(), 3); // the two writes and the read-back's REQ_UD2
    QCOMPARE(fx.text("IDQu4_MaskEdit"), QStringLiteral("12345678"));
    QCOMPARE(fx.index("MedQu4_ComboBox"), 7);
    QCOMPARE(fx.text("PSQu4_Edit"), QStringLiteral("A"));
    QVERIFY(!fx.checked("PI1Qu4_CheckBox") && fx.checked("PI2Qu4_CheckBox"));
    QCOMPARE(fx.text("Hersteller_Edit"), QStringLiteral("XYZ"));
    QVERIFY(!fx.text("Generation_Edit").trimmed().isEmpty());
}

int main(int argc, char **argv)
{
    // TApplication is created by hand, as in the pulse test, instead of through QTEST_MAIN.
    TApplication app(argc, argv);
    TstQuenta4 tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_quenta4.moc"
