#include "meters/qmhm5.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QStringList kMedia = {QStringLiteral("Heat (outlet)"), QStringLiteral("Cooling load (outlet)"),
                            QStringLiteral("Cooling load (inlet)"), QStringLiteral("Heat (inlet)"),
                            QStringLiteral("Host")};
const char *const kUnknown = "unknown";
const uint8_t kHostMedium = 0x0F;
const int kBrokenSensor = -3000;

// The configuration boxes: stem, caption, bit.
struct ConfigBox {
    const char *stem;
    const char *caption;
    int bit;
};
const ConfigBox kConfigBoxes[] = {{"ZK", "Meter identification", 2},
                                  {"DL", "Flow/power/temp.", 3},
                                  {"StE", "Due-date energy", 5},
                                  {"MwE", "Monthly energy values", 7}};

// The readings, all "unknown" until the first decode: stem, label.
const char *const kReadings[][2] = {
    {"Energy", "Energy:"},        {"Volume", "Volume:"},           {"StTime", "Due-date:"},
    {"EnergySt", "Energy (D-d):"}, {"VolumeF", "Volume flow:"},    {"Power", "Power:"},
    {"VTemp", "Flow temp."},      {"RTemp", "Return temp."},      {"DTemp", "Diff. temp."},
    {"FNum", "Fab. no."},
};

QString name(int page, const QString &stem, const char *kind)
{
    return QStringLiteral("%1QMHM5%2_%3").arg(stem).arg(page).arg(QLatin1String(kind));
}

TPageTable MakeTable(int page)
{
    auto N = [page](const char *stem, const char *kind) { return name(page, QLatin1String(stem), kind); };
    TPageTable t;
    t.tab = 32 + page;
    t.columns = 2;
    t.controls = {
        pt::MaskEdit(N("PAdr", "MaskEdit"), "!999;1; ", "&Prim. address:", "Primary M-Bus address (0..250): the new address on Write"),
        pt::MaskEdit(N("ID", "MaskEdit"), "!99999999;1; ", "I&D (sec. adr.):", "Identification number the page selects the module by")
            .readOnly()
            .disabled(),
        pt::Combo(N("Med", "ComboBox"), kMedia, "Medium:", "Medium of the meter").disabled(),
        pt::MaskEdit(N("AZP", "MaskEdit"), "!00/00/00_00:00;1; ", "Time:", "Clock of the meter").disabled(),
        pt::Edit(N("Status", "Edit"), "State:", "Status byte (hexadecimal)").readOnly(),
        pt::Check(N("BatErr", "CheckBox"), "low battery", "Status bit 2").readOnly().newRow().in("Errors"),
        pt::Check(N("PermErr", "CheckBox"), "Perm. error", "Status bit 3").readOnly().in("Errors"),
        pt::Check(N("TempErr", "CheckBox"), "Temp. error", "Status bit 4").readOnly().in("Errors"),
    };
    for (const auto &r : kReadings)
        t.controls.push_back(pt::Static(N(r[0], "StaticText"), QLatin1String(r[1])).in("Readings"));
    t.controls.push_back(pt::Edit(N("PB", "Edit"), "Perm. blocks:", "Telegram configuration word (hexadecimal)")
                             .readOnly()
                             .disabled()
                             .in("Telegram configuration"));
    t.controls.push_back(pt::Check(N("AEV", "CheckBox"), "Act. energy/volume", "Always in the telegram")
                             .disabled()
                             .in("Telegram configuration"));
    for (const ConfigBox &b : kConfigBoxes)
        t.controls.push_back(pt::Check(N(b.stem, "CheckBox"), QLatin1String(b.caption),
                                       QStringLiteral("Record block in the M-Bus telegram"))
                                 .in("Telegram configuration"));
    t.controls.push_back(pt::Button(N("Read", "Button"), "&Read", "Read data"));
    t.controls.push_back(pt::Button(N("Write", "Button"), "&Write", "Write primary address and telegram configuration"));
    t.controls.push_back(pt::Button(N("Mo", "Button"), "&Monthly values", "Show energy values of last 13 month"));
    return t;
}

const TPageTable &Table(int page)
{
    static const TPageTable page1 = MakeTable(1);
    static const TPageTable page2 = MakeTable(2);
    return page == 1 ? page1 : page2;
}

int MediumEntry(uint8_t medium)
{
    switch (medium) {
    case 0x04: return 0;
    case 0x0B: return 2;
    case 0x0C: return 3;
    case kHostMedium: return 4;
    default: return 1;
    }
}

std::optional<QString> Value(std::optional<qint64> v, std::optional<uint8_t> vif)
{
    if (!v || !vif)
        return std::nullopt;
    return Qmhm5ValueText(*v, *vif);
}

std::optional<QString> BcdValue(const AnswerView &a, int vifPos, int dataPos)
{
    const auto digits = a.bcd(dataPos, 4);
    const auto vif = a.at(vifPos);
    if (!digits || !vif)
        return std::nullopt;
    return VifValueText(*digits, *vif);
}

// A temperature: below -3000 (and on page 2 exactly -3000 for the return
// temperature) the sensor is broken and the text is "--- " and the unit.
std::optional<QString> Temperature(const AnswerView &a, int vifPos, bool brokenAtLimit)
{
    const auto v = a.s16(vifPos + 1);
    const auto vif = a.at(vifPos);
    if (!v || !vif)
        return std::nullopt;
    if (*v < kBrokenSensor || (brokenAtLimit && *v == kBrokenSensor))
        return QStringLiteral("--- ") + VifUnit(*vif).unit;
    return Qmhm5ValueText(*v, *vif);
}

std::optional<uint16_t> ConfigWord(const AnswerView &a)
{
    const auto l = a.L();
    if (!l)
        return std::nullopt;
    const auto lo = a.at(*l + 2), hi = a.at(*l + 3);
    if (!lo || !hi)
        return std::nullopt;
    return uint16_t(*lo | (*hi << 8));
}

} // namespace

QString Qmhm5ValueText(qint64 value, uint8_t vif)
{
    const QString number = VifNumberText(QString::number(qAbs(value)), vif);
    const QString unit = VifUnit(vif).unit;
    const QString text = (value < 0 ? QStringLiteral("-") : QString()) + number;
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

QString Qmhm5ConfigText(const QString &word, int bit, bool on)
{
    bool ok = false;
    uint v = word.trimmed().toUInt(&ok, 16);
    if (!ok)
        v = 0;
    v = on ? (v | (1u << bit)) : (v & ~(1u << bit));
    return QStringLiteral("%1").arg(v & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

TRows DecodeQmhm5(const AnswerView &a, const TLinkHeader &h, int page)
{
    auto N = [page](const char *stem, const char *kind) { return name(page, QLatin1String(stem), kind); };
    TRows r;
    r.text(N("Status", "Edit"), Hex2(h.status));
    r.checked(N("BatErr", "CheckBox"), h.status & 0x04);
    r.checked(N("PermErr", "CheckBox"), h.status & 0x08);
    r.checked(N("TempErr", "CheckBox"), h.status & 0x10);
    const auto word = ConfigWord(a);
    r.text(N("PB", "Edit"), word ? std::optional(QStringLiteral("%1").arg(*word, 4, 16, QLatin1Char('0')).toUpper())
                                 : std::nullopt);
    r.bit(N("AEV", "CheckBox"), word ? std::optional<uint8_t>(uint8_t(*word)) : std::nullopt, 0);
    for (const ConfigBox &b : kConfigBoxes)
        r.bit(N(b.stem, "CheckBox"), word ? std::optional<uint8_t>(uint8_t(*word)) : std::nullopt, b.bit);
    r.text(N("PAdr", "MaskEdit"), a.decimal(5));
    r.text(N("ID", "MaskEdit"), h.idText());
    r.index(N("Med", "ComboBox"), a.at(14), MediumEntry);

    const bool host = h.medium == kHostMedium;
    r.text(N("AZP", "MaskEdit"), a.dateF(host ? 21 : 33));
    if (host)
        return r;
    r.text(N("Energy", "StaticText"), BcdValue(a, 20, 21));
    r.text(N("Volume", "StaticText"), BcdValue(a, 26, 27));
    r.text(N("FNum", "StaticText"), a.bcd(48, 4));
    const auto flow = a.u24(84);
    r.text(N("VolumeF", "StaticText"), Value(flow ? std::optional<qint64>(*flow) : std::nullopt, a.at(83)));
    r.text(N("VTemp", "StaticText"), Temperature(a, 88, false));
    r.text(N("RTemp", "StaticText"), Temperature(a, 92, page == 2));
    r.text(N("DTemp", "StaticText"), Temperature(a, 96, false));
    const auto power = a.u32(101);
    r.text(N("Power", "StaticText"), Value(power ? std::optional<qint64>(*power) : std::nullopt, a.at(100)));
    r.text(N("EnergySt", "StaticText"), BcdValue(a, 106, 107));
    r.text(N("StTime", "StaticText"), a.dateG(113));
    return r;
}

QList<TRecordingMessageService::Message> Qmhm5Messages(const AnswerView &a, const TLinkHeader &h)
{
    QList<TRecordingMessageService::Message> m;
    const QString error = QStringLiteral("Error");
    if (h.medium == kHostMedium) {
        m.append({error, QStringLiteral("QMHM5 module is in host mode. No meter detected.\r\n"
                                        "Please connect the QMHM5 module to the meter!")});
        return m;
    }
    const auto flowT = a.s16(89), returnT = a.s16(93);
    if ((flowT && *flowT < kBrokenSensor) || (returnT && *returnT < kBrokenSensor))
        m.append({error, QStringLiteral("Temperature sensor broken!")});
    if ((h.status & 0x18) == 0x18)
        m.append({error, QStringLiteral("Please check the mounting of the module\r\nand the error state of the meter!")});
    return m;
}

QStringList Qmhm5MonthlyLines(const AnswerView &a, const TLinkHeader &h)
{
    QStringList lines;
    if (h.medium != kHostMedium)
        lines << QStringLiteral("Energy monthly ascending until ") + a.dateG(118).value_or(QString());
    for (int k = 0; k < 13; ++k)
        lines << BcdValue(a, 132 + 7 * k, 133 + 7 * k).value_or(QString());
    return lines;
}

// ------------------------------------------------------------------ page

TQmhm5Page::TQmhm5Page(TShell &shell, QObject *owner, int page)
    : TTablePage(shell, owner, Table(page)), m_page(page)
{
    for (const auto &r : kReadings)
        L(n(r[0], "StaticText"))->setText(QLatin1String(kUnknown));
    for (const ConfigBox &b : kConfigBoxes) {
        QCheckBox *box = X(n(b.stem, "CheckBox"));
        const int bit = b.bit;
        connect(box, &QCheckBox::clicked, this, [this, bit](bool on) {
            QLineEdit *pb = E(n("PB", "Edit"));
            pb->setText(Qmhm5ConfigText(pb->text(), bit, on));
        });
    }
    shell.RegisterDecoder(table().tab, [this] { Decode(); });
    OnButton(n("Read", "Button"), [this] { Read(); });
    OnButton(n("Write", "Button"), [this] { Write(); });
    OnButton(n("Mo", "Button"), [this] { MonthlyValues(); });
}

QString TQmhm5Page::n(const char *stem, const char *kind) const
{
    return name(m_page, QLatin1String(stem), kind);
}

void TQmhm5Page::Decode()
{
    shell().SetTabCaption(table().tab, QStringLiteral("QMHM5-&%1").arg(m_page));
    const AnswerView a(sio());
    const TLinkHeader h = TLinkHeader::From(sio());
    Apply(DecodeQmhm5(a, h, m_page));
    for (const auto &m : Qmhm5Messages(a, h))
        ShowMessage(m.caption, m.text);
}

bool TQmhm5Page::Unchecked(const std::function<void()> &request)
{
    if (!sio().Busy()) {
        sio().RxAllHex.clear();
        sio().RxFrameHex.clear();
    }
    request();
    shell().LogTransmitFrame();
    shell().LogReceiveFrame();
    return sio().Status != 1; // 1: the window is closing
}

// Selection by the identification number of the page's ID field: the pairs
// of characters 7-8, 5-6, 3-4 and 1-2 as hex bytes, least significant first.
bool TQmhm5Page::SelectById()
{
    const QString id = FieldText(E(n("ID", "MaskEdit"))).trimmed();
    uint8_t b[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const auto v = HexByte(id.mid(6 - 2 * i, 2));
        if (id.size() != 8 || !v) {
            ShowMessage(QStringLiteral("Aborting"), QString::fromLatin1(kMsgEmptyId));
            return false;
        }
        b[i] = *v;
    }
    return Unchecked([&] { sio().SndSelect(b[0], b[1], b[2], b[3]); });
}

bool TQmhm5Page::Read()
{
    static const QByteArray openData = rec::Bytes({0x0F, 0x02, 0x7A, 0xAD, 0x00});
    return Sequence(B(n("Read", "Button")), TAddressCheck::Read,
                    {[this] {
                         shell().SetProgress(30);
                         return SelectById();
                     },
                     [this] { return Unchecked([this] { sio().SndUD(253, 0x51, openData); }); },
                     [this] {
                         if (!Transact([this] { sio().ReqUD2(253); }))
                             return false;
                         shell().ShowHeader();
                         Decode();
                         shell().SetProgress(100);
                         return true;
                     }});
}

bool TQmhm5Page::Write()
{
    uint8_t address = 0;
    uint16_t word = 0;
    return Sequence(B(n("Write", "Button")), TAddressCheck::Read,
                    {[&] {
                         shell().SetProgress(30);
                         TChecks c;
                         address = c.Address(E(n("PAdr", "MaskEdit")));
                         c.NotBlank(E(n("ID", "MaskEdit")), QString::fromLatin1(kMsgEmptyId));
                         if (c.failed()) {
                             const TPayload e = c.error();
                             InputError(e.focus(), e.text());
                             return false;
                         }
                         word = uint16_t(E(n("PB", "Edit"))->text().trimmed().toUInt(nullptr, 16));
                         shell().SetProgress(60);
                         return SelectById();
                     },
                     [&] { return Transact([&] { sio().SndUD(253, 0x51, rec::PrimaryAddress(address)); }); },
                     [&] {
                         // 500 ms after the address (the sequence waited 200 already); no new selection.
                         shell().WaitMs(300);
                         const QByteArray config = rec::Manufacturer({0x02, 0x78, word & 0xFF, word >> 8});
                         if (!Transact([&] { sio().SndUD(253, 0x51, config); }))
                             return false;
                         shell().SetProgress(100);
                         if (shell().AutoReadout()) {
                             shell().WaitMs(2000);
                             Read();
                         }
                         return true;
                     }});
}

bool TQmhm5Page::MonthlyValues()
{
    bool read = false;
    Sequence(B(n("Mo", "Button")), TAddressCheck::Read, {[&] { return read = Read(); }});
    if (!read)
        return false;
    const AnswerView a(sio());
    shell().ShowList(QStringLiteral("Monthly values"), Qmhm5MonthlyLines(a, TLinkHeader::From(sio())));
    return true;
}

// The module (and its twin at the next identification number) is read at
// 253 after a selection by the identification number.
TConnectResult ConnectQmhm5(TConnect &c)
{
    TMB_Sio &s = c.sio();
    TShell &shell = c.shell();
    const int firstTab = c.kind().tabs.value(0), secondTab = c.kind().tabs.value(1);
    c.ShowFront(firstTab);
    c.Identity();
    // Identification bytes from IdText, most significant first.
    uint8_t id[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        id[i] = uint8_t(s.IdText.mid(2 * i, 2).toUInt(nullptr, 16));
    const QByteArray openData = rec::Bytes({0x0F, 0x02, 0x7A, 0xAD, 0x00});
    const auto clearHex = [&s] {
        s.RxAllHex.clear();
        s.RxFrameHex.clear();
    };
    const auto readModule = [&] {
        clearHex();
        if (!c.Further([&] { s.SndUD(253, 0x51, openData); }))
            return false;
        clearHex();
        return c.Further([&] { s.ReqUD2(253); });
    };
    // The selection is logged, not evaluated.
    const auto select = [&] {
        clearHex();
        s.SndSelect(id[3], id[2], id[1], id[0]);
        shell.LogTransmitFrame();
        shell.LogReceiveFrame();
    };

    select();
    if (s.Status == 1)
        return TConnectResult::Failed; // the window is closing
    if (!readModule())
        return TConnectResult::Failed;
    c.Decode(firstTab);

    if (s.Medium != 0x0F) {
        id[3] = uint8_t(id[3] + 1);
        shell.WaitMs(200);
        select();
        if (s.Status == 1)
            return TConnectResult::Failed;
        if (s.Status == 0) { // no second module: skipped silently
            if (!readModule())
                return TConnectResult::Failed;
            c.Show(secondTab);
            c.Decode(secondTab);
        }
        clearHex();
    }
    return TConnectResult::Done;
}
