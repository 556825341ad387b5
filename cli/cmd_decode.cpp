// tessam-cli decode FILE|-: one telegram from hex text to JSON.
#include "cli/commands.h"

#include "mbus/export.h"
#include "mbus/telegram.h"

#include <QFile>
#include <QIODevice>
#include <QTextStream>

namespace cli {

namespace {

void Help(QTextStream &s)
{
    s << "Usage: tessam-cli decode FILE\n"
         "Decodes one M-Bus telegram (EN 13757-3) and prints its header and records as JSON.\n"
         "FILE holds the telegram as hex text, two hex digits a byte, blanks or line\n"
         "breaks between (lines starting with # are comments); - reads standard input.\n"
         "The telegram is a long frame (68 L L 68 C A CI ... CS 16) or the application\n"
         "data alone, starting at the CI field.\n"
         "\n"
         "Exit codes: 0 decoded completely, 3 JSON printed with an error (decoded in\n"
         "part), 2 bad arguments, an unreadable file or text that is not hex.\n";
}

} // namespace

int CmdDecode(const QStringList &args, Io &io)
{
    QString file;
    for (const QString &a : args) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Help(io.out);
            return ExitOk;
        }
        if (a.startsWith(QLatin1String("--"))) {
            Error(io, QStringLiteral("decode: unknown option %1").arg(a));
            return ExitUsage;
        }
        if (!file.isEmpty()) {
            Error(io, QStringLiteral("decode: one file only (%1, %2)").arg(file, a));
            return ExitUsage;
        }
        file = a;
    }
    if (file.isEmpty()) {
        Error(io, QStringLiteral("decode: FILE missing (- for standard input); tessam-cli decode --help"));
        return ExitUsage;
    }

    QByteArray text;
    if (file == QLatin1String("-")) {
        if (!io.in.isReadable()) {
            Error(io, QStringLiteral("decode: standard input cannot be read"));
            return ExitUsage;
        }
        text = io.in.readAll();
    } else {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            Error(io, QStringLiteral("decode: cannot read %1: %2").arg(file, f.errorString()));
            return ExitUsage;
        }
        // A telegram is a few hundred bytes; refuse anything huge.
        text = f.read(1 << 20);
    }
    QString why;
    const std::optional<QByteArray> bytes = mbus::ParseHexText(text, &why);
    if (!bytes) {
        Error(io, QStringLiteral("decode: %1: %2").arg(file == QLatin1String("-") ? QStringLiteral("standard input") : file, why));
        return ExitUsage;
    }
    if (bytes->isEmpty()) {
        Error(io, QStringLiteral("decode: %1 holds no telegram bytes").arg(file == QLatin1String("-") ? QStringLiteral("standard input") : file));
        return ExitUsage;
    }
    const mbus::Telegram t = mbus::Decode(*bytes);
    io.out << mbus::ToJson(t);
    io.out.flush();
    return t.error.isEmpty() ? ExitOk : ExitPartial;
}

} // namespace cli
