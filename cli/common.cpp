// tessam-cli: the dispatcher and the helpers shared by the subcommands.
#include "cli/commands.h"

#include <QTextStream>

namespace cli {

namespace {

// Each command name is padded to 10 columns before its one-line help; a longer name is not cut.
void Usage(QTextStream &s, const Command *cmds, int n)
{
    s << "Usage: tessam-cli COMMAND [options]\n"
         "Tessam's command-line tool for M-Bus (EN 13757) meters.\n"
         "\n"
         "Commands:\n";
    for (int i = 0; i < n; ++i)
        s << "  " << QString::fromLatin1(cmds[i].name).leftJustified(10) << ' ' << cmds[i].help << '\n';
    s << "\n"
         "Options:\n"
         "  --help       show this help (tessam-cli COMMAND --help: the command's)\n"
         "  --version    show the version\n"
         "\n"
         "Exit codes: 0 done, 1 link failure, 2 bad arguments or unreadable file,\n"
         "3 output printed from an input that could only be read in part.\n";
}

} // namespace

// Only args[0] is checked for help or version, so "scan --help" reaches the subcommand. No
// arguments prints the overview on stderr with exit code 2, while --help prints it on stdout with
// 0. The first table entry with that name runs.
int Run(const QStringList &args, Io &io, const Command *cmds, int n)
{
    if (args.isEmpty()) {
        Usage(io.err, cmds, n);
        return ExitUsage;
    }
    const QString &first = args.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        Usage(io.out, cmds, n);
        return ExitOk;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-v")) {
        io.out << "tessam-cli 4.0\n";
        return ExitOk;
    }
    for (int i = 0; i < n; ++i)
        if (first == QLatin1String(cmds[i].name))
            return cmds[i].run(args.mid(1), io);
    Error(io, QStringLiteral("unknown command '%1' (tessam-cli --help lists them)").arg(first));
    return ExitUsage;
}

// An exact match takes the next argument whatever it is: "--port --json" makes "--json" the port.
// If no argument follows, the function returns true, sets ok to false and leaves value unchanged.
// "--port=" gives an empty value with ok still true, so callers test for empty. Matching on the
// name plus '=' keeps "--portx" from matching.
bool TakeOption(const QStringList &args, int &i, const QString &name, QString &value, bool &ok)
{
    const QString &a = args.at(i);
    if (a == name) {
        if (i + 1 >= args.size()) {
            ok = false;
            return true;
        }
        value = args.at(++i);
        return true;
    }
    if (a.startsWith(name + QLatin1Char('='))) {
        value = a.mid(name.size() + 1);
        return true;
    }
    return false;
}

bool TakeLinkOption(const QString &command, const QStringList &args, int &i, LinkOptions &options, Io &io, bool &bad)
{
    QString value;
    bool ok = true;
    // Returns true so the caller sees the option as consumed and checks bad.
    auto fail = [&](const QString &text) {
        Error(io, command + QStringLiteral(": ") + text);
        bad = true;
        return true;
    };
    if (TakeOption(args, i, QStringLiteral("--port"), value, ok)) {
        if (!ok || value.trimmed().isEmpty())
            return fail(QStringLiteral("--port needs a port name"));
        options.port = value.trimmed();
        return true;
    }
    if (TakeOption(args, i, QStringLiteral("--baud"), value, ok)) {
        bool num = false;
        // options.baud is stored before it is validated, so it holds the bad number when bad is
        // set.
        options.baud = value.toInt(&num);
        if (!ok || !num || BaudIndex(options.baud) < 0)
            return fail(QStringLiteral("--baud must be 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400"));
        return true;
    }
    if (TakeOption(args, i, QStringLiteral("--retries"), value, ok)) {
        bool num = false;
        options.retries = value.toInt(&num);
        if (!ok || !num || options.retries < 1 || options.retries > 9)
            return fail(QStringLiteral("--retries must be 1..9"));
        return true;
    }
    return false;
}

void Error(Io &io, const QString &text)
{
    io.err << "tessam-cli: " << text << '\n';
    io.err.flush();
}

int UsageError(Io &io, const QString &command, const QString &text)
{
    Error(io, command + QStringLiteral(": ") + text);
    io.err << "try tessam-cli " << command << " --help\n";
    io.err.flush();
    return ExitUsage;
}

// toInt fails on trailing text or an empty string; *out changes only on success.
bool IntIn(const QString &text, int lo, int hi, int *out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Linear lookup of the rate's position: 2400 gives 3, and 2401 gives -1.
int BaudIndex(int baud)
{
    static const int rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    for (int i = 0; i < 8; ++i)
        if (rates[i] == baud)
            return i;
    return -1;
}

} // namespace cli
