// cma10/20 page: the decoder on golden telegrams of all three answer layouts,
// the layout choice, the temperature log lines and the LCD text command; then
// end to end through the simulated sensor (connect, read, write, LCD
// commands with their input errors, temperature log).
#include "meters/cma10.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "shell/tapplication.h"
#include "sim/cma10device.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Reads the text the decoder produced for one control, looked up by the control's object name;
// every name asked for in these tests is expected to be present in the decoded rows.
QString Text(const TRows &r, const char *control) { return r.value(QString::fromLatin1(control))->toString(); }
// Same lookup as Text, but reads the checked state of a check box rather than its text.
bool Checked(const TRows &r, const char *control)
{
    return r.value(QString::fromLatin1(control), TProp::Checked)->toBool();
}

} // namespace

// The slots run in declared order: first the decoder and command builders on their own, then runs
// through PageFixture against the simulated sensor.
class TstCma10 : public QObject {
    Q_OBJECT
private slots:
    // Fixes the date and time separators for the whole run, so nothing formatted here depends on
    // the machine's locale.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decode_data();
    void decode();
    void layoutChoice_data();
    void layoutChoice();
    void hundredths_data();
    void hundredths();
    void logLines();
    void textCommand_data();
    void textCommand();

    void connectReadsAgainAfterShortAnswer();
    void writeAddressAndId();
    void lcdCommands();
    void lcdInputErrors_data();
    void lcdInputErrors();
    void temperatureLog();
};

// One row per golden telegram; the three files cover the room layout, the L 0x4D layout and the
// third layout that layoutChoice tells apart.
void TstCma10::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts"); // PAdr, ID, firmware, fab, RH, RHmin, RHmax, T, Tmin, Tmax, Avt, DIn
    QTest::addColumn<QString>("boxes");     // message available, unread, sensor error
    // All three boxes are set in this telegram, so the row checks that each flag is read as set.
    QTest::newRow("medium 0x1B")
        << "cma10/room_1b.hex"
        << QStringList{"7",          "30012345",   "V1.23",      "12345678",   "45,67 %RH",  "30,05 %RH",
                       "68,90 %RH",  "21,34 °C",   "18,09 °C",   "25,00 °C",   "24 hours",   "11000001"}
        << "111";
    // Both sensor layouts give an empty firmware text, and only the room row expects a version.
    // Tmin "0,05 °C" checks the leading zero below one degree.
    QTest::newRow("L 0x4D")
        << "cma10/sensor_4d.hex"
        << QStringList{"8",         "30020001",  "",          "87654321",  "52,03 %RH", "41,00 %RH",
                       "77,77 %RH", "19,05 °C",  "0,05 °C",   "30,10 °C",  "1 hours",   "10000000"}
        << "100";
    // RHmax "655,35 %RH" is 65535 hundredths, the largest 16-bit raw value. The fabrication number
    // keeps its hex digits instead of being refused as BCD.
    QTest::newRow("third layout, fabrication number with hex digits")
        << "cma10/sensor_52.hex"
        << QStringList{"9",          "30030002", "",         "00ABCDEF", "100,00 %RH", "9,99 %RH",
                       "655,35 %RH", "22,07 °C", "21,00 °C", "23,01 °C", "12 hours",   "00000000"}
        << "000";
}

// Decodes the frame once and compares the twelve texts in the column order of decode_data. It then
// folds the three box states into a string of '1' and '0', so one QCOMPARE reports all the flags.
void TstCma10::decode()
{
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFETCH(QString, boxes);
    const QByteArray frame = tg::Load(file);
    // Stops the row before decoding if the golden file gives no bytes.
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    // The link header is taken from the same view, so the layout choice and the values come from
    // one frame.
    const TRows r = cma10::Decode(a, TLinkHeader::FromFrame(a));
    const char *names[] = {"PAdrcma10_MaskEdit",    "IDcma10_MaskEdit",    "Firmcma10_Edit",
                           "Fabcma10_MaskEdit",     "RHcma10_StaticText",  "RHmincma10_StaticText",
                           "RHmaxcma10_StaticText", "Tcma10_StaticText",   "Tmincma10_StaticText",
                           "Tmaxcma10_StaticText",  "Avtcma10_StaticText", "DIncma10_StaticText"};
    // Index i walks texts and names together; both hold twelve entries in the same order.
    for (int i = 0; i < 12; ++i)
        QCOMPARE(Text(r, names[i]), texts[i]);
    QString b;
    for (const char *n : {"Lcdtmp_CheckBox", "Lcdtmnr_CheckBox", "Serrcma10_CheckBox"})
        b += Checked(r, n) ? '1' : '0';
    QCOMPARE(b, boxes);
}

// The rows set the rule LayoutOf must keep: medium 0x1B picks the room layout whatever the L field
// says. Any other medium leads to L4D when L is 0x4D and to Other otherwise.
void TstCma10::layoutChoice_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("medium"); // -1: as in the file
    QTest::addColumn<int>("layout");
    QTest::newRow("0x1B with L 0x53") << "cma10/room_1b.hex" << -1 << int(cma10::Layout::Room);
    // Sets the medium of the L 0x4D file to 0x1B, so the medium must be checked before L.
    QTest::newRow("0x1B wins over L 0x4D") << "cma10/sensor_4d.hex" << 0x1B << int(cma10::Layout::Room);
    QTest::newRow("L 0x4D") << "cma10/sensor_4d.hex" << -1 << int(cma10::Layout::L4D);
    QTest::newRow("other medium, L 0x52") << "cma10/sensor_52.hex" << -1 << int(cma10::Layout::Other);
    // Clears the room file's medium while L stays 0x53, showing that L 0x53 alone does not pick
    // the room layout.
    QTest::newRow("other medium, L 0x53") << "cma10/room_1b.hex" << 0x00 << int(cma10::Layout::Other);
}

void TstCma10::layoutChoice()
{
    QFETCH(QString, file);
    QFETCH(int, medium);
    QFETCH(int, layout);
    QByteArray frame = tg::Load(file);
    // Only a non-negative medium patches the frame; -1 leaves the file as loaded.
    if (medium >= 0) {
        // Overwrites the medium at byte 14 of the loaded frame.
        frame[14] = char(medium);
        frame = tg::Fixed(frame);
    }
    const AnswerView a(frame);
    QCOMPARE(int(cma10::LayoutOf(a, TLinkHeader::FromFrame(a))), layout);
}

// A raw value is shown as its integer part, a comma, exactly two fraction digits and then the
// given unit.
void TstCma10::hundredths_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0,00 °C";
    // 5 gives "0,05" and not "0,5", because the fraction is padded to two digits.
    QTest::newRow("5: leading 0 below 10") << 5 << "0,05 °C";
    QTest::newRow("10") << 10 << "0,10 °C";
    QTest::newRow("2134") << 2134 << "21,34 °C";
    // 65535, the largest uint16_t, gives "655,35" without overflow or clipping at the top of the
    // range.
    QTest::newRow("65535") << 65535 << "655,35 °C";
}

void TstCma10::hundredths()
{
    QFETCH(int, value);
    // QTEST compares with the "text" column of the current row. The int column is narrowed to
    // uint16_t, the width of the raw values.
    QTEST(cma10::HundredthsText(uint16_t(value), QStringLiteral(" °C")), "text");
}

// Each log line is the record number right-aligned in six columns, three blanks, then the
// temperature in hundredths, e.g. "     1   20,00 °C".
void TstCma10::logLines()
{
    const QByteArray hourly = tg::Load(QStringLiteral("cma10/templog_1h.hex"));
    const QStringList h = cma10::LogLines(AnswerView(hourly));
    // The hourly log file holds 24 records, numbered 1 to 24.
    QCOMPARE(h.size(), 24);
    QCOMPARE(h.first(), QStringLiteral("     1   20,00 °C"));
    QCOMPARE(h.last(), QStringLiteral("    24   22,30 °C"));
    const QByteArray frameBytes = tg::Load(QStringLiteral("cma10/templog_24h.hex"));
    // The daily file holds seven records; the whole list is compared, so both order and values are
    // checked.
    const QStringList d = cma10::LogLines(AnswerView(frameBytes));
    QCOMPARE(d, (QStringList{"     1   19,50 °C", "     2   20,10 °C", "     3   18,90 °C", "     4   21,05 °C",
                             "     5   22,00 °C", "     6   19,99 °C", "     7   20,01 °C"}));
    // A data telegram holds no log records.
    const QByteArray frameBytes2 = tg::Load(QStringLiteral("cma10/room_1b.hex"));
    QVERIFY(cma10::LogLines(AnswerView(frameBytes2)).isEmpty());
}

// An accepted text becomes 0x0F 0x02 followed by each line filled with blanks to 14 characters,
// that is 2 + 14 × lines bytes. A refused text gives empty bytes and a reason.
void TstCma10::textCommand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data"); // empty: refused
    QTest::addColumn<QString>("error");
    // One message serves both limits: too many lines and too long a line.
    const QString tooLong = QStringLiteral("Text message too long! At most 15 lines of 14 characters");
    QTest::newRow("one line filled to 14") << "Hello" << QByteArray("\x0F\x02Hello         ") << "";
    // Blank lines at the end are dropped, so two lines of text give 2 + 28 bytes.
    QTest::newRow("two lines, trailing empty lines dropped")
        << "Line one\nLine two\n\n" << QByteArray("\x0F\x02Line one      Line two      ") << "";
    // The literal is split after \x02 because a hex escape takes every hex digit that follows, and
    // "A" would otherwise be read as part of it.
    QTest::newRow("CR LF line ends") << "A\r\nB" << QByteArray("\x0F\x02" "A             B             ") << "";
    // ü, ß and the tab each become one '?', which keeps 7 characters, filled to 14.
    QTest::newRow("not ASCII becomes ?") << QStringLiteral("Grüße\t!") << QByteArray("\x0F\x02Gr??e?!       ") << "";
    // The largest accepted text: 15 lines of exactly 14 characters, 2 + 210 bytes with no fill.
    QTest::newRow("15 lines of 14 fit")
        << QStringList(15, QStringLiteral("ABCDEFGHIJKLMN")).join(QLatin1Char('\n'))
        << QByteArray("\x0F\x02") + QByteArray("ABCDEFGHIJKLMN").repeated(15) << "";
    // A sixteenth line is refused even when each line is a single character.
    QTest::newRow("16 lines") << QStringList(16, QStringLiteral("x")).join(QLatin1Char('\n')) << QByteArray() << tooLong;
    // Fifteen characters on one line are refused with the same message as too many lines.
    QTest::newRow("15 characters") << "ABCDEFGHIJKLMNO" << QByteArray() << tooLong;
    // A text of only blanks and line ends counts as empty and has its own message.
    QTest::newRow("empty") << "  \n " << QByteArray() << "Empty text message!";
}

void TstCma10::textCommand()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    QString why;
    // TextCommand returns the bytes and writes the reason through the pointer; empty bytes mean
    // the text was refused.
    QCOMPARE(cma10::TextCommand(text, &why), data);
    // On success the reason must stay empty, so an accepted text never leaves a message behind.
    QCOMPARE(why, error);
}

void TstCma10::connectReadsAgainAfterShortAnswer()
{
    // The first answer is the short one (L 0x13): the connect runs the page's
    // Read (two reads a second apart) and decodes the full answer.
    PageFixture fx({QStringLiteral("cma10:address=140,wake=1")});
    // Connects at the sensor's own primary address, 140.
    fx.connectAt(QStringLiteral("140"));
    QCOMPARE(fx.captions(), QStringList());
    QCOMPARE(fx.form().Typ_Edit->text(), QStringLiteral("THI / cma10"));
    QCOMPARE(fx.text("PAdrcma10_MaskEdit"), QStringLiteral("140"));
    QCOMPARE(fx.text("IDcma10_MaskEdit"), QStringLiteral("30012345"));
    QCOMPARE(fx.text("Firmcma10_Edit"), QStringLiteral("V1.23"));
    QCOMPARE(fx.text("RHcma10_StaticText"), QStringLiteral("45,67 %RH"));
    QCOMPARE(fx.text("Tmaxcma10_StaticText"), QStringLiteral("25,00 °C"));
    // Counts requests starting with either 10 7B or 10 5B, so the count holds whichever of the two
    // control bytes each request used.
    int reads = 0;
    for (const QString &f : fx.sent())
        reads += f.startsWith(QLatin1String("10 7B")) || f.startsWith(QLatin1String("10 5B"));
    // Three requests: the first one, answered short, plus the page's two reads.
    QCOMPARE(reads, 3);
}

// Writes a new primary address and ID, then checks the SND_UD data sent, the simulated device's
// state and the read-back.
void TstCma10::writeAddressAndId()
{
    PageFixture fx({QStringLiteral("cma10:address=140,layout=4d")});
    // Connects at 254 although the device was set up at 140, and reads the fabrication number of
    // the L 0x4D layout.
    fx.connectAt(QStringLiteral("254"));
    QCOMPARE(fx.text("Fabcma10_MaskEdit"), QStringLiteral("12345678"));
    fx.form().RAW_CheckBox->setChecked(true);
    fx.set(QStringLiteral("PAdrcma10_MaskEdit"), QStringLiteral("141"));
    fx.set(QStringLiteral("IDcma10_MaskEdit"), QStringLiteral("30099999"));
    fx.clearSent();
    fx.click(QStringLiteral("Writecma10_Button"));
    // 0x8D is 141, the new address. 30099999 follows as BCD digit pairs, low pair first (99 99 09
    // 30), the same order DigitsToBcd gives.
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 8D 0C 79 99 99 09 30"});
    // Takes the first simulated device, so its stored address and ID can be checked directly.
    auto *d = fx.device<sim::Cma10Device>(0);
    QCOMPARE(int(d->address), 141);
    QCOMPARE(d->idText(), QStringLiteral("30099999"));
    // The read-back at 254 shows the new values.
    QCOMPARE(fx.text("PAdrcma10_MaskEdit"), QStringLiteral("141"));
    QCOMPARE(fx.text("IDcma10_MaskEdit"), QStringLiteral("30099999"));
}

void TstCma10::lcdCommands()
{
    // The empty message option starts the sensor with no LCD text, so the message box is clear
    // after the connect.
    PageFixture fx({QStringLiteral("cma10:address=140,message=")});
    fx.connectAt(QStringLiteral("140"));
    QVERIFY(!fx.checked(QStringLiteral("Lcdtmp_CheckBox")));
    auto *d = fx.device<sim::Cma10Device>(0);

    fx.set(QStringLiteral("Lcdc_MaskEdit"), QStringLiteral("63"));
    fx.clearSent();
    fx.click(QStringLiteral("Lcdc_Button"));
    // 63 is 0x3F, the top of the accepted contrast range 0..63.
    QCOMPARE(fx.sndUdData(), QStringList{"0F 01 3F"});
    QCOMPARE(int(d->contrast), 63);

    fx.find<QPlainTextEdit>(QStringLiteral("Lcdt_Memo"))->setPlainText(QStringLiteral("Service\nvisit 2026"));
    fx.click(QStringLiteral("Lcdt_Button"));
    // Each line is filled with blanks to 14 characters: "Service" gets 7 and "visit 2026" gets 4.
    QCOMPARE(d->message, QByteArray("Service       visit 2026    "));
    // Reads again so that the boxes show the device's state after the text was stored.
    fx.click(QStringLiteral("Readcma10_Button"));
    QVERIFY(fx.checked(QStringLiteral("Lcdtmp_CheckBox")));
    QVERIFY(fx.checked(QStringLiteral("Lcdtmnr_CheckBox")));

    fx.clearSent();
    fx.click(QStringLiteral("Delt_Button"));
    // Delete sends 0F 03 with no data, and the device's stored message is cleared.
    QCOMPARE(fx.sndUdData(), QStringList{"0F 03"});
    QVERIFY(d->message.isEmpty());
    fx.click(QStringLiteral("Readcma10_Button"));
    QVERIFY(!fx.checked(QStringLiteral("Lcdtmp_CheckBox")));
    // No caption was raised by any command or read in this run.
    QCOMPARE(fx.captions(), QStringList());
}

// Each row fills both inputs, but only the input of the clicked button is wrong, and the error
// must name that field.
void TstCma10::lcdInputErrors_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("contrast");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("contrast 64") << "Lcdc_Button" << "64" << "" << "Lcdc_MaskEdit"
                                 << "LCD contrast invalid! Valid range 0..63";
    // An empty contrast is refused like an out-of-range one, instead of being read as 0.
    QTest::newRow("contrast empty") << "Lcdc_Button" << "" << "" << "Lcdc_MaskEdit"
                                    << "LCD contrast invalid! Valid range 0..63";
    // 16 characters on one line, two over the limit of 14.
    QTest::newRow("text too long") << "Lcdt_Button" << "" << "ABCDEFGHIJKLMNOP" << "Lcdt_Memo"
                                   << "Text message too long! At most 15 lines of 14 characters";
}

void TstCma10::lcdInputErrors()
{
    QFETCH(QString, button);
    QFETCH(QString, contrast);
    QFETCH(QString, text);
    QFETCH(QString, field);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("cma10:address=140")});
    fx.show();
    fx.connectAt(QStringLiteral("140"));
    // Both fields are set in every row, so the text row also runs with an empty contrast, which
    // must not matter to Lcdt_Button.
    fx.set(QStringLiteral("Lcdc_MaskEdit"), contrast);
    fx.find<QPlainTextEdit>(QStringLiteral("Lcdt_Memo"))->setPlainText(text);
    fx.clearSent();
    // Whatever messages the connect left are taken out before the click.
    fx.messages.take();
    fx.click(button);
    fx.expectInputError(field, message);
}

// The list shown by the log button holds a header, "1h average", the 24 hourly lines, "24h
// average" and the 7 daily lines, in that order.
void TstCma10::temperatureLog()
{
    PageFixture fx({QStringLiteral("cma10:address=140")});
    fx.connectAt(QStringLiteral("140"));
    fx.clearSent();
    QString title;
    const QStringList lines = fx.listShownBy([&] { fx.click(QStringLiteral("HVcma10_Button")); }, &title);
    QCOMPARE(title, QStringLiteral("Temperature Logs (hourly)"));
    // 2 + 24 + 1 + 7 = 34 lines.
    QCOMPARE(lines.size(), 2 + 24 + 1 + 7);
    QCOMPARE(lines.mid(0, 3), (QStringList{"St.No.   Temperature", "1h average", "     1   20,00 °C"}));
    // Index 26 is the daily title: 0 is the header, 1 the hourly title, and 2 to 25 the hourly
    // lines.
    QCOMPARE(lines.at(26), QStringLiteral("24h average"));
    QCOMPARE(lines.last(), QStringLiteral("     7   20,01 °C"));
    const QStringList sent = fx.sent();
    // Three frames in all after clearSent: the reset followed by two more.
    QCOMPARE(sent.size(), 3);
    // 0x8C is 140.
    QVERIFY(sent.first().startsWith(QLatin1String("10 40 8C"))); // SND_NKE to 140
}

int main(int argc, char **argv)
{
    // Builds the program's TApplication before the slots run, rather than using a QTEST main
    // macro.
    TApplication app(argc, argv);
    TstCma10 tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_cma10.moc"
