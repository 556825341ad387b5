// tessam-cli read
#include "cli/commands.h"

namespace cli {

int CmdRead(const QStringList &, Io &io)
{
    Error(io, QStringLiteral("read: not available yet"));
    return ExitUsage;
}

} // namespace cli
