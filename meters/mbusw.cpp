#include "meters/mbusw.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "pages/connectstep.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace mbusw {

const char *const kMonthlyHeader = "Date------------Volume";
const char *const kMonthlyCaption = "Monthly values";

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.text("PAdrMal_MaskEdit", a.decimal(5));
    r.text("IDMal_MaskEdit", h.idText());
    r.index("MedMal_ComboBox", a.at(14), MediumIndexShort);
    r.text("ZStMal_MaskEdit", a.bcd(21, 4));
    r.text("AZPMal_MaskEdit", a.dateF(27));
    r.text("StZStMal_MaskEdit", a.bcd(34, 4));
    r.text("StMal_MaskEdit", a.dateG(41));
    r.text("NStMal_MaskEdit", a.dateG(47));
    r.checked("BatMal_CheckBox", h.status & 0x04);
    r.checked("PermMal_CheckBox", h.status & 0x08);
    r.checked("TempMal_CheckBox", h.status & 0x10);
    r.checked("ZPenaMal_CheckBox", false);
    for (const char *f : {"AZPMal_MaskEdit", "StMal_MaskEdit", "StZStMal_MaskEdit", "NStMal_MaskEdit"})
        r.enabled(QString::fromLatin1(f), false);
    return r;
}

QStringList MonthlyLines(const AnswerView &a, int start)
{
    QStringList lines;
    for (int p = start; a.has(p, 12); p += 12) {
        if (*a.at(p + 2) != 0x6C)
            break;
        const uint8_t dif = *a.at(p + 5);
        const uint8_t vif = *a.at(p + 7);
        const bool bcd = (dif & 0x0F) == 0x0C;
        if (!bcd && (dif & 0x0F) != 0x04)
            break;
        const QString digits = bcd ? *a.bcd(p + 8, 4) : QString::number(*a.u32(p + 8));
        lines << *a.dateG(p + 3) + QStringLiteral("        ") + VifValueText(digits, vif);
    }
    return lines;
}

} // namespace mbusw

namespace {

const TPageTable kMBusW{
    .tab = 31,
    .caption = QStringLiteral("MBusW"),
    .controls = {
        pt::MaskEdit("PAdrMal_MaskEdit", "!999;1; ", "&Prim. address:", "Programmable M-Bus primary address"),
        pt::MaskEdit("IDMal_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::Combo("MedMal_ComboBox", MediumListShort(), "&Medium:", "Programmable medium"),
        pt::MaskEdit("ZStMal_MaskEdit", "!99999999;1; ", "&Counter:", "Counter reading"),
        pt::Check("ZPenaMal_CheckBox", "Edit and change time", "Unlock the clock and the next due date for writing")
            .newRow(),
        pt::MaskEdit("AZPMal_MaskEdit", "!00/00/00_00:00;1; ", "Date/time:", "Current date and time of the meter")
            .disabled()
            .newRow(),
        pt::MaskEdit("NStMal_MaskEdit", "!00/00/00;1; ", "Next due date:", "Next due date").disabled(),
        pt::MaskEdit("StMal_MaskEdit", "!00/00/00;1; ", "Due date:", "Last due date").disabled(),
        pt::MaskEdit("StZStMal_MaskEdit", "!99999999;1; ", "Counter at due date:", "Counter at the last due date")
            .disabled(),
        pt::Check("BatMal_CheckBox", "Battery error", "Battery error").readOnly().newRow().in("State"),
        pt::Check("PermMal_CheckBox", "Permanent error", "Permanent error").readOnly().in("State"),
        pt::Check("TempMal_CheckBox", "Temperature error", "Temperature error").readOnly().in("State"),
        pt::Button("ReadMal_Button", "&Read", "Read data"),
        pt::Button("WriteMal_Button", "&Write", "Write data"),
        pt::Button("PCAZPMal_Button", "Read cloc&k of PC", "Fill the date/time field with the clock of the PC"),
        pt::Button("MoMal_Button", "Show monthly values", "Read and show the monthly values"),
    }};

} // namespace

TMBusWPage::TMBusWPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kMBusW)
{
    SetDecoder(mbusw::Decode);
    OnButton("ReadMal_Button", [this] { Read(); });
    OnButton("WriteMal_Button", [this] { Write(); });
    OnButton("MoMal_Button", [this] { ShowMonthlyValues(); });
    OnButton("PCAZPMal_Button", [this] { ReadPcClock(B(QStringLiteral("PCAZPMal_Button")), E(QStringLiteral("AZPMal_MaskEdit"))); });
    TimeEditBox(X(QStringLiteral("ZPenaMal_CheckBox")), {E(QStringLiteral("AZPMal_MaskEdit")), E(QStringLiteral("NStMal_MaskEdit"))});
}

bool TMBusWPage::Read()
{
    // The full telegram follows the selection 7F.
    return ReadPage({.button = B(QStringLiteral("ReadMal_Button")),
                     .prepare =
                         [this] {
                             if (!SndUD(0x51, rec::Bytes({0x7F})))
                                 return false;
                             shell().WaitMs(200);
                             return true;
                         },
                     .decode = [this] { DecodeNow(); }});
}

TPayload TMBusWPage::BuildWrite()
{
    const bool withTime = X(QStringLiteral("ZPenaMal_CheckBox"))->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(E(QStringLiteral("PAdrMal_MaskEdit")));
    const QByteArray id = c.Bcd(E(QStringLiteral("IDMal_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));
    const QByteArray counter = c.Bcd(E(QStringLiteral("ZStMal_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyCounter));
    QByteArray clock, nextDue;
    if (withTime) {
        clock = c.DateTime(E(QStringLiteral("AZPMal_MaskEdit")));
        nextDue = c.Date(E(QStringLiteral("NStMal_MaskEdit")));
    }
    if (c.failed())
        return c.error();
    const int medium = C(QStringLiteral("MedMal_ComboBox"))->currentIndex();
    QByteArray data = rec::PrimaryAddress(adr) + rec::IdMedium(id, uint8_t(medium < 0 ? 0xFF : medium)) +
                      rec::Counter(0x13, counter);
    if (withTime)
        data += rec::DateTime(clock) + rec::Bytes({0xC2, 0x0F, 0xEC, 0x7E}) + nextDue;
    return c.payload(data);
}

bool TMBusWPage::Write()
{
    return WritePage({.button = B(QStringLiteral("WriteMal_Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

bool TMBusWPage::ShowMonthlyValues()
{
    QStringList lines;
    const bool ok = Sequence(B(QStringLiteral("MoMal_Button")), TAddressCheck::Read,
                             {[this] {
                                  shell().SetProgress(30);
                                  return SndUD(0x51, rec::Bytes({0x7F}));
                              },
                              [this, &lines] {
                                  shell().SetProgress(60);
                                  if (!ReqUD2())
                                      return false;
                                  lines = mbusw::MonthlyLines(AnswerView(sio()), 49);
                                  shell().SetProgress(100);
                                  return true;
                              }});
    if (!ok)
        return false;
    lines.prepend(QString::fromLatin1(mbusw::kMonthlyHeader));
    shell().ShowList(QString::fromLatin1(mbusw::kMonthlyCaption), lines);
    return true;
}

TConnectResult ConnectMBusW(TConnect &c)
{
    const int tab = c.kind().tabs.value(0);
    c.ShowFront(tab);
    c.Identity();
    if (!c.Select(rec::Bytes({0x7F}))) // the data telegram follows this selection
        return TConnectResult::Failed;
    c.Decode(tab);
    return TConnectResult::Done;
}
