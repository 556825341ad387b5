// Pulse pages end to end: the main window on a simulated bus with a Tallux M1
// or the optical interface's pulse inputs; connect, Read buttons, writes with
// read-back, write protection and the input errors of both kinds.
#include "pages/pulse.h"
#include "shell/tapplication.h"
#include "sim/m1device.h"
#include "sim/opticaldevice.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Simulated Tallux M1 at primary address 40. connectM1 expects its id, counter, mult and div
// values in the page-1 pulse fields, and the counter 123456 to be shown once the padding is
// trimmed.
const QString kM1 = QStringLiteral("m1:address=40,id=11000001,version=7,counter=123456,mult=3,div=2");
// Simulated optical interface at address 80. connectInterface expects its two pulse inputs at 81
// and 82, and "kaz7plus" as the type text for variant plus.
const QString kKaz7 = QStringLiteral("kaz7:address=80,id=72000001,variant=plus");

// Tab numbers here are one-based, like the TabSheet names, so tabVisible(fx, 3) checks index 2 of
// PageControl1.
bool tabVisible(PageFixture &fx, int n) { return fx.form().PageControl1->isTabVisible(n - 1); }
// Uses the same one-based mapping as tabVisible, so tabText(fx, 4) reads index 3.
QString tabText(PageFixture &fx, int n) { return fx.form().PageControl1->tabText(n - 1); }

} // namespace

// Each slot builds its own PageFixture, so no bus, device or page state carries from one test to
// the next.
class TstPulseE2E : public QObject {
    Q_OBJECT
private slots:
    void connectM1_data();
    void connectM1();
    void connectInterface_data();
    void connectInterface();
    void m1WriteReadBack_data();
    void m1WriteReadBack();
    void inputWrite();
    void inputWriteStopsAtFirstFailure();
    void inputOnSecondPageByFirstRead();
    void readErrors_data();
    void readErrors();
    void writeProtect();
    void inputErrors_data();
    void inputErrors();
};

// One row connects at the M1's own address and one at 254. Both must give the same page and the
// same values.
void TstPulseE2E::connectM1_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("own address") << "40";
    QTest::newRow("254") << "254";
}

void TstPulseE2E::connectM1()
{
    QFETCH(QString, address);
    PageFixture fx({kM1});
    // After connecting at either address, an M1 must show tab 3 only. The second input page (tab
    // 4) and tab 2 stay hidden.
    fx.connectAt(address);
    // An empty caption list means the connect raised no message box.
    QVERIFY(fx.captions().isEmpty());
    QVERIFY(tabVisible(fx, 3));
    QVERIFY(!tabVisible(fx, 4) && !tabVisible(fx, 2));
    // The '&' is Qt's mnemonic marker. tabText returns it as stored, so it is part of the expected
    // text.
    QCOMPARE(tabText(fx, 3), QStringLiteral("Tallux M&1"));
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("Tallux M1"));
    QCOMPARE(fx.text("PAdrPuls1_MaskEdit").trimmed(), QStringLiteral("40"));
    QCOMPARE(fx.text("IDPuls1_MaskEdit"), QStringLiteral("11000001"));
    // Counter, multiplier and divider are compared after trimming the mask edits' padding. The ID
    // is compared as is.
    QCOMPARE(fx.text("ZStPuls1_MaskEdit").trimmed(), QStringLiteral("123456"));
    QCOMPARE(fx.text("WertPuls1_MaskEdit").trimmed(), QStringLiteral("3"));
    QCOMPARE(fx.text("WNennerPuls1_MaskEdit").trimmed(), QStringLiteral("2"));
    // 0x13 is the unit index the M1 decode selects. inputWrite sets the same index for the "  1 l"
    // entry.
    QCOMPARE(fx.index("EinPuls1_ComboBox"), 0x13);
    QCOMPARE(fx.index("MedPuls1_ComboBox"), 7);
    // A version-7 M1 shows the divider field and hides the error check box. isVisibleTo(TabSheet3)
    // gives the answer without the window being shown.
    QVERIFY(fx.find<QWidget>("WNennerPuls1_MaskEdit")->isVisibleTo(fx.find<QWidget>("TabSheet3")));
    QVERIFY(!fx.find<QWidget>("EEerrP1_CheckBox")->isVisibleTo(fx.find<QWidget>("TabSheet3")));
}

void TstPulseE2E::connectInterface_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("both");  // both inputs and the heat meter read
    // "both" is true only for 254. There the connect reads the heat meter and both inputs, while
    // at 81 or 82 only that input's page appears.
    QTest::newRow("254: heat meter, input 1, input 2") << "254" << true;
    QTest::newRow("input 1 by its address") << "81" << false;
    QTest::newRow("input 2 by its address") << "82" << false;
}

void TstPulseE2E::connectInterface()
{
    QFETCH(QString, address);
    QFETCH(bool, both);
    PageFixture fx({kKaz7});
    fx.connectAt(address);
    QVERIFY(fx.captions().isEmpty());
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("kaz7plus"));
    // Address 82 owns tab 4, and 81 and 254 own tab 3. For example, row "82" with both false
    // expects tab 3 hidden, tab 4 shown and tab 2 hidden.
    const int own = address == "82" ? 4 : 3;
    QVERIFY(tabVisible(fx, own));
    QCOMPARE(tabVisible(fx, 3), both || own == 3);
    QCOMPARE(tabVisible(fx, 4), both || own == 4);
    QCOMPARE(tabVisible(fx, 2), both);
    // Field checks run only for pages the row made visible, so the 82 row skips input 1 and the 81
    // row skips input 2.
    if (tabVisible(fx, 3)) {
        QCOMPARE(tabText(fx, 3), QStringLiteral("Puls &1"));
        QCOMPARE(fx.text("PAdrPuls1_MaskEdit").trimmed(), QStringLiteral("81"));
        QCOMPARE(fx.text("ZStPuls1_MaskEdit").trimmed(), QStringLiteral("1000"));
        QCOMPARE(fx.text("FabPuls1_MaskEdit"), QStringLiteral("26070002"));
        // Interface inputs have no divider. The field and its Label31 stay hidden on TabSheet3,
        // unlike on a version-7 M1.
        QVERIFY(!fx.find<QWidget>("WNennerPuls1_MaskEdit")->isVisibleTo(fx.find<QWidget>("TabSheet3")));
        QVERIFY(!fx.find<QWidget>("Label31")->isVisibleTo(fx.find<QWidget>("TabSheet3")));
    }
    if (tabVisible(fx, 4)) {
        QCOMPARE(tabText(fx, 4), QStringLiteral("Puls &2"));
        QCOMPARE(fx.text("PAdrPuls2_MaskEdit").trimmed(), QStringLiteral("82"));
        QCOMPARE(fx.text("ZStPuls2_MaskEdit").trimmed(), QStringLiteral("2000"));
        QCOMPARE(fx.text("StatusPuls2_Edit"), QStringLiteral("20"));
    }
    // Only the 254 connect reads the interface itself, so only then is its address 80 filled in.
    if (both)
        QCOMPARE(fx.text("PAdrOpto_MaskEdit").trimmed(), QStringLiteral("80"));
}

void TstPulseE2E::m1WriteReadBack_data()
{
    // Each row pairs an M1 version with the single SND_UD data string the write must produce. The
    // two versions expect different telegrams for the same entries.
    QTest::addColumn<int>("generation");
    QTest::addColumn<QStringList>("data");
    QTest::newRow("generation 7") << 7
                                  << QStringList{"01 7A 28 07 79 01 00 00 11 FF FF FF 03 06 14 FF FF FF FF FF 00 0F 01 05 FF"};
    QTest::newRow("generation 6") << 6
                                  << QStringList{"01 7A 28 07 79 01 00 00 11 FF FF FF 03 02 94 28 05 00 06 14 FF FF FF FF FF 00"};
}

void TstPulseE2E::m1WriteReadBack()
{
    QFETCH(int, generation);
    QFETCH(QStringList, data);
    // The spec is built with the row's version, so the page chooses the write layout of that
    // generation.
    PageFixture fx({QStringLiteral("m1:address=40,id=11000001,version=%1").arg(generation)});
    fx.connectAt("40");
    // The divider field is visible only from version 7 on. The divider is still typed in below for
    // both rows.
    QCOMPARE(fx.find<QWidget>("WNennerPuls1_MaskEdit")->isVisibleTo(fx.find<QWidget>("TabSheet3")), generation >= 7);
    // RAW_CheckBox is ticked in every test here that expects the page to read itself back after a
    // write.
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    fx.find<QComboBox>("MedPuls1_ComboBox")->setCurrentIndex(3);
    fx.find<QComboBox>("EinPuls1_ComboBox")->setCurrentIndex(0x14);
    // 1099511627775 is 2^40 − 1, the largest counter accepted for an M1. inputErrors shows that
    // one more is refused with "Value too big".
    fx.set("ZStPuls1_MaskEdit", "1099511627775");
    fx.set("WertPuls1_MaskEdit", "5");
    fx.set("WNennerPuls1_MaskEdit", "255");
    // clearSent drops the connect's frames, so sndUdData and sent hold only this write and its
    // read-back.
    fx.clearSent();
    fx.click("WriteP1_Button");
    // Exactly one caption, the write hint, is expected. Any failure during sending or the
    // read-back would add a second one.
    QCOMPARE(fx.captions(), QStringList{"Hint"});   // the write hint, before anything is sent
    QCOMPARE(fx.sndUdData(), data);
    auto *dev = fx.device<sim::M1Device>(0);
    // The simulator's own state proves the write arrived, independently of the telegram bytes
    // compared above.
    QCOMPARE(dev->counter, 1099511627775ull);
    QCOMPARE(int(dev->multiplier), 5);
    QCOMPARE(int(dev->medium), 3);
    // Read back two seconds later ("Autom. readout").
    QVERIFY(fx.sent().last().startsWith(QStringLiteral("10 ")));
    QCOMPARE(fx.text("ZStPuls1_MaskEdit").trimmed(), QStringLiteral("1099511627775"));
    QCOMPARE(fx.text("WertPuls1_MaskEdit").trimmed(), QStringLiteral("5"));
    QCOMPARE(fx.index("MedPuls1_ComboBox"), 3);
}

void TstPulseE2E::inputWrite()
{
    PageFixture fx({kKaz7});
    fx.connectAt("254");
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    // The page must carry input 1's own address 81 before the write.
    fx.set("PAdrPuls1_MaskEdit", "81");
    fx.set("ZStPuls1_MaskEdit", "1000");
    fx.set("WertPuls1_MaskEdit", "1");
    fx.find<QComboBox>("EinPuls1_ComboBox")->setCurrentIndex(0x13);   // "  1 l"
    // The connect left input 2 selected: read input 1 first, as a technician would.
    fx.click("ReadP1_Button");
    // The Read refilled the page from the device, so counter and multiplier are entered again
    // after it.
    fx.set("ZStPuls1_MaskEdit", "1000");
    fx.set("WertPuls1_MaskEdit", "1");
    fx.clearSent();
    // Clears the messages collected so far, so the captions checked after the click come only from
    // this write.
    fx.messages.take();
    fx.click("WriteP1_Button");
    QCOMPARE(fx.captions(), QStringList{"Hint"});
    // One input write sends four SND_UD data strings in this order. inputWriteStopsAtFirstFailure
    // shows the first one, "01 7A 51", being sent alone when nothing answers.
    QCOMPARE(fx.sndUdData(), (QStringList{"01 7A 51", "07 79 02 00 00 72 FF FF FF 07",
                                          "0F 87 E8 03 00 00 01 13 59", "0F 11"}));
    // slaves is indexed by input number here: input 1 is checked at slaves[1] and input 2 at
    // slaves[2].
    auto *dev = fx.device<sim::OpticalInterfaceDevice>(0);
    QCOMPARE(dev->slaves[1].counter, 1000);
    // rejectedPulseWrites must stay zero, so the device must have taken the write and not only
    // ended up with a matching counter.
    QCOMPARE(dev->rejectedPulseWrites, 0);
    // Input 2 at 254: counter 2147483647 is the largest accepted.
    fx.click("ReadP2_Button");
    // 2147483647 is 2^31 − 1. inputErrors shows that 2147483648 is refused for both inputs.
    fx.set("ZStPuls2_MaskEdit", "2147483647");
    fx.messages.take();
    fx.clearSent();
    fx.click("WriteP2_Button");
    QCOMPARE(fx.captions(), QStringList{"Hint"});
    QCOMPARE(dev->slaves[2].counter, 2147483647);
    // The field still shows the value after the automatic read-back, so the value survived the
    // round trip.
    QCOMPARE(fx.text("ZStPuls2_MaskEdit").trimmed(), QStringLiteral("2147483647"));
}

// The three telegrams of an interface input's write: the first that fails
// is reported and ends the write.
void TstPulseE2E::inputWriteStopsAtFirstFailure()
{
    PageFixture fx({kKaz7});
    fx.connectAt("81");
    QVERIFY(fx.captions().isEmpty());
    // From here on the interface stops answering, so the first telegram of the write gets no
    // reply.
    fx.bus().devices().first()->fault = {sim::Fault::Silence, false};
    fx.clearSent();
    fx.click("WriteP1_Button");
    // Only the first telegram goes out; the remaining ones of the write are never sent after it
    // fails.
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 51"});
    const QStringList captions = fx.captions();
    // Two captions are expected: the write hint, then one failure report.
    QCOMPARE(captions.size(), 2);
    QCOMPARE(captions.first(), QStringLiteral("Hint"));
    // The Write button must be usable again after the failed write.
    QVERIFY(fx.find<QPushButton>("WriteP1_Button")->isEnabled());
}

// An interface answer with status bit 5 belongs to the second page, also
// when the first page's Read fetched it.
void TstPulseE2E::inputOnSecondPageByFirstRead()
{
    PageFixture fx({kKaz7});
    fx.connectAt("81");
    // Input 2's counter is emptied first, so the check below proves that the Read filled it.
    fx.set("ZStPuls2_MaskEdit", "");
    // The global address is 82, but the button pressed is page 1's Read.
    fx.setAddress("82");
    fx.click("ReadP1_Button");
    QVERIFY(fx.captions().isEmpty());
    QVERIFY(tabVisible(fx, 4));
    // The answer landed on page 2 by its status bit, and page 1 keeps its address 81 from the
    // connect.
    QCOMPARE(fx.text("ZStPuls2_MaskEdit").trimmed(), QStringLiteral("2000"));
    QCOMPARE(fx.text("PAdrPuls1_MaskEdit").trimmed(), QStringLiteral("81"));
}

void TstPulseE2E::readErrors_data()
{
    QTest::addColumn<QString>("devices");
    QTest::addColumn<QString>("connect");
    QTest::addColumn<QString>("readAt");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    // Compared exactly, including the "\r\n" and the trailing space.
    const QString byAddress =
        "Reading through M-Bus address does not work!\r\nPlease change M-Bus address in global sheet! ";
    // After connecting at an input, reading at 80 (the interface's own address) is refused with
    // byAddress. The second row does the same from page 2.
    QTest::newRow("first page at the heat meter's address") << kKaz7 << "81" << "80" << "ReadP1_Button" << byAddress;
    QTest::newRow("second page at the heat meter's address") << kKaz7 << "82" << "80" << "ReadP2_Button" << byAddress;
    // After connecting at 40, page 2's Read at 254 meets an M1 instead of the interface and
    // reports the changed type.
    QTest::newRow("second page at 254 finds a Tallux M1")
        << kM1 << "40" << "254" << "ReadP2_Button" << "Changed device type!\r\nPlease reconnect (global). ";
}

void TstPulseE2E::readErrors()
{
    QFETCH(QString, devices);
    QFETCH(QString, connect);
    QFETCH(QString, readAt);
    QFETCH(QString, button);
    QFETCH(QString, message);
    PageFixture fx({devices});
    fx.connectAt(connect);
    // The counter is saved before the failed Read so the test can show that the Read leaves the
    // page untouched.
    const QString counter = fx.text("ZStPuls1_MaskEdit");
    fx.setAddress(readAt);
    fx.click(button);
    // Exactly one message, captioned "Aborting", is expected for each refused read.
    QCOMPARE(fx.messages.messages.size(), 1);
    QCOMPARE(fx.messages.messages[0].caption, QStringLiteral("Aborting"));
    QCOMPARE(fx.messages.messages[0].text, message);
    QCOMPARE(fx.text("ZStPuls1_MaskEdit"), counter);
    QVERIFY(fx.find<QPushButton>(button)->isEnabled());
}

void TstPulseE2E::writeProtect()
{
    PageFixture fx({kM1});
    fx.connectAt("40");
    // Right after the connect the M1 is not write protected.
    QVERIFY(!fx.checked("SSP1_CheckBox"));
    fx.clearSent();
    fx.click("SSP1_Button");
    // The protect button sends the single telegram "0F 55". The check box changes only with the
    // following Read.
    QCOMPARE(fx.sndUdData(), QStringList{"0F 55"});
    fx.click("ReadP1_Button");
    QVERIFY(fx.checked("SSP1_CheckBox"));
    // After the protect, the Read shows status 80 and a ticked SSP1_CheckBox.
    QCOMPARE(fx.text("StatusPuls1_Edit"), QStringLiteral("80"));
}

void TstPulseE2E::inputErrors_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("connect");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");   // "-1" on the unit box: no entry
    QTest::addColumn<QString>("message");
    // The same text covers the blank, 251 and 300 rows for both device kinds.
    const QString badAddress = "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("M1 address blank") << kM1 << "40" << 1 << "PAdrPuls1_MaskEdit" << "" << badAddress;
    QTest::newRow("M1 address 251") << kM1 << "40" << 1 << "PAdrPuls1_MaskEdit" << "251" << badAddress;
    QTest::newRow("M1 ID blank") << kM1 << "40" << 1 << "IDPuls1_MaskEdit" << "" << "Empty ID number!";
    // An M1 counter refuses 2^40 with one message, while interface inputs stop at 2^31 − 1 with
    // another.
    QTest::newRow("M1 counter 2^40") << kM1 << "40" << 1 << "ZStPuls1_MaskEdit" << "1099511627776"
                                    << "Value too big! Valid range is  0..1099511627775";
    QTest::newRow("M1 counter blank") << kM1 << "40" << 1 << "ZStPuls1_MaskEdit" << "" << "Empty counter!";
    QTest::newRow("M1 multiplier 256") << kM1 << "40" << 1 << "WertPuls1_MaskEdit" << "256"
                                      << "Multiplicator too big! Valid range 0..255";
    QTest::newRow("M1 multiplier blank") << kM1 << "40" << 1 << "WertPuls1_MaskEdit" << ""
                                        << "Multiplicator (nominator) not set!";
    QTest::newRow("M1 divider 256") << kM1 << "40" << 1 << "WNennerPuls1_MaskEdit" << "256"
                                   << "Multiplicator (denominator) too big! Valid range 0..255";
    QTest::newRow("input 1 counter 2^31") << kKaz7 << "81" << 1 << "ZStPuls1_MaskEdit" << "2147483648"
                                         << "Value too big or invalid! Valid range: 0..2147483647";
    QTest::newRow("input 2 counter 2^31") << kKaz7 << "82" << 2 << "ZStPuls2_MaskEdit" << "2147483648"
                                         << "Value too big or invalid! Valid range: 0..2147483647";
    // 999 gets the same message as 256, so any multiplier above 255 is refused.
    QTest::newRow("input 2 multiplier 999") << kKaz7 << "82" << 2 << "WertPuls2_MaskEdit" << "999"
                                           << "Multiplicator too big! Valid range 0..255";
    QTest::newRow("input 2 address 300") << kKaz7 << "82" << 2 << "PAdrPuls2_MaskEdit" << "300" << badAddress;
    QTest::newRow("input 1 address 251") << kKaz7 << "81" << 1 << "PAdrPuls1_MaskEdit" << "251" << badAddress;
    QTest::newRow("input 1 ID blank") << kKaz7 << "81" << 1 << "IDPuls1_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("input 2 ID blank") << kKaz7 << "82" << 2 << "IDPuls2_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("input 1 multiplier 256") << kKaz7 << "81" << 1 << "WertPuls1_MaskEdit" << "256"
                                           << "Multiplicator too big! Valid range 0..255";
    QTest::newRow("M1 divider blank") << kM1 << "40" << 1 << "WNennerPuls1_MaskEdit" << ""
                                     << "Multiplicator (denominator) not set!";
    // In this table, "-1" on a unit combo box means no entry is selected.
    QTest::newRow("M1 no unit") << kM1 << "40" << 1 << "EinPuls1_ComboBox" << "-1" << "Unit not set!";
    QTest::newRow("input 1 counter blank") << kKaz7 << "81" << 1 << "ZStPuls1_MaskEdit" << "" << "Empty counter!";
    QTest::newRow("input 2 multiplier blank") << kKaz7 << "82" << 2 << "WertPuls2_MaskEdit" << ""
                                             << "Multiplicator (nominator) not set!";
    QTest::newRow("input 2 no unit") << kKaz7 << "82" << 2 << "EinPuls2_ComboBox" << "-1" << "Unit not set!";
}

void TstPulseE2E::inputErrors()
{
    QFETCH(QString, device);
    QFETCH(QString, connect);
    QFETCH(int, page);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PageFixture fx({device});
    fx.connectAt(connect);
    // The window is shown because Qt gives focus only to visible widgets, and the input error
    // check follows focus.
    fx.show();
    // When field names a combo box, the value becomes its index, and -1 leaves Qt's QComboBox with
    // no current item. Every other field gets the text.
    if (auto *unit = fx.form().findChild<QComboBox *>(field))
        unit->setCurrentIndex(value.toInt());
    else
        fx.set(field, value);
    fx.clearSent();
    fx.messages.take();
    // Page 1 or 2 picks WriteP1_Button or WriteP2_Button.
    const QString write = QStringLiteral("WriteP%1_Button").arg(page);
    fx.click(write);
    fx.expectInputError(field, message);
    // After an input error the Write button stays enabled for a corrected retry.
    QVERIFY(fx.find<QPushButton>(write)->isEnabled());
}

int main(int argc, char **argv)
{
    // TApplication is created by hand instead of through QTEST_MAIN, so the program's own
    // application object exists while the pages run.
    TApplication app(argc, argv);
    TstPulseE2E tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_pulse_e2e.moc"
