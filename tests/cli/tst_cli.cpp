// tessam-cli: decode on the golden telegrams and on bad input, read through
// the simulator on the in-memory line (a readout of several telegrams with the
// frame count bit toggling, a selection by ID, a silent meter), argument
// errors, and the executable itself (help, version, exit codes, stdin).
#include "cli/commands.h"
#include "sim/bus.h"
#include "sim/multitel.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Outcome of one in-process command call: the exit code plus all text the command wrote to its
// output and error streams; rc keeps -1 only until Call stores the command's return value.
struct Result {
    int rc = -1;
    QString out;
    QString err;
};

// Runs a command function in this process, with string-backed streams and a read-only QBuffer as
// its input device, so the "-" argument reads the given bytes; with the default empty input a read
// sees end of data at once.
Result Call(cli::CommandFn fn, const QStringList &args, const QByteArray &input = {})
{
    Result r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    QBuffer in;
    in.setData(input);
    in.open(QIODevice::ReadOnly);
    cli::Io io{out, err, in};
    r.rc = fn(args, io);
    // QTextStream buffers writes, so both streams are flushed before returning; otherwise r.out
    // and r.err could miss the last text the command wrote.
    out.flush();
    err.flush();
    return r;
}

// TESSAM_SRC names the source tree; when it is unset or empty the path is relative to the working
// directory, e.g. "./tests/data/en13757".
QString DataDir()
{
    const QByteArray src = qgetenv("TESSAM_SRC");
    return QString::fromLocal8Bit(src.isEmpty() ? QByteArray(".") : src) + QStringLiteral("/tests/data/en13757");
}

// Returns an empty string when the file cannot be opened, so a missing golden file shows up as a
// failed comparison and does not stop the test run.
QString ReadText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The executable is looked for one directory above the directory of the running test binary.
QString Exe() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../tessam-cli"); }

} // namespace

// Every test function gets a fresh simulated bus from init and loses it in cleanup, so logs and
// device counters never carry over between tests.
class TstCli : public QObject {
    Q_OBJECT
    sim::Bus *bus = nullptr;

private slots:
    // Publishes an in-memory line named "clitest", which the commands open as "mem:clitest", with
    // three meters: address 9 answers three telegrams of two records each, address 5 has ID
    // 12345678 and a fixed clock, and address 6 has an ID with hex letters. Address 7 is left
    // empty for the silent-meter test.
    void init()
    {
        bus = new sim::Bus;
        bus->publishMem(QStringLiteral("clitest"));
        bus->echo = true;
        QString error;
        QVERIFY2(bus->addDevice(QStringLiteral("multitel:address=9,telegrams=3,records=2"), &error), qPrintable(error));
        QVERIFY2(bus->addDevice(QStringLiteral("en13757:address=5,id=12345678,time=2024-06-01T12:30"), &error), qPrintable(error));
        QVERIFY2(bus->addDevice(QStringLiteral("en13757:address=6,id=1234ABCD"), &error), qPrintable(error));
    }
    // Deleting the bus here resets the served counter that readStartsOverEachTime checks and
    // empties the log that readBadArguments expects to stay empty.
    void cleanup()
    {
        delete bus;
        bus = nullptr;
    }

    void decodeGolden_data();
    void decodeGolden();
    void decodeStdin();
    void decodeBadInput_data();
    void decodeBadInput();
    void decodeTooLarge();
    void decodeFormats();
    void decodeBatchFiles();
    void decodeBatchLines();

    void readAllTelegrams();
    void readStartsOverEachTime();
    void readById();
    void readCsvAndText();
    void readXml();
    void readSilentMeter();
    void readRepairedByRetry();
    void readBadArguments_data();
    void readBadArguments();

    void executable_data();
    void executable();
};

// Exit code 0 means the telegram was decoded completely; 3 means it was decoded only in part (cut
// short, bad checksum, encrypted), and the output is still compared with a golden JSON file.
void TstCli::decodeGolden_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rc");
    QTest::newRow("heat meter") << "heat_kam" << 0;
    QTest::newRow("fixed structure") << "fixed_bcd" << 0;
    QTest::newRow("more records follow") << "multi_1" << 0;
    QTest::newRow("cut short") << "cut_short" << 3;
    QTest::newRow("checksum error") << "checksum_error" << 3;
    QTest::newRow("encrypted") << "encrypted" << 3;
}

// A partial decode still writes the full JSON, with its error inside, to standard output and
// nothing to the error stream; only the exit code tells it apart from a success.
void TstCli::decodeGolden()
{
    QFETCH(QString, name);
    QFETCH(int, rc);
    const Result r = Call(cli::CmdDecode, {DataDir() + QLatin1Char('/') + name + QStringLiteral(".hex")});
    QCOMPARE(r.rc, rc);
    QCOMPARE(r.out, ReadText(DataDir() + QLatin1Char('/') + name + QStringLiteral(".json")));
    QCOMPARE(r.err, QString());
}

// "-" makes the command read its input device. Lower-case hex digits and CR LF line ends are both
// accepted, and the two text lines form one telegram.
void TstCli::decodeStdin()
{
    // Lower case, CR LF, the example frame of the readme.
    const QByteArray text = "68 21 21 68 08 05 72 78 56 34 12 43 04 01 04 00 00 00 00\r\n"
                            "04 06 39 30 00 00 04 13 f5 5b 0a 00 04 6d 32 0e 1f 3c cf 16\r\n";
    const Result r = Call(cli::CmdDecode, {QStringLiteral("-")}, text);
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("{\"header\":{\"address\":5,\"id\":\"12345678\",\"manufacturer\":\"ABC\",\"version\":1,"
                                            "\"medium\":\"Heat (outlet)\",\"access\":0,\"status\":0},")));
    // The record 04 06 holds 0x00003039 = 12345 in kWh, so it is printed as 12345000 Wh, while raw
    // repeats the record bytes in upper case.
    QVERIFY(r.out.contains(QStringLiteral("\"quantity\":\"Energy\",\"value\":12345000.0,\"unit\":\"Wh\",\"raw\":\"04 06 39 30 00 00\"")));
    QVERIFY(r.out.contains(QStringLiteral("\"value\":\"2024-12-31T14:50\"")));
    // The document ends with the top-level "error":null and exactly one newline.
    QVERIFY(r.out.endsWith(QStringLiteral("\"error\":null}\n")));
}

// Each row is rejected before any decoding: bad arguments, an unreadable file, a non-hex character
// reported with its line, or input that has only blanks and '#' comment lines.
void TstCli::decodeBadInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("err");
    QTest::newRow("no file") << QStringList() << QByteArray() << "tessam-cli: decode: FILE missing (- for standard input); tessam-cli decode --help\n";
    QTest::newRow("stdin twice") << QStringList{"-", "-"} << QByteArray() << "tessam-cli: decode: standard input (-) can be read once only\n";
    QTest::newRow("bad format") << QStringList{"--format", "yaml", "-"} << QByteArray() << "tessam-cli: decode: --format must be json, csv, xml or text\n";
    QTest::newRow("batch not json") << QStringList{"--format", "xml", "a", "b"} << QByteArray()
                                    << "tessam-cli: decode: a batch prints JSON Lines only (--format json)\n";
    QTest::newRow("unknown option") << QStringList{"--pretty"} << QByteArray() << "tessam-cli: decode: unknown option --pretty\n";
    QTest::newRow("missing file") << QStringList{"/nonexistent/t.hex"} << QByteArray()
                                  << "tessam-cli: decode: cannot read /nonexistent/t.hex: No such file or directory\n";
    QTest::newRow("not hex") << QStringList{"-"} << QByteArray("68 0G") << "tessam-cli: decode: standard input: line 1: 'G' is not a hex digit\n";
    QTest::newRow("empty") << QStringList{"-"} << QByteArray(" \n# nothing\n") << "tessam-cli: decode: standard input holds no telegram bytes\n";
}

// Exit code 2 marks bad arguments or unusable input, as opposed to 3 for a partial decode; in
// these cases nothing goes to standard output.
void TstCli::decodeBadInput()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, err);
    const Result r = Call(cli::CmdDecode, args, input);
    QCOMPARE(r.rc, 2);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, err);
}

// One limit for a file and for standard input; the message says why.
void TstCli::decodeTooLarge()
{
    // A valid telegram padded with blanks past 1 MiB: it used to be cut at
    // 1 MiB in the middle of a byte and reported as "not a whole number of bytes".
    const QByteArray telegram = "68 03 03 68 08 05 78 85 16";
    // The telegram is 26 characters long, so telegram, 1048576 blanks, newline, telegram and
    // newline add up to 1048630 bytes, which is over the 1 MiB limit both as a file and on
    // standard input.
    QByteArray big(1 << 20, ' ');
    big = telegram + big + "\n68 03 03 68 08 05 78 85 16\n";
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("big.hex")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(big);
    f.close();
    const Result file = Call(cli::CmdDecode, {f.fileName()});
    QCOMPARE(file.rc, 2);
    QCOMPARE(file.out, QString());
    QCOMPARE(file.err, QStringLiteral("tessam-cli: decode: %1 is too large (over 1 MiB): a telegram is at most a few hundred bytes of hex text\n").arg(f.fileName()));
    const Result in = Call(cli::CmdDecode, {QStringLiteral("-")}, big);
    QCOMPARE(in.rc, 2);
    QCOMPARE(in.err, QStringLiteral("tessam-cli: decode: standard input is too large (over 1 MiB): a telegram is at most a few hundred bytes of hex text\n"));
    // Just under the limit is read.
    const Result fits = Call(cli::CmdDecode, {QStringLiteral("-")}, telegram + QByteArray((1 << 20) - telegram.size(), ' '));
    QCOMPARE(fits.err, QString());
    QCOMPARE(fits.rc, 0);
    // In a batch of lines the limit holds for each line, and the batch goes on.
    const Result lines = Call(cli::CmdDecode, {QStringLiteral("--lines"), QStringLiteral("-")}, big);
    QCOMPARE(lines.rc, 3);
    const QStringList l = lines.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(l.size(), 2);
    QVERIFY2(l[0].startsWith(QStringLiteral("{\"input\":\"-:1\",")) && l[0].endsWith(QStringLiteral("\"error\":\"line 1 is too large (over 1 MiB)\"}")), qPrintable(l[0]));
    QVERIFY2(l[1].startsWith(QStringLiteral("{\"input\":\"-:2\",")) && l[1].endsWith(QStringLiteral("\"error\":null}")), qPrintable(l[1]));
}

// One water telegram printed in all four formats. CSV and text print 218370 without the ".0" that
// JSON uses, and XML nests values with fixed indentation.
void TstCli::decodeFormats()
{
    const QString water = DataDir() + QStringLiteral("/standard_water.hex");
    const Result csv = Call(cli::CmdDecode, {QStringLiteral("--format=csv"), water});
    QCOMPARE(csv.rc, 0);
    QCOMPARE(csv.out, QStringLiteral("storage,tariff,subunit,function,quantity,value,unit,raw\n"
                                     "0,0,0,instantaneous,Volume,12.565,m³,03 13 15 31 00\n"
                                     "5,0,0,maximum,Volume flow,0.113,m³/h,DA 02 3B 13 01\n"
                                     "0,2,1,instantaneous,Energy,218370,Wh,8B 60 04 37 18 02\n"));
    const Result xml = Call(cli::CmdDecode, {QStringLiteral("--format"), QStringLiteral("xml"), water});
    QCOMPARE(xml.rc, 0);
    QVERIFY(xml.out.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MBusData>\n")));
    QVERIFY(xml.out.contains(QStringLiteral("        <Value>218370</Value>\n")));
    const Result text = Call(cli::CmdDecode, {QStringLiteral("--format"), QStringLiteral("text"), water});
    QVERIFY(text.out.contains(QStringLiteral("storage 0 tariff 2 subunit 1  Energy: 218370 Wh\n")));
    const Result json = Call(cli::CmdDecode, {QStringLiteral("--format"), QStringLiteral("json"), water});
    QCOMPARE(json.out, ReadText(DataDir() + QStringLiteral("/standard_water.json")));
    // Decoded in part: the error goes into the XML too.
    const Result cut = Call(cli::CmdDecode, {QStringLiteral("--format=xml"), DataDir() + QStringLiteral("/cut_short.hex")});
    // The partial decode keeps exit code 3 in XML as well, and its error becomes an Error element.
    QCOMPARE(cut.rc, 3);
    QVERIFY(cut.out.contains(QStringLiteral("    <Error>")));
}

// Several files: one JSON line each, in order; a bad one does not stop the batch.
void TstCli::decodeBatchFiles()
{
    // In a batch even an unreadable file gets its own JSON line and the error stream stays empty,
    // unlike a single file, which exits with 2. Exit code 3 follows from the failed files.
    const QStringList files{DataDir() + QStringLiteral("/heat_kam.hex"), QStringLiteral("/nonexistent/t.hex"),
                            DataDir() + QStringLiteral("/cut_short.hex"), DataDir() + QStringLiteral("/standard_water.hex")};
    const Result r = Call(cli::CmdDecode, files);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.rc, 3);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Each line begins with "input" set to the argument exactly as given, and lines keep the
        // order of the arguments.
        QVERIFY2(lines[i].startsWith(QStringLiteral("{\"input\":\"%1\",\"header\":").arg(files[i])), qPrintable(lines[i]));
        QVERIFY(QJsonDocument::fromJson(lines[i].toUtf8()).isObject());
    }
    QVERIFY(lines[0].endsWith(QStringLiteral("\"error\":null}")));
    QVERIFY(lines[1].endsWith(QStringLiteral("\"error\":\"cannot read /nonexistent/t.hex: No such file or directory\"}")));
    QVERIFY(!lines[2].endsWith(QStringLiteral("\"error\":null}")));
    // Each line is the one-telegram JSON on one line, "input" added.
    QJsonObject water = QJsonDocument::fromJson(ReadText(DataDir() + QStringLiteral("/standard_water.json")).toUtf8()).object();
    water.insert(QStringLiteral("input"), files[3]);
    // The comparison is between parsed JSON objects, so key order and spacing may differ from the
    // golden file while the content may not.
    QCOMPARE(QJsonDocument::fromJson(lines[3].toUtf8()).object(), water);

    const Result good = Call(cli::CmdDecode, {files[0], files[3]});
    QCOMPARE(good.rc, 0);
    // Two good files give exit code 0 and exactly two lines.
    QCOMPARE(good.out.count(QLatin1Char('\n')), 2);
}

// --lines: one telegram a line; blank and comment lines skipped; bad lines
// get their error and the batch goes on.
void TstCli::decodeBatchLines()
{
    const QByteArray input = "# readout of the night\n"
                             "68 03 03 68 08 05 78 85 16\n"
                             "\n"
                             "68 03 03 68 08 05 78 0G 16\n"
                             "  78 04 13 01 00 00 00  \r\n"
                             "78 04 13 01 00\n"
                             "78 02 FB 1A 48 01";
    const Result r = Call(cli::CmdDecode, {QStringLiteral("--lines"), QStringLiteral("-")}, input);
    QCOMPARE(r.rc, 3);
    QCOMPARE(r.err, QString());
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QStringList inputs;
    QStringList errors;
    for (const QString &l : lines) {
        const QJsonObject o = QJsonDocument::fromJson(l.toUtf8()).object();
        inputs << o.value(QStringLiteral("input")).toString();
        errors << o.value(QStringLiteral("error")).toString();
    }
    // "-:N" uses the line number within the whole input, comment and blank lines included, so the
    // five results carry numbers 2, 4, 5, 6 and 7.
    QCOMPARE(inputs, (QStringList{"-:2", "-:4", "-:5", "-:6", "-:7"}));
    // A null error turns into an empty string through toString, so "" marks a successful line.
    QCOMPARE(errors, (QStringList{"", "line 4: 'G' is not a hex digit", "", "record at byte 1 cut short: 4 data bytes needed, 2 left", ""}));
    QVERIFY(lines[4].contains(QStringLiteral("\"quantity\":\"Relative humidity\",\"value\":32.8,\"unit\":\"%RH\"")));

    // From a file, and every line good.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("night.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("78 04 13 01 00 00 00\n78 02 5B 15 00\n");
    f.close();
    const Result good = Call(cli::CmdDecode, {QStringLiteral("--lines"), f.fileName()});
    QCOMPARE(good.rc, 0);
    // From a file, the input name is the file path followed by the line number.
    QVERIFY(good.out.startsWith(QStringLiteral("{\"input\":\"%1:1\",").arg(f.fileName())));
    QCOMPARE(good.out.count(QLatin1Char('\n')), 2);
}

void TstCli::readAllTelegrams()
{
    // Reads the three-telegram meter at address 9 over the in-memory line.
    const Result r = Call(cli::CmdRead, {"--port", "mem:clitest", "--address", "9", "--json"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out.contains(QStringLiteral("\"telegrams\":3,")));
    // Six Volume records with storage 0..5 and value storage + 1, taken from three telegrams of
    // two records each, show that all telegrams were collected.
    for (int s = 0; s < 6; ++s)
        QVERIFY2(r.out.contains(QStringLiteral("{\"storage\":%1,\"tariff\":0,\"subunit\":0,\"function\":\"instantaneous\","
                                               "\"quantity\":\"Volume\",\"value\":%2.0,\"unit\":\"m³\"").arg(s).arg(s + 1)),
                 qPrintable(r.out));
    // Only the first two of the three telegrams announce that more records follow.
    QCOMPARE(r.out.count(QStringLiteral("\"more_records_follow\":true")), 2);
    QVERIFY(r.out.contains(QStringLiteral("{\"function\":\"manufacturer specific\",\"raw\":\"AA 55\"}")));

    // On the line: link reset, then three REQ_UD2 with the frame count bit toggling.
    QStringList requests;
    // Lines with "M>S" are frames from master to meter; the text after the first double blank is
    // the frame summary that is compared.
    for (const QString &line : bus->logText())
        if (line.contains(QStringLiteral("M>S")))
            requests << line.section(QStringLiteral("  "), 1).trimmed();
    QCOMPARE(requests, (QStringList{"SND_NKE A=9", "REQ_UD2 A=9 FCB=1", "REQ_UD2 A=9 FCB=0", "REQ_UD2 A=9 FCB=1"}));
}

void TstCli::readStartsOverEachTime()
{
    // The second readout starts at the first telegram again (link reset), even
    // when the frame count bit would not have told the meter.
    const Result a = Call(cli::CmdRead, {"--port", "mem:clitest", "--address", "9", "--csv"});
    // The two readouts run one after the other on the same bus and meter.
    const Result b = Call(cli::CmdRead, {"--port", "mem:clitest", "--address", "9", "--csv"});
    QCOMPARE(a.rc, 0);
    QCOMPARE(b.rc, 0);
    // The clock record may change its minute between the two; the volumes may not.
    auto volumes = [](const QString &csv) {
        QStringList l;
        for (const QString &line : csv.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(",Volume,")))
                l << line;
        return l;
    };
    QCOMPARE(volumes(a.out).size(), 6);
    QCOMPARE(volumes(a.out), volumes(b.out));
    auto *m = static_cast<sim::MultiTelegramDevice *>(bus->deviceAt(9));
    // 6 = two readouts of three telegrams each; the bus was created fresh in init, so no earlier
    // test adds to the count. The cast relies on address 9 being the multi-telegram meter added in
    // init.
    QCOMPARE(m->served, 6);
}

void TstCli::readById()
{
    const Result r = Call(cli::CmdRead, {"--port=mem:clitest", "--id", "12345678", "--json"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("{\"header\":{\"address\":5,\"id\":\"12345678\",\"manufacturer\":\"SIM\"")));
    QVERIFY(r.out.contains(QStringLiteral("\"telegrams\":1,")));
    QVERIFY(r.out.contains(QStringLiteral("\"value\":\"2024-06-01T12:30\"")));
    // The selection is logged as an SND_UD to address 253 with CI 52.
    QVERIFY(bus->logText().join(QLatin1Char('\n')).contains(QStringLiteral("SND_UD A=253 CI=52")));

    // Hex digits as the meter reports them, in either case.
    const Result hex = Call(cli::CmdRead, {"--port", "mem:clitest", "--id", "1234abcd", "--json"});
    QCOMPARE(hex.err, QString());
    QCOMPARE(hex.rc, 0);
    // The ID given in lower case still selects the meter, and the header reports it in upper case.
    QVERIFY(hex.out.startsWith(QStringLiteral("{\"header\":{\"address\":6,\"id\":\"1234ABCD\"")));

    // An ID nobody has: the selection is not acknowledged.
    const Result none = Call(cli::CmdRead, {"--port", "mem:clitest", "--id", "999", "--retries", "1"});
    QCOMPARE(none.rc, 1);
    QCOMPARE(none.err, QStringLiteral("tessam-cli: read: selection of ID 00000999: no answer\n"));
    QCOMPARE(none.out, QString());
}

void TstCli::readCsvAndText()
{
    // Volume 04 13 F5 5B 0A 00 holds 0x0A5BF5 = 678901 litres, printed as 678.901 m³. The date
    // record leaves the unit column empty.
    const Result csv = Call(cli::CmdRead, {"--port", "mem:clitest", "--address", "5", "--csv"});
    QCOMPARE(csv.rc, 0);
    QCOMPARE(csv.out, QStringLiteral("storage,tariff,subunit,function,quantity,value,unit,raw\n"
                                     "0,0,0,instantaneous,Energy,12345000,Wh,04 06 39 30 00 00\n"
                                     "0,0,0,instantaneous,Volume,678.901,m³,04 13 F5 5B 0A 00\n"
                                     "0,0,0,instantaneous,Date and time,2024-06-01T12:30,,04 6D 1E 0C 01 36\n"));
    // With no format option the output is text.
    const Result text = Call(cli::CmdRead, {"--port", "mem:clitest", "--address", "5"});
    QCOMPARE(text.rc, 0);
    QVERIFY(text.out.startsWith(QStringLiteral("address 5, ID 12345678, manufacturer SIM, version 1, medium Heat (outlet)")));
    QVERIFY(text.out.contains(QStringLiteral("storage 0  Energy: 12345000 Wh\n")));
}

void TstCli::readXml()
{
    const Result r = Call(cli::CmdRead, {"--port", "mem:clitest", "--address", "9", "--format", "xml"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.rc, 0);
    QXmlStreamReader x(r.out);
    int records = 0;
    // The bool from the comparison is added as 0 or 1, so records counts the DataRecord start
    // elements; matching the textual count and having no parse error show that the XML is well
    // formed.
    while (!x.atEnd())
        records += x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("DataRecord");
    QVERIFY2(!x.hasError(), qPrintable(x.errorString()));
    QCOMPARE(records, r.out.count(QStringLiteral("<DataRecord id=")));
    QVERIFY(r.out.contains(QStringLiteral("<DataRecord id=\"0\">")));
    QVERIFY(r.out.contains(QStringLiteral("        <Function>More records follow</Function>\n")));
    const Result both = Call(cli::CmdRead, {"--port", "mem:clitest", "--address", "9", "--format", "xml", "--json"});
    // Asking for two output formats at once is an argument error with exit code 2.
    QCOMPARE(both.rc, 2);
}

void TstCli::readSilentMeter()
{
    // No meter answers at address 7; with one retry the read ends with exit code 1, and the
    // message names the address and the first telegram.
    const Result r = Call(cli::CmdRead, {"--port", "mem:clitest", "--address", "7", "--retries", "1"});
    QCOMPARE(r.rc, 1);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, QStringLiteral("tessam-cli: read: address 7, telegram 1: no answer\n"));

    // "mem:nobody" was never published, so opening the port fails with exit code 1. Only the
    // prefix is checked, because the rest of the message comes from the port layer.
    const Result port = Call(cli::CmdRead, {"--port", "mem:nobody", "--address", "5"});
    QCOMPARE(port.rc, 1);
    QVERIFY2(port.err.startsWith(QStringLiteral("tessam-cli: read: ")), qPrintable(port.err));
}

void TstCli::readRepairedByRetry()
{
    // With the checksum fault set on the bus, the read at address 5 still ends with exit code 0
    // and no error at the default --retries.
    bus->fault = {sim::Fault::Checksum, true};
    const Result r = Call(cli::CmdRead, {"--port", "mem:clitest", "--address", "5", "--json"});
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out.contains(QStringLiteral("\"error\":null")));
}

void TstCli::readBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    // Rows use port "x", which is never opened: each message has to come from argument checking
    // alone.
    QTest::newRow("no port") << QStringList{"--address", "5"} << "read: --port is missing (tessam-cli read --help)";
    QTest::newRow("port without name") << QStringList{"--address", "5", "--port"} << "read: --port needs a port name";
    QTest::newRow("no address") << QStringList{"--port", "x"} << "read: give either --address or --id";
    QTest::newRow("address and id") << QStringList{"--port", "x", "--address", "5", "--id", "1"} << "read: give either --address or --id";
    // 251 and 253 are both refused; only 0..250 and 254 pass, and a selection by ID has to go
    // through --id.
    QTest::newRow("address 251") << QStringList{"--port", "x", "--address", "251"} << "read: --address must be 0..250 or 254 (use --id for a selection by ID)";
    QTest::newRow("address 253") << QStringList{"--port", "x", "--address", "253"} << "read: --address must be 0..250 or 254 (use --id for a selection by ID)";
    QTest::newRow("address text") << QStringList{"--port", "x", "--address", "five"} << "read: --address must be 0..250 or 254 (use --id for a selection by ID)";
    QTest::newRow("id with G") << QStringList{"--port", "x", "--id", "1234567G"} << "read: --id must be an identification number of 1 to 8 digits (0-9, A-F)";
    QTest::newRow("id with blank") << QStringList{"--port", "x", "--id", "1234 567"} << "read: --id must be an identification number of 1 to 8 digits (0-9, A-F)";
    QTest::newRow("id too long") << QStringList{"--port", "x", "--id", "123456789"} << "read: --id must be an identification number of 1 to 8 digits (0-9, A-F)";
    QTest::newRow("baud") << QStringList{"--port", "x", "--address", "5", "--baud", "1234"} << "read: --baud must be 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400";
    QTest::newRow("retries") << QStringList{"--port", "x", "--address", "5", "--retries", "0"} << "read: --retries must be 1..9";
    QTest::newRow("json and csv") << QStringList{"--port", "x", "--address", "5", "--json", "--csv"} << "read: --json and --csv exclude each other";
    QTest::newRow("unknown") << QStringList{"--port", "x", "--address", "5", "--fast"} << "read: unknown argument --fast (tessam-cli read --help)";
}

void TstCli::readBadArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const Result r = Call(cli::CmdRead, args);
    QCOMPARE(r.rc, 2);
    QCOMPARE(r.err, QStringLiteral("tessam-cli: ") + err + QLatin1Char('\n'));
    QCOMPARE(r.out, QString());
    // An empty bus log shows that nothing was sent before the arguments were rejected.
    QVERIFY(bus->logText().isEmpty()); // nothing was sent
}

void TstCli::executable_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("out"); // a regular expression the whole output matches
    // out is a regular expression for the whole standard output; "(.|\n)*" lets it span lines, and
    // literal text has its metacharacters escaped.
    QTest::newRow("help") << QStringList{"--help"} << QByteArray() << 0 << "Usage: tessam-cli COMMAND \\[options\\]\n(.|\n)*  decode (.|\n)*  read (.|\n)*";
    QTest::newRow("version") << QStringList{"--version"} << QByteArray() << 0 << "tessam-cli 4\\.0\n";
    // Usage errors must leave standard output empty; what goes to the error stream is checked in
    // executable.
    QTest::newRow("no command") << QStringList() << QByteArray() << 2 << "";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << QByteArray() << 2 << "";
    QTest::newRow("decode help") << QStringList{"decode", "--help"} << QByteArray() << 0 << "Usage: tessam-cli decode FILE\n(.|\n)*";
    QTest::newRow("read help") << QStringList{"read", "--help"} << QByteArray() << 0 << "Usage: tessam-cli read (.|\n)*";
    QTest::newRow("decode file") << QStringList{"decode", DataDir() + QStringLiteral("/water_zri.hex")} << QByteArray() << 0
                                 << QRegularExpression::escape(ReadText(DataDir() + QStringLiteral("/water_zri.json")));
    QTest::newRow("decode stdin partial") << QStringList{"decode", "-"} << QByteArray("68 03 03 68 08 05 72 7F 16") << 3
                                          << "(.|\n)*\"error\":\"header cut short: 0 of 12 bytes\"}\n";
    QTest::newRow("decode bad hex") << QStringList{"decode", "-"} << QByteArray("xyz") << 2 << "";
    QTest::newRow("decode lines") << QStringList{"decode", "--lines", "-"} << QByteArray("78 02 5B 15 00\n78 0G\n78 01 FD 1B 05\n") << 3
                                  << "\\{\"input\":\"-:1\",[^\n]*\"value\":21\\.0,[^\n]*\n"
                                     "\\{\"input\":\"-:2\",[^\n]*\"error\":\"line 2: 'G' is not a hex digit\"\\}\n"
                                     "\\{\"input\":\"-:3\",[^\n]*\"error\":null\\}\n";
    QTest::newRow("read bad arguments") << QStringList{"read", "--address", "5"} << QByteArray() << 2 << "";
}

// Runs the built program as a child process, so the real main, exit codes and standard input
// handling are tested rather than the command functions alone.
void TstCli::executable()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, rc);
    QFETCH(QString, out);
    QProcess p;
    p.start(Exe(), args);
    QVERIFY2(p.waitForStarted(10000), qPrintable(Exe()));
    p.write(input);
    // Closing the write channel gives the child end of input; without it a command reading "-"
    // would wait until the 30 s timeout.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), rc);
    // The pattern is anchored at both ends with \A and \z, so the whole output has to match, not
    // just a part of it.
    QVERIFY2(QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(out)).match(stdOut).hasMatch(), qPrintable(stdOut));
    // Exit code 2 has to explain itself on the error stream; exit code 0 must write nothing there,
    // and exit code 3 is not checked.
    if (rc == 2)
        QVERIFY(stdErr.startsWith(QStringLiteral("tessam-cli: ")) || stdErr.startsWith(QStringLiteral("Usage:")));
    else if (rc == 0)
        QCOMPARE(stdErr, QString());
}

// QTEST_MAIN creates the application object that applicationDirPath in Exe relies on.
QTEST_MAIN(TstCli)
#include "tst_cli.moc"
