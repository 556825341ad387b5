// Primary scan and secondary search against the simulated bus on the
// in-memory line.
#include "link/mb_sio.h"
#include "link/memport.h"
#include "shell/core/busscan.h"
#include "sim/bus.h"
#include "sim/registry.h"
#include "support/telegrams.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Counts the in-memory lines made so far, so each Line publishes its bus under its own name: the
// first is "scan1", the third "scan3".
int g_busNo = 0;

// A simulated bus with devices and a link object on it.
struct Line {
    // Holds the simulated devices and the log of every frame on the line; sent() and count() read
    // the master's side of that log.
    sim::Bus bus;
    // The master side that each test hands to TBusScanner; many tests check afterwards that it is
    // left closed and not busy.
    TMB_Sio link;
    MemPort *mem = nullptr; // the in-memory line (none over a pty)
    // Devices and link at 38400 bit/s unless a baud rate is given (short answer windows).
    // With pty set the line is a pseudo-terminal (no parity errors reach the link).
    explicit Line(const QStringList &devices, bool echo = false, int baud = 38400, bool pty = false)
    {
        // A device text the simulator cannot parse ends the whole run through qFatal, since no
        // test can go on with the wrong bus. Each device takes the line's rate, so devices and
        // link agree unless a test changes it.
        for (const QString &d : devices) {
            QString error;
            sim::Device *device = bus.addDevice(d, &error);
            if (!device)
                qFatal("%s", qPrintable(error));
            device->baud = baud;
        }
        // Only 2400 and 9600 pick their own rate; any other value, 300 included, leaves the link
        // at 38400 while the devices run at that other rate.
        link.SetBaudrate(baud == 2400 ? br2400 : baud == 9600 ? br9600 : br38400);
        bus.echo = echo;
        link.ClosePauseMs = 0;
        // The pty branch returns before publishMem, so mem stays null; a test that pulls the line
        // through mem must not set pty.
        if (pty) {
            QString error;
            const QString path = bus.openPty(&error);
            if (path.isEmpty())
                qFatal("%s", qPrintable(error));
            link.SetDeviceName(path);
            return;
        }
        // The counter makes the name unique, e.g. "scan3", and the link opens it as "mem:scan3".
        const QString name = QStringLiteral("scan%1").arg(++g_busNo);
        mem = bus.publishMem(name);
        link.SetDeviceName(QStringLiteral("mem:") + name);
    }
    // Notes of the master's frames as the bus logged them ("REQ_UD2 A=5 FCB=1", ...).
    QStringList sent() const
    {
        // Keeps the log's order and skips the devices' frames, so first() is the first frame the
        // master sent.
        QStringList notes;
        for (const sim::LogEntry &e : bus.log())
            if (e.fromMaster)
                notes << e.note;
        return notes;
    }
    // Matches by prefix, so a prefix needs its trailing space: "REQ_UD2 A=1" would also count the
    // requests to 10 to 19, "REQ_UD2 A=1 " does not.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &s : sent())
            n += s.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// Sorted, so comparisons do not depend on the order in which the scan reported the devices.
QStringList Ids(const QList<TFoundDevice> &found)
{
    QStringList ids;
    for (const TFoundDevice &d : found)
        ids << d.id;
    ids.sort();
    return ids;
}

// Not sorted: a comparison with {0, 3} also checks that Found() lists the devices in address
// order.
QList<int> Addresses(const QList<TFoundDevice> &found)
{
    QList<int> a;
    for (const TFoundDevice &d : found)
        a << d.address;
    return a;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that QFETCH reads in the
// slot of the same name.
class TstBusScan : public QObject {
    Q_OBJECT

private slots:
    // Worked rows: at 9600 bit/s with 5 bytes, 11 x 5 + 330 = 385 bits take 40.1 ms, rounded up to
    // 41, plus 50 gives 91. At 2400 the same bits take 160.4 ms, so 161. A 17-byte selection is
    // 517 bits, 215.4 ms, so 216. The quiet gap alone is 330 bits, 137.5 ms, so 138.
    void answerWindow_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("extra");
        QTest::addColumn<int>("ms");
        // (11 bits x bytes + 330 bits) rounded up, + 50 ms, + extra.
        QTest::newRow("REQ_UD2 9600") << 9600 << 5 << 0 << 41 + 50;
        QTest::newRow("REQ_UD2 2400") << 2400 << 5 << 0 << 161 + 50;
        QTest::newRow("REQ_UD2 300") << 300 << 5 << 0 << 1284 + 50;
        QTest::newRow("selection 2400") << 2400 << 17 << 0 << 216 + 50;
        QTest::newRow("extra time") << 9600 << 5 << 120 << 41 + 50 + 120;
        QTest::newRow("quiet gap") << 2400 << 0 << 0 << 138 + 50;
    }
    void answerWindow()
    {
        QFETCH(int, baud);
        QFETCH(int, bytes);
        QFETCH(int, extra);
        QFETCH(int, ms);
        QCOMPARE(TBusScanner::AnswerWindowMs(baud, bytes, extra), ms);
    }

    // The ID bytes 78 56 34 12 come least significant first and read "12345678"; the manufacturer
    // word 0x0443 packs three 5-bit letters, (1<<10)|(2<<5)|3, that is "ABC". Medium 04 gives
    // "Heat (outlet)", and device number 0 gives the generic type "EN1434".
    void deviceFromAnswer()
    {
        // 68 L L 68 08 05 72 | ID 78 56 34 12 | man 0x0443 "ABC" | version 01 | medium 04 | ...
        const QByteArray f = tg::Frame(5, QByteArray::fromHex("78563412" "4304" "01" "04" "22" "00" "0000"));
        const TFoundDevice d = DeviceFromAnswer(f);
        QCOMPARE(d.address, 5);
        QCOMPARE(d.id, QStringLiteral("12345678"));
        QCOMPARE(d.manufacturer, QStringLiteral("ABC"));
        QCOMPARE(d.version, uint8_t(1));
        QCOMPARE(d.medium, uint8_t(4));
        QCOMPARE(d.mediumText(), QStringLiteral("Heat (outlet)"));
        QCOMPARE(d.number, 0);
        QCOMPARE(d.type, QStringLiteral("EN1434"));
    }

    // Device number 9 is split by its version byte: 0x20 gives SX642C, 0x1E SX642B and 0x1D SX642.
    // Number 0 falls back to "EN1434".
    void typeTexts_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << 0 << 1 << "EN1434";
        QTest::newRow("M4") << 4 << 0x12 << "Tallux M4";
        QTest::newRow("SX642C") << 9 << 0x20 << "SX642C";
        QTest::newRow("SX642B") << 9 << 0x1E << "SX642B";
        QTest::newRow("SX642") << 9 << 0x1D << "SX642";
        QTest::newRow("cma11") << 24 << 0x33 << "THI / cma11";
        QTest::newRow("M2W") << 31 << 0x50 << "Tallux M2W";
    }
    void typeTexts()
    {
        QFETCH(int, number);
        QFETCH(int, version);
        QFETCH(QString, text);
        QCOMPARE(DeviceTypeText(number, uint8_t(version)), text);
    }

    // Devices on the first and last address of the range are found, one just
    // outside is not; one SND_NKE to 255 first, then one REQ_UD2 per address.
    void primaryScanEdges_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("echo");
        QTest::newRow("low end") << 0 << 3 << false;
        QTest::newRow("high end") << 247 << 250 << false;
        QTest::newRow("with echo") << 247 << 250 << true;
    }
    // The six devices sit at 0, 3, 4, 246, 247 and 250, so each range of four finds its two ends
    // and misses the neighbour just outside, 4 or 246. The echo row checks that a request heard
    // back is not taken for an answer: there are still two finds and no warnings.
    void primaryScanEdges()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, echo);
        Line line({QStringLiteral("en13757:address=0,id=10000000"), QStringLiteral("en13757:address=3,id=10000003"),
                   QStringLiteral("en13757:address=4,id=10000004"), QStringLiteral("en13757:address=246,id=10000246"),
                   QStringLiteral("en13757:address=247,id=10000247"), QStringLiteral("en13757:address=250,id=10000250")},
                  echo);
        TBusScanner scan(line.link);
        QSignalSpy found(&scan, &TBusScanner::found);
        QVERIFY(scan.ScanPrimary(from, to));
        const QList<int> expected = from == 0 ? QList<int>{0, 3} : QList<int>{247, 250};
        QCOMPARE(Addresses(scan.Found()), expected);
        QCOMPARE(found.count(), 2);
        // The expected ID is "1000" followed by the address padded to four digits: 247 gives
        // "10000247" and 0 gives "10000000".
        QCOMPARE(scan.Found().first().id, QStringLiteral("1000%1").arg(expected.first(), 4, 10, QLatin1Char('0')));
        QCOMPARE(scan.Found().first().manufacturer.size(), 3);
        QVERIFY(scan.Warnings().isEmpty());

        const QStringList sent = line.sent();
        QCOMPARE(sent.first(), QStringLiteral("SND_NKE A=255"));
        QCOMPARE(line.count(QStringLiteral("SND_NKE")), 1);
        // One request per address and none repeated, 4 for either range, since the silent
        // addresses are not retried.
        QCOMPARE(line.count(QStringLiteral("REQ_UD2")), to - from + 1);
        QVERIFY(sent.at(1).startsWith(QStringLiteral("REQ_UD2 A=%1 ").arg(from)));
        QVERIFY(sent.last().startsWith(QStringLiteral("REQ_UD2 A=%1 ").arg(to)));
        QVERIFY(!line.link.IsOpen());
        QVERIFY(!line.link.Busy());
    }

    // A device answering late but inside the answer window is found; with
    // extra time a later one too. Nothing is retried on silence.
    void lateAnswer_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("found");
        // Window at 2400 bit/s: 211 ms after the request was written.
        QTest::newRow("150 ms late") << 150 << 0 << true;
        QTest::newRow("600 ms late, 500 ms extra") << 600 << 500 << true;
        QTest::newRow("600 ms late") << 600 << 0 << false;
    }
    // At 2400 bit/s the window is 161 + 50 = 211 ms, so a 150 ms delay fits, 600 ms does not, and
    // 500 ms extra widens the window to 711 ms. Exactly two REQ_UD2 are sent either way: one to
    // the silent address 1, and one to address 2 even when its answer comes too late.
    void lateAnswer()
    {
        QFETCH(int, delay);
        QFETCH(int, extra);
        QFETCH(bool, found);
        Line line({QStringLiteral("en13757:address=2,id=22222222,delay=%1").arg(delay)}, false, 2400);
        TBusScanner scan(line.link);
        scan.ExtraTimeoutMs = extra;
        scan.ScanPrimary(1, 2);
        QCOMPARE(scan.Found().size(), found ? 1 : 0);
        QCOMPARE(line.count(QStringLiteral("REQ_UD2")), 2);
    }

    // A garbled answer is retried (with the same frame count bit); silence is not.
    void answerAfterRetry()
    {
        // "once" faults spoil only the first answer. Address 7 sends a bad checksum, address 8
        // noise; both are found on the retry.
        Line line({QStringLiteral("en13757:address=7,id=77777777,fault=checksum:once"),
                   QStringLiteral("en13757:address=8,id=88888888,fault=noise:once")});
        TBusScanner scan(line.link);
        QVERIFY(scan.ScanPrimary(6, 9));
        QCOMPARE(Addresses(scan.Found()), (QList<int>{7, 8}));
        QStringList toSeven;
        for (const QString &s : line.sent())
            if (s.startsWith(QStringLiteral("REQ_UD2 A=7 ")))
                toSeven << s;
        QCOMPARE(toSeven.size(), 2);
        // Equal notes mean the retry repeats the same frame, the frame count bit included, so the
        // device can treat it as a repeat.
        QCOMPARE(toSeven.at(0), toSeven.at(1)); // same FCB
        QCOMPARE(line.count(QStringLiteral("REQ_UD2 A=6 ")), 1);
        QCOMPARE(line.count(QStringLiteral("REQ_UD2 A=9 ")), 1);
    }

    // Two devices sharing a primary address: reported as a collision.
    void primaryCollision()
    {
        // Both devices answer every request to 5, so each answer is spoiled. The scan asks once
        // and then again for every retry, and keeps a single entry marked as a collision with one
        // warning.
        Line line({QStringLiteral("en13757:address=5,id=11111111"), QStringLiteral("en13757:address=5,id=11111112,man=XYZ")});
        TBusScanner scan(line.link);
        QVERIFY(scan.ScanPrimary(5, 5));
        QCOMPARE(scan.Found().size(), 1);
        QVERIFY(scan.Found().first().collision);
        QCOMPARE(scan.Found().first().address, 5);
        QCOMPARE(line.count(QStringLiteral("REQ_UD2 A=5 ")), 1 + scan.MaxRetries);
        QCOMPARE(scan.Warnings().size(), 1);
    }

    void cancelInTheMiddle()
    {
        Line line({QStringLiteral("en13757:address=1,id=11111111"), QStringLiteral("en13757:address=9,id=99999999")});
        TBusScanner scan(line.link);
        // The lambda runs on every progress signal. The timer delays Cancel by 20 ms, so it lands
        // while the request to address 5 is already under way; that is why six REQ_UD2 go out, to
        // 0 through 5.
        connect(&scan, &TBusScanner::progress, &scan, [&](int, int, const QString &current) {
            if (current == QLatin1String("Address 5"))
                QTimer::singleShot(20, &scan, [&] { scan.Cancel(); });
        });
        // A cancelled scan returns false but keeps address 1, found before the cancel.
        QVERIFY(!scan.ScanPrimary(0, 20));
        QVERIFY(scan.Cancelled());
        QCOMPARE(Addresses(scan.Found()), QList<int>{1});
        QCOMPARE(line.count(QStringLiteral("REQ_UD2")), 6); // 0..5
        QVERIFY(!line.link.IsOpen());
        // The link answers its own requests again afterwards.
        line.link.SetCommandDelay(0);
        line.link.SetRetries(1);
        line.link.ReqUD2(9);
        QCOMPARE(int(line.link.Status()), 0);
        QCOMPARE(line.link.IdText, QStringLiteral("99999999"));
    }

    // The converter pulled out in the middle: the scan stops with a warning,
    // keeps what it found, and leaves the link closed and free.
    void portLostInTheMiddle_data()
    {
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("when");
        QTest::newRow("primary scan") << false << "Address 5";
        QTest::newRow("secondary search") << true << "Mask 2FFFFFFF";
    }
    void portLostInTheMiddle()
    {
        QFETCH(bool, search);
        QFETCH(QString, when);
        Line line({QStringLiteral("en13757:address=1,id=11111111"), QStringLiteral("en13757:address=9,id=99999999")});
        TBusScanner scan(line.link);
        bool pulled = false;
        // The pulled flag lets the signal arm the timer only once, even if the same progress text
        // comes again.
        connect(&scan, &TBusScanner::progress, &scan, [&](int, int, const QString &current) {
            if (current == when && !pulled) {
                pulled = true;
                // line.mem is the timer's context object, so the call is dropped if the memory
                // line is gone. Over a pty mem would be null, and these rows do not use one.
                QTimer::singleShot(5, line.mem, [&] { line.mem->slaveVanish(); });
            }
        });
        QVERIFY(!(search ? scan.SearchSecondary() : scan.ScanPrimary(0, 20)));
        QVERIFY(pulled);
        // A lost port is not reported as a cancel: Cancelled() stays false and the cause is told
        // only in the warning.
        QVERIFY(!scan.Cancelled());
        QVERIFY2(scan.Warnings().contains(QStringLiteral("The port was lost.")), qPrintable(scan.Warnings().join(QLatin1Char('|'))));
        // Only 11111111 is kept. In the primary scan address 1 comes before address 5; in the
        // search the mask 1FFFFFFF, which holds only that device, comes before 2FFFFFFF.
        QCOMPARE(Ids(scan.Found()), QStringList{"11111111"});
        QVERIFY(!line.link.IsOpen());
        QVERIFY(!line.link.Busy());
        QVERIFY(!scan.Running());
    }

    void badRange_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("reversed") << 10 << 9;
        QTest::newRow("beyond 250") << 0 << 251;
        QTest::newRow("negative") << -1 << 5;
    }
    // A reversed range, an end above 250 or a negative start is refused with exactly one warning,
    // before any frame reaches the line.
    void badRange()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        Line line({});
        TBusScanner scan(line.link);
        QVERIFY(!scan.ScanPrimary(from, to));
        QCOMPARE(scan.Warnings().size(), 1);
        QVERIFY(line.sent().isEmpty());
    }

    // Secondary search: several devices on one bus, some sharing a primary
    // address, IDs with hex digits, collisions at 253 split digit by digit.
    void search_data()
    {
        QTest::addColumn<QStringList>("devices"); // ID, or ID and further keys
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("pty");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one device") << QStringList{"12345678"} << "FFFFFFFF" << false << QStringList{"12345678"};
        QTest::newRow("neighbours in the last digit")
            << QStringList{"12345678,energy=1", "12345679,energy=2", "12345670,energy=4"} << "FFFFFFFF" << false
            << QStringList{"12345670", "12345678", "12345679"};
        QTest::newRow("hex digits")
            << QStringList{"A1B2C3D4", "AB2C3D4E", "EEEEEEEE", "00000000", "ABCDE012"} << "FFFFFFFF" << false
            << QStringList{"00000000", "A1B2C3D4", "AB2C3D4E", "ABCDE012", "EEEEEEEE"};
        // Over a pty no parity error betrays the merged answer of 1A2B3C4D and
        // 1A2B3C4E (a valid frame with ID 1A2B3C4C): the full selection does.
        QTest::newRow("merged answer without parity errors")
            << QStringList{"1A2B3C4D", "1A2B3C4E"} << "1A2B3CFF" << true << QStringList{"1A2B3C4D", "1A2B3C4E"};
        QTest::newRow("start mask")
            << QStringList{"12340001", "12349999", "22340001"} << "1234FFFF" << false << QStringList{"12340001", "12349999"};
        QTest::newRow("ID with an F digit alone")
            << QStringList{"12F45678", "87654321"} << "FFFFFFFF" << false << QStringList{"12F45678", "87654321"};
        QTest::newRow("ID with an F digit beside a neighbour")
            << QStringList{"12F99999", "12345678"} << "FFFFFFFF" << false << QStringList{"12345678", "12F99999"};
    }
    // All devices share one primary address, so only selection through address 253 can tell them
    // apart, and every find must be marked bySelection.
    void search()
    {
        QFETCH(QStringList, devices);
        QFETCH(QString, mask);
        QFETCH(bool, pty);
        QFETCH(QStringList, expected);
        QStringList texts;
        for (const QString &d : devices)
            texts << QStringLiteral("en13757:address=0,id=%1").arg(d); // all share address 0
        Line line(texts, false, 38400, pty);
        TBusScanner scan(line.link);
        QSignalSpy found(&scan, &TBusScanner::found);
        QVERIFY(scan.SearchSecondary(mask));
        QCOMPARE(Ids(scan.Found()).join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
        QCOMPARE(found.count(), expected.size());
        QVERIFY2(scan.Warnings().isEmpty(), qPrintable(scan.Warnings().join(QLatin1Char('\n'))));
        for (const TFoundDevice &d : scan.Found()) {
            QVERIFY(d.bySelection);
            QCOMPARE(d.address, 0);
        }
        // Every selection the scanner counts went out on the line. The run opens with SND_NKE to
        // 255 and ends with SND_NKE to 253, and afterwards no simulated device is left selected.
        QCOMPARE(line.count(QStringLiteral("SND_UD A=253 CI=52")), scan.SelectionsSent());
        QCOMPARE(line.sent().first(), QStringLiteral("SND_NKE A=255"));
        QCOMPARE(line.sent().last(), QStringLiteral("SND_NKE A=253"));
        for (sim::Device *d : line.bus.devices())
            QVERIFY(!d->selected);
        QVERIFY(!line.link.IsOpen());
    }

    // A device whose answer to the REQ_UD2 at 253 is garbled once is read on the retry.
    void searchRetriesAGarbledRead()
    {
        Line line({QStringLiteral("en13757:address=3,id=00000042,fault=checksum:once")});
        TBusScanner scan(line.link);
        QVERIFY(scan.SearchSecondary());
        QCOMPARE(Ids(scan.Found()), QStringList{"00000042"});
        QCOMPARE(scan.SelectionsSent(), 2); // the mask, then the full ID read
        QCOMPARE(line.count(QStringLiteral("REQ_UD2 A=253")), 2);
    }

    // One selection with the full wildcard that nobody answers ends the search, and an empty bus
    // still counts as a search that succeeded.
    void searchEmptyBus()
    {
        Line line({});
        TBusScanner scan(line.link);
        QVERIFY(scan.SearchSecondary());
        QVERIFY(scan.Found().isEmpty());
        QCOMPARE(scan.SelectionsSent(), 1);
    }

    void badMask_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::newRow("short") << "1234";
        QTest::newRow("not hex") << "1234FFFG";
        QTest::newRow("long") << "1234FFFFF";
    }
    // A mask must be exactly eight hex digits: four digits, a 'G' and nine digits are each refused
    // with nothing sent.
    void badMask()
    {
        QFETCH(QString, mask);
        Line line({});
        TBusScanner scan(line.link);
        QVERIFY(!scan.SearchSecondary(mask));
        QVERIFY(line.sent().isEmpty());
    }

    // Here Cancel is called at once inside the signal, not from a timer, so the selection for
    // 10FFFFFF is never sent and only three go out. Found stays empty because the two devices
    // under 1FFFFFFF were not yet split apart.
    void cancelSearch()
    {
        Line line({QStringLiteral("en13757:id=11111111"), QStringLiteral("en13757:id=11111112"),
                   QStringLiteral("en13757:id=22222222")});
        TBusScanner scan(line.link);
        // FFFFFFFF, 0FFFFFFF (none), 1FFFFFFF (two devices), then 10FFFFFF would follow.
        connect(&scan, &TBusScanner::progress, &scan, [&](int, int, const QString &current) {
            if (current == QLatin1String("Mask 10FFFFFF"))
                scan.Cancel();
        });
        QVERIFY(!scan.SearchSecondary());
        QVERIFY(scan.Cancelled());
        QCOMPARE(scan.SelectionsSent(), 3);
        QCOMPARE(line.count(QStringLiteral("SND_UD A=253 CI=52")), 3);
        QVERIFY(scan.Found().isEmpty());
        QVERIFY(!line.link.IsOpen());
    }

    // Every simulated device kind takes an ID with hex digits.
    void simulatorIdsWithHexDigits()
    {
        // Each kind is built with the same ID, and idText must return it unchanged, hex letters
        // included.
        for (const sim::DeviceKind &k : sim::DeviceKinds()) {
            if (k.name == QLatin1String("replay"))
                continue; // takes its identity from its telegram files
            QString error;
            const auto d = sim::CreateDevice(k.name + QStringLiteral(":id=1A2B3CDE"), &error);
            QVERIFY2(d, qPrintable(k.name + QStringLiteral(": ") + error));
            QVERIFY2(d->idText() == QLatin1String("1A2B3CDE"), qPrintable(k.name + QStringLiteral(": ") + d->idText()));
        }
    }

    // The memory line "no-such-bus" was never published, so opening it fails. ScanPrimary must
    // return false and say why in a warning.
    void refusesWhilePortCannotBeReached()
    {
        TMB_Sio link;
        link.ClosePauseMs = 0;
        link.SetDeviceName(QStringLiteral("mem:no-such-bus"));
        TBusScanner scan(link);
        QVERIFY(!scan.ScanPrimary(0, 1));
        QVERIFY(!scan.Warnings().isEmpty());
    }
};

// QTEST_MAIN provides main, which runs every private slot in turn. The moc include is needed
// because the class with Q_OBJECT lives in this .cpp file.
QTEST_MAIN(TstBusScan)
#include "tst_busscan.moc"
