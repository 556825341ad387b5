#include "meters/evo.h"

#include "meters/mbusw.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

namespace evo {

namespace {
const uint8_t kMedia[4] = {0x06, 0x07, 0x16, 0x17};
}

int MediumIndex(uint8_t medium)
{
    for (int i = 0; i < 4; ++i)
        if (kMedia[i] == medium)
            return i;
    return 1;
}

uint8_t MediumByte(int index) { return index >= 0 && index < 4 ? kMedia[index] : 0xFF; }

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    auto u32 = [&](int pos) {
        const auto v = a.u32(pos);
        return v ? std::optional(QString::number(*v)) : std::nullopt;
    };
    TRows r;
    r.text("PAdrMEVO_MaskEdit", a.decimal(5));
    r.text("IDMEVO_MaskEdit", h.idText());
    r.index("MedMEVO_ComboBox", a.at(14), MediumIndex);
    r.text("FabMEVO_MaskEdit", a.bcd(21, 6));
    r.text("AZPMEVO_MaskEdit", a.dateF(29));
    r.text("ZStMEVO_MaskEdit", u32(35));
    r.text("ZStrMEVO_MaskEdit", u32(42));
    r.text("StZStMEVO_MaskEdit", u32(48));
    r.text("StMEVO_MaskEdit", a.dateG(54));
    r.text("NStDMEVO_DateTimePicker", a.dateG(203));
    r.index("PeriodMEVO_ComboBox", a.at(208), [](uint8_t p) { return p < 2 ? int(p) : -1; });
    const auto alarms = a.at(212), backward = a.at(213);
    r.text("ErrFMEVO_Edit", alarms && backward ? std::optional(Hex2(*backward) + Hex2(*alarms)) : std::nullopt);
    r.bit("BVolMEVO_CheckBox", backward, 7);
    r.bit("BVolAMEVO_CheckBox", backward, 6);
    r.bit("PBMEVO_CheckBox", alarms, 7);
    r.bit("PBAMEVO_CheckBox", alarms, 6);
    r.bit("FwMEVO_CheckBox", alarms, 5);
    r.bit("NCMEVO_CheckBox", alarms, 4);
    r.bit("NCAMEVO_CheckBox", alarms, 3);
    r.checked("BatMEVO_CheckBox", h.status & 0x04);
    r.checked("PermMEVO_CheckBox", h.status & 0x08);
    r.checked("TempMEVO_CheckBox", h.status & 0x10);
    // The clock and the fabrication number are written only when unlocked after this read.
    r.checked("ZPenaMEVO_CheckBox", false);
    r.enabled("AZPMEVO_MaskEdit", false);
    r.checked("EnaFabMEVO_CheckBox", false);
    r.enabled("FabMEVO_MaskEdit", false);
    return r;
}

QDate NextDueDate(const AnswerView &a)
{
    const auto g = a.bytes(203, 2);
    if (!g)
        return {};
    const uint8_t b0 = uint8_t((*g)[0]), b1 = uint8_t((*g)[1]);
    return QDate(2000 + ((b0 >> 5) | ((b1 >> 1) & 0x78)), b1 & 0x0F, b0 & 0x1F);
}

std::optional<uint32_t> Counter32(const QString &fieldText)
{
    const QString t = fieldText.trimmed();
    if (t.isEmpty() || t.size() > 10)
        return std::nullopt;
    uint64_t v = 0;
    for (const QChar ch : t) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + uint64_t(ch.unicode() - '0');
    }
    return v <= 0xFFFFFFFFULL ? std::optional(uint32_t(v)) : std::nullopt;
}

} // namespace evo

namespace {

const TPageTable kEvo{
    .tab = 35,
    .caption = QStringLiteral("M-Bus Evo"),
    .controls = {
        pt::MaskEdit("PAdrMEVO_MaskEdit", "!999;1; ", "&Prim. address:", "Programmable M-Bus primary address"),
        pt::MaskEdit("IDMEVO_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::Combo("MedMEVO_ComboBox", {"Hot water", "Water", "Cold water", "Cold-/Hotwater"}, "&Medium:",
                  "Programmable medium"),
        pt::Check("EnaFabMEVO_CheckBox", "Fabr.-N&umber:", "Write a new fabrication number").newRow(),
        pt::MaskEdit("FabMEVO_MaskEdit", "!999999999999;1; ", {}, "Fabrication number").disabled(),
        pt::MaskEdit("ZStMEVO_MaskEdit", "!9999999999;1; ", "&Counter:", "Counter reading").newRow(),
        pt::MaskEdit("ZStrMEVO_MaskEdit", "!9999999999;1; ", "Backward:", "Counter of backward flow").readOnly(),
        pt::Check("ZPenaMEVO_CheckBox", "Edit and change time", "Unlock the clock for writing").newRow(),
        pt::MaskEdit("AZPMEVO_MaskEdit", "!00/00/00_00:00;1; ", "Date/time:", "Current date and time of the meter")
            .disabled(),
        pt::MaskEdit("StMEVO_MaskEdit", "!00/00/00;1; ", "Due date:", "Last due date").readOnly().newRow(),
        pt::MaskEdit("StZStMEVO_MaskEdit", "!9999999999;1; ", "Counter at due date:", "Counter at the last due date")
            .readOnly(),
        pt::Date("NStDMEVO_DateTimePicker", "Next due date:", "Next due date (day 1..28)").newRow(),
        pt::Combo("PeriodMEVO_ComboBox", {"Yearly", "Monthly"}, "Period:", "Period of the due dates"),
        pt::Edit("ErrFMEVO_Edit", "Error flags:", "Error flags of the meter (hexadecimal)").readOnly().newRow(),
        pt::Check("BVolMEVO_CheckBox", "Backward volume", "Backward volume").readOnly().newRow().in("Alarms"),
        pt::Check("BVolAMEVO_CheckBox", "Backward volume ago", "Backward volume in the past").readOnly().in("Alarms"),
        pt::Check("PBMEVO_CheckBox", "Pipe burst", "Pipe burst").readOnly().in("Alarms"),
        pt::Check("PBAMEVO_CheckBox", "Pipe burst ago", "Pipe burst in the past").readOnly().in("Alarms"),
        pt::Check("FwMEVO_CheckBox", "Firmware checksum error", "Firmware checksum error").readOnly().in("Alarms"),
        pt::Check("NCMEVO_CheckBox", "No consumption", "No consumption").readOnly().in("Alarms"),
        pt::Check("NCAMEVO_CheckBox", "No consumption ago", "No consumption in the past").readOnly().in("Alarms"),
        pt::Check("BatMEVO_CheckBox", "Battery error", "Battery error").readOnly().newRow().in("State"),
        pt::Check("PermMEVO_CheckBox", "Permanent error", "Permanent error").readOnly().in("State"),
        pt::Check("TempMEVO_CheckBox", "Temperature error", "Temperature error").readOnly().in("State"),
        pt::Button("ReadMEVO_Button", "&Read", "Read data"),
        pt::Button("WriteMEVO_Button", "&Write", "Write data"),
        pt::Button("PCAZPMEVO_Button", "Read cloc&k of PC", "Fill the date/time field with the clock of the PC"),
        pt::Button("RalMEVO_Button", "Reset alarms", "Reset alarms and backward volume"),
        pt::Button("MoMEVO_Button", "Show monthly values", "Read and show the monthly values"),
    }};

const char *const kMsgCounter = "Value too big or invalid! Valid range: 0..4294967295";
const char *const kMsgDueDay = "The day of next due-date must be in the range 1..28 !";
const char *const kMsgFab = "Fabrication number unprogrammed!";

} // namespace

TEvoPage::TEvoPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kEvo)
{
    SetDecoder(evo::Decode);
    // The date picker is set beside the rows.
    shell.RegisterDecoder(35, [this] { Decode(); });
    OnButton("ReadMEVO_Button", [this] { Read(); });
    OnButton("WriteMEVO_Button", [this] { Write(); });
    OnButton("RalMEVO_Button", [this] { ResetAlarms(); });
    OnButton("MoMEVO_Button", [this] { ShowMonthlyValues(); });
    OnButton("PCAZPMEVO_Button", [this] { ReadPcClock(B(QStringLiteral("PCAZPMEVO_Button")), E(QStringLiteral("AZPMEVO_MaskEdit"))); });
    TimeEditBox(X(QStringLiteral("ZPenaMEVO_CheckBox")), {E(QStringLiteral("AZPMEVO_MaskEdit"))});
    TimeEditBox(X(QStringLiteral("EnaFabMEVO_CheckBox")), {E(QStringLiteral("FabMEVO_MaskEdit"))});
    D(QStringLiteral("NStDMEVO_DateTimePicker"))->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
}

void TEvoPage::Decode()
{
    DecodeNow();
    const QDate next = evo::NextDueDate(AnswerView(sio()));
    if (next.isValid())
        D(QStringLiteral("NStDMEVO_DateTimePicker"))->setDate(next);
}

bool TEvoPage::Read()
{
    return ReadPage({.button = B(QStringLiteral("ReadMEVO_Button")), .decode = [this] { Decode(); }});
}

TPayload TEvoPage::BuildWrite()
{
    const bool withTime = X(QStringLiteral("ZPenaMEVO_CheckBox"))->isChecked();
    const bool withFab = X(QStringLiteral("EnaFabMEVO_CheckBox"))->isChecked();
    QLineEdit *counterField = E(QStringLiteral("ZStMEVO_MaskEdit"));
    QDateEdit *next = D(QStringLiteral("NStDMEVO_DateTimePicker"));
    TChecks c;
    const uint8_t adr = c.Address(E(QStringLiteral("PAdrMEVO_MaskEdit")));
    const QByteArray id = c.Bcd(E(QStringLiteral("IDMEVO_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));
    const QByteArray clock = withTime ? c.DateTime(E(QStringLiteral("AZPMEVO_MaskEdit"))) : QByteArray();
    const std::optional<uint32_t> counter = evo::Counter32(FieldText(counterField));
    if (!counter)
        c.Fail(counterField, QString::fromLatin1(kMsgCounter));
    const QDate due = next->date();
    if (due.day() < 1 || due.day() > 28)
        c.Fail(next, QString::fromLatin1(kMsgDueDay));
    const QByteArray fab = withFab ? c.Bcd(E(QStringLiteral("FabMEVO_MaskEdit")), 12, QString::fromLatin1(kMsgFab))
                                   : QByteArray();
    if (c.failed())
        return c.error();

    const int period = C(QStringLiteral("PeriodMEVO_ComboBox"))->currentIndex();
    const QString dueText = QStringLiteral("%1.%2.%3")
                                .arg(due.day(), 2, 10, QLatin1Char('0'))
                                .arg(due.month(), 2, 10, QLatin1Char('0'))
                                .arg(due.year() % 100, 2, 10, QLatin1Char('0'));
    const QByteArray dueG = DateTextToMBus(dueText);
    QByteArray data = rec::PrimaryAddress(adr) +
                      rec::IdMedium(id, evo::MediumByte(C(QStringLiteral("MedMEVO_ComboBox"))->currentIndex()));
    if (withTime)
        data += rec::DateTime(clock);
    QByteArray value(4, 0);
    for (int i = 0; i < 4; ++i)
        value[i] = char((*counter >> (8 * i)) & 0xFF);
    data += rec::Manufacturer(QByteArray(1, char(0x06)) + value);
    data += rec::Manufacturer(QByteArray(1, char(0x05)) + dueG + char(period < 0 ? 0 : period));
    if (withFab)
        data += rec::Manufacturer(QByteArray(1, char(0x03)) + fab);
    return c.payload(data);
}

bool TEvoPage::Write()
{
    return WritePage({.button = B(QStringLiteral("WriteMEVO_Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

bool TEvoPage::ResetAlarms()
{
    // Alarms first, then (half a second later) the backward volume; then read.
    const bool ok = Sequence(B(QStringLiteral("RalMEVO_Button")), TAddressCheck::Read,
                             {[this] { return SndUD(0x51, rec::Manufacturer({0x04})); },
                              [this] {
                                  shell().WaitMs(500 - 200);
                                  return SndUD(0x51, rec::Manufacturer({0x07}));
                              }});
    return ok && Read();
}

bool TEvoPage::ShowMonthlyValues()
{
    QStringList lines;
    QList<chart::Reading> readings;
    const bool ok = Sequence(B(QStringLiteral("MoMEVO_Button")), TAddressCheck::Read, {[this, &lines, &readings] {
                                 shell().SetProgress(30);
                                 if (!ReqUD2())
                                     return false;
                                 lines = mbusw::MonthlyLines(AnswerView(sio()), 56, &readings);
                                 shell().SetProgress(100);
                                 return true;
                             }});
    if (!ok)
        return false;
    lines.prepend(QString::fromLatin1(mbusw::kMonthlyHeader));
    shell().ShowListWithChart(QString::fromLatin1(mbusw::kMonthlyCaption), lines,
                              chart::FromReadings(QString::fromLatin1(mbusw::kMonthlyCaption), readings));
    return true;
}
