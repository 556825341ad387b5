#include "pages/varo4.h"

#include "link/mb_sio.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "pages/connectstep.h"
#include "ui/shell.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <array>

namespace varo4 {

namespace {

struct TQuantity {
    const char *name;
    uint8_t groupStart;
};

const TQuantity kQuantities[] = {
    {"Volume", 0x10},
    {"Mass", 0x18},
    {"Power (W)", 0x28},
    {"Power (J/h)", 0x30},
    {"Flow (/h)", 0x38},
    {"Flow (/min)", 0x40},
    {"Flow (/s)", 0x48},
    {"Mass flow (/h)", 0x50},
    {"Temperature (inlet)", 0x58},
    {"Temperature (outlet)", 0x5C},
    {"Differential temperature", 0x60},
    {"External temperature", 0x64},
    {"Pressure", 0x68},
    {"HCA", 0x6E},
};
constexpr int kQuantityCount = int(std::size(kQuantities));

const char *const kScaleMask = "!#99999;1; ";
const QString kModeHint = QStringLiteral("Analog operating mode (current or voltage selectable by jumper)");

int16_t to16(long long v) { return int16_t(uint16_t(uint64_t(v) & 0xFFFF)); }

std::optional<QString> signedText(std::optional<int16_t> v)
{
    return v ? std::optional<QString>(ValueText(*v)) : std::nullopt;
}

} // namespace

const QStringList &QuantityList()
{
    static const QStringList list = [] {
        QStringList l;
        for (const TQuantity &q : kQuantities)
            l << QString::fromLatin1(q.name);
        return l;
    }();
    return list;
}

uint8_t QuantityGroupStart(int quantity)
{
    return quantity >= 0 && quantity < kQuantityCount ? kQuantities[quantity].groupStart : 0;
}

std::optional<int> QuantityOfVif(uint8_t vif)
{
    // By the VIF's high bits; a VIF with the extension bit matches no group.
    switch (vif >> 3) {
    case 0x02: return 0;
    case 0x03: return 1;
    case 0x05: return 2;
    case 0x06: return 3;
    case 0x07: return 4;
    case 0x08: return 5;
    case 0x09: return 6;
    case 0x0A: return 7;
    case 0x0B: return (vif & 0x04) ? 9 : 8;
    case 0x0C: return (vif & 0x04) ? 11 : 10;
    case 0x0D: return (vif & 0x07) == 6 ? 13 : 12;
    default: return std::nullopt;
    }
}

TUnitList UnitList(uint8_t vif)
{
    vif &= 0x7F;
    const auto &table = VifUnitTable();
    TUnitList u;
    u.selected = table[vif].exponent;
    u.groupStart = uint8_t(vif - table[vif].exponent);
    for (int v = u.groupStart; v < int(table.size()); ++v) {
        if (v > u.groupStart && table[size_t(v)].exponent == 0)
            break;
        u.items << table[size_t(v)].factor + table[size_t(v)].unit;
    }
    return u;
}

TUnitList QuantityUnits(int quantity)
{
    TUnitList u = UnitList(QuantityGroupStart(quantity));
    u.selected = 0;
    return u;
}

TLayout LayoutOf(uint8_t generation)
{
    if (generation == 0x33)
        return {20, 21, 26, 31};
    return {30, 31, 22, 27};
}

int16_t FourMaValue(int lower, int upper)
{
    return to16(lower + (upper - lower) / 5);
}

int16_t LowerFromFourMa(int fourMa, int upper)
{
    return to16(fourMa - (upper - fourMa) / 4);
}

QString ValueText(int value)
{
    if (value >= 0)
        return QString::number(value);
    return QLatin1Char('-') + QString::number(-qint64(value)).rightJustified(5);
}

std::optional<int> SignedNumber(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    int i = 0;
    if (!t.isEmpty() && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')))
        i = 1;
    if (i >= t.size() || t.size() - i > 9)
        return std::nullopt;
    for (int k = i; k < t.size(); ++k)
        if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9'))
            return std::nullopt;
    return t.toInt();
}

QString Name(const char *stem, int port, const char *kind)
{
    return QStringLiteral("%1AD4%2_%3").arg(QLatin1String(stem)).arg(port).arg(QLatin1String(kind));
}

TRows Decode(const AnswerView &a, const TLinkHeader &h, int port)
{
    const auto n = [port](const char *stem, const char *kind) { return Name(stem, port, kind); };
    TRows r;
    r.text(n("PAdr", "MaskEdit"), a.decimal(5));
    r.text(n("ID", "MaskEdit"), h.idText());
    r.index(n("Med", "ComboBox"), a.at(14), MediumIndexShort);

    const TLayout l = LayoutOf(h.version);
    const std::optional<uint8_t> vif = a.at(l.vif);
    r.index(n("MG", "ComboBox"), vif ? QuantityOfVif(*vif) : std::nullopt);
    r.index(n("Ein", "ComboBox"), vif ? std::optional<int>(UnitList(*vif).selected) : std::nullopt);

    const std::optional<uint8_t> flags = a.at(kFlags);
    for (int i = 0; i < 4; ++i)
        r.bit(QStringLiteral("PI%1AD4%2_CheckBox").arg(i + 1).arg(port), flags, 4 + i);
    r.checked(n("Eerr", "CheckBox"), h.version > 0x30 && (h.status & 0x08));
    r.bit(n("SS", "CheckBox"), flags, 3);
    r.checked(n("Cal", "CheckBox"), h.status & 0x10);
    r.checked(n("Ovf", "CheckBox"), h.status & 0x20);

    const std::optional<int16_t> lower = a.s16(l.lower), upper = a.s16(l.upper);
    r.text(n("MW", "MaskEdit"), signedText(a.s16(l.value)));
    r.text(n("OB", "MaskEdit"), signedText(upper));
    r.text(n("UB", "MaskEdit"), signedText(lower));
    r.text(n("UB4", "MaskEdit"),
           lower && upper ? std::optional<QString>(ValueText(FourMaValue(*lower, *upper))) : std::nullopt);

    // The operating mode is a jumper on the module: current (0/4..20 mA) or
    // voltage (0..10 V). Current mode starts in 0..20 mA, where the value at
    // 0 mA is entered.
    if (flags) {
        const bool current = *flags & 0x01;
        if (current) {
            r.checked(n("Mode0", "RadioButton"), true);
            r.enabled(n("Mode0", "RadioButton"), true);
            r.enabled(n("Mode4", "RadioButton"), true);
            r.enabled(n("ModeV", "RadioButton"), false);
        } else {
            r.enabled(n("ModeV", "RadioButton"), true);
            r.checked(n("ModeV", "RadioButton"), true);
            r.checked(n("Mode0", "RadioButton"), false);
            r.checked(n("Mode4", "RadioButton"), false);
            r.enabled(n("Mode0", "RadioButton"), false);
            r.enabled(n("Mode4", "RadioButton"), false);
        }
        r.enabled(n("UB", "MaskEdit"), true);
        r.enabled(n("UB4", "MaskEdit"), false);
    }
    return r;
}

QByteArray ReadSelector(uint8_t generation, int portIndex)
{
    if (generation < 0x40)
        return rec::Manufacturer({portIndex});
    return rec::PortSelect(uint8_t(portIndex));
}

} // namespace varo4

namespace {

using varo4::Name;

TPageTable MakeTable(int port)
{
    const auto n = [port](const char *stem, const char *kind) { return Name(stem, port, kind); };
    const QString installed = QStringLiteral("Installed ports:");
    const QString mode = QStringLiteral("Operating mode");
    TPageTable t;
    t.tab = 9 + port;
    t.caption = QStringLiteral("Varo4 Port&%1").arg(port);
    t.controls = {
        pt::MaskEdit(n("PAdr", "MaskEdit"), "!999;1; ", "&Prim. address:", "Primary M-Bus address of the port (0..250)"),
        pt::MaskEdit(n("ID", "MaskEdit"), "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::Combo(n("Med", "ComboBox"), MediumListShort(), "&Medium:", "Medium"),
        pt::Combo(n("MG", "ComboBox"), varo4::QuantityList(), "&Quantity:", "Measured quantity"),
        pt::Combo(n("Ein", "ComboBox"), {}, "&Unit:", "Unit of the measured value"),
        pt::MaskEdit(n("MW", "MaskEdit"), varo4::kScaleMask, "Value:", "last measurement").disabled(),
        pt::MaskEdit(n("UB", "MaskEdit"), varo4::kScaleMask, "Value at 0mA/0V:",
                     "Measured value at 0mA or 0V (-32767 .. 32767)"),
        pt::MaskEdit(n("OB", "MaskEdit"), varo4::kScaleMask, "Value at 20mA/10V:",
                     "Measured value at 20mA or 10V (-32767 .. 32767)"),
        pt::MaskEdit(n("UB4", "MaskEdit"), varo4::kScaleMask, "4mA:", "Measured value at 4mA (-32767 .. 32767)"),
        pt::Radio(n("Mode4", "RadioButton"), "4..20mA", varo4::kModeHint).in(mode),
        pt::Radio(n("Mode0", "RadioButton"), "0..20mA", varo4::kModeHint).in(mode),
        pt::Radio(n("ModeV", "RadioButton"), "0..10V", varo4::kModeHint).in(mode),
    };
    for (int i = 1; i <= 4; ++i)
        t.controls.push_back(pt::Check(QStringLiteral("PI%1AD4%2_CheckBox").arg(i).arg(port), QString::number(i),
                                       QStringLiteral("Ports fitted in the module"))
                                 .readOnly()
                                 .in(installed));
    t.controls.push_back(pt::Check(n("SS", "CheckBox"), "Write protection", "Write protection of the module").readOnly().newRow());
    t.controls.push_back(pt::Check(n("Eerr", "CheckBox"), "EEPROM error", "EEPROM error").readOnly());
    t.controls.push_back(pt::Check(n("Cal", "CheckBox"), "Calibration required", "Calibration required").readOnly());
    t.controls.push_back(pt::Check(n("Ovf", "CheckBox"), "Range overflow in last measurement",
                                   "Range overflow in last measurement")
                             .readOnly());
    t.controls.push_back(pt::Button(n("Read", "Button"), "&Read", "Read data"));
    t.controls.push_back(pt::Button(n("Write", "Button"), "&Write", "Write data"));
    t.controls.push_back(pt::Button(n("SS", "Button"), "Writ&e protect", "Enable write protection"));
    return t;
}

const TPageTable &Table(int port)
{
    static const std::array<TPageTable, 4> tables = {MakeTable(1), MakeTable(2), MakeTable(3), MakeTable(4)};
    return tables[size_t(port - 1)];
}

const char *const kMsgEmptyLower = "Empty lower limit!";
const char *const kMsgEmptyUpper = "Empty upper range limit!";
const char *const kMsgUpperRange = "Upper limit out of range. Valid range -32767..32767";
const char *const kMsgLowerRange = "Lower range limit out of range. Valid input -32767..32767";
const char *const kMsgOrder = "Upper range limit is less or equal lower limit!";
const char *const kMsgNoQuantity = "No quantity selected! Choose the quantity and its unit.";

} // namespace

void TVaro4Page::CreateAll(TShell &shell, QObject *owner)
{
    for (int port = 1; port <= 4; ++port)
        new TVaro4Page(shell, owner, port);
}

TVaro4Page::TVaro4Page(TShell &shell, QObject *owner, int port)
    : TTablePage(shell, owner, Table(port)), m_port(port)
{
    SetDecoder([this](const AnswerView &a, const TLinkHeader &h) {
        // The unit list belongs to the decoded VIF: rebuilt before the rows select in it.
        const std::optional<uint8_t> vif = a.at(varo4::LayoutOf(h.version).vif);
        SetUnits(vif ? varo4::UnitList(*vif) : varo4::TUnitList{});
        m_haveUnits = vif.has_value();
        return varo4::Decode(a, h, m_port);
    });
    OnButton(n("Read", "Button"), [this] { Read(); });
    OnButton(n("Write", "Button"), [this] { Write(); });
    OnButton(n("SS", "Button"), [this] {
        PageCommand({.button = B(n("SS", "Button")),
                     .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
    });
    connect(C(n("MG", "ComboBox")), &QComboBox::activated, this, [this] { QuantityChanged(); });
    connect(R(n("Mode4", "RadioButton")), &QRadioButton::clicked, this, [this] { ModeClicked(); });
    connect(R(n("Mode0", "RadioButton")), &QRadioButton::clicked, this, [this] { ModeClicked(); });
    for (const char *stem : {"UB4", "UB", "OB"})
        E(n(stem, "MaskEdit"))->installEventFilter(this);
}

void TVaro4Page::SetUnits(const varo4::TUnitList &units)
{
    QComboBox *ein = C(n("Ein", "ComboBox"));
    ein->clear();
    ein->addItems(units.items);
    ein->setCurrentIndex(units.selected < units.items.size() ? units.selected : -1);
    m_unitGroupStart = units.groupStart;
}

void TVaro4Page::QuantityChanged()
{
    const int q = C(n("MG", "ComboBox"))->currentIndex();
    if (q < 0)
        return;
    SetUnits(varo4::QuantityUnits(q));
    m_haveUnits = true;
}

void TVaro4Page::ModeClicked()
{
    const bool fourMa = R(n("Mode4", "RadioButton"))->isChecked();
    E(n("UB", "MaskEdit"))->setEnabled(!fourMa);
    E(n("UB4", "MaskEdit"))->setEnabled(fourMa);
}

bool TVaro4Page::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease)
        Rescale(watched);
    return TTablePage::eventFilter(watched, event);
}

// Key-up in a scaling field: the dependent value follows. Only the values at
// 0 and 20 mA are written; the 4 mA value is a typing aid.
void TVaro4Page::Rescale(QObject *typedInto)
{
    QLineEdit *ub4 = E(n("UB4", "MaskEdit"));
    QLineEdit *ub = E(n("UB", "MaskEdit"));
    QLineEdit *ob = E(n("OB", "MaskEdit"));
    const auto num = [](QLineEdit *e) { return varo4::SignedNumber(FieldText(e)); };
    const auto put = [](QLineEdit *e, std::optional<int16_t> v) {
        SetField(e, v ? varo4::ValueText(*v) : QStringLiteral("      "));
    };
    const auto lowerFromFourMa = [&] {
        const auto x4 = num(ub4), upper = num(ob);
        put(ub, x4 && upper ? std::optional(varo4::LowerFromFourMa(*x4, *upper)) : std::nullopt);
    };
    const auto fourMaFromLower = [&] {
        const auto lower = num(ub), upper = num(ob);
        put(ub4, lower && upper ? std::optional(varo4::FourMaValue(*lower, *upper)) : std::nullopt);
    };
    if (typedInto == ub4)
        lowerFromFourMa();
    else if (typedInto == ub)
        fourMaFromLower();
    else if (typedInto == ob) {
        if (R(n("Mode4", "RadioButton"))->isChecked())
            lowerFromFourMa();
        else
            fourMaFromLower();
    }
}

bool TVaro4Page::Read()
{
    return ReadPage({.button = B(n("Read", "Button")),
                     .prepare =
                         [this] {
                             if (shell().CurrentAddress() != 254)
                                 return true;
                             if (!SndUD(0x51, varo4::ReadSelector(sio().Version, m_port - 1)))
                                 return false;
                             shell().WaitMs(200);
                             return true;
                         },
                     .decode = [this] { DecodeNow(); }});
}

TPayload TVaro4Page::BuildWrite()
{
    QLineEdit *ub = E(n("UB", "MaskEdit"));
    QLineEdit *ob = E(n("OB", "MaskEdit"));
    TChecks c;
    const uint8_t adr = c.Address(E(n("PAdr", "MaskEdit")));
    const QByteArray id = c.Bcd(E(n("ID", "MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));
    c.NotBlank(ub, QString::fromLatin1(kMsgEmptyLower));
    c.NotBlank(ob, QString::fromLatin1(kMsgEmptyUpper));
    const std::optional<int> upper = varo4::SignedNumber(FieldText(ob));
    if (!upper || *upper < -32767 || *upper > 32767)
        c.Fail(ob, QString::fromLatin1(kMsgUpperRange));
    const std::optional<int> lower = varo4::SignedNumber(FieldText(ub));
    if (!lower || *lower < -32767 || *lower > 32767)
        c.Fail(ub, QString::fromLatin1(kMsgLowerRange));
    if (!c.failed() && *lower >= *upper)
        c.Fail(ub, QString::fromLatin1(kMsgOrder));
    // Without a quantity the unit list is the read VIF's own group, so the
    // VIF read is written back; with neither there is no VIF to write.
    const int unit = C(n("Ein", "ComboBox"))->currentIndex();
    if (!m_haveUnits || unit < 0)
        c.Fail(C(n("MG", "ComboBox")), QString::fromLatin1(kMsgNoQuantity));
    if (c.failed())
        return c.error();

    const uint8_t vif = uint8_t((m_unitGroupStart + unit) & 0x7F);
    const int medium = C(n("Med", "ComboBox"))->currentIndex();
    const auto limit = [vif](uint8_t vife, int value) {
        const uint16_t v = uint16_t(int16_t(value));
        return rec::Bytes({0x02, vif | 0x80, vife, v & 0xFF, v >> 8});
    };
    QByteArray data;
    if (shell().CurrentAddress() == 254 && sio().Version > 63)
        data += rec::PortSelect(uint8_t(m_port - 1));
    data += rec::Join({rec::PrimaryAddress(adr), rec::IdMedium(id, uint8_t(medium < 0 ? 0xFF : medium)),
                       limit(0x40, *lower), limit(0x48, *upper), rec::Manufacturer({0x00})});
    return c.payload(data);
}

bool TVaro4Page::Write()
{
    return WritePage({.button = B(n("Write", "Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

TConnectResult ConnectVaro4(TConnect &c)
{
    TMB_Sio &s = c.sio();
    const int firstTab = c.kind().tabs.value(0);
    const uint8_t v = c.version();
    // The port state byte: the answering port and, in bits 4..7, the ports fitted.
    const int p = v >= 0x40 ? (s.Answer[34] & 3) : ((s.Answer[34] >> 1) & 3);
    c.ShowFront(firstTab + p);
    c.Identity();
    c.Decode(firstTab + p);
    if (!c.at254())
        return TConnectResult::Done;
    for (int q = 0; q < 4; ++q) {
        if (q == p)
            continue;
        if (!c.Select(varo4::ReadSelector(v, q)))
            return TConnectResult::Failed;
        if (s.Answer[34] & (1 << (4 + q))) {
            c.Show(firstTab + q);
            c.Decode(firstTab + q);
        }
    }
    return TConnectResult::Done;
}
