#include "meters/sx642.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "shell/core/devicekinds.h"
#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace sx642 {

QString TypeText(uint8_t version)
{
    return DeviceTypeText(9, version);
}

bool OldFirmware(uint8_t version, uint8_t l) { return version < 0x1E && (l == 0x5B || l == 0x4C || l == 0x1E); }

TRows DecodeFirst(const AnswerView &a, const TLinkHeader &h)
{
    const std::optional<uint8_t> l = a.L();
    const bool full = l != 0x1E;
    // A value: VIF at pos - 1, BCD digits from pos.
    auto value = [&](int pos, int bytes) -> std::optional<QString> {
        if (!full && pos > 30)
            return std::nullopt;
        const auto vif = a.at(pos - 1);
        const auto digits = a.bcd(pos, bytes);
        return vif && digits ? std::optional(VifValueText(*digits, *vif)) : std::nullopt;
    };
    TRows r;
    r.text("PAdrSX642_MaskEdit", a.decimal(5));
    r.text("IDSX642_MaskEdit", h.idText());
    r.text("EnSX642_StaticText", value(21, 4));
    r.text("VolSX642_StaticText", value(27, 4));
    r.text("VTSX642_StaticText", value(33, 2));
    r.text("RTSX642_StaticText", value(37, 2));
    r.text("VfSX642_StaticText", value(41, 3));
    r.text("PowSX642_StaticText", value(46, 3));
    r.text("BdSX642_StaticText", value(51, 3));
    r.text("StdSX642_StaticText", full ? a.dateG(56) : std::nullopt);
    r.text("IDnrSX642_StaticText", full ? a.bcd(60, 4) : std::nullopt);
    const std::optional<uint8_t> errors = l ? a.at(*l + 3) : std::nullopt;
    r.bit("F0ErrSX642_CheckBox", errors, 0);
    r.bit("F1ErrSX642_CheckBox", errors, 1);
    r.bit("F2ErrSX642_CheckBox", errors, 2);
    r.bit("TErrSX642_CheckBox", errors, 3);
    r.bit("PErrSX642_CheckBox", errors, 4);
    return r;
}

namespace {

// Three switches code the unit (bit 0 first), three characters a switch.
QString SwitchMarks(uint8_t unitByte, bool on)
{
    QString s;
    for (int bit = 0; bit < 3; ++bit)
        s += (((unitByte >> bit) & 1) == on) ? QStringLiteral("x  ") : QStringLiteral("   ");
    return s;
}

QString LengthMarks(uint8_t firstL, bool on)
{
    if (firstL == 0x1E)
        return on ? QStringLiteral("x  x") : QStringLiteral("    ");
    if (firstL == 0x3B || firstL == 0x4C)
        return on ? QStringLiteral("   x") : QStringLiteral("x   ");
    return {};
}

std::optional<QString> UnitText(std::optional<uint8_t> vif)
{
    if (!vif)
        return std::nullopt;
    const TVifUnit &u = VifUnit(*vif);
    return QStringLiteral("x ") + u.factor + QLatin1Char(' ') + u.unit;
}

} // namespace

QString OnMarks(uint8_t unitByte, uint8_t firstL) { return SwitchMarks(unitByte, true) + LengthMarks(firstL, true); }
QString OffMarks(uint8_t unitByte, uint8_t firstL) { return SwitchMarks(unitByte, false) + LengthMarks(firstL, false); }

TRows DecodeSecond(const AnswerView &a, uint8_t firstL)
{
    auto u32 = [&](int pos) {
        const auto v = a.u32(pos);
        return v ? std::optional(QString::number(*v)) : std::nullopt;
    };
    TRows r;
    r.text("WZ1SX642_MaskEdit", u32(22));
    r.text("WZ2SX642_MaskEdit", u32(30));
    r.text("Ein1SX642_StaticText", UnitText(a.at(21)));
    r.text("Ein2SX642_StaticText", UnitText(a.at(29)));
    // The very old interface (L 0x23) sends three timer bytes.
    const auto low = a.u24(36);
    const uint8_t high = a.L() == 0x23 ? 0 : a.at(39).value_or(0);
    r.text("TimSX642_MaskEdit", low ? std::optional(QString::number(*low | uint32_t(high) << 24)) : std::nullopt);
    const auto unit = a.at(21);
    r.text("SonSX642_Label", unit ? std::optional(OnMarks(*unit & 7, firstL)) : std::nullopt);
    r.text("SoffSX642_Label", unit ? std::optional(OffMarks(*unit & 7, firstL)) : std::nullopt);
    r.checked("TimSX642_CheckBox", false);
    r.enabled("TimSX642_MaskEdit", false);
    return r;
}

} // namespace sx642

namespace {

const TPageTable kSx642{
    .tab = 15,
    .caption = QStringLiteral("SX&642"),
    .controls = {
        pt::MaskEdit("PAdrSX642_MaskEdit", "!999;1; ", "&Prim. address:", "Programmable M-Bus primary address"),
        pt::MaskEdit("IDSX642_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::Static("EnSX642_StaticText", "Energy:", "Energy of the heat meter").newRow().in("2WR4 heat meter"),
        pt::Static("VolSX642_StaticText", "Volume:", "Volume of the heat meter").in("2WR4 heat meter"),
        pt::Static("PowSX642_StaticText", "Power:", "Power").in("2WR4 heat meter"),
        pt::Static("VfSX642_StaticText", "Volume flow:", "Volume flow").in("2WR4 heat meter"),
        pt::Static("VTSX642_StaticText", "Flow temp.:", "Flow temperature").in("2WR4 heat meter"),
        pt::Static("RTSX642_StaticText", "Return temp.:", "Return temperature").in("2WR4 heat meter"),
        pt::Static("BdSX642_StaticText", "Operating time:", "Operating time of the heat meter").in("2WR4 heat meter"),
        pt::Static("StdSX642_StaticText", "Due date:", "Due date of the heat meter").in("2WR4 heat meter"),
        pt::Static("IDnrSX642_StaticText", "Meter ID:", "Identification number of the heat meter").in("2WR4 heat meter"),
        pt::Check("F0ErrSX642_CheckBox", "Error F0", "Error F0 of the heat meter").readOnly().newRow().in("Errors"),
        pt::Check("F1ErrSX642_CheckBox", "Error F1", "Error F1 of the heat meter").readOnly().in("Errors"),
        pt::Check("F2ErrSX642_CheckBox", "Error F2", "Error F2 of the heat meter").readOnly().in("Errors"),
        pt::Check("TErrSX642_CheckBox", "Temp. error", "Temperature error").readOnly().in("Errors"),
        pt::Check("PErrSX642_CheckBox", "Power error", "Power error").readOnly().in("Errors"),
        pt::MaskEdit("WZ1SX642_MaskEdit", "!9999999999;1; ", "Counter &1:", "Pulse counter 1").newRow(),
        pt::Static("Ein1SX642_StaticText", "Unit 1:", "Value of one pulse of counter 1"),
        pt::MaskEdit("WZ2SX642_MaskEdit", "!9999999999;1; ", "Counter &2:", "Pulse counter 2"),
        pt::Static("Ein2SX642_StaticText", "Unit 2:", "Value of one pulse of counter 2"),
        pt::Check("TimSX642_CheckBox", "&Timer:", "Write the timer too").newRow(),
        pt::MaskEdit("TimSX642_MaskEdit", "!9999999999;1; ", {}, "Timer of the interface").disabled(),
        pt::Label("SonSX642_Label", "", "Switches on").newRow().in("Switches (on / off)"),
        pt::Label("SoffSX642_Label", "", "Switches off").in("Switches (on / off)"),
        pt::Button("ReadSX642_Button", "&Read", "Read data"),
        pt::Button("WriteSX642_Button", "&Write", "Write data"),
        pt::Button("Get2WR4SX642_Button", "R&efresh 2WR4-Data", "Reading 2WR4 can last up to 30s"),
    }};

const QString kMsgValue = QStringLiteral("Value too big or invalid! Valid range: 0..4294967295");
const QString kMsgTimer24 = QStringLiteral("Value too big or invalid! Valid range: 0..16777215");

std::optional<uint32_t> Number32(const QString &fieldText, uint32_t max)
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
    return v <= max ? std::optional(uint32_t(v)) : std::nullopt;
}

QByteArray LE(uint32_t v, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

const char *const kMsgOldFirmware = "Found old firmware in SX642 interface.\r\nSiemens 2WR4 is not supported !";
const char *const kMsgVeryOldFirmware =
    "Very old firmware in SX642 interface.\r\nUpgrade of EEPROM to Version 3.x necessary !";

} // namespace

TSx642Page::TSx642Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kSx642)
{
    SetDecoder(sx642::DecodeFirst);
    shell.RegisterDecoder(15, [this] { DecodeFirstNow(); });
    shell.RegisterDecoder(100 + 15, [this] { DecodeSecondNow(); });
    OnButton("ReadSX642_Button", [this] { Read(); });
    OnButton("WriteSX642_Button", [this] { Write(); });
    OnButton("Get2WR4SX642_Button", [this] { Refresh2WR4(); });
    TimeEditBox(X(QStringLiteral("TimSX642_CheckBox")), {E(QStringLiteral("TimSX642_MaskEdit"))});
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    L(QStringLiteral("SonSX642_Label"))->setFont(fixed);
    L(QStringLiteral("SoffSX642_Label"))->setFont(fixed);
}

void TSx642Page::DecodeFirstNow()
{
    m_firstL = AnswerView(sio()).L().value_or(0);
    DecodeNow();
}

void TSx642Page::DecodeSecondNow()
{
    const AnswerView a(sio());
    m_shortTimer = a.L() == 0x23;
    Apply(sx642::DecodeSecond(a, m_firstL));
}

bool TSx642Page::Read()
{
    return Sequence(B(QStringLiteral("ReadSX642_Button")), TAddressCheck::Read,
                    {[this] {
                         shell().SetProgress(30);
                         if (!ReqUD2())
                             return false;
                         shell().ShowHeader();
                         const TMB_Sio &link = sio();
                         const TLinkHeader h = TLinkHeader::From(link);
                         shell().SetTypeText(sx642::TypeText(h.version));
                         DecodeFirstNow();
                         if (sx642::OldFirmware(h.version, m_firstL))
                             ShowMessage(QStringLiteral("Hint"), QString::fromLatin1(kMsgOldFirmware));
                         return true;
                     },
                     [this] {
                         shell().SetProgress(60);
                         return SndUD(0x51, {});
                     },
                     [this] {
                         if (!ReqUD2())
                             return false;
                         DecodeSecondNow();
                         shell().SetProgress(100);
                         if (m_shortTimer)
                             ShowMessage(QStringLiteral("Hint"), QString::fromLatin1(kMsgVeryOldFirmware));
                         return true;
                     }});
}

TPayload TSx642Page::BuildWrite()
{
    const bool withTimer = X(QStringLiteral("TimSX642_CheckBox"))->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(E(QStringLiteral("PAdrSX642_MaskEdit")));
    const QByteArray id = c.Bcd(E(QStringLiteral("IDSX642_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));
    std::optional<uint32_t> counters[2];
    const char *names[2] = {"WZ1SX642_MaskEdit", "WZ2SX642_MaskEdit"};
    for (int i = 0; i < 2 && !c.failed(); ++i) {
        QLineEdit *f = E(QString::fromLatin1(names[i]));
        counters[i] = Number32(FieldText(f), 0xFFFFFFFFU);
        if (!counters[i])
            c.Fail(f, kMsgValue);
    }
    std::optional<uint32_t> timer;
    if (withTimer && !c.failed()) {
        QLineEdit *f = E(QStringLiteral("TimSX642_MaskEdit"));
        timer = Number32(FieldText(f), m_shortTimer ? 0xFFFFFFU : 0xFFFFFFFFU);
        if (!timer)
            c.Fail(f, m_shortTimer ? kMsgTimer24 : kMsgValue);
    }
    if (c.failed())
        return c.error();
    QByteArray data = rec::PrimaryAddress(adr) + rec::Id(id) + rec::Bytes({0x84, 0x40, 0x16}) + LE(*counters[0], 4) +
                      rec::Bytes({0x84, 0x80, 0x40, 0x16}) + LE(*counters[1], 4);
    if (withTimer)
        data += m_shortTimer ? rec::Bytes({0x03, 0x7F}) + LE(*timer, 3) : rec::Bytes({0x04, 0x7F}) + LE(*timer, 4);
    return c.payload(data);
}

bool TSx642Page::Write()
{
    return WritePage({.button = B(QStringLiteral("WriteSX642_Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

bool TSx642Page::Refresh2WR4()
{
    return PageCommand({.button = B(QStringLiteral("Get2WR4SX642_Button")),
                        .send = [this](const QByteArray &) { sio().SndNKE(shell().CurrentAddress()); }});
}

// The first telegram, then the second one (after an SND_UD without data),
// each with the hints of the page's Read; the second one's marks depend on
// the first one's length.
TConnectResult ConnectSx642(TConnect &c)
{
    const int tab = c.kind().tabs.value(0);
    const uint8_t v = c.version();
    const uint8_t firstL = c.L();
    c.ShowFront(tab);
    c.Identity();
    c.Decode(tab);
    if (sx642::OldFirmware(v, firstL))
        ShowMessage(QStringLiteral("Hint"), QString::fromLatin1(kMsgOldFirmware));
    if (!c.Select(QByteArray()))
        return TConnectResult::Failed;
    // The second telegram's marks depend on the first telegram's length.
    c.shell().TabSheet(tab)->setProperty("firstL", int(firstL));
    c.Decode(100 + tab); // also unchecks and locks the timer
    if (firstL == 0x23)
        ShowMessage(QStringLiteral("Hint"), QString::fromLatin1(kMsgVeryOldFirmware));
    return TConnectResult::Done;
}
