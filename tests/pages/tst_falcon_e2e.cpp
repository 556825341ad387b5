// Falcon family end to end through the simulated meters: connect, read,
// write with read-back, the telegram commands, the settings dialogs (opened
// modally and closed by a timer), the secret password and the L = 0x50 case.
#include "meters/falcon.h"
#include "codec/separators.h"
#include "shell/display.h"
#include "sim/falcondevice.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QProgressBar>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

namespace {

// Appended to every simulated device's options. It sets the meters' clock to 2026-03-15 13:45,
// which is where the 15.03.26 and 13:45 in the expected texts come from.
const QString kTime = QStringLiteral(",time=2026-03-15T13:45");

QString Golden(const QString &name)
{
    // Only builds the path; it is handed to a replay: device spec instead of being read here.
    return qEnvironmentVariable("TESSAM_SRC") + QStringLiteral("/tests/data/falcon/") + name;
}

// Runs `action` while a timer waits for the modal dialog `form`, lets
// `inside` act on it, then closes it. Returns whether it was shown.
bool WithDialog(QDialog *form, const std::function<void()> &action, const std::function<void()> &inside = {})
{
    // The timer polls every 5 ms while action() runs. This works because the modal dialog's exec()
    // runs its own event loop, in which the timer keeps firing.
    bool shown = false;
    QTimer poll;
    poll.setInterval(5);
    // The form is the connection's context object, so the slot is dropped if the form goes away.
    QObject::connect(&poll, &QTimer::timeout, form, [&] {
        if (!form->isVisible())
            return;
        // Stopping at the first visible tick makes inside run once. reject() then ends the
        // dialog's exec(), which lets action() return.
        poll.stop();
        shown = true;
        if (inside)
            inside();
        form->reject();
    });
    poll.start();
    action();
    // If the dialog never opened, shown stays false and the timer is destroyed with this scope.
    return shown;
}

// Shortcut to the main form's numbered dialog.
QDialog *Form(PageFixture &fx, int n) { return fx.form().Form(n); }

} // namespace

class TstFalconE2e : public QObject {
    Q_OBJECT
private slots:
    // As in the decoder tests, dates and times are compared with '.' and ':' separators.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void connectShowsMemberPage_data();
    void connectShowsMemberPage();
    void falconLength50ReadTwiceThenLeft();
    void falconConnectUnacceptedLength();
    void falconWriteWithoutEditTime();
    void falconWriteVolumesClockWithReadBack();
    void falconInputErrors_data();
    void falconInputErrors();
    void falconTelegramCommands();
    void falconVersion1();
    void falconMonthlyValues();
    void falconDialogWriteAndProtect();
    void tmpaWriteAndFreeze();
    void er500ReadAndWrite();
    void tmpfWriteSequenceAndLists();
    void telconfSet_data();
    void telconfSet();
    void mjReadAndDialog();
    void mjPulseSettings_data();
    void mjPulseSettings();
    void mjPasswordNeverLogged();
    void tmpfWriteFailureReported();
    void timePickerFoundByItsName();
};

void TstFalconE2e::connectShowsMemberPage_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // tab is the 1-based tab number, and the test subtracts one for QTabWidget's index. The rows
    // at address 254 check that the member page is reached there too.
    QTest::newRow("falcon at 30") << "falcon:model=falcon" << "30" << 27 << "Elster Falcon" << "ZStEF_MaskEdit" << "00123456";
    QTest::newRow("falcon long at 254") << "falcon:model=falcon,long=1" << "254" << 27 << "Elster Falcon" << "ZStEF_MaskEdit" << "00123456";
    QTest::newRow("tmp-a") << "falcon:model=tmpa" << "31" << 22 << "Elster TMP-A" << "ZStMEW_MaskEdit" << "00123456";
    QTest::newRow("tmp-a long") << "falcon:model=tmpa,long=1" << "254" << 22 << "Elster TMP-A" << "StZStMEW_MaskEdit" << "00120000";
    QTest::newRow("tmp-f") << "falcon:model=tmpf" << "40" << 36 << "Elster TMP-F" << "StZStETF_MaskEdit" << "00110000";
    QTest::newRow("falcon mj") << "falcon:model=mj" << "33" << 37 << "Falcon MJ" << "ZStrEFMJ_MaskEdit" << "00000321";
    QTest::newRow("falcon mj d8 at 254") << "falcon:model=mj,length=d8" << "254" << 37 << "Falcon MJ" << "FMJNttp_MaskEdit" << "20.01.26_07:45";
}

void TstFalconE2e::connectShowsMemberPage()
{
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(int, tab);
    QFETCH(QString, type);
    QFETCH(QString, field);
    QFETCH(QString, value);
    PageFixture fx({device + kTime});
    fx.connectAt(address);
    // No message captions may be raised during the connect.
    QCOMPARE(fx.captions(), QStringList());
    QTabWidget *tabs = fx.form().PageControl1;
    // The member's tab must be both visible and current, with its type and one decoded field
    // filled in.
    QVERIFY(tabs->isTabVisible(tab - 1));
    QCOMPARE(tabs->currentIndex(), tab - 1);
    QCOMPARE(fx.text("Typ_Edit"), type);
    QCOMPARE(fx.text(field), value);
    if (tab == 36) // the TMP-F is read after the selection 7F
        QVERIFY(fx.sndUdData().contains(QStringLiteral("7F")));
}

void TstFalconE2e::falconLength50ReadTwiceThenLeft()
{
    // Replays a recorded answer with L = 0x50 instead of running a simulated meter.
    PageFixture fx({QStringLiteral("replay:file=") + Golden(QStringLiteral("falcon_l50.hex"))});
    // An ELS answer with L = 0x50 is no Falcon for the identification; the
    // page's own Read shows the rule.
    fx.setAddress("30");
    // Connect is not run, so the Falcon tab (index 26, tab 27 in connectShowsMemberPage) is made
    // visible by hand and the address is set directly.
    fx.form().PageControl1->setTabVisible(26, true);
    // A sentinel value: decoding the refused answer would overwrite it.
    fx.set("ZStEF_MaskEdit", "11111111");
    fx.clearSent();
    fx.click("ReadEF_Button");
    QCOMPARE(fx.sent().size(), 2);          // two REQ_UD2, nothing else
    // Length 0x50 is not accepted for a Falcon (see acceptedLengths), so the field keeps the
    // sentinel and no message appears.
    QCOMPARE(fx.text("ZStEF_MaskEdit"), QStringLiteral("11111111"));
    QCOMPARE(fx.captions(), QStringList());
}

// An answer identified as a Falcon whose length the page does not know: the
// connect shows the Falcon tab and its identity, runs the page's Read (which
// reads twice) and decodes nothing; no message.
void TstFalconE2e::falconConnectUnacceptedLength()
{
    PageFixture fx({QStringLiteral("replay:file=") + Golden(QStringLiteral("falcon_l88.hex"))});
    // The same sentinel as in the L = 0x50 case, set before connecting.
    fx.set("ZStEF_MaskEdit", "11111111");
    fx.connectAt("30");
    QCOMPARE(fx.captions(), QStringList());
    QTabWidget *tabs = fx.form().PageControl1;
    QVERIFY(tabs->isTabVisible(26));
    QCOMPARE(tabs->currentIndex(), 26);
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("Elster Falcon"));
    QCOMPARE(fx.text("Hersteller_Edit"), QStringLiteral("ELS"));
    // The sentinel survives because the unaccepted length decodes nothing.
    QCOMPARE(fx.text("ZStEF_MaskEdit"), QStringLiteral("11111111"));
    // The connect's own read, then the page's two; nothing else.
    const QStringList sent = fx.sent();
    QCOMPARE(sent.size(), 3);
    // Every frame is a short read request to address 30 (0x1E). The two accepted prefixes differ
    // only in their second byte.
    for (const QString &f : sent)
        QVERIFY2(f.startsWith(QLatin1String("10 7B 1E")) || f.startsWith(QLatin1String("10 5B 1E")), qPrintable(f));
    // The connection button is enabled again once the connect has finished.
    QVERIFY(fx.find<QWidget>("Verbindung_Button")->isEnabled());
}

void TstFalconE2e::falconWriteWithoutEditTime()
{
    PageFixture fx({QStringLiteral("falcon:model=falcon") + kTime});
    fx.connectAt("30");
    fx.set("PAdrEF_MaskEdit", "31");
    fx.clearSent();
    fx.click("WriteEF_Button");
    // Only the address changed, so a single data telegram goes out. It is shorter than in the next
    // test, where the clock and volumes are written.
    QCOMPARE(fx.sndUdData(), QStringList({"01 7A 1F 07 79 56 34 12 30 93 15 0A 07"}));
    // Checks the simulated meter's state, not just the bytes: it now answers at 31.
    QCOMPARE(fx.device<sim::FalconDevice>(0)->address, uint8_t(31));
}

void TstFalconE2e::falconWriteVolumesClockWithReadBack()
{
    PageFixture fx({QStringLiteral("falcon:model=falcon") + kTime});
    fx.connectAt("30");
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    fx.find<QCheckBox>("ZPenaEF_CheckBox")->setChecked(true);
    fx.find<QCheckBox>("VEnaEF_CheckBox")->setChecked(true);
    // With ZPenaEF ticked the date picker is enabled; after the write's read-back it is disabled
    // again.
    QVERIFY(fx.find<QDateEdit>("AZPDEF_DateTimePicker")->isEnabled());
    fx.find<QDateEdit>("AZPDEF_DateTimePicker")->setDate(QDate(2026, 6, 15));
    fx.find<QDateEdit>("NStDEF_DateTimePicker")->setDate(QDate(2027, 1, 31));
    fx.set("ZStEF_MaskEdit", "00200000");
    fx.set("ZStrEF_MaskEdit", "00000005");
    fx.find<QComboBox>("MedEF_ComboBox")->setCurrentIndex(2);
    fx.clearSent();
    fx.click("WriteEF_Button");
    const QStringList data = fx.sndUdData();
    // All the edits travel in one data telegram.
    QCOMPARE(data.size(), 1);
    QCOMPARE(data[0], QStringLiteral("01 7A 1E 07 79 56 34 12 30 93 15 0A 16 0C 13 00 00 20 00 0C 93 3C 05 00 00 00 "
                                     "04 6D 2D 0D 4F 36 42 EC 7E 7F 31"));
    sim::FalconDevice *d = fx.device<sim::FalconDevice>(0);
    // The simulated meter took the new volume 00200000 and the next due date 31.01.27.
    QCOMPARE(d->volume, uint64_t(200000));
    QCOMPARE(d->nextDue, (sim::FalconDevice::Date{31, 1, 27}));
    // Read back: the new state, time fields locked again.
    QCOMPARE(fx.text("ZStEF_MaskEdit"), QStringLiteral("00200000"));
    // The read-back unticks ZPenaEF, disables the picker and makes the volume field read-only
    // again.
    QVERIFY(!fx.checked("ZPenaEF_CheckBox"));
    QVERIFY(!fx.find<QDateEdit>("AZPDEF_DateTimePicker")->isEnabled());
    QVERIFY(fx.find<QLineEdit>("ZStEF_MaskEdit")->isReadOnly());
}

void TstFalconE2e::falconInputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // Each row empties or sets one field and expects the write to stop with that field's message.
    // The address range is 0..250, so 251 fails exactly like a blank.
    QTest::newRow("address blank") << "PAdrEF_MaskEdit" << "" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("address 251") << "PAdrEF_MaskEdit" << "251" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("id blank") << "IDEF_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("volume blank") << "ZStEF_MaskEdit" << "" << "Empty counter!";
    QTest::newRow("backward volume blank") << "ZStrEF_MaskEdit" << "" << "Empty counter!";
    QTest::newRow("flow blank") << "MVfEF_MaskEdit" << "" << "Empty counter!";
}

void TstFalconE2e::falconInputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("falcon:model=falcon") + kTime});
    fx.show();
    fx.connectAt("30");
    fx.find<QCheckBox>("VEnaEF_CheckBox")->setChecked(true);
    fx.set(field, value);
    fx.clearSent();
    // clearSent beforehand lets the fixture see that the refused write sent nothing new.
    fx.click("WriteEF_Button");
    fx.expectInputError(field, message);
}

void TstFalconE2e::falconTelegramCommands()
{
    PageFixture fx({QStringLiteral("falcon:model=falcon") + kTime});
    fx.connectAt("30");
    // After connect the monthly-values button is disabled.
    QVERIFY(!fx.find<QWidget>("MoEF_Button")->isEnabled());
    fx.clearSent();
    fx.click("SltEF_Button");
    QCOMPARE(fx.sent().size(), 2); // the command, then the read
    // After the switch the long-telegram radio is checked and the monthly-values button is
    // enabled.
    QVERIFY(fx.checked("LEF_RadioButton"));
    QVERIFY(fx.find<QWidget>("MoEF_Button")->isEnabled());
    // To 255: no read afterwards.
    fx.setAddress("255");
    fx.clearSent();
    fx.click("SktEF_Button");
    QCOMPARE(fx.sent().size(), 1);
    // The short-telegram command reached the meter at 255 even without a read, and the meter now
    // sends short telegrams.
    QVERIFY(!fx.device<sim::FalconDevice>(0)->longTelegram);
    // Erase asks first; No sends nothing, Yes erases.
    fx.setAddress("30");
    // The queued No answers the confirmation, whose caption and text are checked.
    fx.messages.queuedAnswers = {TMessageService::Answer::No};
    fx.clearSent();
    fx.click("EraEF_Button");
    QCOMPARE(fx.sent(), QStringList());
    QCOMPARE(fx.messages.messages.last().caption, QStringLiteral("Erase monthly values"));
    QCOMPARE(fx.messages.messages.last().text,
             QStringLiteral("All monthly values will be irreversible erased to 0.\r\nDo you really want to do that ?"));
    // With the queued answer used up, the second click goes on to erase, and month 0 of the
    // simulated meter is then 0.
    fx.click("EraEF_Button");
    QCOMPARE(fx.device<sim::FalconDevice>(0)->months[0].value, uint64_t(0));
}

void TstFalconE2e::falconVersion1()
{
    PageFixture fx({QStringLiteral("falcon:model=falcon,version=1,long=1") + kTime});
    fx.connectAt("30");
    // A version 1 meter shows KEF checked and all four telegram buttons disabled, even with
    // long=1.
    QVERIFY(fx.checked("KEF_RadioButton"));
    for (const char *b : {"SktEF_Button", "SltEF_Button", "EraEF_Button", "MoEF_Button"})
        QVERIFY2(!fx.find<QWidget>(b)->isEnabled(), b);
}

void TstFalconE2e::falconMonthlyValues()
{
    PageFixture fx({QStringLiteral("falcon:model=falcon,long=1") + kTime});
    fx.connectAt("30");
    QString title;
    // ListShownBy runs the click and returns the shown list's lines and its title.
    const QStringList lines = ListShownBy(fx.form(), [&] { fx.click("MoEF_Button"); }, &title);
    QCOMPARE(title, QStringLiteral("Monthly values"));
    QCOMPARE(lines.size(), 14);
    // Same layout as the decoded list: a header plus 13 months, the first line carrying the
    // meter's date 15.03.26.
    QCOMPARE(lines[1], QStringLiteral("15.03.26      00123456 Litre   0"));
    QCOMPARE(lines[2], QStringLiteral("28.02.26      00121000 Litre   1"));
}

void TstFalconE2e::falconDialogWriteAndProtect()
{
    // With the warnings option set, the simulated meter reports a manipulation stamp, and the
    // dialog shows it.
    PageFixture fx({QStringLiteral("falcon:model=falcon,long=1,warnings=0x20") + kTime});
    fx.connectAt("30");
    QDialog *f3 = Form(fx, 3);
    bool manipVisible = false;
    // Visibility is read while the dialog is open, because its widgets are hidden once it closes;
    // texts stay readable afterwards.
    QVERIFY(WithDialog(f3, [&] { fx.click("ECEF_Button"); }, [&] {
        manipVisible = fx.find<QLineEdit>("Wtddt_MaskEdit")->isVisible();
    }));
    QVERIFY(manipVisible);
    QCOMPARE(fx.text("Wtddt_MaskEdit"), QStringLiteral("12.02.26 14:00"));
    QCOMPARE(fx.text("Fv_Edit"), QStringLiteral("V2T3"));
    QCOMPARE(fx.text("CFSS_Panel"), QStringLiteral("off"));
    // Write the configuration: the long telegram adds 00 00 before the firmware.
    fx.find<QCheckBox>("Wtd_CheckBox")->setChecked(false);
    fx.find<QComboBox>("VU_ComboBox")->setCurrentIndex(1);
    fx.clearSent();
    fx.click("CFWrite_Button");
    // With Wtd unticked and the second unit chosen, the block ends 00 00 23 80, the long-telegram
    // form seen in configBlock.
    QCOMPARE(fx.sndUdData().value(0), QStringLiteral("0F 0E 42 00 01 02 01 00 02 0F DC 05 00 00 23 80"));
    // The meter's warnings are cleared, and the stamp field is hidden again.
    QCOMPARE(fx.device<sim::FalconDevice>(0)->warnings, uint8_t(0));
    QVERIFY(!fx.find<QLineEdit>("Wtddt_MaskEdit")->isVisible());
    // Write protection toggles; the panel and the write button follow.
    fx.click("CFSS_Button");
    QVERIFY(fx.device<sim::FalconDevice>(0)->writeProtected);
    QCOMPARE(fx.text("CFSS_Panel"), QStringLiteral("on"));
    QCOMPARE(fx.text("SSEF_LABEL"), QStringLiteral("Write protection is on"));
    // While protected, the write button and warning panel are disabled; a second click turns
    // protection off and enables writing again.
    QVERIFY(!fx.find<QWidget>("CFWrite_Button")->isEnabled());
    QVERIFY(!fx.find<QWidget>("Warning_Panel")->isEnabled());
    fx.click("CFSS_Button");
    QCOMPARE(fx.text("CFSS_Panel"), QStringLiteral("off"));
    QVERIFY(fx.find<QWidget>("CFWrite_Button")->isEnabled());
}

void TstFalconE2e::tmpaWriteAndFreeze()
{
    PageFixture fx({QStringLiteral("falcon:model=tmpa") + kTime});
    fx.connectAt("31");
    // The TMP-A connects with eight digits selected; the test switches to seven digits and the
    // long telegram.
    QVERIFY(fx.checked("ZStMEW8_RadioButton"));
    fx.find<QRadioButton>("ZStMEW7_RadioButton")->setChecked(true);
    fx.find<QRadioButton>("LMEW_RadioButton")->setChecked(true);
    fx.set("ZStMEW_MaskEdit", "00000777");
    fx.clearSent();
    fx.click("WriteMEW_Button");
    // The volume 00000777 appears as 77 07 00 00, lowest byte first. Afterwards the meter keeps
    // seven digits and long telegrams.
    QCOMPARE(fx.sndUdData(), QStringList({"01 7A 1F 07 79 56 34 12 31 FF FF FF 07 0C 13 77 07 00 00 0F 80"}));
    sim::FalconDevice *d = fx.device<sim::FalconDevice>(0);
    QVERIFY(!d->eightDigits);
    QVERIFY(d->longTelegram);
    fx.clearSent();
    fx.click("FreMEW_Button");
    // Freezing copies the current volume 777 into the due-date volume.
    QCOMPARE(d->dueVolume, uint64_t(777));
}

void TstFalconE2e::er500ReadAndWrite()
{
    PageFixture fx({QStringLiteral("falcon:model=er500,volume=1234567890") + kTime});
    // No connect: the address and the tab (index 31) are set by hand, then the page's own Read
    // runs.
    fx.setAddress("32");
    fx.form().PageControl1->setTabVisible(31, true);
    fx.click("ReadER500_Button");
    // volume=1234567890 is twelve digits, 001234567890. The field keeps the last eight and the
    // unit adds the full reading, as in er500TwelveDigits.
    QCOMPARE(fx.text("ZStER500_MaskEdit"), QStringLiteral("34567890"));
    QCOMPARE(fx.text("ER500VU_StaticText"), QStringLiteral("Litre, reading 001234567890"));
    // On the page the flow has a leading space, unlike the decoder's 0042.
    QCOMPARE(fx.text("MVfER500_MaskEdit"), QStringLiteral(" 0042"));
    fx.find<QCheckBox>("VEnaER500_CheckBox")->setChecked(true);
    fx.set("ZStER500_MaskEdit", "00000100");
    fx.clearSent();
    fx.click("WriteER500_Button");
    // 00000100 is sent as 00 01 00 00, lowest byte first, and the meter's volume becomes 100.
    QCOMPARE(fx.sndUdData(), QStringList({"01 7A 20 07 79 56 34 12 32 93 15 0A 07 0C 13 00 01 00 00 0C 93 3C 21 03 00 00"}));
    QCOMPARE(fx.device<sim::FalconDevice>(0)->volume, uint64_t(100));
}

void TstFalconE2e::tmpfWriteSequenceAndLists()
{
    PageFixture fx({QStringLiteral("falcon:model=tmpf,errors=0x41") + kTime});
    fx.connectAt("40");
    QVERIFY(fx.checked("RamETF_CheckBox"));
    QVERIFY(fx.checked("MaETF_CheckBox"));
    // errors=0x41 shows unchanged as status text 41 and ticks the Ram and Ma boxes.
    QCOMPARE(fx.text("StatusETF_Edit"), QStringLiteral("41"));
    QCOMPARE(fx.index("PVETF_ComboBox"), 2);
    QCOMPARE(fx.text("LPPETF_StaticText"), QStringLiteral("l/pulse"));
    // The meter starts at pulse value index 2 (l/pulse); the test picks index 3 and unticks
    // monitoring before writing.
    fx.find<QComboBox>("PVETF_ComboBox")->setCurrentIndex(3);
    fx.find<QCheckBox>("MonETF_CheckBox")->setChecked(false);
    fx.clearSent();
    fx.click("WriteETF_Button");
    // The TMP-F write goes out as five separate data telegrams rather than one.
    QCOMPARE(fx.sndUdData(), QStringList({"01 7A 28", "07 79 56 34 12 40 FF FF FF 07", "09 FF 06 01", "0A FF 07 25 00", "00 FF 0D"}));
    QVERIFY(!fx.device<sim::FalconDevice>(0)->monitoring);
    fx.click("DEETF_Button");
    // DEETF clears the meter's error bits.
    QCOMPARE(fx.device<sim::FalconDevice>(0)->errorBits, uint8_t(0));
    QString title;
    QStringList lines = ListShownBy(fx.form(), [&] { fx.click("Mo2ETF_Button"); }, &title);
    // List 2 holds month-end and middle values: 15 lines, with the middle values from index 8, as
    // decoded.
    QCOMPARE(lines.size(), 15);
    QVERIFY(lines[8].startsWith(QStringLiteral("Monatsmittenwert 1")));
    // A user telegram: list 2 is refused with the meter's text.
    fx.device<sim::FalconDevice>(0)->userRecords = {QByteArray::fromHex("486C")};
    // take() empties the message log, so the one message counted is the refusal.
    fx.messages.take();
    fx.click("Mo2ETF_Button");
    QCOMPARE(fx.messages.messages.size(), 1);
    QCOMPARE(fx.messages.messages[0].text, QString::fromUtf8(falcon::kTmpfUserTelegram));
}

void TstFalconE2e::telconfSet_data()
{
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QStringList>("data");
    // data lists what each sent frame carries: "(reset)" for a 68 03 03 68 frame, otherwise its
    // data bytes. DefTel sends only the reset, whatever else is ticked. Records go out in table
    // order, not tick order: MM15CV is ticked first, but 48 6C leads.
    QTest::newRow("nothing ticked: reset only") << QStringList() << QStringList({"(reset)"});
    QTest::newRow("standard telegram wins") << QStringList({"DefTel_CheckBox", "AD_086C_CheckBox"}) << QStringList({"(reset)"});
    QTest::newRow("month 1 date, middle 15 value")
        << QStringList({"MM15CV_880F13_CheckBox", "M1D_486C_CheckBox"}) << QStringList({"(reset)", "48 6C", "88 0F 13"});
    QTest::newRow("record 6") << QStringList({"NYD_C80FEC7E_CheckBox"}) << QStringList({"(reset)", "C8 0F EC 7E"});
}

void TstFalconE2e::telconfSet()
{
    QFETCH(QStringList, ticked);
    QFETCH(QStringList, data);
    PageFixture fx({QStringLiteral("falcon:model=tmpf") + kTime});
    fx.connectAt("40");
    QDialog *f4 = Form(fx, 4);
    // The boxes are ticked and Set is clicked inside the open dialog, since it is modal.
    QVERIFY(WithDialog(f4, [&] { fx.click("TelETF_Button"); }, [&] {
        for (const QString &t : ticked)
            fx.find<QCheckBox>(t)->setChecked(true);
        fx.clearSent();
        fx.click("F4Set_Button");
    }));
    QStringList got;
    for (const QString &f : fx.sent())
        got << (f.startsWith(QLatin1String("68 03 03 68")) ? QStringLiteral("(reset)") : f.mid(21, f.size() - 27));
    QCOMPARE(got, data);
    sim::FalconDevice *d = fx.device<sim::FalconDevice>(0);
    // The meter keeps one user record per data frame; the reset adds none.
    QCOMPARE(d->userRecords.size(), data.size() - 1);
    for (const QString &t : ticked)
        fx.find<QCheckBox>(t)->setChecked(false);
}

void TstFalconE2e::mjReadAndDialog()
{
    // errors=0x44 ticks FMJLb and FMJMa in dialog 5.
    PageFixture fx({QStringLiteral("falcon:model=mj,errors=0x44") + kTime});
    fx.connectAt("33");
    QCOMPARE(fx.text("MaxVfEFMJ_Label"), QStringLiteral("Max. flow rate (17.02.26):"));
    QDialog *f5 = Form(fx, 5);
    // The dialog is only opened and closed; its controls keep their state for the checks that
    // follow.
    QVERIFY(WithDialog(f5, [&] { fx.click("ECEFMJ_Button"); }));
    QVERIFY(fx.checked("FMJLb_CheckBox"));
    QVERIFY(fx.checked("FMJMa_CheckBox"));
    QCOMPARE(fx.index("FMJMan_ComboBox"), 0);
    QCOMPARE(fx.text("FMJGen_MaskEdit"), QStringLiteral("12"));
    QString title;
    const QStringList h = ListShownBy(fx.form(), [&] { fx.click("MoEFMJ_Button"); }, &title);
    QCOMPARE(title, QStringLiteral("Hist. monthly values and max. flow rate"));
    QCOMPARE(h.size(), 13);
    // Manufacturer and generation; a bad generation sends nothing.
    fx.set("FMJGen_MaskEdit", "2G");
    fx.clearSent();
    // "2G" is not a valid hex generation, so nothing goes out and an input-error message is
    // raised.
    fx.click("FMJMGSet_Button");
    QCOMPARE(fx.sent(), QStringList());
    QCOMPARE(fx.messages.messages.last().caption, QStringLiteral("input error\t"));
    fx.find<QComboBox>("FMJMan_ComboBox")->setCurrentIndex(3);
    fx.set("FMJGen_MaskEdit", "2A");
    fx.click("FMJMGSet_Button");
    // The meter's ID 33123456 goes out lowest byte first as 56 34 12 33, then the bytes for
    // manufacturer index 3 (EE 21) and generation 2A.
    QCOMPARE(fx.sndUdData(), QStringList({"07 79 56 34 12 33 EE 21 2A 07"}));
    // The page's ID goes along as the device reported it (hex digits too);
    // an edited ID with hex digits or a blank one sends nothing.
    fx.set("IDEFMJ_MaskEdit", "1234ABCD");
    fx.clearSent();
    fx.click("FMJMGSet_Button");
    // The edited ID 1234ABCD is sent as CD AB 34 12.
    QCOMPARE(fx.sndUdData(), QStringList({"07 79 CD AB 34 12 EE 21 2A 07"}));
    // A trailing space and a blank ID are each refused before anything is sent, with the
    // cancelling caption.
    for (const auto &[text, message] : {std::pair{"1234ABC ", "Invalid digits! Only the digits 0..9 can be written."},
                                        std::pair{"", "Empty ID number!"}}) {
        fx.find<QLineEdit>("IDEFMJ_MaskEdit")->setText(QString::fromLatin1(text));
        fx.clearSent();
        fx.messages.take();
        fx.click("FMJMGSet_Button");
        QCOMPARE(fx.sent(), QStringList());
        QCOMPARE(fx.messages.messages.value(0).caption, QStringLiteral("Cancelling Write after input error"));
        QCOMPARE(fx.messages.messages.value(0).text, QString::fromLatin1(message));
    }
    // Alarms: activation and reset.
    fx.find<QCheckBox>("FMJBae_CheckBox")->setChecked(false);
    fx.clearSent();
    fx.click("FMJFset_Button");
    // Unticking FMJBae turns the alarm-activation telegram into 01 FD 18 C8.
    QCOMPARE(fx.sndUdData(), QStringList({"01 FD 18 C8"}));
    fx.click("FMJEraa_Button");
    // FMJEraa resets the meter's low-battery alarm.
    QVERIFY(!fx.device<sim::FalconDevice>(0)->lowBattery);
}

void TstFalconE2e::mjPulseSettings_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<QString>("caption");
    // Rate and width go out as BCD, lowest byte first: 9999 as 99 99, 1000 as 00 10, width 50 as
    // 50 00 and 500 as 00 05. Rate 0 or 1001, and width 49 or blank, send nothing and raise one
    // caption.
    QTest::newRow("9999 and 50") << "9999" << "50" << QStringList({"0A 93 2A 99 99", "0A FD 9A B6 73 50 00"}) << "";
    QTest::newRow("1000 and 500") << "1000" << "500" << QStringList({"0A 93 2A 00 10", "0A FD 9A B6 73 00 05"}) << "";
    QTest::newRow("increment 0") << "0" << "50" << QStringList() << "input errror";
    QTest::newRow("increment 1001") << "1001" << "50" << QStringList() << "input errror";
    QTest::newRow("width 49") << "10" << "49" << QStringList() << "input error";
    QTest::newRow("width blank") << "10" << "" << QStringList() << "input error";
}

void TstFalconE2e::mjPulseSettings()
{
    QFETCH(QString, rate);
    QFETCH(QString, width);
    QFETCH(QStringList, data);
    QFETCH(QString, caption);
    PageFixture fx({QStringLiteral("falcon:model=mj") + kTime});
    fx.connectAt("33");
    fx.set("FMJPR_MaskEdit", rate);
    fx.set("FMJPW_MaskEdit", width);
    fx.clearSent();
    fx.messages.take();
    fx.click("FMJPset_Button");
    QCOMPARE(fx.sndUdData(), data);
    // Captions are compared exactly: none for accepted rows, one for refused ones.
    QCOMPARE(fx.captions(), caption.isEmpty() ? QStringList() : QStringList({caption}));
}

void TstFalconE2e::mjPasswordNeverLogged()
{
    PageFixture fx({QStringLiteral("falcon:model=mj") + kTime});
    fx.connectAt("33");
    fx.find<QCheckBox>("FMJSS_CheckBox")->setChecked(true);
    fx.find<QLineEdit>("FMJPW_Edit")->setText(QStringLiteral("abc"));
    fx.clearSent();
    fx.click("FMJSset_Button");
    // On the wire: the password as it is.
    QCOMPARE(fx.sndUdData(), QStringList({"0D FD 16 03 61 62 63"}));
    // The meter stores the password in plain form.
    QCOMPARE(fx.device<sim::FalconDevice>(0)->password, QByteArray("abc"));
    // In the log: masked, checksum too.
    const QString log = fx.find<QPlainTextEdit>("Memo1")->toPlainText();
    // The masked run covers the three password bytes and the checksum, with the stop byte 16 left
    // visible.
    QVERIFY(log.contains(QStringLiteral("0D FD 16 03 ** ** ** ** 16")));
    QVERIFY(!log.contains(QStringLiteral("61 62 63")));
    // Empty password.
    fx.find<QCheckBox>("FMJSS_CheckBox")->setChecked(false);
    // Unticking protection turns the meter's write protection off.
    fx.click("FMJSset_Button");
    QVERIFY(!fx.device<sim::FalconDevice>(0)->writeProtected);
    fx.find<QLineEdit>("FMJPW_Edit")->clear();
    fx.find<QCheckBox>("FMJSS_CheckBox")->setChecked(true);
    fx.clearSent();
    fx.click("FMJSset_Button");
    // Protection on with an empty password sends only the length byte 00, as in passwordRecords.
    QCOMPARE(fx.sndUdData(), QStringList({"0D FD 16 00"}));
}

// Every telegram of the TMP-F's write sequence goes out and is evaluated by
// itself, but when they fail the write has failed: no read-back, no 100 %.
void TstFalconE2e::tmpfWriteFailureReported()
{
    PageFixture fx({QStringLiteral("falcon:model=tmpf") + kTime});
    fx.connectAt("40");
    fx.form().RAW_CheckBox->setChecked(true);
    fx.setAddress("41"); // nobody answers there
    fx.clearSent();
    fx.messages.take();
    // Progress is reset to 0, so the final check sees only this write.
    fx.form().SetProgress(0);
    fx.click("WriteETF_Button");
    QStringList sent = fx.sndUdData();
    // Unanswered telegrams may go out more than once; removing duplicates counts each telegram
    // once, in order.
    sent.removeDuplicates();
    // All five telegrams are still tried although none is answered.
    QCOMPARE(sent, QStringList({"01 7A 28", "07 79 56 34 12 40 FF FF FF 07", "09 FF 06 01", "0A FF 07 10 00", "00 FF 0C"}));
    QCOMPARE(fx.captions().size(), 5); // each telegram reported by itself
    for (const QString &frame : fx.sent())
        QVERIFY2(!frame.startsWith(QLatin1String("10 ")), qPrintable(frame)); // no read-back
    // Progress stops short of 100, and the write button is enabled again.
    QVERIFY(fx.form().ProgressBar1->value() < 100);
    QVERIFY(fx.find<QPushButton>("WriteETF_Button")->isEnabled());
}

// The clock's time picker is the control a lookup by its name reaches, on the
// page and in the window, and the only one by that name.
void TstFalconE2e::timePickerFoundByItsName()
{
    PageFixture fx({QStringLiteral("falcon:model=falcon") + kTime});
    fx.connectAt("30");
    TFalconFamilyPage *page = nullptr;
    // findChildren returns every family page; the one whose member is the Falcon is chosen.
    for (TFalconFamilyPage *p : fx.form().findChildren<TFalconFamilyPage *>())
        if (p->member() == falcon::Member::Falcon)
            page = p;
    QVERIFY(page);
    const QString name = QStringLiteral("AZPTEF_DateTimePicker");
    auto *time = qobject_cast<QTimeEdit *>(page->WidgetNamed(name));
    QVERIFY(time);
    // The whole form holds exactly one widget of that name: the picker WidgetNamed returned.
    QCOMPARE(fx.form().findChildren<QWidget *>(name), QList<QWidget *>({time}));
    QVERIFY(time->isVisibleTo(page->root()));
    // 13:45 comes from the device's time option.
    QCOMPARE(time->time(), QTime(13, 45));
    fx.find<QCheckBox>("ZPenaEF_CheckBox")->setChecked(true);
    // Ticking ZPenaEF enables the picker.
    QVERIFY(time->isEnabled());
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TstFalconE2e)
#include "tst_falcon_e2e.moc"
