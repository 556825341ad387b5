// tessam-cli decode
#include "cli/commands.h"

namespace cli {

int CmdDecode(const QStringList &, Io &io)
{
    Error(io, QStringLiteral("decode: not available yet"));
    return ExitUsage;
}

} // namespace cli
