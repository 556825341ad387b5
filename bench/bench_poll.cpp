// bench_poll [seconds] [interval] [folder]: resident memory of tessam-cli poll reading
// 20 simulated devices (tessam-sim on loopback TCP) at a short interval, with
// files and, when mosquitto is installed, MQTT to a broker on a free loopback
// port. Prints the poll process's RSS after a warm-up, its peak, at the end,
// and how many readout lines it wrote. Default: 600 s at 1 s, with the
// tessam-cli and tessam-sim of this build (folder: of another build, such as
// a Release one; a sanitizer build's memory figures say little).
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace {

// Twenty device specs for tessam-sim. Each one also becomes a row of the site CSV. The address 19
// entry carries fail=01:checksum, which the banner reports as failing every other readout.
const char *const kDevices[] = {
    "en13757:address=1,id=10000001", "en13757:address=2,id=10000002",
    "multitel:address=3,id=10000003,telegrams=3,records=4", "wzm:address=4,id=10000004",
    "ehz:address=5,id=10000005", "modularis:address=6,id=10000006", "mbusw:address=7,id=10000007",
    "evo:address=8,id=10000008", "cma10:address=9,id=10000009", "sx642:address=10,id=10000010",
    "g20:address=11,id=10000011", "ndwh:address=12,id=10000012", "u118x:address=13,id=10000013",
    "u1213:address=14,id=10000014", "falcon:address=15,id=10000015", "endysan:address=16,id=10000016",
    "quenta4:address=17,id=10000017", "m1:address=18,id=10000018",
    "en13757:address=19,id=10000019,fail=01:checksum", "en13757:address=20,id=10000020",
};

// Reads the VmRSS line (in kB) of /proc/<pid>/status and divides by 1024. It returns 0 when the
// file cannot be read or has no such line, for instance once the process is gone.
double RssMiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Counts newline characters in the *.jsonl files directly in dir. Without the Subdirectories flag,
// files in subfolders are not counted.
qint64 Lines(const QString &dir)
{
    qint64 n = 0;
    QDirIterator it(dir, {QStringLiteral("*.jsonl")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            n += f.readAll().count('\n');
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? args.at(1).toInt() : 600;
    const QString interval = args.size() > 2 ? args.at(2) : QStringLiteral("1s");
    // The default folder is the parent of this binary's folder, where tessam-cli and tessam-sim
    // are looked up.
    const QString dir = args.size() > 3 ? args.at(3) : QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    // Holds site.csv, the out folder and mosquitto.conf. All of them are removed when tmp goes out
    // of scope.
    QTemporaryDir tmp;

    QProcess sim;
    // The simulator listens on TCP port 0 and logs to /dev/null. The first line it writes to
    // stdout is read below as the gateway host:port.
    QStringList simArgs = {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--log"), QStringLiteral("/dev/null")};
    QString csv = QStringLiteral("address,id,manufacturer,version,medium,medium_name,type,found_by,port,baud\r\n");
    for (const char *d : kDevices) {
        simArgs << QStringLiteral("--device") << QString::fromLatin1(d);
        const QString s = QString::fromLatin1(d);
        // Address and ID are cut out of each spec: "ehz:address=5,id=10000005" gives 5 and
        // 10000005. Every other column is the same for all rows.
        csv += QStringLiteral("%1,%2,ABC,01,04,Heat,EN1434,address,,2400\r\n")
                   .arg(s.section(QStringLiteral("address="), 1).section(QLatin1Char(','), 0, 0),
                        s.section(QStringLiteral("id="), 1).section(QLatin1Char(','), 0, 0));
    }
    sim.start(dir + QStringLiteral("/tessam-sim"), simArgs);
    // Gives up if the simulator does not start within 5 s or prints nothing within 10 s, because
    // no gateway address could be read then.
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_poll: tessam-sim did not start\n");
        return 1;
    }
    const QString gateway = QStringLiteral("tcp://") + QString::fromLatin1(sim.readLine()).trimmed();
    QFile site(tmp.filePath(QStringLiteral("site.csv")));
    site.open(QIODevice::WriteOnly);
    site.write(csv.toUtf8());
    site.close();

    QStringList pollArgs = {QStringLiteral("poll"), QStringLiteral("--site"), site.fileName(), QStringLiteral("--port"), gateway,
                            QStringLiteral("--interval"), interval, QStringLiteral("--out"), tmp.filePath(QStringLiteral("out"))};
    QProcess broker;
    // Searches only /usr/sbin and /usr/bin. An empty result turns MQTT off for the run.
    const QString mosquitto = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (!mosquitto.isEmpty()) {
        // Listening on port 0 lets the system pick a free port. The probe is closed right away so
        // the broker can take that port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        QFile conf(tmp.filePath(QStringLiteral("mosquitto.conf")));
        conf.open(QIODevice::WriteOnly);
        // The broker's user line is the current user's name, or root if the lookup fails.
        const passwd *pw = ::getpwuid(::getuid());
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nuser %2\n")
                       .arg(port)
                       .arg(QString::fromLocal8Bit(pw ? pw->pw_name : "root"))
                       .toUtf8());
        conf.close();
        broker.start(mosquitto, {QStringLiteral("-c"), conf.fileName()});
        broker.waitForStarted(5000);
        // Waits up to 50 tries, each a connect of at most 100 ms plus a 100 ms sleep, for the
        // broker to accept. The run goes on even if it never does.
        for (int i = 0; i < 50; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (s.waitForConnected(100))
                break;
            QThread::msleep(100);
        }
        pollArgs << QStringLiteral("--mqtt") << QStringLiteral("mqtt://127.0.0.1:%1").arg(port);
    }

    QProcess poll;
    // The poll process's stderr goes to this program's stderr; its stdout is not read.
    poll.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    poll.start(dir + QStringLiteral("/tessam-cli"), pollArgs);
    if (!poll.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_poll: tessam-cli did not start\n");
        return 1;
    }
    std::printf("bench_poll: 20 devices (one failing every other readout) every %s for %d s, files%s\n",
                qPrintable(interval), seconds, mosquitto.isEmpty() ? " (no mosquitto: no MQTT)" : " and MQTT");
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    // 600 s gives a 10 s warm-up and 6 s gives 3 s. Samples taken before the warm-up ends count
    // for neither first nor peak.
    const int warmup = std::min(10, seconds / 2);
    double first = 0, peak = 0, last = 0;
    while (clock.elapsed() < qint64(seconds) * 1000 && poll.state() == QProcess::Running) {
        // Acts as a sleep of up to one second that ends early if the poll exits. The loop
        // condition then stops the loop.
        poll.waitForFinished(1000);
        last = RssMiB(poll.processId());
        if (clock.elapsed() >= warmup * 1000) {
            if (first == 0)
                first = last;
            peak = std::max(peak, last);
        }
        const qint64 s = clock.elapsed() / 1000;
        if (s > 0 && s % 60 == 0)
            std::printf("  %4lld s: RSS %.1f MiB, %lld lines\n", s, last, Lines(tmp.filePath(QStringLiteral("out"))));
        std::fflush(stdout);
    }
    // The lines are counted while the poll is still running, before it is asked to stop.
    const qint64 lines = Lines(tmp.filePath(QStringLiteral("out")));
    // terminate sends SIGTERM, and the poll gets up to 15 s to finish before its exit code is
    // printed.
    poll.terminate();
    poll.waitForFinished(15000);
    std::printf("poll RSS after %d s: %.1f MiB, peak %.1f MiB, at the end %.1f MiB; %lld readout lines; exit %d\n", warmup,
                first, peak, last, lines, poll.exitCode());
    broker.terminate();
    broker.waitForFinished(5000);
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
