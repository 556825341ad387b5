/*
 * Defines the NDWH page: a table with address, ID, two tariff counters and three error checks, a
 * decoder that fills them from an answer, and a write that sends only the primary address and the
 * ID. The table ties DecodeNdwh to the read side, and the constructor ties BuildWrite to the write
 * button through SetWrite.
 */
#include "meters/nzr.h"

#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr pt::EditRef PAdr{"PAdrNDWH_MaskEdit"};
constexpr pt::EditRef ID{"IDNDWH_MaskEdit"};
constexpr pt::LabelRef ZStNT{"ZStNTNDWH_Text"};
constexpr pt::LabelRef ZStHT{"ZStHTNDWH_Text"};
constexpr pt::CheckRef WCD{"WCDNDWH_CheckBox"};
constexpr pt::CheckRef PhErr{"PhErrNDWH_CheckBox"};
constexpr pt::CheckRef Eerr{"EerrNDWH_CheckBox"};
constexpr pt::ButtonRef ReadBtn{"ReadNDWH_Button"};
constexpr pt::ButtonRef WriteBtn{"WriteNDWH_Button"};

const TPageTable kNdwh{
    .tab = 9,
    .caption = QStringLiteral("ND&WH"),
    .controls = {
        pt::Address(PAdr),
        pt::Id(ID),
        pt::Static(ZStNT, "Low tariff:", "Counter of the low tariff").newRow(),
        pt::Static(ZStHT, "High tariff:", "Counter of the high tariff"),
        pt::Check(WCD, "Wrong current direction", "Status bit 7").readOnly().newRow().in("Errors"),
        pt::Check(PhErr, "Phase error", "Status bit 6").readOnly().in("Errors"),
        pt::Check(Eerr, "EEPROM error", "Status bit 5").readOnly().in("Errors"),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write primary address and ID"),
    },
    .read = ReadBtn,
    .write = WriteBtn,
    .decoder = DecodeNdwh};

// The VIF sits at vifPos and its four BCD bytes right after it. If either is missing, no text
// results. The low tariff therefore reads its VIF at 21 and digits at 22 to 25, and the high
// tariff reads its VIF at 28.
std::optional<QString> Counter(const AnswerView &a, int vifPos)
{
    const auto vif = a.at(vifPos);
    const auto digits = a.bcd(vifPos + 1, 4);
    if (!vif || !digits)
        return std::nullopt;
    return VifValueText(*digits, *vif);
}

} // namespace

TRows DecodeNdwh(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    IdentityRows(r, a, h, PAdr, ID);
    r.text(ZStNT, Counter(a, 21));
    r.text(ZStHT, Counter(a, 28));
    // The three checks mirror status bits 7, 6 and 5, matching their tooltips.
    r.checked(WCD, h.status & 0x80);
    r.checked(PhErr, h.status & 0x40);
    r.checked(Eerr, h.status & 0x20);
    return r;
}

TNdwhPage::TNdwhPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kNdwh)
{
    SetWrite([this] { return BuildWrite(); });
}

TPayload TNdwhPage::BuildWrite()
{
    // Nothing is sent unless both the address and the ID pass their checks.
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr));
    const QByteArray id = c.Id(Widget(ID));
    if (c.failed())
        return c.error();
    return TPayload::Send(rec::PrimaryAddress(adr) + rec::Id(id));
}
