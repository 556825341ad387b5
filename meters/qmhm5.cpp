/*
 * Builds the two twin QMHM5 pages from one name table per page and decodes the module's answer
 * into their rows, messages and monthly list. It also runs the exchanges: read, write and monthly
 * values on a page, plus the connect step that reads both modules. Each page exchange is a
 * Sequence of steps: first a selection by the number in the ID field, then requests to address
 * 253. The selection and the open request are only logged through Unchecked; the rest go through
 * Transact. A decode builds rows with DecodeQmhm5, and Show applies them and raises Qmhm5Messages
 * from the current sio answer.
 */
#include "meters/qmhm5.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/separators.h"
#include "codec/tables.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Entry order must match MediumEntry: 0x04 gives 0, 0x0B gives 2, 0x0C gives 3, 0x0F (host) gives
// 4, anything else gives 1.
const QStringList kMedia = {QStringLiteral("Heat (outlet)"), QStringLiteral("Cooling load (outlet)"),
                            QStringLiteral("Cooling load (inlet)"), QStringLiteral("Heat (inlet)"),
                            QStringLiteral("Host")};
const char *const kUnknown = "unknown";
const uint8_t kHostMedium = 0x0F;
const int kBrokenSensor = -3000;

// The controls of the two pages (names ending in QMHM51 on TabSheet33,
// QMHM52 on TabSheet34).
struct TQmhm5Names {
    pt::EditRef PAdr, ID;
    pt::ComboRef Med;
    pt::EditRef AZP, Status;
    pt::CheckRef BatErr, PermErr, TempErr;
    // The readings in the order of kReadingLabels.
    pt::LabelRef reading[10];
    pt::EditRef PB;
    pt::CheckRef AEV;
    // The configuration boxes in the order of kConfigBoxes.
    pt::CheckRef config[4];
    pt::ButtonRef ReadBtn, WriteBtn, MoBtn;
};

const TQmhm5Names kPage1{
    .PAdr = {"PAdrQMHM51_MaskEdit"}, .ID = {"IDQMHM51_MaskEdit"}, .Med = {"MedQMHM51_ComboBox"},
    .AZP = {"AZPQMHM51_MaskEdit"}, .Status = {"StatusQMHM51_Edit"},
    .BatErr = {"BatErrQMHM51_CheckBox"}, .PermErr = {"PermErrQMHM51_CheckBox"}, .TempErr = {"TempErrQMHM51_CheckBox"},
    .reading = {{"EnergyQMHM51_StaticText"}, {"VolumeQMHM51_StaticText"}, {"StTimeQMHM51_StaticText"},
                {"EnergyStQMHM51_StaticText"}, {"VolumeFQMHM51_StaticText"}, {"PowerQMHM51_StaticText"},
                {"VTempQMHM51_StaticText"}, {"RTempQMHM51_StaticText"}, {"DTempQMHM51_StaticText"},
                {"FNumQMHM51_StaticText"}},
    .PB = {"PBQMHM51_Edit"}, .AEV = {"AEVQMHM51_CheckBox"},
    .config = {{"ZKQMHM51_CheckBox"}, {"DLQMHM51_CheckBox"}, {"StEQMHM51_CheckBox"}, {"MwEQMHM51_CheckBox"}},
    .ReadBtn = {"ReadQMHM51_Button"}, .WriteBtn = {"WriteQMHM51_Button"}, .MoBtn = {"MoQMHM51_Button"},
};

const TQmhm5Names kPage2{
    .PAdr = {"PAdrQMHM52_MaskEdit"}, .ID = {"IDQMHM52_MaskEdit"}, .Med = {"MedQMHM52_ComboBox"},
    .AZP = {"AZPQMHM52_MaskEdit"}, .Status = {"StatusQMHM52_Edit"},
    .BatErr = {"BatErrQMHM52_CheckBox"}, .PermErr = {"PermErrQMHM52_CheckBox"}, .TempErr = {"TempErrQMHM52_CheckBox"},
    .reading = {{"EnergyQMHM52_StaticText"}, {"VolumeQMHM52_StaticText"}, {"StTimeQMHM52_StaticText"},
                {"EnergyStQMHM52_StaticText"}, {"VolumeFQMHM52_StaticText"}, {"PowerQMHM52_StaticText"},
                {"VTempQMHM52_StaticText"}, {"RTempQMHM52_StaticText"}, {"DTempQMHM52_StaticText"},
                {"FNumQMHM52_StaticText"}},
    .PB = {"PBQMHM52_Edit"}, .AEV = {"AEVQMHM52_CheckBox"},
    .config = {{"ZKQMHM52_CheckBox"}, {"DLQMHM52_CheckBox"}, {"StEQMHM52_CheckBox"}, {"MwEQMHM52_CheckBox"}},
    .ReadBtn = {"ReadQMHM52_Button"}, .WriteBtn = {"WriteQMHM52_Button"}, .MoBtn = {"MoQMHM52_Button"},
};

// Any page number other than 1 gets page 2's names, so callers pass 1 or 2.
const TQmhm5Names &Names(int page) { return page == 1 ? kPage1 : kPage2; }

// The configuration boxes: caption, bit.
struct ConfigBox {
    const char *caption;
    int bit;
};
// The bits refer to the low byte of the configuration word. DecodeQmhm5 ticks each box from
// uint8_t(word), and the click handler sets or clears the same bit in the PB text.
const ConfigBox kConfigBoxes[4] = {
    {"Meter identification", 2}, {"Flow/power/temp.", 3}, {"Due-date energy", 5}, {"Monthly energy values", 7}};

// The readings, all "unknown" until the first decode.
const char *const kReadingLabels[10] = {"Energy:",      "Volume:",     "Due-date:",    "Energy (D-d):",
                                        "Volume flow:", "Power:",      "Flow temp.",   "Return temp.",
                                        "Diff. temp.",  "Fab. no."};
// Indexes TQmhm5Names::reading and kReadingLabels alike, so all three orders must agree.
enum Reading { Energy, Volume, StTime, EnergySt, VolumeF, Power, VTemp, RTemp, DTemp, FNum };

// Page 1 gets tab 33 and page 2 gets tab 34. No .write or .decoder is set: the constructor wires
// the write button and registers a decoder with the page number bound in. ID and medium are
// read-only or disabled, because Write sends only the primary address and the configuration word.
// The ten readings, the configuration group and the buttons are appended after the fixed controls.
TPageTable MakeTable(int page)
{
    const TQmhm5Names &n = Names(page);
    TPageTable t{
        .tab = 32 + page,
        .controls = {
            pt::Address(n.PAdr, "Primary M-Bus address (0..250): the new address on Write"),
            pt::Id(n.ID, "Identification number the page selects the module by").readOnly().disabled(),
            pt::Combo(n.Med, kMedia, "Medium:", "Medium of the meter").disabled(),
            pt::Clock(n.AZP, "Time:", "Clock of the meter"),
            pt::Edit(n.Status, "State:", "Status byte (hexadecimal)").readOnly(),
            pt::Check(n.BatErr, "low battery", "Status bit 2").readOnly().newRow().in("Errors"),
            pt::Check(n.PermErr, "Perm. error", "Status bit 3").readOnly().in("Errors"),
            pt::Check(n.TempErr, "Temp. error", "Status bit 4").readOnly().in("Errors"),
        },
        .columns = 2,
        .read = n.ReadBtn};
    for (int i = 0; i < 10; ++i)
        t.controls.push_back(pt::Static(n.reading[i], QLatin1String(kReadingLabels[i])).in("Readings"));
    t.controls.push_back(pt::Edit(n.PB, "Perm. blocks:", "Telegram configuration word (hexadecimal)")
                             .readOnly()
                             .disabled()
                             .in("Telegram configuration"));
    t.controls.push_back(pt::Check(n.AEV, "Act. energy/volume", "Always in the telegram")
                             .disabled()
                             .in("Telegram configuration"));
    for (int i = 0; i < 4; ++i)
        t.controls.push_back(pt::Check(n.config[i], QLatin1String(kConfigBoxes[i].caption),
                                       QStringLiteral("Record block in the M-Bus telegram"))
                                 .in("Telegram configuration"));
    t.controls.insert(t.controls.end(), {
        pt::Button(n.ReadBtn, "&Read", "Read data"),
        pt::Button(n.WriteBtn, "&Write", "Write primary address and telegram configuration"),
        pt::Button(n.MoBtn, "&Monthly values", "Show energy values of last 13 month"),
    });
    return t;
}

// Each table is built once, on first use, and lives as a function-local static, so the returned
// reference stays valid for the page.
const TPageTable &Table(int page)
{
    static const TPageTable page1 = MakeTable(1);
    static const TPageTable page2 = MakeTable(2);
    return page == 1 ? page1 : page2;
}

int MediumEntry(uint8_t medium)
{
    switch (medium) {
    case 0x04: return 0;
    case 0x0B: return 2;
    case 0x0C: return 3;
    case kHostMedium: return 4;
    default: return 1;
    }
}

std::optional<QString> Value(std::optional<qint64> v, std::optional<uint8_t> vif)
{
    if (!v || !vif)
        return std::nullopt;
    return Qmhm5ValueText(*v, *vif);
}

// The VIF is read at vifPos and four BCD bytes from dataPos. Callers pass dataPos = vifPos + 1,
// for example energy with its VIF at 20 and digits 21 to 24.
std::optional<QString> BcdValue(const AnswerView &a, int vifPos, int dataPos)
{
    const auto digits = a.bcd(dataPos, 4);
    const auto vif = a.at(vifPos);
    if (!digits || !vif)
        return std::nullopt;
    return VifValueText(*digits, *vif);
}

// A temperature: below -3000 (and on page 2 exactly -3000 for the return
// temperature) the sensor is broken and the text is "--- " and the unit.
std::optional<QString> Temperature(const AnswerView &a, int vifPos, bool brokenAtLimit)
{
    // The signed 16-bit value follows the VIF byte. For example, -3001 is always shown as broken.
    // -3000 is broken only with brokenAtLimit, which DecodeQmhm5 sets for page 2's return
    // temperature. -2999 is shown as a value.
    const auto v = a.s16(vifPos + 1);
    const auto vif = a.at(vifPos);
    if (!v || !vif)
        return std::nullopt;
    if (*v < kBrokenSensor || (brokenAtLimit && *v == kBrokenSensor))
        return QStringLiteral("--- ") + VifUnit(*vif).unit;
    return Qmhm5ValueText(*v, *vif);
}

// The word is the two bytes at L()+2 and L()+3, low byte first: 0x34 then 0x12 gives 0x1234.
// Without L() or either byte there is no word.
std::optional<uint16_t> ConfigWord(const AnswerView &a)
{
    const auto l = a.L();
    if (!l)
        return std::nullopt;
    const auto lo = a.at(*l + 2), hi = a.at(*l + 3);
    if (!lo || !hi)
        return std::nullopt;
    return uint16_t(*lo | (*hi << 8));
}

} // namespace

// The magnitude goes through VifNumberText and the minus sign is put back in front afterwards, so
// for example -5 keeps its sign before the digits. An empty unit adds no trailing blank.
QString Qmhm5ValueText(qint64 value, uint8_t vif)
{
    const QString number = VifNumberText(QString::number(qAbs(value)), vif);
    const QString unit = VifUnit(vif).unit;
    const QString text = (value < 0 ? QStringLiteral("-") : QString()) + number;
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

// Text that is not hex, or is empty, counts as 0, and the result is four uppercase hex digits. For
// example, "0004" with bit 3 on gives "000C", and "zz" with bit 7 on gives "0080".
QString Qmhm5ConfigText(const QString &word, int bit, bool on)
{
    bool ok = false;
    uint v = word.trimmed().toUInt(&ok, 16);
    if (!ok)
        v = 0;
    v = on ? (v | (1u << bit)) : (v & ~(1u << bit));
    return QStringLiteral("%1").arg(v & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// Status, configuration and identity rows are filled before the host check, so a host-mode answer
// still gets them. The clock is read at 21 in host mode and at 33 otherwise, and the readings get
// no rows in host mode.
TRows DecodeQmhm5(const AnswerView &a, const TLinkHeader &h, int page)
{
    const TQmhm5Names &n = Names(page);
    TRows r;
    r.text(n.Status, Hex2(h.status));
    r.checked(n.BatErr, h.status & 0x04);
    r.checked(n.PermErr, h.status & 0x08);
    r.checked(n.TempErr, h.status & 0x10);
    const auto word = ConfigWord(a);
    r.text(n.PB, word ? std::optional(QStringLiteral("%1").arg(*word, 4, 16, QLatin1Char('0')).toUpper()) : std::nullopt);
    // AEV and the four boxes use only the word's low byte; AEV is bit 0.
    r.bit(n.AEV, word ? std::optional<uint8_t>(uint8_t(*word)) : std::nullopt, 0);
    for (int i = 0; i < 4; ++i)
        r.bit(n.config[i], word ? std::optional<uint8_t>(uint8_t(*word)) : std::nullopt, kConfigBoxes[i].bit);
    IdentityRows(r, a, h, n.PAdr, n.ID, n.Med, MediumEntry);

    const bool host = h.medium == kHostMedium;
    r.text(n.AZP, a.dateF(host ? 21 : 33));
    if (host)
        return r;
    r.text(n.reading[Energy], BcdValue(a, 20, 21));
    r.text(n.reading[Volume], BcdValue(a, 26, 27));
    r.text(n.reading[FNum], a.bcd(48, 4));
    // Volume flow is an unsigned 24-bit value at 84 with its VIF at 83, and power an unsigned
    // 32-bit value at 101 with its VIF at 100. Both go through Value, so the VIF's decimals and
    // unit apply.
    const auto flow = a.u24(84);
    r.text(n.reading[VolumeF], Value(flow ? std::optional<qint64>(*flow) : std::nullopt, a.at(83)));
    r.text(n.reading[VTemp], Temperature(a, 88, false));
    r.text(n.reading[RTemp], Temperature(a, 92, page == 2));
    r.text(n.reading[DTemp], Temperature(a, 96, false));
    const auto power = a.u32(101);
    r.text(n.reading[Power], Value(power ? std::optional<qint64>(*power) : std::nullopt, a.at(100)));
    r.text(n.reading[EnergySt], BcdValue(a, 106, 107));
    r.text(n.reading[StTime], a.dateG(113));
    return r;
}

// Host mode yields the host message and nothing else. Otherwise the flow and return temperatures
// are reread at 89 and 93, just after the VIFs DecodeQmhm5 uses at 88 and 92. Either one below
// -3000 gives a single broken-sensor message; unlike the page 2 display, exactly -3000 gives none.
// The mounting message needs both status bits 0x08 and 0x10, so 0x18 or 0x1C trigger it but 0x10
// does not.
QList<TRecordingMessageService::Message> Qmhm5Messages(const AnswerView &a, const TLinkHeader &h)
{
    QList<TRecordingMessageService::Message> m;
    const QString error = QStringLiteral("Error");
    if (h.medium == kHostMedium) {
        m.append({error, QStringLiteral("QMHM5 module is in host mode. No meter detected.\r\n"
                                        "Please connect the QMHM5 module to the meter!")});
        return m;
    }
    const auto flowT = a.s16(89), returnT = a.s16(93);
    if ((flowT && *flowT < kBrokenSensor) || (returnT && *returnT < kBrokenSensor))
        m.append({error, QStringLiteral("Temperature sensor broken!")});
    if ((h.status & 0x18) == 0x18)
        m.append({error, QStringLiteral("Please check the mounting of the module\r\nand the error state of the meter!")});
    return m;
}

// A non-host answer starts with a header carrying the date at 118. Then 13 value lines follow,
// with the VIF at 132 + 7k and digits at 133 + 7k; k = 12 reads VIF 216 and digits 217 to 220. An
// unreadable value becomes an empty line, so there are always 13 value lines.
QStringList Qmhm5MonthlyLines(const AnswerView &a, const TLinkHeader &h, QList<chart::Reading> *readings)
{
    QStringList lines;
    const QString until = h.medium != kHostMedium ? a.dateG(118).value_or(QString()) : QString();
    if (h.medium != kHostMedium)
        lines << QStringLiteral("Energy monthly ascending until ") + until;
    const QDate last = chart::ParseDate(until);
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    for (int k = 0; k < 13; ++k) {
        lines << BcdValue(a, 132 + 7 * k, 133 + 7 * k).value_or(QString());
        if (!readings)
            continue;
        // The last value is of the list's month, the ones before a month earlier each.
        QString month = QStringLiteral("Month %1").arg(k + 1);
        // k = 0 is labelled twelve months before the list's date and k = 12 with the list's own
        // month. Without a valid date the label is "Month k+1".
        if (last.isValid()) {
            const QDate d = last.addMonths(k - 12);
            month = two(d.day()) + DateSeparator() + two(d.month()) + DateSeparator() + two(d.year() % 100);
        }
        const auto digits = a.bcd(133 + 7 * k, 4);
        const auto vif = a.at(132 + 7 * k);
        readings->append(chart::Reading{month, digits && vif ? VifNumberText(*digits, *vif) : QString(), vif ? VifUnit(*vif).unit : QString()});
    }
    return lines;
}

// ------------------------------------------------------------------ page

TQmhm5Page::TQmhm5Page(TShell &shell, QObject *owner, int page)
    : TTablePage(shell, owner, Table(page)), m_page(page)
{
    const TQmhm5Names &n = Names(page);
    // Every reading label shows "unknown" until a decode gives it a row.
    for (pt::LabelRef r : n.reading)
        Widget(r)->setText(QLatin1String(kUnknown));
    for (int i = 0; i < 4; ++i) {
        const int bit = kConfigBoxes[i].bit;
        // Each box edits its own bit in the PB text. Write later parses that text, so box changes
        // reach the meter only through PB.
        connect(Widget(n.config[i]), &QCheckBox::clicked, this, [this, bit](bool on) {
            QLineEdit *pb = Widget(Names(m_page).PB);
            pb->setText(Qmhm5ConfigText(pb->text(), bit, on));
        });
    }
    // The decoder for this tab carries the page number, and its rows pass through Show, so the
    // caption and messages follow every registered decode.
    RegisterRows(
        table().tab, [page](const AnswerView &a, const TLinkHeader &h) { return DecodeQmhm5(a, h, page); },
        [this](const TRows &rows) { Show(rows); });
    SetRead([this] { return ReadSelected(); });
    OnButton(n.WriteBtn, [this] { Write(); });
    OnButton(n.MoBtn, [this] { MonthlyValues(); });
}

// Decodes whatever answer sio holds at the moment of the call.
void TQmhm5Page::Decode() { Show(DecodeQmhm5(AnswerView(sio()), TLinkHeader::From(sio()), m_page)); }

// The messages come from sio's current answer, not from rows, so both agree only when rows were
// decoded from that same answer.
void TQmhm5Page::Show(const TRows &rows)
{
    shell().SetTabCaption(table().tab, QStringLiteral("QMHM5-&%1").arg(m_page));
    const AnswerView a(sio());
    const TLinkHeader h = TLinkHeader::From(sio());
    Apply(rows);
    for (const auto &m : Qmhm5Messages(a, h))
        ShowMessage(m.caption, m.text);
}

// The receive logs are cleared only while the link is idle. The request's answer is logged but
// never checked, so only a stopped link returns false and a silent selection still lets a sequence
// go on.
bool TQmhm5Page::Unchecked(const std::function<void()> &request)
{
    if (!sio().Busy()) {
        sio().RxAllHex.clear();
        sio().RxFrameHex.clear();
    }
    request();
    shell().LogTransmitFrame();
    shell().LogReceiveFrame();
    return sio().Status() != LinkStatus::Stopped; // 1: the window is closing
}

// Selection by the identification number of the page's ID field: the pairs
// of characters 7-8, 5-6, 3-4 and 1-2 as hex bytes, least significant first.
bool TQmhm5Page::SelectById()
{
    const QString id = FieldText(Widget(Names(m_page).ID)).trimmed();
    uint8_t b[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // For example, ID "12345678" gives b = {0x78, 0x56, 0x34, 0x12}, passed to SndSelect in
        // that order. Any length other than 8, or a pair that is not hex, aborts with kMsgEmptyId
        // before anything is sent.
        const auto v = HexByte(id.mid(6 - 2 * i, 2));
        if (id.size() != 8 || !v) {
            ShowMessage(QStringLiteral("Aborting"), QString::fromLatin1(kMsgEmptyId));
            return false;
        }
        b[i] = *v;
    }
    return Unchecked([&] { sio().SndSelect(b[0], b[1], b[2], b[3]); });
}

bool TQmhm5Page::ReadSelected()
{
    // Selected by its ID, the module opens the meter's telegram with 0F 02 7A AD 00.
    static const QByteArray openData = rec::Manufacturer({0x02, 0x7A, 0xAD, 0x00});
    // The three steps are the selection, the open request (logged only), then the UD2 request,
    // which is decoded only when Transact succeeds.
    return Sequence(Widget(Names(m_page).ReadBtn), TAddressCheck::Read,
                    {[this] {
                         shell().SetProgress(30);
                         return SelectById();
                     },
                     [this] { return Unchecked([this] { sio().SndUD(253, 0x51, openData); }); },
                     [this] {
                         if (!Transact([this] { sio().ReqUD2(253); }))
                             return false;
                         shell().ShowHeader();
                         Decode();
                         shell().SetProgress(100);
                         return true;
                     }});
}

bool TQmhm5Page::Write()
{
    uint8_t address = 0;
    uint16_t word = 0;
    const TQmhm5Names &n = Names(m_page);
    // address and word are captured by reference: the first step sets them and the later steps
    // send them.
    return Sequence(Widget(n.WriteBtn), TAddressCheck::Read,
                    {[&] {
                         shell().SetProgress(30);
                         TChecks c;
                         address = c.Address(Widget(n.PAdr));
                         c.NotBlank(Widget(n.ID), QString::fromLatin1(kMsgEmptyId));
                         if (c.failed()) {
                             const TPayload e = c.error();
                             InputError(e.focus(), e.text());
                             return false;
                         }
                         // With no ok flag, PB text that is not hex becomes word 0, and that 0 is
                         // sent.
                         word = uint16_t(Widget(n.PB)->text().trimmed().toUInt(nullptr, 16));
                         shell().SetProgress(60);
                         return SelectById();
                     },
                     [&] { return Transact([&] { sio().SndUD(253, 0x51, rec::PrimaryAddress(address)); }); },
                     [&] {
                         // 500 ms after the address (the sequence waited 200 already); no new selection.
                         shell().WaitMs(300);
                         // The word goes low byte first: 0x12A4 is sent as 02 78 A4 12.
                         const QByteArray config = rec::Manufacturer({0x02, 0x78, word & 0xFF, word >> 8});
                         if (!Transact([&] { sio().SndUD(253, 0x51, config); }))
                             return false;
                         shell().SetProgress(100);
                         // With auto readout on, a full read follows after two seconds.
                         if (shell().AutoReadout()) {
                             shell().WaitMs(2000);
                             Read();
                         }
                         return true;
                     }});
}

bool TQmhm5Page::MonthlyValues()
{
    bool read = false;
    // The list is built only when the read inside the sequence succeeded, and it uses the answer
    // that read left in sio.
    Sequence(Widget(Names(m_page).MoBtn), TAddressCheck::Read, {[&] { return read = Read(); }});
    if (!read)
        return false;
    const AnswerView a(sio());
    QList<chart::Reading> readings;
    const QStringList lines = Qmhm5MonthlyLines(a, TLinkHeader::From(sio()), &readings);
    shell().ShowListWithChart(QStringLiteral("Monthly values"), lines, chart::FromReadings(QStringLiteral("Monthly values"), readings));
    return true;
}

// The module (and its twin at the next identification number) is read at
// 253 after a selection by the identification number.
TConnectResult ConnectQmhm5(TConnect &c)
{
    TMB_Sio &s = c.sio();
    TShell &shell = c.shell();
    // QList::value yields 0 when the kind lists fewer tabs.
    const int firstTab = c.kind().tabs.value(0), secondTab = c.kind().tabs.value(1);
    c.ShowFront(firstTab);
    c.Identity();
    // Identification bytes from IdText, most significant first.
    uint8_t id[4] = {0, 0, 0, 0};
    // Four hex pairs of IdText, most significant first, are passed to SndSelect reversed, the same
    // byte order SelectById sends. A pair that is not hex becomes 0.
    for (int i = 0; i < 4; ++i)
        id[i] = uint8_t(s.IdText.mid(2 * i, 2).toUInt(nullptr, 16));
    const QByteArray openData = rec::Bytes({0x0F, 0x02, 0x7A, 0xAD, 0x00});
    const auto clearHex = [&s] {
        s.RxAllHex.clear();
        s.RxFrameHex.clear();
    };
    // The hex logs are cleared before each request, so each log holds one exchange. Fails as soon
    // as either Further fails.
    const auto readModule = [&] {
        clearHex();
        if (!c.Further([&] { s.SndUD(253, 0x51, openData); }))
            return false;
        clearHex();
        return c.Further([&] { s.ReqUD2(253); });
    };
    // The selection is logged, not evaluated.
    const auto select = [&] {
        clearHex();
        s.SndSelect(id[3], id[2], id[1], id[0]);
        shell.LogTransmitFrame();
        shell.LogReceiveFrame();
    };

    select();
    if (s.Status() == LinkStatus::Stopped)
        return TConnectResult::Failed; // the window is closing
    if (!readModule())
        return TConnectResult::Failed;
    c.Decode(firstTab);

    // A second module is tried only when the first is not in host mode. Its ID is the first ID
    // with the least significant byte plus one, tried 200 ms later: 12345678 gives 12345679, and
    // an ID ending in FF wraps to 00 with no carry.
    if (s.Medium != 0x0F) {
        id[3] = uint8_t(id[3] + 1);
        shell.WaitMs(200);
        select();
        if (s.Status() == LinkStatus::Stopped)
            return TConnectResult::Failed;
        // A status other than Ok and Stopped leaves the second tab unread, and the step still
        // returns Done.
        if (s.Status() == LinkStatus::Ok) { // no second module: skipped silently
            if (!readModule())
                return TConnectResult::Failed;
            c.Show(secondTab);
            c.Decode(secondTab);
        }
        clearHex();
    }
    return TConnectResult::Done;
}
