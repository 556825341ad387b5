// Tallux M4 port pages end to end: the main window against the simulated
// adapter on an in-memory line.
#include "shell/shellfixture.h"

#include "ui/controls.h"
#include "codec/separators.h"
#include "shell/display.h"
#include "sim/bus.h"
#include "sim/m4device.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Owns the simulated bus and the one M4 device added to it from a descriptor string. The
// constructor adds the device, freezes its clock, and only then publishes the in-memory line. Each
// test builds one of these before its ShellFixture, so the line already exists when the window
// connects to it.
struct SimM4 {
    sim::Bus bus;
    sim::M4Device *dev = nullptr;
    SimM4(const QString &name, const QString &desc)
    {
        QString error;
        // A descriptor that cannot be turned into a device makes addDevice return null with the
        // reason in error, and qFatal stops the run there.
        dev = static_cast<sim::M4Device *>(bus.addDevice(desc, &error));
        if (!dev)
            qFatal("%s", qPrintable(error));
        // A frozen clock keeps every displayed timepoint fixed. The connect test expects exactly
        // 15.03.26 13:45 in each AZP field.
        dev->model().freezeClock(QDateTime(QDate(2026, 3, 15), QTime(13, 45)));
        // The published name is the text after "mem:" in the Port line that settingsFor writes, so
        // both must get the same string.
        bus.publishMem(name);
    }
    // Frames the master sent, as hex text.
    QStringList masterFrames() const
    {
        // Keeps only entries sent by the master, in send order, and drops the device's replies.
        // Each frame becomes upper-case hex bytes separated by spaces, such as "10 7B FE 79 16",
        // so tests can match byte runs with contains().
        QStringList out;
        for (const sim::LogEntry &e : bus.log())
            if (e.fromMaster)
                out << QString::fromLatin1(e.bytes.toHex(' ').toUpper());
        return out;
    }
};

QByteArray settingsFor(const QString &port)
{
    // Each test passes its own line name (e2e1 to e2e5), so no test connects to another test's
    // simulated line.
    return "[Data]\nCommanddelay=0\nRetries=1\nPort=mem:" + port.toUtf8() + "\n";
}

template <typename T> T *find(TForm1 &f, const QString &name)
{
    // A missing or renamed control stops the run with its name instead of leaving a null pointer
    // for the calls that follow.
    T *w = f.findChild<T *>(name);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}

// The text is trimmed, so comparisons ignore padding around masked input. Date and time fields are
// read untrimmed through ctl::Text.
QString text(TForm1 &f, const QString &name) { return ctl::Text(find<QLineEdit>(f, name)).trimmed(); }

void connectAt(TForm1 &f, const QString &address)
{
    // The address goes into the masked edit before the connect button is clicked, because the
    // click reads the address from that edit. Address 254 reaches whichever port answers; 10 or 11
    // picks a single port.
    ctl::SetMasked(f.PPAdrG_MaskEdit, address);
    f.Verbindung_Button->click();
}

} // namespace

class TstM4E2E : public QObject {
    Q_OBJECT
private slots:
    void connectAt254ReadsEveryPort();
    void writePort2WithTimeAndReadBack();
    void monthlyValuesOfLongTelegram();
    // QtTest feeds each row defined here to the slot of the same name without the _data suffix,
    // running it once per row.
    void writeRefusedByInputChecks_data();
    void writeRefusedByInputChecks();
    void commandsChangeTheDevice();
};

void TstM4E2E::connectAt254ReadsEveryPort()
{
    SimM4 sim(QStringLiteral("e2e1"), QStringLiteral("m4:address=10,id=41000001,version=0x18,port=3"));
    ShellFixture fx(settingsFor(QStringLiteral("e2e1")));
    TForm1 &f = *fx.form;
    connectAt(f, QStringLiteral("254"));
    QVERIFY2(fx.messages.messages.isEmpty(), qPrintable(fx.messages.messages.value(0).text));

    // Port 3 answered; ports 1, 2 and 4 were selected and read in this order.
    const QStringList tx = sim.masterFrames();
    // Dumps the window log and the bus log only when the frame count is wrong, so the QCOMPARE
    // below fails with the traffic shown.
    if (tx.size() != 7)
        qDebug() << f.LogLines() << sim.bus.logText();
    // Seven frames are one opening frame plus a select-and-read pair for each of the other three
    // ports. Selects sit at indexes 1, 3 and 5 and reads at 2, 4 and 6.
    QCOMPARE(tx.size(), 7);
    QCOMPARE(tx.at(0), QStringLiteral("10 7B FE 79 16"));
    QVERIFY(tx.at(1).contains(QLatin1String(" FE 51 01 7F 00 ")));
    QVERIFY(tx.at(3).contains(QLatin1String(" FE 51 01 7F 01 ")));
    QVERIFY(tx.at(5).contains(QLatin1String(" FE 51 01 7F 03 ")));
    for (int i : {2, 4, 6})
        QVERIFY(tx.at(i).startsWith(QLatin1String("10 ")));

    // Ports are numbered 1 to 4 on the page, and each shows its own tab (sheets 5 to 8). The
    // expected values follow from the port number. Port 3 has address 12 and ID 41000003, and its
    // counter is 12345 + 2222 = 14567, zero-padded to "00014567".
    for (int p = 1; p <= 4; ++p) {
        const QString s = QString::number(p);
        QVERIFY(f.PageControl1->isTabVisible(f.PageControl1->indexOf(f.TabSheet(4 + p))));
        QCOMPARE(text(f, "PAdrM4" + s + "_MaskEdit"), QString::number(9 + p));
        QCOMPARE(text(f, "IDM4" + s + "_MaskEdit"), QStringLiteral("4100000") + s);
        QCOMPARE(text(f, "ZStM4" + s + "_MaskEdit"),
                 QStringLiteral("%1").arg(12345 + 1111 * (p - 1), 8, 10, QLatin1Char('0')));
        QCOMPARE(ctl::Text(find<QLineEdit>(f, "AZPM4" + s + "_MaskEdit")),
                 QStringLiteral("15") + DateSeparator() + "03" + DateSeparator() + "26_13" + TimeSeparator() + "45");
        QCOMPARE(find<QComboBox>(f, "EinM4" + s + "_ComboBox")->currentText(), QStringLiteral("  1 l"));
    }
    // Sheet 7 is port 3's tab, the port named in the descriptor, and the window is expected to
    // leave it selected.
    QCOMPARE(f.PageControl1->currentWidget(), f.TabSheet(7));
}

void TstM4E2E::writePort2WithTimeAndReadBack()
{
    SimM4 sim(QStringLiteral("e2e2"), QStringLiteral("m4:address=10,id=41000001,version=0x18,port=1"));
    ShellFixture fx(settingsFor(QStringLiteral("e2e2")));
    TForm1 &f = *fx.form;
    connectAt(f, QStringLiteral("254"));
    QVERIFY(fx.messages.messages.isEmpty());
    // Counting frames after connecting lets mid(before) keep only the traffic caused by the write.
    const int before = int(sim.masterFrames().size());

    const QChar d = DateSeparator(), t = TimeSeparator();
    ctl::SetMasked(find<QLineEdit>(f, "PAdrM42_MaskEdit"), QStringLiteral("33"));
    ctl::SetMasked(find<QLineEdit>(f, "IDM42_MaskEdit"), QStringLiteral("87654321"));
    find<QComboBox>(f, "MedM42_ComboBox")->setCurrentIndex(6);
    find<QComboBox>(f, "EinM42_ComboBox")->setCurrentIndex(20);   // " 10 l"
    ctl::SetMasked(find<QLineEdit>(f, "ZStM42_MaskEdit"), QStringLiteral("4711"));
    ctl::SetMasked(find<QLineEdit>(f, "WertM42_MaskEdit"), QStringLiteral("5"));
    ctl::SetMasked(find<QLineEdit>(f, "WNennerM42_MaskEdit"), QStringLiteral("2"));
    find<QCheckBox>(f, "TAenaM42_CheckBox")->setChecked(true);
    QLineEdit *azp = find<QLineEdit>(f, "AZPM42_MaskEdit");
    QLineEdit *nst = find<QLineEdit>(f, "NStM42_MaskEdit");
    // The clock field stays disabled until ZPena is clicked. Without that click, the time and due
    // date typed below could not be entered.
    QVERIFY(!azp->isEnabled());
    find<QCheckBox>(f, "ZPenaM42_CheckBox")->click();   // "Edit and change time"
    QVERIFY(azp->isEnabled() && nst->isEnabled());
    ctl::SetMasked(azp, QStringLiteral("01") + d + "07" + d + "26_08" + t + "30");
    ctl::SetMasked(nst, QStringLiteral("31") + d + "12" + d + "27");
    f.RAW_CheckBox->setChecked(true);                    // read back 2 s after the write
    find<QPushButton>(f, "WriteM42_Button")->click();
    QVERIFY2(fx.messages.messages.isEmpty(), qPrintable(fx.messages.messages.value(0).text));

    // One write (port selector first at 254), then the read-back of port 2.
    const QStringList tx = sim.masterFrames().mid(before);
    QCOMPARE(tx.size(), 3);
    QVERIFY(tx.at(0).contains(QLatin1String(" FE 51 01 7F 01 01 7A 21 07 79 21 43 65 87 FF FF FF 06 0C 14 11 47 00 00 "
                                            "04 6D 1E 08 41 37 42 6C 7F 3C 0F 11 05 02 ")));
    QVERIFY(tx.at(1).contains(QLatin1String(" FE 51 01 7F 01 ")));

    // Model ports are zero-based, so port(1) is the page's port 2.
    const sim::M4Model::Port &p = sim.dev->model().port(1);
    QCOMPARE(int(p.address), 33);
    QCOMPARE(p.counter, 4711u);
    QCOMPARE(sim.dev->model().clock(), QDateTime(QDate(2026, 7, 1), QTime(8, 30)));

    // The page shows what the device now holds, with the time fields locked again.
    QCOMPARE(text(f, "PAdrM42_MaskEdit"), QStringLiteral("33"));
    QCOMPARE(text(f, "IDM42_MaskEdit"), QStringLiteral("87654321"));
    // The counter is written as 4711 but read back zero-padded to eight digits.
    QCOMPARE(text(f, "ZStM42_MaskEdit"), QStringLiteral("00004711"));
    QCOMPARE(find<QComboBox>(f, "EinM42_ComboBox")->currentIndex(), 20);
    QCOMPARE(find<QComboBox>(f, "MedM42_ComboBox")->currentIndex(), 6);
    QCOMPARE(text(f, "WertM42_MaskEdit"), QStringLiteral("5"));
    QCOMPARE(text(f, "WNennerM42_MaskEdit"), QStringLiteral("2"));
    QVERIFY(find<QCheckBox>(f, "TAenaM42_CheckBox")->isChecked());
    QCOMPARE(ctl::Text(azp), QStringLiteral("01") + d + "07" + d + "26_08" + t + "30");
    // Port 1 shows the same timepoint as port 2, because the device has a single clock.
    QCOMPARE(ctl::Text(find<QLineEdit>(f, "AZPM41_MaskEdit")), ctl::Text(azp)); // one clock
    QCOMPARE(ctl::Text(nst), QStringLiteral("31") + d + "12" + d + "27");
    QVERIFY(!find<QCheckBox>(f, "ZPenaM42_CheckBox")->isChecked());
    QVERIFY(!azp->isEnabled());
    QVERIFY(!nst->isEnabled());
    QVERIFY(find<QPushButton>(f, "WriteM42_Button")->isEnabled());
}

void TstM4E2E::monthlyValuesOfLongTelegram()
{
    SimM4 sim(QStringLiteral("e2e3"), QStringLiteral("m4:address=10,version=0x18,long=1"));
    sim::M4Model::Port &port = sim.dev->model().port(0);
    // Date{1, 2, 9} is shown as 01.02.09. The fifteen values 100 to 1500 are stored in index
    // order.
    port.monthlyRef = sim::M4Model::Date{1, 2, 9};
    for (int k = 0; k < 15; ++k)
        port.monthly[size_t(k)] = uint32_t(100 * (k + 1));
    ShellFixture fx(settingsFor(QStringLiteral("e2e3")));
    TForm1 &f = *fx.form;
    connectAt(f, QStringLiteral("10"));
    QPushButton *mw = find<QPushButton>(f, "MWM41_Button");
    QVERIFY(mw->isEnabled());
    QCOMPARE(find<QPushButton>(f, "Tel41_Button")->text(), QStringLiteral("Activate short tel."));

    QString title;
    const QStringList seen = ListShownBy(f, [&] { mw->click(); }, &title);
    QCOMPARE(title, QStringLiteral("Monthly values"));
    const QString d(DateSeparator());
    QCOMPARE(seen.size(), 17);
    QCOMPARE(seen.at(0), QStringLiteral("Monthly start values ascending to 01") + d + "02" + d + "09");
    QCOMPARE(seen.at(2), QStringLiteral("00000100 l   01") + d + "12" + d + "07_00:00");
    QCOMPARE(seen.at(16), QStringLiteral("00001500 l   01") + d + "02" + d + "09_00:00");
    QVERIFY(mw->isEnabled());
}

void TstM4E2E::writeRefusedByInputChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("1 address") << "PAdr" << "251" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("2 counter") << "ZSt" << "" << "Empty counter!";
    QTest::newRow("3 ID") << "ID" << "" << "Empty ID number!";
    QTest::newRow("4 multiplier") << "Wert" << "" << "Multiplicator (nominator) not set!";
    QTest::newRow("5 divider") << "WNenner" << "" << "Multiplicator (denominator) not set!";
    QTest::newRow("6 divider range") << "WNenner" << "257" << "Multiplicator (denominator) too big! Valid range 1..256";
    QTest::newRow("7 clock") << "AZP" << "" << "Invalid or empty current timepoint!";
    QTest::newRow("8 next due date") << "NSt" << "32" << "Invalid or empty next due-date!";
}

void TstM4E2E::writeRefusedByInputChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    SimM4 sim(QStringLiteral("e2e4"), QStringLiteral("m4:address=10,version=0x18"));
    ShellFixture fx(settingsFor(QStringLiteral("e2e4")));
    TForm1 &f = *fx.form;
    connectAt(f, QStringLiteral("10"));
    QVERIFY(fx.messages.messages.isEmpty());
    // The AZP and NSt fields can only be edited after ZPena is clicked, so only those rows click
    // it before filling in the value.
    if (field == QLatin1String("AZP") || field == QLatin1String("NSt"))
        find<QCheckBox>(f, "ZPenaM41_CheckBox")->click();
    ctl::SetMasked(find<QLineEdit>(f, field + "M41_MaskEdit"), value);
    const int before = int(sim.masterFrames().size());
    find<QPushButton>(f, "WriteM41_Button")->click();
    QCOMPARE(fx.messages.messages.size(), 1);
    QCOMPARE(fx.messages.messages.first().caption, QStringLiteral("Cancelling Write after input error"));
    QCOMPARE(fx.messages.messages.first().text, message);
    // An unchanged frame count shows the check refused the write before anything was sent on the
    // bus.
    QCOMPARE(sim.masterFrames().size(), before);   // nothing sent
    QVERIFY(find<QPushButton>(f, "WriteM41_Button")->isEnabled());
}

void TstM4E2E::commandsChangeTheDevice()
{
    SimM4 sim(QStringLiteral("e2e5"), QStringLiteral("m4:address=10,version=0x18"));
    ShellFixture fx(settingsFor(QStringLiteral("e2e5")));
    TForm1 &f = *fx.form;
    // With the device at address 10, address 11 picks the page's port 2, which has model index 1.
    connectAt(f, QStringLiteral("11"));   // port 2
    QPushButton *tel = find<QPushButton>(f, "Tel42_Button");
    QCOMPARE(tel->text(), QStringLiteral("Activate long tel."));
    // In short-telegram mode the monthly-values button stays disabled. It becomes enabled only
    // after switching to the long telegram.
    QVERIFY(!find<QPushButton>(f, "MWM42_Button")->isEnabled());

    tel->click();                                        // reset 0x30, then read again
    QCOMPARE(tel->text(), QStringLiteral("Activate short tel."));
    QVERIFY(sim.dev->model().port(1).longTelegram);
    QVERIFY(find<QPushButton>(f, "MWM42_Button")->isEnabled());
    QCOMPARE(text(f, "FabM42_MaskEdit"), QStringLiteral("25110001"));
    QCOMPARE(text(f, "SwvM42_Edit"), QStringLiteral("V2.05"));

    find<QPushButton>(f, "EraMWM42_Button")->click();   // erase the monthly values
    for (uint32_t v : sim.dev->model().port(1).monthly)
        QCOMPARE(v, 0u);

    find<QPushButton>(f, "FreM42_Button")->click();     // counter and time -> due date
    // After this command the due-date counter equals the live counter.
    QCOMPARE(sim.dev->model().port(1).dueCounter, sim.dev->model().port(1).counter);

    find<QPushButton>(f, "SSM42_Button")->click();      // write protection
    // The read after setting write protection is what refreshes SSM42 and the StZSt field on the
    // page.
    find<QPushButton>(f, "ReadM42_Button")->click();
    QVERIFY(find<QCheckBox>(f, "SSM42_CheckBox")->isChecked());
    QCOMPARE(text(f, "StZStM42_MaskEdit"), text(f, "ZStM42_MaskEdit"));

    tel->click();                                        // back to the short telegram
    QCOMPARE(tel->text(), QStringLiteral("Activate long tel."));
    // Switching back to the short telegram disables the monthly-value commands again. The erase
    // button is checked here.
    QVERIFY(!find<QPushButton>(f, "EraMWM42_Button")->isEnabled());
    QVERIFY2(fx.messages.messages.isEmpty(), qPrintable(fx.messages.messages.value(0).text));
}

SHELL_TEST_MAIN(TstM4E2E)
#include "tst_m4_e2e.moc"
