/*
 * Builds and drives the two pages of the optical interface, the heat-meter page on tab 2 and the
 * cooling page on tab 19, each from its own name set and page table. A read selects the
 * interface's telegram, checks the manufacturer and the answer length, then decodes with
 * DecodeHeatMeter or DecodeCoolingMeter. The resulting rows go to Show, which splits them between
 * the page and the main window's ID field. A write gathers the page's inputs into a TOptoWrite and
 * turns them into telegrams, each with its own CI, through OpticalWriteTelegrams; they are sent
 * one by one. ConnectOptical fills the tabs of the other slaves the interface reports at address
 * 254.
 */
#include "pages/optical.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "shell/core/devicekinds.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <memory>

namespace {

// The controls of the heat-meter page (names ending in Opto, TabSheet2) and
// of the cooling page (Optok, TabSheet19). The ID field with its check box
// and button belongs to the main window's identity area of each tab.
struct TOpticalNames {
    pt::EditRef PAdr, Status;
    pt::CheckRef Upd, Typ, Err, ErrCom, ErrApp, ErrEE;
    pt::ButtonRef ReadBtn, WriteBtn, UpdateBtn;
    // Plain names rather than refs: these controls live outside the page, so they are looked up in
    // the main window through shellControl.
    const char *id, *idEnable, *useFabNo;   // main-window controls
};

const TOpticalNames kHeatNames{
    .PAdr = {"PAdrOpto_MaskEdit"}, .Status = {"StatusOpto_Edit"},
    .Upd = {"UpdOpto_Checkbox"}, .Typ = {"TypOpto_CheckBox"}, .Err = {"ErrOpto_Checkbox"},
    .ErrCom = {"ErrCom_CheckBox"}, .ErrApp = {"ErrApp_CheckBox"}, .ErrEE = {"ErrEE_CheckBox"},
    .ReadBtn = {"ReadOpto_Button"}, .WriteBtn = {"WriteOpto_Button"}, .UpdateBtn = {"ODatenUpdate_Button"},
    .id = "IDOpto_MaskEdit", .idEnable = "IDOEna_CheckBox", .useFabNo = "IDOSSEnable_Button",
};

const TOpticalNames kCoolingNames{
    .PAdr = {"PAdrOptok_MaskEdit"}, .Status = {"StatusOptok_Edit"},
    .Upd = {"UpdOptok_CheckBox"}, .Typ = {"TypOptok_CheckBox"}, .Err = {"ErrOptok_CheckBox"},
    .ErrCom = {"ErrComk_CheckBox"}, .ErrApp = {"ErrAppk_CheckBox"}, .ErrEE = {"ErrEEk_CheckBox"},
    .ReadBtn = {"ReadOptok_Button"}, .WriteBtn = {"WriteOptok_Button"}, .UpdateBtn = {"OkDatenUpdate_Button"},
    .id = "IDOptok_MaskEdit", .idEnable = "IDOkEna_CheckBox", .useFabNo = "IDOkSSEnable_Button",
};

// Every per-variant lookup goes through here, keyed by the page's m_cooling flag.
const TOpticalNames &Names(bool cooling) { return cooling ? kCoolingNames : kHeatNames; }

// Value texts: (control, VIF position, value position).
struct TValueAt {
    pt::LabelRef name;
    int vif;
    int value;
};
constexpr pt::LabelRef Energy{"EnergyOpto_StaticText"}, Volume{"VolumeOpto_StaticText"},
    DueDate{"DueDateOpto_StaticText"}, DueEnergy{"DueEnergyOpto_StaticText"}, Flow{"FlowOpto_StaticText"},
    Power{"PowerOpto_StaticText"}, FlowTemp{"FlowTempOpto_StaticText"}, ReturnTemp{"ReturnTempOpto_StaticText"},
    DiffTemp{"DiffTempOpto_StaticText"}, Fab{"FabOpto_StaticText"};
constexpr pt::LabelRef EnergyK{"EnergyOptok_StaticText"}, FabK{"FabOptok_StaticText"};

// Positions are answer indexes read by OpticalValueText: one VIF byte, then four BCD bytes. The
// heat entries therefore sit six bytes apart, e.g. energy VIF at 20 with digits 21..24, then
// volume VIF at 26.
const TValueAt kHeatValues[] = {
    {Energy, 20, 21},   {Volume, 26, 27},   {DueEnergy, 36, 37},  {Flow, 42, 43},  {Power, 48, 49},
    {FlowTemp, 54, 55}, {ReturnTemp, 60, 61}, {DiffTemp, 66, 67}, {Fab, 72, 73},
};
// The cooling answer carries only energy and fabrication number, at the same first two positions
// as the heat answer.
const TValueAt kCoolingValues[] = {
    {EnergyK, 20, 21},
    {FabK, 26, 27},
};

// Interface status shared by both pages: the type box, the status text and
// the update-rate and four error boxes.
void StatusRows(TRows &r, const TLinkHeader &h, const TOpticalNames &n)
{
    const uint8_t s = h.status;
    // Cooling is reported only when status bit 0x20 is set and the version is above 9; with the
    // bit set on version 9 or lower, the box keeps its other caption.
    const bool coolingVariant = (s & 0x20) && h.version > 9;
    r.text(n.Typ, coolingVariant ? QStringLiteral("Cooling available") : QStringLiteral("Typ: kaz7plus"));
    r.text(n.Status, Hex2(s));
    r.checked(n.Upd, s & 0x40);
    r.checked(n.Typ, s & 0x20);
    r.checked(n.ErrCom, s & 0x10);
    r.checked(n.Err, s & 0x08);
    r.checked(n.ErrEE, s & 0x04);
    // The application error needs the two low bits to equal 0x02 exactly, so a status ending in
    // 0x01 or 0x03 leaves the box clear.
    r.checked(n.ErrApp, (s & 0x03) == 0x02);
}

} // namespace

std::optional<QString> OpticalValueText(const AnswerView &a, int vifAt, int valueAt)
{
    // A missing VIF byte or four unreadable BCD bytes yields no value for the row instead of a
    // text.
    const auto vif = a.at(vifAt);
    const auto digits = a.bcd(valueAt, 4);
    if (!vif || !digits)
        return std::nullopt;
    return VifValueText(*digits, *vif);
}

std::optional<QString> OpticalDueDate(const AnswerView &a, int at)
{
    const auto b0 = a.at(at), b1 = a.at(at + 1);
    if (!b0 || !b1)
        return std::nullopt;
    // The day is in the low five bits of the first byte and the month in the low four of the
    // second. The year takes the first byte's top three bits as its low bits and the second byte's
    // top four bits as bits 3..6. Example: bytes 0x2F 0x1C give day 15, month 12 and year 1 | 8 =
    // 9, printed as 15.12.09.
    const int day = *b0 & 0x1F;
    const int month = *b1 & 0x0F;
    const int year = (*b0 >> 5) | ((*b1 >> 1) & 0x78);
    return QStringLiteral("%1.%2.%3").arg(day).arg(month).arg(year, 2, 10, QLatin1Char('0'));
}

TRows DecodeHeatMeter(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    StatusRows(r, h, kHeatNames);
    r.text(kHeatNames.PAdr, a.decimal(5));
    // The ID row is named after the main-window field; Show routes it there instead of to the
    // page.
    r.text(QString::fromLatin1(kHeatNames.id), h.idText());
    for (const TValueAt &v : kHeatValues)
        r.text(v.name, OpticalValueText(a, v.vif, v.value));
    // The due date is a date, not a VIF value, so it is read on its own at position 33 rather than
    // through the value table.
    r.text(DueDate, OpticalDueDate(a, 33));
    return r;
}

TRows DecodeCoolingMeter(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    StatusRows(r, h, kCoolingNames);
    r.text(kCoolingNames.PAdr, a.decimal(5));
    r.text(QString::fromLatin1(kCoolingNames.id), h.idText());
    for (const TValueAt &v : kCoolingValues)
        r.text(v.name, OpticalValueText(a, v.vif, v.value));
    return r;
}

QList<TOptoTelegram> OpticalWriteTelegrams(const TOptoWrite &w, int *addressIndex)
{
    // The first telegram carries the slave selector, a fixed byte and the PC year's last two
    // digits packed as BCD: 2026 gives yy 26 and the byte 0x26.
    const uint8_t slave = w.cooling ? 0x11 : 0x10;
    const int yy = w.year % 100;
    QList<TOptoTelegram> t;
    t.append({0x51, rec::Manufacturer({slave, 0x91, ((yy / 10) << 4) | (yy % 10)})});
    // The type telegrams exist only on the heat page and only when the type box was enabled; the
    // second one goes with CI 0xEE instead of 0x51.
    if (w.type && !w.cooling) {
        t.append({0x51, rec::Manufacturer({0x50})});
        t.append({0xEE, rec::Manufacturer({*w.type ? 0x52 : 0x51})});
    }
    if (w.highRate)
        t.append({0x51, rec::Manufacturer({*w.highRate ? 0x23 : 0x21})});
    // The address telegram's index equals the number of telegrams before it: 1 with neither
    // optional group, up to 4 with both type telegrams and the rate.
    if (addressIndex)
        *addressIndex = int(t.size());
    t.append({0x51, rec::PrimaryAddress(w.address)});
    // The ID telegram follows the address and is added only for a manual ID.
    if (w.id4)
        t.append({0x51, rec::IdMedium(*w.id4, 0xFF)});
    return t;
}

// ------------------------------------------------------------------ pages

namespace {

const char *const kMsgAborting = "Aborting";
const char *const kMsgByAddress =
    "Reading through M-Bus address does not work!\r\nPlease change M-Bus address in global sheet! ";
const char *const kMsgChangedType = "Changed device type!\r\nPlease reconnect (global). ";

// The two tables share their layout. They differ in the tab, in the value labels and in the type
// box, which is editable on the heat page and read-only on the cooling one.
TPageTable MakeTable(bool cooling)
{
    const TOpticalNames &n = Names(cooling);
    TPageTable t{.tab = cooling ? 19 : 2, .read = n.ReadBtn, .write = n.WriteBtn};
    if (!cooling)
        t.controls = {
            pt::Address(n.PAdr, "Programmable M-Bus primary address of heat meter"),
            pt::Edit(n.Status, "State:", "Status of the interface").readOnly(),
            pt::Check(n.Upd, "High &Update rate", "Read the heat meter more often").newRow(),
            pt::Check(n.Typ, "T&ype: kaz7plus", "Select type as kaz7plus or kaz7s "),
            pt::Check(n.Err, "Heat meter error", "Heat meter error").readOnly().newRow(),
            pt::Check(n.ErrCom, "Error in communication", "Error in communication with the heat meter").readOnly(),
            pt::Check(n.ErrApp, "Error in application", "Error in application").readOnly(),
            pt::Check(n.ErrEE, "EEPROM error", "EEPROM error of the interface").readOnly(),
            pt::Static(Energy, "Energy:").newRow(),
            pt::Static(Volume, "Volume:"),
            pt::Static(DueDate, "Due-date:"),
            pt::Static(DueEnergy, "Energy (D-d):"),
            pt::Static(Flow, "Volume flow:"),
            pt::Static(Power, "Power:"),
            pt::Static(FlowTemp, "Flow temp.:"),
            pt::Static(ReturnTemp, "Return temp.:"),
            pt::Static(DiffTemp, "Diff. temp.:"),
            pt::Static(Fab, "Fab. no.:"),
            pt::Button(n.ReadBtn, "&Read", "Read data"),
            pt::Button(n.WriteBtn, "&Write", "Write data"),
            pt::Button(n.UpdateBtn, "Re&quest heat meter data", "Refresh heat meter data"),
        };
    else
        t.controls = {
            pt::Address(n.PAdr, "Programmable M-Bus primary address of cooling meter"),
            pt::Edit(n.Status, "State:", "Status of the interface").readOnly(),
            pt::Check(n.Upd, "High &Update rate", "Read the cooling meter more often").newRow(),
            pt::Check(n.Typ, "Cooling available", "Cooling meter available").readOnly(),
            pt::Check(n.Err, "Heat meter error", "Cooling meter error").readOnly().newRow(),
            pt::Check(n.ErrCom, "Error in communication", "Error in communication with the cooling meter").readOnly(),
            pt::Check(n.ErrApp, "Error in application", "Error in application").readOnly(),
            pt::Check(n.ErrEE, "EEPROM error", "EEPROM error of the interface").readOnly(),
            pt::Static(EnergyK, "Energy:").newRow(),
            pt::Static(FabK, "Fab. no.:"),
            pt::Button(n.ReadBtn, "&Read", "Read data"),
            pt::Button(n.WriteBtn, "&Write", "Write data"),
            pt::Button(n.UpdateBtn, "Re&quest heat meter data", "Refresh cooling meter data"),
        };
    return t;
}

// Both tables are built once at start-up; each page's constructor takes the one for its variant.
const TPageTable kHeat = MakeTable(false);
const TPageTable kCooling = MakeTable(true);

} // namespace

TOpticalPage::TOpticalPage(TShell &shell, QObject *owner, bool cooling)
    : TTablePage(shell, owner, cooling ? kCooling : kHeat), m_cooling(cooling)
{
    // Every value label shows unknown until a first read fills it.
    for (const pt::Control &c : table().controls)
        if (c.kind == pt::Kind::Static)
            Label(c.name)->setText(QStringLiteral("unknown"));
    // The decoder is chosen by the captured flag, and the rows reach the page through Show, which
    // sends the ID row to the main window.
    RegisterRows(
        cooling ? 19 : 2,
        [cooling](const AnswerView &a, const TLinkHeader &h) {
            return cooling ? DecodeCoolingMeter(a, h) : DecodeHeatMeter(a, h);
        },
        [this](const TRows &rows) { Show(rows); });
    SetReadSteps(ReadSteps());
    SetWrite([this] { return BuildWrite(); }, WriteSteps());
    OnButton(Names(m_cooling).UpdateBtn, [this] { RequestMeterData(); });
    // "Use Fab. no. as ID" is the main window's button; callers reach it by name.
    const QString ss = QString::fromLatin1(Names(m_cooling).useFabNo);
    // Clicks the main-window button when it is found; if the window has no such button, the call
    // does nothing.
    shell.RegisterHandler(ss + QStringLiteral("Click"), [this, ss] {
        if (auto *b = qobject_cast<QAbstractButton *>(shellControl(ss)))
            b->click();
    });
}

void TOpticalPage::CreateAll(TShell &shell, QObject *owner)
{
    new TOpticalPage(shell, owner, false);
    new TOpticalPage(shell, owner, true);
}


QWidget *TOpticalPage::shellControl(const QString &name) const
{
    // Searches the whole top-level window because the ID controls sit outside this page; findChild
    // returns null when the name is absent.
    return root()->window()->findChild<QWidget *>(name);
}

void TOpticalPage::Decode()
{
    // Decodes whatever answer the link holds now, with the header taken from the same link.
    const TMB_Sio &link = sio();
    const AnswerView a(link);
    const TLinkHeader h = TLinkHeader::From(link);
    Show(m_cooling ? DecodeCoolingMeter(a, h) : DecodeHeatMeter(a, h));
}

QWidget *TOpticalPage::RowTarget(const QString &name) const
{
    if (name == QLatin1String(Names(m_cooling).id))
        return shellControl(name);
    return TTablePage::RowTarget(name);
}

void TOpticalPage::Show(const TRows &rows)
{
    // The ID field is the main window's, in the identity area above the page.
    const QString idName = QString::fromLatin1(Names(m_cooling).id);
    // Page rows go to Apply together; the ID row is written on its own and dropped when the main
    // window has no such line edit.
    TRows own;
    for (const TRow &r : rows) {
        if (r.control != idName)
            own << r;
        else if (auto *id = qobject_cast<QLineEdit *>(shellControl(idName)))
            SetField(id, r.value.toString());
    }
    Apply(own);
}

TReadSteps TOpticalPage::ReadSteps()
{
    TReadSteps steps;
    steps.prepare = SelectAt254([this] { return rec::Manufacturer({m_cooling ? 0x11 : 0x10}); });
    steps.requestProgress = 50;
    // The header is shown by decode itself, only after the answer has passed the manufacturer and
    // length checks.
    steps.showHeader = false;
    steps.decode = [this] {
        const TMB_Sio &link = sio();
        const TLinkHeader h = TLinkHeader::From(link);
        // L is the second byte of the answer; an answer of one byte or none gives 0, which never
        // matches and so aborts.
        const uint8_t l = link.AnswerLen > 1 ? link.Answer[1] : 0;
        const uint8_t length = m_cooling ? 0x1B : 0x49;
        const bool at254 = shell().CurrentAddress() == 254;
        // A foreign manufacturer always gives the changed-type message. A wrong length gives the
        // same message at 254 and the by-address message elsewhere. Example: the heat page expects
        // L 0x49, so L 0x1B at 254 reports a changed type.
        if (h.manuf != QLatin1String("KST") || (l != length && at254)) {
            ShowMessage(QString::fromLatin1(kMsgAborting), QString::fromLatin1(kMsgChangedType));
            return;
        }
        if (l != length) {
            ShowMessage(QString::fromLatin1(kMsgAborting), QString::fromLatin1(kMsgByAddress));
            return;
        }
        shell().ShowTab(m_cooling ? 19 : 2, false);
        shell().ShowHeader();
        if (!m_cooling) {
            // A heat interface with status bit 0x20 and version 9 or lower is typed as kind 3 and
            // keeps the pulse tabs; otherwise it is kind 2 and tabs 3 and 4 are hidden.
            if (!(h.status & 0x20) || h.version > 9) {
                shell().SetTypeText(DeviceTypeText(2, h.version));
                shell().HideTab(3);
                shell().HideTab(4);
            } else {
                shell().SetTypeText(DeviceTypeText(3, h.version));
            }
        }
        Decode();
        shell().SetProgress(100);
        // After each read the manual-ID box is cleared and the ID field locked, so a later write
        // sends no ID unless the box is checked again.
        if (auto *box = qobject_cast<QAbstractButton *>(shellControl(QString::fromLatin1(Names(m_cooling).idEnable))))
            box->setChecked(false);
        if (QWidget *id = shellControl(QString::fromLatin1(Names(m_cooling).id)))
            id->setEnabled(false);
    };
    return steps;
}

TPayload TOpticalPage::BuildWrite(QList<uint8_t> *cis, int *addressIndex)
{
    // The checks collect the first input error. It is returned before any box state is read, so a
    // bad address or ID ends the write without telegrams.
    TChecks c;
    TOptoWrite w;
    w.cooling = m_cooling;
    w.year = QDate::currentDate().year();
    w.address = c.Address(Widget(Names(m_cooling).PAdr));
    const auto *manual = qobject_cast<QAbstractButton *>(shellControl(QString::fromLatin1(Names(m_cooling).idEnable)));
    if (manual && manual->isChecked()) {
        if (auto *id = qobject_cast<QLineEdit *>(shellControl(QString::fromLatin1(Names(m_cooling).id))))
            w.id4 = c.Id(id);
    }
    if (c.failed())
        return c.error();
    // A disabled box leaves its optional unset, which drops its telegrams from the write.
    if (!m_cooling && Widget(kHeatNames.Typ)->isEnabled())
        w.type = Widget(kHeatNames.Typ)->isChecked();
    QCheckBox *rate = Widget(Names(m_cooling).Upd);
    if (rate->isEnabled())
        w.highRate = rate->isChecked();
    // cis grows in step with data, so the n-th CI belongs to the n-th telegram sent.
    QList<QByteArray> data;
    for (const TOptoTelegram &t : OpticalWriteTelegrams(w, addressIndex)) {
        data << t.data;
        if (cis)
            cis->append(t.ci);
    }
    return TPayload::SendAll(data);
}

TWriteSteps TOpticalPage::WriteSteps()
{
    // Each telegram with its own CI; the progress goes to 60 after the address telegram.
    auto cis = std::make_shared<QList<uint8_t>>();
    // The payload and send lambdas share this state through shared pointers, so it lives as long
    // as any copy of the steps.
    auto addressIndex = std::make_shared<int>(-1);
    auto sent = std::make_shared<int>(0);
    TWriteSteps steps;
    steps.payload = [this, cis, addressIndex, sent] {
        // Each write starts from an empty CI list and a zero count, so an aborted earlier write
        // cannot shift the CIs.
        cis->clear();
        *sent = 0;
        return BuildWrite(cis.get(), addressIndex.get());
    };
    steps.waitBeforeSendMs = 0;
    // WritePage skips negative progress values, which leaves the bar to send; send sets 60 itself.
    steps.sendProgress = -1;
    steps.nextProgress = -1;
    steps.send = [this, cis, addressIndex, sent](const QByteArray &data) {
        // i counts telegrams in send order; past the end of the CI list the default 0x51 is used.
        const int i = (*sent)++;
        sio().SndUD(shell().CurrentAddress(), i < cis->size() ? cis->at(i) : uint8_t(0x51), data);
        if (i == *addressIndex)
            shell().SetProgress(60);
    };
    return steps;
}

bool TOpticalPage::RequestMeterData()
{
    // One fixed manufacturer telegram, the same on both pages, with the update button disabled
    // while it runs.
    return PageCommand({.button = Widget(Names(m_cooling).UpdateBtn),
                        .payload = [] { return TPayload::Send(rec::Manufacturer({0x10, 0x20})); }});
}

// ---------------------------------------------------------------- connect

namespace {

// The interface's telegrams, selected with 0F t before a REQ_UD2.
constexpr uint8_t kMeterTelegram = 0x10;
constexpr uint8_t kPulse1Telegram = 0x11;
constexpr uint8_t kPulse2Telegram = 0x12;
constexpr int kHeatTab = 2, kPulse1Tab = 3, kPulse2Tab = 4, kCoolingTab = 19;

// Selects a telegram and fills its tab; a failed selection shows nothing and returns false, which
// ends the caller's chain.
bool SelectTelegram(TConnect &c, uint8_t telegram, int tab)
{
    if (!c.Select(rec::Manufacturer({telegram})))
        return false;
    c.Show(tab);
    c.Decode(tab);
    return true;
}

} // namespace

TConnectResult ConnectOptical(TConnect &c)
{
    const bool flagged = c.sio().StatusByte & 0x20; // kaz7plus / pulse input 2
    bool ok = true;
    switch (c.kind().number) {
    case 2: // the heat meter; at 254 the cooling meter or the two pulse inputs behind it
        ConnectShowAndDecode(c);
        // Further slaves are read only at 254 and with the status bit set. Above version 9,
        // telegram 0x11 fills the cooling tab; otherwise 0x11 and 0x12 fill the two pulse tabs,
        // and the second is skipped when the first fails.
        if (c.at254() && flagged) {
            if (c.version() > 9) {
                c.shell().SetTypeText(DeviceTypeText(2, c.version()));
                ok = SelectTelegram(c, kPulse1Telegram, kCoolingTab);
            } else {
                c.shell().SetTypeText(DeviceTypeText(3, c.version()));
                ok = SelectTelegram(c, kPulse1Telegram, kPulse1Tab)
                     && SelectTelegram(c, kPulse2Telegram, kPulse2Tab);
            }
        }
        break;
    case 3: { // a pulse input; at 254 the other input and the heat meter
        // The status bit tells which input answered: set means input 2 on tab 4, and the other
        // input, read next at 254, goes to tab 3.
        const int own = flagged ? kPulse2Tab : kPulse1Tab;
        c.ShowFront(own);
        c.Identity();
        c.Decode(own);
        if (c.at254()) {
            ok = SelectTelegram(c, flagged ? kPulse1Telegram : kPulse2Telegram, flagged ? kPulse1Tab : kPulse2Tab);
            if (ok) {
                // A failed selection of the meter telegram returns at once and leaves the heat tab
                // untouched.
                if (!c.Select(rec::Manufacturer({kMeterTelegram})))
                    return TConnectResult::Failed;
                c.shell().ShowHeader();
                c.Show(kHeatTab);
                c.Decode(kHeatTab);
            }
        }
        break;
    }
    default: // the cooling meter; at 254 the heat meter
        ConnectShowAndDecode(c);
        if (c.at254())
            ok = SelectTelegram(c, kMeterTelegram, kHeatTab);
        break;
    }
    return ok ? TConnectResult::Done : TConnectResult::Failed;
}
