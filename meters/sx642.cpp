/*
 * Drives the SX642 page. The interface is read in two telegrams: first the heat meter's values,
 * then, after an SND_UD with an empty body, its own pulse counters, units and timer. DecodeFirst
 * is the table's decoder, and DecodeSecond is registered under id 100 + 15. DecodeSecond reads
 * m_firstL, which the show callback takes from the first answer. ReadBoth and ConnectSx642 both
 * follow the order REQ_UD2, empty SND_UD, REQ_UD2, so in both the second decode follows a first
 * one. BuildWrite sends the address, the ID, both counters and, when ticked, the timer in the
 * width of the last second telegram.
 */
#include "meters/sx642.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "shell/core/devicekinds.h"
#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace {

// Object names of the page's widgets. The table below builds the widgets under these names, and
// the code looks them up through Widget().
constexpr pt::EditRef PAdr{"PAdrSX642_MaskEdit"};
constexpr pt::EditRef ID{"IDSX642_MaskEdit"};
constexpr pt::LabelRef En{"EnSX642_StaticText"};
constexpr pt::LabelRef Vol{"VolSX642_StaticText"};
constexpr pt::LabelRef Pow{"PowSX642_StaticText"};
constexpr pt::LabelRef Vf{"VfSX642_StaticText"};
constexpr pt::LabelRef VT{"VTSX642_StaticText"};
constexpr pt::LabelRef RT{"RTSX642_StaticText"};
constexpr pt::LabelRef Bd{"BdSX642_StaticText"};
constexpr pt::LabelRef Std{"StdSX642_StaticText"};
constexpr pt::LabelRef IDnr{"IDnrSX642_StaticText"};
constexpr pt::CheckRef F0Err{"F0ErrSX642_CheckBox"};
constexpr pt::CheckRef F1Err{"F1ErrSX642_CheckBox"};
constexpr pt::CheckRef F2Err{"F2ErrSX642_CheckBox"};
constexpr pt::CheckRef TErr{"TErrSX642_CheckBox"};
constexpr pt::CheckRef PErr{"PErrSX642_CheckBox"};
constexpr pt::EditRef WZ1{"WZ1SX642_MaskEdit"};
constexpr pt::LabelRef Ein1{"Ein1SX642_StaticText"};
constexpr pt::EditRef WZ2{"WZ2SX642_MaskEdit"};
constexpr pt::LabelRef Ein2{"Ein2SX642_StaticText"};
constexpr pt::CheckRef Tim{"TimSX642_CheckBox"};
constexpr pt::EditRef TimEdit{"TimSX642_MaskEdit"};
constexpr pt::LabelRef Son{"SonSX642_Label"};
constexpr pt::LabelRef Soff{"SoffSX642_Label"};
constexpr pt::ButtonRef ReadBtn{"ReadSX642_Button"};
constexpr pt::ButtonRef WriteBtn{"WriteSX642_Button"};
constexpr pt::ButtonRef Get2WR4Btn{"Get2WR4SX642_Button"};

} // namespace

namespace sx642 {

QString TypeText(uint8_t version)
{
    return DeviceTypeText(9, version);
}

// Example: version 0x1D with L 0x4C gives true. Any version from 0x1E up gives false, whatever L
// is.
bool OldFirmware(uint8_t version, uint8_t l) { return version < 0x1E && (l == 0x5B || l == 0x4C || l == 0x1E); }

TRows DecodeFirst(const AnswerView &a, const TLinkHeader &h)
{
    // A missing L compares unequal to 0x1E, so such an answer counts as a full telegram.
    const std::optional<uint8_t> l = a.L();
    const bool full = l != 0x1E;
    // A value: VIF at pos - 1, BCD digits from pos.
    auto value = [&](int pos, int bytes) -> std::optional<QString> {
        // With L 0x1E the data ends at index 33, the error byte. Only energy (VIF 20, digits
        // 21..24) and volume (VIF 26, digits 27..30) fit, so any value starting after 30 is left
        // empty.
        if (!full && pos > 30)
            return std::nullopt;
        const auto vif = a.at(pos - 1);
        const auto digits = a.bcd(pos, bytes);
        return vif && digits ? std::optional(VifValueText(*digits, *vif)) : std::nullopt;
    };
    TRows r;
    IdentityRows(r, a, h, PAdr, ID);
    r.text(En, value(21, 4));
    r.text(Vol, value(27, 4));
    r.text(VT, value(33, 2));
    r.text(RT, value(37, 2));
    r.text(Vf, value(41, 3));
    r.text(Pow, value(46, 3));
    r.text(Bd, value(51, 3));
    // Due date and meter ID are read only from full telegrams, so they stay empty for L 0x1E.
    r.text(Std, full ? a.dateG(56) : std::nullopt);
    r.text(IDnr, full ? a.bcd(60, 4) : std::nullopt);
    // L counts the bytes from the C field on, and these start after the four start bytes, so index
    // L + 3 is the last data byte; for L 0x1E that is 33. Bits 0 to 4 of it fill the five error
    // boxes, and a missing L leaves them all unset.
    const std::optional<uint8_t> errors = l ? a.at(*l + 3) : std::nullopt;
    r.bit(F0Err, errors, 0);
    r.bit(F1Err, errors, 1);
    r.bit(F2Err, errors, 2);
    r.bit(TErr, errors, 3);
    r.bit(PErr, errors, 4);
    return r;
}

namespace {

// Three switches code the unit (bit 0 first), three characters a switch.
QString SwitchMarks(uint8_t unitByte, bool on)
{
    QString s;
    // Example: unit bits 101 give the on row "x     x  " and the off row "   x     ", nine
    // characters each.
    for (int bit = 0; bit < 3; ++bit)
        s += (((unitByte >> bit) & 1) == on) ? QStringLiteral("x  ") : QStringLiteral("   ");
    return s;
}

// Adds four columns chosen by the first telegram's L. For 0x1E the on row gets "x  x" and the off
// row blanks. For 0x3B or 0x4C the on row gets "   x" and the off row "x   ". Any other L adds
// nothing, so the rows keep nine characters.
QString LengthMarks(uint8_t firstL, bool on)
{
    if (firstL == 0x1E)
        return on ? QStringLiteral("x  x") : QStringLiteral("    ");
    if (firstL == 0x3B || firstL == 0x4C)
        return on ? QStringLiteral("   x") : QStringLiteral("x   ");
    return {};
}

// Returns nullopt when the VIF byte is missing, so the unit label stays empty.
std::optional<QString> UnitText(std::optional<uint8_t> vif)
{
    if (!vif)
        return std::nullopt;
    const TVifUnit &u = VifUnit(*vif);
    return QStringLiteral("x ") + u.factor + QLatin1Char(' ') + u.unit;
}

} // namespace

QString OnMarks(uint8_t unitByte, uint8_t firstL) { return SwitchMarks(unitByte, true) + LengthMarks(firstL, true); }
QString OffMarks(uint8_t unitByte, uint8_t firstL) { return SwitchMarks(unitByte, false) + LengthMarks(firstL, false); }

TRows DecodeSecond(const AnswerView &a, uint8_t firstL)
{
    // The counters are binary 32-bit values, each right after its unit VIF: counter 1 at 22 with
    // its VIF at 21, counter 2 at 30 with its VIF at 29.
    auto u32 = [&](int pos) {
        const auto v = a.u32(pos);
        return v ? std::optional(QString::number(*v)) : std::nullopt;
    };
    TRows r;
    r.text(WZ1, u32(22));
    r.text(WZ2, u32(30));
    r.text(Ein1, UnitText(a.at(21)));
    r.text(Ein2, UnitText(a.at(29)));
    // The very old interface (L 0x23) sends three timer bytes.
    const auto low = a.u24(36);
    // Otherwise the byte at 39 supplies bits 24..31, and a missing byte counts as 0. Example: low
    // bytes 0x000102 and high byte 0x03 give 0x03000102, shown as 50331906.
    const uint8_t high = a.L() == 0x23 ? 0 : a.at(39).value_or(0);
    r.text(TimEdit, low ? std::optional(QString::number(*low | uint32_t(high) << 24)) : std::nullopt);
    // Only counter 1's unit byte at index 21, masked to its low three bits, drives both switch
    // rows.
    const auto unit = a.at(21);
    r.text(Son, unit ? std::optional(OnMarks(*unit & 7, firstL)) : std::nullopt);
    r.text(Soff, unit ? std::optional(OffMarks(*unit & 7, firstL)) : std::nullopt);
    // Every decode unticks the timer box and locks its field, so BuildWrite adds the timer only
    // after the user ticks it again.
    r.checked(Tim, false);
    r.enabled(TimEdit, false);
    return r;
}

} // namespace sx642

namespace {

// Layout of tab sheet 15. DecodeFirst is the decoder here for the first telegram, while the
// constructor registers the second telegram's decoder.
const TPageTable kSx642{
    .tab = 15,
    .caption = QStringLiteral("SX&642"),
    .controls = {
        pt::Address(PAdr, "Programmable M-Bus primary address"),
        pt::Id(ID),
        pt::Static(En, "Energy:", "Energy of the heat meter").newRow().in("2WR4 heat meter"),
        pt::Static(Vol, "Volume:", "Volume of the heat meter").in("2WR4 heat meter"),
        pt::Static(Pow, "Power:", "Power").in("2WR4 heat meter"),
        pt::Static(Vf, "Volume flow:", "Volume flow").in("2WR4 heat meter"),
        pt::Static(VT, "Flow temp.:", "Flow temperature").in("2WR4 heat meter"),
        pt::Static(RT, "Return temp.:", "Return temperature").in("2WR4 heat meter"),
        pt::Static(Bd, "Operating time:", "Operating time of the heat meter").in("2WR4 heat meter"),
        pt::Static(Std, "Due date:", "Due date of the heat meter").in("2WR4 heat meter"),
        pt::Static(IDnr, "Meter ID:", "Identification number of the heat meter").in("2WR4 heat meter"),
        pt::Check(F0Err, "Error F0", "Error F0 of the heat meter").readOnly().newRow().in("Errors"),
        pt::Check(F1Err, "Error F1", "Error F1 of the heat meter").readOnly().in("Errors"),
        pt::Check(F2Err, "Error F2", "Error F2 of the heat meter").readOnly().in("Errors"),
        pt::Check(TErr, "Temp. error", "Temperature error").readOnly().in("Errors"),
        pt::Check(PErr, "Power error", "Power error").readOnly().in("Errors"),
        pt::MaskEdit(WZ1, "!9999999999;1; ", "Counter &1:", "Pulse counter 1").newRow(),
        pt::Static(Ein1, "Unit 1:", "Value of one pulse of counter 1"),
        pt::MaskEdit(WZ2, "!9999999999;1; ", "Counter &2:", "Pulse counter 2"),
        pt::Static(Ein2, "Unit 2:", "Value of one pulse of counter 2"),
        pt::Check(Tim, "&Timer:", "Write the timer too").newRow(),
        pt::MaskEdit(TimEdit, "!9999999999;1; ", {}, "Timer of the interface").disabled(),
        pt::Label(Son, "", "Switches on").newRow().in("Switches (on / off)"),
        pt::Label(Soff, "", "Switches off").in("Switches (on / off)"),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write data"),
        pt::Button(Get2WR4Btn, "R&efresh 2WR4-Data", "Reading 2WR4 can last up to 30s"),
    },
    .read = ReadBtn,
    .write = WriteBtn,
    .decoder = sx642::DecodeFirst};

// kMsgValue is used for both counters and the four-byte timer, kMsgTimer24 for the three-byte
// timer.
const QString kMsgValue = QStringLiteral("Value too big or invalid! Valid range: 0..4294967295");
const QString kMsgTimer24 = QStringLiteral("Value too big or invalid! Valid range: 0..16777215");

// Accepts only a field of one to ten decimal digits after trimming; inner blanks, signs and any
// other character give nullopt. Ten digits reach at most 9999999999, which the 64-bit sum holds,
// so the comparison with max sees the true value. Example: "4294967296" is above 0xFFFFFFFF and
// fails, while " 42 " gives 42.
std::optional<uint32_t> Number32(const QString &fieldText, uint32_t max)
{
    const QString t = fieldText.trimmed();
    if (t.isEmpty() || t.size() > 10)
        return std::nullopt;
    uint64_t v = 0;
    for (const QChar ch : t) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + uint64_t(ch.unicode() - '0');
    }
    return v <= max ? std::optional(uint32_t(v)) : std::nullopt;
}

const char *const kMsgOldFirmware = "Found old firmware in SX642 interface.\r\nSiemens 2WR4 is not supported !";
const char *const kMsgVeryOldFirmware =
    "Very old firmware in SX642 interface.\r\nUpgrade of EEPROM to Version 3.x necessary !";

} // namespace

TSx642Page::TSx642Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kSx642)
{
    // The first telegram's L is kept: the second telegram's layout depends on it.
    SetShow([this](const TRows &rows) {
        // L is taken from the answer now in the link, before Apply, so m_firstL belongs to the
        // telegram being shown. DecodeSecond and the OldFirmware check both depend on it.
        m_firstL = AnswerView(sio()).L().value_or(0);
        Apply(rows);
    });
    // Id 100 + 15 ties the second decoder and ShowSecond to this tab. ConnectSx642 reaches them
    // with c.Decode(100 + tab).
    RegisterRows(
        100 + 15, [this](const AnswerView &a, const TLinkHeader &) { return sx642::DecodeSecond(a, m_firstL); },
        [this](const TRows &rows) { ShowSecond(rows); });
    SetRead([this] { return ReadBoth(); });
    SetWrite([this] { return BuildWrite(); });
    OnButton(Get2WR4Btn, [this] { Refresh2WR4(); });
    WireClock({.unlock = Tim, .locked = {TimEdit}});
    // A fixed-width font keeps the x marks of the on row and the off row in the same columns.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Widget(Son)->setFont(fixed);
    Widget(Soff)->setFont(fixed);
}

void TSx642Page::DecodeFirstNow() { DecodeNow(); }

// Decodes the answer now in the link with the stored first L, then goes through ShowSecond, the
// same as the registered path.
void TSx642Page::DecodeSecondNow() { ShowSecond(sx642::DecodeSecond(AnswerView(sio()), m_firstL)); }

void TSx642Page::ShowSecond(const TRows &rows)
{
    // BuildWrite uses this flag to choose the timer's range and record width, and ReadBoth uses it
    // to decide on its hint.
    m_shortTimer = AnswerView(sio()).L() == 0x23;
    Apply(rows);
}

bool TSx642Page::ReadBoth()
{
    // Three steps, at progress 30, 60 and 100. The first and third steps return false when their
    // REQ_UD2 fails.
    return Sequence(Widget(ReadBtn), TAddressCheck::Read,
                    {[this] {
                         shell().SetProgress(30);
                         if (!ReqUD2())
                             return false;
                         shell().ShowHeader();
                         const TMB_Sio &link = sio();
                         const TLinkHeader h = TLinkHeader::From(link);
                         shell().SetTypeText(sx642::TypeText(h.version));
                         // The OldFirmware check below reads m_firstL, which the show callback
                         // stores while this first answer is shown.
                         DecodeFirstNow();
                         if (sx642::OldFirmware(h.version, m_firstL))
                             ShowMessage(QStringLiteral("Hint"), QString::fromLatin1(kMsgOldFirmware));
                         return true;
                     },
                     [this] {
                         shell().SetProgress(60);
                         // The empty SND_UD sits between the two requests. The next REQ_UD2 answer
                         // is then decoded as the second telegram.
                         return SndUD(0x51, {});
                     },
                     [this] {
                         if (!ReqUD2())
                             return false;
                         DecodeSecondNow();
                         shell().SetProgress(100);
                         // ShowSecond has just set m_shortTimer from this second answer's L.
                         if (m_shortTimer)
                             ShowMessage(QStringLiteral("Hint"), QString::fromLatin1(kMsgVeryOldFirmware));
                         return true;
                     }});
}

TPayload TSx642Page::BuildWrite()
{
    // The box is read before the checks: the timer is validated and written only when the box is
    // ticked.
    const bool withTimer = Widget(Tim)->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr));
    const QByteArray id = c.Id(Widget(ID));
    std::optional<uint32_t> counters[2];
    const pt::EditRef names[2] = {WZ1, WZ2};
    // The loop stops at the first failure, including a failed address or ID check, so only one
    // field is flagged.
    for (int i = 0; i < 2 && !c.failed(); ++i) {
        QLineEdit *f = Widget(names[i]);
        counters[i] = Number32(FieldText(f), 0xFFFFFFFFU);
        if (!counters[i])
            c.Fail(f, kMsgValue);
    }
    std::optional<uint32_t> timer;
    if (withTimer && !c.failed()) {
        QLineEdit *f = Widget(TimEdit);
        // The range follows the last second telegram: 0..16777215 for the three-byte timer,
        // 0..4294967295 otherwise.
        timer = Number32(FieldText(f), m_shortTimer ? 0xFFFFFFU : 0xFFFFFFFFU);
        if (!timer)
            c.Fail(f, m_shortTimer ? kMsgTimer24 : kMsgValue);
    }
    // Past this return every checked field holds a value, so the records below see both counters
    // and, when ticked, the timer.
    if (c.failed())
        return c.error();
    // The two pulse counters (the interface's records 84 40 16 and 84 80 40 16), then the timer.
    QByteArray data = rec::PrimaryAddress(adr) + rec::Id(id) + rec::Integer({0x84, 0x40, 0x16}, *counters[0], 4) +
                      rec::Integer({0x84, 0x80, 0x40, 0x16}, *counters[1], 4);
    // The timer record matches the interface's width: three bytes after L 0x23, four bytes
    // otherwise.
    if (withTimer)
        data += m_shortTimer ? rec::Integer({0x03, 0x7F}, *timer, 3) : rec::Integer({0x04, 0x7F}, *timer, 4);
    return c.payload(data);
}

bool TSx642Page::Refresh2WR4()
{
    // Sends only an SND_NKE to the shell's current address. The payload argument is ignored, and
    // no answer is decoded here.
    return PageCommand({.button = Widget(Get2WR4Btn),
                        .send = [this](const QByteArray &) { sio().SndNKE(shell().CurrentAddress()); }});
}

// The first telegram, then the second one (after an SND_UD without data),
// each with the hints of the page's Read; the second one's marks depend on
// the first one's length.
TConnectResult ConnectSx642(TConnect &c)
{
    // QList::value gives 0 when the kind lists no tab.
    const int tab = c.kind().tabs.value(0);
    const uint8_t v = c.version();
    // Version and L come from the first answer before any decode, so the OldFirmware check uses
    // the same values as the page's Read.
    const uint8_t firstL = c.L();
    c.ShowFront(tab);
    c.Identity();
    c.Decode(tab);
    if (sx642::OldFirmware(v, firstL))
        ShowMessage(QStringLiteral("Hint"), QString::fromLatin1(kMsgOldFirmware));
    // Select with an empty body is the SND_UD between the two telegrams. If it fails, the step
    // ends before the second decode.
    if (!c.Select(QByteArray()))
        return TConnectResult::Failed;
    // The second telegram's marks depend on the first telegram's length.
    c.shell().TabSheet(tab)->setProperty("firstL", int(firstL));
    c.Decode(100 + tab); // also unchecks and locks the timer
    if (firstL == 0x23)
        ShowMessage(QStringLiteral("Hint"), QString::fromLatin1(kMsgVeryOldFirmware));
    return TConnectResult::Done;
}
