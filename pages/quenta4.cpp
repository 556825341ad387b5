#include "pages/quenta4.h"

#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"

#include <QComboBox>

namespace {

const QString kInputsHint = QStringLiteral("4 bit hexadecimal value and marks for closed contacts");

const TPageTable kQuenta4{
    .tab = 14,
    .caption = QStringLiteral("Quenta&4"),
    .controls = {
        pt::MaskEdit("PAdrQu4_MaskEdit", "!999;1; ", "&Prim. address:", "Primary M-Bus address (0..250)"),
        pt::MaskEdit("IDQu4_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::Combo("MedQu4_ComboBox", MediumListShort(), "&Medium:", "Medium"),
        pt::Edit("PSQu4_Edit", "Port state:", "4 bit port state (hexadecimal)").readOnly(),
        pt::Check("PI1Qu4_CheckBox", "1", kInputsHint).readOnly().newRow().in("Inputs"),
        pt::Check("PI2Qu4_CheckBox", "2", kInputsHint).readOnly().in("Inputs"),
        pt::Check("PI3Qu4_CheckBox", "3", kInputsHint).readOnly().in("Inputs"),
        pt::Check("PI4Qu4_CheckBox", "4", kInputsHint).readOnly().in("Inputs"),
        pt::Check("SSQu4_CheckBox", "Write protection", "Write protection of the device").readOnly().newRow(),
        pt::Button("ReadQu4_Button", "&Read", "Read data"),
        pt::Button("WriteQu4_Button", "&Write", "Write data"),
        pt::Button("SSQu4_Button", "Writ&e protect", "Enable write protection"),
    }};

} // namespace

TRows DecodeQuenta4(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.text("PAdrQu4_MaskEdit", a.decimal(5));
    r.text("IDQu4_MaskEdit", h.idText());
    r.index("MedQu4_ComboBox", a.at(14), MediumIndexShort);
    const std::optional<uint8_t> inputs = a.at(22);
    r.text("PSQu4_Edit", inputs ? std::optional(QString::number(*inputs, 16).toUpper()) : std::nullopt);
    for (int i = 0; i < 4; ++i)
        r.bit(QStringLiteral("PI%1Qu4_CheckBox").arg(i + 1), inputs, i);
    r.checked("SSQu4_CheckBox", h.status & 0x80);
    return r;
}

TQuenta4Page::TQuenta4Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kQuenta4)
{
    SetDecoder(DecodeQuenta4);
    OnButton("ReadQu4_Button", [this] { Read(); });
    OnButton("WriteQu4_Button", [this] { Write(); });
    OnButton("SSQu4_Button", [this] {
        PageCommand({.button = B("SSQu4_Button"),
                     .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
    });
}

bool TQuenta4Page::Read()
{
    // The header's manufacturer field is left as it is.
    return ReadPage({.button = B("ReadQu4_Button"),
                     .headerManufacturer = false,
                     .decode = [this] { DecodeNow(); }});
}

TPayload TQuenta4Page::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(E("PAdrQu4_MaskEdit"));
    const QByteArray id = c.Bcd(E("IDQu4_MaskEdit"), 8, QString::fromLatin1(kMsgEmptyId));
    if (c.failed())
        return c.error();
    const int medium = C("MedQu4_ComboBox")->currentIndex();
    return TPayload::SendAll({rec::PrimaryAddress(adr), rec::IdMedium(id, uint8_t(medium < 0 ? 0xFF : medium))});
}

bool TQuenta4Page::Write()
{
    return WritePage({.button = B("WriteQu4_Button"),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}
