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

// Value texts of the heat-meter page: (control, VIF position, value position).
struct TValueAt {
    const char *name;
    int vif;
    int value;
};
const TValueAt kHeatValues[] = {
    {"EnergyOpto_StaticText", 20, 21},    {"VolumeOpto_StaticText", 26, 27},
    {"DueEnergyOpto_StaticText", 36, 37}, {"FlowOpto_StaticText", 42, 43},
    {"PowerOpto_StaticText", 48, 49},     {"FlowTempOpto_StaticText", 54, 55},
    {"ReturnTempOpto_StaticText", 60, 61}, {"DiffTempOpto_StaticText", 66, 67},
    {"FabOpto_StaticText", 72, 73},
};
const TValueAt kCoolingValues[] = {
    {"EnergyOptok_StaticText", 20, 21},
    {"FabOptok_StaticText", 26, 27},
};

// Interface status shared by both pages: the names of the type box, the
// status text and the update-rate and four error boxes.
struct TStatusNames {
    const char *type, *status, *update, *meterError, *commError, *appError, *eepromError;
};
const TStatusNames kHeatStatus{"TypOpto_CheckBox", "StatusOpto_Edit", "UpdOpto_Checkbox", "ErrOpto_Checkbox",
                               "ErrCom_CheckBox", "ErrApp_CheckBox", "ErrEE_CheckBox"};
const TStatusNames kCoolingStatus{"TypOptok_CheckBox", "StatusOptok_Edit", "UpdOptok_CheckBox",
                                  "ErrOptok_CheckBox", "ErrComk_CheckBox", "ErrAppk_CheckBox", "ErrEEk_CheckBox"};

void StatusRows(TRows &r, const TLinkHeader &h, const TStatusNames &n)
{
    const uint8_t s = h.status;
    const bool coolingVariant = (s & 0x20) && h.version > 9;
    r.text(QString::fromLatin1(n.type), coolingVariant ? QStringLiteral("Cooling available") : QStringLiteral("Typ: kaz7plus"));
    r.text(QString::fromLatin1(n.status), Hex2(s));
    r.checked(QString::fromLatin1(n.update), s & 0x40);
    r.checked(QString::fromLatin1(n.type), s & 0x20);
    r.checked(QString::fromLatin1(n.commError), s & 0x10);
    r.checked(QString::fromLatin1(n.meterError), s & 0x08);
    r.checked(QString::fromLatin1(n.eepromError), s & 0x04);
    r.checked(QString::fromLatin1(n.appError), (s & 0x03) == 0x02);
}

} // namespace

std::optional<QString> OpticalValueText(const AnswerView &a, int vifAt, int valueAt)
{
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
    const int day = *b0 & 0x1F;
    const int month = *b1 & 0x0F;
    const int year = (*b0 >> 5) | ((*b1 >> 1) & 0x78);
    return QStringLiteral("%1.%2.%3").arg(day).arg(month).arg(year, 2, 10, QLatin1Char('0'));
}

TRows DecodeHeatMeter(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    StatusRows(r, h, kHeatStatus);
    r.text(QStringLiteral("PAdrOpto_MaskEdit"), a.decimal(5));
    r.text(QStringLiteral("IDOpto_MaskEdit"), h.idText());
    for (const TValueAt &v : kHeatValues)
        r.text(QString::fromLatin1(v.name), OpticalValueText(a, v.vif, v.value));
    r.text(QStringLiteral("DueDateOpto_StaticText"), OpticalDueDate(a, 33));
    return r;
}

TRows DecodeCoolingMeter(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    StatusRows(r, h, kCoolingStatus);
    r.text(QStringLiteral("PAdrOptok_MaskEdit"), a.decimal(5));
    r.text(QStringLiteral("IDOptok_MaskEdit"), h.idText());
    for (const TValueAt &v : kCoolingValues)
        r.text(QString::fromLatin1(v.name), OpticalValueText(a, v.vif, v.value));
    return r;
}

QList<TOptoTelegram> OpticalWriteTelegrams(const TOptoWrite &w, int *addressIndex)
{
    const uint8_t slave = w.cooling ? 0x11 : 0x10;
    const int yy = w.year % 100;
    QList<TOptoTelegram> t;
    t.append({0x51, rec::Manufacturer({slave, 0x91, ((yy / 10) << 4) | (yy % 10)})});
    if (w.type && !w.cooling) {
        t.append({0x51, rec::Manufacturer({0x50})});
        t.append({0xEE, rec::Manufacturer({*w.type ? 0x52 : 0x51})});
    }
    if (w.highRate)
        t.append({0x51, rec::Manufacturer({*w.highRate ? 0x23 : 0x21})});
    if (addressIndex)
        *addressIndex = int(t.size());
    t.append({0x51, rec::PrimaryAddress(w.address)});
    if (w.id4)
        t.append({0x51, rec::Bytes({0x07, 0x79}) + *w.id4 + rec::Bytes({0xFF, 0xFF, 0xFF, 0xFF})});
    return t;
}

// ------------------------------------------------------------------ pages

namespace {

const char *const kMsgAborting = "Aborting";
const char *const kMsgByAddress =
    "Reading through M-Bus address does not work!\r\nPlease change M-Bus address in global sheet! ";
const char *const kMsgChangedType = "Changed device type!\r\nPlease reconnect (global). ";

std::vector<pt::Control> HeatControls()
{
    return {
        pt::MaskEdit("PAdrOpto_MaskEdit", "!999;1; ", "&Prim. address:", "Programmable M-Bus primary address of heat meter"),
        pt::Edit("StatusOpto_Edit", "State:", "Status of the interface").readOnly(),
        pt::Check("UpdOpto_Checkbox", "High &Update rate", "Read the heat meter more often").newRow(),
        pt::Check("TypOpto_CheckBox", "T&ype: kaz7plus", "Select type as kaz7plus or kaz7s "),
        pt::Check("ErrOpto_Checkbox", "Heat meter error", "Heat meter error").readOnly().newRow(),
        pt::Check("ErrCom_CheckBox", "Error in communication", "Error in communication with the heat meter").readOnly(),
        pt::Check("ErrApp_CheckBox", "Error in application", "Error in application").readOnly(),
        pt::Check("ErrEE_CheckBox", "EEPROM error", "EEPROM error of the interface").readOnly(),
        pt::Static("EnergyOpto_StaticText", "Energy:").newRow(),
        pt::Static("VolumeOpto_StaticText", "Volume:"),
        pt::Static("DueDateOpto_StaticText", "Due-date:"),
        pt::Static("DueEnergyOpto_StaticText", "Energy (D-d):"),
        pt::Static("FlowOpto_StaticText", "Volume flow:"),
        pt::Static("PowerOpto_StaticText", "Power:"),
        pt::Static("FlowTempOpto_StaticText", "Flow temp.:"),
        pt::Static("ReturnTempOpto_StaticText", "Return temp.:"),
        pt::Static("DiffTempOpto_StaticText", "Diff. temp.:"),
        pt::Static("FabOpto_StaticText", "Fab. no.:"),
        pt::Button("ReadOpto_Button", "&Read", "Read data"),
        pt::Button("WriteOpto_Button", "&Write", "Write data"),
        pt::Button("ODatenUpdate_Button", "Re&quest heat meter data", "Refresh heat meter data"),
    };
}

std::vector<pt::Control> CoolingControls()
{
    return {
        pt::MaskEdit("PAdrOptok_MaskEdit", "!999;1; ", "&Prim. address:",
                     "Programmable M-Bus primary address of cooling meter"),
        pt::Edit("StatusOptok_Edit", "State:", "Status of the interface").readOnly(),
        pt::Check("UpdOptok_CheckBox", "High &Update rate", "Read the cooling meter more often").newRow(),
        pt::Check("TypOptok_CheckBox", "Cooling available", "Cooling meter available").readOnly(),
        pt::Check("ErrOptok_CheckBox", "Heat meter error", "Cooling meter error").readOnly().newRow(),
        pt::Check("ErrComk_CheckBox", "Error in communication", "Error in communication with the cooling meter").readOnly(),
        pt::Check("ErrAppk_CheckBox", "Error in application", "Error in application").readOnly(),
        pt::Check("ErrEEk_CheckBox", "EEPROM error", "EEPROM error of the interface").readOnly(),
        pt::Static("EnergyOptok_StaticText", "Energy:").newRow(),
        pt::Static("FabOptok_StaticText", "Fab. no.:"),
        pt::Button("ReadOptok_Button", "&Read", "Read data"),
        pt::Button("WriteOptok_Button", "&Write", "Write data"),
        pt::Button("OkDatenUpdate_Button", "Re&quest heat meter data", "Refresh cooling meter data"),
    };
}

const TPageTable kHeat{.tab = 2, .controls = HeatControls()};
const TPageTable kCooling{.tab = 19, .controls = CoolingControls()};

} // namespace

TOpticalPage::TOpticalPage(TShell &shell, QObject *owner, bool cooling)
    : TTablePage(shell, owner, cooling ? kCooling : kHeat), m_cooling(cooling)
{
    for (const pt::Control &c : table().controls)
        if (c.kind == pt::Kind::Static)
            L(c.name)->setText(QStringLiteral("unknown"));
    shell.RegisterDecoder(cooling ? 19 : 2, [this] { Decode(); });
    OnButton(n("ReadOpto_Button", "ReadOptok_Button"), [this] { Read(); });
    OnButton(n("WriteOpto_Button", "WriteOptok_Button"), [this] { Write(); });
    OnButton(n("ODatenUpdate_Button", "OkDatenUpdate_Button"), [this] { RequestMeterData(); });
    // "Use Fab. no. as ID" is the main window's button; callers reach it by name.
    const QString ss = n("IDOSSEnable_Button", "IDOkSSEnable_Button");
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

QString TOpticalPage::n(const char *heatName, const char *coolingName) const
{
    return QString::fromLatin1(m_cooling ? coolingName : heatName);
}

QWidget *TOpticalPage::shellControl(const QString &name) const
{
    return root()->window()->findChild<QWidget *>(name);
}

void TOpticalPage::Decode()
{
    const TMB_Sio &link = sio();
    const AnswerView a(link);
    const TLinkHeader h = TLinkHeader::From(link);
    Apply(m_cooling ? DecodeCoolingMeter(a, h) : DecodeHeatMeter(a, h));
}

bool TOpticalPage::Read()
{
    TReadSteps steps;
    steps.button = B(n("ReadOpto_Button", "ReadOptok_Button"));
    steps.prepare = [this] {
        if (shell().CurrentAddress() != 254)
            return true;
        if (!SndUD(0x51, rec::Manufacturer({m_cooling ? 0x11 : 0x10})))
            return false;
        shell().WaitMs(200);
        return true;
    };
    steps.requestProgress = 50;
    steps.showHeader = false;
    steps.decode = [this] {
        const TMB_Sio &link = sio();
        const TLinkHeader h = TLinkHeader::From(link);
        const uint8_t l = link.AnswerLen > 1 ? link.Answer[1] : 0;
        const uint8_t length = m_cooling ? 0x1B : 0x49;
        const bool at254 = shell().CurrentAddress() == 254;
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
        if (auto *box = qobject_cast<QAbstractButton *>(shellControl(n("IDOEna_CheckBox", "IDOkEna_CheckBox"))))
            box->setChecked(false);
        if (QWidget *id = shellControl(n("IDOpto_MaskEdit", "IDOptok_MaskEdit")))
            id->setEnabled(false);
    };
    return ReadPage(steps);
}

TPayload TOpticalPage::BuildWrite(QList<uint8_t> *cis, int *addressIndex)
{
    TChecks c;
    TOptoWrite w;
    w.cooling = m_cooling;
    w.year = QDate::currentDate().year();
    w.address = c.Address(E(n("PAdrOpto_MaskEdit", "PAdrOptok_MaskEdit")));
    const auto *manual = qobject_cast<QAbstractButton *>(shellControl(n("IDOEna_CheckBox", "IDOkEna_CheckBox")));
    if (manual && manual->isChecked()) {
        auto *id = qobject_cast<QLineEdit *>(shellControl(n("IDOpto_MaskEdit", "IDOptok_MaskEdit")));
        if (id)
            w.id4 = c.Bcd(id, 8, QString::fromLatin1(kMsgEmptyId));
    }
    if (c.failed())
        return c.error();
    if (!m_cooling && X("TypOpto_CheckBox")->isEnabled())
        w.type = X("TypOpto_CheckBox")->isChecked();
    QCheckBox *rate = X(n("UpdOpto_Checkbox", "UpdOptok_CheckBox"));
    if (rate->isEnabled())
        w.highRate = rate->isChecked();
    QList<QByteArray> data;
    for (const TOptoTelegram &t : OpticalWriteTelegrams(w, addressIndex)) {
        data << t.data;
        if (cis)
            cis->append(t.ci);
    }
    return TPayload::SendAll(data);
}

bool TOpticalPage::Write()
{
    auto cis = std::make_shared<QList<uint8_t>>();
    auto addressIndex = std::make_shared<int>(-1);
    auto sent = std::make_shared<int>(0);
    TWriteSteps steps;
    steps.button = B(n("WriteOpto_Button", "WriteOptok_Button"));
    steps.payload = [this, cis, addressIndex] { return BuildWrite(cis.get(), addressIndex.get()); };
    steps.waitBeforeSendMs = 0;
    steps.sendProgress = -1;
    steps.nextProgress = -1;
    steps.send = [this, cis, addressIndex, sent](const QByteArray &data) {
        const int i = (*sent)++;
        sio().SndUD(shell().CurrentAddress(), i < cis->size() ? cis->at(i) : uint8_t(0x51), data);
        if (i == *addressIndex)
            shell().SetProgress(60);
    };
    steps.readBack = [this] { Read(); };
    return WritePage(steps);
}

bool TOpticalPage::RequestMeterData()
{
    return PageCommand({.button = B(n("ODatenUpdate_Button", "OkDatenUpdate_Button")),
                        .payload = [] { return TPayload::Send(rec::Manufacturer({0x10, 0x20})); }});
}

// ---------------------------------------------------------------- connect

namespace {

// The interface's telegrams, selected with 0F t before a REQ_UD2.
constexpr uint8_t kMeterTelegram = 0x10;
constexpr uint8_t kPulse1Telegram = 0x11;
constexpr uint8_t kPulse2Telegram = 0x12;
constexpr int kHeatTab = 2, kPulse1Tab = 3, kPulse2Tab = 4, kCoolingTab = 19;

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
        const int own = flagged ? kPulse2Tab : kPulse1Tab;
        c.ShowFront(own);
        c.Identity();
        c.Decode(own);
        if (c.at254()) {
            ok = SelectTelegram(c, flagged ? kPulse1Telegram : kPulse2Telegram, flagged ? kPulse1Tab : kPulse2Tab);
            if (ok) {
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
