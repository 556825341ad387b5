// tessam-cli decode: telegrams from hex text to JSON (or CSV, XML, a table);
// several files or --lines make a batch printed as JSON Lines.
#include "cli/commands.h"

#include "mbus/export.h"
#include "mbus/telegram.h"

#include <QFile>
#include <QIODevice>
#include <QTextStream>

#include <optional>
#include <utility>

namespace cli {

namespace {

// One input (a file, standard input, or one line of --lines) is at most this
// large: a telegram is a few hundred bytes of hex text.
constexpr qint64 kMaxInput = 1 << 20;

void Help(QTextStream &s)
{
    s << "Usage: tessam-cli decode FILE\n"
         "       tessam-cli decode [--format json|csv|xml|text] FILE\n"
         "       tessam-cli decode FILE FILE...\n"
         "       tessam-cli decode --lines FILE|-\n"
         "Decodes M-Bus telegrams (EN 13757-3) and prints their header and records.\n"
         "FILE holds one telegram as hex text, two hex digits a byte, blanks or line\n"
         "breaks between (lines starting with # are comments); - reads standard input.\n"
         "The telegram is a long frame (68 L L 68 C A CI ... CS 16) or the application\n"
         "data alone, starting at the CI field. An input is at most 1 MiB.\n"
         "\n"
         "Options:\n"
         "  --format F   json (default), csv, xml (the normalised <MBusData> layout)\n"
         "               or text, for one telegram\n"
         "  --lines      a batch: one telegram a line (blank and # lines skipped)\n"
         "\n"
         "A batch (several files, or --lines) prints one JSON object a line (JSON\n"
         "Lines) in input order, each with \"input\" (the file, or FILE:LINE); a bad\n"
         "telegram gives its line with an \"error\" and the batch goes on.\n"
         "\n"
         "Exit codes: 0 decoded completely, 3 output printed with an error (decoded in\n"
         "part; in a batch: any line with an error), 2 bad arguments, an unreadable or\n"
         "too large file or text that is not hex (one telegram).\n";
}

enum class Format { Json, Csv, Xml, Text };

// Turns "-" into readable text for messages; other names are shown as given.
QString InputName(const QString &file)
{
    return file == QLatin1String("-") ? QStringLiteral("standard input") : file;
}

// Reads one input whole, up to the limit. Empty optional with *error set when
// it cannot be read or is too large.
std::optional<QByteArray> ReadInput(const QString &file, Io &io, QString *error)
{
    QByteArray text;
    if (file == QLatin1String("-")) {
        if (!io.in.isReadable()) {
            *error = QStringLiteral("standard input cannot be read");
            return std::nullopt;
        }
        // One byte past the limit is read so that an input of exactly 1 MiB passes while anything
        // larger shows up as too large.
        text = io.in.read(kMaxInput + 1);
    } else {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
            return std::nullopt;
        }
        text = f.read(kMaxInput + 1);
    }
    // With kMaxInput 1048576, reading 1048577 bytes means the input is over the limit.
    if (text.size() > kMaxInput) {
        *error = QStringLiteral("%1 is too large (over 1 MiB): a telegram is at most a few hundred bytes of hex text").arg(InputName(file));
        return std::nullopt;
    }
    return text;
}

// Hex text to the telegram's bytes; empty optional with *error set.
std::optional<QByteArray> TelegramBytes(const QByteArray &text, const QString &name, QString *error)
{
    QString why;
    // Fails with a reason on text that is not hex; it can succeed with no bytes, as for a file of
    // only comments, which is caught below.
    std::optional<QByteArray> bytes = mbus::ParseHexText(text, &why);
    if (!bytes) {
        *error = QStringLiteral("%1: %2").arg(name, why);
        return std::nullopt;
    }
    if (bytes->isEmpty()) {
        *error = QStringLiteral("%1 holds no telegram bytes").arg(name);
        return std::nullopt;
    }
    return bytes;
}

// Batch decoding runs with spans off, as the single telegram at the end of CmdDecode does.
const mbus::DecodeOptions kBatch{.spans = false};

// One file of a batch: its line. True when it decoded completely.
bool BatchFile(const QString &file, Io &io)
{
    QString error;
    const std::optional<QByteArray> text = ReadInput(file, io, &error);
    std::optional<QByteArray> bytes;
    if (text)
        bytes = TelegramBytes(*text, InputName(file), &error);
    // An unreadable or non-hex file still gets its own JSON line with the error, so the batch
    // prints one line for each input, in order.
    if (!bytes) {
        io.out << mbus::ToJsonLine(file, error);
        return false;
    }
    const mbus::Telegram t = mbus::Decode(*bytes, kBatch);
    io.out << mbus::ToJsonLine(t, file);
    // True only when Decode recorded no error.
    return t.error.isEmpty();
}

// --lines: every line of the input a telegram. True when all decoded completely.
bool BatchLines(const QString &file, Io &io, bool *readable)
{
    QFile f;
    // Reads standard input by default; a named file replaces it below.
    QIODevice *in = &io.in;
    if (file != QLatin1String("-")) {
        f.setFileName(file);
        if (!f.open(QIODevice::ReadOnly)) {
            Error(io, QStringLiteral("decode: cannot read %1: %2").arg(file, f.errorString()));
            *readable = false;
            return false;
        }
        in = &f;
    } else if (!in->isReadable()) {
        // readable false makes CmdDecode exit with 2 once the batch is over.
        Error(io, QStringLiteral("decode: standard input cannot be read"));
        *readable = false;
        return false;
    }
    bool allGood = true;
    int number = 0;
    for (;;) {
        // Output waits in the buffer while more input is at hand; a feeder that
        // sends one telegram at a time gets each answer at once.
        if (in->isSequential() && in->bytesAvailable() == 0)
            io.out.flush();
        // A line cut short by this limit comes back without its line break and longer than
        // kMaxInput, the case tested just below.
        QByteArray line = in->readLine(kMaxInput + 2);
        if (line.isEmpty()) // reads block: nothing means the end
            break;
        ++number;
        // Names look like FILE:LINE, for example "-:3" for the third line of standard input; blank
        // and comment lines are counted too.
        const QString name = file + QLatin1Char(':') + QString::number(number);
        if (!line.endsWith('\n') && line.size() > kMaxInput) {
            // The rest of the long line is read and dropped piece by piece so that the next read
            // starts on the next line; end of input also ends the loop.
            while (!line.endsWith('\n') && !line.isEmpty()) // the rest of the long line
                line = in->readLine(kMaxInput + 2);
            io.out << mbus::ToJsonLine(name, QStringLiteral("line %1 is too large (over 1 MiB)").arg(number));
            allGood = false;
            continue;
        }
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        QString why;
        const std::optional<QByteArray> bytes = mbus::ParseHexText(trimmed, &why);
        if (!bytes || bytes->isEmpty()) {
            // The parser counts the lines of the text it is given: this one only.
            const QString error = bytes ? QStringLiteral("line %1 holds no telegram bytes").arg(number)
                                        : QStringLiteral("line %1: %2").arg(number).arg(why.section(QStringLiteral(": "), 1));
            io.out << mbus::ToJsonLine(name, error);
            allGood = false;
            continue;
        }
        const mbus::Telegram t = mbus::Decode(*bytes, kBatch);
        io.out << mbus::ToJsonLine(t, name);
        // Once one telegram decodes only in part, allGood stays false for the rest of the input.
        allGood = allGood && t.error.isEmpty();
    }
    return allGood;
}

} // namespace

int CmdDecode(const QStringList &args, Io &io)
{
    QStringList files;
    Format format = Format::Json;
    bool formatGiven = false;
    bool lines = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString value;
        bool ok = true;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Help(io.out);
            return ExitOk;
        }
        if (a == QLatin1String("--lines")) {
            lines = true;
            continue;
        }
        if (TakeOption(args, i, QStringLiteral("--format"), value, ok)) {
            // The index into names becomes the Format value, so this order must match the order of
            // the enum.
            static const char *const names[] = {"json", "csv", "xml", "text"};
            int k = 0;
            while (k < 4 && value != QLatin1String(names[k]))
                ++k;
            if (!ok || k == 4) {
                Error(io, QStringLiteral("decode: --format must be json, csv, xml or text"));
                return ExitUsage;
            }
            format = Format(k);
            formatGiven = true;
            continue;
        }
        // Any other word starting with -- is refused; a lone "-" is taken as a file, standard
        // input.
        if (a.startsWith(QLatin1String("--"))) {
            Error(io, QStringLiteral("decode: unknown option %1").arg(a));
            return ExitUsage;
        }
        files << a;
    }
    if (files.isEmpty()) {
        Error(io, QStringLiteral("decode: FILE missing (- for standard input); tessam-cli decode --help"));
        return ExitUsage;
    }
    if (files.count(QStringLiteral("-")) > 1) {
        Error(io, QStringLiteral("decode: standard input (-) can be read once only"));
        return ExitUsage;
    }
    const bool batch = lines || files.size() > 1;
    // Only an explicitly given non-JSON format is refused; a batch uses JSON by default.
    if (batch && formatGiven && format != Format::Json) {
        Error(io, QStringLiteral("decode: a batch prints JSON Lines only (--format json)"));
        return ExitUsage;
    }

    if (batch) {
        bool allGood = true;
        bool readable = true;
        for (const QString &file : std::as_const(files))
            allGood = (lines ? BatchLines(file, io, &readable) : BatchFile(file, io)) && allGood;
        io.out.flush();
        // An input that could not be opened in --lines mode gives exit 2 even when other lines
        // decoded.
        if (!readable)
            return ExitUsage;
        return allGood ? ExitOk : ExitPartial;
    }

    const QString &file = files.first();
    QString error;
    const std::optional<QByteArray> text = ReadInput(file, io, &error);
    std::optional<QByteArray> bytes;
    if (text)
        bytes = TelegramBytes(*text, InputName(file), &error);
    if (!bytes) {
        Error(io, QStringLiteral("decode: ") + error);
        return ExitUsage;
    }
    // Wrapped in a list because the CSV, XML and text exporters take a readout; the JSON exporter
    // takes the telegram alone.
    const QList<mbus::Telegram> readout{mbus::Decode(*bytes, mbus::DecodeOptions{.spans = false})};
    switch (format) {
    case Format::Json: io.out << mbus::ToJson(readout.first()); break;
    case Format::Csv: io.out << mbus::ToCsv(readout); break;
    case Format::Xml: io.out << mbus::ToXml(readout); break;
    case Format::Text: io.out << mbus::ToText(readout); break;
    }
    io.out.flush();
    // Exit 3 when output was printed but Decode recorded an error.
    return readout.first().error.isEmpty() ? ExitOk : ExitPartial;
}

} // namespace cli
