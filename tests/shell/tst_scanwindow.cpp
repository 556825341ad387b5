// The "Scan bus" window: scans through the simulator, cancel, connecting to a
// found device (by address and by selection), and the site list round trip.
#include "shellfixture.h"

#include "ui/controls.h"
#include "shell/scanwindow.h"
#include "sim/bus.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

namespace {

// Settings text that points the shell at the in-memory line PORT, with no delay between commands
// and Retries=1.
QByteArray SettingsFor(const QString &port)
{
    return "[Data]\nCommanddelay=0\nRetries=1\nPort=mem:" + port.toUtf8() + "\n";
}

// A bus at 9600 bit/s on the in-memory line NAME.
struct SimBus {
    sim::Bus bus;
    SimBus(const QString &name, const QStringList &devices)
    {
        for (const QString &d : devices) {
            QString error;
            sim::Device *dev = bus.addDevice(d, &error);
            if (!dev)
                qFatal("%s", qPrintable(error));
            // Every simulated device runs at 9600 bit/s, the rate that OpenScanWindow selects at
            // index 2.
            dev->baud = 9600;
        }
        bus.publishMem(name);
    }
};

// Cell texts of one column from top to bottom. A cell with no item gives an empty string.
QStringList Column(QTableWidget *t, int column)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, column) ? t->item(r, column)->text() : QString());
    return out;
}

// Opens the scan window through its button in the main window. It returns nullptr if either the
// button or the window is not found. Otherwise it sets the window to 9600 bit/s and to the main
// window's port, so the scan runs over the same simulated line.
TScanWindow *OpenScanWindow(TForm1 &f)
{
    auto *button = f.findChild<QPushButton *>(QStringLiteral("ScanBus_Button"));
    if (!button)
        return nullptr;
    button->click();
    auto *w = f.findChild<TScanWindow *>(QStringLiteral("ScanWindow"));
    if (w) {
        w->ScanBr_Box->setCurrentIndex(2); // 9600
        w->ScanPort_Box->setCurrentText(f.Comport_Box->currentText());
    }
    return w;
}

} // namespace

class TstScanWindow : public QObject {
    Q_OBJECT

private slots:
    // Checks the window's defaults and its single instance.
    void controls()
    {
        ShellFixture fx;
        auto *button = fx.form->findChild<QPushButton *>(QStringLiteral("ScanBus_Button"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Scan bus..."));
        button->click();
        auto *w = fx.form->findChild<TScanWindow *>(QStringLiteral("ScanWindow"));
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        QCOMPARE(w->windowTitle(), QStringLiteral("Scan bus"));
        QCOMPARE(w->From_SpinBox->value(), 0);
        QCOMPARE(w->To_SpinBox->value(), 250);
        QCOMPARE(w->Mask_Edit->text(), QStringLiteral("FFFFFFFF"));
        QVERIFY(w->Primary_RadioButton->isChecked());
        QVERIFY(!w->Mask_Edit->isEnabled());
        // Secondary search uses the ID mask instead of the address range, so the enabled states
        // swap.
        w->Secondary_RadioButton->setChecked(true);
        QVERIFY(w->Mask_Edit->isEnabled());
        QVERIFY(!w->From_SpinBox->isEnabled());
        // The tests below use column 0 for address, 1 for ID, 5 for status, 6 for the comparison
        // with a loaded list, 7 for the planned address and 8 for the assignment result.
        QCOMPARE(w->Devices_Table->columnCount(), 9);
        // A second click shows the window that already exists instead of creating another.
        button->click(); // the same window again
        QCOMPARE(fx.form->findChildren<TScanWindow *>().size(), 1);
    }

    // Primary scan: a device alone at its address and two sharing one; the
    // main window's controls are disabled while the scan runs.
    void primaryScanAndConnectByAddress()
    {
        // Addresses 2 and 4 are used, and two devices share address 4, which causes a collision.
        SimBus sb(QStringLiteral("scanwin1"), {QStringLiteral("en13757:address=2,id=22222222,man=ABC"),
                                               QStringLiteral("en13757:address=4,id=44444441,energy=1"),
                                               QStringLiteral("en13757:address=4,id=44444442,energy=2")});
        ShellFixture fx(SettingsFor(QStringLiteral("scanwin1")));
        TForm1 &f = *fx.form;
        TScanWindow *w = OpenScanWindow(f);
        QVERIFY(w);
        w->From_SpinBox->setValue(0);
        w->To_SpinBox->setValue(6);
        bool disabledWhileRunning = false;
        int lastProgress = -1;
        // Clicking Start returns only after the scan has finished. This handler is therefore the
        // only point that sees the main window while the scan is still running.
        connect(w->Scan_ProgressBar, &QProgressBar::valueChanged, w, [&](int v) {
            lastProgress = v;
            disabledWhileRunning = !f.centralWidget()->isEnabled();
        });
        w->Start_Button->click();
        QVERIFY(!w->Running());
        QVERIFY(disabledWhileRunning);
        QVERIFY(f.centralWidget()->isEnabled());
        QCOMPARE(lastProgress, w->Scan_ProgressBar->maximum());
        // The collision gives a single row for address 4, with no ID, because no one answer can be
        // read there.
        QCOMPARE(Column(w->Devices_Table, 0), (QStringList{"2", "4"}));
        QCOMPARE(Column(w->Devices_Table, 1), (QStringList{"22222222", ""}));
        QCOMPARE(w->Devices_Table->item(1, 5)->text(), QStringLiteral("several devices answer"));
        QVERIFY(w->Summary_Label->text().startsWith(QStringLiteral("2 devices found, ")));
        QVERIFY(fx.messages.messages.isEmpty());

        // Double-click: connect at address 2 as "Connect to meter" does.
        w->ConnectRow(0);
        QCOMPARE(ctl::Text(f.PPAdrG_MaskEdit).trimmed(), QStringLiteral("2"));
        QCOMPARE(f.Br_Box->currentIndex(), 2);
        QVERIFY(f.Memo1->toPlainText().contains(QStringLiteral("10 7B 02 7D 16")) ||
                f.Memo1->toPlainText().contains(QStringLiteral("10 5B 02 5D 16")));
        QCOMPARE(f.Hersteller_Edit->text(), QStringLiteral("ABC"));

        // The collision row cannot be connected to by address.
        fx.messages.messages.clear();
        // Row 1 is the collision row. Connecting to it is refused with one message that points to
        // a search by ID.
        w->ConnectRow(1);
        QCOMPARE(fx.messages.messages.size(), 1);
        QVERIFY(fx.messages.messages.first().text.contains(QStringLiteral("search them by ID")));
    }

    // Secondary search: devices sharing address 0, one with hex digits; a
    // double-click selects the device by its ID and connects at 253.
    void searchAndConnectBySelection()
    {
        // Both devices are at address 0, and both IDs begin with the mask "1234".
        SimBus sb(QStringLiteral("scanwin2"), {QStringLiteral("en13757:address=0,id=1234ABCD,man=XYZ,energy=1"),
                                               QStringLiteral("en13757:address=0,id=12345678,energy=2")});
        ShellFixture fx(SettingsFor(QStringLiteral("scanwin2")));
        TForm1 &f = *fx.form;
        TScanWindow *w = OpenScanWindow(f);
        QVERIFY(w);
        w->Secondary_RadioButton->setChecked(true);
        w->Mask_Edit->setText(QStringLiteral("1234"));
        w->Start_Button->click();
        // Sorted, because the order in which the search finds the devices is not fixed.
        QStringList ids = Column(w->Devices_Table, 1);
        ids.sort();
        QCOMPARE(ids, (QStringList{"12345678", "1234ABCD"}));
        QVERIFY(w->Summary_Label->text().contains(QStringLiteral("selections")));
        const int row = Column(w->Devices_Table, 1).indexOf(QStringLiteral("1234ABCD"));
        f.Memo1->clear();
        w->ConnectRow(row);
        const QString log = f.Memo1->toPlainText();
        // The selection frame carries ID 1234ABCD with its bytes in reverse order, followed by
        // four FF bytes.
        QVERIFY2(log.contains(QStringLiteral("FD 52 CD AB 34 12 FF FF FF FF")), qPrintable(log));
        // After a selection the main window talks to the meter at address 253.
        QCOMPARE(ctl::Text(f.PPAdrG_MaskEdit), QStringLiteral("253"));
        QCOMPARE(f.Hersteller_Edit->text(), QStringLiteral("XYZ"));
    }

    // Cancel is clicked through a zero-delay timer, so it fires from the event loop while the scan
    // is running, not inside the valueChanged emission. For that to happen the scan must process
    // events.
    void cancel()
    {
        SimBus sb(QStringLiteral("scanwin3"), {QStringLiteral("en13757:address=1,id=11111111")});
        ShellFixture fx(SettingsFor(QStringLiteral("scanwin3")));
        TScanWindow *w = OpenScanWindow(*fx.form);
        QVERIFY(w);
        bool cancelled = false;
        connect(w->Scan_ProgressBar, &QProgressBar::valueChanged, w, [&](int v) {
            if (v == 3 && !cancelled) {
                cancelled = true;
                QTimer::singleShot(0, w->Cancel_Button, &QPushButton::click);
            }
        });
        w->Start_Button->click();
        QVERIFY(cancelled);
        QVERIFY(!w->Running());
        QVERIFY(w->Summary_Label->text().contains(QStringLiteral("cancelled")));
        // The device at address 1 had already been found when the progress reached 3, so it stays
        // in the table.
        QCOMPARE(Column(w->Devices_Table, 1), QStringList{"11111111"});
        QVERIFY(w->Start_Button->isEnabled());
        QVERIFY(!w->Cancel_Button->isEnabled());
        QVERIFY(fx.form->centralWidget()->isEnabled());
    }

    // Closing the scan window, or the main window, during a scan cancels it;
    // the main window's controls come back.
    void closingCancels_data()
    {
        QTest::addColumn<bool>("closeMain");
        QTest::newRow("scan window closed") << false;
        QTest::newRow("main window closed") << true;
    }
    // Either window is closed from a zero-delay timer once the progress reaches 3.
    void closingCancels()
    {
        QFETCH(bool, closeMain);
        SimBus sb(QStringLiteral("scanwin5"), {QStringLiteral("en13757:address=1,id=11111111")});
        ShellFixture fx(SettingsFor(QStringLiteral("scanwin5")));
        fx.form->show();
        TScanWindow *w = OpenScanWindow(*fx.form);
        QVERIFY(w);
        bool closed = false;
        connect(w->Scan_ProgressBar, &QProgressBar::valueChanged, w, [&](int v) {
            if (v == 3 && !closed) {
                closed = true;
                QTimer::singleShot(0, w, [&] { closeMain ? fx.form->close() : w->close(); });
            }
        });
        w->Start_Button->click();
        QVERIFY(closed);
        QVERIFY(!w->Running());
        QVERIFY(w->Summary_Label->text().contains(QStringLiteral("cancelled")));
        // A progress value below 10 shows that the scan stopped soon after the close instead of
        // running to the end.
        QVERIFY(w->Scan_ProgressBar->value() < 10);
        QCOMPARE(Column(w->Devices_Table, 1), QStringList{"11111111"});
        QVERIFY(fx.form->centralWidget()->isEnabled());
        // After the scan is cancelled, the main window's serial line is closed.
        QVERIFY(!fx.form->Sio().IsOpen());
    }

    // Save the table, take a device away and add another, load the list and
    // scan again: found again, missing, new.
    void siteListRoundTrip()
    {
        // Scans addresses 0 to 3 and finds both devices.
        SimBus sb(QStringLiteral("scanwin4"), {QStringLiteral("en13757:address=1,id=11111111"),
                                               QStringLiteral("en13757:address=2,id=22222222")});
        ShellFixture fx(SettingsFor(QStringLiteral("scanwin4")));
        TScanWindow *w = OpenScanWindow(*fx.form);
        QVERIFY(w);
        w->To_SpinBox->setValue(3);
        w->Start_Button->click();
        QCOMPARE(Column(w->Devices_Table, 1), (QStringList{"11111111", "22222222"}));
        QCOMPARE(Column(w->Devices_Table, 6), (QStringList{"", ""}));
        const QString path = fx.dir.filePath(QStringLiteral("site.csv"));
        // Replaces the file dialog with a fixed path. The bool argument is ignored here.
        w->ChooseFile = [&](bool) { return path; };
        w->SaveList_Button->click();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray csv = f.readAll();
        // Each saved line also records the port and the rate that the device was found with.
        QVERIFY(csv.contains("1,11111111,SIM,01,04,Heat (outlet),EN1434,address,mem:scanwin4,9600"));

        // The bus changes after saving: the device at address 2 goes, and one at address 3 joins
        // at the same rate.
        sb.bus.removeDevice(sb.bus.deviceAt(2));
        QString error;
        sim::Device *d3 = sb.bus.addDevice(QStringLiteral("en13757:address=3,id=33333333"), &error);
        QVERIFY(d3);
        d3->baud = 9600;

        // The rate is set to another index first, so the check below shows that loading the list
        // restores the rate stored in it.
        w->ScanBr_Box->setCurrentIndex(1);
        w->LoadList_Button->click();
        QCOMPARE(w->ScanBr_Box->currentIndex(), 2); // the list's rate
        QCOMPARE(w->ScanPort_Box->currentText(), QStringLiteral("mem:scanwin4"));
        // Before any new scan, the table shows the list as it was loaded.
        QCOMPARE(Column(w->Devices_Table, 1), (QStringList{"11111111", "22222222"}));
        w->Start_Button->click();
        QCOMPARE(Column(w->Devices_Table, 1), (QStringList{"11111111", "22222222", "33333333"}));
        // Column 6 compares the new scan with the loaded list. An entry seen again is "found
        // again", an entry not answering is "missing", and a device not in the list is "new".
        QCOMPARE(Column(w->Devices_Table, 6), (QStringList{"found again", "missing", "new"}));

        // Saving now keeps what is on the bus.
        w->SaveList_Button->click();
        // Reads the saved file back and expects exactly the two devices now on the bus, with the
        // new one second.
        TSiteList back;
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QVERIFY(SiteListFromCsv(QString::fromUtf8(again.readAll()), &back, &error));
        QCOMPARE(back.devices.size(), 2);
        QCOMPARE(back.devices.at(1).id, QStringLiteral("33333333"));
    }

    // File content that is not a site list, and a file that does not exist, each make LoadList
    // return false and add one message.
    void badListIsReported()
    {
        ShellFixture fx;
        TScanWindow *w = OpenScanWindow(*fx.form);
        QVERIFY(w);
        const QString path = fx.dir.filePath(QStringLiteral("bad.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not,a,list\n");
        f.close();
        QVERIFY(!w->LoadList(path));
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.first().caption, QStringLiteral("Scan bus"));
        QVERIFY(!w->LoadList(fx.dir.filePath(QStringLiteral("missing.csv"))));
        QCOMPARE(fx.messages.messages.size(), 2);
    }

    // The address plan: numbered by ID, a conflict marked, the run after the
    // preview, each row's result and the devices at their new addresses.
    void addressPlanAndAssign()
    {
        // All three devices are at address 0, with IDs whose first digits are 3, 1 and 2.
        SimBus sb(QStringLiteral("scanwin9"), {QStringLiteral("en13757:address=0,id=3000000C,man=ABC"),
                                               QStringLiteral("en13757:address=0,id=1000000A,man=ABC"),
                                               QStringLiteral("en13757:address=0,id=2000000B,man=ABC")});
        ShellFixture fx(SettingsFor(QStringLiteral("scanwin9")));
        TScanWindow *w = OpenScanWindow(*fx.form);
        QVERIFY(w);
        w->Secondary_RadioButton->setChecked(true);
        w->Start_Button->click();
        QCOMPARE(w->Devices_Table->rowCount(), 3);
        // Numbering starts at 5 in ID order, so the planned address is 5 plus the ID's first digit
        // minus 1. For example, ID 2000000B gets 6.
        w->NumberFrom(5, true);
        const QStringList ids = Column(w->Devices_Table, 1);
        const QStringList planned = Column(w->Devices_Table, 7);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(planned.at(r), QString::number(5 + ids.at(r).left(1).toInt() - 1));
        // Two rows on one address: both red, with the reason as hint.
        w->Devices_Table->item(0, 7)->setText(planned.at(1));
        QCOMPARE(w->Conflicts(0), QStringList{QStringLiteral("new address %1 is planned twice").arg(planned.at(1))});
        QCOMPARE(w->Devices_Table->item(1, 7)->toolTip(), QStringLiteral("new address %1 is planned twice").arg(planned.at(1)));
        // While any conflict remains, assignment is refused with one message and no device is
        // moved.
        w->Assign_ButtonClick();
        auto msgs = fx.messages.take();
        QCOMPARE(msgs.size(), 1);
        QVERIFY(msgs.first().text.startsWith(QStringLiteral("The plan has conflicts")));
        w->Devices_Table->item(0, 7)->setText(planned.at(0));
        QVERIFY(w->Conflicts(0).isEmpty());

        // The preview lists each move as "ID: old -> new". After Yes, every row reads "done",
        // every simulated device moves to its planned address, and column 0 shows the new
        // addresses.
        w->Assign_ButtonClick(); // the recorder answers the preview with Yes
        msgs = fx.messages.take();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.first().caption, QStringLiteral("Assign addresses"));
        QVERIFY(msgs.first().text.contains(QStringLiteral("ID 1000000A: 0 -> 5")));
        QCOMPARE(Column(w->Devices_Table, 8), (QStringList{"done", "done", "done"}));
        for (sim::Device *d : sb.bus.devices())
            QCOMPARE(int(d->address), 5 + d->idText().left(1).toInt() - 1);
        const QStringList now = Column(w->Devices_Table, 0);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(now.at(r), QString::number(5 + Column(w->Devices_Table, 1).at(r).left(1).toInt() - 1));
        QVERIFY(w->Summary_Label->text().startsWith(QStringLiteral("Addresses: 3 done, 0 failed")));
    }
};

SHELL_TEST_MAIN(TstScanWindow)
#include "tst_scanwindow.moc"
