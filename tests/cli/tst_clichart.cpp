// tessam-cli read --chart FILE.svg: the charts of a multi-storage readout
// (golden telegram charts/history.hex, replayed by the simulator) written as
// SVG, read back for their series values; a readout without history; a file
// that cannot be written; the executables without any display.
#include "cli/commands.h"
#include "sim/bus.h"
#include "support/telegrams.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Captured outcome of one in-process command run; rc starts at -1 and is overwritten by the
// command's return code, while out and err collect everything it wrote to standard output and
// standard error.
struct Result {
    int rc = -1;
    QString out;
    QString err;
};

// Runs cli::CmdRead without a process: the out and err text streams write straight into the Result
// strings, and standard input is an empty read-only buffer, so anything the command reads from
// input meets its end at once.
Result Read(const QStringList &args)
{
    Result r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    QBuffer in;
    in.open(QIODevice::ReadOnly);
    cli::Io io{out, err, in};
    r.rc = cli::CmdRead(args, io);
    // QTextStream buffers its writes, so both streams are flushed before returning to make the
    // strings hold every last line the command wrote.
    out.flush();
    err.flush();
    return r;
}

// Per series (its data-title): the readings "label=value", the bars
// "label=value/mark" and the marks "label=mark", each list in drawing order.
struct Panel {
    QString title, unit;
    QStringList readings, bars, marks;
};

// Parses the chart SVG as an XML stream: each element of class "series" opens a new Panel, and
// every later reading, consumption or mark element is added to the most recent Panel. Absent
// attributes read as empty strings. A file that cannot be opened yields an empty list, so
// CheckHistory then fails on its count of 3.
QList<Panel> Panels(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<Panel> out;
    QXmlStreamReader x(&f);
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = x.attributes();
        const QString cls = a.value(QStringLiteral("class")).toString();
        const QString label = a.value(QStringLiteral("data-label")).toString();
        // The series test comes before the isEmpty test so the first series can start the list;
        // elements met before any series are skipped.
        if (cls == QLatin1String("series"))
            out.append(Panel{a.value(QStringLiteral("data-title")).toString(), a.value(QStringLiteral("data-unit")).toString(), {}, {}, {}});
        else if (out.isEmpty())
            continue;
        else if (cls == QLatin1String("reading"))
            out.last().readings << label + QLatin1Char('=') + a.value(QStringLiteral("data-value")).toString();
        else if (cls == QLatin1String("consumption"))
            out.last().bars << label + QLatin1Char('=') + a.value(QStringLiteral("data-value")).toString() + QLatin1Char('/')
                                   + a.value(QStringLiteral("data-mark")).toString();
        else if (cls == QLatin1String("mark"))
            out.last().marks << label + QLatin1Char('=') + a.value(QStringLiteral("data-mark")).toString();
    }
    // A parse error only warns and the panels gathered so far are still returned, so a truncated
    // SVG shows up as a failed comparison rather than a crash.
    if (x.hasError())
        qWarning("%s: %s", qPrintable(path), qPrintable(x.errorString()));
    return out;
}

const QString kHistory = QStringLiteral("/charts/history.hex");

// QCOMPARE inside a helper returns only from this function on failure; the failure is still
// recorded, and the calling test goes on.
void CheckHistory(const QList<Panel> &p)
{
    QCOMPARE(p.size(), 3);
    QCOMPARE(p[0].title, QStringLiteral("Energy"));
    QCOMPARE(p[0].unit, QStringLiteral("Wh"));
    QCOMPARE(p[0].readings, QStringList({"2025-10-31=10000000", "2025-12-31=11200000", "2026-01-31=11000000",
                                         "2026-02-28=12000000", "2026-03-15T10:30=12500000"}));
    // Each bar is the difference from the previous reading, for example 11000000 - 11200000 =
    // -200000 (marked backwards) and 12500000 - 12000000 = 500000; there is no reading at
    // 2025-11-30, and the bars start only at 2026-01-31.
    QCOMPARE(p[0].bars, QStringList({"2026-01-31=-200000/backwards", "2026-02-28=1000000/none", "2026-03-15T10:30=500000/none"}));
    QCOMPARE(p[0].marks, QStringList({"2025-11-30=missing", "2025-12-31=missing", "2026-01-31=backwards"}));
    QCOMPARE(p[1].title, QStringLiteral("Volume"));
    QCOMPARE(p[1].unit, QStringLiteral("m³"));
    QCOMPARE(p[1].readings, QStringList({"2026-02-28=1200", "2026-03-15T10:30=1234.5"}));
    QCOMPARE(p[2].title, QStringLiteral("Volume flow, maximum"));
    // This series is labelled by storage number instead of by date and draws no consumption bars.
    QCOMPARE(p[2].readings, QStringList({"Storage 0=0.3", "Storage 5=0.275"}));
    QVERIFY(p[2].bars.isEmpty());
}

} // namespace

class TstCliChart : public QObject {
    Q_OBJECT
    sim::Bus *bus = nullptr;

private slots:
    // Each test gets a fresh bus, published as the in-memory line reached through "mem:chartcli",
    // carrying the golden history replay and an en13757 device at address 6.
    void init()
    {
        bus = new sim::Bus;
        bus->publishMem(QStringLiteral("chartcli"));
        bus->echo = true;
        QString error;
        // The replay file is found under the shared test data directory; if a device cannot be
        // added, its error text is printed with the failure.
        QVERIFY2(bus->addDevice(QStringLiteral("replay:file=") + tg::DataDir() + kHistory, &error), qPrintable(error));
        QVERIFY2(bus->addDevice(QStringLiteral("en13757:address=6,id=12345678"), &error), qPrintable(error));
    }
    void cleanup()
    {
        delete bus;
        bus = nullptr;
    }

    // Asks for CSV on standard output and the chart file in a single run; both must succeed, with
    // nothing on standard error.
    void historyAsSvg()
    {
        // The temporary directory and the SVG inside it are removed when dir goes out of scope.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/meter.svg");
        const Result r = Read({"--port", "mem:chartcli", "--address", "5", "--csv", "--chart", path});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.rc, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("storage,tariff,subunit,function,quantity,value,unit,raw\n")));
        CheckHistory(Panels(path));
    }

    void noHistory()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/none.svg");
        // Uses the --option=value spelling for every option; address 6 is the plain en13757
        // device.
        const Result r = Read({"--port=mem:chartcli", "--address=6", QStringLiteral("--chart=") + path});
        // A readout with nothing to chart is still a success: the command warns once on standard
        // error and writes an SVG that says so.
        QCOMPARE(r.rc, 0);
        QCOMPARE(r.err, QStringLiteral("tessam-cli: read: no quantity at several storage numbers: the chart says so\n"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("No values to chart."));
    }

    void unwritableFile()
    {
        // The directory does not exist, so the chart file cannot be created; the message is
        // matched only by its prefix because the system's reason follows it.
        const Result r = Read({"--port", "mem:chartcli", "--address", "5", "--chart", "/nonexistent/dir/x.svg"});
        QCOMPARE(r.rc, int(cli::ExitUsage));
        QVERIFY2(r.err.startsWith(QStringLiteral("tessam-cli: read: cannot write the chart /nonexistent/dir/x.svg: ")), qPrintable(r.err));
        // --chart as the last argument, with no value after it.
        const Result missing = Read({"--port", "mem:chartcli", "--address", "5", "--chart"});
        QCOMPARE(missing.rc, int(cli::ExitUsage));
        QCOMPARE(missing.err, QStringLiteral("tessam-cli: read: --chart needs a file name\n"));
    }

    // The executables with no display at all: tessam-sim replays the meter on
    // a pseudo-terminal, tessam-cli reads it and writes the chart.
    void executablesWithoutDisplay()
    {
        // The executables are looked up one directory above the test binary's own directory.
        const QString exeDir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these variables removed, the chart must be written without any display platform.
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        QProcess sim;
        sim.setProcessEnvironment(env);
        sim.start(exeDir + QStringLiteral("/tessam-sim"),
                  {"--pty", "--log", QStringLiteral("/dev/null"), "--device",
                   QStringLiteral("replay:file=") + tg::DataDir() + kHistory});
        QVERIFY(sim.waitForStarted(10000));
        // tessam-sim with --pty prints the pseudo-terminal path as its first line; this waits
        // until a whole line is there, each wait limited to 10 s.
        while (!sim.canReadLine())
            QVERIFY(sim.waitForReadyRead(10000));
        const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY2(pty.startsWith(QLatin1String("/dev/")), qPrintable(pty));

        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/meter.svg");
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(exeDir + QStringLiteral("/tessam-cli"), {"read", "--port", pty, "--address", "5", "--chart", path});
        QVERIFY(cli.waitForStarted(10000));
        // The whole read over the pseudo-terminal is given up to 120 s.
        QVERIFY(cli.waitForFinished(120000));
        // The simulator is stopped only after the CLI has finished; then the CLI must report no
        // error and exit 0, and the SVG must match the in-process run.
        sim.terminate();
        sim.waitForFinished(5000);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardError()), QString());
        QCOMPARE(cli.exitCode(), 0);
        CheckHistory(Panels(path));
    }
};

QTEST_MAIN(TstCliChart)
#include "tst_clichart.moc"
