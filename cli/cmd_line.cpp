// tessam-cli baud / linecheck: which rate a meter answers at, and the line
// report of a few requests (shell/core/busscan.h does the work).
#include "cli/commands.h"

#include "link/mb_sio.h"
#include "shell/core/busscan.h"

#include <QTextStream>

#include <algorithm>
#include <iterator>

namespace cli {

namespace {

// The rates both commands accept, in rising order; RateEnum relies on the same index order in its
// enum list.
const int kRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

// Maps a rate by its index in kRates: 9600 is index 5 and gives br9600. A rate that is not listed
// falls back to br2400; ParseRates admits only listed rates.
TVaBaudrate RateEnum(int baud)
{
    const TVaBaudrate e[] = {br300, br600, br1200, br2400, br4800, br9600, br19200, br38400};
    for (int i = 0; i < 8; ++i)
        if (kRates[i] == baud)
            return e[i];
    return br2400;
}

QString RatesText(const QList<int> &rates)
{
    QStringList t;
    for (int r : rates)
        t << QString::number(r);
    return t.join(QStringLiteral(", "));
}

struct LineArgs {
    QString port;
    int address = -1;
    QList<int> rates;
    bool autoTimeout = false;
    bool timeoutSet = false;
    int timeout = 0;
    bool json = false;
    int count = 5;
    int listen = 600;
};

// Parses the options shared by baud and linecheck; -1 when parsed, else the exit code.
int ParseLineArgs(const QString &name, const QStringList &args, Io &io, const QString &help, bool check, LineArgs *a)
{
    // UsageError gives the exit code that is returned, which callers tell from success by its
    // being non-negative.
    auto usage = [&](const QString &text) { return UsageError(io, name, text); };
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        QString v;
        bool ok = true;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            io.out << help;
            return ExitOk;
        } else if (arg == QLatin1String("--json")) {
            a->json = true;
        } else if (TakeOption(args, i, QStringLiteral("--port"), v, ok)) {
            if (!ok || v.trimmed().isEmpty())
                return usage(QStringLiteral("--port needs a port name"));
            a->port = v.trimmed();
        } else if (TakeOption(args, i, QStringLiteral("--address"), v, ok)) {
            // IntIn admits 0..254, then 251 and 252 are refused, leaving 0..250, 253 and 254.
            if (!ok || !IntIn(v, 0, 254, &a->address) || (a->address > 250 && a->address < 253))
                return usage(QStringLiteral("--address must be 0..250, 253 or 254"));
        } else if (TakeOption(args, i, check ? QStringLiteral("--baud") : QStringLiteral("--rates"), v, ok)) {
            // linecheck's --baud goes through the same rate parser but must name exactly one rate,
            // so "all" or "2400,9600" is refused.
            if (!ok || !ParseRates(v, &a->rates) || (check && a->rates.size() != 1))
                return usage(check ? QStringLiteral("--baud must be 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400")
                                   : QStringLiteral("--rates must be rates separated by commas, or all"));
        } else if (TakeOption(args, i, QStringLiteral("--timeout"), v, ok)) {
            if (!ok || !ParseTimeout(v, &a->autoTimeout, &a->timeout))
                return usage(QStringLiteral("--timeout must be auto or 0..65535 ms"));
            a->timeoutSet = true;
        } else if (check && TakeOption(args, i, QStringLiteral("--count"), v, ok)) {
            if (!ok || !IntIn(v, 1, 100, &a->count))
                return usage(QStringLiteral("--count must be 1..100"));
        } else if (check && TakeOption(args, i, QStringLiteral("--listen"), v, ok)) {
            if (!ok || !IntIn(v, 0, 60000, &a->listen))
                return usage(QStringLiteral("--listen must be 0..60000 ms"));
        } else {
            return usage(QStringLiteral("unknown argument '%1'").arg(arg));
        }
    }
    if (a->port.isEmpty())
        return usage(QStringLiteral("--port is required"));
    // baud needs an address; linecheck falls back to 254.
    if (a->address < 0) {
        if (!check)
            return usage(QStringLiteral("--address is required"));
        a->address = 254;
    }
    if (!a->timeoutSet && a->port.startsWith(QLatin1String("tcp://")))
        a->autoTimeout = true;
    return -1;
}

const char kBaudHelp[] =
    "Usage: tessam-cli baud --port PORT --address A [--rates LIST] [--timeout auto|MS] [--json]\n"
    "Finds the baud rate the meter at address A answers at: SND_NKE, then REQ_UD2 at\n"
    "2400, 9600, 300, 1200, 4800, 19200 and 38400 bit/s in turn, until a valid frame\n"
    "comes back. Prints the rate (exit code 1 when no rate answers).\n"
    "\n"
    "  --port PORT      COM1..COM32, a device path (/dev/ttyUSB0) or tcp://host:port\n"
    "                   (a gateway's serial side keeps its own rate)\n"
    "  --address A      primary address 0..250, 253 (selected) or 254 (the one device)\n"
    "  --rates LIST     the rates to try, in order (comma separated), or all\n"
    "  --timeout T      auto (learn the line's delay; the default on tcp://) or MS extra\n"
    "  --json           {\"address\":5,\"baud\":9600}\n";

const char kCheckHelp[] =
    "Usage: tessam-cli linecheck --port PORT [--baud 2400] [--address 254] [--count 5]\n"
    "                            [--listen 600] [--timeout auto|MS] [--json]\n"
    "Checks the line: listens while nobody is asked (a babbling device, noise, a line\n"
    "held low), then sends COUNT requests to the address (at 254: SND_NKE and REQ_UD2\n"
    "each time; else REQ_UD2) and reports answered, silent and garbled requests, the\n"
    "converter's echo, parity and framing errors (8N1 instead of 8E1), collisions\n"
    "told from noise, late answers and the line's delay, in words.\n"
    "\n"
    "  --port PORT      COM1..COM32, a device path (/dev/ttyUSB0) or tcp://host:port\n"
    "  --baud RATE      300, 600, 1200, 2400 (default), 4800, 9600, 19200 or 38400\n"
    "  --address A      0..250, 253 or 254 (default)\n"
    "  --count N        requests, 1..100 (default 5)\n"
    "  --listen MS      listening before the requests, 0..60000 ms (default 600)\n"
    "  --timeout T      auto (the default on tcp://) or MS extra answer time\n"
    "  --json           the report as one JSON object\n";

} // namespace

// "all" takes the scanner's search order; otherwise every comma-separated part must be a listed
// rate and appear once: "9600, 2400" gives {9600, 2400}, while "9600,9600", "9600,," and "115200"
// fail and leave *rates unchanged.
bool ParseRates(const QString &text, QList<int> *rates)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        *rates = TBusScanner::BaudSearchOrder();
        return true;
    }
    QList<int> out;
    for (const QString &part : t.split(QLatin1Char(','))) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (!ok || !std::count(std::begin(kRates), std::end(kRates), v) || out.contains(v))
            return false;
        out << v;
    }
    if (out.isEmpty())
        return false;
    *rates = out;
    return true;
}

bool ParseTimeout(const QString &text, bool *autoTimeout, int *ms)
{
    if (text.trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        *autoTimeout = true;
        return true;
    }
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // A value outside 0..65535 or not a number fails and leaves both outputs unchanged.
    if (!ok || v < 0 || v > 65535)
        return false;
    *autoTimeout = false;
    *ms = v;
    return true;
}

// The link and the scanner the line commands run on, set up from their
// arguments (first rate, port, time-out).
struct LineScan {
    // Declared before scanner, which is built with a reference to it, so the link exists first;
    // this member order must stay.
    TMB_Sio link;
    TBusScanner scanner{link};

    explicit LineScan(const LineArgs &a)
    {
        link.ClosePauseMs = 0;
        // The link starts at the first rate only; baud passes the whole list to FindBaud.
        link.SetBaudrate(RateEnum(a.rates.first()));
        link.SetDeviceName(a.port);
        scanner.ExtraTimeoutMs = a.timeout;
        scanner.AutoTimeout = a.autoTimeout;
    }
};

int CmdBaud(const QStringList &args, Io &io)
{
    LineArgs a;
    // The default is the scanner's full search order; --rates replaces it.
    a.rates = TBusScanner::BaudSearchOrder();
    const int rc = ParseLineArgs(QStringLiteral("baud"), args, io, QString::fromLatin1(kBaudHelp), false, &a);
    if (rc >= 0)
        return rc;
    LineScan line(a);
    TBusScanner &scanner = line.scanner;
    // Each rate being tried goes to stderr unless JSON is asked for, keeping stdout for the result
    // alone.
    QObject::connect(&scanner, &TBusScanner::progress, [&](int, int, const QString &current) {
        if (!current.isEmpty() && !a.json)
            io.err << "trying " << current << '\n';
        io.err.flush();
    });
    int baud = 0;
    try {
        baud = scanner.FindBaud(a.address, a.rates);
    } catch (const EVaCommError &e) {
        Error(io, QStringLiteral("baud: %1").arg(e.message()));
        return ExitFailed;
    }
    // FindBaud gives 0 when no rate answered; the scanner's warnings are printed before the
    // summary.
    if (!baud) {
        for (const QString &w : scanner.Warnings())
            Error(io, QStringLiteral("baud: ") + w);
        Error(io, QStringLiteral("baud: no valid answer from address %1 at %2 bit/s").arg(a.address).arg(RatesText(a.rates)));
        return ExitFailed;
    }
    if (a.json) {
        io.out << QStringLiteral("{\"address\":%1,\"baud\":%2}\n").arg(a.address).arg(baud);
    } else {
        // When Found() is empty, a default TFoundDevice fills the ID, manufacturer and type.
        const TFoundDevice d = scanner.Found().isEmpty() ? TFoundDevice() : scanner.Found().last();
        io.out << QStringLiteral("address %1: %2 bit/s (ID %3, %4, %5)\n")
                      .arg(a.address).arg(baud).arg(d.id, d.manufacturer, d.type);
    }
    io.out.flush();
    return ExitOk;
}

int CmdLineCheck(const QStringList &args, Io &io)
{
    LineArgs a;
    // linecheck starts at 2400 unless --baud names another rate.
    a.rates = {2400};
    const int rc = ParseLineArgs(QStringLiteral("linecheck"), args, io, QString::fromLatin1(kCheckHelp), true, &a);
    if (rc >= 0)
        return rc;
    LineScan line(a);
    TBusScanner &scanner = line.scanner;
    bool ok = false;
    try {
        ok = scanner.CheckLine(a.address, a.count, a.listen);
    } catch (const EVaCommError &e) {
        Error(io, QStringLiteral("linecheck: %1").arg(e.message()));
        return ExitFailed;
    }
    // When CheckLine gives false, no report is printed: only the scanner's warnings, and exit 1.
    if (!ok) {
        for (const QString &w : scanner.Warnings())
            Error(io, QStringLiteral("linecheck: ") + w);
        return ExitFailed;
    }
    const TLineReport report = scanner.LineReport();
    // The JSON form gets a line break added; the text form is printed as it is.
    io.out << (a.json ? report.ToJson() + QLatin1Char('\n') : report.ToText());
    io.out.flush();
    return ExitOk;
}

} // namespace cli
