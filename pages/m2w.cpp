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
#include <memory>

namespace {

// The radio mode record: a plain-text unit "wMBus-Mode", stored last
// character first, and one byte.
const char kModeText[] = "edoM-suBMw";

} // namespace

TRows DecodeM2WRadio(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.text(QStringLiteral("IDWMMB_MaskEdit"), h.idText());
    const auto mode = a.at(32);
    r.index(QStringLiteral("MOWM_ComboBox"), mode ? std::optional<int>(*mode < 3 ? *mode : 0) : std::nullopt);
    const auto hi = a.hex(37), lo = a.hex(36);
    r.text(QStringLiteral("TIWM_MaskEdit"), hi && lo ? std::optional<QString>(*hi + *lo) : std::nullopt);
    const auto enc = a.at(18);
    r.index(QStringLiteral("EMWM_ComboBox"),
            enc ? std::optional<int>(*enc == 5 ? 1 : *enc == 7 ? 2 : 0) : std::nullopt);
    r.bit(QStringLiteral("P1WM_CheckBox"), a.at(41), 0);
    r.bit(QStringLiteral("P2WM_CheckBox"), a.at(41), 1);
    r.text(QStringLiteral("AZPWM_MaskEdit"), a.dateF(63));
    const bool newLayout = h.version >= 0x12;
    const auto flags = a.L() ? a.at(*a.L()) : std::nullopt;
    r.bit(QStringLiteral("TenaWM_CheckBox"), newLayout ? flags : std::nullopt, 4);
    r.bit(QStringLiteral("LAWM_CheckBox"), newLayout ? flags : std::nullopt, 6);
    return r;
}

std::optional<QByteArray> M2WPortBlock(const AnswerView &a)
{
    const auto l = a.L();
    if (!l)
        return std::nullopt;
    return a.bytes(*l, 3);
}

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

QByteArray M2WLongHeader(const QByteArray &id4, uint8_t medium, uint8_t configHigh)
{
    if (id4.size() != 4)
        return {};
    return id4 + ManufCodeBytes(QStringLiteral("KBR")) + rec::Bytes({0x50, medium, 0x00, 0x00, 0x00, configHigh});
}

QByteArray M2WRadioPayload(const TM2WRadio &r, int *keyAt)
{
    if (keyAt)
        *keyAt = -1;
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
        pt::Label("HeadWM_Label", "General radio settings Tallux M2W").wide(),
        pt::MaskEdit("IDWMMB_MaskEdit", "!99999999;1; ", "ID (Fab.-Nr.):", "Programmable M-Bus ID (secondary address)")
            .disabled(),
        pt::Combo("MOWM_ComboBox", {"S1", "T1", "C1"}, "wM-Bus operating mode:", "S1, T1 or C1"),
        pt::MaskEdit("TIWM_MaskEdit", "!9999;1; ", "wM-Bus transmit interval:",
                     "Interval between two radio trasmissions in seconds"),
        pt::Label("TIWMUnit_Label", "s"),
        pt::Combo("EMWM_ComboBox", {"no", "Mode 5", "Mode 7"}, "Encryption:", "Encryption mode").newRow(),
        pt::Check("KWM_CheckBox", "Key (Hex.):    0x", "Enable writing of key").newRow(),
        pt::MaskEdit("KWM_MaskEdit", "!aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; ", {}, "Enable writing of key").disabled(),
        pt::Check("P1WM_CheckBox", "Pulse input 1 radio active", "Pulse input 1 is sent by radio").newRow(),
        pt::Check("P2WM_CheckBox", "Pulse input 2 radio active", "Pulse input 2 is sent by radio"),
        pt::Check("TenaWM_CheckBox", "Ta&riff (P1/2)", "Port1=tariff pulse input, Port2=tariff switch").newRow(),
        pt::Check("LAWM_CheckBox", "Long pulse sampling", "Long pulse sampling, e.g. for pulse generators with photocouplers"),
        pt::Check("AZPWM_CheckBox", "M2W time:", "Enable writing of clock").newRow(),
        pt::MaskEdit("AZPWM_MaskEdit", "!00/00/00_00:00;1; ", {}, "Real time clock of the M2W").disabled(),
        pt::Button("PCAZPWM_Button", "Read cloc&k of PC", "Take the date and time of the PC"),
        pt::Button("PWMRead_Button", "&Read", "Read data"),
        pt::Button("PWMWrite_Button", "&Write", "Write data"),
    }};

// Runs a function when a widget is clicked (a label that unlocks its field).
class TClickFilter : public QObject {
public:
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
    shell.RegisterDecoder(38, [this] { DecodeRadio(); });
    OnButton("PWMRead_Button", [this] { Read(); });
    OnButton("PWMWrite_Button", [this] { Write(); });
    OnButton("PCAZPWM_Button", [this] { ReadPcClock(Button("PCAZPWM_Button"), LineEdit("AZPWM_MaskEdit")); });

    QLineEdit *id = LineEdit("IDWMMB_MaskEdit");
    Label("IDWMMB_Label")->installEventFilter(new TClickFilter(Label("IDWMMB_Label"), [id] { id->setEnabled(true); }));
    connect(CheckBox("AZPWM_CheckBox"), &QCheckBox::toggled, this, [this](bool on) { LineEdit("AZPWM_MaskEdit")->setEnabled(on); });
    // The key shows as typed only while unlocked.
    LineEdit("KWM_MaskEdit")->setProperty("tessamSecret", true); // never listed as a change of the page
    connect(CheckBox("KWM_CheckBox"), &QCheckBox::toggled, this, [this](bool on) {
        QLineEdit *key = LineEdit("KWM_MaskEdit");
        key->setEnabled(on);
        if (!on)
            key->clear();
    });
    // Tariff mode needs both inputs on the radio; unchecking it changes nothing else.
    connect(CheckBox("TenaWM_CheckBox"), &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            CheckBox("P1WM_CheckBox")->setChecked(true);
            CheckBox("P2WM_CheckBox")->setChecked(true);
        }
    });
}

void TM2WRadioPage::DecodeRadio()
{
    const TMB_Sio &link = sio();
    const AnswerView a(link);
    // The decode sets the boxes as the device reports them, tariff included,
    // without the tariff box's effect on the input boxes.
    QCheckBox *tariff = CheckBox("TenaWM_CheckBox");
    const bool blocked = tariff->blockSignals(true);
    Apply(DecodeM2WRadio(a, TLinkHeader::From(link)));
    tariff->blockSignals(blocked);
    m_portBlock = M2WPortBlock(a);
}

bool TM2WRadioPage::Read()
{
    if (auto *connectButton = root()->window()->findChild<QPushButton *>(QStringLiteral("Verbindung_Button"))) {
        connectButton->click();
        return sio().Status() == LinkStatus::Ok;
    }
    return false;
}

TPayload TM2WRadioPage::BuildWrite(int *keyAt)
{
    if (keyAt)
        *keyAt = -1;
    TChecks c;
    QLineEdit *interval = LineEdit("TIWM_MaskEdit");
    const int seconds = FieldBlank(interval) ? 0 : FieldNumber(interval);
    if (seconds < 10 || seconds > 9999)
        c.Fail(interval, QStringLiteral("Transmit interval invalid!\r\nValid range: 10..9999"));
    QLineEdit *clock = LineEdit("AZPWM_MaskEdit");
    TM2WRadio r;
    if (clock->isEnabled())
        r.clock4 = c.DateTime(clock);
    QLineEdit *key = LineEdit("KWM_MaskEdit");
    if (key->isEnabled())
        c.NotBlank(key, QStringLiteral("Key is not set!"));
    QLineEdit *id = LineEdit("IDWMMB_MaskEdit");
    r.headerId4 = c.Bcd(id, 8, QString::fromLatin1(kMsgEmptyId));
    if (key->isEnabled() && !c.failed()) {
        r.key16 = M2WKeyBytes(FieldText(key));
        if (!r.key16)
            c.Fail(key, QStringLiteral("Wrong key!"));
    }
    if (!c.failed() && !m_portBlock)
        c.Fail(Button("PWMRead_Button"), QStringLiteral("Please read the device first!"));
    if (c.failed())
        return c.error();

    const int enc = ComboBox("EMWM_ComboBox")->currentIndex();
    r.encryption = enc == 1 ? 0x05 : enc == 2 ? 0x07 : 0x00;
    if (id->isEnabled())
        r.newId4 = r.headerId4;
    r.inputs = uint8_t((CheckBox("P1WM_CheckBox")->isChecked() ? 1 : 0) | (CheckBox("P2WM_CheckBox")->isChecked() ? 2 : 0));
    r.mode = uint8_t(std::max(0, ComboBox("MOWM_ComboBox")->currentIndex()));
    r.interval2 = DigitsToBcd(QString::number(seconds), 4);
    QByteArray block = *m_portBlock;
    uint8_t flags = uint8_t(block[0]) & uint8_t(~0x50);
    if (CheckBox("TenaWM_CheckBox")->isChecked())
        flags |= 0x10;
    if (CheckBox("LAWM_CheckBox")->isChecked())
        flags |= 0x40;
    block[0] = char(flags);
    r.portBlock = block;
    const QByteArray payload = M2WRadioPayload(r, keyAt);

    // ID, clock and key go once per unlocking.
    id->setEnabled(false);
    CheckBox("AZPWM_CheckBox")->setChecked(false);
    clock->setEnabled(false);
    CheckBox("KWM_CheckBox")->setChecked(false);
    key->clear();
    key->setEnabled(false);
    return TPayload::Send(payload);
}

bool TM2WRadioPage::Write()
{
    auto keyAt = std::make_shared<int>(-1);
    TWriteSteps steps;
    steps.button = Button("PWMWrite_Button");
    steps.ci = 0x5B;
    steps.payload = [this, keyAt] { return BuildWrite(keyAt.get()); };
    steps.send = [this, keyAt](const QByteArray &data) {
        TMB_Sio &link = sio();
        link.SndUD(shell().CurrentAddress(), 0x5B, data);
        // The log shows the key's bytes as "**".
        link.TxSecretFrame = link.TxFrame;
        link.TxSecretRanges.clear();
        if (*keyAt >= 0)
            link.TxSecretRanges.append({7 + *keyAt, 16});
    };
    steps.readBack = [this] { shell().CallHandler(QStringLiteral("ReadWM21_ButtonClick")); };
    return WritePage(steps);
}

// ------------------------------------------------------------------ port pages

const TPortLayout &M2WPortLayout()
{
    static const TPortLayout layout = [] {
        TPortLayout l;
        l.firstTab = 39;
        l.ports = 2;
        l.suffix = QStringLiteral("WM2");
        l.telPrefix = QStringLiteral("TelWM2");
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
        // (the clock is written from the radio page).
        l.adapterButtons = false;
        l.clockEdit = false;
        l.fractal = false;
        l.nextDueBox = true;
        l.writeCi = 0x5B;
        return l;
    }();
    return layout;
}

bool M2WLongTelegram(uint8_t l) { return (l >= 48 && l <= 79) || l >= 84; }

bool M2WLengthSwitching(uint8_t g)
{
    return (g >= 0x15 && g <= 0x1F) || (g >= 0x42 && g <= 0x4F) || (g >= 0x50 && g <= 0x5F);
}

TM2WPortPage::TM2WPortPage(TShell &shell, QObject *owner, int port, TM2WRadioPage *radio)
    : TM4Page(shell, owner, port, M2WPortLayout()), NStBox(CheckBox(n("NSt", "CheckBox"))), NSt(Field("NSt")), m_radio(radio)
{
}

void TM2WPortPage::Decode()
{
    TM4Page::Decode();
    // Every answer carries the radio settings.
    if (m_radio)
        m_radio->DecodeRadio();
}

TPayload TM2WPortPage::BuildWritePayload(uint8_t generation, uint8_t address)
{
    (void)generation;
    (void)address;
    QLineEdit *wert = Field("Wert"), *nenner = Field("WNenner");
    QComboBox *ein = ComboBox(n("Ein", "ComboBox"));
    TChecks c;
    const uint8_t padr = c.Address(Field("PAdr"));
    const QByteArray counter = c.Bcd(Field("ZSt"), 8, QString::fromLatin1(kMsgEmptyCounter));
    if (!c.failed() && ein->currentIndex() < 0)
        c.Fail(ein, QStringLiteral("Unit not set!"));
    const QByteArray id = c.Bcd(Field("ID"), 8, QString::fromLatin1(kMsgEmptyId));
    if (!c.failed() && FieldBlank(wert))
        c.Fail(wert, QStringLiteral("Multiplicator (nominator) not set!"));
    if (!c.failed() && FieldBlank(nenner))
        c.Fail(nenner, QStringLiteral("Multiplicator (denominator) not set!"));
    const int divider = c.Number(nenner, 1, 256, QStringLiteral("Multiplicator (denominator) too big! Valid range 1..256"));
    QByteArray nextDue;
    if (NSt->isEnabled())
        nextDue = c.Date(NSt);
    const QByteArray mult = c.Bcd(wert, 2, QStringLiteral("Multiplicator (nominator) not set!"));
    if (c.failed())
        return c.error();

    const int med = ComboBox(n("Med", "ComboBox"))->currentIndex();
    const uint8_t medium = uint8_t(med < 0 ? 0xFF : med);
    const uint8_t vif = UnitIndexToVif(ein->currentIndex());
    QByteArray d = M2WLongHeader(id, medium, 0x00);
    d += rec::PortSelect(uint8_t(portIndex()));
    d += rec::PrimaryAddress(padr);
    d += rec::Bytes({0x07, 0x79}) + id + ManufCodeBytes(QStringLiteral("KBR")) + rec::Bytes({0x50, medium});
    d += rec::Counter(vif, counter);
    if (!nextDue.isEmpty())
        d += rec::NextDue(nextDue);
    uint8_t flags = 0;
    if (m_radio && m_radio->CheckBox(QStringLiteral("TenaWM_CheckBox"))->isChecked())
        flags |= 0x10;
    if (CheckBox(n("LA", "CheckBox"))->isChecked())
        flags |= 0x40;
    d += rec::Manufacturer(rec::Bytes({flags}) + mult + char(uint8_t(divider & 0xFF)));
    // The next due date goes once per unlocking.
    NStBox->setChecked(false);
    NSt->setEnabled(false);
    return TPayload::Send(d);
}

void CreateM2WPages(TShell &shell, QObject *owner)
{
    auto *radio = new TM2WRadioPage(shell, owner);
    for (int port = 1; port <= 2; ++port) {
        auto *page = new TM2WPortPage(shell, owner, port, radio);
        shell.RegisterDecoder(page->tab(), [page] { page->Decode(); });
    }
}

TConnectResult ConnectM2W(TConnect &c)
{
    const int radioTab = c.kind().tabs.value(0);
    c.Show(radioTab);
    c.Identity();
    if (!ConnectTwoPorts(c, M2WPortLayout().firstTab, QStringLiteral("M2W Port&")))
        return TConnectResult::Failed;
    c.ShowFront(radioTab);
    return TConnectResult::Done;
}
