// tessam-cli on slow and unknown lines, through the simulator: read with a
// readout selection, baud, linecheck, scan at several rates and --timeout
// auto through a gateway with latency.
#include "cli/commands.h"
#include "sim/bus.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QtTest>

namespace {

// Captured outcome of one in-process command run: the return code (starting at -1) and the full
// standard output and standard error text.
struct Result {
    int rc = -1;
    QString out;
    QString err;
};

// Runs any cli::CommandFn in-process, with out and err writing into the Result strings and an
// empty read-only buffer as standard input; both streams are flushed so no buffered text is lost.
Result Call(cli::CommandFn fn, const QStringList &args)
{
    Result r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    QBuffer in;
    in.open(QIODevice::ReadOnly);
    cli::Io io{out, err, in};
    r.rc = fn(args, io);
    out.flush();
    err.flush();
    return r;
}

// Splits output into lines, dropping empty pieces so the trailing newline adds no empty last
// entry.
QStringList Lines(const QString &text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

} // namespace

class TstCliLink : public QObject {
    Q_OBJECT
    sim::Bus *bus = nullptr;

    // On failure, QVERIFY2 here returns only from this helper, and the bus's error text is
    // printed.
    void addDevice(const QString &text)
    {
        QString error;
        QVERIFY2(bus->addDevice(text, &error), qPrintable(error));
    }

private slots:
    // The bus starts with no devices; each test adds the ones it needs before calling the CLI.
    void init()
    {
        bus = new sim::Bus;
        bus->publishMem(QStringLiteral("clilink"));
    }
    void cleanup()
    {
        delete bus;
        bus = nullptr;
    }

    // A meter that sends its energy alone until asked for more: the reset
    // with a user-data sub-code or the global readout request gets all three
    // records; a selection gets the records chosen.
    void readoutSelection_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("quantities");
        QTest::newRow("as it comes") << QStringList{} << QStringList{"Energy"};
        QTest::newRow("reset 0x10") << QStringList{"--reset", "0x10"} << QStringList{"Energy", "Volume", "Date and time"};
        QTest::newRow("reset 0 (decimal)") << QStringList{"--reset", "0"} << QStringList{"Energy", "Volume", "Date and time"};
        QTest::newRow("reset without sub-code") << QStringList{"--reset", "none"}
                                                << QStringList{"Energy", "Volume", "Date and time"};
        QTest::newRow("global readout") << QStringList{"--select", "7F"} << QStringList{"Energy", "Volume", "Date and time"};
        QTest::newRow("volume chosen") << QStringList{"--select", "08 13"} << QStringList{"Volume"};
    }
    void readoutSelection()
    {
        QFETCH(QStringList, extra);
        QFETCH(QStringList, quantities);
        addDevice(QStringLiteral("en13757:address=5,reduced=1,baud=9600"));
        // The row's extra arguments are added after the fixed port, baud, address and JSON
        // options.
        const Result r = Call(cli::CmdRead, QStringList{"--port", "mem:clilink", "--baud", "9600", "--address", "5", "--json"} + extra);
        QVERIFY2(r.rc == 0, qPrintable(r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QStringList got;
        for (const QJsonValue &rec : o.value(QStringLiteral("records")).toArray())
            got << rec.toObject().value(QStringLiteral("quantity")).toString();
        QCOMPARE(got, quantities);
        // The selection goes before the readout, after SND_NKE.
        QStringList sent;
        // Reduces each master frame in the bus log to its first word, plus the two characters
        // after "CI=" when the note has one; a note such as "SND_UD … CI=50 …" becomes "SND_UD
        // 50".
        for (const sim::LogEntry &e : bus->log())
            if (e.fromMaster)
                sent << e.note.section(QLatin1Char(' '), 0, 0) + (e.note.contains(QLatin1String("CI=")) ? QLatin1Char(' ') + e.note.section(QLatin1String("CI="), 1).left(2) : QString());
        QCOMPARE(sent.first(), QStringLiteral("SND_NKE"));
        QCOMPARE(sent.last(), QStringLiteral("REQ_UD2"));
        // The reset travels as SND_UD with CI 50 and the selection as SND_UD with CI 51, each as
        // the second frame.
        if (extra.contains(QStringLiteral("--reset")))
            QCOMPARE(sent.at(1), QStringLiteral("SND_UD 50"));
        if (extra.contains(QStringLiteral("--select")))
            QCOMPARE(sent.at(1), QStringLiteral("SND_UD 51"));
    }

    void findBaud()
    {
        addDevice(QStringLiteral("en13757:address=7,id=77777777,baud=9600"));
        // With no --rates, JSON output gives only the address and the rate at which it answered.
        const Result r = Call(cli::CmdBaud, {"--port", "mem:clilink", "--address", "7", "--json"});
        QCOMPARE(r.rc, 0);
        QCOMPARE(r.out, QStringLiteral("{\"address\":7,\"baud\":9600}\n"));
        const Result text = Call(cli::CmdBaud, {"--port", "mem:clilink", "--address", "7", "--rates", "9600"});
        QCOMPARE(text.rc, 0);
        QVERIFY2(text.out.startsWith(QStringLiteral("address 7: 9600 bit/s (ID 77777777")), qPrintable(text.out));
        // Address 8 has no device: the command fails, and the message lists every rate tried,
        // joined with ", ".
        const Result none = Call(cli::CmdBaud, {"--port", "mem:clilink", "--address", "8", "--rates", "2400,9600"});
        QCOMPARE(none.rc, int(cli::ExitFailed));
        QVERIFY(none.err.contains(QStringLiteral("no valid answer from address 8 at 2400, 9600 bit/s")));
    }

    void scanSeveralRates()
    {
        // Three meters, each answering at its own rate, on a single line.
        addDevice(QStringLiteral("en13757:address=1,id=00000300,baud=300"));
        addDevice(QStringLiteral("en13757:address=2,id=00002400,baud=2400"));
        addDevice(QStringLiteral("en13757:address=3,id=00009600,baud=9600"));
        // The rate list is given out of order; each device found must be reported at the rate it
        // actually answers at.
        const Result r = Call(cli::CmdScan, {"--port", "mem:clilink", "--baud", "2400,9600,300", "--from", "1", "--to", "3", "--json"});
        QCOMPARE(r.rc, 0);
        // Keyed by ID so the order of the output lines does not matter.
        QMap<QString, int> rates;
        for (const QString &line : Lines(r.out)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            rates[o.value(QStringLiteral("id")).toString()] = o.value(QStringLiteral("baud")).toInt();
        }
        QCOMPARE(rates, (QMap<QString, int>{{"00000300", 300}, {"00002400", 2400}, {"00009600", 9600}}));
    }

    void lineCheckJson()
    {
        addDevice(QStringLiteral("en13757:address=5,baud=2400"));
        // Echo is turned on for this test only, and the line check must report it as its first
        // finding.
        bus->echo = true;
        const Result r = Call(cli::CmdLineCheck, {"--port", "mem:clilink", "--address", "5", "--count", "3", "--listen", "100", "--json"});
        QCOMPARE(r.rc, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("requests")).toInt(), 3);
        QCOMPARE(o.value(QStringLiteral("answered")).toInt(), 3);
        QCOMPARE(o.value(QStringLiteral("echo")).toBool(), true);
        QVERIFY(o.value(QStringLiteral("findings")).toArray().first().toString().startsWith(QStringLiteral("Echo:")));
    }

    // A gateway 300 ms late: on tcp:// the delay is learned by default.
    void gatewayDefaultsToAuto()
    {
        addDevice(QStringLiteral("en13757:address=2,id=00000002"));
        bus->latency = {300, 50, 3};
        QString error;
        // Port 0 lets the system pick a free port; a returned 0 means listening failed, and error
        // says why.
        const quint16 port = bus->listenTcp(0, &error);
        QVERIFY2(port, qPrintable(error));
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
        const Result r = Call(cli::CmdScan, {"--port", url, "--from", "0", "--to", "4", "--json"});
        QCOMPARE(r.rc, 0);
        QCOMPARE(Lines(r.out).size(), 1);
        QVERIFY(r.out.contains(QStringLiteral("\"id\":\"00000002\"")));
        QVERIFY2(r.err.contains(QStringLiteral("Line delay")), qPrintable(r.err));
        // A second command on the same gateway, again without --timeout, must also succeed.
        const Result learned = Call(cli::CmdRead, {"--port", url, "--address", "2", "--csv"});
        QVERIFY2(learned.rc == 0, qPrintable(learned.err));
    }

    void badArguments_data()
    {
        QTest::addColumn<int>("command"); // 0 scan, 1 read, 2 baud, 3 linecheck
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // A rate outside the known set, a duplicated rate and a non-numeric timeout are each usage
        // errors for scan.
        QTest::newRow("rates") << 0 << QStringList{"--port", "x", "--baud", "2400,1234"} << "--baud";
        QTest::newRow("rates twice") << 0 << QStringList{"--port", "x", "--baud", "2400,2400"} << "--baud";
        QTest::newRow("timeout word") << 0 << QStringList{"--port", "x", "--timeout", "soon"} << "--timeout";
        QTest::newRow("read reset") << 1 << QStringList{"--port", "x", "--address", "1", "--reset", "300"} << "--reset";
        QTest::newRow("read select") << 1 << QStringList{"--port", "x", "--address", "1", "--select", "7"} << "--select";
        // 252 is outside the accepted address range, and baud cannot run without an address.
        QTest::newRow("baud address") << 2 << QStringList{"--port", "x", "--address", "252"} << "--address";
        QTest::newRow("baud no address") << 2 << QStringList{"--port", "x"} << "--address is required";
        QTest::newRow("check count") << 3 << QStringList{"--port", "x", "--count", "0"} << "--count";
    }
    void badArguments()
    {
        QFETCH(int, command);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The order of this array must match the numbering in the command column above.
        const cli::CommandFn fns[] = {cli::CmdScan, cli::CmdRead, cli::CmdBaud, cli::CmdLineCheck};
        const Result r = Call(fns[command], args);
        QCOMPARE(r.rc, int(cli::ExitUsage));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
};

QTEST_MAIN(TstCliLink)
#include "tst_clilink.moc"
