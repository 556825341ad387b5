// tessam-cli scan / search: primary scan of an address range and secondary
// search by identification number (shell/core/busscan.h does the work).
#include "cli/commands.h"

#include "link/mb_sio.h"
#include "mbus/export.h"
#include "shell/core/busscan.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

// Parsed options of scan and search, filled with defaults before the argument loop: the whole
// primary range 0..250, an all-wildcard mask and no extra answer time. settings holds only the
// path; the file is read once the loop is done.
struct ScanArgs {
    QString port;
    int baud = 2400;
    QList<int> rates;     // scan: several rates (empty: baud alone)
    bool autoTimeout = false;
    int from = 0;
    int to = 250;
    QString mask = QStringLiteral("FFFFFFFF");
    int timeout = 0;
    bool json = false;
    QString settings;
};

// Maps a numeric rate to the link's rate enumerator by exact match. Any rate not listed falls back
// to brUser.
TVaBaudrate BaudEnum(int baud)
{
    switch (baud) {
    case 300: return br300;
    case 600: return br600;
    case 1200: return br1200;
    case 2400: return br2400;
    case 4800: return br4800;
    case 9600: return br9600;
    case 19200: return br19200;
    case 38400: return br38400;
    default: return brUser;
    }
}

// Section "Data" of an INI file: the keys Port and Timeout, as the program
// stores them. False when the file cannot be read.
bool ReadSettings(const QString &path, QString *port, int *timeout)
{
    // Reads line by line as text; only a file that cannot be opened gives false.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Each section header sets or clears this flag, so only keys under [Data] count; keys before
    // the first header are ignored. Example: "[Other] Port=COM1" then "[data] Port=COM3" yields
    // COM3, because the header match ignores case.
    bool inData = false;
    while (!f.atEnd()) {
        const QString line = QString::fromLocal8Bit(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inData = line.compare(QLatin1String("[Data]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq <= 0 skips lines without '=' as well as lines whose key would be empty, such as
        // "=COM1".
        if (!inData || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // A repeated key overwrites the earlier one, so the last Port or Timeout in the section
        // wins.
        if (key.compare(QLatin1String("Port"), Qt::CaseInsensitive) == 0) {
            *port = value;
        } else if (key.compare(QLatin1String("Timeout"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int ms = value.toInt(&ok);
            // A non-numeric or out-of-range Timeout is dropped and leaves *timeout as the caller
            // set it.
            if (ok && ms >= 0 && ms <= 65535)
                *timeout = ms;
        }
    }
    // True even when no [Data] section or key was found; *port then stays as passed in, and
    // RunScan reports the missing port itself.
    return true;
}

using mbus::JsonString; // one escaper for all of tessam-cli

// withBaud: the scan covered several rates, and each device tells its own.
QString JsonLine(const TFoundDevice &d, bool withBaud)
{
    // Strings go through JsonString and numbers are inserted bare. The baud field, when wanted, is
    // spliced in just before the closing brace. A collision object carries only the address, plus
    // the baud when withBaud is set.
    const QString baud = withBaud ? QStringLiteral(",\"baud\":%1").arg(d.baud) : QString();
    if (d.collision)
        return QStringLiteral("{\"address\":%1,\"collision\":true%2}").arg(d.address).arg(baud);
    return QStringLiteral("{\"address\":%1,\"id\":%2,\"manufacturer\":%3,\"version\":%4,\"medium\":%5,\"type\":%6%7}")
        .arg(d.address)
        .arg(JsonString(d.id), JsonString(d.manufacturer))
        .arg(d.version)
        .arg(JsonString(d.mediumText()), JsonString(d.type), baud);
}

// Fixed-width columns: the address is right-aligned to 3 and the baud to 5. The version is two
// upper-case hex digits, padded with '0' (1 gives "01", 26 gives "1A"), and the medium is padded
// to 22 characters.
QString TextLine(const TFoundDevice &d, bool withBaud)
{
    const QString baud = withBaud ? QStringLiteral("%1  ").arg(d.baud, 5) : QString();
    if (d.collision)
        return QStringLiteral("%1  %2several devices answer (use search)").arg(d.address, 3).arg(baud);
    return QStringLiteral("%1  %2%3  %4  %5  %6  %7")
        .arg(d.address, 3)
        .arg(baud, d.id, d.manufacturer)
        .arg(QStringLiteral("%1").arg(d.version, 2, 16, QLatin1Char('0')).toUpper())
        .arg(d.mediumText().leftJustified(22), d.type);
}

// Returns the help of search or of scan; RunScan prints it on stdout for --help or -h.
QString Usage(bool search)
{
    if (search)
        return QStringLiteral(
            "Usage: tessam-cli search --port PORT [--baud 2400] [--mask FFFFFFFF] [--timeout auto|MS] [--json]\n"
            "                         [--settings FILE]\n"
            "Finds the devices on the bus by their identification number (secondary address):\n"
            "selections with wildcard digits (F), split digit by digit (0-9, A-E) where several\n"
            "devices answer. Prints one device a line.\n"
            "\n"
            "  --port PORT      COM1..COM32, a device path (/dev/ttyUSB0) or tcp://host:port\n"
            "  --baud RATE      300, 600, 1200, 2400 (default), 4800, 9600, 19200 or 38400\n"
            "  --mask MASK      start mask, up to 8 hex digits, F = any (1234 means 1234FFFF)\n"
            "  --timeout T      auto: learn the line's delay from the answers (the default on\n"
            "                   tcp://), or MS: a fixed extra answer time in ms (default 0)\n"
            "  --json           one JSON object a line: {\"address\":5,\"id\":\"12345678\",\n"
            "                   \"manufacturer\":\"ABC\",\"version\":1,\"medium\":\"Heat (outlet)\",\"type\":\"EN1434\"}\n"
            "  --settings FILE  take Port and Timeout from this settings file (options win)\n"
            "A line report (echo, line errors, collisions, noise, late answers, line delay)\n"
            "follows on stderr when the line gave anything to report.\n");
    return QStringLiteral(
        "Usage: tessam-cli scan --port PORT [--baud 2400|LIST|all] [--from 0 --to 250] [--timeout auto|MS]\n"
        "                       [--json] [--settings FILE]\n"
        "Reads every primary address of the range once (REQ_UD2 after one SND_NKE to 255)\n"
        "and prints one device a line.\n"
        "\n"
        "  --port PORT      COM1..COM32, a device path (/dev/ttyUSB0) or tcp://host:port\n"
        "  --baud RATE      300, 600, 1200, 2400 (default), 4800, 9600, 19200 or 38400;\n"
        "                   several (2400,9600,300) or all: the range at each rate in turn,\n"
        "                   every device listed with the rate it answered at\n"
        "  --from N --to N  address range within 0..250 (default 0..250)\n"
        "  --timeout T      auto: learn the line's delay from the answers (the default on\n"
        "                   tcp://), or MS: a fixed extra answer time in ms (default 0)\n"
        "  --json           one JSON object a line: {\"address\":5,\"id\":\"12345678\",\n"
        "                   \"manufacturer\":\"ABC\",\"version\":1,\"medium\":\"Heat (outlet)\",\"type\":\"EN1434\"};\n"
        "                   an address where several devices answer: {\"address\":5,\"collision\":true};\n"
        "                   with several rates each object also has \"baud\"\n"
        "  --settings FILE  take Port and Timeout from this settings file (options win)\n"
        "A line report (echo, line errors, collisions, noise, late answers, line delay)\n"
        "follows on stderr when the line gave anything to report.\n");
}

// Self-pipe between the signal handler and the event loop: [0] is the read end, [1] the write end,
// and -1 marks a closed end. RunScan opens it and restoreSignals closes it again.
int g_interruptPipe[2] = {-1, -1};

// Writes one byte and does nothing else, since write() is async-signal-safe. The result is ignored
// because there is no way to report it from inside a handler.
void OnInterrupt(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &b, 1);
}

// Shared by scan and search. It parses the options, merges the settings file, wires the scanner's
// signals to the output, installs Ctrl+C handling and runs one scan. Returns ExitOk, ExitFailed,
// ExitUsage or 130 after an interrupt.
int RunScan(const QStringList &args, Io &io, bool search)
{
    const QString name = search ? QStringLiteral("search") : QStringLiteral("scan");
    ScanArgs a;
    QString port, timeout;
    // These flags record what was given on the command line, so the settings file only fills the
    // gaps and the options win.
    bool portSet = false, timeoutSet = false;
    auto usage = [&](const QString &text) { return UsageError(io, name, text); };
    // A matching TakeOption may advance i past the option's value, so each argument is looked at
    // once.
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        QString v;
        bool ok = true;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            io.out << Usage(search);
            return ExitOk;
        } else if (arg == QLatin1String("--json")) {
            a.json = true;
        } else if (TakeOption(args, i, QStringLiteral("--port"), v, ok)) {
            if (!ok || v.isEmpty())
                return usage(QStringLiteral("--port needs a port name"));
            port = v;
            portSet = true;
        } else if (TakeOption(args, i, QStringLiteral("--baud"), v, ok)) {
            QList<int> rates;
            // search accepts exactly one rate; scan also accepts a list or "all".
            if (!ok || !ParseRates(v, &rates) || (search && rates.size() != 1))
                return usage(search ? QStringLiteral("--baud must be 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400")
                                    : QStringLiteral("--baud must be 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400, "
                                                     "several of them separated by commas, or all"));
            // With one rate, rates stays empty, so withBaud is false and ScanPrimary runs at
            // a.baud. Example: "2400,9600" sets baud 2400 (the link's first rate) and rates {2400,
            // 9600}.
            a.baud = rates.first();
            a.rates = rates.size() > 1 ? rates : QList<int>();
        } else if (TakeOption(args, i, QStringLiteral("--timeout"), v, ok)) {
            if (!ok || !ParseTimeout(v, &a.autoTimeout, &a.timeout))
                return usage(QStringLiteral("--timeout must be auto or 0..65535 ms"));
            timeoutSet = true;
        } else if (TakeOption(args, i, QStringLiteral("--settings"), v, ok)) {
            if (!ok || v.isEmpty())
                return usage(QStringLiteral("--settings needs a file"));
            a.settings = v;
        } else if (!search && TakeOption(args, i, QStringLiteral("--from"), v, ok)) {
            // from and to are range-checked one at a time; their order is checked after the loop,
            // since they may come in either order.
            if (!ok || !IntIn(v, 0, 250, &a.from))
                return usage(QStringLiteral("--from must be 0..250"));
        } else if (!search && TakeOption(args, i, QStringLiteral("--to"), v, ok)) {
            if (!ok || !IntIn(v, 0, 250, &a.to))
                return usage(QStringLiteral("--to must be 0..250"));
        } else if (search && TakeOption(args, i, QStringLiteral("--mask"), v, ok)) {
            // The mask is upper-cased and padded with F on the right before validation: "12ab"
            // becomes "12ABFFFF". An empty value would pad to all F, hence the separate isEmpty
            // test.
            const QString m = v.toUpper().leftJustified(8, QLatin1Char('F'));
            if (!ok || v.isEmpty() || !TBusScanner::ValidMask(m))
                return usage(QStringLiteral("--mask must be up to 8 hex digits (F: any digit)"));
            a.mask = m;
        } else {
            // Any other argument, including a bare word, ends the command with ExitUsage.
            return usage(QStringLiteral("unknown argument '%1'").arg(arg));
        }
    }
    // The settings file is applied after the whole loop, so the place of --settings among the
    // options does not matter.
    if (!a.settings.isEmpty()) {
        QString filePort;
        int fileTimeout = 0;
        if (!ReadSettings(a.settings, &filePort, &fileTimeout)) {
            Error(io, QStringLiteral("%1: cannot read settings file %2").arg(name, a.settings));
            // An unreadable settings file counts as a usage error (exit 2), not a link failure.
            return ExitUsage;
        }
        if (!portSet)
            port = filePort;
        if (!timeoutSet)
            a.timeout = fileTimeout;
    }
    a.port = port;
    // Still empty when neither --port nor the file gave a port, or when the file's Port was blank.
    if (a.port.isEmpty())
        return usage(QStringLiteral("--port is required"));
    // A gateway adds its own delay: learned unless a fixed time was given
    // (the settings' Timeout is then the least extra time).
    if (!timeoutSet && a.port.startsWith(QLatin1String("tcp://")))
        a.autoTimeout = true;
    if (a.from > a.to)
        return usage(QStringLiteral("--from must not be above --to"));

    TMB_Sio link;
    link.SetBaudrate(BaudEnum(a.baud));
    TBusScanner scanner(link);
    scanner.ExtraTimeoutMs = a.timeout;
    scanner.AutoTimeout = a.autoTimeout;
    // Set only when several rates were given; each output line then carries the rate the device
    // answered at.
    const bool withBaud = !a.rates.isEmpty();

    // Progress is drawn only when stderr is a terminal, so redirected stderr gets no control
    // sequences.
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    bool progressShown = false;
    // "\r\033[K" returns to the line start and erases it. Each handler that prints calls this
    // first, so a device line or warning never shares a line with progress text.
    auto clearProgress = [&] {
        if (progressShown) {
            io.err << "\r\033[K";
            io.err.flush();
            progressShown = false;
        }
    };
    QObject::connect(&scanner, &TBusScanner::found, [&](const TFoundDevice &d) {
        clearProgress();
        // Each device is printed and flushed as soon as it is found, so the results already
        // printed stay on screen after a cancel or a link error.
        io.out << (a.json ? JsonLine(d, withBaud) : TextLine(d, withBaud)) << '\n';
        io.out.flush();
    });
    QObject::connect(&scanner, &TBusScanner::warning, [&](const QString &text) {
        clearProgress();
        Error(io, name + QStringLiteral(": ") + text);
    });
    if (progress) {
        QObject::connect(&scanner, &TBusScanner::progress, [&](int done, int total, const QString &current) {
            if (current.isEmpty())
                return;
            // Integer percent: done 50 of total 251 gives 19. A total of 0 gives 0 instead of
            // dividing by zero.
            const int pct = total > 0 ? done * 100 / total : 0;
            io.err << "\r\033[K" << pct << "% " << current;
            io.err.flush();
            progressShown = true;
        });
    }

    // Ctrl+C cancels: the port is closed properly and what was found stays printed.
    bool interrupted = false;
    std::unique_ptr<QSocketNotifier> notifier;
    // If the pipe cannot be created, no handler is installed and Ctrl+C keeps its default action.
    if (::pipe(g_interruptPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(g_interruptPipe[0], QSocketNotifier::Read);
        // Runs in the event loop, not in the handler: it drains the byte, marks the run as
        // interrupted and asks the scanner to stop.
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
            char b;
            [[maybe_unused]] const ssize_t n = ::read(g_interruptPipe[0], &b, 1);
            interrupted = true;
            scanner.Cancel();
        });
        std::signal(SIGINT, OnInterrupt);
        std::signal(SIGTERM, OnInterrupt);
    }
    // Default handlers go back first, so a late signal cannot write to a pipe that is about to
    // close. The notifier is destroyed before the descriptor it watches is closed.
    auto restoreSignals = [&] {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        notifier.reset();
        for (int &fd : g_interruptPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    };

    link.SetDeviceName(a.port);
    bool ok = false;
    // Exactly one of the three runs is chosen: search by mask, scan over a rate list, or scan at
    // the single rate.
    try {
        ok = search ? scanner.SearchSecondary(a.mask)
             : withBaud ? scanner.ScanPrimaryRates(a.from, a.to, a.rates)
                        : scanner.ScanPrimary(a.from, a.to);
    } catch (const EVaCommError &e) {
        clearProgress();
        restoreSignals();
        Error(io, QStringLiteral("%1: %2").arg(name, e.message()));
        return ExitFailed;
    }
    clearProgress();
    restoreSignals();
    // The summary is always written to stderr, even after an interrupt, for example "3 devices
    // found, 251 requests (12 selections)".
    io.err << scanner.Found().size() << (scanner.Found().size() == 1 ? " device" : " devices") << " found, "
           << scanner.RequestsSent() << " requests"
           << (search ? QStringLiteral(" (%1 selections)").arg(scanner.SelectionsSent()) : QString()) << '\n';
    // The line report, when the line gave something to report.
    const TLineReport report = scanner.LineReport();
    // The line report is shown only after a run that finished, and only when its findings differ
    // from the lone "No problems found." entry.
    if (!interrupted && report.Findings() != QStringList{QStringLiteral("No problems found.")})
        io.err << report.ToText();
    io.err.flush();
    // 130 (128 + SIGINT) is used for SIGTERM as well, and takes precedence over the scan's own
    // result.
    if (interrupted)
        return 130;
    return ok ? int(ExitOk) : int(ExitFailed);
}

} // namespace

// scan and search are one command that differs only in the search flag.
int CmdScan(const QStringList &args, Io &io) { return RunScan(args, io, false); }
int CmdSearch(const QStringList &args, Io &io) { return RunScan(args, io, true); }

} // namespace cli
