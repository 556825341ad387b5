// tessam-cli: the subcommands. Each lives in its own file (cmd_<name>.cpp) and
// is listed once in the table of cli/main.cpp.
#pragma once

#include <QStringList>
#include <cstdint>

class QIODevice;
class QTextStream;

namespace cli {

// Exit codes shared by every subcommand.
enum Exit : int {
    ExitOk = 0,      // done
    ExitFailed = 1,  // the link (port, device) failed; message on stderr
    ExitUsage = 2,   // bad arguments or an unreadable input file
    ExitPartial = 3, // output printed, but the input could only be read in part
};

// Where a subcommand reads and writes; tests hand in buffers.
struct Io {
    QTextStream &out;
    QTextStream &err;
    QIODevice &in; // standard input (for "-")
};

// A subcommand gets the arguments after its name.
using CommandFn = int (*)(const QStringList &args, Io &io);

struct Command {
    const char *name;
    CommandFn run;
    const char *help; // one line for the overview
};

// Runs the subcommand named by args[0] from the table (cli/main.cpp holds
// tessam-cli's table), or --help / --version. args exclude the program name.
int Run(const QStringList &args, Io &io, const Command *commands, int count);

// Small helpers for the subcommands (cli/common.cpp).
// Takes the value of "--name VALUE" or "--name=VALUE" at args[i] (advancing i);
// false when args[i] is not that option. Missing value: ok is set to false.
bool TakeOption(const QStringList &args, int &i, const QString &name, QString &value, bool &ok);
// "tessam-cli: " + text on stderr.
void Error(Io &io, const QString &text);
// "tessam-cli: COMMAND: text" and a pointer to the command's help on stderr;
// returns the exit code of bad arguments.
int UsageError(Io &io, const QString &command, const QString &text);
// A whole number lo..hi into *out; false (out unchanged) on other text.
bool IntIn(const QString &text, int lo, int hi, int *out);
// Rates: one of 300..38400, several separated by commas, or "all" (the
// search order 2400, 9600, 300, 1200, 4800, 19200, 38400). False on bad text.
bool ParseRates(const QString &text, QList<int> *rates);
// "auto", or a fixed extra answer time of 0..65535 ms.
bool ParseTimeout(const QString &text, bool *autoTimeout, int *ms);
// Index 0..7 of a baud rate 300..38400 for TMB_Sio::SetBaud; -1 for another rate.
int BaudIndex(int baud);

// The link options of the commands that talk to one port: --port, --baud and
// --retries. True when args[i] is one of them (its value taken); bad is set,
// after the message "COMMAND: ...", when the value is not valid.
struct LinkOptions {
    QString port;
    int baud = 2400;
    int retries = 3;
};
bool TakeLinkOption(const QString &command, const QStringList &args, int &i, LinkOptions &options, Io &io, bool &bad);

// The subcommands.
int CmdDecode(const QStringList &args, Io &io);
int CmdRead(const QStringList &args, Io &io);
int CmdScan(const QStringList &args, Io &io);
int CmdSearch(const QStringList &args, Io &io);
int CmdBaud(const QStringList &args, Io &io);
int CmdLineCheck(const QStringList &args, Io &io);
int CmdAssign(const QStringList &args, Io &io);
int CmdPoll(const QStringList &args, Io &io);

} // namespace cli
