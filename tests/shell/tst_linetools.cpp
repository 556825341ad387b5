// The main window's line tools against the simulated bus: "Find baud rate",
// the line delay in the status bar and the log, the records view's readout
// selection (application reset, select for readout), and the scan window's
// line check and rates.
#include "shell/linetools.h"
#include "shell/readoutselect.h"
#include "shell/recordsview.h"
#include "shell/scanwindow.h"
#include "shellfixture.h"

#include "link/mb_sio.h"
#include "sim/bus.h"
#include "ui/controls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

namespace {

// An in-memory bus of simulated devices that the shell reaches through the port mem:<name>,
// recording every request in its log.
struct SimBus {
    sim::Bus bus;
    explicit SimBus(const QString &name, const QStringList &devices)
    {
        for (const QString &d : devices) {
            QString error;
            // A device spec the bus refuses stops the whole run with its error, so no test goes on
            // against a bus missing a device.
            if (!bus.addDevice(d, &error))
                qFatal("%s", qPrintable(error));
        }
        // Published after all devices are added, under the name that SettingsFor puts into the
        // shell's port setting.
        bus.publishMem(name);
    }
    // Requests only, in the order the bus saw them, as the notes it writes for them such as
    // SND_NKE A=5.
    QStringList requests() const
    {
        QStringList r;
        for (const sim::LogEntry &e : bus.log())
            if (e.fromMaster)
                r << e.note;
        return r;
    }
};

QByteArray SettingsFor(const QString &port)
{
    return "[Data]\nCommanddelay=0\nRetries=1\nPort=mem:" + port.toUtf8() + "\n";
}

// One entry per row of column c; an empty cell gives an empty string, so the list length always
// equals the row count.
QStringList Column(QTableWidget *t, int c)
{
    QStringList l;
    for (int r = 0; r < t->rowCount(); ++r)
        l << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return l;
}

} // namespace

class TstLineTools : public QObject {
    Q_OBJECT
private slots:
    // The device answers at 9600 while the PC is at 2400: found, and the PC's
    // rate taken over when the user says Yes; No leaves it.
    void findBaudRate_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    // With an answer No queued the message service declines the switch; with none queued it is
    // taken as accepted, as the yes row shows. Br_Box index 1 is 2400 and index 2 is 9600,
    // matching BaudValue.
    void findBaudRate()
    {
        QFETCH(bool, accept);
        SimBus sb(QStringLiteral("lt1"), {QStringLiteral("en13757:address=5,baud=9600")});
        ShellFixture fx(SettingsFor(QStringLiteral("lt1")));
        TForm1 &f = *fx.form;
        auto *button = f.findChild<QPushButton *>(QStringLiteral("FindBaud_Button"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Find baud rate"));
        QCOMPARE(f.Br_Box->currentIndex(), 1);
        ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("5"));
        if (!accept)
            fx.messages.queuedAnswers << TMessageService::Answer::No;
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.first().caption, QStringLiteral("Find baud rate"));
        QVERIFY(fx.messages.messages.first().text.contains(QStringLiteral("answers at 9600 bit/s")));
        QCOMPARE(f.Br_Box->currentIndex(), accept ? 2 : 1);
        QCOMPARE(f.Sio().BaudValue(), accept ? 9600 : 2400);
        QCOMPARE(button->text(), QStringLiteral("Find baud rate"));
        QVERIFY(f.Memo1->toPlainText().contains(QStringLiteral("Address 5 answers at 9600 bit/s")));
        // 2400 first, then 9600.
        QCOMPARE(sb.requests().count(QStringLiteral("SND_NKE A=5")), 2);
    }

    // The bus holds each answer back 150 ms; one connect is enough for the status bar label and
    // the log to show the measured delay.
    void lineDelayShown()
    {
        SimBus sb(QStringLiteral("lt2"), {QStringLiteral("en13757:address=5")});
        sb.bus.latency.ms = 150;
        ShellFixture fx(SettingsFor(QStringLiteral("lt2")));
        TForm1 &f = *fx.form;
        auto *label = f.StatusBar1->findChild<QLabel *>(QStringLiteral("LineDelay_Label"));
        QVERIFY(label);
        ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("5"));
        QTest::mouseClick(f.Verbindung_Button, Qt::LeftButton);
        // 150 ms less the request's and the first byte's own time (27.5 ms at 2400 bit/s), or more.
        QVERIFY2(label->text().startsWith(QStringLiteral("line delay ")), qPrintable(label->text()));
        // Section 2 of the label's words is the number: line delay 131 ms gives 131.
        QVERIFY2(label->text().section(QLatin1Char(' '), 2, 2).toInt() >= 120, qPrintable(label->text()));
        // The log has it too (a later estimate that moved by less than a quarter is not logged again).
        const QRegularExpression logged(QStringLiteral("^line delay (\\d+) ms$"), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = logged.match(f.Memo1->toPlainText());
        QVERIFY2(m.hasMatch(), qPrintable(f.Memo1->toPlainText().right(2000)));
        QVERIFY(m.captured(1).toInt() >= 120);
    }

    // Application reset and readout selection reach the meter; its next
    // readout is the full one.
    void readoutSelection_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("application reset") << true;
        QTest::newRow("select for readout") << false;
    }
    // A reduced=1 meter answers a first readout with Energy alone; after either request its next
    // readout lists more.
    void readoutSelection()
    {
        QFETCH(bool, reset);
        SimBus sb(QStringLiteral("lt3"), {QStringLiteral("en13757:address=5,reduced=1")});
        ShellFixture fx(SettingsFor(QStringLiteral("lt3")));
        TForm1 &f = *fx.form;
        ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("5"));
        TRecordsView *view = TRecordsView::Of(&f);
        QCOMPARE(view->AppReset_Button->text(), QStringLiteral("Application reset..."));
        QCOMPARE(view->ReadoutSelect_Button->text(), QStringLiteral("Select for readout..."));
        view->ReadAll_ButtonClick();
        QCOMPARE(Column(view->Records_Table, 4), QStringList{"Energy"});
        if (reset) {
            // SubCode starts at 0x10 and follows the telegram spin box (1 gives 0x11), while sub
            // index 0 gives -1. The dialog is only queried; the send below uses 0x10 directly.
            TAppResetDialog d(view);
            QCOMPARE(d.SubCode(), 0x10); // user data, telegram 0
            d.AppResetTelegram_SpinBox->setValue(1);
            QCOMPARE(d.SubCode(), 0x11);
            d.AppResetSub_Box->setCurrentIndex(0);
            QCOMPARE(d.SubCode(), -1);
            view->SendAppReset(0x10);
            QVERIFY(sb.requests().last().startsWith(QStringLiteral("SND_UD A=5 CI=50")));
        } else {
            // Records is 7F alone by default; choosing single records gives 08 06 08 13, the bytes
            // then sent with CI 51.
            TReadoutSelectDialog d(view);
            QCOMPARE(d.Records(), QByteArray(1, char(0x7F)));
            d.SelectRecords_RadioButton->setChecked(true);
            QCOMPARE(d.Records(), QByteArray::fromHex("08060813"));
            view->SendReadoutSelection(d.Records());
            QVERIFY(sb.requests().last().startsWith(QStringLiteral("SND_UD A=5 CI=51")));
        }
        QCOMPARE(fx.messages.messages.size(), 0);
        view->ReadAll_ButtonClick();
        const QStringList full{"Energy", "Volume", "Date and time"};
        const QStringList chosen{"Energy", "Volume"};
        // After a reset the meter gives all three records again; after the selection only the two
        // chosen ones.
        QCOMPARE(Column(view->Records_Table, 4), reset ? full : chosen);
    }

    // Hex text to bytes with blanks ignored anywhere: " 08 06  0813 " gives 08 06 08 13. An odd
    // digit count, a non-hex character or empty text gives an empty array.
    void selectionFromHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("global") << "7F" << QByteArray::fromHex("7F");
        QTest::newRow("blanks") << " 08 06  0813 " << QByteArray::fromHex("08060813");
        QTest::newRow("odd digits") << "080" << QByteArray();
        QTest::newRow("not hex") << "0G" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }
    void selectionFromHex()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QString error;
        QCOMPARE(SelectionFromHex(text, &error), bytes);
        // An error text is set exactly when the result is empty.
        QCOMPARE(error.isEmpty(), !bytes.isEmpty());
    }

    // The scan window: a scan at several rates lists each device's rate; the
    // line check reports an echoing converter in words.
    void scanWindowRatesAndLineCheck()
    {
        // Two meters, each set to its own rate: 2400 at address 1 and 9600 at address 2, so each
        // is found only at its rate.
        SimBus sb(QStringLiteral("lt4"), {QStringLiteral("en13757:address=1,id=00002400,baud=2400"),
                                          QStringLiteral("en13757:address=2,id=00009600,baud=9600")});
        ShellFixture fx(SettingsFor(QStringLiteral("lt4")));
        TForm1 &f = *fx.form;
        f.findChild<QPushButton *>(QStringLiteral("ScanBus_Button"))->click();
        auto *w = f.findChild<TScanWindow *>(QStringLiteral("ScanWindow"));
        QVERIFY(w);
        w->ScanPort_Box->setCurrentText(f.Comport_Box->currentText());
        w->ScanBr_Box->setCurrentIndex(3); // 2400, 9600, 300
        w->From_SpinBox->setValue(0);
        w->To_SpinBox->setValue(3);
        w->ScanTimeout_Edit->setText(QStringLiteral("0"));
        // Addresses 0 to 3 at three rates make 4 × 3 = 12 requests, the count the line report
        // starts with.
        w->Start_ButtonClick();
        // One row per device found: column 1 holds each ID, column 9 the rate it answered at.
        QCOMPARE(Column(w->Devices_Table, 1), (QStringList{"00002400", "00009600"}));
        QCOMPARE(Column(w->Devices_Table, 9), (QStringList{"2400", "9600"})); // Baud
        QVERIFY(w->LineReport_Memo->toPlainText().startsWith(QStringLiteral("Line report: 12 requests")));
        // The site list keeps each device's rate.
        const TSiteList list = w->CurrentList();
        QCOMPARE(list.devices.size(), 2);
        QCOMPARE(list.devices.at(1).baud, 9600);

        // With echo on, every request comes back to the master; the line check at address 1 and
        // index 1 (2400 bit/s) sends five requests and names the echo in words.
        sb.bus.echo = true;
        w->ScanBr_Box->setCurrentIndex(1);
        w->CheckAddress_SpinBox->setValue(1);
        w->LineCheck_ButtonClick();
        const QString report = w->LineReport_Memo->toPlainText();
        QVERIFY2(report.startsWith(QStringLiteral("Line check at address 1, 2400 bit/s")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("Echo: the converter sends every request back (5 of 5)")), qPrintable(report));
        // The check ends with its button enabled and without any message box.
        QVERIFY(w->LineCheck_Button->isEnabled());
        QCOMPARE(fx.messages.messages.size(), 0);
        w->close();
    }
};

QTEST_MAIN(TstLineTools)
#include "tst_linetools.moc"
