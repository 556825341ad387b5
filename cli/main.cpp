// tessam-cli: Tessam's command-line tool (no display needed).
// The subcommands are listed here, one line each; each has its own file.
#include "cli/commands.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <iterator>

namespace {

const cli::Command kCommands[] = {
    {"decode", cli::CmdDecode, "decode one telegram from a hex file (or - for stdin) to JSON"},
    {"read", cli::CmdRead, "read a meter over a port (all telegrams) and print its records"},
    {"scan", cli::CmdScan, "read every primary address of a range and list the devices found"},
    {"search", cli::CmdSearch, "find the devices by secondary address (ID), also IDs with hex digits"},
    {"assign", cli::CmdAssign, "give the devices of an address plan their new primary addresses"},
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessam-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.0"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        in.setFileName(QString());
    cli::Io io{out, err, in};
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const int rc = cli::Run(args, io, kCommands, int(std::size(kCommands)));
    out.flush();
    err.flush();
    return rc;
}
