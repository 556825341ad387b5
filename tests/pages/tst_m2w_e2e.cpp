// Tallux M2W end to end: the main window on a simulated M2W; connect, the
// radio page's write and its checks, the radio key's secrecy (log, settings,
// messages, field), and the port pages.
#include "codec/separators.h"
#include "pages/m2w.h"
#include "shell/tapplication.h"
#include "sim/m2wdevice.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Configuration of the one simulated device each test creates. The asserts read its fields back:
// ID 52000001 appears in IDWMMB_MaskEdit, interval 60 is shown as "0060", and mode 0 becomes MOWM
// index 0. Port 1 answers at address 70 with ID 52100001, and port 2 answers at 71 with ID
// 52100002.
const QString kM2W = QStringLiteral("m2w:address=70,id=52000001,portid=52100001,mode=0,interval=60,inputs=0");
// Thirty-two hex digits, so sixteen key bytes. The secrecy checks search the log, the messages and
// the settings file for its first eight characters or its first and last four bytes.
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// Takes a 1-based tab number and converts it to the widget's 0-based index. For example, tab 38 is
// index 37, the tab whose text is "M2W".
bool tabVisible(PageFixture &fx, int n) { return fx.form().PageControl1->isTabVisible(n - 1); }
QString memo(PageFixture &fx) { return fx.form().Memo1->toPlainText(); }

// Connect at 254; the radio page holds the settings of the last answer.
void connect254(PageFixture &fx)
{
    fx.connectAt("254");
    QVERIFY(fx.captions().isEmpty());
    // Re-decodes the last answer with decoder 38, the M2W tab's number, so the radio page holds
    // that answer's values before the test edits them. A failing QVERIFY above returns only from
    // this helper. The failure is still recorded, but the calling test goes on.
    fx.form().Decode(38);
}

// Clicking a field's label unlocks that field, as the ID test shows. Callers show the window and
// select tab 37 first so the click reaches a visible widget.
void clickLabel(QLabel *label)
{
    QTest::mouseClick(label, Qt::LeftButton);
}

} // namespace

// Each private slot is one QtTest test. A slot ending in _data supplies the rows for the test of
// the same name, which reads them with QFETCH.
class TstM2WE2E : public QObject {
    Q_OBJECT
private slots:
    void connectShowsTabs_data();
    void connectShowsTabs();
    void radioWrite();
    void radioWriteWithIdAndClock();
    void keyIsSecret();
    void tariffChecksInputs();
    void radioInputErrors_data();
    void radioInputErrors();
    void intervalLimit_data();
    void intervalLimit();
    void radioWriteNeedsARead();
    void radioReadButtonConnects();
    void portPagesFilled();
    void radioWriteReadsBack();
    void portWriteReadsBack_data();
    void portWriteReadsBack();
    void portInputErrors_data();
    void portInputErrors();
    void portCommands();
    void telegramLengthAndMonthlyValues();
};

// At 254 both port pages appear. At 71, port 2's own address, tab 39 (port 1) stays hidden while
// tab 40 (port 2) is shown.
void TstM2WE2E::connectShowsTabs_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("both");
    QTest::newRow("254: both ports") << "254" << true;
    QTest::newRow("port 2 by its address") << "71" << false;
}

void TstM2WE2E::connectShowsTabs()
{
    QFETCH(QString, address);
    QFETCH(bool, both);
    PageFixture fx({kM2W});
    // Connect scans the device. An empty captions() list means no message box was raised.
    fx.connectAt(address);
    QVERIFY(fx.captions().isEmpty());
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("Tallux M2W"));
    QVERIFY(tabVisible(fx, 38));
    // Index 37 is tab 38: connect both reveals the M2W tab and selects it.
    QCOMPARE(fx.form().PageControl1->currentIndex(), 37);
    QCOMPARE(fx.form().PageControl1->tabText(37), QStringLiteral("M2W"));
    QCOMPARE(tabVisible(fx, 39), both);
    QVERIFY(tabVisible(fx, 40));
    fx.form().Decode(38);
    QCOMPARE(fx.text("IDWMMB_MaskEdit"), QStringLiteral("52000001"));
    QCOMPARE(fx.index("MOWM_ComboBox"), 0);
    QCOMPARE(fx.text("TIWM_MaskEdit"), QStringLiteral("0060"));
    // The radio ID and the key start locked. They are enabled only by the label click or the check
    // box, and the key field never receives a value from a decode.
    QVERIFY(!fx.find<QWidget>("IDWMMB_MaskEdit")->isEnabled());
    QVERIFY(!fx.find<QWidget>("KWM_MaskEdit")->isEnabled());
    QCOMPARE(fx.text("KWM_MaskEdit").trimmed(), QString());
}

// "Mode 7", T1, 900 s, both inputs, nothing unlocked.
void TstM2WE2E::radioWrite()
{
    PageFixture fx({kM2W});
    connect254(fx);
    // Per the test's comment and the device assert, EMWM index 2 gives encryption 7. MOWM index 1
    // gives radio mode 1, and checking both inputs gives radioInputs 3.
    fx.find<QComboBox>("EMWM_ComboBox")->setCurrentIndex(2);
    fx.find<QComboBox>("MOWM_ComboBox")->setCurrentIndex(1);
    fx.set("TIWM_MaskEdit", "900");
    fx.find<QCheckBox>("P1WM_CheckBox")->setChecked(true);
    fx.find<QCheckBox>("P2WM_CheckBox")->setChecked(true);
    // Clears the captured frames so that sent() and sndUdData() hold only what this write puts on
    // the line.
    fx.clearSent();
    fx.click("PWMWrite_Button");
    QVERIFY(fx.captions().isEmpty());
    // Spaced, upper-case hex of a fixed ASCII text, built in the same format as sndUdData() so it
    // can be spliced into the expected payload.
    const QString text = QString::fromLatin1(QByteArray("edoM-suBMw").toHex(' ').toUpper());
    // The port block comes from the last answer (port 2 at 254 after the connect's scan).
    QCOMPARE(fx.sndUdData(), QStringList{"01 00 00 52 52 2C 50 37 00 00 00 07 01 FD 1B 03 01 7C 0A " + text
                                         + " 01 0A FD 3C 00 09 0F 01 01 01"});
    // Each byte takes three characters ("XX "), so characters 18-19 are byte 6 of the frame: after
    // 68 L L 68 C A comes the CI field.
    QCOMPARE(fx.sent().last().mid(18, 2), QStringLiteral("5B"));   // CI 0x5B
    auto *dev = fx.device<sim::M2WDevice>(0);
    QCOMPARE(int(dev->encryption), 7);
    QCOMPARE(int(dev->radioMode), 1);
    QCOMPARE(int(dev->interval), 900);
    QCOMPARE(int(dev->radioInputs), 3);
    // Counts writes the simulator accepted: one click, one write.
    QCOMPARE(dev->radioWrites, 1);
}

void TstM2WE2E::radioWriteWithIdAndClock()
{
    PageFixture fx({kM2W});
    connect254(fx);
    // Shows the window and selects the M2W tab so the mouse click on the label lands on a visible
    // widget.
    fx.show();
    fx.form().PageControl1->setCurrentIndex(37);
    clickLabel(fx.find<QLabel>("IDWMMB_Label"));
    QVERIFY(fx.find<QWidget>("IDWMMB_MaskEdit")->isEnabled());
    fx.set("IDWMMB_MaskEdit", "99887766");
    fx.find<QCheckBox>("AZPWM_CheckBox")->setChecked(true);
    // Replaces "now" for the clock button, so the clock field gets 01.07.2026 08:30. The clock is
    // reset with an empty function right after, so later tests see the real time.
    TPageFamily::SetClockForTests([] { return QDateTime(QDate(2026, 7, 1), QTime(8, 30)); });
    fx.click("PCAZPWM_Button");
    TPageFamily::SetClockForTests({});
    fx.clearSent();
    fx.click("PWMWrite_Button");
    QVERIFY(fx.captions().isEmpty());
    const QStringList data = fx.sndUdData();
    QCOMPARE(data.size(), 1);
    // The new ID 99887766 goes out low byte first as 66 77 88 99. It appears both at the payload
    // start and after the 0C F8 00 bytes.
    QVERIFY(data[0].startsWith("66 77 88 99 52 2C 50 37 00 00 00 00 0C F8 00 66 77 88 99 01 FD 1B"));
    QVERIFY(data[0].contains("04 6D 1E 08 41 37"));
    // Sent once per unlocking.
    QVERIFY(!fx.find<QWidget>("IDWMMB_MaskEdit")->isEnabled());
    QVERIFY(!fx.checked("AZPWM_CheckBox"));
    QVERIFY(!fx.find<QWidget>("AZPWM_MaskEdit")->isEnabled());
    auto *dev = fx.device<sim::M2WDevice>(0);
    QCOMPARE(dev->id, 0x99887766u);
    // The simulator decoded the clock record, so the fixed date reached the device.
    QCOMPARE(dev->clock().date(), QDate(2026, 7, 1));
    fx.clearSent();
    // The second write follows the relocking. It must carry neither the ID record nor the clock
    // record. value(0) gives an empty string when nothing was sent.
    fx.click("PWMWrite_Button");
    QVERIFY(!fx.sndUdData().value(0).contains("0C F8 00"));
    QVERIFY(!fx.sndUdData().value(0).contains("04 6D"));
}

void TstM2WE2E::keyIsSecret()
{
    PageFixture fx({kM2W});
    connect254(fx);
    fx.show();
    fx.form().PageControl1->setCurrentIndex(37);
    // Checking the box is what enables the key field. The test types into it only after this.
    fx.find<QCheckBox>("KWM_CheckBox")->setChecked(true);
    QVERIFY(fx.find<QWidget>("KWM_MaskEdit")->isEnabled());
    fx.type("KWM_MaskEdit", kKey);
    QCOMPARE(fx.text("KWM_MaskEdit"), kKey);   // shown as typed while unlocked
    fx.clearSent();
    // Clears the log so that the search below sees only this write's telegram.
    fx.form().Memo1->clear();
    fx.click("PWMWrite_Button");
    QVERIFY(fx.captions().isEmpty());

    // The wire carries the key unchanged.
    const QString keyHex = QString::fromLatin1(QByteArray::fromHex(kKey.toLatin1()).toHex(' ').toUpper());
    QVERIFY(fx.sent().last().contains("0D FD 19 10 " + keyHex));
    auto *dev = fx.device<sim::M2WDevice>(0);
    QCOMPARE(dev->key, QByteArray::fromHex(kKey.toLatin1()));

    // The log shows the telegram with the key's sixteen bytes as "**".
    const QString log = memo(fx);
    // left(11) and right(11) are the first and last four key bytes: four bytes of three characters
    // each, minus the trailing space.
    QVERIFY(!log.contains(keyHex.left(11)));
    QVERIFY(!log.contains(keyHex.right(11)));
    QStringList stars;
    for (int i = 0; i < 16; ++i)
        stars << QStringLiteral("**");
    // The checksum would give away the sum of the key bytes: masked too.
    QVERIFY2(log.contains("0D FD 19 10 " + stars.join(' ') + " 0F 01 01 01 ** 16"), qPrintable(log));
    // Only the key: the rest of the telegram is in the log as sent.
    QVERIFY(log.contains("52 2C 50 37 00 00 00 00 01 FD 1B"));

    // The field is locked and empty, the box unchecked.
    QVERIFY(!fx.checked("KWM_CheckBox"));
    // After a successful write carrying the key, the key field is locked and emptied and its box
    // unchecked. The key therefore stays on screen only until it is sent.
    QVERIFY(!fx.find<QWidget>("KWM_MaskEdit")->isEnabled());
    QCOMPARE(fx.text("KWM_MaskEdit").trimmed(), QString());
    // A later telegram logs in full again.
    fx.click("PWMWrite_Button");
    // section("TX-Buffer:", -1) keeps only the text after the last "TX-Buffer:" marker, that is,
    // the newest telegram. Masking applies to one telegram only.
    QVERIFY(!memo(fx).section("TX-Buffer:", -1).contains("**"));

    // Unchecking the box without writing clears what was typed.
    fx.find<QCheckBox>("KWM_CheckBox")->setChecked(true);
    fx.type("KWM_MaskEdit", kKey);
    // Unchecking without a write must also wipe the typed key, not just lock the field.
    fx.find<QCheckBox>("KWM_CheckBox")->setChecked(false);
    QCOMPARE(fx.text("KWM_MaskEdit").trimmed(), QString());

    // Nothing of the key in messages or in the settings file written on exit.
    for (const auto &m : fx.messages.messages)
        QVERIFY(!m.text.contains(kKey.left(8)));
    // The file name is taken before close(), because closing the form writes the settings file the
    // test then opens.
    const QString ini = fx.form().IniFileName;
    fx.form().close();
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray settings = f.readAll();
    QVERIFY(!settings.isEmpty());
    // toUpper() catches the key even if the file stores its hex in lower case.
    QVERIFY(!settings.toUpper().contains(kKey.left(8).toLatin1()));
}

void TstM2WE2E::tariffChecksInputs()
{
    PageFixture fx({kM2W});
    connect254(fx);
    QVERIFY(!fx.checked("P1WM_CheckBox") && !fx.checked("P2WM_CheckBox"));
    // Enabling the tariff checks both inputs. Disabling it again leaves them checked, and the
    // write then carries inputs value 03 after 01 FD 1B.
    fx.find<QCheckBox>("TenaWM_CheckBox")->setChecked(true);
    QVERIFY(fx.checked("P1WM_CheckBox") && fx.checked("P2WM_CheckBox"));
    fx.find<QCheckBox>("TenaWM_CheckBox")->setChecked(false);
    QVERIFY(fx.checked("P1WM_CheckBox") && fx.checked("P2WM_CheckBox"));
    fx.clearSent();
    fx.click("PWMWrite_Button");
    QVERIFY(fx.sndUdData().value(0).contains("01 FD 1B 03"));
}

void TstM2WE2E::radioInputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");   // typed into the field
    // A name ending in _Label is clicked; any other non-empty name is a check box to check.
    QTest::addColumn<QString>("unlock");  // check box to check (or label to click) first, or ""
    QTest::addColumn<QString>("message");
    // The same text serves a value of 9 and a blank field: both are outside 10..9999.
    const QString interval = "Transmit interval invalid!\r\nValid range: 10..9999";
    QTest::newRow("interval 9") << "TIWM_MaskEdit" << "9" << "" << interval;
    QTest::newRow("interval blank") << "TIWM_MaskEdit" << "" << "" << interval;
    QTest::newRow("clock unlocked and blank") << "AZPWM_MaskEdit" << "" << "AZPWM_CheckBox"
                                             << "Invalid or empty current timepoint!";
    QTest::newRow("clock month 13") << "AZPWM_MaskEdit" << "0113260000" << "AZPWM_CheckBox"
                                   << "Invalid or empty current timepoint!";
    // The radio ID has no check box. It is unlocked by clicking its label.
    QTest::newRow("radio ID unlocked and blank") << "IDWMMB_MaskEdit" << "" << "IDWMMB_Label" << "Empty ID number!";
    QTest::newRow("key unlocked and blank") << "KWM_MaskEdit" << "" << "KWM_CheckBox" << "Key is not set!";
    QTest::newRow("key not hex") << "KWM_MaskEdit" << "0011223344556677889XAABBCCDDEEFF" << "KWM_CheckBox"
                                << "Wrong key!";
    QTest::newRow("key of 15 bytes") << "KWM_MaskEdit" << "00112233445566778899AABBCCDDEE" << "KWM_CheckBox"
                                    << "Wrong key!";
}

void TstM2WE2E::radioInputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, unlock);
    QFETCH(QString, message);
    PageFixture fx({kM2W});
    connect254(fx);
    fx.show();
    fx.form().PageControl1->setCurrentIndex(37);
    if (unlock.endsWith(QLatin1String("_Label")))
        clickLabel(fx.find<QLabel>(unlock));
    else if (!unlock.isEmpty())
        fx.find<QCheckBox>(unlock)->setChecked(true);
    // Empties the field first so that typing replaces rather than appends. Blank rows leave it
    // empty.
    fx.set(field, "");
    if (!value.isEmpty())
        fx.type(field, value);
    fx.clearSent();
    fx.click("PWMWrite_Button");
    // The fixture checks that the refusal names this field and this message text.
    fx.expectInputError(field, message);
    // No message may contain the key's first four bytes, even when the key itself is what was
    // refused.
    for (const auto &m : fx.messages.messages)
        QVERIFY(!m.text.contains(QStringLiteral("00112233")));
    // After a refused write the Write button must be usable again.
    QVERIFY(fx.find<QPushButton>("PWMWrite_Button")->isEnabled());
}

// The transmit interval's lower limit: 9 is refused, 10 and the largest
// four-digit value go out as BCD.
void TstM2WE2E::intervalLimit_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("record");   // "" when refused
    QTest::newRow("9 refused") << "9" << "";
    QTest::newRow("10 accepted") << "10" << "0A FD 3C 10 00";
    QTest::newRow("9999 accepted") << "9999" << "0A FD 3C 99 99";
}

void TstM2WE2E::intervalLimit()
{
    QFETCH(QString, interval);
    QFETCH(QString, record);
    PageFixture fx({kM2W});
    connect254(fx);
    fx.show();
    fx.form().PageControl1->setCurrentIndex(37);
    fx.set("TIWM_MaskEdit", interval);
    fx.clearSent();
    fx.click("PWMWrite_Button");
    if (record.isEmpty()) {
        fx.expectInputError("TIWM_MaskEdit", "Transmit interval invalid!\r\nValid range: 10..9999");
        // A refused write must not reach the simulator at all.
        QCOMPARE(fx.device<sim::M2WDevice>(0)->radioWrites, 0);
        return;
    }
    QCOMPARE(fx.captions(), QStringList());
    QVERIFY2(fx.sndUdData().value(0).contains(record), qPrintable(fx.sndUdData().value(0)));
    // The simulator stored the decoded BCD interval, which must equal the typed number.
    QCOMPARE(int(fx.device<sim::M2WDevice>(0)->interval), interval.toInt());
}

// The radio page's "&Read" runs the main window's connect, which reads the
// device again and fills the page with what it holds now.
void TstM2WE2E::radioReadButtonConnects()
{
    PageFixture fx({kM2W});
    fx.connectAt("254");
    auto *dev = fx.device<sim::M2WDevice>(0);
    // The device is changed after the first connect. Seeing 0120 and mode index 2 on the page
    // therefore proves the Read button fetched fresh data.
    dev->interval = 120;
    dev->radioMode = 2;
    fx.form().Memo1->clear();
    fx.clearSent();
    fx.click("PWMRead_Button");
    QCOMPARE(fx.captions(), QStringList());
    QVERIFY(!fx.sent().isEmpty());
    QCOMPARE(fx.text("TIWM_MaskEdit"), QStringLiteral("0120"));
    QCOMPARE(fx.index("MOWM_ComboBox"), 2);
    QCOMPARE(fx.text("IDWMMB_MaskEdit"), QStringLiteral("52000001"));
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("Tallux M2W"));
    // The button is re-enabled once the read finishes.
    QVERIFY(fx.find<QPushButton>("PWMRead_Button")->isEnabled());
}

// The radio write copies the port flags, multiplier and divider of the last
// answer: without a read of the M2W there is nothing to copy, so the write is
// refused before anything goes on the line.
void TstM2WE2E::radioWriteNeedsARead()
{
    PageFixture fx({kM2W});
    // Only sets the address. Without connect there is no last answer to copy port data from.
    fx.setAddress("70");
    fx.show();
    // Without a connect the M2W tab stays hidden, so the test shows and selects it by hand.
    fx.form().PageControl1->setTabVisible(37, true);
    fx.form().PageControl1->setCurrentIndex(37);
    fx.set("IDWMMB_MaskEdit", "52000001");
    fx.set("TIWM_MaskEdit", "60");
    fx.clearSent();
    fx.click("PWMWrite_Button");
    // The refusal puts the focus on the Read button, pointing the user to the step that is
    // missing.
    fx.expectInputError("PWMRead_Button", "Please read the device first!");
    QVERIFY(fx.find<QPushButton>("PWMWrite_Button")->isEnabled());
}

void TstM2WE2E::portPagesFilled()
{
    // With ",long=1" the ports answer long telegrams. The Fab fields are filled and the port
    // button offers the short telegram.
    PageFixture fx({kM2W + ",long=1"});
    fx.connectAt("254");
    QVERIFY(fx.captions().isEmpty());
    // Indices 38 and 39 are tabs 39 and 40: port 1 and port 2.
    QCOMPARE(fx.form().PageControl1->tabText(38), QStringLiteral("M2W Port&1"));
    QCOMPARE(fx.form().PageControl1->tabText(39), QStringLiteral("M2W Port&2"));
    QCOMPARE(fx.text("PAdrWM21_MaskEdit").trimmed(), QStringLiteral("70"));
    QCOMPARE(fx.text("PAdrWM22_MaskEdit").trimmed(), QStringLiteral("71"));
    QCOMPARE(fx.text("IDWM21_MaskEdit"), QStringLiteral("52100001"));
    QCOMPARE(fx.text("IDWM22_MaskEdit"), QStringLiteral("52100002"));
    QCOMPARE(fx.text("ZStWM22_MaskEdit"), QStringLiteral("00024567"));
    QCOMPARE(fx.text("FabWM21_MaskEdit"), QStringLiteral("26040000"));
    QCOMPARE(fx.text("SwvWM21_Edit"), QStringLiteral("W1.03"));
    QCOMPARE(fx.text("TelWM22_Button"), QStringLiteral("Activate short tel."));
    // The radio page is filled by the port decoders; the key never is.
    QCOMPARE(fx.text("IDWMMB_MaskEdit"), QStringLiteral("52000001"));
    QCOMPARE(fx.text("TIWM_MaskEdit"), QStringLiteral("0060"));
    QCOMPARE(fx.text("KWM_MaskEdit").trimmed(), QString());
    // Controls the radio adapter's port pages do not have are not shown.
    QWidget *sheet = fx.find<QWidget>("TabSheet39");
    for (const char *name : {"TBenaWM21_CheckBox", "PI3WM21_CheckBox", "PI4WM21_CheckBox", "ZPenaWM21_CheckBox",
                             "PCAZPWM21_Button", "FMWM21_CheckBox"})
        QVERIFY2(!fx.find<QWidget>(QLatin1String(name))->isVisibleTo(sheet), name);
    // The next-due-date box stays on the radio adapter's port page.
    QVERIFY(fx.find<QWidget>("NStWM21_CheckBox")->isVisibleTo(sheet));
}

void TstM2WE2E::radioWriteReadsBack()
{
    PageFixture fx({kM2W});
    fx.connectAt("254");
    // RAW_CheckBox is checked so that the write is followed by a read-back. The page values
    // checked below come from that read.
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    fx.find<QComboBox>("MOWM_ComboBox")->setCurrentIndex(2);
    fx.set("TIWM_MaskEdit", "10");
    fx.find<QComboBox>("EMWM_ComboBox")->setCurrentIndex(1);
    fx.find<QComboBox>("MOWM_ComboBox")->setCurrentIndex(2);
    fx.clearSent();
    fx.click("PWMWrite_Button");
    QVERIFY(fx.captions().isEmpty());
    // Read back through port 1: selection, then REQ_UD2.
    QCOMPARE(fx.sndUdData().value(1), QStringLiteral("01 7F 00"));
    QCOMPARE(fx.index("MOWM_ComboBox"), 2);
    QCOMPARE(fx.text("TIWM_MaskEdit"), QStringLiteral("0010"));
    QCOMPARE(fx.index("EMWM_ComboBox"), 1);
    QCOMPARE(fx.text("PAdrWM21_MaskEdit").trimmed(), QStringLiteral("70"));
}

void TstM2WE2E::portWriteReadsBack_data()
{
    QTest::addColumn<QString>("global");
    QTest::addColumn<int>("port");
    // Port 2 is reached through 254 with a selection; port 1 is addressed directly at 70.
    QTest::newRow("port 2 at 254") << "254" << 2;
    QTest::newRow("port 1 at its address") << "70" << 1;
}

void TstM2WE2E::portWriteReadsBack()
{
    QFETCH(QString, global);
    QFETCH(int, port);
    PageFixture fx({kM2W});
    fx.connectAt(global);
    const QString n = QString::number(port);
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    // The counter is BCD: 4711 typed here comes back as 0x4711 in the simulator.
    fx.set("ZStWM2" + n + "_MaskEdit", "4711");
    fx.set("WertWM2" + n + "_MaskEdit", "25");
    fx.set("WNennerWM2" + n + "_MaskEdit", "4");
    fx.find<QComboBox>("EinWM2" + n + "_ComboBox")->setCurrentIndex(0x14);
    fx.find<QCheckBox>("LAWM2" + n + "_CheckBox")->setChecked(true);
    fx.find<QCheckBox>("NStWM2" + n + "_CheckBox")->setChecked(true);
    // Built with DateSeparator() so the text fits the date mask whatever separator is configured.
    fx.set("NStWM2" + n + "_MaskEdit", QStringLiteral("31") + DateSeparator() + "12" + DateSeparator() + "27");
    fx.clearSent();
    fx.click("WriteWM2" + n + "_Button");
    // On failure, prints the first message text to show why the write was refused.
    QVERIFY2(fx.captions().isEmpty(), qPrintable(fx.messages.messages.value(0).text));
    const QStringList data = fx.sndUdData();
    QVERIFY(!data.isEmpty());
    // Long header, then the port selection.
    QCOMPARE(data[0].mid(36, 8), QStringLiteral("01 7F 0") + QString::number(port - 1));
    // The counter appears as 11 47 00 00, low byte first, after 0C 14, where 14 is the chosen unit
    // index. The closing 25 04 are the multiplier and the divider as typed.
    QVERIFY(data[0].contains("0C 14 11 47 00 00 42 6C 7F 3C 0F 40 25 04"));
    // at(0) is the first frame of this click, the write itself, so the check is the write's CI
    // rather than that of the read-back.
    QCOMPARE(fx.sent().at(0).mid(18, 2), QStringLiteral("5B"));
    auto *dev = fx.device<sim::M2WDevice>(0);
    const sim::M2WDevice::Port &p = dev->ports[size_t(port - 1)];
    QCOMPARE(p.counter, 0x4711u);
    QCOMPARE(int(p.multiplierBcd), 0x25);
    QCOMPARE(int(p.divider), 4);
    QVERIFY(p.longPulse);
    QCOMPARE(p.nextDue, (sim::M2WDevice::Date{31, 12, 27}));
    // Read back by the port's own Read.
    QCOMPARE(fx.text("ZStWM2" + n + "_MaskEdit"), QStringLiteral("00004711"));
    QCOMPARE(fx.text("WNennerWM2" + n + "_MaskEdit").trimmed(), QStringLiteral("4"));
    QVERIFY(!fx.find<QWidget>("NStWM2" + n + "_MaskEdit")->isEnabled());
    QVERIFY(!fx.checked("NStWM2" + n + "_CheckBox"));
}

void TstM2WE2E::portInputErrors_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("field");   // without the port digit
    // A combo-box value is the index to set; -1 leaves the box with no entry.
    QTest::addColumn<QString>("value");   // "-1" on the unit box: no entry
    QTest::addColumn<QString>("message");
    const QString adr = "Invalid M-Bus primary address! Valid range 0..250";
    const QString big = "Multiplicator (denominator) too big! Valid range 1..256";
    // "%1" is replaced with the port digit. A "+" separates further fields that are blanked behind
    // the first one.
    QTest::newRow("address blank") << 1 << "PAdrWM2%1_MaskEdit" << "" << adr;
    QTest::newRow("port 2 address 251") << 2 << "PAdrWM2%1_MaskEdit" << "251" << adr;
    QTest::newRow("counter blank") << 1 << "ZStWM2%1_MaskEdit" << "" << "Empty counter!";
    QTest::newRow("no unit") << 2 << "EinWM2%1_ComboBox" << "-1" << "Unit not set!";
    QTest::newRow("ID blank") << 1 << "IDWM2%1_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("multiplier blank") << 2 << "WertWM2%1_MaskEdit" << "" << "Multiplicator (nominator) not set!";
    QTest::newRow("divider blank") << 1 << "WNennerWM2%1_MaskEdit" << "" << "Multiplicator (denominator) not set!";
    QTest::newRow("divider 0") << 1 << "WNennerWM2%1_MaskEdit" << "0" << big;
    QTest::newRow("divider 257") << 2 << "WNennerWM2%1_MaskEdit" << "257" << big;
    QTest::newRow("next due month 13") << 1 << "NStWM2%1_MaskEdit" << "01.13.27" << "Invalid or empty next due-date!";
    // The first failing check wins: the address before the counter.
    QTest::newRow("address before counter") << 1 << "PAdrWM2%1_MaskEdit+ZStWM2%1_MaskEdit" << "300" << adr;
}

// Every refused port write: its message under the write caption, the focus on
// the field, nothing on the line, the Write button usable again.
void TstM2WE2E::portInputErrors()
{
    QFETCH(int, port);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PageFixture fx({kM2W});
    fx.connectAt("254");
    fx.show();
    const QString n = QString::number(port);
    // Port 1's page is index 38, port 2's is index 39.
    fx.form().PageControl1->setCurrentIndex(port == 1 ? 38 : 39);
    QStringList fields = field.arg(n).split('+');
    const QString target = fields.takeFirst();
    // Blanks the fields that would fail later, to prove the first failing check decides the
    // message.
    for (const QString &other : fields) // further blank fields behind the first failure
        fx.set(other, "");
    // The due-date field is only editable with its box checked, so the box is checked before the
    // value is set.
    if (target.startsWith(QLatin1String("NSt")))
        fx.find<QCheckBox>("NStWM2" + n + "_CheckBox")->setChecked(true);
    // Combo boxes take the value as an index. Every other field gets it as text.
    if (auto *c = fx.form().findChild<QComboBox *>(target))
        c->setCurrentIndex(value.toInt());
    else
        fx.set(target, value);
    fx.clearSent();
    // Drops messages from the connect so expectInputError sees only those of this click.
    fx.messages.take();
    fx.click("WriteWM2" + n + "_Button");
    fx.expectInputError(target, message);
    QVERIFY(fx.find<QPushButton>("WriteWM2" + n + "_Button")->isEnabled());
}

void TstM2WE2E::portCommands()
{
    PageFixture fx({kM2W});
    fx.connectAt("254");
    fx.clearSent();
    fx.click("FreWM22_Button");
    fx.click("SSWM22_Button");
    const QStringList frames = fx.sent();
    // Each command is a single frame. The first, the freeze, has CI 54; the second sends user data
    // 0F 55.
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].mid(18, 2), QStringLiteral("54"));
    QCOMPARE(fx.sndUdData().value(1), QStringLiteral("0F 55"));
    // After the command from SSWM22_Button, a read shows SSWM22_CheckBox checked. StZSt then
    // equals the current counter.
    fx.click("ReadWM22_Button");
    QVERIFY(fx.checked("SSWM22_CheckBox"));
    QCOMPARE(fx.text("StZStWM22_MaskEdit"), fx.text("ZStWM22_MaskEdit"));
}

void TstM2WE2E::telegramLengthAndMonthlyValues()
{
    PageFixture fx({kM2W});
    fx.connectAt("254");
    QCOMPARE(fx.text("TelWM21_Button"), QStringLiteral("Activate long tel."));
    // With the short telegram the monthly values button is off. Switching to long enables it and
    // fills the Fab field.
    QVERIFY(!fx.find<QWidget>("MWWM21_Button")->isEnabled());
    fx.clearSent();
    fx.click("TelWM21_Button");
    QCOMPARE(fx.text("TelWM21_Button"), QStringLiteral("Activate short tel."));
    QCOMPARE(fx.text("FabWM21_MaskEdit"), QStringLiteral("26040000"));
    QVERIFY(fx.device<sim::M2WDevice>(0)->ports[0].longTelegram);
    // The monthly values window: the 15 values from A[105] on, oldest first.
    QString title;
    // Runs the click and collects the lines and the title of the list window it opens.
    const QStringList seen = fx.listShownBy([&] { fx.click("MWWM21_Button"); }, &title);
    QCOMPARE(title, QStringLiteral("Monthly values"));
    const QString d(DateSeparator());
    QCOMPARE(seen.size(), 17);
    QCOMPARE(seen.at(0), QStringLiteral("Monthly start values ascending to 01") + d + "11" + d + "26");
    QCOMPARE(seen.at(2), QStringLiteral("00020000 l   01") + d + "09" + d + "25_00:00");
    QCOMPARE(seen.at(16), QStringLiteral("00022100 l   01") + d + "11" + d + "26_00:00");
    // The erase button sets every monthly value of port 1 to zero. Port 2's telegram length is
    // untouched by the port 1 switch.
    fx.click("EraMWWM21_Button");
    for (uint32_t v : fx.device<sim::M2WDevice>(0)->ports[0].monthly)
        QCOMPARE(v, 0u);
    QVERIFY(!fx.device<sim::M2WDevice>(0)->ports[1].longTelegram);
}

int main(int argc, char **argv)
{
    // TApplication is built instead of QTEST_MAIN's application, so the program's own application
    // object exists. argv passes through so test selection options still apply.
    TApplication app(argc, argv);
    TstM2WE2E tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_m2w_e2e.moc"
