// tessam-cli read: one readout of a meter (all its telegrams) through the
// program's link layer, printed as text, JSON or CSV.
#include "cli/chartfile.h"
#include "cli/commands.h"

#include "link/mb_sio.h"
#include "mbus/export.h"
#include "mbus/telegram.h"

#include <QRegularExpression>

#include <algorithm>
#include <QTextStream>

namespace cli {

namespace {

// A meter sends at most this many telegrams in one readout; a device that
// keeps saying "more records follow" is cut off there.
constexpr int kMaxTelegrams = 64;

// Prints the usage text to the given stream.
void Help(QTextStream &s)
{
    s << "Usage: tessam-cli read --port PORT (--address A | --id ID) [options]\n"
         "Reads a meter (REQ_UD2, and again while its telegram ends with \"more records\n"
         "follow\", with the frame count bit toggled) and prints all its records.\n"
         "\n"
         "Options:\n"
         "  --port PORT      serial port (/dev/ttyUSB0, COM1..COM32) or tcp://host:port\n"
         "  --baud RATE      300, 600, 1200, 2400 (default), 4800, 9600, 19200 or 38400\n"
         "  --address A      primary address 0..250, or 254 (the one device on the line)\n"
         "  --id ID          select the meter by its identification number (8 digits,\n"
         "                   A-F as the meter reports them; F also matches any digit)\n"
         "                   and read it at address 253\n"
         "  --retries N      attempts per request, 1..9 (default 3)\n"
         "  --timeout T      extra answer time: auto (learn the line's delay from the\n"
         "                   answers; the default on tcp://) or MS (default 0)\n"
         "  --reset SUB      application reset (CI 0x50) before reading, with the sub-code\n"
         "                   SUB (0x10 or 16: user data; 0x00 all, 0x20 simple billing, ...)\n"
         "                   or none (without sub-code)\n"
         "  --select HEX     readout selection (CI 0x51) before reading: the records as hex,\n"
         "                   7F for the global readout request, or DIF/VIF pairs with the\n"
         "                   data field 8 (selection for readout), such as \"08 13\"\n"
         "  --json           print JSON (as tessam-cli decode, with \"telegrams\": count)\n"
         "  --csv            print CSV: storage,tariff,subunit,function,quantity,value,unit,raw\n"
         "  --format F       json, csv, xml (the normalised <MBusData> layout) or text\n"
         "  --chart FILE     also write the charts of the values held at several storage\n"
         "                   numbers (over their dates when the meter sends them) as SVG\n"
         "\n"
         "Exit codes: 0 read and decoded, 1 link failure (message on stderr),\n"
         "2 bad arguments, 3 read but decoded in part only (the error is in the output).\n";
}

} // namespace

// Parses the options, opens the link, addresses the meter by selection (then at 253) or after
// SND_NKE, and optionally sends an application reset and a readout selection. It reads all
// telegrams with REQ_UD2 and prints them in one format. Exit codes: 1 for link failures, 2 for bad
// arguments or a failed chart, 3 when any telegram carries an error.
int CmdRead(const QStringList &args, Io &io)
{
    // References into link, so TakeLinkOption and the code below work on the same fields.
    LinkOptions link;
    QString &port = link.port;
    int &baud = link.baud;
    int address = -1;
    QString id;
    int &retries = link.retries;
    bool autoTimeout = false, timeoutSet = false;
    int timeout = 0;
    // -2 means no reset, -1 means a reset without sub-code, and 0..255 is the sub-code sent.
    int resetSub = -2; // -2: no reset, -1: without sub-code
    QByteArray select;
    // The order must match the names list below: Format(names.indexOf(value)) maps "text" to Text,
    // "json" to Json, and so on.
    enum class Format { Text, Json, Csv, Xml } format = Format::Text;
    bool formatGiven = false;
    QString chartPath;

    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString value;
        bool ok = true;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Help(io.out);
            return ExitOk;
        }
        if (a == QLatin1String("--json") || a == QLatin1String("--csv")) {
            // Any second format option is rejected, even the same one repeated.
            if (formatGiven) {
                Error(io, QStringLiteral("read: --json and --csv exclude each other"));
                return ExitUsage;
            }
            formatGiven = true;
            format = a == QLatin1String("--json") ? Format::Json : Format::Csv;
            continue;
        }
        if (TakeOption(args, i, QStringLiteral("--format"), value, ok)) {
            static const QStringList names{QStringLiteral("text"), QStringLiteral("json"), QStringLiteral("csv"), QStringLiteral("xml")};
            if (!ok || !names.contains(value)) {
                Error(io, QStringLiteral("read: --format must be json, csv, xml or text"));
                return ExitUsage;
            }
            if (formatGiven) {
                Error(io, QStringLiteral("read: --format, --json and --csv exclude each other"));
                return ExitUsage;
            }
            formatGiven = true;
            format = Format(names.indexOf(value));
            continue;
        }
        // Returns true when it consumed an option. bad asks for exit code 2.
        if (bool bad = false; TakeLinkOption(QStringLiteral("read"), args, i, link, io, bad)) {
            if (bad)
                return ExitUsage;
            continue;
        }
        if (TakeOption(args, i, QStringLiteral("--address"), value, ok)) {
            bool num = false;
            address = value.toInt(&num);
            // Addresses 251 to 253 and 255 are rejected; 253 is used only after a selection by
            // --id.
            if (!ok || !num || address < 0 || (address > 250 && address != 254)) {
                Error(io, QStringLiteral("read: --address must be 0..250 or 254 (use --id for a selection by ID)"));
                return ExitUsage;
            }
            continue;
        }
        if (TakeOption(args, i, QStringLiteral("--id"), value, ok)) {
            static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
            if (!ok || !digits.match(value).hasMatch()) {
                Error(io, QStringLiteral("read: --id must be an identification number of 1 to 8 digits (0-9, A-F)"));
                return ExitUsage;
            }
            // For example, "1a2b" becomes "00001A2B".
            id = value.toUpper().rightJustified(8, QLatin1Char('0'));
            continue;
        }
        if (TakeOption(args, i, QStringLiteral("--chart"), value, ok)) {
            if (!ok || value.isEmpty()) {
                Error(io, QStringLiteral("read: --chart needs a file name"));
                return ExitUsage;
            }
            chartPath = value;
            continue;
        }
        if (TakeOption(args, i, QStringLiteral("--timeout"), value, ok)) {
            if (!ok || !ParseTimeout(value, &autoTimeout, &timeout)) {
                Error(io, QStringLiteral("read: --timeout must be auto or 0..65535 ms"));
                return ExitUsage;
            }
            timeoutSet = true;
            continue;
        }
        if (TakeOption(args, i, QStringLiteral("--reset"), value, ok)) {
            bool num = false;
            const QString v = value.trimmed();
            if (v.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
                resetSub = -1;
                num = true;
            } else {
                // "0x10" is read as hex and "16" as decimal; both give 16. Negative values fail
                // the range test below.
                resetSub = v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? v.mid(2).toInt(&num, 16) : v.toInt(&num);
            }
            if (!ok || !num || resetSub < -1 || resetSub > 255) {
                Error(io, QStringLiteral("read: --reset must be a sub-code 0..255 (0x10 or 16) or none"));
                return ExitUsage;
            }
            continue;
        }
        if (TakeOption(args, i, QStringLiteral("--select"), value, ok)) {
            static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
            QString compact = value;
            compact.remove(QLatin1Char(' '));
            // Spaces are removed first, so "08 13" becomes "0813", two bytes. More than 252 bytes
            // are refused.
            if (!ok || !hex.match(compact).hasMatch() || compact.size() / 2 > 252) {
                Error(io, QStringLiteral("read: --select must be hex bytes (two digits each), such as 7F or \"08 13\""));
                return ExitUsage;
            }
            select = QByteArray::fromHex(compact.toLatin1());
            continue;
        }
        Error(io, QStringLiteral("read: unknown argument %1 (tessam-cli read --help)").arg(a));
        return ExitUsage;
    }
    if (port.isEmpty()) {
        Error(io, QStringLiteral("read: --port is missing (tessam-cli read --help)"));
        return ExitUsage;
    }
    // Exactly one is required: both, or neither, is rejected.
    if ((address < 0) == id.isEmpty()) {
        Error(io, QStringLiteral("read: give either --address or --id"));
        return ExitUsage;
    }

    QList<mbus::Telegram> readout;
    TMB_Sio sio;
    sio.ClosePauseMs = 0;
    sio.SetCommandDelay(0);
    sio.SetKeepOpen(true);
    sio.SetRetries(uint8_t(retries));
    if (!timeoutSet && port.startsWith(QLatin1String("tcp://")))
        autoTimeout = true;
    // auto: a generous wait until the first answer, then the measured delay and a margin.
    sio.SetTimeout(uint16_t(autoTimeout ? 1000 : timeout));
    if (autoTimeout)
        QObject::connect(&sio, &TMB_Sio::lineDelayChanged, [&sio](int ms) {
            // Each newly measured line delay sets the timeout to that delay plus its margin,
            // capped at 65535 ms.
            sio.SetTimeout(uint16_t(std::min(65535, ms + TLineDelay::MarginMs(ms))));
        });
    const QString target = id.isEmpty() ? QStringLiteral("address %1").arg(address) : QStringLiteral("ID %1").arg(id);
    try {
        sio.SetDeviceName(port);
        sio.SetBaud(BaudIndex(baud)); // opens the port
        // A failure to open is not thrown, so it is checked here.
        if (!sio.IsOpen()) {
            Error(io, QStringLiteral("read: ") + sio.SilentOpenFailure());
            return ExitFailed;
        }
        uint8_t a = uint8_t(address);
        if (!id.isEmpty()) {
            bool ok = true;
            uint8_t b[4];
            // The ID goes out least significant byte first: "12345678" gives b = {0x78, 0x56,
            // 0x34, 0x12}. The regex check above already ensured valid hex digits.
            for (int k = 0; k < 4; ++k)
                b[k] = uint8_t(id.mid(6 - 2 * k, 2).toUInt(&ok, 16));
            sio.SndSelect(b[0], b[1], b[2], b[3]);
            if (sio.Status() != LinkStatus::Ok) {
                Error(io, QStringLiteral("read: selection of %1: %2").arg(target, LinkStatusText(sio.Status()).summary));
                sio.Close();
                return ExitFailed;
            }
            a = 253;
        } else {
            // Resets the meter's frame count bit and its telegram sequence;
            // a meter that does not acknowledge it is read all the same.
            sio.SetRetries(1);
            sio.SndNKE(a);
            sio.SetRetries(uint8_t(retries));
        }
        // Readout selection: some meters send their full data only after it.
        if (resetSub >= -1) {
            // "none" sends the reset without a sub-code.
            if (resetSub < 0)
                sio.SndAppReset(a);
            else
                sio.SndAppResetSub(a, uint8_t(resetSub));
            if (sio.Status() != LinkStatus::Ok) {
                Error(io, QStringLiteral("read: application reset of %1: %2").arg(target, LinkStatusText(sio.Status()).summary));
                sio.Close();
                return ExitFailed;
            }
        }
        if (!select.isEmpty()) {
            // SND_UD with CI 0x51 carries the selection bytes as given.
            sio.SndUD(a, 0x51, select);
            if (sio.Status() != LinkStatus::Ok) {
                Error(io, QStringLiteral("read: readout selection of %1: %2").arg(target, LinkStatusText(sio.Status()).summary));
                sio.Close();
                return ExitFailed;
            }
        }
        // Same loop as the poll command's. Each failing path closes the port before it returns.
        for (;;) {
            sio.ReqUD2(a);
            if (sio.Status() != LinkStatus::Ok) {
                Error(io, QStringLiteral("read: %1, telegram %2: %3").arg(target).arg(readout.size() + 1).arg(LinkStatusText(sio.Status()).summary));
                sio.Close();
                return ExitFailed;
            }
            readout.append(mbus::Decode(QByteArray(reinterpret_cast<const char *>(sio.Answer.data()), sio.AnswerLen)));
            if (!readout.last().moreRecordsFollow)
                break;
            if (readout.size() >= kMaxTelegrams) {
                readout.last().error = QStringLiteral("still more records after %1 telegrams: reading stopped").arg(kMaxTelegrams);
                break;
            }
        }
        sio.Close();
    } catch (const EVaCommError &e) {
        Error(io, QStringLiteral("read: ") + e.message());
        return ExitFailed;
    }

    // The output is printed even when some telegrams were decoded only in part.
    switch (format) {
    case Format::Json: io.out << mbus::ToJson(readout); break;
    case Format::Csv: io.out << mbus::ToCsv(readout); break;
    case Format::Xml: io.out << mbus::ToXml(readout); break;
    case Format::Text: io.out << mbus::ToText(readout); break;
    }
    io.out.flush();
    // A chart that cannot be written gives exit code 2, after the readout has already been
    // printed.
    if (!chartPath.isEmpty() && !WriteChartFile(chartPath, readout, io))
        return ExitUsage;
    // Any telegram error, including the cut-off after 64 telegrams, gives ExitPartial.
    for (const mbus::Telegram &t : readout)
        if (!t.error.isEmpty())
            return ExitPartial;
    return ExitOk;
}

} // namespace cli
