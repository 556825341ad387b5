#include "meters/nzr.h"

#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"

#include <QPushButton>

namespace {

const TPageTable kNdwh{
    .tab = 9,
    .caption = QStringLiteral("ND&WH"),
    .controls = {
        pt::MaskEdit("PAdrNDWH_MaskEdit", "!999;1; ", "&Prim. address:", "Primary M-Bus address (0..250)"),
        pt::MaskEdit("IDNDWH_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::Static("ZStNTNDWH_Text", "Low tariff:", "Counter of the low tariff").newRow(),
        pt::Static("ZStHTNDWH_Text", "High tariff:", "Counter of the high tariff"),
        pt::Check("WCDNDWH_CheckBox", "Wrong current direction", "Status bit 7").readOnly().newRow().in("Errors"),
        pt::Check("PhErrNDWH_CheckBox", "Phase error", "Status bit 6").readOnly().in("Errors"),
        pt::Check("EerrNDWH_CheckBox", "EEPROM error", "Status bit 5").readOnly().in("Errors"),
        pt::Button("ReadNDWH_Button", "&Read", "Read data"),
        pt::Button("WriteNDWH_Button", "&Write", "Write primary address and ID"),
    }};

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
    r.text("PAdrNDWH_MaskEdit", a.decimal(5));
    r.text("IDNDWH_MaskEdit", h.idText());
    r.text("ZStNTNDWH_Text", Counter(a, 21));
    r.text("ZStHTNDWH_Text", Counter(a, 28));
    r.checked("WCDNDWH_CheckBox", h.status & 0x80);
    r.checked("PhErrNDWH_CheckBox", h.status & 0x40);
    r.checked("EerrNDWH_CheckBox", h.status & 0x20);
    return r;
}

TNdwhPage::TNdwhPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kNdwh)
{
    SetDecoder(DecodeNdwh);
    OnButton("ReadNDWH_Button", [this] { Read(); });
    OnButton("WriteNDWH_Button", [this] { Write(); });
}

bool TNdwhPage::Read() { return StandardRead("ReadNDWH_Button"); }

TPayload TNdwhPage::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(E("PAdrNDWH_MaskEdit"));
    const QByteArray id = c.Bcd(E("IDNDWH_MaskEdit"), 8, QString::fromLatin1(kMsgEmptyId));
    if (c.failed())
        return c.error();
    return TPayload::Send(rec::PrimaryAddress(adr) + rec::Id(id));
}

bool TNdwhPage::Write()
{
    return WritePage({.button = B("WriteNDWH_Button"),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}
