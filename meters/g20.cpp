/*
 * Builds the two G20 pages, heat and cooling, from one set of control names each, and turns a
 * meter answer into rows for the chosen page. MakeTable lays out each page's controls, and Table
 * builds each layout only once. DecodeG20 reads eight readings, the due date, the fabrication
 * number and the header's status bits into that page's controls. TG20Page sends its telegram
 * selection before reads and writes at address 254. ConnectG20 decodes the telegram the meter sent
 * and, at 254, also selects and decodes the other one.
 */
#include "meters/g20.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The controls of one page: the heat page's names end in G20, the cooling
// page's in G20k.
struct TG20Names {
    // PAdr and ID feed IdentityRows and, for PAdr, the write; every other control is only filled
    // by DecodeG20.
    pt::EditRef PAdr, ID;
    // The readings in the order of kReadings.
    pt::LabelRef reading[8];
    pt::LabelRef St, FNum;
    pt::CheckRef Cool, ComErr, HmErr, Eerr, AppErr;
    pt::ButtonRef ReadBtn, WriteBtn;
};

const TG20Names kHeat{
    .PAdr = {"PAdrG20_MaskEdit"},
    .ID = {"IDG20_MaskEdit"},
    .reading = {{"EnergyG20_StaticText"}, {"VolumeG20_StaticText"}, {"EnergyStG20_StaticText"},
                {"VolumeFG20_StaticText"}, {"PowerG20_StaticText"}, {"VTempG20_StaticText"},
                {"RTempG20_StaticText"}, {"DTempG20_StaticText"}},
    .St = {"StG20_StaticText"},
    .FNum = {"FNumG20_StaticText"},
    .Cool = {"CoolG20_CheckBox"},
    .ComErr = {"ComErrG20_CheckBox"},
    .HmErr = {"HmErrG20_CheckBox"},
    .Eerr = {"EerrG20_CheckBox"},
    .AppErr = {"AppErrG20_CheckBox"},
    .ReadBtn = {"ReadG20_Button"},
    .WriteBtn = {"WriteG20_Button"},
};

const TG20Names kCool{
    .PAdr = {"PAdrG20k_MaskEdit"},
    .ID = {"IDG20k_MaskEdit"},
    .reading = {{"EnergyG20k_StaticText"}, {"VolumeG20k_StaticText"}, {"EnergyStG20k_StaticText"},
                {"VolumeFG20k_StaticText"}, {"PowerG20k_StaticText"}, {"VTempG20k_StaticText"},
                {"RTempG20k_StaticText"}, {"DTempG20k_StaticText"}},
    .St = {"StG20k_StaticText"},
    .FNum = {"FNumG20k_StaticText"},
    .Cool = {"CoolG20k_CheckBox"},
    .ComErr = {"ComErrG20k_CheckBox"},
    .HmErr = {"HmErrG20k_CheckBox"},
    .Eerr = {"EerrG20k_CheckBox"},
    .AppErr = {"AppErrG20k_CheckBox"},
    .ReadBtn = {"ReadG20k_Button"},
    .WriteBtn = {"WriteG20k_Button"},
};

// The cooling flag picks one name set for the table, the decoder and the write alike, so a page
// never mixes heat and cooling controls.
const TG20Names &Names(bool cooling) { return cooling ? kCool : kHeat; }

// Readings: label, VIF position (the 4 BCD bytes follow it).
struct Reading {
    const char *label;
    // Answer position of the VIF byte; DecodeG20 reads the value as 4 BCD bytes from vif + 1, so
    // Energy takes the VIF at 20 and digits at 21 to 24.
    int vif;
};
// Indexed by the same i as TG20Names::reading, so both orders must stay in step.
const Reading kReadings[8] = {
    {"Energy:", 20},      {"Volume:", 26},      {"Energy (D-d):", 36}, {"Volume flow:", 42},
    {"Power:", 48},       {"Flow temp.", 54},   {"Return temp.", 60},  {"Diff. temp.", 66},
};

TPageTable MakeTable(bool cooling)
{
    const TG20Names &n = Names(cooling);
    // Heat goes to tab 20 and cooling to tab 21, the same numbers ConnectG20 picks from the
    // medium.
    TPageTable t{
        .tab = cooling ? 21 : 20,
        .caption = cooling ? QStringLiteral("&Cooling") : QStringLiteral("&G20 Heat"),
        .controls = {pt::Address(n.PAdr), pt::Id(n.ID).readOnly()},
        .read = n.ReadBtn,
        .write = n.WriteBtn,
    };
    for (size_t i = 0; i < std::size(kReadings); ++i)
        t.controls.push_back(pt::Static(n.reading[i], QLatin1String(kReadings[i].label)).in("Readings"));
    t.controls.insert(t.controls.end(), {
        pt::Static(n.St, "Due-date:").in("Readings"),
        pt::Static(n.FNum, "Fab. no.").in("Readings"),
        pt::Check(n.Cool, "Cooling available", "Status bit 5").readOnly().in("State"),
        pt::Check(n.ComErr, "Error in communication", "Status bit 4").readOnly().in("State"),
        pt::Check(n.HmErr, "Heat meter error", "Status bit 3").readOnly().in("State"),
        pt::Check(n.Eerr, "EEPROM error", "Status bit 2").readOnly().in("State"),
        pt::Check(n.AppErr, "Error in application", "Status bits 1-0 = 10").readOnly().in("State"),
        pt::Button(n.ReadBtn, "&Read", "Read data"),
        pt::Button(n.WriteBtn, "&Write", "Write primary address"),
    });
    return t;
}

const TPageTable &Table(bool cooling)
{
    // Each table is built on the first call of Table and kept for the rest of the run.
    static const TPageTable heat = MakeTable(false);
    static const TPageTable cool = MakeTable(true);
    return cooling ? cool : heat;
}

} // namespace

TRows DecodeG20(const AnswerView &a, const TLinkHeader &h, bool cooling)
{
    const TG20Names &n = Names(cooling);
    TRows r;
    IdentityRows(r, a, h, n.PAdr, n.ID);
    for (size_t i = 0; i < std::size(kReadings); ++i) {
        // A reading gets a value only when both its VIF byte and its four BCD bytes are in the
        // answer; otherwise its label gets nullopt.
        const auto vif = a.at(kReadings[i].vif);
        const auto digits = a.bcd(kReadings[i].vif + 1, 4);
        r.text(n.reading[i], vif && digits ? std::optional(VifValueText(*digits, *vif)) : std::nullopt);
    }
    // The due date is read as a type G date at 33, the fabrication number as 4 BCD bytes at 73.
    r.text(n.St, a.dateG(33));
    r.text(n.FNum, a.bcd(73, 4));
    r.checked(n.Cool, h.status & 0x20);
    r.checked(n.ComErr, h.status & 0x10);
    r.checked(n.HmErr, h.status & 0x08);
    r.checked(n.Eerr, h.status & 0x04);
    // Application error is the two-bit value 2 in bits 1-0, not one bit. Status 0x26 checks
    // Cooling (0x20), EEPROM (0x04) and Application (0x26 & 3 = 2); status 0x27 leaves Application
    // unchecked.
    r.checked(n.AppErr, (h.status & 0x03) == 0x02);
    return r;
}

TG20Page::TG20Page(TShell &shell, QObject *owner, bool cooling)
    : TTablePage(shell, owner, Table(cooling)), m_cooling(cooling)
{
    // The flag is copied into the lambda, so the decoder keeps the page's kind.
    SetDecoder([cooling](const AnswerView &a, const TLinkHeader &h) { return DecodeG20(a, h, cooling); });
    SetReadSteps({.prepare = SelectAt254([this] { return Selection(); }),
                  .decode = [this] {
                      // Whatever answers 254 now may be another device.
                      if (this->shell().CurrentAddress() == 254 && sio().ManufText != QLatin1String("KST")) {
                          ShowMessage(QStringLiteral("Aborting"),
                                      QStringLiteral("Changed device type!\r\nPlease reconnect (global). "));
                          return;
                      }
                      DecodeNow();
                  }});
    SetWrite([this] { return BuildWrite(); });
}

// Heat pages select with 0x10 and cooling pages with 0x11; the read at 254 and BuildWrite use the
// same record.
QByteArray TG20Page::Selection() const { return rec::Manufacturer({m_cooling ? 0x11 : 0x10}); }

TPayload TG20Page::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(Widget(Names(m_cooling).PAdr));
    if (c.failed())
        return c.error();
    // At 254 the selection is sent ahead of the address record in one payload, as the read does.
    // On any other address, only the address record goes out.
    if (shell().CurrentAddress() == 254)
        return TPayload::SendAll({Selection(), rec::PrimaryAddress(adr)});
    return TPayload::Send(rec::PrimaryAddress(adr));
}

TConnectResult ConnectG20(TConnect &c)
{
    // Medium 4 is the heat telegram; at 254 the other one is selected too.
    const auto tabOf = [&c] { return c.sio().Medium == 4 ? 20 : 21; };
    // heat holds the first telegram's medium, so the Select asks for the other telegram: 0x11
    // after a heat telegram, 0x10 after a cooling one.
    const bool heat = c.sio().Medium == 4;
    c.ShowFront(tabOf());
    c.Identity();
    c.Decode(tabOf());
    // Only at 254 is a second telegram fetched. A failed selection returns Failed after the first
    // page has already been decoded.
    if (c.at254()) {
        if (!c.Select(rec::Manufacturer({heat ? 0x11 : 0x10})))
            return TConnectResult::Failed;
        const int tab = tabOf();
        c.Show(tab);
        c.Decode(tab);
    }
    return TConnectResult::Done;
}
