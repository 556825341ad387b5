// CS/M-Bus converter page end to end through the simulated converter:
// connect, read, write (payload order, optional ID and fabrication number,
// unit byte) with read-back, the two CS commands and every input error.
#include "shell/tapplication.h"
#include "sim/csmbusdevice.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Spec of the simulated converter. The connect test expects address 60, the ID and fabrication
// number as given, and age 7 shown as LRCSMB_StaticText "7".
const char *const kDevice = "csmbus:address=60,id=46000001,fab=21070815,age=7";

// CI of each SND_UD the master sent.
QStringList sndUdCis(const PageFixture &fx)
{
    QStringList out;
    // Frames are logged as hex bytes of three characters each ("XX "), so offset 18 is the seventh
    // byte, the CI of a long frame laid out as 68 L L 68 C A CI. Frames not starting with "68 "
    // are skipped.
    for (const QString &f : fx.sent())
        if (f.startsWith(QLatin1String("68 ")))
            out << f.mid(18, 2);
    return out;
}

} // namespace

// End-to-end tests of the CS/M-Bus page, driving its widgets through PageFixture against one
// simulated converter.
class TstCsMbusE2E : public QObject {
    Q_OBJECT
private slots:
    void connectAt_data()
    {
        QTest::addColumn<QString>("address");
        // The converter answers at its own address and at 254; either way the page opens the
        // CS/M-Bus tab.
        QTest::newRow("own address") << "60";
        QTest::newRow("254") << "254";
    }
    void connectAt()
    {
        QFETCH(QString, address);
        PageFixture fx({kDevice});
        fx.connectAt(address);
        QCOMPARE(fx.captions(), QStringList());
        // Tab 25 is the CS/M-Bus page; connecting both shows it and makes it current.
        QVERIFY(fx.form().PageControl1->isTabVisible(25));
        QCOMPARE(fx.form().PageControl1->currentIndex(), 25);
        QCOMPARE(fx.form().PageControl1->tabText(25), QStringLiteral("CS/M-Bus"));
        QCOMPARE(fx.form().Typ_Edit->text(), QStringLiteral("CS/M-Bus"));
        QCOMPARE(fx.form().Generation_Edit->text(), QStringLiteral("90"));
        // Mask edits right-align numbers to three characters, so 60 reads " 60", while the ID and
        // fabrication number fill all eight.
        QCOMPARE(fx.text("PAdrCSMB_MaskEdit"), QStringLiteral(" 60"));
        QCOMPARE(fx.text("IDCSMB_MaskEdit"), QStringLiteral("46000001"));
        QCOMPARE(fx.text("FabCSMB_MaskEdit"), QStringLiteral("21070815"));
        QCOMPARE(fx.text("TimoCSMB_MaskEdit"), QStringLiteral(" 20"));
        QCOMPARE(fx.text("IVCSMB_MaskEdit"), QStringLiteral(" 15"));
        QCOMPARE(fx.text("LRCSMB_StaticText"), QStringLiteral("7"));
        QCOMPARE(fx.text("StatusCSMB_Edit"), QStringLiteral("00"));
        QCOMPARE(fx.index("MedCSMB_ComboBox"), 4);
        QCOMPARE(fx.index("BaudCSMB_ComboBox"), 0);
        QCOMPARE(fx.find<QComboBox>("UnitCSMB_ComboBox")->currentText(), QStringLiteral("automatical"));
        // After a read both number fields are locked, as Decode's rows require.
        QVERIFY(!fx.find<QLineEdit>("IDCSMB_MaskEdit")->isEnabled());
        QVERIFY(!fx.find<QLineEdit>("FabCSMB_MaskEdit")->isEnabled());
    }

    // Both numbers disabled: the payload of the converter's documentation.
    void writeWithoutNumbers()
    {
        PageFixture fx({kDevice});
        fx.connectAt("60");
        fx.set("PAdrCSMB_MaskEdit", "5");
        fx.find<QComboBox>("MedCSMB_ComboBox")->setCurrentIndex(7);
        fx.find<QComboBox>("BaudCSMB_ComboBox")->setCurrentIndex(3);
        fx.set("TimoCSMB_MaskEdit", "20");
        fx.set("IVCSMB_MaskEdit", "15");
        fx.find<QComboBox>("UnitCSMB_ComboBox")->setCurrentIndex(24);
        // Clearing the log makes sndUdData and sndUdCis see only the write.
        fx.clearSent();
        fx.click("WriteCSMB_Button");
        QCOMPARE(fx.captions(), QStringList());
        // Trace: 05 is the new address 5, 07 medium index 7 and 03 baud index 3. 14 and 0F are
        // time-out 20 and interval 15, and the final 00 is unit index 24 as mapped by
        // UnitByteOfIndex.
        QCOMPARE(fx.sndUdData(), QStringList{"01 7A 05 01 FD 09 07 04 7F 03 14 0F 00"});
        // Exactly one SND_UD, with CI 51.
        QCOMPARE(sndUdCis(fx), QStringList{"51"});
        auto *dev = fx.device<sim::CsMbusDevice>(0);
        // The simulator holds the written values; unit byte 0 stands for the automatic unit.
        QCOMPARE(int(dev->address), 5);
        QCOMPARE(int(dev->medium), 7);
        QCOMPARE(int(dev->baudIndex), 3);
        QCOMPARE(int(dev->unitByte), 0);
    }

    // ID with blanks and a fabrication number, a forced unit; the read-back
    // (at the new address) shows them and locks the numbers again.
    void writeNumbersWithReadBack()
    {
        PageFixture fx({kDevice});
        fx.connectAt("60");
        // Each enable box unlocks its number field for writing.
        fx.click("EnaIDCSMB_CheckBox");
        fx.click("EnaFabCSMB_CheckBox");
        QVERIFY(fx.find<QLineEdit>("IDCSMB_MaskEdit")->isEnabled());
        QVERIFY(fx.find<QLineEdit>("FabCSMB_MaskEdit")->isEnabled());
        fx.set("IDCSMB_MaskEdit", "1234");
        // While typed, the ID is right-aligned with blanks; after the write it reads back
        // zero-filled.
        QCOMPARE(fx.text("IDCSMB_MaskEdit"), QStringLiteral("    1234"));
        fx.set("FabCSMB_MaskEdit", "99887766");
        fx.find<QComboBox>("UnitCSMB_ComboBox")->setCurrentIndex(22);
        fx.set("TimoCSMB_MaskEdit", "255");
        fx.set("IVCSMB_MaskEdit", "0");
        // RAW_CheckBox makes the page read back after the write, which gives the second sent
        // frame.
        fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
        fx.clearSent();
        fx.click("WriteCSMB_Button");
        QCOMPARE(fx.captions(), QStringList());
        QCOMPARE(fx.sndUdData(),
                 QStringList{"01 7A 3C 0C 79 34 12 00 00 01 FD 09 04 0C 78 66 77 88 99 04 7F 00 FF 00 96"});
        QCOMPARE(fx.sent().size(), 2);   // the write, then the read-back
        QCOMPARE(fx.text("IDCSMB_MaskEdit"), QStringLiteral("00001234"));
        QCOMPARE(fx.text("FabCSMB_MaskEdit"), QStringLiteral("99887766"));
        QCOMPARE(fx.find<QComboBox>("UnitCSMB_ComboBox")->currentText(), QStringLiteral("1 m^3"));
        QCOMPARE(fx.text("TimoCSMB_MaskEdit"), QStringLiteral("255"));
        QCOMPARE(fx.text("IVCSMB_MaskEdit"), QStringLiteral("  0"));
        // The read-back unchecks both enable boxes.
        QVERIFY(!fx.checked("EnaIDCSMB_CheckBox") && !fx.checked("EnaFabCSMB_CheckBox"));
        QVERIFY(!fx.find<QLineEdit>("IDCSMB_MaskEdit")->isEnabled());
    }

    // A failed write still locks the numbers and, when asked, reads back.
    void failedWriteLocksNumbers_data()
    {
        QTest::addColumn<bool>("autoReadout");
        QTest::addColumn<int>("frames");
        // autoReadout is applied through RAW_CheckBox. With it, the read-back frame is still sent
        // to the silent device, giving two sent frames instead of one.
        QTest::newRow("without read-back") << false << 1;
        QTest::newRow("with read-back") << true << 2;
    }
    void failedWriteLocksNumbers()
    {
        QFETCH(bool, autoReadout);
        PageFixture fx({kDevice});
        fx.connectAt("60");
        fx.click("EnaIDCSMB_CheckBox");
        fx.find<QCheckBox>("RAW_CheckBox")->setChecked(autoReadout);
        // Makes the simulated converter stay silent, so the write fails.
        fx.bus().devices().first()->fault = {sim::Fault::Silence, false};
        fx.clearSent();
        fx.click("WriteCSMB_Button");
        QTEST(int(fx.sent().size()), "frames");
        // The failure is reported, yet the ID box is unchecked and its field locked just as after
        // a successful write, and Write is usable again.
        QVERIFY(!fx.captions().isEmpty());
        QVERIFY(!fx.checked("EnaIDCSMB_CheckBox"));
        QVERIFY(!fx.find<QLineEdit>("IDCSMB_MaskEdit")->isEnabled());
        QVERIFY(fx.find<QPushButton>("WriteCSMB_Button")->isEnabled());
        // Without read-back, the progress bar must still end at 100 after the failed write.
        if (!autoReadout)
            QCOMPARE(fx.form().ProgressBar1->value(), 100);
    }

    void inputErrors_data()
    {
        QTest::addColumn<QStringList>("edits");   // field=value, or a check box name to click
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // Messages are compared exactly as the page shows them.
        const QString adr = "Invalid M-Bus primary address! Valid range 0..250";
        const QString timo = "Timeout too big or not programmed! Valid range 0..255";
        const QString iv = "Interval to big or not programmed! Valid range 0.255";
        QTest::newRow("address blank") << QStringList{"PAdrCSMB_MaskEdit="} << "PAdrCSMB_MaskEdit" << adr;
        // 251 is one over the address limit of 250; 256 and 300 below exceed the 255 limit of
        // time-out and interval.
        QTest::newRow("address 251") << QStringList{"PAdrCSMB_MaskEdit=251"} << "PAdrCSMB_MaskEdit" << adr;
        QTest::newRow("time-out blank") << QStringList{"TimoCSMB_MaskEdit="} << "TimoCSMB_MaskEdit" << timo;
        QTest::newRow("time-out 256") << QStringList{"TimoCSMB_MaskEdit=256"} << "TimoCSMB_MaskEdit" << timo;
        QTest::newRow("interval blank") << QStringList{"IVCSMB_MaskEdit="} << "IVCSMB_MaskEdit" << iv;
        QTest::newRow("interval 300") << QStringList{"IVCSMB_MaskEdit=300"} << "IVCSMB_MaskEdit" << iv;
        // Both fields are bad but the time-out message is expected, so time-out is validated
        // before interval.
        QTest::newRow("time-out before interval")
            << QStringList{"IVCSMB_MaskEdit=", "TimoCSMB_MaskEdit=999"} << "TimoCSMB_MaskEdit" << timo;
        QTest::newRow("ID enabled and blank") << QStringList{"EnaIDCSMB_CheckBox", "IDCSMB_MaskEdit="}
                                              << "IDCSMB_MaskEdit" << "Empty ID number!";
        QTest::newRow("fabrication number enabled and blank")
            << QStringList{"EnaFabCSMB_CheckBox", "FabCSMB_MaskEdit="} << "FabCSMB_MaskEdit"
            << "Fabrication number unprogrammed!";
        // The fabrication box is enabled first, yet the ID error wins, so the ID is validated
        // before the fabrication number.
        QTest::newRow("ID before fabrication number")
            << QStringList{"EnaFabCSMB_CheckBox", "FabCSMB_MaskEdit=", "EnaIDCSMB_CheckBox", "IDCSMB_MaskEdit="}
            << "IDCSMB_MaskEdit" << "Empty ID number!";
    }
    void inputErrors()
    {
        QFETCH(QStringList, edits);
        QFETCH(QString, field);
        QFETCH(QString, message);
        PageFixture fx({kDevice});
        fx.connectAt("60");
        fx.show();
        for (const QString &e : edits) {
            // An entry with '=' sets the field to everything after the first '=', possibly empty;
            // any other entry names a check box to click.
            if (e.contains('='))
                fx.set(e.section('=', 0, 0), e.section('=', 1));
            else
                fx.click(e);
        }
        fx.clearSent();
        fx.click("WriteCSMB_Button");
        // expectInputError checks the reported field and text; Write must be usable again after
        // the refusal.
        fx.expectInputError(field, message);
        QVERIFY(fx.find<QPushButton>("WriteCSMB_Button")->isEnabled());
    }

    // Blank ID and fabrication number fields are no error while not enabled.
    void disabledNumbersAreNotChecked()
    {
        PageFixture fx({kDevice});
        fx.connectAt("60");
        // Blanked while their enable boxes are unchecked, the numbers are not validated, and
        // exactly one SND_UD goes out.
        fx.set("IDCSMB_MaskEdit", "");
        fx.set("FabCSMB_MaskEdit", "");
        fx.clearSent();
        fx.click("WriteCSMB_Button");
        QCOMPARE(fx.captions(), QStringList());
        QCOMPARE(fx.sndUdData().size(), 1);
    }

    void learnId()
    {
        PageFixture fx({kDevice});
        fx.connectAt("60");
        fx.clearSent();
        fx.click("IDReqCSMB_Button");
        QCOMPARE(fx.captions(), QStringList());
        // The ID command is a single SND_UD with CI B6 and no data.
        QCOMPARE(sndUdCis(fx), QStringList{"B6"});
        QCOMPARE(fx.sndUdData(), QStringList{QString()});
        QCOMPARE(fx.form().ProgressBar1->value(), 100);
        // A following read shows ID 87654321 and LR "0".
        fx.click("ReadCSMB_Button");
        QCOMPARE(fx.text("IDCSMB_MaskEdit"), QStringLiteral("87654321"));
        QCOMPARE(fx.text("LRCSMB_StaticText"), QStringLiteral("0"));
    }

    void requestData()
    {
        PageFixture fx({kDevice});
        fx.connectAt("60");
        fx.clearSent();
        fx.click("DatReqCSMB_Button");
        QCOMPARE(fx.captions(), QStringList());
        // The data request is a SND_UD with CI B1 carrying these seven bytes, and the simulator's
        // readNowCount reaches 1.
        QCOMPARE(sndUdCis(fx), QStringList{"B1"});
        QCOMPARE(fx.sndUdData(), QStringList{"0F 00 2F 3F 21 0D 0A"});
        QCOMPARE(fx.device<sim::CsMbusDevice>(0)->readNowCount, 1);
        fx.click("ReadCSMB_Button");
        QCOMPARE(fx.text("LRCSMB_StaticText"), QStringLiteral("0"));
    }

    // Commands accept the broadcast address; a failure is reported and the
    // bar still ends at 100.
    void commandToBroadcast()
    {
        PageFixture fx({kDevice});
        fx.connectAt("60");
        // 255 is the broadcast address, which commands accept.
        fx.setAddress("255");
        fx.clearSent();
        fx.click("IDReqCSMB_Button");
        // Only the command is sent, the bar ends at 100 and the button is usable again.
        QCOMPARE(fx.sent().size(), 1);
        QCOMPARE(fx.form().ProgressBar1->value(), 100);
        QVERIFY(fx.find<QPushButton>("IDReqCSMB_Button")->isEnabled());
    }

    // Choosing a CS rate runs the main window's rate handler: the PC rate of
    // Br_Box goes to the link and an open port is closed. The CS rate itself
    // goes to the converter only with Write.
    void baudBoxRunsTheRateHandler()
    {
        PageFixture fx({kDevice});
        fx.connectAt("60");
        fx.form().COM_Open_CheckBox->setChecked(true);
        QVERIFY(fx.form().Sio().IsOpen());
        // Br_Box now holds 300, but the open link still runs at another rate until the handler
        // applies it.
        fx.form().Br_Box->setCurrentIndex(0);   // " 300", not applied yet
        QVERIFY(fx.form().Sio().BaudValue() != 300);
        fx.clearSent();
        auto *cs = fx.find<QComboBox>("BaudCSMB_ComboBox");
        cs->setCurrentIndex(5);
        // Qt emits activated only on a user choice, not on setCurrentIndex, so the signal is
        // emitted by hand to reach the handler.
        emit cs->activated(5);
        // The handler applies the Br_Box rate and closes the port. Nothing is sent, and the
        // converter keeps baud index 0 until Write.
        QCOMPARE(fx.form().Sio().BaudValue(), 300);
        QVERIFY(!fx.form().Sio().IsOpen());
        QCOMPARE(fx.sent(), QStringList());
        QCOMPARE(fx.index("BaudCSMB_ComboBox"), 5);
        QCOMPARE(int(fx.device<sim::CsMbusDevice>(0)->baudIndex), 0);
    }

    // A write before any read: the lists have no choice yet; the page sends
    // medium 0xFF, the first CS rate and the automatic unit.
    void writeBeforeAnyRead()
    {
        PageFixture fx({kDevice});
        fx.setAddress("60");
        // No connect has run, so the tab is made visible by hand, and all three combo boxes still
        // report -1.
        fx.form().PageControl1->setTabVisible(25, true);
        QCOMPARE(fx.index("MedCSMB_ComboBox"), -1);
        QCOMPARE(fx.index("BaudCSMB_ComboBox"), -1);
        QCOMPARE(fx.index("UnitCSMB_ComboBox"), -1);
        fx.set("PAdrCSMB_MaskEdit", "60");
        fx.set("TimoCSMB_MaskEdit", "20");
        fx.set("IVCSMB_MaskEdit", "15");
        fx.click("WriteCSMB_Button");
        QCOMPARE(fx.captions(), QStringList());
        // Trace: 3C is address 60 and the unselected medium goes as FF. Baud goes as 00, and 14
        // and 0F are 20 and 15. The unit is 00, as UnitByteOfIndex(-1) gives.
        QCOMPARE(fx.sndUdData(), QStringList{"01 7A 3C 01 FD 09 FF 04 7F 00 14 0F 00"});
        QCOMPARE(int(fx.device<sim::CsMbusDevice>(0)->unitByte), 0);
    }

    void enableBoxesRegisterTheirHandlers()
    {
        PageFixture fx({kDevice});
        fx.connectAt("60");
        fx.find<QCheckBox>("EnaIDCSMB_CheckBox")->setChecked(true);
        // CallHandler runs the click handler found by its name; after setChecked(true) it unlocks
        // the ID field.
        QVERIFY(fx.form().CallHandler(QStringLiteral("EnaIDCSMB_CheckBoxClick")));
        QVERIFY(fx.find<QLineEdit>("IDCSMB_MaskEdit")->isEnabled());
        fx.click("EnaFabCSMB_CheckBox");
        // A second click unchecks the box and locks the field again.
        fx.click("EnaFabCSMB_CheckBox");
        QVERIFY(!fx.find<QLineEdit>("FabCSMB_MaskEdit")->isEnabled());
    }
};

int main(int argc, char **argv)
{
    // The tests run inside TApplication rather than the default application that QTEST_MAIN would
    // create.
    TApplication app(argc, argv);
    TstCsMbusE2E tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_csmbus_e2e.moc"
