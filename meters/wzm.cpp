#include "meters/wzm.h"

#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace wzm {

QString SignedValueText(int32_t value, uint8_t vif)
{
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
    r.text("PAdrWZM_MaskEdit", a.decimal(5));
    r.text("IDWZM_MaskEdit", h.idText());
    r.enabled("IDWZM_MaskEdit", false);
    r.checked("IDEnaWZM_CheckBox", false);
    r.text("EnergyWZM_Text", bcd(21, 4));
    r.text("VolumeWZM_Text", bcd(27, 3));
    r.text("RTempWZM_Text", s16(32));
    r.text("FTempWZM_Text", s16(36));
    r.text("DTempWZM_Text", s16(40));
    r.text("PowerWZM_Text", bcd(44, 3));
    const auto flowVif = a.at(48);
    const auto flow = a.u24(49);
    r.text("VolumeFWZM_Text",
           flowVif && flow ? std::optional(VifValueText(QString::number(*flow), *flowVif)) : std::nullopt);
    r.text("EnergyTWZM_Text", bcd(54, 4));
    r.text("FNumWZM_Text", bcd(60, 4));
    r.text("IntervalWZM_MaskEdit", a.decimal(65));
    r.text("NRdWZM_Edit", a.decimal(66));
    r.checked("IDAutoWZM_CheckBox", !(h.status & 0x40));
    r.checked("EEWZM_CheckBox", h.status & 0x20);
    r.checked("ComWZM_CheckBox", h.status & 0x10);
    r.checked("DevWZM_CheckBox", h.status & 0x08);
    return r;
}

} // namespace wzm

namespace {

const TPageTable kWzm{
    .tab = 17,
    .caption = QStringLiteral("&WZ M-Bus"),
    .controls = {
        pt::MaskEdit("PAdrWZM_MaskEdit", "!999;1; ", "&Prim. address:", "Programmable M-Bus primary address"),
        pt::Check("IDEnaWZM_CheckBox", "I&D (sec. adr.):", "Write a new identification number").newRow(),
        pt::MaskEdit("IDWZM_MaskEdit", "!99999999;1; ", {}, "Secondary address (identification number)").disabled(),
        pt::Static("EnergyWZM_Text", "Energy:", "Energy").newRow(),
        pt::Static("VolumeWZM_Text", "Volume:", "Volume"),
        pt::Static("FTempWZM_Text", "Flow temp.:", "Flow temperature"),
        pt::Static("RTempWZM_Text", "Return temp.:", "Return temperature"),
        pt::Static("DTempWZM_Text", "Temp. difference:", "Temperature difference"),
        pt::Static("PowerWZM_Text", "Power:", "Power"),
        pt::Static("VolumeFWZM_Text", "Volume flow:", "Volume flow"),
        pt::Static("EnergyTWZM_Text", "Energy at due date:", "Energy at the due date"),
        pt::Static("FNumWZM_Text", "Fabr.-Number:", "Fabrication number"),
        pt::MaskEdit("IntervalWZM_MaskEdit", "!999;1; ", "Read &interval:", "Read interval 1..255 (0: none)")
            .disabled()
            .newRow(),
        pt::Edit("NRdWZM_Edit", "Readouts:", "Number of readouts").readOnly(),
        pt::Check("IDAutoWZM_CheckBox", "ID automatism", "The ID follows the fabrication number")
            .readOnly()
            .newRow()
            .in("State"),
        pt::Check("EEWZM_CheckBox", "EEPROM error", "EEPROM error").readOnly().in("State"),
        pt::Check("ComWZM_CheckBox", "Error in communication", "Error in communication").readOnly().in("State"),
        pt::Check("DevWZM_CheckBox", "Device error", "Device error").readOnly().in("State"),
        pt::Button("ReadWZM_Button", "&Read", "Read data"),
        pt::Button("WriteWZM_Button", "&Write", "Write data"),
        pt::Button("FabIDWZM_Button", "Use Fab. no as &ID", "The meter takes its fabrication number as ID"),
    }};

const char *const kMsgInterval = "Invalid read interval! Valid range 1..255 (0)";

} // namespace

TWzmPage::TWzmPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kWzm)
{
    SetDecoder(wzm::Decode);
    OnButton("ReadWZM_Button", [this] { Read(); });
    OnButton("WriteWZM_Button", [this] { Write(); });
    OnButton("FabIDWZM_Button", [this] { FabNoAsId(); });
    QCheckBox *box = X(QStringLiteral("IDEnaWZM_CheckBox"));
    QLineEdit *id = E(QStringLiteral("IDWZM_MaskEdit"));
    const auto click = [box, id] { id->setEnabled(box->isChecked()); };
    connect(box, &QCheckBox::clicked, this, click);
    shell.RegisterHandler(QStringLiteral("IDEnaWZM_CheckBoxClick"), click);
}

bool TWzmPage::Read()
{
    return ReadPage({.button = B(QStringLiteral("ReadWZM_Button")), .decode = [this] { DecodeNow(); }});
}

TPayload TWzmPage::BuildWrite()
{
    const bool withId = X(QStringLiteral("IDEnaWZM_CheckBox"))->isChecked();
    QLineEdit *interval = E(QStringLiteral("IntervalWZM_MaskEdit"));
    const bool withInterval = !interval->testAttribute(Qt::WA_Disabled); // unlocked by the settings
    TChecks c;
    const uint8_t adr = c.Address(E(QStringLiteral("PAdrWZM_MaskEdit")));
    const QByteArray id = withId ? c.Bcd(E(QStringLiteral("IDWZM_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId))
                                 : QByteArray();
    const int minutes = withInterval ? c.Number(interval, 0, 255, QString::fromLatin1(kMsgInterval)) : 0;
    if (c.failed())
        return c.error();
    QByteArray data = rec::PrimaryAddress(adr);
    if (withId)
        data += rec::Id(id);
    if (withInterval)
        data += rec::Manufacturer({0x02, minutes});
    return c.payload(data);
}

bool TWzmPage::Write()
{
    return WritePage({.button = B(QStringLiteral("WriteWZM_Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

bool TWzmPage::FabNoAsId()
{
    return PageCommand({.button = B(QStringLiteral("FabIDWZM_Button")),
                        .payload = [] { return TPayload::Send(rec::Manufacturer({0x01, 0x11})); }});
}
