/*
 * Builds and drives the pages of two GMC-I meters. Widget names, error boxes, values and mode
 * groups sit in tables that MakeU118x and MakeU1213 turn into page tables at start-up. The
 * decoders read fixed answer positions into those widgets; the U12/13 decoders move later
 * positions up by one for each extended record that GmcRecordText reports. The U12/13 page and
 * ConnectGmc both read the telegram the meter sends, switch the meter to the other telegram, read
 * and decode it, then switch back. Writes collect address, ID and, when unlocked, clock and
 * due-date records; Freeze sends an empty telegram with CI 0x54.
 */
#include "meters/gmc.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// ---- U118x (TabSheet24)
constexpr pt::EditRef PAdr1{"PAdrGMC1_MaskEdit"};
constexpr pt::EditRef ID1{"IDGMC1_MaskEdit"};
// AZP1 and NSt1 stay disabled until ZPena1 is checked, through WireClock in the constructor, and
// every U118x decode locks them again.
constexpr pt::EditRef AZP1{"AZPGMC1_MaskEdit"};
constexpr pt::EditRef NSt1{"NStGMC1_MaskEdit"};
constexpr pt::EditRef St1{"StGMC1_MaskEdit"};
constexpr pt::CheckRef ZPena1{"ZPENAGMC1_CheckBox"};
constexpr pt::ButtonRef Read1{"ReadGMC1_Button"};
constexpr pt::ButtonRef Write1{"WriteGMC1_Button"};
constexpr pt::ButtonRef PCZ1{"PCZGMC1_Button"};
constexpr pt::ButtonRef Fr1{"FrGMC1_Button"};

// ---- U12/13 (TabSheet25)
constexpr pt::EditRef PAdr2{"PAdrGMC2_MaskEdit"};
constexpr pt::EditRef ID2{"IDGMC2_MaskEdit"};
constexpr pt::EditRef AZP2{"AZPGMC2_MaskEdit"};
// Each U12/13 date field has its own unlock box, so the time and the next due date can be written
// one without the other.
constexpr pt::CheckRef AZPEna2{"AZPGMC2_CheckBox"};
constexpr pt::EditRef NSt2{"NStGMC2_MaskEdit"};
constexpr pt::CheckRef NStEna2{"NStGMC2_CheckBox"};
constexpr pt::LabelRef OnT2{"OnTGMC2_StaticText"};
constexpr pt::LabelRef E2{"EGMC2_StaticText"};
constexpr pt::LabelRef P2{"PGMC2_StaticText"};
constexpr pt::LabelRef PUP2{"PUPGMC2_StaticText"};
constexpr pt::LabelRef EF2{"EFGMC2_StaticText"};
constexpr pt::LabelRef LPUP2{"LPUPGMC2_StaticText"};
constexpr pt::LabelRef St2{"StGMC2_StaticText"};
constexpr pt::LabelRef StE2{"StEGMC2_StaticText"};
constexpr pt::LabelRef Typ2{"TypGMC2_StaticText"};
constexpr pt::LabelRef CV2{"CVGMC2_StaticText"};
// The pair shows which telegram the meter sent at read, and BuildWrite appends the matching switch
// record to every write.
constexpr pt::RadioRef Long2{"LongGMC2_RadioButton"};
constexpr pt::RadioRef Short2{"ShortGMC2_RadioButton"};
constexpr pt::EditRef Status2{"StatusGMC2_Edit"};
constexpr pt::ButtonRef Read2{"ReadGMC2_Button"};
constexpr pt::ButtonRef Write2{"WriteGMC2_Button"};
constexpr pt::ButtonRef PCZ2{"PCZGMC2_Button"};
constexpr pt::ButtonRef Fr2{"FrGMC2_Button"};

// These strings are read while kU118x and kU1213 are built below; they are defined earlier in this
// file, so they are initialized first.
const QString kFreezeHint = QStringLiteral("Copy current values to due-date values");
const QString kPcClockHint = QStringLiteral("Puts the PC's date and time into the time field");
// The telegram switch (record 08 7E: long telegram, 48 7E: short telegram).
const QByteArray kLongTelegram = rec::Bytes({0x08, 0x7E});
// Sent with SndUD and CI 0x51 while reading both telegrams, and appended to every U12/13 write.
const QByteArray kShortTelegram = rec::Bytes({0x48, 0x7E});

// Error boxes of both pages: U118x name, U12/13 name, caption, status bit.
struct ErrorBox {
    pt::CheckRef u118x, u1213;
    const char *caption;
    int bit;
};
// One row per status bit; bits 0 and 2 have no box. Each row names the check on both pages, and
// ErrorControls and Status choose between them with the u1213 flag.
const ErrorBox kErrors[] = {
    {{"AppErrGMC1_CheckBox"}, {"AppErrGMC2_CheckBox"}, "Appl. error", 1},
    {{"PermErrGMC1_CheckBox"}, {"PermErrGMC2_CheckBox"}, "Perm. error", 3},
    {{"TempErrGMC1_CheckBox"}, {"TempErrGMC2_CheckBox"}, "Temp. error", 4},
    {{"PErrGMC1_CheckBox"}, {"PErrGMC2_CheckBox"}, "Power error", 5},
    {{"PhErrGMC1_CheckBox"}, {"PhErrGMC2_CheckBox"}, "Phase error", 6},
    {{"TFErrGMC1_CheckBox"}, {"TFErrGMC2_CheckBox"}, "Rot. field error", 7},
};

// U118x values: name, label, position of the signed 32-bit value.
struct Value {
    pt::EditRef name;
    const char *label;
    int pos;
};
// Each position is read as a signed 32-bit number and shown with three decimals by GmcMilliText.
const Value kU118xValues[] = {
    {{"EBGMC1_MaskEdit"}, "Energy (Input):", 34},        {{"PBGMC1_MaskEdit"}, "Power (Input):", 40},
    {{"StEBGMC1_MaskEdit"}, "Energy (Input, D-d):", 52}, {{"EAGMC1_MaskEdit"}, "Energy (Output):", 59},
    {{"PAGMC1_MaskEdit"}, "Power (Output):", 66},        {{"StEAGMC1_MaskEdit"}, "Energy (Output, D-d):", 73},
};

// U118x mode byte at 78: three radio groups, each showing one bit.
struct ModeGroup {
    const char *group;
    const char *caption;
    pt::RadioRef off;
    const char *offCaption;
    pt::RadioRef on;
    const char *onCaption;
    int bit;
};
// bit is the bit of the mode byte at 78 that the group shows: clear checks the first radio, set
// checks the second. Mode 0x05 shows Tariff 2, Input and Output energy.
const ModeGroup kModes[] = {
    {"M1GMC1_RadioGroup", "Tariff", {"T1GMC1_RadioButton"}, "Tariff 1", {"T2GMC1_RadioButton"}, "Tariff 2", 0},
    {"M2GMC1_RadioGroup", "Energy flow", {"InGMC1_RadioButton"}, "Input", {"OutGMC1_RadioButton"}, "Output", 1},
    {"M3GMC1_RadioGroup", "Pulse output", {"PoInGMC1_RadioButton"}, "Input energy", {"PoOutGMC1_RadioButton"},
     "Output energy", 2},
};

// Builds the six read-only status checks in the State group for the page chosen by u1213; each
// hint names its bit, for example "Status bit 3".
std::vector<pt::Control> ErrorControls(bool u1213)
{
    std::vector<pt::Control> c;
    for (const ErrorBox &e : kErrors)
        c.push_back(pt::Check(u1213 ? e.u1213 : e.u118x, QLatin1String(e.caption),
                              QStringLiteral("Status bit %1").arg(e.bit))
                        .readOnly()
                        .in(QStringLiteral("State")));
    return c;
}

TPageTable MakeU118x()
{
    // The U118x table carries its own decoder, while the U12/13 table has none and its page
    // registers two decoders instead.
    TPageTable t{
        .tab = 24,
        .caption = QStringLiteral("GMC-I U118x"),
        .controls = {
            pt::Address(PAdr1),
            pt::Id(ID1),
            pt::Clock(AZP1, "&Time:", "Clock of the meter"),
            pt::MaskEdit(NSt1, pt::kMaskDateTime, "&Next due-date:", "Next due date of the meter").disabled(),
            pt::MaskEdit(St1, pt::kMaskDateTime, "Due-date:", "Time stamp of the due-date values").readOnly(),
            pt::EditTime(ZPena1, "Unlocks time and next due-date for writing"),
        },
        .read = Read1,
        .write = Write1,
        .decoder = DecodeU118x};
    // The value edits get no mask and share the hint "kWh / kW"; all are read-only.
    for (const Value &v : kU118xValues)
        t.controls.push_back(pt::MaskEdit(v.name, QString(), QLatin1String(v.label), QStringLiteral("kWh / kW")).readOnly());
    for (const ModeGroup &m : kModes) {
        // Both radios of a mode go into a group titled with the mode's caption; the page
        // constructor then names the widget holding them m.group.
        t.controls.push_back(pt::Radio(m.off, QLatin1String(m.offCaption)).readOnly().in(QLatin1String(m.caption)));
        t.controls.push_back(pt::Radio(m.on, QLatin1String(m.onCaption)).readOnly().in(QLatin1String(m.caption)));
    }
    for (const pt::Control &c : ErrorControls(false))
        t.controls.push_back(c);
    t.controls.insert(t.controls.end(), {
        pt::Button(Read1, "&Read", "Read data"),
        pt::Button(Write1, "&Write", "Write data"),
        pt::PcClock(PCZ1, kPcClockHint),
        pt::Button(Fr1, "Free&ze", kFreezeHint),
    });
    return t;
}

TPageTable MakeU1213()
{
    // Long-telegram and short-telegram values sit in separate groups. DecodeU1213Long fills only
    // OnT2 to LPUP2 and DecodeU1213Short only St2 to CV2, so after ReadBoth both groups show
    // values.
    TPageTable t{
        .tab = 25,
        .caption = QStringLiteral("GMCI-U12/13"),
        .controls = {
            pt::Address(PAdr2),
            pt::Id(ID2),
            pt::Clock(AZP2, "&Time:", "Clock of the meter"),
            pt::Check(AZPEna2, "Change time", "Unlocks the time for writing"),
            pt::MaskEdit(NSt2, pt::kMaskDateTime, "&Next due-date:", "Next due date of the meter").disabled(),
            pt::Check(NStEna2, "Change next due-date", "Unlocks the next due date for writing"),
            pt::Static(OnT2, "Operating hours:").in("Long telegram"),
            pt::Static(E2, "Energy:").in("Long telegram"),
            pt::Static(P2, "Power:").in("Long telegram"),
            pt::Static(PUP2, "Power up counter:").in("Long telegram"),
            pt::Static(EF2, "Error flags (7..0):").in("Long telegram"),
            pt::Static(LPUP2, "Last power up:").in("Long telegram"),
            pt::Static(St2, "Due-date:").in("Short telegram"),
            pt::Static(StE2, "Energy (D-d):").in("Short telegram"),
            pt::Static(Typ2, "Type:").in("Short telegram"),
            pt::Static(CV2, "Transformer:").in("Short telegram"),
            pt::Radio(Long2, "Long telegram", "The meter answers with the long telegram").in("Telegram"),
            pt::Radio(Short2, "Short telegram", "The meter answers with the short telegram").in("Telegram"),
            pt::Edit(Status2, "State:", "Status byte (hexadecimal)").readOnly().newRow(),
        },
        .read = Read2,
        .write = Write2};
    for (const pt::Control &c : ErrorControls(true))
        t.controls.push_back(c);
    t.controls.insert(t.controls.end(), {
        pt::Button(Read2, "&Read", "Read both telegrams"),
        pt::Button(Write2, "&Write", "Write data"),
        pt::PcClock(PCZ2, kPcClockHint),
        pt::Button(Fr2, "Free&ze", kFreezeHint),
    });
    return t;
}

// These are built during static initialization, after the strings and tables defined above them in
// this file.
const TPageTable kU118x = MakeU118x();
const TPageTable kU1213 = MakeU1213();

// Digits of |value| with d decimals: left-filled with "0" until longer than
// d, "." before the last d; d = -1 appends one "0". The sign stays in front.
QString Decimals(qint64 value, int d)
{
    QString s = QString::number(qAbs(value));
    // With value -5 and d 3, "5" is padded to "0005", the point makes "0.005" and the sign gives
    // "-0.005". A d of 0, or any negative d other than -1, leaves the digits unchanged.
    if (d >= 1) {
        if (s.size() < d + 1)
            s = QString(d + 1 - s.size(), QLatin1Char('0')) + s;
        s.insert(s.size() - d, QLatin1Char('.'));
    } else if (d == -1) {
        s += QLatin1Char('0');
    }
    // The sign is added after padding and the point, so it always stands first.
    return value < 0 ? QLatin1Char('-') + s : s;
}

void Status(TRows &r, bool u1213, uint8_t status)
{
    // A box is checked when its bit is 1; status bits without a box are not shown.
    for (const ErrorBox &e : kErrors)
        r.checked(u1213 ? e.u1213 : e.u118x, (status >> e.bit) & 1);
}

} // namespace

// Used for all six U118x values: 1234567 gives "1234.567", and 7 gives "0.007".
QString GmcMilliText(int32_t value)
{
    // At least four digits, so that one stands before the point.
    return Decimals(value, 3);
}

TRows DecodeU118x(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    IdentityRows(r, a, h, PAdr1, ID1);
    for (const Value &v : kU118xValues) {
        const auto x = a.s32(v.pos);
        // A value missing from the answer gives its field nullopt.
        r.text(v.name, x ? std::optional(GmcMilliText(*x)) : std::nullopt);
    }
    // The clock, next due date and due-date stamp are type F dates at 21, 28 and 46.
    r.text(AZP1, a.dateF(21));
    r.text(NSt1, a.dateF(28));
    r.text(St1, a.dateF(46));
    // Without a mode byte, both radios of every group are unchecked; with one, exactly one radio
    // of each pair is checked.
    const auto mode = a.at(78);
    for (const ModeGroup &m : kModes) {
        const bool on = mode && ((*mode >> m.bit) & 1);
        r.checked(m.off, mode && !on);
        r.checked(m.on, on);
    }
    Status(r, false, h.status);
    // The time fields are locked again after every read.
    r.checked(ZPena1, false);
    r.enabled(AZP1, false);
    r.enabled(NSt1, false);
    return r;
}

// *shift is set to 0 first, so one variable can be passed to calls in a row. It becomes 1 as soon
// as the VIF is 0xFB, even when the extension or the value is then missing and nullopt is
// returned.
std::optional<QString> GmcRecordText(const AnswerView &a, int p, int *shift)
{
    *shift = 0;
    const auto vif = a.at(p - 1);
    if (!vif)
        return std::nullopt;
    if (*vif != 0xFB) {
        const auto v = a.s32(p);
        if (!v)
            return std::nullopt;
        // A plain VIF supplies the decimals and the unit: the number is Decimals(v, decimals),
        // followed by a space and the unit when the unit is not empty.
        const TVifUnit &u = VifUnit(*vif);
        const QString number = Decimals(*v, u.decimals);
        return u.unit.isEmpty() ? number : number + QLatin1Char(' ') + u.unit;
    }
    *shift = 1;
    const auto ext = a.at(p);
    const auto v = a.s32(p + 1);
    if (!ext || !v)
        return std::nullopt;
    QString unit;
    // The unit is chosen by the extension byte with bit 0 cleared, and bit 0 chooses the decimals.
    // With value 1234, ext 0x00 gives "123.4 MWh" and ext 0x01 gives "1234 MWh".
    switch (*ext & 0xFE) {
    case 0x00: unit = QStringLiteral("MWh"); break;
    case 0x08: unit = QStringLiteral("GJ"); break;
    case 0x28: unit = QStringLiteral("MW"); break;
    case 0x30: unit = QStringLiteral("GJ/h"); break;
    default: return QString::number(*v);  // unknown extension: no unit, no decimals
    }
    return Decimals(*v, (*ext & 1) ? 0 : 1) + QLatin1Char(' ') + unit;
}

TRows DecodeU1213Long(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    IdentityRows(r, a, h, PAdr2, ID2);
    r.text(AZP2, a.dateF(21));
    const auto hours = a.s32(27);
    r.text(OnT2, hours ? std::optional(QString::number(*hours)) : std::nullopt);
    // s adds up the shifts of the records read so far, and every later position moves up by s. If
    // the energy record is extended, power is read at 40 and the power-up counter at 47.
    int s = 0, ext = 0;
    r.text(E2, GmcRecordText(a, 33, &ext));
    s += ext;
    r.text(P2, GmcRecordText(a, 39 + s, &ext));
    s += ext;
    const auto ups = a.u16(46 + s);
    r.text(PUP2, ups ? std::optional(QString::number(*ups)) : std::nullopt);
    const auto flags = a.at(51 + s);
    // Flags are shown as eight binary digits, zero-filled: 0x05 gives "00000101".
    r.text(EF2, flags ? std::optional(QStringLiteral("%1").arg(*flags, 8, 2, QLatin1Char('0'))) : std::nullopt);
    r.text(LPUP2, a.dateF(54 + s));
    // The status appears both as hex text and as the error boxes.
    r.text(Status2, Hex2(h.status));
    Status(r, true, h.status);
    // Only the time is locked here; the next due date is filled and locked by DecodeU1213Short.
    r.checked(AZPEna2, false);
    r.enabled(AZP2, false);
    return r;
}

// Sets no identity rows and ignores the header; only the short-telegram fields, the next due date
// and its unlock box are touched.
TRows DecodeU1213Short(const AnswerView &a, const TLinkHeader &)
{
    // kTypes covers all eight values of the type byte's low three bits, with 6 and 7 giving an
    // empty text.
    static const char *const kTypes[8] = {"U1281", "U1287", "U1289", "U1381", "U1387", "U1389", "", ""};
    static const char *const kTransformers[3] = {"Ct=Vt=1", "Ct,Vt adjustable", "Ct,Vt calibrated"};
    TRows r;
    r.text(St2, a.dateF(21));
    int s = 0;
    r.text(StE2, GmcRecordText(a, 27, &s));
    r.text(NSt2, a.dateF(34 + s));
    const auto type = a.at(39 + s);
    // Type 0x14 gives "U1387" from its low bits (4) and "Ct,Vt adjustable" from bits 5-4 (1). When
    // bits 5-4 are 3, the transformer label gets no row and keeps what it showed before.
    r.text(Typ2, type ? std::optional(QLatin1String(kTypes[*type & 7])) : std::nullopt);
    if (!type)
        r.text(CV2, std::nullopt);
    else if (((*type >> 4) & 3) < 3)
        r.text(CV2, QLatin1String(kTransformers[(*type >> 4) & 3]));
    r.checked(NStEna2, false);
    r.enabled(NSt2, false);
    return r;
}

// ------------------------------------------------------------------ U118x

TU118xPage::TU118xPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kU118x)
{
    for (const ModeGroup &m : kModes)
        Widget(m.off)->parentWidget()->setObjectName(QLatin1String(m.group));
    // Checking ZPena1 unlocks both AZP1 and NSt1; PCZ1 fills AZP1 with the PC clock.
    WireClock({.unlock = ZPena1, .locked = {AZP1, NSt1}, .pcButton = PCZ1, .clock = AZP1});
    SetWrite([this] { return BuildWrite(); });
    OnButton(Fr1, [this] { Freeze(); });
}

TPayload TU118xPage::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr1));
    const QByteArray id = c.Id(Widget(ID1));
    QByteArray data = rec::PrimaryAddress(adr) + rec::Id(id);
    // The clock and next due date are checked and written only while unlocked, so locked fields
    // with invalid text do not stop the write.
    if (Widget(ZPena1)->isChecked()) {
        const QByteArray clock = c.DateTime(Widget(AZP1));
        const QByteArray next = c.DateTime(Widget(NSt1), QStringLiteral("Invalid or empty next due-date!"));
        data += rec::DateTime(clock) + rec::DueDateTime(next);
    }
    // The records are built even after a failed check, but then nothing is sent and the TChecks
    // error is returned instead.
    if (c.failed())
        return c.error();
    return TPayload::Send(data);
}

// Freeze of both pages: an empty SND_UD with CI 0x54.
static bool GmcFreeze(TTablePage &page, QPushButton *button)
{
    // The payload waits 200 ms and then yields an empty send; the page command goes out with CI
    // 0x54.
    return page.PageCommand({.button = button,
                             .payload = [&page] {
                                 page.shell().WaitMs(200);
                                 return TPayload::Send({});
                             },
                             .ci = 0x54});
}

bool TU118xPage::Freeze() { return GmcFreeze(*this, Widget(Fr1)); }

// ------------------------------------------------------------------ U12/13

TU1213Page::TU1213Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kU1213)
{
    Widget(Long2)->parentWidget()->setObjectName(QStringLiteral("MGMC2_RadioGroup"));
    WireClock({.unlock = AZPEna2, .locked = {AZP2}, .pcButton = PCZ2, .clock = AZP2});
    // The next due date has its own unlock box and no PC-clock button.
    WireClock({.unlock = NStEna2, .locked = {NSt2}});
    // 25 decodes the long telegram and 125 the short one; ConnectGmc picks between them with tab
    // or 100 + tab.
    RegisterRows(25, DecodeU1213Long);
    RegisterRows(125, DecodeU1213Short);
    SetRead([this] { return ReadBoth(); });
    SetWrite([this] { return BuildWrite(); });
    OnButton(Fr2, [this] { Freeze(); });
}

bool TU1213Page::Freeze() { return GmcFreeze(*this, Widget(Fr2)); }

// Both run their decoder on the answer currently held by sio() and apply the rows to the page.
void TU1213Page::DecodeLong() { Apply(DecodeU1213Long(AnswerView(sio()), TLinkHeader::From(sio()))); }
void TU1213Page::DecodeShort() { Apply(DecodeU1213Short(AnswerView(sio()), TLinkHeader::From(sio()))); }

bool TU1213Page::ReadBoth()
{
    // The telegram the meter sends by itself, then the other one, then back.
    bool longFirst = true;
    // decode picks the decoder by the L field: below 0x31 is short, anything else is long. An
    // answer without L counts as 0 and goes to the short decoder.
    auto decode = [this] {
        const AnswerView a(sio());
        if (a.L().value_or(0) < 0x31)
            DecodeShort();
        else
            DecodeLong();
    };
    return Sequence(Widget(Read2), TAddressCheck::Read,
                    {[&] {
                         shell().SetProgress(30);
                         if (!ReqUD2())
                             return false;
                         shell().ShowHeader();
                         // Uses the same threshold as decode, so longFirst is true exactly when
                         // the first answer was decoded as long; the radio records that for
                         // BuildWrite.
                         longFirst = AnswerView(sio()).L().value_or(0) > 0x30;
                         Widget(longFirst ? Long2 : Short2)->setChecked(true);
                         decode();
                         return true;
                     },
                     [&] {
                         shell().SetProgress(50);
                         // Asks the meter for the telegram it did not send first; the next step
                         // requests and decodes it.
                         return SndUD(0x51, longFirst ? kShortTelegram : kLongTelegram);
                     },
                     [&] {
                         if (!ReqUD2())
                             return false;
                         decode();
                         shell().SetProgress(80);
                         return true;
                     },
                     [&] {
                         // Switching back leaves the meter on the telegram it sent before the
                         // read.
                         if (!SndUD(0x51, longFirst ? kLongTelegram : kShortTelegram))
                             return false;
                         shell().SetProgress(100);
                         return true;
                     }});
}

TPayload TU1213Page::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr2));
    const QByteArray id = c.Id(Widget(ID2));
    QByteArray data = rec::PrimaryAddress(adr) + rec::Id(id);
    if (Widget(AZPEna2)->isChecked())
        data += rec::DateTime(c.DateTime(Widget(AZP2)));
    // The next due date: date-time of storage 1 with the VIFE "future value".
    if (Widget(NStEna2)->isChecked())
        data += rec::Bytes({0x44, 0xED, 0x7E})
                + c.DateTime(Widget(NSt2), QStringLiteral("Invalid or empty next due-date!"));
    // Every write also sets the telegram chosen by the radios, which ReadBoth set to the one the
    // meter sent at read.
    data += Widget(Short2)->isChecked() ? kShortTelegram : kLongTelegram;
    if (c.failed())
        return c.error();
    return TPayload::Send(data);
}

TConnectResult ConnectGmc(TConnect &c)
{
    // Only kind 19 gets the two-telegram connect; every other kind goes through
    // ConnectShowAndDecode.
    if (c.kind().number != 19) // the U118x's decoder locks its time fields itself
        return ConnectShowAndDecode(c);
    const int tab = c.kind().tabs.value(0);
    c.ShowFront(tab);
    c.Identity();
    const uint8_t a = c.address();
    // Decode the telegram the meter sent, switch to the other one, decode it,
    // switch back.
    const bool longFirst = c.L() > 0x30;
    // The radio is looked up by name on the shown tab; if none is found, the connect goes on
    // without checking one.
    if (auto *radio = c.shell().TabSheet(tab)->findChild<QRadioButton *>(longFirst ? QString(Long2) : QString(Short2)))
        radio->setChecked(true);
    // With tab 25, the long telegram decodes with 25 and the short one with 125, the numbers
    // TU1213Page registers.
    c.Decode(longFirst ? tab : 100 + tab);
    // If any later step fails, the connect returns Failed before the switch back is sent.
    if (!c.Further([&] { c.sio().SndUD(a, 0x51, longFirst ? kShortTelegram : kLongTelegram); }))
        return TConnectResult::Failed;
    if (!c.Further([&] { c.sio().ReqUD2(a); }))
        return TConnectResult::Failed;
    c.Decode(longFirst ? 100 + tab : tab);
    if (!c.Further([&] { c.sio().SndUD(a, 0x51, longFirst ? kLongTelegram : kShortTelegram); }))
        return TConnectResult::Failed;
    return TConnectResult::Done; // the decoders locked the clock and due-date fields
}
