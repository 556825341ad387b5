#include "meters/g20.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QPushButton>

namespace {

QString name(bool cooling, const char *stem, const char *kind)
{
    return QStringLiteral("%1%2_%3").arg(QLatin1String(stem), cooling ? QStringLiteral("G20k") : QStringLiteral("G20"),
                                         QLatin1String(kind));
}

// Readings: stem, label, VIF position (the 4 BCD bytes follow it).
struct Reading {
    const char *stem;
    const char *label;
    int vif;
};
const Reading kReadings[] = {
    {"Energy", "Energy:", 20},         {"Volume", "Volume:", 26},          {"EnergySt", "Energy (D-d):", 36},
    {"VolumeF", "Volume flow:", 42},   {"Power", "Power:", 48},            {"VTemp", "Flow temp.", 54},
    {"RTemp", "Return temp.", 60},     {"DTemp", "Diff. temp.", 66},
};

TPageTable MakeTable(bool cooling)
{
    auto N = [cooling](const char *stem, const char *kind) { return name(cooling, stem, kind); };
    TPageTable t;
    t.tab = cooling ? 21 : 20;
    t.caption = cooling ? QStringLiteral("&Cooling") : QStringLiteral("&G20 Heat");
    t.controls = {
        pt::MaskEdit(N("PAdr", "MaskEdit"), "!999;1; ", "&Prim. address:", "Primary M-Bus address (0..250)"),
        pt::MaskEdit(N("ID", "MaskEdit"), "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)")
            .readOnly(),
    };
    for (const Reading &r : kReadings)
        t.controls.push_back(pt::Static(N(r.stem, "StaticText"), QLatin1String(r.label)).in("Readings"));
    t.controls.push_back(pt::Static(N("St", "StaticText"), "Due-date:").in("Readings"));
    t.controls.push_back(pt::Static(N("FNum", "StaticText"), "Fab. no.").in("Readings"));
    t.controls.push_back(pt::Check(N("Cool", "CheckBox"), "Cooling available", "Status bit 5").readOnly().in("State"));
    t.controls.push_back(pt::Check(N("ComErr", "CheckBox"), "Error in communication", "Status bit 4").readOnly().in("State"));
    t.controls.push_back(pt::Check(N("HmErr", "CheckBox"), "Heat meter error", "Status bit 3").readOnly().in("State"));
    t.controls.push_back(pt::Check(N("Eerr", "CheckBox"), "EEPROM error", "Status bit 2").readOnly().in("State"));
    t.controls.push_back(pt::Check(N("AppErr", "CheckBox"), "Error in application", "Status bits 1-0 = 10").readOnly().in("State"));
    t.controls.push_back(pt::Button(N("Read", "Button"), "&Read", "Read data"));
    t.controls.push_back(pt::Button(N("Write", "Button"), "&Write", "Write primary address"));
    return t;
}

const TPageTable &Table(bool cooling)
{
    static const TPageTable heat = MakeTable(false);
    static const TPageTable cool = MakeTable(true);
    return cooling ? cool : heat;
}

} // namespace

TRows DecodeG20(const AnswerView &a, const TLinkHeader &h, bool cooling)
{
    auto N = [cooling](const char *stem, const char *kind) { return name(cooling, stem, kind); };
    TRows r;
    r.text(N("PAdr", "MaskEdit"), a.decimal(5));
    r.text(N("ID", "MaskEdit"), h.idText());
    for (const Reading &x : kReadings) {
        const auto vif = a.at(x.vif);
        const auto digits = a.bcd(x.vif + 1, 4);
        r.text(N(x.stem, "StaticText"), vif && digits ? std::optional(VifValueText(*digits, *vif)) : std::nullopt);
    }
    r.text(N("St", "StaticText"), a.dateG(33));
    r.text(N("FNum", "StaticText"), a.bcd(73, 4));
    r.checked(N("Cool", "CheckBox"), h.status & 0x20);
    r.checked(N("ComErr", "CheckBox"), h.status & 0x10);
    r.checked(N("HmErr", "CheckBox"), h.status & 0x08);
    r.checked(N("Eerr", "CheckBox"), h.status & 0x04);
    r.checked(N("AppErr", "CheckBox"), (h.status & 0x03) == 0x02);
    return r;
}

TG20Page::TG20Page(TShell &shell, QObject *owner, bool cooling)
    : TTablePage(shell, owner, Table(cooling)), m_cooling(cooling)
{
    SetDecoder([cooling](const AnswerView &a, const TLinkHeader &h) { return DecodeG20(a, h, cooling); });
    OnButton(n("Read", "Button"), [this] { Read(); });
    OnButton(n("Write", "Button"), [this] { Write(); });
}

QString TG20Page::n(const char *stem, const char *kind) const { return name(m_cooling, stem, kind); }

QByteArray TG20Page::Selection() const { return rec::Manufacturer({m_cooling ? 0x11 : 0x10}); }

bool TG20Page::Read()
{
    // CurrentAddress is known once the skeleton has checked the address.
    const auto at254 = [this] { return shell().CurrentAddress() == 254; };
    return ReadPage({.button = B(n("Read", "Button")),
                     .prepare = [this, at254] {
                         if (!at254())
                             return true;
                         if (!SndUD(0x51, Selection()))
                             return false;
                         shell().WaitMs(200);
                         return true;
                     },
                     .decode = [this, at254] {
                         // Whatever answers 254 now may be another device.
                         if (at254() && sio().ManufText != QLatin1String("KST")) {
                             ShowMessage(QStringLiteral("Aborting"),
                                         QStringLiteral("Changed device type!\r\nPlease reconnect (global). "));
                             return;
                         }
                         DecodeNow();
                     }});
}

TPayload TG20Page::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(E(n("PAdr", "MaskEdit")));
    if (c.failed())
        return c.error();
    if (shell().CurrentAddress() == 254)
        return TPayload::SendAll({Selection(), rec::PrimaryAddress(adr)});
    return TPayload::Send(rec::PrimaryAddress(adr));
}

bool TG20Page::Write()
{
    return WritePage({.button = B(n("Write", "Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

TConnectResult ConnectG20(TConnect &c)
{
    // Medium 4 is the heat telegram; at 254 the other one is selected too.
    const auto tabOf = [&c] { return c.sio().Medium == 4 ? 20 : 21; };
    const bool heat = c.sio().Medium == 4;
    c.ShowFront(tabOf());
    c.Identity();
    c.Decode(tabOf());
    if (c.at254()) {
        if (!c.Select(rec::Manufacturer({heat ? 0x11 : 0x10})))
            return TConnectResult::Failed;
        const int tab = tabOf();
        c.Show(tab);
        c.Decode(tab);
    }
    return TConnectResult::Done;
}
