/*
 * Builds the CS/M-Bus converter page from a control table and adds its write, ID-learn and
 * data-request commands. csmbus::Decode maps one answer onto the page's rows: fixed offsets for
 * address, ID and medium, and offsets counted back from the frame's end for the converter
 * settings. BuildWrite checks the fields, then assembles the records in a fixed order. Write sends
 * them, locks the ID and fabrication-number fields again, and optionally reads back. The ID and
 * fabrication-number check boxes gate whether those two records are written at all.
 */
#include "pages/csmbus.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Widget references by object name; the shell, the handlers and the table all find controls by
// these strings.
constexpr pt::EditRef PAdr{"PAdrCSMB_MaskEdit"};
constexpr pt::ComboRef Med{"MedCSMB_ComboBox"};
constexpr pt::CheckRef EnaID{"EnaIDCSMB_CheckBox"};
constexpr pt::EditRef ID{"IDCSMB_MaskEdit"};
constexpr pt::CheckRef EnaFab{"EnaFabCSMB_CheckBox"};
constexpr pt::EditRef Fab{"FabCSMB_MaskEdit"};
constexpr pt::ComboRef Baud{"BaudCSMB_ComboBox"};
constexpr pt::ComboRef Unit{"UnitCSMB_ComboBox"};
constexpr pt::EditRef Timo{"TimoCSMB_MaskEdit"};
constexpr pt::LabelRef TimoUnit{"TimoUnitCSMB_Label"};
constexpr pt::EditRef IV{"IVCSMB_MaskEdit"};
constexpr pt::LabelRef IVUnit{"IVUnitCSMB_Label"};
constexpr pt::LabelRef LR{"LRCSMB_StaticText"};
constexpr pt::LabelRef LRUnit{"LRUnitCSMB_Label"};
constexpr pt::EditRef StatusEdit{"StatusCSMB_Edit"};
constexpr pt::CheckRef SS{"SSCSMB_CheckBox"};
constexpr pt::CheckRef EEErr{"EEErrCSMB_CheckBox"};
constexpr pt::CheckRef LErr{"LErrCSMB_CheckBox"};
constexpr pt::CheckRef RdErr{"RdErrCSMB_CheckBox"};
constexpr pt::CheckRef Busy{"BusyCSMB_CheckBox"};
constexpr pt::ButtonRef ReadBtn{"ReadCSMB_Button"};
constexpr pt::ButtonRef WriteBtn{"WriteCSMB_Button"};
constexpr pt::ButtonRef IDReqBtn{"IDReqCSMB_Button"};
constexpr pt::ButtonRef DatReqBtn{"DatReqCSMB_Button"};

} // namespace

namespace csmbus {

const QStringList &MediumList()
{
    return MediumListShort();
}

const QStringList &BaudList()
{
    // The index into this list is the rate byte written and read (0..6). The leading spaces pad
    // the entries to equal width.
    static const QStringList list = {QStringLiteral("  300"), QStringLiteral("  600"), QStringLiteral(" 1200"),
                                     QStringLiteral(" 2400"), QStringLiteral(" 4800"), QStringLiteral(" 9600"),
                                     QStringLiteral("19200")};
    return list;
}

const QStringList &UnitList()
{
    // Index 0..23 is a forced unit whose byte is 0x80 + index. Index 24 (kAutomatic) is
    // "automatical".
    static const QStringList list = {
        QStringLiteral("0.001 Wh"), QStringLiteral("0.01 Wh"), QStringLiteral("0.1 Wh"), QStringLiteral("1 Wh"),
        QStringLiteral("10 Wh"),    QStringLiteral("100 Wh"),  QStringLiteral("1 kWh"),  QStringLiteral("10 kWh"),
        QStringLiteral("1 J"),      QStringLiteral("10 J"),    QStringLiteral("100 J"),  QStringLiteral("1 kJ"),
        QStringLiteral("10 kJ"),    QStringLiteral("100 kJ"),  QStringLiteral("1000 kJ"), QStringLiteral("10000 kJ"),
        QStringLiteral("0.001 l"),  QStringLiteral("0.01 l"),  QStringLiteral("0.1 l"),  QStringLiteral("1 l"),
        QStringLiteral("10 l"),     QStringLiteral("100 l"),   QStringLiteral("1 m^3"),  QStringLiteral("10 m^3"),
        QStringLiteral("automatical")};
    return list;
}

int UnitIndexOfByte(uint8_t unitByte)
{
    // Example: 0x85 gives 5 ("100 Wh"). 0x00, 0x7F and 0x98 all give kAutomatic.
    return unitByte >= 0x80 && unitByte < 0x98 ? unitByte & 0x7F : kAutomatic;
}

uint8_t UnitByteOfIndex(int index)
{
    // Example: 5 gives 0x85. -1 (no choice) and kAutomatic both give 0x00.
    return index >= 0 && index < kAutomatic ? uint8_t(0x80 + index) : 0x00;
}

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.text(PAdr, a.decimal(5));
    r.text(ID, a.bcd(7, 4));
    // Medium codes 26 and above all show as the last list entry.
    r.index(Med, a.at(14), [](uint8_t m) { return m < 26 ? int(m) : 26; });

    // The converter's settings close the telegram; n = L + 6 is the frame length.
    const std::optional<uint8_t> l = a.L();
    // back(k) reads the byte k before the frame's end. Example: L = 40 makes n = 46, so back(3)
    // reads offset 43. Without an L field every setting stays empty.
    const auto back = [&](int fromEnd) { return l ? a.at(*l + 6 - fromEnd) : std::nullopt; };
    const auto decimal = [&](int fromEnd) {
        const std::optional<uint8_t> b = back(fromEnd);
        return b ? std::optional<QString>(QString::number(*b)) : std::nullopt;
    };
    // The fabrication number is the four BCD bytes that start 14 bytes before the frame's end.
    r.text(Fab, l ? a.bcd(*l + 6 - 14, 4) : std::nullopt);
    r.text(IV, decimal(6));
    r.text(Timo, decimal(7));
    // Rate bytes of 7 or more show as the first rate.
    r.index(Baud, back(8), [](uint8_t b) { return b < 7 ? int(b) : 0; });
    r.index(Unit, back(3), UnitIndexOfByte);
    r.text(LR, decimal(5));

    // Only bits 7, 6, 5, 4 and 0 of the status byte have boxes. The other bits appear only in the
    // hex text.
    r.text(StatusEdit, Hex2(h.status));
    r.checked(SS, h.status & 0x80);
    r.checked(EEErr, h.status & 0x40);
    r.checked(LErr, h.status & 0x20);
    r.checked(RdErr, h.status & 0x10);
    r.checked(Busy, h.status & 0x01);

    // The two numbers are written only when unlocked after the last read.
    r.checked(EnaID, false);
    r.checked(EnaFab, false);
    r.enabled(ID, false);
    r.enabled(Fab, false);
    return r;
}

} // namespace csmbus

namespace {

// Tab 26. ReadBtn is the page's read, and csmbus::Decode fills the rows from each answer.
const TPageTable kCsMbus{
    .tab = 26,
    .caption = QStringLiteral("CS/M-Bus"),
    .controls = {
        pt::Address(PAdr, "Programmable M-Bus primary address"),
        pt::Combo(Med, csmbus::MediumList(), "&Medium:", "Programmable medium"),
        pt::Check(EnaID, "I&D (sec. adr.):", "Write a new identification number").newRow(),
        pt::MaskEdit(ID, "!99999999;1; ", {}, QStringLiteral("new M-Bus ID (Sekundäradresse 0..99999999)"))
            .disabled(),
        pt::Check(EnaFab, "Fabr.-N&umber:", "Write a new fabrication number").newRow(),
        pt::MaskEdit(Fab, "!99999999;1; ", {}, "Fabrication number").disabled(),
        pt::Combo(Baud, csmbus::BaudList(), "CS initia&l\nBaudrate:", "initial baudrate for CS interface")
            .newRow(),
        pt::Combo(Unit, csmbus::UnitList(), "Unit",
                  "Unit / multiplicator for values (forced or automatical)"),
        pt::MaskEdit(Timo, "!999;1; ", "CS-Time&out:", "Timeout for CS respond").newRow(),
        pt::Label(TimoUnit, "x 0,1 sec"),
        pt::MaskEdit(IV, "!999;1; ", "CS &Interval:", "Interval for update of CS meter data").newRow(),
        pt::Label(IVUnit, "Minutes"),
        pt::Static(LR, "Duration since last\nReadout:", "Minutes since the last readout of the CS meter")
            .newRow(),
        pt::Label(LRUnit, "Minutes"),
        pt::Edit(StatusEdit, "State:", "Status byte of the converter").readOnly().newRow(),
        pt::Check(SS, "Write protection", "Write protection").disabled().newRow().in("State"),
        pt::Check(EEErr, "EEPROM error", "EEPROM error").disabled().in("State"),
        pt::Check(LErr, "Loop error", "Loop error").disabled().in("State"),
        pt::Check(RdErr, "CS read error", "CS read error").disabled().in("State"),
        pt::Check(Busy, "CS-Busy", "CS-Busy").disabled().in("State"),
        pt::Button(ReadBtn, "&Read", "Read data"),
        pt::Button(WriteBtn, "&Write", "Write data"),
        pt::Button(IDReqBtn, "C&S learn ID", "Start readout of CS ID (similar to press button at converter)"),
        pt::Button(DatReqBtn, "CS requ&est data", "Read immediately data from CS meter"),
    },
    .read = ReadBtn,
    .decoder = csmbus::Decode};

// Shown by TChecks when the timeout, interval or fabrication-number field fails its check.
const char *const kMsgTimeout = "Timeout too big or not programmed! Valid range 0..255";
const char *const kMsgInterval = "Interval to big or not programmed! Valid range 0.255";
const char *const kMsgFab = "Fabrication number unprogrammed!";

} // namespace

// Write, learn-ID and request-data buttons are wired here. Read comes from the table's read entry.
TCsMbusPage::TCsMbusPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kCsMbus)
{
    OnButton(WriteBtn, [this] { Write(); });
    OnButton(IDReqBtn, [this] { LearnId(); });
    OnButton(DatReqBtn, [this] { RequestData(); });

    // Each box enables its field on a click. The same action is registered with the shell as "<box
    // name>Click", so the shell can trigger it by name.
    const auto enabler = [this, &shell](pt::CheckRef box, pt::EditRef field) {
        QCheckBox *b = Widget(box);
        QLineEdit *e = Widget(field);
        const QString handler = QString(box) + QStringLiteral("Click");
        const auto click = [b, e] { e->setEnabled(b->isChecked()); };
        connect(b, &QCheckBox::clicked, this, click);
        shell.RegisterHandler(handler, click);
    };
    enabler(EnaID, ID);
    enabler(EnaFab, Fab);

    // Choosing a CS rate re-applies the PC rate of Br_Box to the link (and
    // closes the port), as the main window's own rate box does.
    connect(Widget(Baud), &QComboBox::activated, this,
            [this] { this->shell().CallHandler(QStringLiteral("Br_BoxChange")); });
}

void TCsMbusPage::LockNumbers()
{
    Widget(EnaID)->setChecked(false);
    Widget(EnaFab)->setChecked(false);
    Widget(ID)->setEnabled(false);
    Widget(Fab)->setEnabled(false);
}

TPayload TCsMbusPage::BuildWrite()
{
    // The two boxes are sampled before any check, so a failed check leaves them as the user set
    // them.
    const bool withId = Widget(EnaID)->isChecked();
    const bool withFab = Widget(EnaFab)->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(Widget(PAdr));
    // Timeout and interval must be 0..255 because each is written as one byte.
    const int timeout = c.Number(Widget(Timo), 0, 255, QString::fromLatin1(kMsgTimeout));
    const int interval = c.Number(Widget(IV), 0, 255, QString::fromLatin1(kMsgInterval));
    const QByteArray id = withId ? c.Id(Widget(ID)) : QByteArray();
    const QByteArray fab = withFab ? c.Bcd(Widget(Fab), 8, QString::fromLatin1(kMsgFab)) : QByteArray();
    // Any failed check returns its error before a single record is built.
    if (c.failed())
        return c.error();

    // A list left without a choice (a write before any read): medium 0xFF
    // (not a medium), the first CS rate, the automatic unit.
    const int medium = Widget(Med)->currentIndex();
    const int baud = Widget(Baud)->currentIndex();
    const int unit = Widget(Unit)->currentIndex();
    QByteArray data = rec::PrimaryAddress(adr);
    if (withId)
        data += rec::Id(id);
    // The medium is written as a one-byte integer record with the DIF/VIF bytes 01 FD 09.
    data += rec::Integer({0x01, 0xFD, 0x09}, medium < 0 ? 0xFF : medium, 1);
    if (withFab)
        data += rec::FabricationNo(fab);
    // One manufacturer record holds, in order: CS rate index, timeout, interval and unit byte.
    // Example: rate 9600 (index 5), timeout 30, interval 15 and "1 kWh" (index 6) give 04 7F 05 1E
    // 0F 86.
    data += rec::Bytes({0x04, 0x7F, baud < 0 ? 0 : baud, timeout, interval, csmbus::UnitByteOfIndex(unit)});
    return c.payload(data);
}

bool TCsMbusPage::Write()
{
    // sent is true only when BuildWrite passed its checks. It separates a rejected form from a
    // link outcome.
    bool sent = false;
    const bool ok = WritePage({.button = Widget(WriteBtn),
                               .firstProgress = 20,
                               .payload =
                                   [this, &sent] {
                                       TPayload p = BuildWrite();
                                       sent = !p.isError();
                                       return p;
                                   }});
    // On a rejected form the numbers stay unlocked and nothing is read, so the user can correct
    // the fields.
    if (!sent)
        return false;
    // Whatever the outcome: the numbers are locked again, and the converter
    // is read back when asked (also after a failure, which may have been a
    // lost acknowledgement of a write the converter took).
    LockNumbers();
    shell().SetProgress(100);
    if (shell().AutoReadout()) {
        QPushButton *button = Widget(WriteBtn);
        button->setEnabled(false);
        // The button stays disabled during the 2 s pause and the read, so a second write cannot
        // start in between.
        shell().WaitMs(2000);
        Read();
        button->setEnabled(true);
    }
    return ok;
}

bool TCsMbusPage::LearnId()
{
    // A bare command with CI 0xB6 and no payload. testResult false means the reply is not checked
    // as a result.
    return PageCommand({.button = Widget(IDReqBtn),
                        .firstProgress = 20,
                        .ci = 0xB6,
                        .testResult = false,
                        .doneProgress = 100});
}

// Sent with CI 0xB1. The progress runs from 20 to 100 as in LearnId.
bool TCsMbusPage::RequestData()
{
    // 0F 00, then the IEC 62056-21 sign-on "/?!" CR LF.
    return PageCommand({.button = Widget(DatReqBtn),
                        .firstProgress = 20,
                        .payload = [] { return TPayload::Send(rec::Bytes({0x0F, 0x00, '/', '?', '!', 0x0D, 0x0A})); },
                        .ci = 0xB1,
                        .testResult = false,
                        .doneProgress = 100});
}
