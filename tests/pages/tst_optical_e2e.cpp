// Optical interface pages end to end: connect at 254 and at each slave's own
// address, Read buttons and their refusals, the write sequence (year, type,
// update rate, address, ID) with read-back, the command buttons and the
// input errors.
#include "pages/optical.h"
#include "shell/tapplication.h"
#include "sim/opticaldevice.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QDate>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Two simulated optical interfaces at address 80 with ID 72000001. The variant decides what
// connecting at 254 finds, and with the cooling variant a second slave answers at 81.
const QString kPlus = QStringLiteral("kaz7:address=80,id=72000001,variant=plus");
const QString kCool = QStringLiteral("kaz7:address=80,id=72000001,variant=cool");

// n is the 1-based tab number the rows use. PageControl1 counts from 0.
bool tabVisible(PageFixture &fx, int n) { return fx.form().PageControl1->isTabVisible(n - 1); }

QString yearByte()
{
    // Two decimal digits of the current year, e.g. 2026 gives "26". The write sends them as one
    // BCD byte, so the device stores 0x26.
    const int yy = QDate::currentDate().year() % 100;
    return QString::asprintf("%d%d", yy / 10, yy % 10);
}

} // namespace

class TstOpticalE2E : public QObject {
    Q_OBJECT
private slots:
    void connect_data();
    void connect();
    void readButtons_data();
    void readButtons();
    void writeHeat_data();
    void writeHeat();
    void writeCooling_data();
    void writeCooling();
    void commands_data();
    void commands();
    void inputErrors_data();
    void inputErrors();
};

void TstOpticalE2E::connect_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tabs");    // visible tabs 2, 3, 4, 19 as 0/1
    QTest::addColumn<QString>("type");
    // front is the 1-based number of the tab brought to front.
    QTest::addColumn<int>("front");
    // At 254 the kaz7plus shows tabs 2, 3 and 4 with type kaz7plus, but at its own address 80 only
    // tab 2 with kaz7s. The cooling variant at 254 shows tabs 2 and 19, and at 81 only tab 19,
    // which comes to front.
    QTest::newRow("kaz7plus at 254") << kPlus << "254" << "1110" << "kaz7plus" << 2;
    QTest::newRow("kaz7plus heat meter by address") << kPlus << "80" << "1000" << "kaz7s" << 2;
    QTest::newRow("cooling variant at 254") << kCool << "254" << "1001" << "kaz7s" << 2;
    QTest::newRow("cooling slave by address") << kCool << "81" << "0001" << "kaz7s" << 19;
}

void TstOpticalE2E::connect()
{
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(QString, tabs);
    QFETCH(QString, type);
    QFETCH(int, front);
    PageFixture fx({device});
    fx.connectAt(address);
    // Connecting must not raise any message box in any of the four cases.
    QVERIFY(fx.captions().isEmpty());
    QString got;
    for (int t : {2, 3, 4, 19})
        got += tabVisible(fx, t) ? '1' : '0';
    QCOMPARE(got, tabs);
    QCOMPARE(fx.form().PageControl1->currentIndex() + 1, front);
    QCOMPARE(fx.text("Typ_Edit"), type);
    // Field checks run only for pages the row shows, so one slot covers all four layouts.
    if (tabVisible(fx, 2)) {
        QCOMPARE(fx.text("PAdrOpto_MaskEdit").trimmed(), QStringLiteral("80"));
        QCOMPARE(fx.text("IDOpto_MaskEdit"), QStringLiteral("72000001"));
        QCOMPARE(fx.text("EnergyOpto_StaticText"), QStringLiteral("00123456 kWh"));
        QCOMPARE(fx.text("DueDateOpto_StaticText"), QStringLiteral("15.12.09"));
        QCOMPARE(fx.text("FabOpto_StaticText"), QStringLiteral("71234567"));
        QVERIFY(fx.checked("TypOpto_CheckBox"));
    }
    if (tabVisible(fx, 19)) {
        QCOMPARE(fx.text("PAdrOptok_MaskEdit").trimmed(), QStringLiteral("81"));
        QCOMPARE(fx.text("EnergyOptok_StaticText"), QStringLiteral("00004321 kWh"));
        QCOMPARE(fx.text("TypOptok_CheckBox"), QStringLiteral("Cooling available"));
    }
}

void TstOpticalE2E::readButtons_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("readAt");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");   // empty: read fine
    QTest::addColumn<QString>("select");    // SND_UD data before the read, "" none
    // The \r\n and the trailing spaces are part of the message text and must match exactly.
    const QString byAddress =
        "Reading through M-Bus address does not work!\r\nPlease change M-Bus address in global sheet! ";
    const QString changed = "Changed device type!\r\nPlease reconnect (global). ";
    QTest::newRow("heat meter at 254") << kPlus << "254" << "ReadOpto_Button" << "" << "0F 10";
    QTest::newRow("heat meter by address") << kPlus << "80" << "ReadOpto_Button" << "" << "";
    // 81 is not the heat meter's address, so its Read refuses. The cooling row at 80 refuses the
    // same way.
    QTest::newRow("heat meter Read at an input's address") << kPlus << "81" << "ReadOpto_Button" << byAddress << "";
    QTest::newRow("cooling at 254") << kCool << "254" << "ReadOptok_Button" << "" << "0F 11";
    // At 254 the cooling Read still sends its select 0F 11 before the kaz7plus answer makes it
    // refuse.
    QTest::newRow("cooling Read at 254 of a kaz7plus gets input 1") << kPlus << "254" << "ReadOptok_Button" << changed
                                                                  << "0F 11";
    QTest::newRow("cooling Read at the heat meter's address") << kCool << "80" << "ReadOptok_Button" << byAddress << "";
    QTest::newRow("a Tallux M1 at 254") << "m1:address=40" << "254" << "ReadOpto_Button" << changed << "0F 10";
}

void TstOpticalE2E::readButtons()
{
    QFETCH(QString, device);
    QFETCH(QString, readAt);
    QFETCH(QString, button);
    QFETCH(QString, message);
    QFETCH(QString, select);
    PageFixture fx({device});
    fx.setAddress(readAt);
    // Unlocks the ID field first so that a successful read can be seen locking it again.
    fx.find<QCheckBox>(button == "ReadOpto_Button" ? "IDOEna_CheckBox" : "IDOkEna_CheckBox")->setChecked(true);
    fx.click(button);
    // Only reads at 254 send a select before the request. A read by address sends none.
    QCOMPARE(fx.sndUdData(), select.isEmpty() ? QStringList() : QStringList{select});
    if (!message.isEmpty()) {
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages[0].caption, QStringLiteral("Aborting"));
        QCOMPARE(fx.messages.messages[0].text, message);
        // A refused read leaves the energy text as "unknown" and raises exactly one "Aborting"
        // box.
        QCOMPARE(fx.text(button == "ReadOpto_Button" ? "EnergyOpto_StaticText" : "EnergyOptok_StaticText"),
                 QStringLiteral("unknown"));
        return;
    }
    QVERIFY(fx.captions().isEmpty());
    const bool heat = button == "ReadOpto_Button";
    // The heat page is tab 2 and the cooling page is tab 19.
    QVERIFY(tabVisible(fx, heat ? 2 : 19));
    QCOMPARE(fx.text(heat ? "EnergyOpto_StaticText" : "EnergyOptok_StaticText"),
             heat ? QStringLiteral("00123456 kWh") : QStringLiteral("00004321 kWh"));
    QCOMPARE(fx.text("Hersteller_Edit"), QStringLiteral("KST"));
    // The read locks the ID field again.
    QVERIFY(!fx.checked(heat ? "IDOEna_CheckBox" : "IDOkEna_CheckBox"));
    QVERIFY(!fx.find<QWidget>(heat ? "IDOpto_MaskEdit" : "IDOptok_MaskEdit")->isEnabled());
    if (heat)
        QCOMPARE(fx.text("Typ_Edit"), readAt == "254" ? QStringLiteral("kaz7plus") : QStringLiteral("kaz7plus"));
}

void TstOpticalE2E::writeHeat_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("manualId");
    QTest::addColumn<QStringList>("expected");
    // sndUdData strings hold only data bytes, so the type telegram sent with CI 0xEE shows here as
    // plain 0F 51.
    const QString year = "0F 10 91 " + yearByte();
    QTest::newRow("type and update boxes locked, ID from the device")
        << QByteArray() << false << QStringList{year, "01 7A 05"};
    // The settings make the type and update boxes editable. Unchecking type selects kaz7s (0F 51)
    // and checking update selects high rate (0F 23), the same telegrams the unit test expects.
    QTest::newRow("expert settings, kaz7s, high rate, manual ID")
        << QByteArray("User=PLAVE\nMode=VORMATIK\n") << true
        << QStringList{year, "0F 50", "0F 51", "0F 23", "01 7A 05", "07 79 78 56 34 12 FF FF FF FF"};
}

void TstOpticalE2E::writeHeat()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, manualId);
    QFETCH(QStringList, expected);
    PageFixture fx({kPlus}, settings);
    fx.connectAt("254");
    // Whether any settings were given decides if these boxes can be changed at all.
    QCOMPARE(fx.find<QWidget>("TypOpto_CheckBox")->isEnabled(), !settings.isEmpty());
    QCOMPARE(fx.find<QWidget>("UpdOpto_Checkbox")->isEnabled(), !settings.isEmpty());
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    // Address 5 shows up in the write as 01 7A 05.
    fx.set("PAdrOpto_MaskEdit", "5");
    if (manualId) {
        fx.find<QCheckBox>("TypOpto_CheckBox")->setChecked(false);
        fx.find<QCheckBox>("UpdOpto_Checkbox")->setChecked(true);
        fx.find<QCheckBox>("IDOEna_CheckBox")->setChecked(true);
        fx.set("IDOpto_MaskEdit", "12345678");
    }
    fx.clearSent();
    fx.click("WriteOpto_Button");
    QVERIFY(fx.captions().isEmpty());
    // The read-back selects the heat meter again and reads it.
    QCOMPARE(fx.sndUdData(), expected + QStringList{"0F 10"});
    auto *dev = fx.device<sim::OpticalInterfaceDevice>(0);
    QCOMPARE(int(dev->slaves[0].address), 5);
    // dev->year holds the BCD byte, so the decimal text "26" is parsed as hex to compare.
    QCOMPARE(int(dev->year), yearByte().toInt(nullptr, 16));
    QCOMPARE(fx.text("PAdrOpto_MaskEdit").trimmed(), QStringLiteral("5"));
    if (manualId) {
        QCOMPARE(fx.text("IDOpto_MaskEdit"), QStringLiteral("12345678"));
        QVERIFY(!dev->typeFlag);
        QVERIFY(dev->highUpdateRate);
        QVERIFY(fx.checked("UpdOpto_Checkbox"));
        QVERIFY(!fx.checked("TypOpto_CheckBox"));
        // After the read-back the manual ID field is locked again.
        QVERIFY(!fx.find<QWidget>("IDOpto_MaskEdit")->isEnabled());
    }
}

void TstOpticalE2E::writeCooling_data()
{
    QTest::addColumn<bool>("readBack");
    QTest::newRow("no read-back") << false;
    QTest::newRow("Autom. readout reads the cooling slave again") << true;
}

void TstOpticalE2E::writeCooling()
{
    QFETCH(bool, readBack);
    PageFixture fx({kCool});
    fx.connectAt("254");
    // Here the RAW box alone decides whether the cooling page reads back after the write.
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(readBack);
    fx.set("PAdrOptok_MaskEdit", "90");
    fx.find<QCheckBox>("IDOkEna_CheckBox")->setChecked(true);
    fx.set("IDOptok_MaskEdit", "00000042");
    fx.clearSent();
    fx.click("WriteOptok_Button");
    QVERIFY(fx.captions().isEmpty());
    // Address 90 is 0x5A, sent as 01 7A 5A. ID 00000042 goes out as 42 00 00 00 followed by four
    // FF bytes.
    QStringList expected{"0F 11 91 " + yearByte(), "01 7A 5A", "07 79 42 00 00 00 FF FF FF FF"};
    if (readBack)
        expected << "0F 11";   // the cooling page's Read selects its slave again
    QCOMPARE(fx.sndUdData(), expected);
    auto *dev = fx.device<sim::OpticalInterfaceDevice>(0);
    QCOMPARE(int(dev->slaves[1].address), 90);
    QCOMPARE(dev->slaves[1].id, 0x00000042u);
    // Only slave 1 is written, so the heat meter slave keeps address 80.
    QCOMPARE(int(dev->slaves[0].address), 80);
    if (readBack) {
        QCOMPARE(fx.text("PAdrOptok_MaskEdit").trimmed(), QStringLiteral("90"));
        QCOMPARE(fx.text("IDOptok_MaskEdit"), QStringLiteral("00000042"));
        QVERIFY(!fx.find<QWidget>("IDOptok_MaskEdit")->isEnabled());
    }
}

// "Request heat meter data" and "Use Fab. no. as ID" (the main window's
// buttons, also reachable by name) on both pages: the cooling page sends the
// same bytes; at the cooling slave's own address they act on that slave.
void TstOpticalE2E::commands_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("sfx");     // "O" heat meter page, "Ok" cooling page
    QTest::addColumn<int>("slave");
    QTest::addColumn<QString>("id");      // the fabrication number the slave takes as ID
    QTest::newRow("heat meter at 254") << kPlus << "254" << "O" << 0 << "71234567";
    QTest::newRow("cooling slave by address") << kCool << "81" << "Ok" << 1 << "71234568";
}

void TstOpticalE2E::commands()
{
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(QString, sfx);
    QFETCH(int, slave);
    QFETCH(QString, id);
    const QString page = sfx == "O" ? "Opto" : "Optok";
    PageFixture fx({device});
    fx.connectAt(address);
    auto *dev = fx.device<sim::OpticalInterfaceDevice>(0);
    fx.clearSent();
    // The button name is built from sfx: the heat page uses "O" and the cooling page "Ok".
    fx.click(sfx + "DatenUpdate_Button");
    QCOMPARE(fx.captions(), QStringList());
    // Both pages send the same 0F 10 20, and the simulated interface counts exactly one meter
    // read.
    QCOMPARE(fx.sndUdData(), QStringList{"0F 10 20"});
    QCOMPARE(dev->meterReads, 1);
    const QString ena = "ID" + sfx + "Ena_CheckBox";
    fx.find<QCheckBox>(ena)->setChecked(true);
    QVERIFY(fx.find<QWidget>("ID" + page + "_MaskEdit")->isEnabled());
    fx.clearSent();
    // The handler is called by name, as the main window's button would call it, and must report
    // success.
    QVERIFY(fx.form().CallHandler("ID" + sfx + "SSEnable_ButtonClick"));
    QCOMPARE(fx.captions(), QStringList());
    QCOMPARE(fx.sndUdData(), QStringList{"0F 10 30 20"});
    // The slave takes its fabrication number as BCD ID, so printing the id in hex gives its
    // digits, e.g. 0x71234567 as "71234567".
    QCOMPARE(QString::number(dev->slaves[size_t(slave)].id, 16), id);
    QVERIFY(!fx.checked(ena));
    QVERIFY(!fx.find<QWidget>("ID" + page + "_MaskEdit")->isEnabled());
    // A later Read shows the new ID in the page's field.
    fx.click("Read" + page + "_Button");
    QCOMPARE(fx.text("ID" + page + "_MaskEdit"), id);
}

void TstOpticalE2E::inputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // Values 251, blank and 999 all give this same message.
    const QString bad = "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("address 251") << "PAdrOpto_MaskEdit" << "251" << bad;
    QTest::newRow("address blank") << "PAdrOpto_MaskEdit" << "" << bad;
    QTest::newRow("manual ID blank") << "IDOpto_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("cooling address 999") << "PAdrOptok_MaskEdit" << "999" << bad;
}

void TstOpticalE2E::inputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    const bool cooling = field.contains("Optok");
    PageFixture fx({cooling ? kCool : kPlus});
    fx.connectAt("254");
    fx.show();
    // Brings the page holding the field to front (index 1 is tab 2, index 18 is tab 19) so the
    // error can focus the field.
    fx.form().PageControl1->setCurrentIndex(cooling ? 18 : 1);
    // The ID field must be unlocked for its blank value to be checked.
    fx.find<QCheckBox>(cooling ? "IDOkEna_CheckBox" : "IDOEna_CheckBox")->setChecked(true);
    fx.set(field, value);
    fx.clearSent();
    const QString write = cooling ? "WriteOptok_Button" : "WriteOpto_Button";
    fx.click(write);
    fx.expectInputError(field, message);
    // A refused write leaves the Write button usable.
    QVERIFY(fx.find<QPushButton>(write)->isEnabled());
}

int main(int argc, char **argv)
{
    // Runs under the program's TApplication instead of the QApplication that QTEST_MAIN would
    // create, then hands the arguments to qExec.
    TApplication app(argc, argv);
    TstOpticalE2E tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_optical_e2e.moc"
