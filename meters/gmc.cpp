#include "meters/gmc.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

const char *const kDateTimeMask = "!00/00/00_00:00;1; ";
const QString kFreezeHint = QStringLiteral("Copy current values to due-date values");
const QByteArray kLongTelegram = rec::Bytes({0x08, 0x7E});
const QByteArray kShortTelegram = rec::Bytes({0x48, 0x7E});

// Error boxes of both pages: stem, caption, status bit.
struct ErrorBox {
    const char *stem;
    const char *caption;
    int bit;
};
const ErrorBox kErrors[] = {{"AppErr", "Appl. error", 1},  {"PermErr", "Perm. error", 3},
                            {"TempErr", "Temp. error", 4}, {"PErr", "Power error", 5},
                            {"PhErr", "Phase error", 6},   {"TFErr", "Rot. field error", 7}};

// U118x values: stem, label, position of the signed 32-bit value.
struct Value {
    const char *stem;
    const char *label;
    int pos;
};
const Value kU118xValues[] = {
    {"EB", "Energy (Input):", 34},          {"PB", "Power (Input):", 40},
    {"StEB", "Energy (Input, D-d):", 52},   {"EA", "Energy (Output):", 59},
    {"PA", "Power (Output):", 66},          {"StEA", "Energy (Output, D-d):", 73},
};

// U118x mode byte at 78: three radio groups, each showing one bit.
struct ModeGroup {
    const char *group;
    const char *caption;
    const char *off;
    const char *offCaption;
    const char *on;
    const char *onCaption;
    int bit;
};
const ModeGroup kModes[] = {
    {"M1GMC1_RadioGroup", "Tariff", "T1GMC1_RadioButton", "Tariff 1", "T2GMC1_RadioButton", "Tariff 2", 0},
    {"M2GMC1_RadioGroup", "Energy flow", "InGMC1_RadioButton", "Input", "OutGMC1_RadioButton", "Output", 1},
    {"M3GMC1_RadioGroup", "Pulse output", "PoInGMC1_RadioButton", "Input energy", "PoOutGMC1_RadioButton",
     "Output energy", 2},
};

QString Name(const char *stem, const char *suffix, const char *kind)
{
    return QStringLiteral("%1%2_%3").arg(QLatin1String(stem), QLatin1String(suffix), QLatin1String(kind));
}

TPageTable MakeU118x()
{
    TPageTable t;
    t.tab = 24;
    t.caption = QStringLiteral("GMC-I U118x");
    t.controls = {
        pt::MaskEdit("PAdrGMC1_MaskEdit", "!999;1; ", "&Prim. address:", "Primary M-Bus address (0..250)"),
        pt::MaskEdit("IDGMC1_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::MaskEdit("AZPGMC1_MaskEdit", kDateTimeMask, "&Time:", "Clock of the meter").disabled(),
        pt::MaskEdit("NStGMC1_MaskEdit", kDateTimeMask, "&Next due-date:", "Next due date of the meter").disabled(),
        pt::MaskEdit("StGMC1_MaskEdit", kDateTimeMask, "Due-date:", "Time stamp of the due-date values").readOnly(),
        pt::Check("ZPENAGMC1_CheckBox", "Edit and change time", "Unlocks time and next due-date for writing"),
    };
    for (const Value &v : kU118xValues)
        t.controls.push_back(pt::MaskEdit(Name(v.stem, "GMC1", "MaskEdit"), QString(), QLatin1String(v.label),
                                          QStringLiteral("kWh / kW"))
                                 .readOnly());
    for (const ModeGroup &m : kModes) {
        t.controls.push_back(pt::Radio(QLatin1String(m.off), QLatin1String(m.offCaption)).readOnly().in(QLatin1String(m.caption)));
        t.controls.push_back(pt::Radio(QLatin1String(m.on), QLatin1String(m.onCaption)).readOnly().in(QLatin1String(m.caption)));
    }
    for (const ErrorBox &e : kErrors)
        t.controls.push_back(pt::Check(Name(e.stem, "GMC1", "CheckBox"), QLatin1String(e.caption),
                                       QStringLiteral("Status bit %1").arg(e.bit))
                                 .readOnly()
                                 .in(QStringLiteral("State")));
    t.controls.push_back(pt::Button("ReadGMC1_Button", "&Read", "Read data"));
    t.controls.push_back(pt::Button("WriteGMC1_Button", "&Write", "Write data"));
    t.controls.push_back(pt::Button("PCZGMC1_Button", "Read cloc&k of PC", "Puts the PC's date and time into the time field"));
    t.controls.push_back(pt::Button("FrGMC1_Button", "Free&ze", kFreezeHint));
    return t;
}

TPageTable MakeU1213()
{
    TPageTable t;
    t.tab = 25;
    t.caption = QStringLiteral("GMCI-U12/13");
    t.controls = {
        pt::MaskEdit("PAdrGMC2_MaskEdit", "!999;1; ", "&Prim. address:", "Primary M-Bus address (0..250)"),
        pt::MaskEdit("IDGMC2_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::MaskEdit("AZPGMC2_MaskEdit", kDateTimeMask, "&Time:", "Clock of the meter").disabled(),
        pt::Check("AZPGMC2_CheckBox", "Change time", "Unlocks the time for writing"),
        pt::MaskEdit("NStGMC2_MaskEdit", kDateTimeMask, "&Next due-date:", "Next due date of the meter").disabled(),
        pt::Check("NStGMC2_CheckBox", "Change next due-date", "Unlocks the next due date for writing"),
        pt::Static("OnTGMC2_StaticText", "Operating hours:").in("Long telegram"),
        pt::Static("EGMC2_StaticText", "Energy:").in("Long telegram"),
        pt::Static("PGMC2_StaticText", "Power:").in("Long telegram"),
        pt::Static("PUPGMC2_StaticText", "Power up counter:").in("Long telegram"),
        pt::Static("EFGMC2_StaticText", "Error flags (7..0):").in("Long telegram"),
        pt::Static("LPUPGMC2_StaticText", "Last power up:").in("Long telegram"),
        pt::Static("StGMC2_StaticText", "Due-date:").in("Short telegram"),
        pt::Static("StEGMC2_StaticText", "Energy (D-d):").in("Short telegram"),
        pt::Static("TypGMC2_StaticText", "Type:").in("Short telegram"),
        pt::Static("CVGMC2_StaticText", "Transformer:").in("Short telegram"),
        pt::Radio("LongGMC2_RadioButton", "Long telegram", "The meter answers with the long telegram").in("Telegram"),
        pt::Radio("ShortGMC2_RadioButton", "Short telegram", "The meter answers with the short telegram").in("Telegram"),
        pt::Edit("StatusGMC2_Edit", "State:", "Status byte (hexadecimal)").readOnly().newRow(),
    };
    for (const ErrorBox &e : kErrors)
        t.controls.push_back(pt::Check(Name(e.stem, "GMC2", "CheckBox"), QLatin1String(e.caption),
                                       QStringLiteral("Status bit %1").arg(e.bit))
                                 .readOnly()
                                 .in(QStringLiteral("State")));
    t.controls.push_back(pt::Button("ReadGMC2_Button", "&Read", "Read both telegrams"));
    t.controls.push_back(pt::Button("WriteGMC2_Button", "&Write", "Write data"));
    t.controls.push_back(pt::Button("PCZGMC2_Button", "Read cloc&k of PC", "Puts the PC's date and time into the time field"));
    t.controls.push_back(pt::Button("FrGMC2_Button", "Free&ze", kFreezeHint));
    return t;
}

const TPageTable kU118x = MakeU118x();
const TPageTable kU1213 = MakeU1213();

// Digits of |value| with d decimals: left-filled with "0" until longer than
// d, "." before the last d; d = -1 appends one "0". The sign stays in front.
QString Decimals(qint64 value, int d)
{
    QString s = QString::number(qAbs(value));
    if (d >= 1) {
        if (s.size() < d + 1)
            s = QString(d + 1 - s.size(), QLatin1Char('0')) + s;
        s.insert(s.size() - d, QLatin1Char('.'));
    } else if (d == -1) {
        s += QLatin1Char('0');
    }
    return value < 0 ? QLatin1Char('-') + s : s;
}

void Status(TRows &r, const char *suffix, uint8_t status)
{
    for (const ErrorBox &e : kErrors)
        r.checked(Name(e.stem, suffix, "CheckBox"), (status >> e.bit) & 1);
}

} // namespace

QString GmcMilliText(int32_t value)
{
    // At least four digits, so that one stands before the point.
    return Decimals(value, 3);
}

TRows DecodeU118x(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.text("PAdrGMC1_MaskEdit", a.decimal(5));
    r.text("IDGMC1_MaskEdit", h.idText());
    for (const Value &v : kU118xValues) {
        const auto x = a.s32(v.pos);
        r.text(Name(v.stem, "GMC1", "MaskEdit"), x ? std::optional(GmcMilliText(*x)) : std::nullopt);
    }
    r.text("AZPGMC1_MaskEdit", a.dateF(21));
    r.text("NStGMC1_MaskEdit", a.dateF(28));
    r.text("StGMC1_MaskEdit", a.dateF(46));
    const auto mode = a.at(78);
    for (const ModeGroup &m : kModes) {
        const bool on = mode && ((*mode >> m.bit) & 1);
        r.checked(QLatin1String(m.off), mode && !on);
        r.checked(QLatin1String(m.on), on);
    }
    Status(r, "GMC1", h.status);
    // The time fields are locked again after every read.
    r.checked("ZPENAGMC1_CheckBox", false);
    r.enabled("AZPGMC1_MaskEdit", false);
    r.enabled("NStGMC1_MaskEdit", false);
    return r;
}

std::optional<QString> GmcRecordText(const AnswerView &a, int p, int *shift)
{
    *shift = 0;
    const auto vif = a.at(p - 1);
    if (!vif)
        return std::nullopt;
    if (*vif != 0xFB) {
        const auto v = a.s32(p);
        if (!v)
            return std::nullopt;
        const TVifUnit &u = VifUnit(*vif);
        const QString number = Decimals(*v, u.decimals);
        return u.unit.isEmpty() ? number : number + QLatin1Char(' ') + u.unit;
    }
    *shift = 1;
    const auto ext = a.at(p);
    const auto v = a.s32(p + 1);
    if (!ext || !v)
        return std::nullopt;
    QString unit;
    switch (*ext & 0xFE) {
    case 0x00: unit = QStringLiteral("MWh"); break;
    case 0x08: unit = QStringLiteral("GJ"); break;
    case 0x28: unit = QStringLiteral("MW"); break;
    case 0x30: unit = QStringLiteral("GJ/h"); break;
    default: return QString::number(*v);  // unknown extension: no unit, no decimals
    }
    return Decimals(*v, (*ext & 1) ? 0 : 1) + QLatin1Char(' ') + unit;
}

TRows DecodeU1213Long(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.text("PAdrGMC2_MaskEdit", a.decimal(5));
    r.text("IDGMC2_MaskEdit", h.idText());
    r.text("AZPGMC2_MaskEdit", a.dateF(21));
    const auto hours = a.s32(27);
    r.text("OnTGMC2_StaticText", hours ? std::optional(QString::number(*hours)) : std::nullopt);
    int s = 0, ext = 0;
    r.text("EGMC2_StaticText", GmcRecordText(a, 33, &ext));
    s += ext;
    r.text("PGMC2_StaticText", GmcRecordText(a, 39 + s, &ext));
    s += ext;
    const auto ups = a.u16(46 + s);
    r.text("PUPGMC2_StaticText", ups ? std::optional(QString::number(*ups)) : std::nullopt);
    const auto flags = a.at(51 + s);
    r.text("EFGMC2_StaticText",
           flags ? std::optional(QStringLiteral("%1").arg(*flags, 8, 2, QLatin1Char('0'))) : std::nullopt);
    r.text("LPUPGMC2_StaticText", a.dateF(54 + s));
    r.text("StatusGMC2_Edit", Hex2(h.status));
    Status(r, "GMC2", h.status);
    r.checked("AZPGMC2_CheckBox", false);
    r.enabled("AZPGMC2_MaskEdit", false);
    return r;
}

TRows DecodeU1213Short(const AnswerView &a, const TLinkHeader &)
{
    static const char *const kTypes[8] = {"U1281", "U1287", "U1289", "U1381", "U1387", "U1389", "", ""};
    static const char *const kTransformers[3] = {"Ct=Vt=1", "Ct,Vt adjustable", "Ct,Vt calibrated"};
    TRows r;
    r.text("StGMC2_StaticText", a.dateF(21));
    int s = 0;
    r.text("StEGMC2_StaticText", GmcRecordText(a, 27, &s));
    r.text("NStGMC2_MaskEdit", a.dateF(34 + s));
    const auto type = a.at(39 + s);
    r.text("TypGMC2_StaticText", type ? std::optional(QLatin1String(kTypes[*type & 7])) : std::nullopt);
    if (!type)
        r.text("CVGMC2_StaticText", std::nullopt);
    else if (((*type >> 4) & 3) < 3)
        r.text("CVGMC2_StaticText", QLatin1String(kTransformers[(*type >> 4) & 3]));
    r.checked("NStGMC2_CheckBox", false);
    r.enabled("NStGMC2_MaskEdit", false);
    return r;
}

// ------------------------------------------------------------------ U118x

TU118xPage::TU118xPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kU118x)
{
    for (const ModeGroup &m : kModes)
        R(QLatin1String(m.off))->parentWidget()->setObjectName(QLatin1String(m.group));
    TimeEditBox(X("ZPENAGMC1_CheckBox"), {W("AZPGMC1_MaskEdit"), W("NStGMC1_MaskEdit")});
    SetDecoder(DecodeU118x);
    OnButton("ReadGMC1_Button", [this] { Read(); });
    OnButton("WriteGMC1_Button", [this] { Write(); });
    OnButton("PCZGMC1_Button", [this] { ReadPcClock(B("PCZGMC1_Button"), E("AZPGMC1_MaskEdit")); });
    OnButton("FrGMC1_Button", [this] { Freeze(); });
}

bool TU118xPage::Read() { return StandardRead("ReadGMC1_Button"); }

TPayload TU118xPage::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(E("PAdrGMC1_MaskEdit"));
    const QByteArray id = c.Bcd(E("IDGMC1_MaskEdit"), 8, QString::fromLatin1(kMsgEmptyId));
    QByteArray data = rec::PrimaryAddress(adr) + rec::Id(id);
    if (X("ZPENAGMC1_CheckBox")->isChecked()) {
        const QByteArray clock = c.DateTime(E("AZPGMC1_MaskEdit"));
        const QByteArray next = c.DateTime(E("NStGMC1_MaskEdit"), QStringLiteral("Invalid or empty next due-date!"));
        data += rec::DateTime(clock) + rec::Bytes({0x44, 0x6D}) + next;
    }
    if (c.failed())
        return c.error();
    return TPayload::Send(data);
}

bool TU118xPage::Write()
{
    return WritePage({.button = B("WriteGMC1_Button"),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

bool TU118xPage::Freeze()
{
    return PageCommand({.button = B("FrGMC1_Button"),
                        .payload = [this] {
                            shell().WaitMs(200);
                            return TPayload::Send({});
                        },
                        .ci = 0x54});
}

// ------------------------------------------------------------------ U12/13

TU1213Page::TU1213Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kU1213)
{
    R("LongGMC2_RadioButton")->parentWidget()->setObjectName(QStringLiteral("MGMC2_RadioGroup"));
    TimeEditBox(X("AZPGMC2_CheckBox"), {W("AZPGMC2_MaskEdit")});
    TimeEditBox(X("NStGMC2_CheckBox"), {W("NStGMC2_MaskEdit")});
    shell.RegisterDecoder(25, [this] { DecodeLong(); });
    shell.RegisterDecoder(125, [this] { DecodeShort(); });
    OnButton("ReadGMC2_Button", [this] { Read(); });
    OnButton("WriteGMC2_Button", [this] { Write(); });
    OnButton("PCZGMC2_Button", [this] { ReadPcClock(B("PCZGMC2_Button"), E("AZPGMC2_MaskEdit")); });
    OnButton("FrGMC2_Button", [this] { Freeze(); });
}

void TU1213Page::DecodeLong() { Apply(DecodeU1213Long(AnswerView(sio()), TLinkHeader::From(sio()))); }
void TU1213Page::DecodeShort() { Apply(DecodeU1213Short(AnswerView(sio()), TLinkHeader::From(sio()))); }

bool TU1213Page::Read()
{
    // The telegram the meter sends by itself, then the other one, then back.
    bool longFirst = true;
    auto decode = [this] {
        const AnswerView a(sio());
        if (a.L().value_or(0) < 0x31)
            DecodeShort();
        else
            DecodeLong();
    };
    return Sequence(B("ReadGMC2_Button"), TAddressCheck::Read,
                    {[&] {
                         shell().SetProgress(30);
                         if (!ReqUD2())
                             return false;
                         shell().ShowHeader();
                         longFirst = AnswerView(sio()).L().value_or(0) > 0x30;
                         (longFirst ? R("LongGMC2_RadioButton") : R("ShortGMC2_RadioButton"))->setChecked(true);
                         decode();
                         return true;
                     },
                     [&] {
                         shell().SetProgress(50);
                         return SndUD(0x51, longFirst ? kShortTelegram : kLongTelegram);
                     },
                     [&] {
                         if (!ReqUD2())
                             return false;
                         decode();
                         shell().SetProgress(80);
                         return true;
                     },
                     [&] {
                         if (!SndUD(0x51, longFirst ? kLongTelegram : kShortTelegram))
                             return false;
                         shell().SetProgress(100);
                         return true;
                     }});
}

TPayload TU1213Page::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(E("PAdrGMC2_MaskEdit"));
    const QByteArray id = c.Bcd(E("IDGMC2_MaskEdit"), 8, QString::fromLatin1(kMsgEmptyId));
    QByteArray data = rec::PrimaryAddress(adr) + rec::Id(id);
    if (X("AZPGMC2_CheckBox")->isChecked())
        data += rec::DateTime(c.DateTime(E("AZPGMC2_MaskEdit")));
    if (X("NStGMC2_CheckBox")->isChecked())
        data += rec::Bytes({0x44, 0xED, 0x7E})
                + c.DateTime(E("NStGMC2_MaskEdit"), QStringLiteral("Invalid or empty next due-date!"));
    data += R("ShortGMC2_RadioButton")->isChecked() ? kShortTelegram : kLongTelegram;
    if (c.failed())
        return c.error();
    return TPayload::Send(data);
}

bool TU1213Page::Write()
{
    return WritePage({.button = B("WriteGMC2_Button"),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

bool TU1213Page::Freeze()
{
    return PageCommand({.button = B("FrGMC2_Button"),
                        .payload = [this] {
                            shell().WaitMs(200);
                            return TPayload::Send({});
                        },
                        .ci = 0x54});
}

TConnectResult ConnectGmc(TConnect &c)
{
    if (c.kind().number != 19) // the U118x's decoder locks its time fields itself
        return ConnectShowAndDecode(c);
    const int tab = c.kind().tabs.value(0);
    c.ShowFront(tab);
    c.Identity();
    const uint8_t a = c.address();
    // Decode the telegram the meter sent, switch to the other one, decode it,
    // switch back.
    const bool longFirst = c.L() > 0x30;
    if (auto *radio = c.shell().TabSheet(tab)->findChild<QRadioButton *>(
            longFirst ? QStringLiteral("LongGMC2_RadioButton") : QStringLiteral("ShortGMC2_RadioButton")))
        radio->setChecked(true);
    c.Decode(longFirst ? tab : 100 + tab);
    if (!c.Further([&] { c.sio().SndUD(a, 0x51, longFirst ? kShortTelegram : kLongTelegram); }))
        return TConnectResult::Failed;
    if (!c.Further([&] { c.sio().ReqUD2(a); }))
        return TConnectResult::Failed;
    c.Decode(longFirst ? 100 + tab : tab);
    if (!c.Further([&] { c.sio().SndUD(a, 0x51, longFirst ? kLongTelegram : kShortTelegram); }))
        return TConnectResult::Failed;
    return TConnectResult::Done; // the decoders locked the clock and due-date fields
}
