// tessam-cli: Tessam's command-line tool (no display needed).
// The subcommands are listed here, one line each; each has its own file.
#include "cli/commands.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

const cli::Command kCommands[] = {
    {"decode", cli::CmdDecode, "decode telegrams from hex files (or - for stdin) to JSON, CSV or XML"},
    {"read", cli::CmdRead, "read a meter over a port (all telegrams) and print its records"},
    {"scan", cli::CmdScan, "read every primary address of a range and list the devices found"},
    {"search", cli::CmdSearch, "find the devices by secondary address (ID), also IDs with hex digits"},
    {"assign", cli::CmdAssign, "give the devices of an address plan their new primary addresses"},
    {"poll", cli::CmdPoll, "read every meter of a site list at intervals, to JSON Lines files and MQTT"},
};

// Commands that need no event loop (no timers, ports or sockets): they run
// without the application object and start faster.
const char *const kNoEventLoop[] = {"decode"};
} // namespace

int main(int argc, char **argv)
{
    // A command that needs no event loop starts without the application object.
    bool noEventLoop = false;
    for (const char *name : kNoEventLoop)
        noEventLoop = noEventLoop || (argc > 1 && std::strcmp(argv[1], name) == 0);
    std::optional<QCoreApplication> app;
    if (!noEventLoop) {
        app.emplace(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tessam-cli"));
        QCoreApplication::setApplicationVersion(QStringLiteral("4.0"));
    }

    QTextStream out(stdout);
    QTextStream err(stderr);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        in.setFileName(QString());
    cli::Io io{out, err, in};
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const int rc = cli::Run(args, io, kCommands, int(std::size(kCommands)));
    out.flush();
    err.flush();
    return rc;
}
