/*
 * Drives the four port pages of the Varo4 analog module, one page per port, all built from the
 * same control layout. The varo4 helpers map a VIF to a quantity and its unit group, choose answer
 * offsets by device generation, and convert between the 0 mA, 4 mA and 20 mA scaling values. Each
 * page decodes through varo4::Decode with its own port number. Its Show step rebuilds the unit
 * list from the current answer before the rows are applied, and its Write turns the chosen
 * quantity and unit back into a VIF for the two limit records. ConnectVaro4 shows the port that
 * answered; at address 254 it then selects every other port in turn and decodes those marked as
 * fitted.
 */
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

namespace {

// The controls of the four port pages (TabSheet10..13, names ending in AD41..AD44).
struct TVaro4Names {
    pt::EditRef PAdr, ID;
    pt::ComboRef Med, MG, Ein;
    pt::EditRef MW, UB, OB, UB4;
    pt::RadioRef Mode4, Mode0, ModeV;
    pt::CheckRef SS, Eerr, Cal, Ovf;
    pt::CheckRef PI[4];   // installed ports
    pt::ButtonRef ReadBtn, WriteBtn, SSBtn;
};

// The entries are indexed by port minus one and differ only in the port digit of each control
// name.
const TVaro4Names kPorts[4] = {
    {
        .PAdr = {"PAdrAD41_MaskEdit"},
        .ID = {"IDAD41_MaskEdit"},
        .Med = {"MedAD41_ComboBox"},
        .MG = {"MGAD41_ComboBox"},
        .Ein = {"EinAD41_ComboBox"},
        .MW = {"MWAD41_MaskEdit"},
        .UB = {"UBAD41_MaskEdit"},
        .OB = {"OBAD41_MaskEdit"},
        .UB4 = {"UB4AD41_MaskEdit"},
        .Mode4 = {"Mode4AD41_RadioButton"},
        .Mode0 = {"Mode0AD41_RadioButton"},
        .ModeV = {"ModeVAD41_RadioButton"},
        .SS = {"SSAD41_CheckBox"},
        .Eerr = {"EerrAD41_CheckBox"},
        .Cal = {"CalAD41_CheckBox"},
        .Ovf = {"OvfAD41_CheckBox"},
        .PI = {{"PI1AD41_CheckBox"}, {"PI2AD41_CheckBox"}, {"PI3AD41_CheckBox"}, {"PI4AD41_CheckBox"}},
        .ReadBtn = {"ReadAD41_Button"},
        .WriteBtn = {"WriteAD41_Button"},
        .SSBtn = {"SSAD41_Button"},
    },
    {
        .PAdr = {"PAdrAD42_MaskEdit"},
        .ID = {"IDAD42_MaskEdit"},
        .Med = {"MedAD42_ComboBox"},
        .MG = {"MGAD42_ComboBox"},
        .Ein = {"EinAD42_ComboBox"},
        .MW = {"MWAD42_MaskEdit"},
        .UB = {"UBAD42_MaskEdit"},
        .OB = {"OBAD42_MaskEdit"},
        .UB4 = {"UB4AD42_MaskEdit"},
        .Mode4 = {"Mode4AD42_RadioButton"},
        .Mode0 = {"Mode0AD42_RadioButton"},
        .ModeV = {"ModeVAD42_RadioButton"},
        .SS = {"SSAD42_CheckBox"},
        .Eerr = {"EerrAD42_CheckBox"},
        .Cal = {"CalAD42_CheckBox"},
        .Ovf = {"OvfAD42_CheckBox"},
        .PI = {{"PI1AD42_CheckBox"}, {"PI2AD42_CheckBox"}, {"PI3AD42_CheckBox"}, {"PI4AD42_CheckBox"}},
        .ReadBtn = {"ReadAD42_Button"},
        .WriteBtn = {"WriteAD42_Button"},
        .SSBtn = {"SSAD42_Button"},
    },
    {
        .PAdr = {"PAdrAD43_MaskEdit"},
        .ID = {"IDAD43_MaskEdit"},
        .Med = {"MedAD43_ComboBox"},
        .MG = {"MGAD43_ComboBox"},
        .Ein = {"EinAD43_ComboBox"},
        .MW = {"MWAD43_MaskEdit"},
        .UB = {"UBAD43_MaskEdit"},
        .OB = {"OBAD43_MaskEdit"},
        .UB4 = {"UB4AD43_MaskEdit"},
        .Mode4 = {"Mode4AD43_RadioButton"},
        .Mode0 = {"Mode0AD43_RadioButton"},
        .ModeV = {"ModeVAD43_RadioButton"},
        .SS = {"SSAD43_CheckBox"},
        .Eerr = {"EerrAD43_CheckBox"},
        .Cal = {"CalAD43_CheckBox"},
        .Ovf = {"OvfAD43_CheckBox"},
        .PI = {{"PI1AD43_CheckBox"}, {"PI2AD43_CheckBox"}, {"PI3AD43_CheckBox"}, {"PI4AD43_CheckBox"}},
        .ReadBtn = {"ReadAD43_Button"},
        .WriteBtn = {"WriteAD43_Button"},
        .SSBtn = {"SSAD43_Button"},
    },
    {
        .PAdr = {"PAdrAD44_MaskEdit"},
        .ID = {"IDAD44_MaskEdit"},
        .Med = {"MedAD44_ComboBox"},
        .MG = {"MGAD44_ComboBox"},
        .Ein = {"EinAD44_ComboBox"},
        .MW = {"MWAD44_MaskEdit"},
        .UB = {"UBAD44_MaskEdit"},
        .OB = {"OBAD44_MaskEdit"},
        .UB4 = {"UB4AD44_MaskEdit"},
        .Mode4 = {"Mode4AD44_RadioButton"},
        .Mode0 = {"Mode0AD44_RadioButton"},
        .ModeV = {"ModeVAD44_RadioButton"},
        .SS = {"SSAD44_CheckBox"},
        .Eerr = {"EerrAD44_CheckBox"},
        .Cal = {"CalAD44_CheckBox"},
        .Ovf = {"OvfAD44_CheckBox"},
        .PI = {{"PI1AD44_CheckBox"}, {"PI2AD44_CheckBox"}, {"PI3AD44_CheckBox"}, {"PI4AD44_CheckBox"}},
        .ReadBtn = {"ReadAD44_Button"},
        .WriteBtn = {"WriteAD44_Button"},
        .SSBtn = {"SSAD44_Button"},
    },
};

// The port must be 1..4; any other value indexes outside kPorts.
const TVaro4Names &Names(int port) { return kPorts[port - 1]; }

} // namespace

namespace varo4 {

namespace {

// groupStart is the first VIF of the quantity's unit group, the starting point UnitList walks
// from.
struct TQuantity {
    const char *name;
    uint8_t groupStart;
};

// The order here is the index used by the quantity combo and returned by QuantityOfVif, so both
// depend on it staying as it is.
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

// Keeps the low 16 bits and reads them as signed, so 40000 (0x9C40) becomes -25536.
int16_t to16(long long v) { return int16_t(uint16_t(uint64_t(v) & 0xFFFF)); }

std::optional<QString> signedText(std::optional<int16_t> v)
{
    return v ? std::optional<QString>(ValueText(*v)) : std::nullopt;
}

} // namespace

// Built once on first use, in the order of kQuantities.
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
    // An index outside the table gives group start 0 instead of faulting.
    return quantity >= 0 && quantity < kQuantityCount ? kQuantities[quantity].groupStart : 0;
}

std::optional<int> QuantityOfVif(uint8_t vif)
{
    // By the VIF's high bits; a VIF with the extension bit matches no group.
    switch (vif >> 3) {
    // Each case covers eight VIFs; 0x13 >> 3 is 0x02, so 0x13 is Volume (0).
    case 0x02: return 0;
    case 0x03: return 1;
    case 0x05: return 2;
    case 0x06: return 3;
    case 0x07: return 4;
    case 0x08: return 5;
    case 0x09: return 6;
    case 0x0A: return 7;
    // In 0x58..0x5F bit 2 separates the outlet group from the inlet group; the same bit picks
    // external over differential temperature in 0x60..0x67.
    case 0x0B: return (vif & 0x04) ? 9 : 8;
    case 0x0C: return (vif & 0x04) ? 11 : 10;
    // Only a low part of 6 (0x6E) is HCA; 0x68..0x6D and 0x6F count as pressure.
    case 0x0D: return (vif & 0x07) == 6 ? 13 : 12;
    default: return std::nullopt;
    }
}

TUnitList UnitList(uint8_t vif)
{
    // The extension bit is dropped so the VIF indexes the 128-entry range of the table.
    vif &= 0x7F;
    const auto &table = VifUnitTable();
    TUnitList u;
    u.selected = table[vif].exponent;
    // The entry's exponent is its offset within the group: if the table gives 0x13 the exponent 3,
    // the group starts at 0x10 and item 3 is selected.
    u.groupStart = uint8_t(vif - table[vif].exponent);
    for (int v = u.groupStart; v < int(table.size()); ++v) {
        // The next entry with exponent 0 begins another group, so collecting stops there.
        if (v > u.groupStart && table[size_t(v)].exponent == 0)
            break;
        u.items << table[size_t(v)].factor + table[size_t(v)].unit;
    }
    return u;
}

TUnitList QuantityUnits(int quantity)
{
    TUnitList u = UnitList(QuantityGroupStart(quantity));
    // A freshly chosen quantity always starts at the group's first unit.
    u.selected = 0;
    return u;
}

TLayout LayoutOf(uint8_t generation)
{
    // Generation 0x33 keeps the VIF, value and limits at different answer offsets from all other
    // generations.
    if (generation == 0x33)
        return {20, 21, 26, 31};
    return {30, 31, 22, 27};
}

int16_t FourMaValue(int lower, int upper)
{
    // 4 mA lies one fifth of the way from 0 to 20 mA. With lower 0 and upper 1000 this gives 200;
    // the division truncates toward zero, and to16 wraps a result outside 16 bits.
    return to16(lower + (upper - lower) / 5);
}

int16_t LowerFromFourMa(int fourMa, int upper)
{
    // Inverse of FourMaValue: with 4 mA value 200 and upper 1000, lower = 200 - 800/4 = 0. When
    // upper - fourMa is not a multiple of 4 the round trip does not return the same value.
    return to16(fourMa - (upper - fourMa) / 4);
}

QString ValueText(int value)
{
    if (value >= 0)
        return QString::number(value);
    // A negative number gets "-" and then its magnitude right-justified to five characters, so -42
    // becomes "-   42". The qint64 negation cannot overflow.
    return QLatin1Char('-') + QString::number(-qint64(value)).rightJustified(5);
}

std::optional<int> SignedNumber(const QString &text)
{
    QString t = text;
    // Blanks are stripped first, so text such as "-   42" parses as -42.
    t.remove(QLatin1Char(' '));
    int i = 0;
    if (!t.isEmpty() && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')))
        i = 1;
    // Text with no digits fails, as does a lone sign. At most nine digits are allowed, which keeps
    // toInt inside the int range.
    if (i >= t.size() || t.size() - i > 9)
        return std::nullopt;
    for (int k = i; k < t.size(); ++k)
        if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9'))
            return std::nullopt;
    return t.toInt();
}

QString Name(const char *stem, int port, const char *kind)
{
    // Name("MW", 2, "MaskEdit") gives "MWAD42_MaskEdit".
    return QStringLiteral("%1AD4%2_%3").arg(QLatin1String(stem)).arg(port).arg(QLatin1String(kind));
}

TRows Decode(const AnswerView &a, const TLinkHeader &h, int port)
{
    const TVaro4Names &n = Names(port);
    TRows r;
    IdentityRows(r, a, h, n.PAdr, n.ID, n.Med, MediumIndexShort);

    // The layout is chosen by the version in the link header, so the offsets follow the generation
    // of the device that answered.
    const TLayout l = LayoutOf(h.version);
    const std::optional<uint8_t> vif = a.at(l.vif);
    r.index(n.MG, vif ? QuantityOfVif(*vif) : std::nullopt);
    // The unit row is only an index here; it lands in the right list because the page's Show step
    // rebuilds the unit combo from the same VIF before applying the rows.
    r.index(n.Ein, vif ? std::optional<int>(UnitList(*vif).selected) : std::nullopt);

    // In the kFlags byte, bit 0 marks current mode, bit 3 write protection, and bits 4..7 the
    // fitted ports.
    const std::optional<uint8_t> flags = a.at(kFlags);
    for (int i = 0; i < 4; ++i)
        r.bit(n.PI[i], flags, 4 + i);
    // The EEPROM error is status bit 3, but only for versions above 0x30. Calibration is status
    // bit 4 and overflow status bit 5.
    r.checked(n.Eerr, h.version > 0x30 && (h.status & 0x08));
    r.bit(n.SS, flags, 3);
    r.checked(n.Cal, h.status & 0x10);
    r.checked(n.Ovf, h.status & 0x20);

    const std::optional<int16_t> lower = a.s16(l.lower), upper = a.s16(l.upper);
    r.text(n.MW, signedText(a.s16(l.value)));
    r.text(n.OB, signedText(upper));
    r.text(n.UB, signedText(lower));
    r.text(n.UB4,
           lower && upper ? std::optional<QString>(ValueText(FourMaValue(*lower, *upper))) : std::nullopt);

    // The operating mode is a jumper on the module: current (0/4..20 mA) or
    // voltage (0..10 V). Current mode starts in 0..20 mA, where the value at
    // 0 mA is entered.
    if (flags) {
        const bool current = *flags & 0x01;
        if (current) {
            r.checked(n.Mode0, true);
            r.enabled(n.Mode0, true);
            r.enabled(n.Mode4, true);
            r.enabled(n.ModeV, false);
        } else {
            r.enabled(n.ModeV, true);
            r.checked(n.ModeV, true);
            r.checked(n.Mode0, false);
            r.checked(n.Mode4, false);
            r.enabled(n.Mode0, false);
            r.enabled(n.Mode4, false);
        }
        // Every decode leaves the 0 mA/0 V value editable and the 4 mA field locked. This matches
        // the 0..20 mA or voltage selection made above, and ModeClicked changes it once the user
        // picks 4..20 mA.
        r.enabled(n.UB, true);
        r.enabled(n.UB4, false);
    }
    return r;
}

QByteArray ReadSelector(uint8_t generation, int portIndex)
{
    // Below generation 0x40 the port index goes out as a manufacturer-specific record; from 0x40
    // on, as a port-select record.
    if (generation < 0x40)
        return rec::Manufacturer({portIndex});
    return rec::PortSelect(uint8_t(portIndex));
}

} // namespace varo4

namespace {

TPageTable MakeTable(int port)
{
    const TVaro4Names &n = Names(port);
    const QString installed = QStringLiteral("Installed ports:");
    const QString mode = QStringLiteral("Operating mode");
    TPageTable t{
        .tab = 9 + port,
        .caption = QStringLiteral("Varo4 Port&%1").arg(port),
        .controls = {
            pt::Address(n.PAdr, "Primary M-Bus address of the port (0..250)"),
            pt::Id(n.ID),
            pt::Medium(n.Med, MediumListShort()),
            pt::Combo(n.MG, varo4::QuantityList(), "&Quantity:", "Measured quantity"),
            pt::Combo(n.Ein, {}, "&Unit:", "Unit of the measured value"),
            pt::MaskEdit(n.MW, varo4::kScaleMask, "Value:", "last measurement").disabled(),
            pt::MaskEdit(n.UB, varo4::kScaleMask, "Value at 0mA/0V:", "Measured value at 0mA or 0V (-32767 .. 32767)"),
            pt::MaskEdit(n.OB, varo4::kScaleMask, "Value at 20mA/10V:",
                         "Measured value at 20mA or 10V (-32767 .. 32767)"),
            pt::MaskEdit(n.UB4, varo4::kScaleMask, "4mA:", "Measured value at 4mA (-32767 .. 32767)"),
            pt::Radio(n.Mode4, "4..20mA", varo4::kModeHint).in(mode),
            pt::Radio(n.Mode0, "0..20mA", varo4::kModeHint).in(mode),
            pt::Radio(n.ModeV, "0..10V", varo4::kModeHint).in(mode),
        },
        .read = n.ReadBtn,
        .write = n.WriteBtn};
    for (int i = 0; i < 4; ++i)
        t.controls.push_back(
            pt::Check(n.PI[i], QString::number(i + 1), QStringLiteral("Ports fitted in the module")).readOnly().in(installed));
    t.controls.insert(t.controls.end(), {
        pt::Check(n.SS, "Write protection", "Write protection of the module").readOnly().newRow(),
        pt::Check(n.Eerr, "EEPROM error", "EEPROM error").readOnly(),
        pt::Check(n.Cal, "Calibration required", "Calibration required").readOnly(),
        pt::Check(n.Ovf, "Range overflow in last measurement", "Range overflow in last measurement").readOnly(),
        pt::Button(n.ReadBtn, "&Read", "Read data"),
        pt::Button(n.WriteBtn, "&Write", "Write data"),
        pt::Button(n.SSBtn, "Writ&e protect", "Enable write protection"),
    });
    return t;
}

const TPageTable &Table(int port)
{
    // The tables are built on the first call and kept in static storage, so the returned reference
    // stays valid.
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
    SetDecoder([port](const AnswerView &a, const TLinkHeader &h) { return varo4::Decode(a, h, port); });
    // Show reads the VIF again from the current answer held in sio, with offsets chosen by that
    // answer's version. When the answer lacks the byte, the unit list is emptied and m_haveUnits
    // stays false, so BuildWrite refuses until a quantity is chosen.
    SetShow([this](const TRows &rows) {
        // The unit list belongs to the decoded VIF: rebuilt before the rows select in it.
        const TMB_Sio &link = sio();
        const std::optional<uint8_t> vif = AnswerView(link).at(varo4::LayoutOf(TLinkHeader::From(link).version).vif);
        SetUnits(vif ? varo4::UnitList(*vif) : varo4::TUnitList{});
        m_haveUnits = vif.has_value();
        Apply(rows);
    });
    const TVaro4Names &n = Names(port);
    // The selector is built when the read runs, so it uses the generation of the last answer in
    // sio and this port's zero-based index.
    SetReadSteps({.prepare = SelectAt254([this] { return varo4::ReadSelector(sio().Version, m_port - 1); })});
    SetWrite([this] { return BuildWrite(); });
    OnButton(n.SSBtn, [this] {
        PageCommand({.button = Widget(Names(m_port).SSBtn),
                     .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
    });
    // activated fires only on user choice, so a decode that sets the quantity index does not
    // replace the decoded unit list.
    connect(Widget(n.MG), &QComboBox::activated, this, [this] { QuantityChanged(); });
    connect(Widget(n.Mode4), &QRadioButton::clicked, this, [this] { ModeClicked(); });
    connect(Widget(n.Mode0), &QRadioButton::clicked, this, [this] { ModeClicked(); });
    // All three scaling fields are filtered, so a key released in any of them recomputes the field
    // that depends on it.
    for (pt::EditRef f : {n.UB4, n.UB, n.OB})
        Widget(f)->installEventFilter(this);
}

void TVaro4Page::SetUnits(const varo4::TUnitList &units)
{
    QComboBox *ein = Widget(Names(m_port).Ein);
    ein->clear();
    ein->addItems(units.items);
    // A selected index beyond the list, as with the empty list used when no VIF was read, leaves
    // no unit selected.
    ein->setCurrentIndex(units.selected < units.items.size() ? units.selected : -1);
    // BuildWrite adds the unit index to this group start to get the VIF it writes.
    m_unitGroupStart = units.groupStart;
}

void TVaro4Page::QuantityChanged()
{
    const int q = Widget(Names(m_port).MG)->currentIndex();
    // With no quantity selected the unit list is left alone.
    if (q < 0)
        return;
    SetUnits(varo4::QuantityUnits(q));
    m_haveUnits = true;
}

void TVaro4Page::ModeClicked()
{
    const TVaro4Names &n = Names(m_port);
    const bool fourMa = Widget(n.Mode4)->isChecked();
    // In 4..20 mA mode the user types the 4 mA value and the 0 mA value is derived; in every other
    // mode it is the other way round.
    Widget(n.UB)->setEnabled(!fourMa);
    Widget(n.UB4)->setEnabled(fourMa);
}

bool TVaro4Page::eventFilter(QObject *watched, QEvent *event)
{
    // The event always goes on to the base class, so the field still handles the key itself.
    if (event->type() == QEvent::KeyRelease)
        Rescale(watched);
    return TTablePage::eventFilter(watched, event);
}

// Key-up in a scaling field: the dependent value follows. Only the values at
// 0 and 20 mA are written; the 4 mA value is a typing aid.
void TVaro4Page::Rescale(QObject *typedInto)
{
    const TVaro4Names &n = Names(m_port);
    QLineEdit *ub4 = Widget(n.UB4);
    QLineEdit *ub = Widget(n.UB);
    QLineEdit *ob = Widget(n.OB);
    const auto num = [](QLineEdit *e) { return varo4::SignedNumber(FieldText(e)); };
    const auto put = [](QLineEdit *e, std::optional<int16_t> v) {
        // Six blanks clear the dependent field when either input is not a number.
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
        // A change to the 20 mA value updates whichever field the current mode does not let the
        // user type.
        if (Widget(n.Mode4)->isChecked())
            lowerFromFourMa();
        else
            fourMaFromLower();
    }
}

TPayload TVaro4Page::BuildWrite()
{
    const TVaro4Names &n = Names(m_port);
    QLineEdit *ub = Widget(n.UB);
    QLineEdit *ob = Widget(n.OB);
    TChecks c;
    const uint8_t adr = c.Address(Widget(n.PAdr));
    const QByteArray id = c.Id(Widget(n.ID));
    // Only a field of blanks is empty; a lone "-" is not a number and
    // gets its field's range message below.
    if (FieldText(ub).trimmed().isEmpty())
        c.Fail(ub, QString::fromLatin1(kMsgEmptyLower));
    if (FieldText(ob).trimmed().isEmpty())
        c.Fail(ob, QString::fromLatin1(kMsgEmptyUpper));
    const std::optional<int> upper = varo4::SignedNumber(FieldText(ob));
    if (!upper || *upper < -32767 || *upper > 32767)
        c.Fail(ob, QString::fromLatin1(kMsgUpperRange));
    const std::optional<int> lower = varo4::SignedNumber(FieldText(ub));
    if (!lower || *lower < -32767 || *lower > 32767)
        c.Fail(ub, QString::fromLatin1(kMsgLowerRange));
    // This runs only when no check has failed, which also guarantees that both limits parsed and
    // are in range.
    if (!c.failed() && *lower >= *upper)
        c.Fail(ub, QString::fromLatin1(kMsgOrder));
    // Without a quantity the unit list is the read VIF's own group, so the
    // VIF read is written back; with neither there is no VIF to write.
    const int unit = Widget(n.Ein)->currentIndex();
    // An unselected unit or a missing unit list stops the write, with the error placed on the
    // quantity combo.
    if (!m_haveUnits || unit < 0)
        c.Fail(Widget(n.MG), QString::fromLatin1(kMsgNoQuantity));
    if (c.failed())
        return c.error();

    // For group start 0x10 and unit index 3 the VIF is 0x13.
    const uint8_t vif = uint8_t((m_unitGroupStart + unit) & 0x7F);
    // A limit: a 16-bit record of the VIF with the VIFE 40 (lower) or 48 (upper).
    const auto limit = [vif](uint8_t vife, int value) { return rec::Integer({0x02, vif | 0x80, vife}, value, 2); };
    QByteArray data;
    // At address 254, devices above version 63 (from 0x40, the same threshold ReadSelector uses)
    // get a port-select record first, so the write goes to this page's port.
    if (shell().CurrentAddress() == 254 && sio().Version > 63)
        data += rec::PortSelect(uint8_t(m_port - 1));
    data += rec::Join({rec::PrimaryAddress(adr), rec::IdMedium(id, MediumByte(Widget(n.Med))),
                       limit(0x40, *lower), limit(0x48, *upper), rec::Manufacturer({0x00})});
    return c.payload(data);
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
    // Away from address 254 only the port that answered is shown.
    if (!c.at254())
        return TConnectResult::Done;
    for (int q = 0; q < 4; ++q) {
        if (q == p)
            continue;
        // One failed selection ends the whole connect as Failed, and ports not yet visited are
        // never shown.
        if (!c.Select(varo4::ReadSelector(v, q)))
            return TConnectResult::Failed;
        // The fitted-port bit is read from the answer to this selection, and a port that is not
        // fitted gets neither a page nor a decode.
        if (s.Answer[34] & (1 << (4 + q))) {
            c.Show(firstTab + q);
            c.Decode(firstTab + q);
        }
    }
    return TConnectResult::Done;
}
