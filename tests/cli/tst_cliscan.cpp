// tessam-cli scan and search through the simulator on the in-memory line:
// JSON lines, text lines, settings file, argument errors.
#include "cli/commands.h"
#include "sim/bus.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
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

// Runs a command in-process, with out and err writing into the Result strings and an empty
// read-only buffer as input; both are flushed so that the strings are complete before returning.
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

// Splits output into lines, skipping empty pieces so the final newline adds no entry.
QStringList Lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TstCliScan : public QObject {
    Q_OBJECT
    sim::Bus *bus = nullptr;

private slots:
    void init()
    {
        bus = new sim::Bus;
        // Two meters share address 3, with IDs 1234ABCD and 12340001, and a third sits alone at
        // address 9; all answer at 9600 bit/s.
        for (const char *d : {"en13757:address=3,id=1234ABCD,man=ABC,version=1,medium=4,baud=9600",
                              "en13757:address=3,id=12340001,man=ABC,version=1,medium=7,baud=9600,energy=7",
                              "en13757:address=9,id=55555555,man=XYZ,version=2,medium=4,baud=9600"}) {
            QString error;
            QVERIFY2(bus->addDevice(QString::fromLatin1(d), &error), qPrintable(error));
        }
        // The line is published only after all devices are added, as "mem:cliscan".
        bus->publishMem(QStringLiteral("cliscan"));
    }
    void cleanup()
    {
        delete bus;
        bus = nullptr;
    }

    void scanJson()
    {
        // Scans addresses 2 to 9 at a single rate with one JSON object per line.
        const Result r = Call(cli::CmdScan, {"--port", "mem:cliscan", "--baud", "9600", "--from", "2", "--to", "9", "--json"});
        QCOMPARE(r.rc, 0);
        const QStringList lines = Lines(r.out);
        QCOMPARE(lines.size(), 2);
        // Two devices answering at address 3 give a collision record with no ID, while address 9
        // gives its full identification.
        QCOMPARE(lines.at(0), QStringLiteral("{\"address\":3,\"collision\":true}"));
        QCOMPARE(lines.at(1), QStringLiteral("{\"address\":9,\"id\":\"55555555\",\"manufacturer\":\"XYZ\",\"version\":2,"
                                             "\"medium\":\"Heat (outlet)\",\"type\":\"EN1434\"}"));
        QVERIFY(QJsonDocument::fromJson(lines.at(1).toUtf8()).isObject());
        // The collision is also reported on standard error.
        QVERIFY(r.err.contains(QStringLiteral("Address 3")));
    }

    void searchJson()
    {
        // Mask 1234 matches both IDs that begin with 1234, and both sit at address 3, which scan
        // alone cannot tell apart.
        const Result r = Call(cli::CmdSearch, {"--port=mem:cliscan", "--baud=9600", "--mask", "1234", "--json"});
        QCOMPARE(r.rc, 0);
        QStringList ids;
        for (const QString &line : Lines(r.out)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(o.value(QStringLiteral("address")).toInt(), 3);
            ids << o.value(QStringLiteral("id")).toString();
        }
        // Output order is not fixed, so the IDs are sorted first; "12340001" sorts before
        // "1234ABCD" because '0' comes before 'A'.
        ids.sort();
        QCOMPARE(ids, (QStringList{"12340001", "1234ABCD"}));
        QVERIFY(r.err.contains(QStringLiteral("selections")));
    }

    void scanText()
    {
        const Result r = Call(cli::CmdScan, {"--port", "mem:cliscan", "--baud", "9600", "--from", "9", "--to", "9"});
        QCOMPARE(r.rc, 0);
        // Text output is in fixed-width columns: address, ID, manufacturer, two-digit version,
        // medium padded to width, then type.
        QCOMPARE(Lines(r.out), QStringList{"  9  55555555  XYZ  02  Heat (outlet)           EN1434"});
        // With one device, the summary on standard error uses the singular wording.
        QVERIFY(r.err.contains(QStringLiteral("1 device found")));
    }

    // The port and the extra answer time come from a settings file only when one is named.
    void settingsFile()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("t.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The settings file supplies Port under the [Data] section, so the command line needs no
        // --port.
        f.write("[Data]\nPort=mem:cliscan\nTimeout=20\n");
        f.close();
        const Result r = Call(cli::CmdScan, {"--settings", ini, "--baud", "9600", "--from", "9", "--to", "9", "--json"});
        QCOMPARE(r.rc, 0);
        QCOMPARE(Lines(r.out).size(), 1);
        // The same scan without --settings and without --port is a usage error, so no settings are
        // picked up by default.
        const Result none = Call(cli::CmdScan, {"--baud", "9600", "--from", "9", "--to", "9"});
        QCOMPARE(none.rc, int(cli::ExitUsage));
        QVERIFY(none.err.contains(QStringLiteral("--port is required")));
    }

    void silentPortFails()
    {
        // No line is published under this name, so opening fails and the command returns
        // ExitFailed.
        const Result r = Call(cli::CmdScan, {"--port", "mem:nobody", "--from", "0", "--to", "1"});
        QCOMPARE(r.rc, int(cli::ExitFailed));
        QVERIFY2(r.err.contains(QStringLiteral("scan: Can't open specified device mem:nobody (no such in-memory line)")),
                 qPrintable(r.err));
    }

    // A port that cannot be opened: read, scan and search say it the same
    // way, once, with the system's reason and no made-up error code.
    void unopenablePortWordedOnce_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("read") << "read";
        QTest::newRow("scan") << "scan";
        QTest::newRow("search") << "search";
    }
    void unopenablePortWordedOnce()
    {
        QFETCH(QString, command);
        // Listens on a free local port and closes it at once, so connecting to that port is
        // refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QStringLiteral("tcp://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        Result r;
        if (command == QLatin1String("read"))
            r = Call(cli::CmdRead, {"--port", port, "--address", "5"});
        else if (command == QLatin1String("scan"))
            r = Call(cli::CmdScan, {"--port", port, "--from", "0", "--to", "1"});
        else
            r = Call(cli::CmdSearch, {"--port", port});
        QCOMPARE(r.rc, int(cli::ExitFailed));
        // Every command must print the same wording, with the system's reason in parentheses.
        const QString line = QStringLiteral("tessam-cli: %1: Can't open specified device %2 (Connection refused)")
                                 .arg(command, port);
        QVERIFY2(Lines(r.err).contains(line), qPrintable(r.err));
        // The port appears in standard error exactly once, so the message is not repeated.
        QCOMPARE(r.err.count(port), 1);
    }

    void badArguments_data()
    {
        // True runs search, false runs scan.
        QTest::addColumn<bool>("search");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("baud") << false << QStringList{"--port", "x", "--baud", "1234"} << "--baud";
        // 251 is above the accepted range, and a start above the end is rejected on its own.
        QTest::newRow("from") << false << QStringList{"--port", "x", "--from", "251"} << "--from";
        QTest::newRow("reversed") << false << QStringList{"--port", "x", "--from", "9", "--to", "8"} << "not be above";
        QTest::newRow("timeout") << false << QStringList{"--port", "x", "--timeout", "-1"} << "--timeout";
        QTest::newRow("mask not hex") << true << QStringList{"--port", "x", "--mask", "12G4"} << "--mask";
        QTest::newRow("mask too long") << true << QStringList{"--port", "x", "--mask", "123456789"} << "--mask";
        // Each command rejects the other's options as unknown arguments.
        QTest::newRow("mask in scan") << false << QStringList{"--port", "x", "--mask", "1234"} << "unknown argument";
        QTest::newRow("range in search") << true << QStringList{"--port", "x", "--from", "1"} << "unknown argument";
        QTest::newRow("unreadable settings") << false << QStringList{"--settings", "/nonexistent/t.ini"} << "cannot read";
    }
    void badArguments()
    {
        QFETCH(bool, search);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Result r = Call(search ? cli::CmdSearch : cli::CmdScan, args);
        QCOMPARE(r.rc, int(cli::ExitUsage));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // A usage error writes nothing to standard output.
        QVERIFY(r.out.isEmpty());
    }

    // The executables: tessam-sim on a pseudo-terminal, tessam-cli scanning the
    // default range 0..250 with devices on its first and last address. Standard
    // error is no terminal here: no progress, only the summary line.
    void executablesWholeRange()
    {
        // The executables are looked up one directory above the test binary's own directory.
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        QProcess sim;
        // The simulator and the CLI must both run at 38400 bit/s; the meters sit at addresses 0
        // and 250, the two ends of the default range, so a range one short at either end would
        // lose a device.
        sim.start(dir + QStringLiteral("/tessam-sim"),
                  {"--pty", "--baud", "38400", "--log", QStringLiteral("/dev/null"), "--device",
                   "en13757:address=0,id=00000000,man=ABC,version=1,medium=4", "--device",
                   "en13757:address=250,id=25AB00EF,man=XYZ,version=2,medium=7"});
        QVERIFY(sim.waitForStarted(10000));
        // The first line the simulator prints is the pseudo-terminal path; each wait for it is
        // limited to 10 s.
        while (!sim.canReadLine())
            QVERIFY(sim.waitForReadyRead(10000));
        const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY2(pty.startsWith(QLatin1String("/dev/")), qPrintable(pty));

        QProcess cli;
        cli.start(dir + QStringLiteral("/tessam-cli"), {"scan", "--port", pty, "--baud", "38400", "--json"});
        QVERIFY(cli.waitForStarted(10000));
        // Up to 120 s for a full scan of the default range.
        QVERIFY(cli.waitForFinished(120000));
        sim.terminate();
        sim.waitForFinished(5000);
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()),
                 QStringLiteral("{\"address\":0,\"id\":\"00000000\",\"manufacturer\":\"ABC\",\"version\":1,"
                                "\"medium\":\"Heat (outlet)\",\"type\":\"EN1434\"}\n"
                                "{\"address\":250,\"id\":\"25AB00EF\",\"manufacturer\":\"XYZ\",\"version\":2,"
                                "\"medium\":\"Water\",\"type\":\"EN1434\"}\n"));
        // Standard error is compared exactly: only the summary line, with no progress output.
        QCOMPARE(QString::fromUtf8(cli.readAllStandardError()), QStringLiteral("2 devices found, 252 requests\n"));
    }

    void help()
    {
        // --help succeeds and prints the usage text on standard output.
        const Result scan = Call(cli::CmdScan, {"--help"});
        QCOMPARE(scan.rc, 0);
        QVERIFY(scan.out.startsWith(QStringLiteral("Usage: tessam-cli scan --port PORT")));
        const Result search = Call(cli::CmdSearch, {"--help"});
        QVERIFY(search.out.startsWith(QStringLiteral("Usage: tessam-cli search --port PORT")));
    }
};

QTEST_MAIN(TstCliScan)
#include "tst_cliscan.moc"
