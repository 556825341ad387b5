/*
 * Drives the MBusW page on tab 31: decoding the full telegram, writing address, ID, medium,
 * counter and, when unlocked, clock and next due date, and showing the monthly values as a list
 * with a chart. Each read, the monthly-value read and the connect step first send the selection 7F
 * and only then use the answer. The monthly values come from the same telegram, as 12-byte records
 * from position 49 on, and MonthlyLines turns them into text lines and chart readings.
 */
#include "meters/mbusw.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "pages/connectstep.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr pt::EditRef PAdr{"PAdrMal_MaskEdit"};
constexpr pt::EditRef ID{"IDMal_MaskEdit"};
constexpr pt::ComboRef Med{"MedMal_ComboBox"};
constexpr pt::EditRef ZSt{"ZStMal_MaskEdit"};
constexpr pt::CheckRef ZPena{"ZPenaMal_CheckBox"};
constexpr pt::EditRef AZP{"AZPMal_MaskEdit"};
constexpr pt::EditRef NSt{"NStMal_MaskEdit"};
constexpr pt::EditRef St{"StMal_MaskEdit"};
constexpr pt::EditRef StZSt{"StZStMal_MaskEdit"};
constexpr pt::CheckRef Bat{"BatMal_CheckBox"};
constexpr pt::CheckRef Perm{"PermMal_CheckBox"};
constexpr pt::CheckRef Temp{"TempMal_CheckBox"};
constexpr pt::ButtonRef ReadBtn{"ReadMal_Button"};
constexpr pt::ButtonRef WriteBtn{"WriteMal_Button"};
constexpr pt::ButtonRef PCAZPBtn{"PCAZPMal_Button"};
constexpr pt::ButtonRef MoBtn{"MoMal_Button"};

// The selection of the full telegram (with the monthly values).
const QByteArray kSelectFull = rec::Bytes({0x7F});

} // namespace

namespace mbusw {

// Put at the top of the list after the lines are built, so it never enters the chart readings.
const char *const kMonthlyHeader = "Date------------Volume";
const char *const kMonthlyCaption = "Monthly values";

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    // The medium goes into the Med combo through MediumIndexShort, matching the MediumListShort
    // entries the table fills it with.
    IdentityRows(r, a, h, PAdr, ID, Med, MediumIndexShort);
    // The counter and the counter at the due date are 4 BCD bytes at 21 and 34. The clock is a
    // type F date at 27; the due and next due dates are type G dates at 41 and 47.
    r.text(ZSt, a.bcd(21, 4));
    r.text(AZP, a.dateF(27));
    r.text(StZSt, a.bcd(34, 4));
    r.text(St, a.dateG(41));
    r.text(NSt, a.dateG(47));
    // Status bits 2, 3 and 4 set the battery, permanent and temperature boxes; status 0x0C checks
    // battery and permanent.
    r.checked(Bat, h.status & 0x04);
    r.checked(Perm, h.status & 0x08);
    r.checked(Temp, h.status & 0x10);
    // Every decode locks again: the unlock box is cleared and the clock, both due dates and the
    // due-date counter are disabled.
    r.checked(ZPena, false);
    for (pt::EditRef f : {AZP, St, StZSt, NSt})
        r.enabled(f, false);
    return r;
}

QStringList MonthlyLines(const AnswerView &a, int start, QList<chart::Reading> *readings)
{
    QStringList lines;
    // Each record spans 12 bytes from p: date at p+3, DIF at p+5, VIF at p+7, value at p+8. The
    // loop stops once has(p, 12) fails, at a record whose byte p+2 is not 0x6C, or at a DIF whose
    // low nibble is neither 0x0C (BCD) nor 0x04 (binary). From 49, records start at 49, 61, 73 and
    // so on.
    for (int p = start; a.has(p, 12); p += 12) {
        if (*a.at(p + 2) != 0x6C)
            break;
        const uint8_t dif = *a.at(p + 5);
        const uint8_t vif = *a.at(p + 7);
        const bool bcd = (dif & 0x0F) == 0x0C;
        if (!bcd && (dif & 0x0F) != 0x04)
            break;
        // BCD gives the digits as stored, binary gives the decimal text of the unsigned 32-bit
        // value; both are then formatted through the record's VIF.
        const QString digits = bcd ? *a.bcd(p + 8, 4) : QString::number(*a.u32(p + 8));
        lines << *a.dateG(p + 3) + QStringLiteral("        ") + VifValueText(digits, vif);
        // With a null readings pointer, only the text lines are built.
        if (readings)
            readings->append(chart::Reading{*a.dateG(p + 3), VifNumberText(digits, vif), VifUnit(vif).unit});
    }
    return lines;
}

} // namespace mbusw

namespace {

// Built at namespace scope with mbusw::Decode as its decoder; StZSt starts disabled.
const TPageTable kMBusW{
    .tab = 31,
    .caption = QStringLiteral("MBusW"),
    .controls = {
        pt::Address(PAdr, "Programmable M-Bus primary address"),
        pt::Id(ID),
        pt::Medium(Med, MediumListShort(), "Programmable medium"),
        pt::MaskEdit(ZSt, pt::kMaskId, "&Counter:", "Counter reading"),
        pt::EditTime(ZPena, "Unlock the clock and the next due date for writing").newRow(),
        pt::Clock(AZP, "Date/time:", "Current date and time of the meter").newRow(),
        pt::DueDate(NSt, "Next due date:", "Next due date"),
        pt::DueDate(St, "Due date:", "Last due date"),
        pt::MaskEdit(StZSt, "!99999999;1; ", "Counter at due date:", "Counter at the last due date")
            .disabled(),
        pt::Check(Bat, "Battery error", "Battery error").readOnly().newRow().in("State"),
        pt::Check(Perm, "Permanent error", "Permanent error").readOnly().in("State"),
        pt::Check(Temp, "Temperature error", "Temperature error").readOnly().in("State"),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write data"),
        pt::PcClock(PCAZPBtn, "Fill the date/time field with the clock of the PC"),
        pt::Button(MoBtn, "Show monthly values", "Read and show the monthly values"),
    },
    .read = ReadBtn,
    .write = WriteBtn,
    .decoder = mbusw::Decode};

} // namespace

TMBusWPage::TMBusWPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kMBusW)
{
    // The full telegram follows the selection 7F.
    SetReadSteps({.prepare = [this] {
        // A failed selection ends the read before any request; the 200 ms wait follows only a
        // successful one.
        if (!SndUD(0x51, kSelectFull))
            return false;
        this->shell().WaitMs(200);
        return true;
    }});
    SetWrite([this] { return BuildWrite(); });
    OnButton(MoBtn, [this] { ShowMonthlyValues(); });
    // ZPena unlocks AZP and NSt together, and PCAZPBtn fills AZP with the PC clock.
    WireClock({.unlock = ZPena, .locked = {AZP, NSt}, .pcButton = PCAZPBtn, .clock = AZP});
}

TPayload TMBusWPage::BuildWrite()
{
    // withTime is read once; the clock and next due date are checked only when it is set, so
    // locked fields never fail the write.
    const bool withTime = Widget(ZPena)->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr));
    const QByteArray id = c.Id(Widget(ID));
    // The counter is checked as 8 BCD digits, with kMsgEmptyCounter as the message for an empty
    // field.
    const QByteArray counter = c.Bcd(Widget(ZSt), 8, QString::fromLatin1(kMsgEmptyCounter));
    QByteArray clock, nextDue;
    if (withTime) {
        clock = c.DateTime(Widget(AZP));
        nextDue = c.Date(Widget(NSt));
    }
    if (c.failed())
        return c.error();
    // Address, ID with the medium byte from the combo, and the counter record with 0x13 are
    // written every time.
    QByteArray data = rec::PrimaryAddress(adr) + rec::IdMedium(id, MediumByte(Widget(Med))) + rec::Counter(0x13, counter);
    // The next due date in the meter's own record C2 0F EC 7E (type G date).
    if (withTime)
        data += rec::DateTime(clock) + rec::Bytes({0xC2, 0x0F, 0xEC, 0x7E}) + nextDue;
    return c.payload(data);
}

bool TMBusWPage::ShowMonthlyValues()
{
    QStringList lines;
    QList<chart::Reading> readings;
    // First selects the full telegram, then requests it and parses the monthly values from 49; a
    // failed step returns false and nothing is shown.
    const bool ok = Sequence(Widget(MoBtn), TAddressCheck::Read,
                             {[this] {
                                  shell().SetProgress(30);
                                  return SndUD(0x51, kSelectFull);
                              },
                              [this, &lines, &readings] {
                                  shell().SetProgress(60);
                                  if (!ReqUD2())
                                      return false;
                                  lines = mbusw::MonthlyLines(AnswerView(sio()), 49, &readings);
                                  shell().SetProgress(100);
                                  return true;
                              }});
    if (!ok)
        return false;
    // The header goes in after parsing, so it is in the list but not among the chart readings.
    lines.prepend(QString::fromLatin1(mbusw::kMonthlyHeader));
    shell().ShowListWithChart(QString::fromLatin1(mbusw::kMonthlyCaption), lines,
                              chart::FromReadings(QString::fromLatin1(mbusw::kMonthlyCaption), readings));
    return true;
}

TConnectResult ConnectMBusW(TConnect &c)
{
    const int tab = c.kind().tabs.value(0);
    c.ShowFront(tab);
    c.Identity();
    if (!c.Select(rec::Bytes({0x7F}))) // the data telegram follows this selection
        return TConnectResult::Failed;
    // Decode runs on the answer to the 7F selection, that is, on the full telegram.
    c.Decode(tab);
    return TConnectResult::Done;
}
