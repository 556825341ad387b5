/*
 * Builds the Quenta4 page from the control table kQuenta4, decodes answers into rows for it, and
 * assembles its Write telegrams. The table names the decoder, so each answer shown on this tab
 * passes through DecodeQuenta4 before the rows reach the controls. The constructor leaves the
 * manufacturer field out of the read steps. It routes Write through BuildWrite and gives the
 * write-protect button its own one-record command.
 */
#include "pages/quenta4.h"

#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr pt::EditRef PAdr{"PAdrQu4_MaskEdit"};
constexpr pt::EditRef ID{"IDQu4_MaskEdit"};
constexpr pt::ComboRef Med{"MedQu4_ComboBox"};
constexpr pt::EditRef PS{"PSQu4_Edit"};
constexpr pt::CheckRef PI[4] = {{"PI1Qu4_CheckBox"}, {"PI2Qu4_CheckBox"}, {"PI3Qu4_CheckBox"}, {"PI4Qu4_CheckBox"}};
constexpr pt::CheckRef SS{"SSQu4_CheckBox"};
constexpr pt::ButtonRef ReadBtn{"ReadQu4_Button"};
constexpr pt::ButtonRef WriteBtn{"WriteQu4_Button"};
constexpr pt::ButtonRef SSBtn{"SSQu4_Button"};

const QString kInputsHint = QStringLiteral("4 bit hexadecimal value and marks for closed contacts");

const TPageTable kQuenta4{
    .tab = 14,
    .caption = QStringLiteral("Quenta&4"),
    .controls = {
        pt::Address(PAdr),
        pt::Id(ID),
        pt::Medium(Med, MediumListShort()),
        pt::Edit(PS, "Port state:", "4 bit port state (hexadecimal)").readOnly(),
        pt::Check(PI[0], "1", kInputsHint).readOnly().newRow().in("Inputs"),
        pt::Check(PI[1], "2", kInputsHint).readOnly().in("Inputs"),
        pt::Check(PI[2], "3", kInputsHint).readOnly().in("Inputs"),
        pt::Check(PI[3], "4", kInputsHint).readOnly().in("Inputs"),
        pt::Check(SS, "Write protection", "Write protection of the device").readOnly().newRow(),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write data"),
        pt::Button(SSBtn, "Writ&e protect", "Enable write protection"),
    },
    .read = ReadBtn,
    .write = WriteBtn,
    .decoder = DecodeQuenta4};

} // namespace

TRows DecodeQuenta4(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    IdentityRows(r, a, h, PAdr, ID, Med, MediumIndexShort);
    // Byte 22 of the answer holds the input state. It is shown whole as uppercase hex, and its
    // bits 0..3 drive the four input boxes; for 0x05 the field reads "5" and inputs 1 and 3 are
    // ticked. When at() yields no byte, nullopt goes on to every one of these rows.
    const std::optional<uint8_t> inputs = a.at(22);
    r.text(PS, inputs ? std::optional(QString::number(*inputs, 16).toUpper()) : std::nullopt);
    for (int i = 0; i < 4; ++i)
        r.bit(PI[i], inputs, i);
    // Write protection comes from bit 7 of the link header's status byte, not from the data.
    r.checked(SS, h.status & 0x80);
    return r;
}

TQuenta4Page::TQuenta4Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kQuenta4)
{
    // The header's manufacturer field is left as it is.
    SetReadSteps({.headerManufacturer = false});
    SetWrite([this] { return BuildWrite(); });
    // The write-protect command carries a single manufacturer-specific record with the byte 0x55
    // and nothing else.
    OnButton(SSBtn, [this] {
        PageCommand({.button = Widget(SSBtn), .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
    });
}

TPayload TQuenta4Page::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr));
    const QByteArray id = c.Id(Widget(ID));
    // TChecks collects every field error first, so nothing is sent if either the address or the ID
    // was rejected.
    if (c.failed())
        return c.error();
    // Address and ID/medium go out as two records in one send, with the medium byte taken from the
    // current combo index.
    return TPayload::SendAll({rec::PrimaryAddress(adr), rec::IdMedium(id, MediumByte(Widget(Med)))});
}
