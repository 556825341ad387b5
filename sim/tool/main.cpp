// tessam-sim: a simulated M-Bus with slave devices, on a pseudo-terminal or a
// loopback TCP port, for trying Tessam without hardware.
#include "sim/bus.h"
#include "sim/registry.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Write and read ends of a socket pair. The signal handler only writes one byte; the event loop
// reads it and quits, so the handler makes no Qt call.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

void Out(const QString &text)
{
    // Each line is flushed at once, so a program reading stdout through a pipe sees the pty path
    // or port as soon as it is printed.
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Err(const QString &text)
{
    // Errors and device summaries go to stderr; stdout carries the help, the path or port and the
    // log lines printed when --log is not given.
    std::fputs(("tessam-sim: " + text).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString Usage()
{
    QString kinds;
    for (const sim::DeviceKind &k : sim::DeviceKinds())
        kinds += QStringLiteral("  %1  %2\n").arg(k.name, -8).arg(k.help);
    return QStringLiteral(
               "Usage: tessam-sim [options]\n"
               "Simulates an M-Bus (EN 13757-2) with slave devices until interrupted (Ctrl+C).\n"
               "\n"
               "Options:\n"
               "  --pty                 open a pseudo-terminal and print its path (the port\n"
               "                        name to give Tessam); the default without --tcp\n"
               "  --tcp PORT            listen on 127.0.0.1:PORT (0 picks a free port) and\n"
               "                        print host:port (Tessam port name tcp://host:port)\n"
               "  --device KIND:key=value,...\n"
               "                        add a device (repeatable); without any, one\n"
               "                        en13757:address=5 meter\n"
               "  --echo                echo every master byte, as a level converter does\n"
               "  --baud RATE           baud rate of the devices (default 2400)\n"
               "  --pace                send answers at 11 bits a character\n"
               "  --delay MS            answer delay in milliseconds (default 0)\n"
               "  --fault NAME[:once]   put a fault on the answers: %1\n"
               "  --log FILE            append the frame log to FILE instead of printing it\n"
               "  --help                show this help\n"
               "\n"
               "Device kinds:\n%2"
               "Keys of every kind: address, id (8 digits 0-9 or A-F), man (3 letters), version,\n"
               "medium, status, access, baud, delay (ms), fault (NAME or NAME:once),\n"
               "test254 (0: the device does not answer the test address 254),\n"
               "fail (PATTERN[:FAULT]: readouts that fail on purpose; fail=01 fails every other\n"
               "readout, a readout starting with SND_NKE or the device's selection).\n"
               "\n"
               "Examples:\n"
               "  tessam-sim --pty --device en13757:address=5,id=12345678\n"
               "  tessam-sim --tcp 0 --echo --device replay:address=7,file=meter.hex\n")
        .arg(sim::FaultNames().join(QLatin1String(", ")), kinds);
}

bool IsBaud(int v)
{
    for (int b : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400})
        if (v == b)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    bool wantPty = false;
    int tcpPort = -1;
    QStringList deviceArgs;
    bool echo = false, pace = false;
    int baud = 0;
    int delay = 0;
    sim::FaultSetting fault;
    QString logFile;

    // Usage errors exit with 2; setup failures later exit with 2 for devices and the log file, and
    // 1 for signals, the pty and TCP.
    auto bad = [](const QString &message) {
        Err(message);
        Err(QStringLiteral("try --help"));
        return 2;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Reads the next argument by advancing i, so the loop skips it. At the end of the list it
        // returns false and leaves i where it was.
        auto value = [&](QString *out) {
            if (i + 1 >= args.size())
                return false;
            *out = args.at(++i);
            return true;
        };
        QString v;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Out(Usage());
            return 0;
        } else if (a == QLatin1String("--pty")) {
            wantPty = true;
        } else if (a == QLatin1String("--tcp")) {
            if (!value(&v))
                return bad(QStringLiteral("--tcp needs a port number"));
            bool ok = false;
            const int p = v.toInt(&ok);
            if (!ok || p < 0 || p > 65535)
                return bad(QStringLiteral("--tcp %1: the port must be 0..65535").arg(v));
            tcpPort = p;
        } else if (a == QLatin1String("--device")) {
            if (!value(&v))
                return bad(QStringLiteral("--device needs KIND:key=value,..."));
            deviceArgs << v;
        } else if (a == QLatin1String("--echo")) {
            echo = true;
        } else if (a == QLatin1String("--pace")) {
            pace = true;
        } else if (a == QLatin1String("--baud")) {
            if (!value(&v))
                return bad(QStringLiteral("--baud needs a rate"));
            bool ok = false;
            baud = v.toInt(&ok);
            if (!ok || !IsBaud(baud))
                return bad(QStringLiteral("--baud %1: the rate must be 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400").arg(v));
        } else if (a == QLatin1String("--delay")) {
            if (!value(&v))
                return bad(QStringLiteral("--delay needs milliseconds"));
            bool ok = false;
            delay = v.toInt(&ok);
            if (!ok || delay < 0 || delay > 60000)
                return bad(QStringLiteral("--delay %1: must be 0..60000 ms").arg(v));
        } else if (a == QLatin1String("--fault")) {
            if (!value(&v))
                return bad(QStringLiteral("--fault needs a name"));
            QString name = v;
            // "NAME:once" sets once and looks up NAME without the suffix.
            fault.once = name.endsWith(QLatin1String(":once"));
            if (fault.once)
                name.chop(5);
            if (!sim::FaultFromName(name, &fault.fault))
                return bad(QStringLiteral("--fault %1: unknown fault (known: %2)").arg(v, sim::FaultNames().join(QLatin1String(", "))));
        } else if (a == QLatin1String("--log")) {
            if (!value(&v))
                return bad(QStringLiteral("--log needs a file name"));
            logFile = v;
        } else {
            return bad(QStringLiteral("unknown argument \"%1\"").arg(a));
        }
    }
    // With neither option a pty is opened; giving both serves the bus on both at once.
    if (!wantPty && tcpPort < 0)
        wantPty = true;
    if (deviceArgs.isEmpty())
        deviceArgs << QStringLiteral("en13757:address=5");

    sim::Bus bus;
    bus.echo = echo;
    bus.pace = pace;
    bus.answerDelayMs = delay;
    bus.fault = fault;
    if (baud)
        bus.defaultBaud = baud;
    for (const QString &arg : deviceArgs) {
        QString error;
        std::unique_ptr<sim::Device> d = sim::CreateDevice(arg, &error);
        if (!d) {
            Err(error);
            return 2;
        }
        // --baud sets the rate of devices that do not name their own.
        if (baud && !arg.contains(QLatin1String("baud=")))
            d->baud = baud;
        bus.addDevice(std::move(d));
    }
    if (!logFile.isEmpty()) {
        QString error;
        if (!bus.setLogFile(logFile, &error)) {
            Err(error);
            return 2;
        }
    } else {
        // Without --log, each log entry is printed as one stdout line.
        QObject::connect(&bus, &sim::Bus::logged, &app, [](const sim::LogEntry &e) { Out(e.text()); });
    }

    // The pair must exist before the handlers are installed, since OnSignal writes to
    // g_signalPipe[1].
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        Err(QStringLiteral("cannot set up signal handling"));
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // Reading the byte drains the notifier; quitting ends app.exec, so main prints "stopped" and
    // returns normally.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char b;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &b, 1);
        app.quit();
    });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    // With SIGPIPE ignored, writing to a closed TCP peer returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    if (wantPty) {
        QString error;
        // An empty path means the pty could not be opened.
        const QString path = bus.openPty(&error);
        if (path.isEmpty()) {
            Err(error);
            return 1;
        }
        Out(path);
    }
    if (tcpPort >= 0) {
        QString error;
        // The returned port is the one actually bound (a free one for 0); 0 means failure.
        const quint16 port = bus.listenTcp(quint16(tcpPort), &error);
        if (!port) {
            Err(error);
            return 1;
        }
        Out(QStringLiteral("127.0.0.1:%1").arg(port));
    }
    for (sim::Device *d : bus.devices())
        Err(QStringLiteral("device %1 at address %2, ID %3, %4, version %5, medium %6, %7 bit/s")
                .arg(d->kind())
                .arg(d->address)
                .arg(d->idText(), d->manufacturerText())
                .arg(d->version, 2, 16, QLatin1Char('0'))
                .arg(d->medium, 2, 16, QLatin1Char('0'))
                .arg(d->baud));

    // Runs until a signal quits the loop.
    const int rc = app.exec();
    Err(QStringLiteral("stopped"));
    return rc;
}
