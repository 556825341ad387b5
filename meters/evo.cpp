/*
 * Drives the M-Bus Evo page: it decodes a fixed-layout answer into identity, counter, clock,
 * due-date, alarm and state fields, and writes them back. evo::Decode fills the rows from byte
 * offsets, and Show then sets the next due date on the date picker from the same answer.
 * BuildWrite collects every check before failing, then appends the meter-specific records after
 * address, ID and medium. Clock and fabrication number are locked after each read and go into the
 * write only when their checkbox unlocks them. Two further buttons reset the alarms and list the
 * monthly values with a chart.
 */
#include "meters/evo.h"

#include "meters/mbusw.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr pt::EditRef PAdr{"PAdrMEVO_MaskEdit"};
constexpr pt::EditRef ID{"IDMEVO_MaskEdit"};
constexpr pt::ComboRef Med{"MedMEVO_ComboBox"};
constexpr pt::CheckRef EnaFab{"EnaFabMEVO_CheckBox"};
constexpr pt::EditRef Fab{"FabMEVO_MaskEdit"};
constexpr pt::EditRef ZSt{"ZStMEVO_MaskEdit"};
constexpr pt::EditRef ZStr{"ZStrMEVO_MaskEdit"};
constexpr pt::CheckRef ZPena{"ZPenaMEVO_CheckBox"};
constexpr pt::EditRef AZP{"AZPMEVO_MaskEdit"};
constexpr pt::EditRef St{"StMEVO_MaskEdit"};
constexpr pt::EditRef StZSt{"StZStMEVO_MaskEdit"};
constexpr pt::DateRef NStD{"NStDMEVO_DateTimePicker"};
constexpr pt::ComboRef Period{"PeriodMEVO_ComboBox"};
constexpr pt::EditRef ErrF{"ErrFMEVO_Edit"};
constexpr pt::CheckRef BVol{"BVolMEVO_CheckBox"};
constexpr pt::CheckRef BVolA{"BVolAMEVO_CheckBox"};
constexpr pt::CheckRef PB{"PBMEVO_CheckBox"};
constexpr pt::CheckRef PBA{"PBAMEVO_CheckBox"};
constexpr pt::CheckRef Fw{"FwMEVO_CheckBox"};
constexpr pt::CheckRef NC{"NCMEVO_CheckBox"};
constexpr pt::CheckRef NCA{"NCAMEVO_CheckBox"};
constexpr pt::CheckRef Bat{"BatMEVO_CheckBox"};
constexpr pt::CheckRef Perm{"PermMEVO_CheckBox"};
constexpr pt::CheckRef Temp{"TempMEVO_CheckBox"};
constexpr pt::ButtonRef ReadBtn{"ReadMEVO_Button"};
constexpr pt::ButtonRef WriteBtn{"WriteMEVO_Button"};
constexpr pt::ButtonRef PCAZPBtn{"PCAZPMEVO_Button"};
constexpr pt::ButtonRef RalBtn{"RalMEVO_Button"};
constexpr pt::ButtonRef MoBtn{"MoMEVO_Button"};

} // namespace

namespace evo {

namespace {
// Medium bytes in the order of the medium combo entries.
const uint8_t kMedia[4] = {0x06, 0x07, 0x16, 0x17};
}

int MediumIndex(uint8_t medium)
{
    for (int i = 0; i < 4; ++i)
        if (kMedia[i] == medium)
            return i;
    // An unknown medium byte selects index 1, the second entry.
    return 1;
}

// An index outside 0..3, such as -1 when nothing is selected, gives 0xFF.
uint8_t MediumByte(int index) { return index >= 0 && index < 4 ? kMedia[index] : 0xFF; }

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    auto u32 = [&](int pos) {
        const auto v = a.u32(pos);
        return v ? std::optional(QString::number(*v)) : std::nullopt;
    };
    TRows r;
    IdentityRows(r, a, h, PAdr, ID, Med, MediumIndex);
    r.text(Fab, a.bcd(21, 6));
    r.text(AZP, a.dateF(29));
    r.text(ZSt, u32(35));
    r.text(ZStr, u32(42));
    r.text(StZSt, u32(48));
    r.text(St, a.dateG(54));
    r.text(NStD, a.dateG(203));
    // Period byte 0 or 1 maps to Yearly or Monthly; any other value gives -1.
    r.index(Period, a.at(208), [](uint8_t p) { return p < 2 ? int(p) : -1; });
    const auto alarms = a.at(212), backward = a.at(213);
    // The hex text puts the backward byte first, then the alarms byte, and is shown only if both
    // bytes are present.
    r.text(ErrF, alarms && backward ? std::optional(Hex2(*backward) + Hex2(*alarms)) : std::nullopt);
    r.bit(BVol, backward, 7);
    r.bit(BVolA, backward, 6);
    r.bit(PB, alarms, 7);
    r.bit(PBA, alarms, 6);
    r.bit(Fw, alarms, 5);
    r.bit(NC, alarms, 4);
    r.bit(NCA, alarms, 3);
    r.checked(Bat, h.status & 0x04);
    r.checked(Perm, h.status & 0x08);
    r.checked(Temp, h.status & 0x10);
    // The clock and the fabrication number are written only when unlocked after this read.
    r.checked(ZPena, false);
    r.enabled(AZP, false);
    r.checked(EnaFab, false);
    r.enabled(Fab, false);
    return r;
}

QDate NextDueDate(const AnswerView &a)
{
    const auto g = a.bytes(203, 2);
    if (!g)
        return {};
    const uint8_t b0 = uint8_t((*g)[0]), b1 = uint8_t((*g)[1]);
    // Day is the low 5 bits of b0. Month is the low 4 bits of b1. The year offset joins the top 3
    // bits of b0 with bits 4..7 of b1 shifted down to bits 3..6. For example, b0 0x8F and b1 0x36
    // give day 15, month 6 and offset 4 | 24 = 28.
    return QDate(2000 + ((b0 >> 5) | ((b1 >> 1) & 0x78)), b1 & 0x0F, b0 & 0x1F);
}

std::optional<uint32_t> Counter32(const QString &fieldText)
{
    const QString t = fieldText.trimmed();
    // At most 10 digits, so v cannot overflow 64 bits before the range check.
    if (t.isEmpty() || t.size() > 10)
        return std::nullopt;
    uint64_t v = 0;
    for (const QChar ch : t) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + uint64_t(ch.unicode() - '0');
    }
    // For example, "4294967296" fits in 10 digits but exceeds 32 bits and is refused, as are "",
    // "12a" and 11-digit text.
    return v <= 0xFFFFFFFFULL ? std::optional(uint32_t(v)) : std::nullopt;
}

} // namespace evo

namespace {

const TPageTable kEvo{
    .tab = 35,
    .caption = QStringLiteral("M-Bus Evo"),
    .controls = {
        pt::Address(PAdr, "Programmable M-Bus primary address"),
        pt::Id(ID),
        pt::Combo(Med, {"Hot water", "Water", "Cold water", "Cold-/Hotwater"}, "&Medium:",
                  "Programmable medium"),
        pt::Check(EnaFab, "Fabr.-N&umber:", "Write a new fabrication number").newRow(),
        pt::MaskEdit(Fab, "!999999999999;1; ", {}, "Fabrication number").disabled(),
        pt::MaskEdit(ZSt, "!9999999999;1; ", "&Counter:", "Counter reading").newRow(),
        pt::MaskEdit(ZStr, "!9999999999;1; ", "Backward:", "Counter of backward flow").readOnly(),
        pt::EditTime(ZPena, "Unlock the clock for writing").newRow(),
        pt::Clock(AZP, "Date/time:", "Current date and time of the meter"),
        pt::MaskEdit(St, "!00/00/00;1; ", "Due date:", "Last due date").readOnly().newRow(),
        pt::MaskEdit(StZSt, "!9999999999;1; ", "Counter at due date:", "Counter at the last due date")
            .readOnly(),
        pt::Date(NStD, "Next due date:", "Next due date (day 1..28)").newRow(),
        pt::Combo(Period, {"Yearly", "Monthly"}, "Period:", "Period of the due dates"),
        pt::Edit(ErrF, "Error flags:", "Error flags of the meter (hexadecimal)").readOnly().newRow(),
        pt::Check(BVol, "Backward volume", "Backward volume").readOnly().newRow().in("Alarms"),
        pt::Check(BVolA, "Backward volume ago", "Backward volume in the past").readOnly().in("Alarms"),
        pt::Check(PB, "Pipe burst", "Pipe burst").readOnly().in("Alarms"),
        pt::Check(PBA, "Pipe burst ago", "Pipe burst in the past").readOnly().in("Alarms"),
        pt::Check(Fw, "Firmware checksum error", "Firmware checksum error").readOnly().in("Alarms"),
        pt::Check(NC, "No consumption", "No consumption").readOnly().in("Alarms"),
        pt::Check(NCA, "No consumption ago", "No consumption in the past").readOnly().in("Alarms"),
        pt::Check(Bat, "Battery error", "Battery error").readOnly().newRow().in("State"),
        pt::Check(Perm, "Permanent error", "Permanent error").readOnly().in("State"),
        pt::Check(Temp, "Temperature error", "Temperature error").readOnly().in("State"),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write data"),
        pt::PcClock(PCAZPBtn, "Fill the date/time field with the clock of the PC"),
        pt::Button(RalBtn, "Reset alarms", "Reset alarms and backward volume"),
        pt::Button(MoBtn, "Show monthly values", "Read and show the monthly values"),
    },
    .read = ReadBtn,
    .write = WriteBtn,
    .decoder = evo::Decode};

const char *const kMsgCounter = "Value too big or invalid! Valid range: 0..4294967295";
const char *const kMsgDueDay = "The day of next due-date must be in the range 1..28 !";
const char *const kMsgFab = "Fabrication number unprogrammed!";

} // namespace

TEvoPage::TEvoPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kEvo)
{
    // The date picker is set beside the rows.
    SetShow([this](const TRows &rows) { Show(rows); });
    SetWrite([this] { return BuildWrite(); });
    OnButton(RalBtn, [this] { ResetAlarms(); });
    OnButton(MoBtn, [this] { ShowMonthlyValues(); });
    // Each checkbox unlocks its listed fields; the first also ties the PC-clock button to the
    // clock field.
    WireClock({.unlock = ZPena, .locked = {AZP}, .pcButton = PCAZPBtn, .clock = AZP});
    WireClock({.unlock = EnaFab, .locked = {Fab}});
    Widget(NStD)->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
}

void TEvoPage::Show(const TRows &rows)
{
    Apply(rows);
    const QDate next = evo::NextDueDate(AnswerView(sio()));
    // With missing bytes or an invalid date, such as month 0, the picker keeps its previous date.
    if (next.isValid())
        Widget(NStD)->setDate(next);
}

TPayload TEvoPage::BuildWrite()
{
    const bool withTime = Widget(ZPena)->isChecked();
    const bool withFab = Widget(EnaFab)->isChecked();
    QLineEdit *counterField = Widget(ZSt);
    QDateEdit *next = Widget(NStD);
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr));
    const QByteArray id = c.Id(Widget(ID));
    const QByteArray clock = withTime ? c.DateTime(Widget(AZP)) : QByteArray();
    const std::optional<uint32_t> counter = evo::Counter32(FieldText(counterField));
    // Every check is run before failing, so all faulty fields are flagged together.
    if (!counter)
        c.Fail(counterField, QString::fromLatin1(kMsgCounter));
    const QDate due = next->date();
    if (due.day() < 1 || due.day() > 28)
        c.Fail(next, QString::fromLatin1(kMsgDueDay));
    const QByteArray fab = withFab ? c.Bcd(Widget(Fab), 12, QString::fromLatin1(kMsgFab)) : QByteArray();
    if (c.failed())
        return c.error();

    const int period = Widget(Period)->currentIndex();
    // The date is formatted as dd.MM.yy for DateTextToMBus. For example, day 5 of month 3 in 2031
    // gives "05.03.31".
    const QString dueText = QStringLiteral("%1.%2.%3")
                                .arg(due.day(), 2, 10, QLatin1Char('0'))
                                .arg(due.month(), 2, 10, QLatin1Char('0'))
                                .arg(due.year() % 100, 2, 10, QLatin1Char('0'));
    const QByteArray dueG = DateTextToMBus(dueText);
    QByteArray data = rec::PrimaryAddress(adr) + rec::IdMedium(id, evo::MediumByte(Widget(Med)->currentIndex()));
    if (withTime)
        data += rec::DateTime(clock);
    // The meter's own records: 0F 06 counter (4 bytes), 0F 05 next due date
    // and period, 0F 03 fabrication number.
    data += rec::Integer({0x0F, 0x06}, *counter, 4);
    // A period of -1, meaning no selection, is sent as 0.
    data += rec::Manufacturer(QByteArray(1, char(0x05)) + dueG + char(period < 0 ? 0 : period));
    if (withFab)
        data += rec::Manufacturer(QByteArray(1, char(0x03)) + fab);
    return c.payload(data);
}

bool TEvoPage::ResetAlarms()
{
    // Alarms first, then (half a second later) the backward volume; then read.
    const bool ok = Sequence(Widget(RalBtn), TAddressCheck::Read,
                             {[this] { return SndUD(0x51, rec::Manufacturer({0x04})); },
                              [this] {
                                  shell().WaitMs(500 - 200);
                                  return SndUD(0x51, rec::Manufacturer({0x07}));
                              }});
    return ok && Read();
}

bool TEvoPage::ShowMonthlyValues()
{
    QStringList lines;
    QList<chart::Reading> readings;
    const bool ok = Sequence(Widget(MoBtn), TAddressCheck::Read, {[this, &lines, &readings] {
                                 // Progress is set to 30 before the request and to 100 once the
                                 // monthly lines, from offset 56 of the answer, and their readings
                                 // are parsed.
                                 shell().SetProgress(30);
                                 if (!ReqUD2())
                                     return false;
                                 lines = mbusw::MonthlyLines(AnswerView(sio()), 56, &readings);
                                 shell().SetProgress(100);
                                 return true;
                             }});
    if (!ok)
        return false;
    // The header is added only after a successful read, so a failed request shows nothing.
    lines.prepend(QString::fromLatin1(mbusw::kMonthlyHeader));
    shell().ShowListWithChart(QString::fromLatin1(mbusw::kMonthlyCaption), lines,
                              chart::FromReadings(QString::fromLatin1(mbusw::kMonthlyCaption), readings));
    return true;
}
