// Connect and identify end to end: the main window against the simulated bus
// (sim/) or a scripted slave, checking what goes over the line, which pages
// show, the identity fields and the messages.
#include "shellfixture.h"

#include "ui/controls.h"
#include "shell/idselect.h"
#include "sim/bus.h"
#include "support/fakeslave.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// The frames the log shows as sent, as hex text without the trailing blank.
QStringList sentFrames(TForm1 &f)
{
    QStringList out;
    const QStringList lines = f.LogLines();
    // Looks at each line that has a follower; the line after "TX-Buffer:" is the frame, and the
    // bound i + 1 < size keeps a heading on the last line from being read past.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines.at(i) == QLatin1String("TX-Buffer:"))
            out << lines.at(i + 1).trimmed();
    return out;
}

// User data of a sent long frame (after C, A, CI), as hex text.
QString longData(const QString &frameHex)
{
    const QStringList b = frameHex.split(QLatin1Char(' '));
    // Drops the first seven and the last two bytes; a twelve-byte frame leaves bytes 7 to 9, three
    // bytes of user data.
    return b.mid(7, b.size() - 9).join(QLatin1Char(' '));
}

QStringList visibleTabs(TForm1 &f)
{
    QStringList out;
    // Names are collected in tab order, so the comparisons below also check the order of the
    // visible pages.
    for (int i = 0; i < f.PageControl1->count(); ++i)
        if (f.PageControl1->isTabVisible(i))
            out << f.PageControl1->widget(i)->objectName();
    return out;
}

// Fixed header of an answer: ID (BCD, low byte first), manufacturer, version,
// medium, access number, status, signature; then filler up to the L wanted.
QByteArray header(uint32_t idBcd, const char *man, uint8_t version, uint8_t medium, uint8_t status, int l)
{
    QByteArray h;
    // Four bytes, low byte first: 0x11223344 gives 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        h += char((idBcd >> (8 * i)) & 0xFF);
    // Each letter minus 64 gives a five-bit value, packed high to low; "ABC" gives
    // (1<<10)|(2<<5)|3 = 0x0443, written as 43 04.
    const uint16_t m = uint16_t(((man[0] - 64) << 10) | ((man[1] - 64) << 5) | (man[2] - 64));
    h += char(m & 0xFF);
    h += char(m >> 8);
    h += char(version);
    h += char(medium);
    h += char(0x01);
    h += char(status);
    // Two zero bytes close the twelve-byte fixed part.
    h += QByteArray(2, '\0');
    // With l > 0 the 0x0F filler makes header size plus three equal l; for l = 0x36 (54) that is
    // 54 - 3 - 12 = 39 bytes. With l = 0 the header stays at twelve bytes.
    if (l > 0)
        h += QByteArray(l - 3 - h.size(), char(0x0F));
    return h;
}

// Builds a simulated bus from device strings and publishes it under name; a device string the bus
// rejects ends the run with its error through qFatal. The name must match the one given to
// settingsFor so the window's port reaches this bus.
struct SimBus {
    sim::Bus bus;
    explicit SimBus(const QString &name, const QStringList &devices)
    {
        for (const QString &d : devices) {
            QString error;
            if (!bus.addDevice(d, &error))
                qFatal("%s", qPrintable(error));
        }
        bus.publishMem(name);
    }
};

QByteArray settingsFor(const QString &port)
{
    // Port names the in-memory bus as mem:<port>; Retries=1 and Commanddelay=0 are shared by every
    // test here.
    return "[Data]\nCommanddelay=0\nRetries=1\nPort=mem:" + port.toUtf8() + "\n";
}

} // namespace

class TstConnect : public QObject {
    Q_OBJECT

private slots:
    void unknownDeviceOpensTheEn1434Page()
    {
        SimBus sb(QStringLiteral("unknown"), {QStringLiteral("en13757:address=5,man=ABC,version=1,id=11223344")});
        ShellFixture fx(settingsFor(QStringLiteral("unknown")));
        TForm1 &f = *fx.form;
        ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("5"));
        QTest::mouseClick(f.Verbindung_Button, Qt::LeftButton);

        QVERIFY(!fx.messages.messages.isEmpty());
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Aborting"));
        QCOMPARE(fx.messages.messages.at(0).text, QStringLiteral("Unknown device!"));
        QCOMPARE(f.Hersteller_Edit->text(), QStringLiteral("ABC"));
        QCOMPARE(f.Generation_Edit->text(), QStringLiteral("01"));
        QVERIFY(f.Verbindung_Button->isEnabled());
        QVERIFY(!f.Sio().IsOpen());
        const QStringList tx = sentFrames(f);
        QVERIFY(!tx.isEmpty());
        // The first frame is addressed to 5, the address typed above.
        QVERIFY(tx.at(0).startsWith(QStringLiteral("10 7B 05")));
        // The expected traffic depends on whether a ReadEN1434_Button exists: with it the EN1434
        // page comes to front and sends a second frame to address 5; without it the connect stops
        // after one frame.
        if (f.findChild<QWidget *>(QStringLiteral("ReadEN1434_Button"))) {
            // The EN1434 page is shown and reads the device again.
            QCOMPARE(f.PageControl1->currentWidget()->objectName(), QStringLiteral("TabSheet16"));
            QCOMPARE(tx.size(), 2);
            QVERIFY(tx.at(1).startsWith(QStringLiteral("10 5B 05")));
        } else {
            QCOMPARE(tx.size(), 1);
        }
    }

    void unknownDeviceWithCi73KeepsTheIdentityEmpty()
    {
        FakeSlave slave(QStringLiteral("ci73"));
        // The header has l = 0, so only the twelve fixed bytes, and the frame uses CI 0x73 instead
        // of the 0x72 used elsewhere; the device is still unknown, but manufacturer and version
        // stay empty, unlike the simulated device above.
        slave.queue(FakeSlave::longFrame(0x08, 5, 0x73, header(0x11223344, "ABC", 0x01, 0x07, 0, 0)));
        ShellFixture fx(settingsFor(QStringLiteral("ci73")));
        TForm1 &f = *fx.form;
        ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("5"));
        f.Verbindung_Button->click();
        QCOMPARE(fx.messages.messages.value(0).text, QStringLiteral("Unknown device!"));
        QVERIFY(f.Hersteller_Edit->text().isEmpty());
        QVERIFY(f.Generation_Edit->text().isEmpty());
    }

    void talluxPortsScannedAt254_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("front");
        QTest::addColumn<QStringList>("selections");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("type");
        // Each row gives the device string, the page expected in front, the user data of each
        // selection frame in send order, the visible pages and the type text; the old layout row
        // differs only by version and sends two-byte selections.
        QTest::newRow("M4 new layout, port 3")
            << "m4:address=10,version=0x12,port=3" << "TabSheet7"
            << QStringList{"01 7F 00", "01 7F 01", "01 7F 03"}
            << QStringList{"TabSheet1", "TabSheet5", "TabSheet6", "TabSheet7", "TabSheet8"} << "Tallux M4";
        QTest::newRow("M4 old layout, port 3")
            << "m4:address=10,version=0x11,port=3" << "TabSheet7" << QStringList{"0F 00", "0F 01", "0F 03"}
            << QStringList{"TabSheet1", "TabSheet5", "TabSheet6", "TabSheet7", "TabSheet8"} << "Tallux M4";
        QTest::newRow("M4 port 1") << "m4:address=10,version=0x12,port=1" << "TabSheet5"
                                   << QStringList{"01 7F 01", "01 7F 02", "01 7F 03"}
                                   << QStringList{"TabSheet1", "TabSheet5", "TabSheet6", "TabSheet7", "TabSheet8"}
                                   << "Tallux M4";
        QTest::newRow("M2 port 2") << "m2:address=20,version=0x42,port=2" << "TabSheet6" << QStringList{"01 7F 00"}
                                   << QStringList{"TabSheet1", "TabSheet5", "TabSheet6"} << "Tallux M2";
    }
    void talluxPortsScannedAt254()
    {
        QFETCH(QString, device);
        QFETCH(QString, front);
        QFETCH(QStringList, selections);
        QFETCH(QStringList, tabs);
        QFETCH(QString, type);
        SimBus sb(QStringLiteral("m4"), {device});
        ShellFixture fx(settingsFor(QStringLiteral("m4")));
        TForm1 &f = *fx.form;
        // The address field is not set, so the connect runs at the field's start address, where
        // the ports are scanned.
        f.Verbindung_Button->click();

        QVERIFY2(fx.messages.messages.isEmpty(), qPrintable(fx.messages.messages.value(0).text));
        const QStringList tx = sentFrames(f);
        // One first request, then for each selection a long frame followed by a short frame
        // starting with 10; the M2 row has one selection, so three frames.
        QCOMPARE(tx.size(), 1 + 2 * selections.size());
        for (int i = 0; i < selections.size(); ++i) {
            QCOMPARE(longData(tx.at(1 + 2 * i)), selections.at(i));
            // The seventh byte of each selection frame must be 51.
            QVERIFY(tx.at(1 + 2 * i).split(QLatin1Char(' ')).value(6) == QLatin1String("51"));
            QVERIFY(tx.at(2 + 2 * i).startsWith(QStringLiteral("10 ")));
        }
        QCOMPARE(visibleTabs(f), tabs);
        QCOMPARE(f.PageControl1->currentWidget()->objectName(), front);
        QCOMPARE(f.Typ_Edit->text(), type);
        QCOMPARE(f.Hersteller_Edit->text(), QStringLiteral("KBR"));
        // Tab texts: the port comes from the page name, e.g. "TabSheet7".mid(8) is 7, minus 4
        // gives port 3, so TabSheet(7) must read "M4 Port&3"; TabSheet1 is skipped by mid(1).
        const QString stem = type == QLatin1String("Tallux M4") ? QStringLiteral("M4 Port&") : QStringLiteral("M2 Port&");
        for (const QString &t : tabs.mid(1)) {
            const int port = t.mid(8).toInt() - 4;
            QCOMPARE(f.PageControl1->tabText(f.PageControl1->indexOf(f.TabSheet(4 + port))),
                     stem + QString::number(port));
        }
        // After a full scan the progress bar ends at 100 and the port is closed.
        QCOMPARE(f.ProgressBar1->value(), 100);
        QVERIFY(f.Verbindung_Button->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!f.Sio().IsOpen());
    }

    void sameDeviceAtItsOwnAddressShowsOnePort()
    {
        SimBus sb(QStringLiteral("m4own"), {QStringLiteral("m4:address=10,version=0x12,port=1")});
        ShellFixture fx(settingsFor(QStringLiteral("m4own")));
        TForm1 &f = *fx.form;
        // Addressing 12 directly gives one frame and no scan, and only the page of port 3
        // (TabSheet7) next to TabSheet1.
        ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("12")); // port 3
        f.Verbindung_Button->click();
        QVERIFY(fx.messages.messages.isEmpty());
        QCOMPARE(sentFrames(f).size(), 1);
        QCOMPARE(visibleTabs(f), (QStringList{"TabSheet1", "TabSheet7"}));
        QCOMPARE(f.PageControl1->currentWidget()->objectName(), QStringLiteral("TabSheet7"));
    }

    void deviceAt253AfterSelection()
    {
        SimBus sb(QStringLiteral("sel"), {QStringLiteral("m4:address=10,version=0x12,id=20000000"),
                                          QStringLiteral("en13757:address=5,man=ABC,version=1,id=20000002")});
        ShellFixture fx(settingsFor(QStringLiteral("sel")));
        TForm1 &f = *fx.form;
        TForm6 *f6 = f.Form6();
        bool shown = false;
        // Form6 is modal, so the queued timer acts inside its loop: it records that the dialog is
        // shown modal, types the ID and clicks Select to return.
        QTimer::singleShot(0, f6, [&] {
            shown = f6->isVisible() && f6->isModal();
            f6->IDG_MaskEdit->clear();
            QTest::keyClicks(f6->IDG_MaskEdit, QStringLiteral("20000001"));
            f6->SelectG_Button->click();
        });
        f.IDG_Button->click();
        QVERIFY(shown);
        QVERIFY(!f6->isVisible());
        QCOMPARE(ctl::Text(f.PPAdrG_MaskEdit), QStringLiteral("253"));
        // From byte 5 of the first sent frame: address FD (253), then 52, the typed ID 20000001
        // low byte first as 01 00 00 20, then four FF bytes.
        QCOMPARE(sentFrames(f).value(0).split(QLatin1Char(' ')).mid(5, 10).join(QLatin1Char(' ')),
                 QStringLiteral("FD 52 01 00 00 20 FF FF FF FF"));
        QVERIFY(fx.messages.messages.isEmpty());

        // The log is cleared so sentFrames sees only the frames of the following connect.
        f.Memo1->clear();
        f.Verbindung_Button->click();
        QVERIFY(fx.messages.messages.isEmpty());
        const QStringList tx = sentFrames(f);
        QCOMPARE(tx.size(), 1); // no port scan away from 254
        QVERIFY(tx.at(0).startsWith(QStringLiteral("10 7B FD")) || tx.at(0).startsWith(QStringLiteral("10 5B FD")));
        QCOMPARE(visibleTabs(f), (QStringList{"TabSheet1", "TabSheet6"})); // port 2 of the M4
        QCOMPARE(f.Typ_Edit->text(), QStringLiteral("Tallux M4"));
    }

    void secondTelegramOfAnEhzMeter()
    {
        FakeSlave slave(QStringLiteral("ehz"));
        // The same answer with l = 0x36 is queued twice around an ack, for the first request, the
        // selection and the second request.
        const QByteArray first = FakeSlave::longFrame(0x08, 7, 0x72, header(0x1234, "EMH", 0x09, 0x02, 0x00, 0x36));
        slave.queue(first);
        slave.queue(FakeSlave::ack());
        slave.queue(first);
        ShellFixture fx(settingsFor(QStringLiteral("ehz")));
        TForm1 &f = *fx.form;
        int firstDecodes = 0, secondDecodes = 0;
        // Decoders are registered by page number; 18 must run for the first telegram and 118 for
        // the second, each exactly once.
        f.RegisterDecoder(18, [&] { ++firstDecodes; });
        f.RegisterDecoder(118, [&] { ++secondDecodes; });
        f.Verbindung_Button->click();
        QVERIFY(fx.messages.messages.isEmpty());
        const QStringList tx = sentFrames(f);
        QCOMPARE(tx.size(), 3);
        // The middle frame is a long frame of length 3 ("68 03 03 68") whose seventh byte is 51.
        QCOMPARE(tx.at(1).split(QLatin1Char(' ')).mid(0, 4).join(QLatin1Char(' ')), QStringLiteral("68 03 03 68"));
        QCOMPARE(tx.at(1).split(QLatin1Char(' ')).value(6), QStringLiteral("51"));
        QCOMPARE(firstDecodes, 1);
        QCOMPARE(secondDecodes, 1);
        QCOMPARE(f.PageControl1->tabText(f.PageControl1->indexOf(f.TabSheet(18))), QStringLiteral("EH&Z M-Bus"));
        QCOMPARE(f.Typ_Edit->text(), QStringLiteral("EHZ M-Bus"));
        QCOMPARE(f.Status_Edit->text(), QStringLiteral("00"));
    }

    void linkFailureInAFurtherRequestEndsTheConnect()
    {
        FakeSlave slave(QStringLiteral("fail"));
        slave.queue(FakeSlave::longFrame(0x08, 7, 0x72, header(0x1234, "EMH", 0x09, 0x02, 0x00, 0x36)));
        // After the first answer the slave stays silent, so the further request fails: one "Break
        // signal" box, two frames sent, the second decoder never runs, and the page of the first
        // telegram stays visible with the progress bar short of 100.
        slave.queueSilence();
        ShellFixture fx(settingsFor(QStringLiteral("fail")));
        TForm1 &f = *fx.form;
        int secondDecodes = 0;
        f.RegisterDecoder(118, [&] { ++secondDecodes; });
        f.Verbindung_Button->click();
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Break signal"));
        QCOMPARE(sentFrames(f).size(), 2); // no REQ_UD2 after the failed selection
        QCOMPARE(secondDecodes, 0);
        QCOMPARE(visibleTabs(f), (QStringList{"TabSheet1", "TabSheet18"}));
        QVERIFY(f.Verbindung_Button->isEnabled());
        QVERIFY(f.ProgressBar1->value() < 100);
    }

    void sx642OldFirmwareHint()
    {
        FakeSlave slave(QStringLiteral("sx"));
        // The two answers differ only in l: 0x5B first, 0x30 second.
        slave.queue(FakeSlave::longFrame(0x08, 3, 0x72, header(0x1, "NEO", 0x10, 0x04, 0x00, 0x5B)));
        slave.queue(FakeSlave::ack());
        slave.queue(FakeSlave::longFrame(0x08, 3, 0x72, header(0x1, "NEO", 0x10, 0x04, 0x00, 0x30)));
        ShellFixture fx(settingsFor(QStringLiteral("sx")));
        TForm1 &f = *fx.form;
        int firstL = 0;
        // When decoder 115 runs, the firstL property of TabSheet15 must hold 0x5B, the l of the
        // first answer, not that of the second.
        f.RegisterDecoder(115, [&] { firstL = f.TabSheet(15)->property("firstL").toInt(); });
        f.Verbindung_Button->click();
        // The old firmware hint is the only box, and the connect still runs to 100.
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Hint"));
        QCOMPARE(fx.messages.messages.at(0).text,
                 QStringLiteral("Found old firmware in SX642 interface.\r\nSiemens 2WR4 is not supported !"));
        QCOMPARE(f.Typ_Edit->text(), QStringLiteral("SX642"));
        QCOMPARE(sentFrames(f).size(), 3);
        QCOMPARE(firstL, 0x5B);
        QCOMPARE(f.ProgressBar1->value(), 100);
    }

    void qundisModulesReadAt253()
    {
        FakeSlave slave(QStringLiteral("qds"));
        const QByteArray answer = FakeSlave::longFrame(0x08, 0, 0x72, header(0x12345678, "LSE", 0x29, 0x08, 0, 0x40));
        // Seven queued replies, one for each of the seven frames the connect sends, in the same
        // order.
        slave.queue(answer);           // connect
        slave.queue(FakeSlave::ack()); // selection
        slave.queue(FakeSlave::ack()); // 0F 02 7A AD 00
        slave.queue(answer);           // module 1
        slave.queue(FakeSlave::ack()); // selection of the next ID
        slave.queue(FakeSlave::ack());
        slave.queue(answer);           // module 2
        ShellFixture fx(settingsFor(QStringLiteral("qds")));
        TForm1 &f = *fx.form;
        f.Verbindung_Button->click();
        QVERIFY(fx.messages.messages.isEmpty());
        const QStringList tx = sentFrames(f);
        QCOMPARE(tx.size(), 7);
        // Selection data is the ID 12345678 low byte first, then four FF bytes; the second
        // module's selection in frame 4 carries the next ID, 12345679.
        QCOMPARE(longData(tx.at(1)), QStringLiteral("78 56 34 12 FF FF FF FF"));
        QCOMPARE(longData(tx.at(2)), QStringLiteral("0F 02 7A AD 00"));
        // The frame with data 0F 02 7A AD 00 goes to address FD, as does the short request after
        // it.
        QCOMPARE(tx.at(2).split(QLatin1Char(' ')).value(5), QStringLiteral("FD"));
        QVERIFY(tx.at(3).startsWith(QStringLiteral("10 ")) && tx.at(3).split(QLatin1Char(' ')).value(2) == "FD");
        QCOMPARE(longData(tx.at(4)), QStringLiteral("79 56 34 12 FF FF FF FF"));
        // One page for each module next to TabSheet1, the first module's page in front.
        QCOMPARE(visibleTabs(f), (QStringList{"TabSheet1", "TabSheet33", "TabSheet34"}));
        QCOMPARE(f.PageControl1->currentWidget()->objectName(), QStringLiteral("TabSheet33"));
        QCOMPARE(f.Typ_Edit->text(), QStringLiteral("Qundis MHM5"));
    }
};

SHELL_TEST_MAIN(TstConnect)
#include "tst_connect.moc"
