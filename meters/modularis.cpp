/*
 * Describes the Modularis page as a table of controls, decodes a meter answer into rows for those
 * controls, and builds the write payload from them. The decoder named in kModularis fills
 * identity, counter, date and status rows from fixed answer offsets, then unticks ZPena and
 * disables the clock and due-date fields. BuildWrite checks every field through one TChecks and
 * appends the clock and due dates only while ZPena is ticked. A separate button sends a single
 * manufacturer record for write protection.
 */
#include "meters/modularis.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr pt::EditRef PAdr{"PAdrMod_MaskEdit"};
constexpr pt::EditRef ID{"IDMod_MaskEdit"};
constexpr pt::ComboRef Med{"MedMod_ComboBox"};
constexpr pt::EditRef Fab{"FabMod_MaskEdit"};
constexpr pt::EditRef ZSt{"ZStMod_MaskEdit"};
constexpr pt::EditRef Wert{"WertMod_MaskEdit"};
constexpr pt::CheckRef ZPena{"ZPenaMod_CheckBox"};
constexpr pt::EditRef AZP{"AZPMod_MaskEdit"};
constexpr pt::EditRef St{"StMod_MaskEdit"};
constexpr pt::EditRef StZSt{"StZStMod_MaskEdit"};
constexpr pt::EditRef NSt{"NStMod_MaskEdit"};
constexpr pt::EditRef Status{"StatusMod_Edit"};
constexpr pt::CheckRef SS{"SSMod_CheckBox"};
constexpr pt::CheckRef Eerr{"EerrMod_CheckBox"};
constexpr pt::CheckRef Gerr{"GerrMod_CheckBox"};
constexpr pt::CheckRef Comerr{"ComerrMod_CheckBox"};
constexpr pt::CheckRef Manip{"ManipMod_CheckBox"};
constexpr pt::ButtonRef ReadBtn{"ReadMod_Button"};
constexpr pt::ButtonRef WriteBtn{"WriteMod_Button"};
constexpr pt::ButtonRef PCAZP{"PCAZPMod_Button"};
constexpr pt::ButtonRef SSBtn{"SSMod_Button"};

// Fab, Wert and StZSt are read-only or disabled here, and BuildWrite never reads them, so they
// only ever show decoded values.
const TPageTable kModularis{
    .tab = 23,
    .caption = QStringLiteral("Mod&ularis"),
    .controls = {
        pt::Address(PAdr, "Programmable M-Bus primary address"),
        pt::Id(ID),
        pt::Combo(Med, {"Hot water", "Water", "Cold water"}, "&Medium:", "Programmable medium"),
        pt::MaskEdit(Fab, pt::kMaskId, "Fabr.-Number:", "Fabrication number").readOnly(),
        pt::MaskEdit(ZSt, pt::kMaskId, "&Counter:", "Counter reading (volume)").newRow(),
        pt::MaskEdit(Wert, "!9999;1; ", "Pulse multiplier:", "Pulse multiplier of the meter").readOnly(),
        pt::EditTime(ZPena, "Unlock the clock and the due dates for writing").newRow(),
        pt::Clock(AZP, "Date/time:", "Current date and time of the meter").newRow(),
        pt::DueDate(St, "Due date:", "Last due date"),
        pt::MaskEdit(StZSt, pt::kMaskId, "Counter at due date:", "Counter at the last due date").disabled(),
        pt::DueDate(NSt, "Next due date:", "Next due date"),
        pt::Edit(Status, "State:", "Status byte of the meter").readOnly().newRow(),
        pt::Check(SS, "Write protection", "Write protection").readOnly().newRow().in("State"),
        pt::Check(Eerr, "EEPROM error", "EEPROM error").readOnly().in("State"),
        pt::Check(Gerr, "Device error", "Device error").readOnly().in("State"),
        pt::Check(Comerr, "Communication error", "Communication error").readOnly().in("State"),
        pt::Check(Manip, "Manipulation", "Manipulation detected").readOnly().in("State"),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write data"),
        pt::PcClock(PCAZP, "Fill the date/time field with the clock of the PC"),
        pt::Button(SSBtn, "Writ&e protect", "Enable write protection"),
    },
    .read = ReadBtn,
    .write = WriteBtn,
    .decoder = modularis::Decode};

} // namespace

namespace modularis {

// Only 0x06 and 0x16 have entries of their own; every other byte maps to entry 1. A round trip
// through MediumByte therefore turns any unknown medium into 0x07.
int MediumIndex(uint8_t medium) { return medium == 0x06 ? 0 : medium == 0x16 ? 2 : 1; }

uint8_t MediumByte(int index) { return index == 0 ? 0x06 : index == 2 ? 0x16 : 0x07; }

// Each AnswerView getter returns an optional that r.text takes as it is, so a field the answer
// does not hold yields no value rather than a wrong one.
TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    IdentityRows(r, a, h, PAdr, ID, Med, MediumIndex);
    r.text(ZSt, a.bcd(21, 4));
    r.text(AZP, a.dateF(27));
    r.text(St, a.dateG(33));
    r.text(StZSt, a.bcd(37, 4));
    r.text(NSt, a.dateG(44));
    r.text(Fab, a.bcd(48, 4));
    // The multiplier: the two bytes before the last user-data byte.
    const std::optional<uint16_t> mult = a.L() ? a.u16(*a.L() + 1) : std::nullopt;
    r.text(Wert, mult ? std::optional(QString::number(*mult)) : std::nullopt);
    r.text(Status, Hex2(h.status));
    // The hex status goes to Status as a whole; each check takes one bit: 0x02 write protection,
    // 0x20 EEPROM, 0x08 device, 0x10 communication, 0x40 manipulation.
    r.checked(SS, h.status & 0x02);
    r.checked(Eerr, h.status & 0x20);
    r.checked(Gerr, h.status & 0x08);
    r.checked(Comerr, h.status & 0x10);
    r.checked(Manip, h.status & 0x40);
    // Clock and dates are written only when unlocked after this read.
    r.checked(ZPena, false);
    // StZSt is disabled here with the others but is not in the constructor's WireClock list, and
    // the table also marks it disabled.
    for (pt::EditRef f : {AZP, St, StZSt, NSt})
        r.enabled(f, false);
    return r;
}

} // namespace modularis

TModularisPage::TModularisPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kModularis)
{
    SetWrite([this] { return BuildWrite(); });
    OnButton(SSBtn, [this] { WriteProtect(); });
    // ZPena guards exactly the three fields BuildWrite sends only when ZPena is ticked; PCAZP
    // targets AZP.
    WireClock({.unlock = ZPena, .locked = {AZP, St, NSt}, .pcButton = PCAZP, .clock = AZP});
}

// All checks run before any bytes are built; on the first failure the error payload is returned
// instead of a frame. The frame order is primary address, ID with medium, counter, then optionally
// clock, due date and next due date.
TPayload TModularisPage::BuildWrite()
{
    const bool withTime = Widget(ZPena)->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr));
    const QByteArray id = c.Id(Widget(ID));
    const QByteArray counter = c.Bcd(Widget(ZSt), 8, QString::fromLatin1(kMsgEmptyCounter));
    QByteArray clock, due, nextDue;
    // The dates are checked only when they will be sent, so a bad value in a locked field never
    // blocks a write.
    if (withTime) {
        clock = c.DateTime(Widget(AZP));
        due = c.Date(Widget(St), QStringLiteral("Invalid or empty due-date!"));
        nextDue = c.Date(Widget(NSt));
    }
    if (c.failed())
        return c.error();
    // The combo index is not checked; MediumByte maps any index other than 0 and 2, including -1,
    // to 0x07.
    const uint8_t medium = modularis::MediumByte(Widget(Med)->currentIndex());
    // The counter goes as the value of storage 1 (44 13), its 8 BCD digits as they are.
    QByteArray data = rec::PrimaryAddress(adr) + rec::IdMedium(id, medium) + rec::Bytes({0x44, 0x13}) + counter;
    if (withTime)
        data += rec::DateTime(clock) + rec::DueDate(due) + rec::YearlyDue(nextDue);
    return c.payload(data);
}

// No field checks run here; the payload is one manufacturer record with 0x55, and the result is
// whatever PageCommand returns.
bool TModularisPage::WriteProtect()
{
    return PageCommand({.button = Widget(SSBtn), .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
}
