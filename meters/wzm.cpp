/*
 * Runs the WZ M-Bus page. Decode turns one answer into rows: BCD values, signed 16-bit
 * temperatures, a 24-bit binary volume flow, and status bits taken from the link header.
 * BuildWrite always sends the primary address; it adds the ID only while IDEna is ticked and the
 * interval only while that field is enabled. FabNoAsId sends one fixed manufacturer record without
 * checking any field. The IDEna click handler keeps the ID field's enabled state in step with its
 * box.
 */
#include "meters/wzm.h"

#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr pt::EditRef PAdr{"PAdrWZM_MaskEdit"};
constexpr pt::CheckRef IDEna{"IDEnaWZM_CheckBox"};
constexpr pt::EditRef ID{"IDWZM_MaskEdit"};
constexpr pt::LabelRef Energy{"EnergyWZM_Text"};
constexpr pt::LabelRef Volume{"VolumeWZM_Text"};
constexpr pt::LabelRef FTemp{"FTempWZM_Text"};
constexpr pt::LabelRef RTemp{"RTempWZM_Text"};
constexpr pt::LabelRef DTemp{"DTempWZM_Text"};
constexpr pt::LabelRef Power{"PowerWZM_Text"};
constexpr pt::LabelRef VolumeF{"VolumeFWZM_Text"};
constexpr pt::LabelRef EnergyT{"EnergyTWZM_Text"};
constexpr pt::LabelRef FNum{"FNumWZM_Text"};
constexpr pt::EditRef Interval{"IntervalWZM_MaskEdit"};
constexpr pt::EditRef NRd{"NRdWZM_Edit"};
constexpr pt::CheckRef IDAuto{"IDAutoWZM_CheckBox"};
constexpr pt::CheckRef EE{"EEWZM_CheckBox"};
constexpr pt::CheckRef Com{"ComWZM_CheckBox"};
constexpr pt::CheckRef Dev{"DevWZM_CheckBox"};
constexpr pt::ButtonRef ReadBtn{"ReadWZM_Button"};
constexpr pt::ButtonRef WriteBtn{"WriteWZM_Button"};
constexpr pt::ButtonRef FabIDBtn{"FabIDWZM_Button"};

} // namespace

namespace wzm {

QString SignedValueText(int32_t value, uint8_t vif)
{
    // The value is widened to 64 bits before qAbs, so -2147483648 gives the magnitude
    // "2147483648". The sign is then put in front of VifValueText's result.
    const QString magnitude = QString::number(qAbs(qint64(value)));
    return (value < 0 ? QStringLiteral("-") : QString()) + VifValueText(magnitude, vif);
}

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    // Each value: its VIF at pos - 1.
    auto bcd = [&](int pos, int bytes) -> std::optional<QString> {
        const auto vif = a.at(pos - 1);
        const auto digits = a.bcd(pos, bytes);
        return vif && digits ? std::optional(VifValueText(*digits, *vif)) : std::nullopt;
    };
    auto s16 = [&](int pos) -> std::optional<QString> {
        const auto vif = a.at(pos - 1);
        const auto v = a.s16(pos);
        return vif && v ? std::optional(SignedValueText(*v, *vif)) : std::nullopt;
    };
    TRows r;
    // The primary address is the single byte at index 5 of the answer.
    r.text(PAdr, a.decimal(5));
    r.text(ID, h.idText());
    // Every decode locks the ID field and unticks IDEna, so a later write carries no ID until the
    // user ticks the box again.
    r.enabled(ID, false);
    r.checked(IDEna, false);
    r.text(Energy, bcd(21, 4));
    r.text(Volume, bcd(27, 3));
    // In the telegram the order is return, flow, difference, at 32, 36 and 40, each with its VIF
    // one byte before.
    r.text(RTemp, s16(32));
    r.text(FTemp, s16(36));
    r.text(DTemp, s16(40));
    r.text(Power, bcd(44, 3));
    // Volume flow is a binary 24-bit value at 49 with its VIF at 48, not BCD like the other
    // values.
    const auto flowVif = a.at(48);
    const auto flow = a.u24(49);
    r.text(VolumeF,
           flowVif && flow ? std::optional(VifValueText(QString::number(*flow), *flowVif)) : std::nullopt);
    r.text(EnergyT, bcd(54, 4));
    r.text(FNum, bcd(60, 4));
    // Interval and readout count are single bytes, at 65 and 66.
    r.text(Interval, a.decimal(65));
    r.text(NRd, a.decimal(66));
    // ID automatism is shown ticked when status bit 0x40 is clear. The other three boxes follow
    // bits 0x20, 0x10 and 0x08 directly.
    r.checked(IDAuto, !(h.status & 0x40));
    r.checked(EE, h.status & 0x20);
    r.checked(Com, h.status & 0x10);
    r.checked(Dev, h.status & 0x08);
    return r;
}

} // namespace wzm

namespace {

// Tab sheet 17. The interval edit starts disabled, and BuildWrite reads that state to decide
// whether to send the interval.
const TPageTable kWzm{
    .tab = 17,
    .caption = QStringLiteral("&WZ M-Bus"),
    .controls = {
        pt::Address(PAdr, "Programmable M-Bus primary address"),
        pt::Check(IDEna, "I&D (sec. adr.):", "Write a new identification number").newRow(),
        pt::MaskEdit(ID, "!99999999;1; ", {}, "Secondary address (identification number)").disabled(),
        pt::Static(Energy, "Energy:", "Energy").newRow(),
        pt::Static(Volume, "Volume:", "Volume"),
        pt::Static(FTemp, "Flow temp.:", "Flow temperature"),
        pt::Static(RTemp, "Return temp.:", "Return temperature"),
        pt::Static(DTemp, "Temp. difference:", "Temperature difference"),
        pt::Static(Power, "Power:", "Power"),
        pt::Static(VolumeF, "Volume flow:", "Volume flow"),
        pt::Static(EnergyT, "Energy at due date:", "Energy at the due date"),
        pt::Static(FNum, "Fabr.-Number:", "Fabrication number"),
        pt::MaskEdit(Interval, "!999;1; ", "Read &interval:", "Read interval 1..255 (0: none)")
            .disabled()
            .newRow(),
        pt::Edit(NRd, "Readouts:", "Number of readouts").readOnly(),
        pt::Check(IDAuto, "ID automatism", "The ID follows the fabrication number")
            .readOnly()
            .newRow()
            .in("State"),
        pt::Check(EE, "EEPROM error", "EEPROM error").readOnly().in("State"),
        pt::Check(Com, "Error in communication", "Error in communication").readOnly().in("State"),
        pt::Check(Dev, "Device error", "Device error").readOnly().in("State"),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write data"),
        pt::Button(FabIDBtn, "Use Fab. no as &ID", "The meter takes its fabrication number as ID"),
    },
    .read = ReadBtn,
    .write = WriteBtn,
    .decoder = wzm::Decode};

const char *const kMsgInterval = "Invalid read interval! Valid range 1..255 (0)";

} // namespace

TWzmPage::TWzmPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kWzm)
{
    SetWrite([this] { return BuildWrite(); });
    OnButton(FabIDBtn, [this] { FabNoAsId(); });
    QCheckBox *box = Widget(IDEna);
    QLineEdit *id = Widget(ID);
    // Enables the ID edit exactly while the box is ticked.
    const auto click = [box, id] { id->setEnabled(box->isChecked()); };
    connect(box, &QCheckBox::clicked, this, click);
    // The same handler is also registered with the shell under the box's click name.
    shell.RegisterHandler(QStringLiteral("IDEnaWZM_CheckBoxClick"), click);
}

TPayload TWzmPage::BuildWrite()
{
    const bool withId = Widget(IDEna)->isChecked();
    QLineEdit *interval = Widget(Interval);
    const bool withInterval = !interval->testAttribute(Qt::WA_Disabled); // unlocked by the settings
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr));
    const QByteArray id = withId ? c.Id(Widget(ID)) : QByteArray();
    // Range 0..255, with kMsgInterval shown on failure. While the field is locked, minutes stays 0
    // and no interval record is added.
    const int minutes = withInterval ? c.Number(interval, 0, 255, QString::fromLatin1(kMsgInterval)) : 0;
    if (c.failed())
        return c.error();
    QByteArray data = rec::PrimaryAddress(adr);
    if (withId)
        data += rec::Id(id);
    // Example: an interval of 15 adds the manufacturer record with the bytes 0x02 and 15.
    if (withInterval)
        data += rec::Manufacturer({0x02, minutes});
    return c.payload(data);
}

bool TWzmPage::FabNoAsId()
{
    // Sends the manufacturer record 0x01, 0x11 as it is, without reading or checking any field.
    return PageCommand({.button = Widget(FabIDBtn),
                        .payload = [] { return TPayload::Send(rec::Manufacturer({0x01, 0x11})); }});
}
