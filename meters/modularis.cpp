#include "meters/modularis.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace modularis {

int MediumIndex(uint8_t medium) { return medium == 0x06 ? 0 : medium == 0x16 ? 2 : 1; }

uint8_t MediumByte(int index) { return index == 0 ? 0x06 : index == 2 ? 0x16 : 0x07; }

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.text("PAdrMod_MaskEdit", a.decimal(5));
    r.text("IDMod_MaskEdit", h.idText());
    r.index("MedMod_ComboBox", a.at(14), MediumIndex);
    r.text("ZStMod_MaskEdit", a.bcd(21, 4));
    r.text("AZPMod_MaskEdit", a.dateF(27));
    r.text("StMod_MaskEdit", a.dateG(33));
    r.text("StZStMod_MaskEdit", a.bcd(37, 4));
    r.text("NStMod_MaskEdit", a.dateG(44));
    r.text("FabMod_MaskEdit", a.bcd(48, 4));
    // The multiplier: the two bytes before the last user-data byte.
    const std::optional<uint16_t> mult = a.L() ? a.u16(*a.L() + 1) : std::nullopt;
    r.text("WertMod_MaskEdit", mult ? std::optional(QString::number(*mult)) : std::nullopt);
    r.text("StatusMod_Edit", Hex2(h.status));
    r.checked("SSMod_CheckBox", h.status & 0x02);
    r.checked("EerrMod_CheckBox", h.status & 0x20);
    r.checked("GerrMod_CheckBox", h.status & 0x08);
    r.checked("ComerrMod_CheckBox", h.status & 0x10);
    r.checked("ManipMod_CheckBox", h.status & 0x40);
    // Clock and dates are written only when unlocked after this read.
    r.checked("ZPenaMod_CheckBox", false);
    for (const char *f : {"AZPMod_MaskEdit", "StMod_MaskEdit", "StZStMod_MaskEdit", "NStMod_MaskEdit"})
        r.enabled(QString::fromLatin1(f), false);
    return r;
}

} // namespace modularis

namespace {

const TPageTable kModularis{
    .tab = 23,
    .caption = QStringLiteral("Mod&ularis"),
    .controls = {
        pt::MaskEdit("PAdrMod_MaskEdit", "!999;1; ", "&Prim. address:", "Programmable M-Bus primary address"),
        pt::MaskEdit("IDMod_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::Combo("MedMod_ComboBox", {"Hot water", "Water", "Cold water"}, "&Medium:", "Programmable medium"),
        pt::MaskEdit("FabMod_MaskEdit", "!99999999;1; ", "Fabr.-Number:", "Fabrication number").readOnly(),
        pt::MaskEdit("ZStMod_MaskEdit", "!99999999;1; ", "&Counter:", "Counter reading (volume)").newRow(),
        pt::MaskEdit("WertMod_MaskEdit", "!9999;1; ", "Pulse multiplier:", "Pulse multiplier of the meter").readOnly(),
        pt::Check("ZPenaMod_CheckBox", "Edit and change time", "Unlock the clock and the due dates for writing").newRow(),
        pt::MaskEdit("AZPMod_MaskEdit", "!00/00/00_00:00;1; ", "Date/time:", "Current date and time of the meter")
            .disabled()
            .newRow(),
        pt::MaskEdit("StMod_MaskEdit", "!00/00/00;1; ", "Due date:", "Last due date").disabled(),
        pt::MaskEdit("StZStMod_MaskEdit", "!99999999;1; ", "Counter at due date:", "Counter at the last due date")
            .disabled(),
        pt::MaskEdit("NStMod_MaskEdit", "!00/00/00;1; ", "Next due date:", "Next due date").disabled(),
        pt::Edit("StatusMod_Edit", "State:", "Status byte of the meter").readOnly().newRow(),
        pt::Check("SSMod_CheckBox", "Write protection", "Write protection").readOnly().newRow().in("State"),
        pt::Check("EerrMod_CheckBox", "EEPROM error", "EEPROM error").readOnly().in("State"),
        pt::Check("GerrMod_CheckBox", "Device error", "Device error").readOnly().in("State"),
        pt::Check("ComerrMod_CheckBox", "Communication error", "Communication error").readOnly().in("State"),
        pt::Check("ManipMod_CheckBox", "Manipulation", "Manipulation detected").readOnly().in("State"),
        pt::Button("ReadMod_Button", "&Read", "Read data"),
        pt::Button("WriteMod_Button", "&Write", "Write data"),
        pt::Button("PCAZPMod_Button", "Read cloc&k of PC", "Fill the date/time field with the clock of the PC"),
        pt::Button("SSMod_Button", "Writ&e protect", "Enable write protection"),
    }};

} // namespace

TModularisPage::TModularisPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kModularis)
{
    SetDecoder(modularis::Decode);
    OnButton("ReadMod_Button", [this] { Read(); });
    OnButton("WriteMod_Button", [this] { Write(); });
    OnButton("SSMod_Button", [this] { WriteProtect(); });
    OnButton("PCAZPMod_Button", [this] { ReadPcClock(B(QStringLiteral("PCAZPMod_Button")), E(QStringLiteral("AZPMod_MaskEdit"))); });
    TimeEditBox(X(QStringLiteral("ZPenaMod_CheckBox")),
                {E(QStringLiteral("AZPMod_MaskEdit")), E(QStringLiteral("StMod_MaskEdit")), E(QStringLiteral("NStMod_MaskEdit"))});
}

bool TModularisPage::Read()
{
    return ReadPage({.button = B(QStringLiteral("ReadMod_Button")), .decode = [this] { DecodeNow(); }});
}

TPayload TModularisPage::BuildWrite()
{
    const bool withTime = X(QStringLiteral("ZPenaMod_CheckBox"))->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(E(QStringLiteral("PAdrMod_MaskEdit")));
    const QByteArray id = c.Bcd(E(QStringLiteral("IDMod_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));
    const QByteArray counter = c.Bcd(E(QStringLiteral("ZStMod_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyCounter));
    QByteArray clock, due, nextDue;
    if (withTime) {
        clock = c.DateTime(E(QStringLiteral("AZPMod_MaskEdit")));
        due = c.Date(E(QStringLiteral("StMod_MaskEdit")), QStringLiteral("Invalid or empty due-date!"));
        nextDue = c.Date(E(QStringLiteral("NStMod_MaskEdit")));
    }
    if (c.failed())
        return c.error();
    const uint8_t medium = modularis::MediumByte(C(QStringLiteral("MedMod_ComboBox"))->currentIndex());
    QByteArray data = rec::PrimaryAddress(adr) + rec::IdMedium(id, medium) + rec::Bytes({0x44, 0x13}) + counter;
    if (withTime)
        data += rec::DateTime(clock) + rec::Bytes({0x42, 0x6C}) + due + rec::Bytes({0x42, 0xEC, 0x7E}) + nextDue;
    return c.payload(data);
}

bool TModularisPage::Write()
{
    return WritePage({.button = B(QStringLiteral("WriteMod_Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

bool TModularisPage::WriteProtect()
{
    return PageCommand({.button = B(QStringLiteral("SSMod_Button")),
                        .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
}
