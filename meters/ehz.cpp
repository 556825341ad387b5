/*
 * Decodes and writes an electricity meter page that needs two telegrams. DecodeReadings handles
 * the plain REQ_UD2 answer, and DecodeSettings handles the answer after an SND_UD with CI 0x51 and
 * no data, registered under id 100 plus the tab. ReadBoth runs REQ_UD2, that SND_UD and a second
 * REQ_UD2 in this order; ConnectEhz decodes the readings, selects the settings telegram with an
 * empty c.Select and decodes it under the same id. The expert fields stay locked until MoreWr
 * unlocks them, and BuildWrite adds their records only then; address, ID, system time and
 * transformer factor are always written.
 */
#include "meters/ehz.h"

#include "codec/answerview.h"
#include "codec/records.h"
#include "pages/connectstep.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr pt::EditRef PAdr{"PAdrEIZM_MaskEdit"};
constexpr pt::EditRef ID{"IDEIZM_MaskEdit"};
constexpr pt::EditRef SysTime{"SysTimeEIZM_MaskEdit"};
constexpr pt::EditRef PupTime{"PupTimeEIZM_MaskEdit"};
constexpr pt::EditRef Energy{"EnergyEIZM_MaskEdit"};
constexpr pt::ComboRef Ein{"EinEIZM_ComboBox"};
constexpr pt::EditRef Power{"PowerEIZM_MaskEdit"};
constexpr pt::LabelRef EinP{"EinPEIZM_StaticText"};
constexpr pt::EditRef Bs{"BsEIZM_MaskEdit"};
constexpr pt::EditRef Ic{"IcEIZM_MaskEdit"};
constexpr pt::EditRef Wf{"WfEIZM_MaskEdit"};
constexpr pt::ComboRef Ft{"FtEIZM_ComboBox"};
constexpr pt::EditRef Lmz{"LmzEIZM_MaskEdit"};
constexpr pt::EditRef Ap{"ApEIZM_MaskEdit"};
constexpr pt::ComboRef ApBox{"ApEIZM_ComboBox"};
constexpr pt::CheckRef WrErr{"WrErrEIZM_CheckBox"};
constexpr pt::CheckRef RdErr{"RdErrEIZM_CheckBox"};
constexpr pt::CheckRef CsErr{"CsErrEIZM_CheckBox"};
constexpr pt::CheckRef MoreWr{"MoreWr_CheckBox"};
constexpr pt::ButtonRef ReadBtn{"ReadEIZM_Button"};
constexpr pt::ButtonRef WriteBtn{"WriteEIZM_Button"};
constexpr pt::ButtonRef PCAZPBtn{"PCAZPEIZM_Button"};

} // namespace

namespace ehz {

namespace {
// An empty optional gives an empty optional, so a short answer leaves the field without text.
std::optional<QString> Number(std::optional<uint32_t> v)
{
    return v ? std::optional(QString::number(*v)) : std::nullopt;
}
} // namespace

const QStringList &ExpertFields()
{
    // These are widget names, not values. The same list is disabled by each readings decode and
    // handed to WireClock as the fields MoreWr unlocks.
    static const QStringList names = {Energy, Ein, Ic, Bs, Lmz, Ap, ApBox, Ft};
    return names;
}

TRows DecodeReadings(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    // Every decode of the readings unticks expert write and disables its fields again, so a write
    // after a read sends the expert records only if MoreWr is ticked anew.
    r.checked(MoreWr, false);
    for (const QString &f : ExpertFields())
        r.enabled(f, false);
    IdentityRows(r, a, h, PAdr, ID);
    // Byte 51 holds the EEPROM error bits 0..2.
    const auto eeprom = a.at(51);
    r.bit(WrErr, eeprom, 0);
    r.bit(RdErr, eeprom, 1);
    r.bit(CsErr, eeprom, 2);
    // Type F date/time values at 21 (system time) and 54 (last power-up).
    r.text(SysTime, a.dateF(21));
    // Operating hours and energy are 32-bit values at 27 and 33; the energy's VIF sits just before
    // it at 32.
    r.text(Bs, Number(a.u32(27)));
    r.text(Energy, Number(a.u32(33)));
    // VIF 0x03 selects "Wh" (index 0) and 0x06 "kWh" (index 1); any other VIF yields -1.
    r.index(Ein, a.at(32), [](uint8_t vif) { return vif == 0x03 ? 0 : vif == 0x06 ? 1 : -1; });
    r.text(Power, Number(a.u32(39)));
    const auto powerVif = a.at(38);
    // The power's VIF at 38 picks the unit label: 0x2B gives "W", 0x2E gives "kW", and anything
    // else or a missing byte gives an empty label.
    r.text(EinP, QString::fromLatin1(powerVif == 0x2B ? "W" : powerVif == 0x2E ? "kW" : ""));
    r.text(Ic, Number(a.u16(46)));
    r.text(PupTime, a.dateF(54));
    return r;
}

TRows DecodeSettings(const AnswerView &a, const TLinkHeader &)
{
    TRows r;
    // Settings telegram positions: transformer factor at 22, divider byte at 26, averaging
    // duration at 29, the starting power's VIF at 32 and its value at 33.
    r.text(Wf, Number(a.u16(22)));
    // Divider byte 1, 10 or 100 selects combo index 0, 1 or 2; BuildWrite's kDividers uses the
    // same order.
    r.index(Ft, a.at(26), [](uint8_t d) { return d == 1 ? 0 : d == 10 ? 1 : d == 100 ? 2 : -1; });
    r.text(Lmz, Number(a.u16(29)));
    r.index(ApBox, a.at(32), [](uint8_t vif) { return vif == 0x2B ? 0 : vif == 0x2E ? 1 : -1; });
    r.text(Ap, Number(a.u16(33)));
    return r;
}

} // namespace ehz

namespace {

// Page on tab 18. The expert controls start disabled, Read and Write are the table's generic
// buttons, and only the readings decoder is attached here; the settings decoder is registered in
// the constructor.
const TPageTable kEhz{
    .tab = 18,
    .caption = QStringLiteral("EH&Z M-Bus"),
    .controls = {
        pt::Address(PAdr, "Programmable M-Bus primary address"),
        pt::Id(ID),
        pt::MaskEdit(SysTime, "!00/00/00_00:00;1; ", "System &time:", "System time of the meter").newRow(),
        pt::MaskEdit(PupTime, "!00/00/00_00:00;1; ", "Last power-up:", "Time of the last power-up")
            .readOnly(),
        pt::MaskEdit(Energy, "!9999999999;1; ", "&Energy:", "Energy").disabled().newRow(),
        pt::Combo(Ein, {"Wh", "kWh"}, "Energy unit:", "Unit of the energy").disabled(),
        pt::MaskEdit(Power, "!9999999999;1; ", "Power:", "Power").readOnly(),
        pt::Static(EinP, "Power unit:", "Unit of the power"),
        pt::MaskEdit(Bs, "!999999;1; ", "Operating &hours:", "Hours of operation").disabled(),
        pt::MaskEdit(Ic, "!99999;1; ", "Power &fails:", "Number of power fails (init counter)").disabled(),
        pt::MaskEdit(Wf, "!99999;1; ", "Transformer f&actor:", "Transformer factor (0: without)")
            .newRow(),
        pt::Combo(Ft, {"1", "10", "100"}, "Frequency divider:", "Frequency divider").disabled(),
        pt::MaskEdit(Lmz, "!99999;1; ", "Averaging duration:",
                     "Averaging duration for power calculation in 1/100 s")
            .disabled(),
        pt::MaskEdit(Ap, "!99999;1; ", "Starting power:", "Starting power").disabled().newRow(),
        pt::Combo(ApBox, {"W", "kW"}, "Power unit:", "Unit of the starting power").disabled(),
        pt::Check(WrErr, "Write error", "EEPROM write error").readOnly().newRow().in("EEPROM"),
        pt::Check(RdErr, "Read error", "EEPROM read error").readOnly().in("EEPROM"),
        pt::Check(CsErr, "Checksum error", "EEPROM checksum error").readOnly().in("EEPROM"),
        pt::Check(MoreWr, "E&xpert write", "Unlock energy, counters, units and power settings for writing")
            .disabled()
            .newRow(),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write data"),
        pt::Button(PCAZPBtn, "Read cloc&k of PC", "Fill the system time with the clock of the PC"),
    },
    .read = ReadBtn,
    .write = WriteBtn,
    .decoder = ehz::DecodeReadings};

// Validation messages; each quoted range matches the bounds passed to TChecks::Number in
// BuildWrite.
const QString kMsgStartPower = QStringLiteral("Invalid Starting Power!\r\nValid range: 0..32767");
const QString kMsgAveraging = QStringLiteral("Invalid averaging duration for power calculation!\r\nValid range: 0..32767");
const QString kMsgHours = QStringLiteral("Invalid no. in hours of operation!\r\nValid range: 0..596523");
const QString kMsgInitCounter = QStringLiteral("Invalid Init-Counter!\r\nValid range: 0..32767");
const QString kMsgEnergy = QStringLiteral("Energy value too big!\r\nValid range is 0..2147483647");
const QString kMsgTransformer = QStringLiteral("Invalid transformer factor!\r\nValid range: 0 (without), 1..32000");
const QString kMsgSystemTime = QStringLiteral("Empty or invalid system time!");
const QString kMsgEnergyUnit = QStringLiteral("No energy unit selected!");
const QString kMsgPowerUnit = QStringLiteral("No unit of the starting power selected!");
const QString kMsgDivider = QStringLiteral("No frequency divider selected!");

} // namespace

TEhzPage::TEhzPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kEhz)
{
    // 100 + tab is the id under which the settings rows are decoded; ConnectEhz uses the same sum.
    RegisterRows(100 + 18, ehz::DecodeSettings);
    SetRead([this] { return ReadBoth(); });
    SetWrite([this] { return BuildWrite(); });
    // Ties the expert checkbox to the locked fields, and the PC-clock button to the system time
    // field.
    WireClock({.unlock = MoreWr, .locked = ehz::ExpertFields(), .pcButton = PCAZPBtn, .clock = SysTime});
}

bool TEhzPage::ReadBoth()
{
    // The readings; then the settings telegram, chosen by an SND_UD without data.
    return Sequence(Widget(ReadBtn), TAddressCheck::Read,
                    {[this] {
                         shell().SetProgress(30);
                         if (!ReqUD2())
                             return false;
                         // The header and readings are shown before the settings exchange is
                         // attempted.
                         shell().ShowHeader();
                         DecodeNow();
                         return true;
                     },
                     [this] {
                         shell().SetProgress(60);
                         // An empty CI-0x51 SND_UD makes the next REQ_UD2 return the settings
                         // telegram.
                         return SndUD(0x51, {});
                     },
                     [this] {
                         if (!ReqUD2())
                             return false;
                         Apply(ehz::DecodeSettings(AnswerView(sio()), TLinkHeader::From(sio())));
                         shell().SetProgress(100);
                         return true;
                     }});
}

TPayload TEhzPage::BuildWrite()
{
    // The expert flag is read once, so validation and record building agree on whether the expert
    // records go out.
    const bool expert = Widget(MoreWr)->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr));
    const QByteArray id = c.Id(Widget(ID));
    int startPower = 0, averaging = 0, hours = 0, initCounter = 0, energy = 0;
    // -1 marks "not chosen". In expert mode each combo still at -1 fails the check, and a failed
    // check returns before kDividers is indexed.
    int energyUnit = -1, powerUnit = -1, divider = -1;
    if (expert) {
        startPower = c.Number(Widget(Ap), 0, 32767, kMsgStartPower);
        averaging = c.Number(Widget(Lmz), 0, 32767, kMsgAveraging);
        hours = c.Number(Widget(Bs), 0, 596523, kMsgHours);
        initCounter = c.Number(Widget(Ic), 0, 32767, kMsgInitCounter);
        energy = c.Number(Widget(Energy), 0, 2147483647, kMsgEnergy);
        energyUnit = Widget(Ein)->currentIndex();
        powerUnit = Widget(ApBox)->currentIndex();
        divider = Widget(Ft)->currentIndex();
        if (energyUnit < 0)
            c.Fail(Widget(Ein), kMsgEnergyUnit);
        if (powerUnit < 0)
            c.Fail(Widget(ApBox), kMsgPowerUnit);
        if (divider < 0)
            c.Fail(Widget(Ft), kMsgDivider);
    }
    QLineEdit *factorField = Widget(Wf);
    // Transformer factor and system time are checked in both modes.
    const int factor = c.Number(factorField, 0, 32000, kMsgTransformer);
    const QByteArray time = c.DateTime(Widget(SysTime), kMsgSystemTime);
    // All failures are collected first; the error payload then reports them, and no records are
    // built.
    if (c.failed())
        return c.error();

    // The records always written are address, ID, date/time, and the transformer factor as two
    // bytes with VIF 0xFD and VIFE 0x60.
    QByteArray data = rec::PrimaryAddress(adr) + rec::Id(id) + rec::DateTime(time) +
                      rec::Integer({0x02, 0xFD, 0x60}, factor, 2);
    if (expert) {
        static const int kDividers[3] = {1, 10, 100};
        // Unit VIFs mirror the decoders: power uses 0x2B for W and 0x2E for kW, energy uses 0x03
        // for Wh and 0x06 for kWh, and combo index 0 selects the first of each pair.
        data += rec::Integer({0x02, powerUnit == 0 ? 0x2B : 0x2E}, startPower, 2);
        data += rec::Integer({0x02, 0x7F}, averaging, 2);
        // Operating hours go out with VIF 0x22 as four bytes; averaging and divider use VIF 0x7F
        // with two bytes and one byte.
        data += rec::Integer({0x04, 0x22}, hours, 4);
        data += rec::Integer({0x02, 0xFB, 0x76}, initCounter, 2);
        data += rec::Integer({0x04, energyUnit == 0 ? 0x03 : 0x06}, energy, 4);
        // Combo index 0..2 becomes the divider value 1, 10 or 100, sent as one byte.
        data += rec::Integer({0x01, 0x7F}, kDividers[divider], 1);
    }
    return c.payload(data);
}

TConnectResult ConnectEhz(TConnect &c)
{
    // tab is the kind's first tab (0 when none). Kind number 13 then gets the BLMi caption, and
    // every other kind the EH&Z one.
    const int tab = c.kind().tabs.value(0);
    // The page serves two meters; the tab takes the identified one's name.
    c.shell().SetTabCaption(tab, c.kind().number == 13 ? QStringLiteral("&BLMi M-Bus") : QStringLiteral("EH&Z M-Bus"));
    ConnectShowAndDecode(c);
    // An empty selection asks for the settings telegram; if it fails, the step reports failure
    // without decoding it.
    if (!c.Select(QByteArray())) // the settings telegram
        return TConnectResult::Failed;
    // The settings are decoded under the 100 + tab id registered by the page.
    c.Decode(100 + tab);
    return TConnectResult::Done;
}
