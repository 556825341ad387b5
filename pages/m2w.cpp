/*
 * Provides the Tallux M2W pages: one radio settings page (tab 38) and two port pages (tabs 39 and
 * 40). All three are filled from the same answer. A port page's Show also makes the radio page
 * decode, and the radio page keeps that answer's three-byte port block for its own write. The
 * radio write is assembled by M2WRadioPayload from a TM2WRadio that BuildWrite fills from the
 * fields. The send marks the key bytes so the log masks them. Port writes read the tariff box from
 * the shared radio page. ConnectM2W shows the radio tab, then lets ConnectTwoPorts decode both
 * ports.
 */
#include "pages/m2w.h"
#include "pages/connectstep.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"

#include "link/mb_sio.h"
#include "ui/controls.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QChar>
#include <algorithm>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace {

// The radio mode record: a plain-text unit "wMBus-Mode", stored last
// character first, and one byte.
const char kModeText[] = "edoM-suBMw";

// The general radio page (TabSheet38).
constexpr pt::LabelRef Head{"HeadWM_Label"};
constexpr pt::EditRef ID{"IDWMMB_MaskEdit"};
// The ID field starts disabled; a mouse release on this label enables it, through TClickFilter.
constexpr pt::LabelRef IDLabel{"IDWMMB_Label"};   // the table's label of ID: a click unlocks the ID
constexpr pt::ComboRef Mode{"MOWM_ComboBox"};
constexpr pt::EditRef Interval{"TIWM_MaskEdit"};
constexpr pt::LabelRef IntervalUnit{"TIWMUnit_Label"};
constexpr pt::ComboRef Encryption{"EMWM_ComboBox"};
constexpr pt::CheckRef KeyBox{"KWM_CheckBox"};
constexpr pt::EditRef Key{"KWM_MaskEdit"};
constexpr pt::CheckRef P1{"P1WM_CheckBox"}, P2{"P2WM_CheckBox"};
constexpr pt::CheckRef Tariff{"TenaWM_CheckBox"};
constexpr pt::CheckRef LA{"LAWM_CheckBox"};
constexpr pt::CheckRef ClockBox{"AZPWM_CheckBox"};
constexpr pt::EditRef Clock{"AZPWM_MaskEdit"};
constexpr pt::ButtonRef PcClockBtn{"PCAZPWM_Button"};
constexpr pt::ButtonRef ReadBtn{"PWMRead_Button"}, WriteBtn{"PWMWrite_Button"};
// The main window's connect button, which reads the device into all three pages.
constexpr pt::ButtonRef ConnectBtn{"Verbindung_Button"};

// The two port pages (TabSheet39, TabSheet40).
constexpr TPortNames kM2WPorts[] = {
    {.PAdr = {"PAdrWM21_MaskEdit"}, .ID = {"IDWM21_MaskEdit"}, .Med = {"MedWM21_ComboBox"},
     .Ein = {"EinWM21_ComboBox"}, .ZSt = {"ZStWM21_MaskEdit"}, .Wert = {"WertWM21_MaskEdit"},
     .WNenner = {"WNennerWM21_MaskEdit"}, .FM = {"FMWM21_CheckBox"}, .AZP = {"AZPWM21_MaskEdit"},
     .ZPena = {"ZPenaWM21_CheckBox"}, .PCAZP = {"PCAZPWM21_Button"}, .St = {"StWM21_MaskEdit"},
     .NSt = {"NStWM21_MaskEdit"}, .NStBox = {"NStWM21_CheckBox"}, .StZSt = {"StZStWM21_MaskEdit"},
     .Fab = {"FabWM21_MaskEdit"}, .ErrF = {"ErrFWM21_Edit"}, .Swv = {"SwvWM21_Edit"}, .SS = {"SSWM21_CheckBox"},
     .Eerr = {"EerrWM21_CheckBox"}, .TAena = {"TAenaWM21_CheckBox"}, .TBena = {"TBenaWM21_CheckBox"},
     .LA = {"LAWM21_CheckBox"},
     .PI = {{"PI1WM21_CheckBox"}, {"PI2WM21_CheckBox"}, {"PI3WM21_CheckBox"}, {"PI4WM21_CheckBox"}},
     .PILabel = {"PIWM21_Label"}, .ReadBtn = {"ReadWM21_Button"}, .WriteBtn = {"WriteWM21_Button"},
     .SSBtn = {"SSWM21_Button"}, .FreBtn = {"FreWM21_Button"}, .TelBtn = {"TelWM21_Button"},
     .MWBtn = {"MWWM21_Button"}, .EraMWBtn = {"EraMWWM21_Button"}},
    {.PAdr = {"PAdrWM22_MaskEdit"}, .ID = {"IDWM22_MaskEdit"}, .Med = {"MedWM22_ComboBox"},
     .Ein = {"EinWM22_ComboBox"}, .ZSt = {"ZStWM22_MaskEdit"}, .Wert = {"WertWM22_MaskEdit"},
     .WNenner = {"WNennerWM22_MaskEdit"}, .FM = {"FMWM22_CheckBox"}, .AZP = {"AZPWM22_MaskEdit"},
     .ZPena = {"ZPenaWM22_CheckBox"}, .PCAZP = {"PCAZPWM22_Button"}, .St = {"StWM22_MaskEdit"},
     .NSt = {"NStWM22_MaskEdit"}, .NStBox = {"NStWM22_CheckBox"}, .StZSt = {"StZStWM22_MaskEdit"},
     .Fab = {"FabWM22_MaskEdit"}, .ErrF = {"ErrFWM22_Edit"}, .Swv = {"SwvWM22_Edit"}, .SS = {"SSWM22_CheckBox"},
     .Eerr = {"EerrWM22_CheckBox"}, .TAena = {"TAenaWM22_CheckBox"}, .TBena = {"TBenaWM22_CheckBox"},
     .LA = {"LAWM22_CheckBox"},
     .PI = {{"PI1WM22_CheckBox"}, {"PI2WM22_CheckBox"}, {"PI3WM22_CheckBox"}, {"PI4WM22_CheckBox"}},
     .PILabel = {"PIWM22_Label"}, .ReadBtn = {"ReadWM22_Button"}, .WriteBtn = {"WriteWM22_Button"},
     .SSBtn = {"SSWM22_Button"}, .FreBtn = {"FreWM22_Button"}, .TelBtn = {"TelWM22_Button"},
     .MWBtn = {"MWWM22_Button"}, .EraMWBtn = {"EraMWWM22_Button"}},
};

} // namespace

// Decodes the radio settings at fixed answer offsets. Mode bytes 3 and above show as S1. The
// interval text is byte 37's hex followed by byte 36's hex, so 0x00 at 36 and 0x09 at 37 give
// "0900". Encryption byte 5 maps to "Mode 5", 7 to "Mode 7", and any other value to "no".
TRows DecodeM2WRadio(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.text(ID, h.idText());
    const auto mode = a.at(32);
    r.index(Mode, mode ? std::optional<int>(*mode < 3 ? *mode : 0) : std::nullopt);
    const auto hi = a.hex(37), lo = a.hex(36);
    r.text(Interval, hi && lo ? std::optional<QString>(*hi + *lo) : std::nullopt);
    const auto enc = a.at(18);
    r.index(Encryption, enc ? std::optional<int>(*enc == 5 ? 1 : *enc == 7 ? 2 : 0) : std::nullopt);
    r.bit(P1, a.at(41), 0);
    r.bit(P2, a.at(41), 1);
    r.text(Clock, a.dateF(63));
    // Only versions 0x12 and later carry the tariff and long-pulse flags, as bits 4 and 6 of
    // Answer[L]. Older answers leave both boxes empty.
    const bool newLayout = h.version >= 0x12;
    const auto flags = a.L() ? a.at(*a.L()) : std::nullopt;
    r.bit(Tariff, newLayout ? flags : std::nullopt, 4);
    r.bit(LA, newLayout ? flags : std::nullopt, 6);
    return r;
}

// The three bytes starting at offset L, which BuildWrite later writes back with only bits 4 and 6
// changed.
std::optional<QByteArray> M2WPortBlock(const AnswerView &a)
{
    const auto l = a.L();
    if (!l)
        return std::nullopt;
    return a.bytes(*l, 3);
}

// Parses the key field two characters at a time. A pair of two blanks is skipped. Any other pair
// must parse with HexByte, and a lone last character fails. The result must be exactly 16 bytes:
// 32 hex digits pass, while 30 digits and one blank pair give 15 and fail.
std::optional<QByteArray> M2WKeyBytes(const QString &text)
{
    QByteArray key;
    for (int i = 0; i < text.size(); i += 2) {
        const QString pair = text.mid(i, 2);
        if (pair.trimmed().isEmpty() && pair.size() == 2)
            continue;
        const auto b = pair.size() == 2 ? HexByte(pair) : std::nullopt;
        if (!b)
            return std::nullopt;
        key += char(*b);
    }
    if (key.size() != 16)
        return std::nullopt;
    return key;
}

// Four ID bytes, the "KBR" manufacturer bytes, then 50, the medium, three zero bytes and
// configHigh. An ID of any other size gives an empty array, which callers treat as failure.
QByteArray M2WLongHeader(const QByteArray &id4, uint8_t medium, uint8_t configHigh)
{
    if (id4.size() != 4)
        return {};
    return id4 + ManufCodeBytes(QStringLiteral("KBR")) + rec::Bytes({0x50, medium, 0x00, 0x00, 0x00, configHigh});
}

// Records in order: long header, optional new ID, inputs, mode, interval, optional clock, optional
// key, port block. Any size mismatch or an empty clock record gives an empty payload.
QByteArray M2WRadioPayload(const TM2WRadio &r, int *keyAt)
{
    if (keyAt)
        *keyAt = -1;
    // The radio header uses medium 0x37 and carries the encryption byte in its last position.
    QByteArray out = M2WLongHeader(r.headerId4, 0x37, r.encryption);
    if (out.isEmpty() || r.interval2.size() != 2 || r.portBlock.size() != 3)
        return {};
    if (r.newId4) {
        if (r.newId4->size() != 4)
            return {};
        out += rec::Bytes({0x0C, 0xF8, 0x00}) + *r.newId4;
    }
    out += rec::Bytes({0x01, 0xFD, 0x1B, r.inputs});
    out += rec::Bytes({0x01, 0x7C, 0x0A}) + QByteArray(kModeText) + char(r.mode);
    out += rec::Bytes({0x0A, 0xFD, 0x3C}) + r.interval2;
    if (r.clock4) {
        const QByteArray c = rec::DateTime(*r.clock4);
        if (c.isEmpty())
            return {};
        out += c;
    }
    if (r.key16) {
        if (r.key16->size() != 16)
            return {};
        out += rec::Bytes({0x0D, 0xFD, 0x19, 0x10});
        // keyAt is the payload offset of the first key byte, taken after the four record bytes 0D
        // FD 19 10.
        if (keyAt)
            *keyAt = int(out.size());
        out += *r.key16;
    }
    out += rec::Manufacturer(r.portBlock);
    return out;
}

// ------------------------------------------------------------------ radio page

namespace {

const TPageTable kRadio{
    .tab = 38,
    .caption = QStringLiteral("M2W"),
    .controls = {
        pt::Label(Head, "General radio settings Tallux M2W").wide(),
        pt::MaskEdit(ID, pt::kMaskId, "ID (Fab.-Nr.):", "Programmable M-Bus ID (secondary address)").disabled(),
        pt::Combo(Mode, {"S1", "T1", "C1"}, "wM-Bus operating mode:", "S1, T1 or C1"),
        pt::MaskEdit(Interval, "!9999;1; ", "wM-Bus transmit interval:",
                     "Interval between two radio trasmissions in seconds"),
        pt::Label(IntervalUnit, "s"),
        pt::Combo(Encryption, {"no", "Mode 5", "Mode 7"}, "Encryption:", "Encryption mode").newRow(),
        pt::Check(KeyBox, "Key (Hex.):    0x", "Enable writing of key").newRow(),
        pt::MaskEdit(Key, "!aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; ", {}, "Enable writing of key").disabled(),
        pt::Check(P1, "Pulse input 1 radio active", "Pulse input 1 is sent by radio").newRow(),
        pt::Check(P2, "Pulse input 2 radio active", "Pulse input 2 is sent by radio"),
        pt::Check(Tariff, "Ta&riff (P1/2)", "Port1=tariff pulse input, Port2=tariff switch").newRow(),
        pt::Check(LA, "Long pulse sampling", "Long pulse sampling, e.g. for pulse generators with photocouplers"),
        pt::Check(ClockBox, "M2W time:", "Enable writing of clock").newRow(),
        pt::MaskEdit(Clock, pt::kMaskDateTime, {}, "Real time clock of the M2W").disabled(),
        pt::PcClock(PcClockBtn, "Take the date and time of the PC"),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write data"),
    },
    .read = ReadBtn,
    .write = WriteBtn};

// Runs a function when a widget is clicked (a label that unlocks its field).
class TClickFilter : public QObject {
public:
    // Returns the base class's result, so the click is never swallowed and the label handles it as
    // before.
    TClickFilter(QObject *parent, std::function<void()> f) : QObject(parent), m_f(std::move(f)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            m_f();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_f;
};

} // namespace

TM2WRadioPage::TM2WRadioPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kRadio)
{
    // Rows decoded for tab 38 go through ShowRadio, so the tariff box's signal stays blocked
    // during a decode.
    RegisterRows(kRadio.tab, DecodeM2WRadio, [this](const TRows &rows) { ShowRadio(rows); });
    // The main window's connect reads the device and fills all three pages.
    SetRead([this] {
        if (auto *connectButton = root()->window()->findChild<QPushButton *>(QString(ConnectBtn))) {
            connectButton->click();
            return sio().Status() == LinkStatus::Ok;
        }
        return false;
    });
    // BuildWrite stores the key offset in m_keyAt before the send runs, so the send can mask
    // exactly those bytes.
    SetWrite([this] { return BuildWrite(&m_keyAt); },
             {.ci = 0x5B,
              .send =
                  [this](const QByteArray &data) {
                      TMB_Sio &link = sio();
                      link.SndUD(this->shell().CurrentAddress(), 0x5B, data);
                      // The log shows the key's bytes as "**".
                      link.TxSecretFrame = link.TxFrame;
                      link.TxSecretRanges.clear();
                      if (m_keyAt >= 0)
                          link.TxSecretRanges.append({7 + m_keyAt, 16});
                  },
              // The read-back is the first port page's Read (its decode fills this page too).
              .readBack =
                  [this] { this->shell().CallHandler(QString(kM2WPorts[0].ReadBtn) + QStringLiteral("Click")); }});
    WireClock({.unlock = ClockBox, .locked = {Clock}, .pcButton = PcClockBtn, .clock = Clock});

    QLineEdit *id = Widget(ID);
    // The filter is parented to the label, so it is deleted together with it.
    Widget(IDLabel)->installEventFilter(new TClickFilter(Widget(IDLabel), [id] { id->setEnabled(true); }));
    // The key shows as typed only while unlocked.
    Widget(Key)->setProperty("tessamSecret", true); // never listed as a change of the page
    // Unchecking clears the key, so an old key cannot reach a later write.
    connect(Widget(KeyBox), &QCheckBox::toggled, this, [this](bool on) {
        QLineEdit *key = Widget(Key);
        key->setEnabled(on);
        if (!on)
            key->clear();
    });
    // Tariff mode needs both inputs on the radio; unchecking it changes nothing else.
    connect(Widget(Tariff), &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            Widget(P1)->setChecked(true);
            Widget(P2)->setChecked(true);
        }
    });
}

void TM2WRadioPage::DecodeRadio() { ShowRadio(DecodeM2WRadio(AnswerView(sio()), TLinkHeader::From(sio()))); }

void TM2WRadioPage::ShowRadio(const TRows &rows)
{
    // The decode sets the boxes as the device reports them, tariff included,
    // without the tariff box's effect on the input boxes.
    QCheckBox *tariff = Widget(Tariff);
    // blockSignals returns the previous state, and restoring that state keeps an outer block
    // intact.
    const bool blocked = tariff->blockSignals(true);
    Apply(rows);
    tariff->blockSignals(blocked);
    // Kept for BuildWrite. An answer without an L field leaves it empty, and the write then asks
    // for a read first.
    m_portBlock = M2WPortBlock(AnswerView(sio()));
}

bool TM2WRadioPage::TariffChecked() const { return Widget(Tariff)->isChecked(); }

TPayload TM2WRadioPage::BuildWrite(int *keyAt)
{
    if (keyAt)
        *keyAt = -1;
    TChecks c;
    QLineEdit *interval = Widget(Interval);
    // A blank interval counts as 0 and fails the 10..9999 range.
    const int seconds = FieldBlank(interval) ? 0 : FieldNumber(interval);
    if (seconds < 10 || seconds > 9999)
        c.Fail(interval, QStringLiteral("Transmit interval invalid!\r\nValid range: 10..9999"));
    QLineEdit *clock = Widget(Clock);
    TM2WRadio r;
    if (clock->isEnabled())
        r.clock4 = c.DateTime(clock);
    QLineEdit *key = Widget(Key);
    if (key->isEnabled())
        c.NotBlank(key, QStringLiteral("Key is not set!"));
    QLineEdit *id = Widget(ID);
    r.headerId4 = c.Bcd(id, 8, QString::fromLatin1(kMsgEmptyId));
    // The key is parsed only when every earlier check passed, so just one error is reported.
    if (key->isEnabled() && !c.failed()) {
        r.key16 = M2WKeyBytes(FieldText(key));
        if (!r.key16)
            c.Fail(key, QStringLiteral("Wrong key!"));
    }
    if (!c.failed() && !m_portBlock)
        c.Fail(Widget(ReadBtn), QStringLiteral("Please read the device first!"));
    if (c.failed())
        return c.error();

    const int enc = Widget(Encryption)->currentIndex();
    r.encryption = enc == 1 ? 0x05 : enc == 2 ? 0x07 : 0x00;
    if (id->isEnabled())
        r.newId4 = r.headerId4;
    r.inputs = uint8_t((Widget(P1)->isChecked() ? 1 : 0) | (Widget(P2)->isChecked() ? 2 : 0));
    // With no mode chosen (-1) the mode byte is 0.
    r.mode = uint8_t(std::max(0, Widget(Mode)->currentIndex()));
    // Example: 900 s gives "900", which becomes four BCD digits in two bytes.
    r.interval2 = DigitsToBcd(QString::number(seconds), 4);
    QByteArray block = *m_portBlock;
    // Bits 4 and 6 of the stored first byte are cleared and then set from the boxes; all other
    // bits are written back as read. Example: 0x53 with only Tariff checked becomes 0x13.
    uint8_t flags = uint8_t(block[0]) & uint8_t(~0x50);
    if (Widget(Tariff)->isChecked())
        flags |= 0x10;
    if (Widget(LA)->isChecked())
        flags |= 0x40;
    block[0] = char(flags);
    r.portBlock = block;
    const QByteArray payload = M2WRadioPayload(r, keyAt);

    // ID, clock and key go once per unlocking.
    id->setEnabled(false);
    Widget(ClockBox)->setChecked(false);
    clock->setEnabled(false);
    Widget(KeyBox)->setChecked(false);
    key->clear();
    key->setEnabled(false);
    return TPayload::Send(payload);
}

// ------------------------------------------------------------------ port pages

const TPortLayout &M2WPortLayout()
{
    // Answer offsets for the port decode. Both fab and monthlyL sit at 84, and the ID is read at
    // 47 rather than taken from the header.
    static const TPortLayout layout = [] {
        TPortLayout l;
        l.firstTab = 39;
        l.names = kM2WPorts;
        l.padr = 44;
        l.medium = 54;
        l.vif = 56;
        l.counter = 57;
        l.clock = 63;
        l.due = 69;
        l.dueCounter = 73;
        l.nextDue = 80;
        l.oldFlags = 83;
        l.fab = 84;
        l.monthlyL = 84;
        l.monthlyRef = 101;
        l.monthlyFirst = 107;
        l.idFromHeader = false;
        l.idPos = 47;
        l.switchesLength = M2WLengthSwitching;
        l.isLong = M2WLongTelegram;
        // Two ports, one tariff; no fractal mode, no "Edit and change time"
        // (the clock is written from the radio page); the next due date has
        // its own unlock box.
        l.adapterButtons = false;
        l.clockEdit = false;
        l.fractal = false;
        l.writeCi = 0x5B;
        return l;
    }();
    return layout;
}

// Example: L 48..79 and 84 and above count as long; L 80..83 and below 48 do not.
bool M2WLongTelegram(uint8_t l) { return (l >= 48 && l <= 79) || l >= 84; }

// Generation bytes 0x15..0x1F and 0x42..0x5F switch the telegram length.
bool M2WLengthSwitching(uint8_t g)
{
    return (g >= 0x15 && g <= 0x1F) || (g >= 0x42 && g <= 0x4F) || (g >= 0x50 && g <= 0x5F);
}

TM2WPortPage::TM2WPortPage(TShell &shell, QObject *owner, int port, TM2WRadioPage *radio)
    : TM4Page(shell, owner, port, M2WPortLayout()), NStBox(Widget(names().NStBox)), NSt(Widget(names().NSt)),
      m_radio(radio)
{
}

void TM2WPortPage::Show(const TRows &rows)
{
    // The radio page decodes the same answer after the port rows are shown.
    TM4Page::Show(rows);
    // Every answer carries the radio settings.
    if (m_radio)
        m_radio->DecodeRadio();
}

TPayload TM2WPortPage::BuildWritePayload(uint8_t generation, uint8_t address)
{
    (void)generation;
    (void)address;
    const TPortNames &n = names();
    QLineEdit *wert = Widget(n.Wert), *nenner = Widget(n.WNenner);
    QComboBox *ein = Widget(n.Ein);
    TChecks c;
    const uint8_t padr = c.Address(Widget(n.PAdr));
    const QByteArray counter = c.Bcd(Widget(n.ZSt), 8, QString::fromLatin1(kMsgEmptyCounter));
    // These extra checks are guarded by !c.failed(), so each reports only when nothing earlier
    // failed.
    if (!c.failed() && ein->currentIndex() < 0)
        c.Fail(ein, QStringLiteral("Unit not set!"));
    const QByteArray id = c.Bcd(Widget(n.ID), 8, QString::fromLatin1(kMsgEmptyId));
    if (!c.failed() && FieldBlank(wert))
        c.Fail(wert, QStringLiteral("Multiplicator (nominator) not set!"));
    if (!c.failed() && FieldBlank(nenner))
        c.Fail(nenner, QStringLiteral("Multiplicator (denominator) not set!"));
    // The denominator is 1..256 and is written as one byte: 256 becomes 0x00 and 100 becomes 0x64.
    const int divider = c.Number(nenner, 1, 256, QStringLiteral("Multiplicator (denominator) too big! Valid range 1..256"));
    QByteArray nextDue;
    if (NSt->isEnabled())
        nextDue = c.Date(NSt);
    const QByteArray mult = c.Bcd(wert, 2, QStringLiteral("Multiplicator (nominator) not set!"));
    if (c.failed())
        return c.error();

    const uint8_t medium = MediumByte(Widget(n.Med));
    const uint8_t vif = UnitIndexToVif(ein->currentIndex());
    // The port write has the same long header shape as the radio write, with the form's medium and
    // a zero config byte.
    QByteArray d = M2WLongHeader(id, medium, 0x00);
    d += rec::PortSelect(uint8_t(portIndex()));
    d += rec::PrimaryAddress(padr);
    d += rec::Bytes({0x07, 0x79}) + id + ManufCodeBytes(QStringLiteral("KBR")) + rec::Bytes({0x50, medium});
    d += rec::Counter(vif, counter);
    if (!nextDue.isEmpty())
        d += rec::NextDue(nextDue);
    uint8_t flags = 0;
    // The tariff bit comes from the shared radio page, so both ports write the same tariff
    // setting.
    if (m_radio && m_radio->TariffChecked())
        flags |= 0x10;
    if (Widget(n.LA)->isChecked())
        flags |= 0x40;
    d += rec::Manufacturer(rec::Bytes({flags}) + mult + char(uint8_t(divider & 0xFF)));
    // The next due date goes once per unlocking.
    NStBox->setChecked(false);
    NSt->setEnabled(false);
    return TPayload::Send(d);
}

void CreateM2WPages(TShell &shell, QObject *owner)
{
    // One radio page is shared by every port page, and the layout decides how many ports there
    // are.
    auto *radio = new TM2WRadioPage(shell, owner);
    for (int port = 1; port <= M2WPortLayout().ports(); ++port)
        new TM2WPortPage(shell, owner, port, radio);
}

TConnectResult ConnectM2W(TConnect &c)
{
    const int radioTab = c.kind().tabs.value(0);
    // The radio tab is shown without going to the front, and is brought forward only after both
    // ports succeed.
    c.Show(radioTab);
    c.Identity();
    if (!ConnectTwoPorts(c, M2WPortLayout().firstTab, QStringLiteral("M2W Port&")))
        return TConnectResult::Failed;
    c.ShowFront(radioTab);
    return TConnectResult::Done;
}
