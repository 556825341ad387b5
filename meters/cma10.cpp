/*
 * Decodes and drives a humidity and temperature sensor page. LayoutOf picks one of three tables of
 * byte positions from the medium and the L field, and Decode turns the REQ_UD2 answer at those
 * positions into field texts; LogLines parses the temperature log records. The page builds SND_UD
 * data for the address and ID write and for the three LCD commands, each sent from its own button.
 * TemperatureLog relies on a fixed order: SND_NKE, then two REQ_UD2 one second apart. ConnectCma10
 * decodes at once only for known L values and otherwise reads once more.
 */
#include "meters/cma10.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "codec/answerview.h"
#include "codec/records.h"
#include "ui/shell.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Names of the page's widgets. The table below creates the controls under these names, and the
// decoders and handlers address them by these names.
constexpr pt::EditRef PAdr{"PAdrcma10_MaskEdit"};
constexpr pt::EditRef ID{"IDcma10_MaskEdit"};
constexpr pt::EditRef Fab{"Fabcma10_MaskEdit"};
constexpr pt::EditRef Firm{"Firmcma10_Edit"};
constexpr pt::LabelRef RH{"RHcma10_StaticText"};
constexpr pt::LabelRef T{"Tcma10_StaticText"};
constexpr pt::LabelRef RHmin{"RHmincma10_StaticText"};
constexpr pt::LabelRef Tmin{"Tmincma10_StaticText"};
constexpr pt::LabelRef RHmax{"RHmaxcma10_StaticText"};
constexpr pt::LabelRef Tmax{"Tmaxcma10_StaticText"};
constexpr pt::LabelRef Avt{"Avtcma10_StaticText"};
constexpr pt::LabelRef DIn{"DIncma10_StaticText"};
constexpr pt::CheckRef Lcdtmp{"Lcdtmp_CheckBox"};
constexpr pt::CheckRef Lcdtmnr{"Lcdtmnr_CheckBox"};
constexpr pt::CheckRef Serr{"Serrcma10_CheckBox"};
constexpr pt::EditRef Lcdc{"Lcdc_MaskEdit"};
constexpr pt::MemoRef Lcdt{"Lcdt_Memo"};
constexpr pt::ButtonRef ReadBtn{"Readcma10_Button"};
constexpr pt::ButtonRef WriteBtn{"Writecma10_Button"};
constexpr pt::ButtonRef HVBtn{"HVcma10_Button"};
constexpr pt::ButtonRef LcdcBtn{"Lcdc_Button"};
constexpr pt::ButtonRef LcdtBtn{"Lcdt_Button"};
constexpr pt::ButtonRef DeltBtn{"Delt_Button"};

} // namespace

namespace cma10 {

namespace {

// Answer positions of one layout.
struct Positions {
    // -1 means the layout carries no firmware text. Every other field is a byte offset into the
    // answer, read through AnswerView accessors that return an empty optional, so a short answer
    // leaves that value unset.
    int firmware; // first of five characters (shown last first); -1: none
    int fab, rh, rhMin, rhMax, t, tMin, tMax, averaging, input;
};
// Field order as in Positions (firmware, fab, rh, rhMin, rhMax, t, tMin, tMax, averaging, input);
// for example, the Room layout reads humidity at 27 and the digital input at 22.
constexpr Positions kRoom{75, 67, 27, 33, 39, 43, 47, 51, 55, 22};
constexpr Positions kL4D{-1, 21, 36, 45, 54, 58, 62, 66, 70, 28};
constexpr Positions kOther{-1, 76, 30, 39, 48, 52, 56, 60, 64, 22};

// Any layout other than Room and L4D falls to kOther.
const Positions &PositionsOf(Layout l)
{
    return l == Layout::Room ? kRoom : l == Layout::L4D ? kL4D : kOther;
}

const QString kRH = QStringLiteral(" %RH");
const QString kDegC = QStringLiteral(" °C");

} // namespace

Layout LayoutOf(const AnswerView &a, const TLinkHeader &h)
{
    // Medium is tested before L, so a medium-0x1B answer uses the Room positions whatever its
    // length.
    if (h.medium == 0x1B)
        return Layout::Room;
    return a.L() == 0x4D ? Layout::L4D : Layout::Other;
}

QString HundredthsText(uint16_t value, const QString &unit)
{
    // Integer part, a comma, then the remainder padded to two digits: 4567 with " %RH" gives
    // "45,67 %RH", and 5 with " °C" gives "0,05 °C".
    return QStringLiteral("%1,%2").arg(value / 100).arg(value % 100, 2, 10, QLatin1Char('0')) + unit;
}

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    const Positions &p = PositionsOf(LayoutOf(a, h));
    // Each reading is an unsigned 16-bit value at its position; if the answer does not reach that
    // far, the field gets no value instead of a text.
    auto value = [&](int pos, const QString &unit) -> std::optional<QString> {
        const auto v = a.u16(pos);
        return v ? std::optional(HundredthsText(*v, unit)) : std::nullopt;
    };
    TRows r;
    IdentityRows(r, a, h, PAdr, ID);
    // Starts as an empty string, so layouts without firmware set the field to empty text; only a
    // Room answer too short for the five characters leaves it without a value.
    std::optional<QString> firmware = QString();
    if (p.firmware >= 0) {
        const auto chars = a.bytes(p.firmware, 5);
        if (chars) {
            QByteArray reversed(*chars);
            // The five characters arrive in reverse order: bytes "ABCDE" are shown as "EDCBA".
            std::reverse(reversed.begin(), reversed.end());
            firmware = QString::fromLatin1(reversed);
        } else {
            firmware.reset();
        }
    }
    r.text(Firm, firmware);
    // The fabrication number is four BCD bytes.
    r.text(Fab, a.bcd(p.fab, 4));
    r.text(RH, value(p.rh, kRH));
    r.text(RHmin, value(p.rhMin, kRH));
    r.text(RHmax, value(p.rhMax, kRH));
    r.text(T, value(p.t, kDegC));
    r.text(Tmin, value(p.tMin, kDegC));
    r.text(Tmax, value(p.tMax, kDegC));
    // One byte counting hours, shown as for example "24 hours".
    const auto averaging = a.at(p.averaging);
    r.text(Avt,
           averaging ? std::optional(QString::number(*averaging) + QStringLiteral(" hours")) : std::nullopt);
    const auto input = a.at(p.input);
    // Eight binary digits, zero-padded, bit 7 first: 0x81 gives "10000001".
    r.text(DIn,
           input ? std::optional(QStringLiteral("%1").arg(*input, 8, 2, QLatin1Char('0'))) : std::nullopt);
    // The same input byte feeds the three state boxes: bit 7 is message available, bit 6 is
    // unread, bit 0 is sensor error. Without an input byte, r.bit gets an empty value.
    r.bit(Lcdtmp, input, 7);
    r.bit(Lcdtmnr, input, 6);
    r.bit(Serr, input, 0);
    return r;
}

QStringList LogLines(const AnswerView &a)
{
    // Records from A[19] on: DIF (extension bit, storage bit 6, 16-bit data),
    // DIFE (storage bits 1..4), VIF 0x65 (temperature in 0.01 °C), 2 bytes.
    QStringList lines;
    // The loop stops at the first record that does not match the pattern, or when fewer than five
    // bytes remain, so data after the log records is ignored.
    int pos = 19;
    while (a.has(pos, 5)) {
        const uint8_t dif = *a.at(pos);
        const uint8_t dife = *a.at(pos + 1);
        // Mask 0x8F keeps the extension bit and the data-length nibble and requires bits 4 and 5
        // to be zero, while bit 6 may take either value. A DIFE with its own extension bit set
        // ends the log.
        if ((dif & 0x8F) != 0x82 || (dife & 0x80) || *a.at(pos + 2) != 0x65)
            break;
        // In the storage number, DIF bit 6 is the lowest bit and the DIFE's low four bits are the
        // next four: DIF 0xC2 with DIFE 0x03 gives 1 | (3 << 1) = 7.
        const int storage = ((dif >> 6) & 1) | ((dife & 0x0F) << 1);
        // has(pos, 5) above guarantees the two data bytes, so u16 is dereferenced without a check;
        // storage 7 and value 2134 give "     7   21,34 °C".
        lines << QStringLiteral("%1   ").arg(storage, 6) + HundredthsText(*a.u16(pos + 3), kDegC);
        pos += 5;
    }
    return lines;
}

// Command byte 0x01, then the contrast. The 0..63 range is checked by the caller, not here.
QByteArray ContrastCommand(int contrast) { return rec::Manufacturer({0x01, contrast}); }

QByteArray TextCommand(const QString &text, QString *error)
{
    // Accepts both "\n" and "\r\n" line ends by splitting on '\n' and dropping a trailing '\r'.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    // Trailing blank or whitespace-only lines do not count against the 15-line limit; blank lines
    // between text lines are kept and sent as spaces.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // error must point to a string whenever the text can fail; callers detect failure by the empty
    // QByteArray returned.
    if (lines.isEmpty()) {
        *error = QStringLiteral("Empty text message!");
        return {};
    }
    // Both limits are checked before any byte is built, so an oversize text produces no data at
    // all.
    bool tooLong = lines.size() > 15;
    for (const QString &l : lines)
        tooLong = tooLong || l.size() > 14;
    if (tooLong) {
        *error = QStringLiteral("Text message too long! At most 15 lines of 14 characters");
        return {};
    }
    // Each line filled to 14 characters; what the LCD cannot show becomes '?'.
    QByteArray data;
    for (const QString &l : lines) {
        // Every line becomes exactly 14 bytes. "Hi" then "ä" gives "Hi" plus 12 blanks, then "?"
        // plus 13 blanks: 28 bytes after the command byte.
        for (const QChar ch : l.leftJustified(14, QLatin1Char(' ')))
            data += ch.unicode() >= 0x20 && ch.unicode() < 0x7F ? char(ch.unicode()) : '?';
    }
    // Command byte 0x02 precedes the text.
    return rec::Manufacturer(QByteArray(1, char(0x02)) + data);
}

// Command byte 0x03 alone, with no parameters.
QByteArray EraseCommand() { return rec::Manufacturer({0x03}); }

} // namespace cma10

namespace {

// Page on tab 30: identity fields, the read-only readings, the state boxes grouped under "State",
// then the LCD controls. Read and Write are the table's generic buttons, and answers are decoded
// by cma10::Decode.
const TPageTable kCma10{
    .tab = 30,
    .caption = QStringLiteral("cma10/20"),
    .controls = {
        pt::Address(PAdr, "Programmable M-Bus primary address"),
        pt::Id(ID),
        pt::MaskEdit(Fab, "!99999999;1; ", "Fabr.-Number:", "Fabrication number").readOnly(),
        pt::Edit(Firm, "Firmware:", "Firmware version of the sensor").readOnly(),
        pt::Static(RH, "Humidity:", "Relative humidity").newRow(),
        pt::Static(T, "Temperature:", "Temperature"),
        pt::Static(RHmin, "Humidity min.:", "Lowest relative humidity"),
        pt::Static(Tmin, "Temperature min.:", "Lowest temperature"),
        pt::Static(RHmax, "Humidity max.:", "Highest relative humidity"),
        pt::Static(Tmax, "Temperature max.:", "Highest temperature"),
        pt::Static(Avt, "Averaging duration", "Averaging duration of the minimum and maximum"),
        pt::Static(DIn, "Digital input (binary):", "Digital input byte, bit 7 first"),
        pt::Check(Lcdtmp, "Message available", "A text message is on the LCD").readOnly().newRow().in("State"),
        pt::Check(Lcdtmnr, "Message unread", "The text message has not been read yet").readOnly().in("State"),
        pt::Check(Serr, "Sensor error", "Sensor error").readOnly().in("State"),
        pt::MaskEdit(Lcdc, "!99;1; ", "LCD contrast:", "LCD contrast 0..63").newRow(),
        pt::Memo(Lcdt, "Message:", "Text for the LCD: at most 15 lines of 14 characters").newRow().wide(),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write primary address and ID"),
        pt::Button(HVBtn, "T&emperature Log", "Read and show the temperature logs"),
        pt::Button(LcdcBtn, "LCD contrast", "Set the LCD contrast").newRow(),
        pt::Button(LcdtBtn, "Send message to LCD", "Show the text message on the LCD"),
        pt::Button(DeltBtn, "Erase text message", "Erase the text message on the LCD"),
    },
    .read = ReadBtn,
    .write = WriteBtn,
    .decoder = cma10::Decode};

const char *const kMsgContrast = "LCD contrast invalid! Valid range 0..63";

} // namespace

// Wires the read's prepare step, the write payload and the four extra buttons.
TCma10Page::TCma10Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kCma10)
{
    // The sensor's first answer may be an old one: read, wait a second, read again.
    SetReadSteps({.prepare = [this] {
        // A failed first REQ_UD2 returns false before the one-second wait.
        if (!ReqUD2())
            return false;
        this->shell().WaitMs(1000);
        return true;
    }});
    SetWrite([this] { return BuildWrite(); });
    OnButton(LcdcBtn, [this] { SetContrast(); });
    OnButton(LcdtBtn, [this] { SendText(); });
    OnButton(DeltBtn, [this] { EraseText(); });
    OnButton(HVBtn, [this] { TemperatureLog(); });
}

TPayload TCma10Page::BuildWrite()
{
    TChecks c;
    // TChecks collects validation failures; the records are built only when both the address and
    // the ID pass, otherwise the error payload is returned.
    const uint8_t adr = c.Address(Widget(PAdr));
    const QByteArray id = c.Id(Widget(ID));
    if (c.failed())
        return c.error();
    return c.payload(rec::PrimaryAddress(adr) + rec::Id(id));
}

bool TCma10Page::SetContrast()
{
    return PageCommand({.button = Widget(LcdcBtn), .payload = [this] {
                            TChecks c;
                            // Input that is not a number in 0..63 fails with kMsgContrast, and no
                            // command is built.
                            const int v = c.Number(Widget(Lcdc), 0, 63, QString::fromLatin1(kMsgContrast));
                            return c.failed() ? c.error() : TPayload::Send(cma10::ContrastCommand(v));
                        }});
}

bool TCma10Page::SendText()
{
    return PageCommand({.button = Widget(LcdtBtn), .payload = [this] {
                            QString error;
                            const QByteArray data = cma10::TextCommand(Widget(Lcdt)->toPlainText(), &error);
                            // An empty result means TextCommand set error; the error is attached
                            // to the memo so the user sees which field to fix.
                            return data.isEmpty() ? TPayload::Error(Widget(Lcdt), error)
                                                  : TPayload::Send(data);
                        }});
}

bool TCma10Page::EraseText()
{
    // There is no input to check, so the erase command is built unconditionally.
    return PageCommand({.button = Widget(DeltBtn),
                        .payload = [] { return TPayload::Send(cma10::EraseCommand()); }});
}

bool TCma10Page::TemperatureLog()
{
    // SND_NKE makes the sensor answer its two logs: hourly, then daily averages.
    QStringList hourly, daily;
    // The three steps run in order. The lambdas write hourly and daily through references, which
    // are read only after Sequence returns.
    const bool ok = Sequence(
        Widget(HVBtn), TAddressCheck::Read,
        {[this] {
             shell().SetProgress(30);
             return Transact([this] { sio().SndNKE(shell().CurrentAddress()); });
         },
         [this, &hourly] {
             shell().SetProgress(60);
             if (!ReqUD2())
                 return false;
             hourly = cma10::LogLines(AnswerView(sio()));
             shell().WaitMs(1000 - 200); // one second from read to read with the step pause
             return true;
         },
         [this, &daily] {
             if (!ReqUD2())
                 return false;
             daily = cma10::LogLines(AnswerView(sio()));
             shell().SetProgress(100);
             return true;
         }});
    // If any step fails, nothing is shown and the logs read so far are dropped.
    if (!ok)
        return false;
    // The shown list is the column header, "1h average" with the hourly lines, then "24h average"
    // with the daily lines.
    QStringList lines{QStringLiteral("St.No.   Temperature"), QStringLiteral("1h average")};
    lines << hourly << QStringLiteral("24h average") << daily;
    shell().ShowList(QStringLiteral("Temperature Logs (hourly)"), lines);
    return true;
}

TConnectResult ConnectCma10(TConnect &c)
{
    // QList::value gives 0 when the kind lists no tab.
    const int tab = c.kind().tabs.value(0);
    c.ShowFront(tab);
    c.Identity();
    // Only these three lengths are decoded. Apart from the medium-0x1B case, 0x4D selects the L4D
    // layout and 0x52 or 0x53 the Other layout.
    const auto known = [](uint8_t l) { return l == 0x4D || l == 0x52 || l == 0x53; };
    // Any other length triggers one more read through the page's Read handler. If ReadAgain
    // returns false, the step fails; otherwise the new answer is decoded.
    if (known(c.L()))
        c.Decode(tab);
    else if (!c.ReadAgain([&c] { c.shell().CallHandler(QStringLiteral("Readcma10_ButtonClick")); }, known,
                          [&c, tab] { c.Decode(tab); }))
        return TConnectResult::Failed;
    return TConnectResult::Done;
}
