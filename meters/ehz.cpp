#include "meters/ehz.h"

#include "codec/answerview.h"
#include "codec/records.h"
#include "pages/connectstep.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace ehz {

namespace {
std::optional<QString> Number(std::optional<uint32_t> v)
{
    return v ? std::optional(QString::number(*v)) : std::nullopt;
}
} // namespace

const QStringList &ExpertFields()
{
    static const QStringList names = {
        QStringLiteral("EnergyEIZM_MaskEdit"), QStringLiteral("EinEIZM_ComboBox"), QStringLiteral("IcEIZM_MaskEdit"),
        QStringLiteral("BsEIZM_MaskEdit"),     QStringLiteral("LmzEIZM_MaskEdit"), QStringLiteral("ApEIZM_MaskEdit"),
        QStringLiteral("ApEIZM_ComboBox"),     QStringLiteral("FtEIZM_ComboBox")};
    return names;
}

TRows DecodeReadings(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.checked("MoreWr_CheckBox", false);
    for (const QString &f : ExpertFields())
        r.enabled(f, false);
    r.text("PAdrEIZM_MaskEdit", a.decimal(5));
    r.text("IDEIZM_MaskEdit", h.idText());
    const auto eeprom = a.at(51);
    r.bit("WrErrEIZM_CheckBox", eeprom, 0);
    r.bit("RdErrEIZM_CheckBox", eeprom, 1);
    r.bit("CsErrEIZM_CheckBox", eeprom, 2);
    r.text("SysTimeEIZM_MaskEdit", a.dateF(21));
    r.text("BsEIZM_MaskEdit", Number(a.u32(27)));
    r.text("EnergyEIZM_MaskEdit", Number(a.u32(33)));
    r.index("EinEIZM_ComboBox", a.at(32), [](uint8_t vif) { return vif == 0x03 ? 0 : vif == 0x06 ? 1 : -1; });
    r.text("PowerEIZM_MaskEdit", Number(a.u32(39)));
    const auto powerVif = a.at(38);
    r.text("EinPEIZM_StaticText", QString::fromLatin1(powerVif == 0x2B ? "W" : powerVif == 0x2E ? "kW" : ""));
    r.text("IcEIZM_MaskEdit", Number(a.u16(46)));
    r.text("PupTimeEIZM_MaskEdit", a.dateF(54));
    return r;
}

TRows DecodeSettings(const AnswerView &a, const TLinkHeader &)
{
    TRows r;
    r.text("WfEIZM_MaskEdit", Number(a.u16(22)));
    r.index("FtEIZM_ComboBox", a.at(26), [](uint8_t d) { return d == 1 ? 0 : d == 10 ? 1 : d == 100 ? 2 : -1; });
    r.text("LmzEIZM_MaskEdit", Number(a.u16(29)));
    r.index("ApEIZM_ComboBox", a.at(32), [](uint8_t vif) { return vif == 0x2B ? 0 : vif == 0x2E ? 1 : -1; });
    r.text("ApEIZM_MaskEdit", Number(a.u16(33)));
    return r;
}

} // namespace ehz

namespace {

const TPageTable kEhz{
    .tab = 18,
    .caption = QStringLiteral("EH&Z M-Bus"),
    .controls = {
        pt::MaskEdit("PAdrEIZM_MaskEdit", "!999;1; ", "&Prim. address:", "Programmable M-Bus primary address"),
        pt::MaskEdit("IDEIZM_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::MaskEdit("SysTimeEIZM_MaskEdit", "!00/00/00_00:00;1; ", "System &time:", "System time of the meter").newRow(),
        pt::MaskEdit("PupTimeEIZM_MaskEdit", "!00/00/00_00:00;1; ", "Last power-up:", "Time of the last power-up")
            .readOnly(),
        pt::MaskEdit("EnergyEIZM_MaskEdit", "!9999999999;1; ", "&Energy:", "Energy").disabled().newRow(),
        pt::Combo("EinEIZM_ComboBox", {"Wh", "kWh"}, "Energy unit:", "Unit of the energy").disabled(),
        pt::MaskEdit("PowerEIZM_MaskEdit", "!9999999999;1; ", "Power:", "Power").readOnly(),
        pt::Static("EinPEIZM_StaticText", "Power unit:", "Unit of the power"),
        pt::MaskEdit("BsEIZM_MaskEdit", "!999999;1; ", "Operating &hours:", "Hours of operation").disabled(),
        pt::MaskEdit("IcEIZM_MaskEdit", "!99999;1; ", "Power &fails:", "Number of power fails (init counter)").disabled(),
        pt::MaskEdit("WfEIZM_MaskEdit", "!99999;1; ", "Transformer f&actor:", "Transformer factor (0: without)")
            .newRow(),
        pt::Combo("FtEIZM_ComboBox", {"1", "10", "100"}, "Frequency divider:", "Frequency divider").disabled(),
        pt::MaskEdit("LmzEIZM_MaskEdit", "!99999;1; ", "Averaging duration:",
                     "Averaging duration for power calculation in 1/100 s")
            .disabled(),
        pt::MaskEdit("ApEIZM_MaskEdit", "!99999;1; ", "Starting power:", "Starting power").disabled().newRow(),
        pt::Combo("ApEIZM_ComboBox", {"W", "kW"}, "Power unit:", "Unit of the starting power").disabled(),
        pt::Check("WrErrEIZM_CheckBox", "Write error", "EEPROM write error").readOnly().newRow().in("EEPROM"),
        pt::Check("RdErrEIZM_CheckBox", "Read error", "EEPROM read error").readOnly().in("EEPROM"),
        pt::Check("CsErrEIZM_CheckBox", "Checksum error", "EEPROM checksum error").readOnly().in("EEPROM"),
        pt::Check("MoreWr_CheckBox", "E&xpert write", "Unlock energy, counters, units and power settings for writing")
            .disabled()
            .newRow(),
        pt::Button("ReadEIZM_Button", "&Read", "Read data"),
        pt::Button("WriteEIZM_Button", "&Write", "Write data"),
        pt::Button("PCAZPEIZM_Button", "Read cloc&k of PC", "Fill the system time with the clock of the PC"),
    }};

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

QByteArray LE(uint32_t v, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

} // namespace

TEhzPage::TEhzPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kEhz)
{
    SetDecoder(ehz::DecodeReadings);
    shell.RegisterDecoder(100 + 18, [this] { Apply(ehz::DecodeSettings(AnswerView(sio()), TLinkHeader::From(sio()))); });
    OnButton("ReadEIZM_Button", [this] { Read(); });
    OnButton("WriteEIZM_Button", [this] { Write(); });
    OnButton("PCAZPEIZM_Button",
             [this] { ReadPcClock(B(QStringLiteral("PCAZPEIZM_Button")), E(QStringLiteral("SysTimeEIZM_MaskEdit"))); });
    QList<QWidget *> expert;
    for (const QString &f : ehz::ExpertFields())
        expert << W(f);
    TimeEditBox(X(QStringLiteral("MoreWr_CheckBox")), expert);
}

bool TEhzPage::Read()
{
    // The readings; then the settings telegram, chosen by an SND_UD without data.
    return Sequence(B(QStringLiteral("ReadEIZM_Button")), TAddressCheck::Read,
                    {[this] {
                         shell().SetProgress(30);
                         if (!ReqUD2())
                             return false;
                         shell().ShowHeader();
                         DecodeNow();
                         return true;
                     },
                     [this] {
                         shell().SetProgress(60);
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
    const bool expert = X(QStringLiteral("MoreWr_CheckBox"))->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(E(QStringLiteral("PAdrEIZM_MaskEdit")));
    const QByteArray id = c.Bcd(E(QStringLiteral("IDEIZM_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));
    int startPower = 0, averaging = 0, hours = 0, initCounter = 0, energy = 0;
    int energyUnit = -1, powerUnit = -1, divider = -1;
    if (expert) {
        startPower = c.Number(E(QStringLiteral("ApEIZM_MaskEdit")), 0, 32767, kMsgStartPower);
        averaging = c.Number(E(QStringLiteral("LmzEIZM_MaskEdit")), 0, 32767, kMsgAveraging);
        hours = c.Number(E(QStringLiteral("BsEIZM_MaskEdit")), 0, 596523, kMsgHours);
        initCounter = c.Number(E(QStringLiteral("IcEIZM_MaskEdit")), 0, 32767, kMsgInitCounter);
        energy = c.Number(E(QStringLiteral("EnergyEIZM_MaskEdit")), 0, 2147483647, kMsgEnergy);
        energyUnit = C(QStringLiteral("EinEIZM_ComboBox"))->currentIndex();
        powerUnit = C(QStringLiteral("ApEIZM_ComboBox"))->currentIndex();
        divider = C(QStringLiteral("FtEIZM_ComboBox"))->currentIndex();
        if (energyUnit < 0)
            c.Fail(C(QStringLiteral("EinEIZM_ComboBox")), kMsgEnergyUnit);
        if (powerUnit < 0)
            c.Fail(C(QStringLiteral("ApEIZM_ComboBox")), kMsgPowerUnit);
        if (divider < 0)
            c.Fail(C(QStringLiteral("FtEIZM_ComboBox")), kMsgDivider);
    }
    QLineEdit *factorField = E(QStringLiteral("WfEIZM_MaskEdit"));
    const int factor = c.Number(factorField, 0, 32000, kMsgTransformer);
    const QByteArray time = c.DateTime(E(QStringLiteral("SysTimeEIZM_MaskEdit")), kMsgSystemTime);
    if (c.failed())
        return c.error();

    QByteArray data = rec::PrimaryAddress(adr) + rec::Id(id) + rec::DateTime(time) +
                      rec::Bytes({0x02, 0xFD, 0x60}) + LE(uint32_t(factor), 2);
    if (expert) {
        static const int kDividers[3] = {1, 10, 100};
        data += rec::Bytes({0x02, powerUnit == 0 ? 0x2B : 0x2E}) + LE(uint32_t(startPower), 2);
        data += rec::Bytes({0x02, 0x7F}) + LE(uint32_t(averaging), 2);
        data += rec::Bytes({0x04, 0x22}) + LE(uint32_t(hours), 4);
        data += rec::Bytes({0x02, 0xFB, 0x76}) + LE(uint32_t(initCounter), 2);
        data += rec::Bytes({0x04, energyUnit == 0 ? 0x03 : 0x06}) + LE(uint32_t(energy), 4);
        data += rec::Bytes({0x01, 0x7F, kDividers[divider]});
    }
    return c.payload(data);
}

bool TEhzPage::Write()
{
    return WritePage({.button = B(QStringLiteral("WriteEIZM_Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

TConnectResult ConnectEhz(TConnect &c)
{
    const int tab = c.kind().tabs.value(0);
    // The page serves two meters; the tab takes the identified one's name.
    c.shell().SetTabCaption(tab, c.kind().number == 13 ? QStringLiteral("&BLMi M-Bus") : QStringLiteral("EH&Z M-Bus"));
    ConnectShowAndDecode(c);
    if (!c.Select(QByteArray())) // the settings telegram
        return TConnectResult::Failed;
    c.Decode(100 + tab);
    return TConnectResult::Done;
}
