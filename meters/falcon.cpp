/*
 * Builds and runs one page for each of the five meter types described in kMembers, so a single
 * page class covers them all and each descriptor decides the page's controls, its read sequence,
 * the records it writes and its extra buttons. BuildTable turns a descriptor into the control
 * table, and Table keeps one table per member for the page constructor. The constructor wires the
 * buttons to handlers. Read sends the member's request sequence and decodes the answer into rows;
 * ShowAnswer spreads those rows over the page and its dialog, relocks the edit fields, shows write
 * protection and refills the history list. The dialogs m_dialog and m_telconf are created lazily
 * by EnsureDialogs, and m_history/m_historyReadings are filled by ShowAnswer and shown by
 * ShowMjHistory. ConnectFalcon finds the descriptor by tab and performs the first read of a
 * connect.
 */
#include "meters/falcon.h"

#include "meters/falcondialogs.h"
#include "meters/telconf.h"

#include "link/mb_sio.h"
#include "pages/connectstep.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/separators.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <vector>


// ===========================================================================
// The members: one descriptor each.

namespace {

using falcon::Member;

// How a member's Read asks for its data telegram (and so what a connect does
// with the first answer).
enum class TReadKind {
    Once,       // one REQ_UD2, any length
    Repeat,     // a second REQ_UD2 1000 ms later when the length is not accepted
    Select7F,   // SND_UD 7F, 200 ms, then REQ_UD2
    ResetFirst, // 300 ms, application reset 00, 500 ms, REQ_UD2; decoded only with an accepted length
};

// What a button of the member's button rows does.
enum class TAction {
    // Nothing gives an empty handler; it is used for buttons that are shown but disabled, as on
    // the ER500.
    ShortTelegram, LongTelegram, Erase, Monthly, Settings, Freeze, ClearErrors, EndOfMonthList, MonthList,
    TelegramConfig, History, Nothing,
};

// The control name is stem + the member's suffix + "_Button", e.g. "Era" on the Falcon becomes
// "EraEF_Button"; newRow starts a new row in the button area.
struct TButtonDesc {
    const char *stem;      // control name stem, before the member's suffix
    const char *caption;
    const char *hint;
    TAction action;
    bool newRow = false;
    bool disabled = false; // shown as on the other members, but the device has no such function
};

// One entry per meter type; its fields are read both when the table is built and at run time by
// the page, by ConnectFalcon and by EnsureDialogs.
struct TMemberDesc {
    Member member;
    // The page's tab, used to register the decoder and matched by ConnectFalcon against the
    // connect kind's first tab.
    int tab;
    // Appended to every control stem: "PAdr" on TMP-A gives "PAdrMEW_MaskEdit"; ConnectFalcon also
    // builds the read handler name "Read<sfx>_ButtonClick" from it.
    const char *sfx;
    const char *caption;
    // The page's fields.
    const char *counterLabel;  // "Volume:" / "Counter:"
    bool backVolume;           // backward volume field
    bool flow;                 // flow-rate field
    bool maxFlow;              // maximum flow-rate field
    bool units;                // unit texts beside the volumes
    bool telegramKind;         // short/long radio buttons
    bool telegramKindDisplay;  // ... shown only (not clickable)
    bool protection;           // write-protection label
    const char *volumeEdit;    // caption of the "unlock the volume" box (nullptr: none, the counter is always written)
    // Its controls are inserted after the flow fields and before the telegram radio buttons.
    std::vector<pt::Control> (*extraControls)();
    // Called from the page constructor after the date and time display formats are set.
    void (*setup)(TTablePage &page); // member-specific touches after the table is built
    // Reading.
    TRows (*decode)(const AnswerView &, const TLinkHeader &);
    TReadKind read;
    uint8_t protectionBit;     // bit of the status byte N-3 that means write protection (0: none)
    bool history;              // keeps the historical-values list and checks the dates (Falcon MJ)
    // Writing.
    bool writeSequence;        // one SND_UD per record, each evaluated by itself
    // When non-empty, the ID record is put together by hand as 07 79, the four ID bytes, these
    // three bytes and the medium byte; when empty, rec::IdMedium builds it.
    std::vector<uint8_t> makerVersion; // after the ID in 07 79 (empty: FF FF FF)
    bool backVolumeRecord;     // "modify volume" writes the backward volume too
    // Also selects rec::NextDue as the form of the next-due-date record. Example: 8 digits and a
    // long telegram give 0x40 | 0x80 = 0xC0.
    bool digitsByte;           // 0F f: 8 digits (0x40) and long telegram (0x80)
    // Commands.
    uint8_t shortSub, longSub; // application reset sub-codes of the telegram buttons
    // Sent unchanged with CI 0x50 by Erase after the user confirms; TMP-F leaves it empty and has
    // no Erase button.
    std::vector<uint8_t> eraseData;
    const char *eraseCaption;
    const char *eraseWhat;
    // Passed to falcon::MonthlyLines; 0 on the members that have no Monthly button.
    int monthlyClock;          // type F clock of the monthly list's current entry
    // EnsureDialogs chooses the dialog class from this value, and OpenSettings opens shell().Form
    // of it.
    int dialogForm;            // 3 Falcon settings, 5 Falcon MJ settings, 4 telegram configuration, 0 none
    // Placed after the common Read, Write and PC-clock buttons, in this order.
    std::vector<TButtonDesc> buttons;
};

// The names carry the "MEW" suffix directly; BuildWrite reads ZStMEW8_RadioButton for the 0x40 bit
// of the digits byte.
std::vector<pt::Control> TmpAControls()
{
    return {pt::Radio(QStringLiteral("ZStMEW7_RadioButton"), QStringLiteral("7 digits"), QStringLiteral("Counter with 7 digits")).in(QStringLiteral("Counter digits")),
            pt::Radio(QStringLiteral("ZStMEW8_RadioButton"), QStringLiteral("8 digits"), QStringLiteral("Counter with 8 digits")).in(QStringLiteral("Counter digits")),
            pt::Check(QStringLiteral("EEMEW_CheckBox"), QStringLiteral("EEPROM error"), QStringLiteral("EEPROM error reported by the module")).readOnly().newRow()};
}

// Gives the "Counter digits" group box a fixed object name; it finds the box by its title, because
// the table only names the group by that title.
void TmpASetup(TTablePage &page)
{
    for (QGroupBox *g : page.root()->findChildren<QGroupBox *>())
        if (g->title() == QLatin1String("Counter digits"))
            g->setObjectName(QStringLiteral("ZStMEW78_RadioGroup"));
}

// The names carry the "ETF" suffix directly; BuildWrite reads PMETF, PVETF and MonETF by these
// names for its extra TMP-F telegrams.
std::vector<pt::Control> TmpFControls()
{
    return {pt::Combo(QStringLiteral("PMETF_ComboBox"), {QStringLiteral("Mode 1"), QStringLiteral("Mode 2")}, QStringLiteral("Pulse mode:"), QStringLiteral("Pulse mode of the module")).newRow(),
            pt::Combo(QStringLiteral("PVETF_ComboBox"),
                      {QStringLiteral("0001"), QStringLiteral("0005"), QStringLiteral("0010"), QStringLiteral("0025"), QStringLiteral("0050"),
                       QStringLiteral("0100"), QStringLiteral("0250"), QStringLiteral("0500"), QStringLiteral("1000")},
                      QStringLiteral("Pulse value:"), QStringLiteral("Pulse value")).newRow(),
            pt::Static(QStringLiteral("LPPETF_StaticText"), {}, QStringLiteral("Litres per pulse")),
            pt::Check(QStringLiteral("MonETF_CheckBox"), QStringLiteral("Manipulation and coil monitoring"), QStringLiteral("Manipulation and coil monitoring on/off")).newRow().wide(),
            pt::Check(QStringLiteral("RamETF_CheckBox"), QStringLiteral("RAM error"), QStringLiteral("RAM error")).readOnly().in(QStringLiteral("State")),
            pt::Check(QStringLiteral("HwETF_CheckBox"), QStringLiteral("Hardware error"), QStringLiteral("Hardware error")).readOnly().in(QStringLiteral("State")),
            pt::Check(QStringLiteral("CdETF_CheckBox"), QStringLiteral("Coil defect"), QStringLiteral("Coil defect")).readOnly().in(QStringLiteral("State")),
            pt::Check(QStringLiteral("MaETF_CheckBox"), QStringLiteral("Manipulation"), QStringLiteral("Manipulation")).readOnly().in(QStringLiteral("State")),
            pt::Edit(QStringLiteral("StatusETF_Edit"), QStringLiteral("Status:"), QStringLiteral("Status byte (hexadecimal)")).readOnly().in(QStringLiteral("State"))};
}

// The static is created with empty text, so its unit text is set only after the table has been
// built.
void TmpFSetup(TTablePage &page) { page.Label(QStringLiteral("LPPETF_StaticText"))->setText(QStringLiteral("l/pulse")); }

// The first shared button starts a new row, so the member's buttons begin on their own line below
// Read, Write and the PC clock.
constexpr TButtonDesc kShortButton{"Skt", "Activate short tel.", "Activate the short telegram", TAction::ShortTelegram, true};
constexpr TButtonDesc kLongButton{"Slt", "Activate long tel.", "Activate the long telegram", TAction::LongTelegram, false};
constexpr TButtonDesc kEraseButton{"Era", "Erase monthly values", "Erase all monthly values", TAction::Erase, false};
constexpr TButtonDesc kMonthlyButton{"Mo", "Show monthly values", "Show the monthly values", TAction::Monthly, false};
constexpr TButtonDesc kSettingsButton{"EC", "Confi&guration / Warnings", "Configuration and warnings of the meter", TAction::Settings, false};

// The order matters: Table builds its tables by index 0..4, and Desc and Table fall back to entry
// 0 (Falcon). The tabs 27, 22, 32, 36 and 37 are distinct, which lets ConnectFalcon match by tab.
const TMemberDesc kMembers[] = {
    {.member = Member::Falcon, .tab = 27, .sfx = "EF", .caption = "Falcon",
     .counterLabel = "Volume:", .backVolume = true, .flow = true, .maxFlow = false, .units = true,
     .telegramKind = true, .telegramKindDisplay = true, .protection = true, .volumeEdit = "Modify volume",
     .extraControls = nullptr, .setup = nullptr,
     .decode = falcon::DecodeFalcon, .read = TReadKind::Repeat, .protectionBit = 0x01, .history = false,
     .writeSequence = false, .makerVersion = {0x93, 0x15, 0x0A}, .backVolumeRecord = true, .digitsByte = false,
     .shortSub = 0x02, .longSub = 0x03, .eraseData = {0x08, 0xAA, 0x55},
     .eraseCaption = "Erase monthly values", .eraseWhat = "All monthly values", .monthlyClock = 34, .dialogForm = 3,
     .buttons = {kShortButton, kLongButton, kEraseButton, kMonthlyButton, kSettingsButton}},
    {.member = Member::TmpA, .tab = 22, .sfx = "MEW", .caption = "TMP-A",
     .counterLabel = "Counter:", .backVolume = false, .flow = false, .maxFlow = false, .units = false,
     .telegramKind = true, .telegramKindDisplay = false, .protection = false, .volumeEdit = nullptr,
     .extraControls = TmpAControls, .setup = TmpASetup,
     .decode = falcon::DecodeTmpA, .read = TReadKind::Once, .protectionBit = 0, .history = false,
     .writeSequence = false, .makerVersion = {}, .backVolumeRecord = false, .digitsByte = true,
     .shortSub = 0x02, .longSub = 0x03, .eraseData = {0x08, 0xAA, 0x55},
     .eraseCaption = "Erase monthly values", .eraseWhat = "All monthly values", .monthlyClock = 27, .dialogForm = 0,
     .buttons = {kShortButton, kLongButton, kEraseButton, kMonthlyButton,
                 {"Fre", "Free&ze", "Counter and time become the due-date values", TAction::Freeze, false}}},
    {.member = Member::Er500, .tab = 32, .sfx = "ER500", .caption = "ER500",
     .counterLabel = "Volume:", .backVolume = true, .flow = true, .maxFlow = false, .units = true,
     .telegramKind = false, .telegramKindDisplay = false, .protection = false, .volumeEdit = "Modify volume",
     .extraControls = nullptr, .setup = nullptr,
     .decode = falcon::DecodeEr500, .read = TReadKind::Repeat, .protectionBit = 0, .history = false,
     .writeSequence = false, .makerVersion = {0x93, 0x15, 0x0A}, .backVolumeRecord = true, .digitsByte = false,
     .shortSub = 0x02, .longSub = 0x03, .eraseData = {0x08, 0xAA, 0x55},
     .eraseCaption = "Erase monthly values", .eraseWhat = "All monthly values", .monthlyClock = 0, .dialogForm = 0,
     // No monthly values and no settings dialog on this meter: the buttons are
     // shown as on the other members, but disabled.
     .buttons = {kShortButton, kLongButton, kEraseButton,
                 {"Mo", "Show monthly values", "The ER500 has no monthly values", TAction::Nothing, false, true},
                 {"EC", "Confi&guration / Warnings", "The ER500 has no configuration or warnings", TAction::Nothing, false, true}}},
    {.member = Member::TmpF, .tab = 36, .sfx = "ETF", .caption = "TMP-F",
     .counterLabel = "Volume:", .backVolume = false, .flow = false, .maxFlow = false, .units = true,
     .telegramKind = false, .telegramKindDisplay = false, .protection = false, .volumeEdit = "Change volume",
     .extraControls = TmpFControls, .setup = TmpFSetup,
     .decode = falcon::DecodeTmpF, .read = TReadKind::Select7F, .protectionBit = 0, .history = false,
     .writeSequence = true, .makerVersion = {}, .backVolumeRecord = false, .digitsByte = false,
     .shortSub = 0, .longSub = 0, .eraseData = {}, .eraseCaption = nullptr, .eraseWhat = nullptr,
     .monthlyClock = 0, .dialogForm = 4,
     .buttons = {{"Mo1", "Monthly values &1", "End-of-month values", TAction::EndOfMonthList, true},
                 {"Mo2", "Monthly values &2", "End- and middle-of-month values", TAction::MonthList, false},
                 {"DE", "clear error", "Clear the error flags", TAction::ClearErrors, false},
                 {"Tel", "Telegram configuration",
                  "Configuration of a user telegram. Application reset returns to standard telegram.", TAction::TelegramConfig, false}}},
    {.member = Member::Mj, .tab = 37, .sfx = "EFMJ", .caption = "FALCON MJ",
     .counterLabel = "Volume:", .backVolume = true, .flow = true, .maxFlow = true, .units = true,
     .telegramKind = true, .telegramKindDisplay = true, .protection = true, .volumeEdit = "Modify volume",
     .extraControls = nullptr, .setup = nullptr,
     .decode = falcon::DecodeMj, .read = TReadKind::ResetFirst, .protectionBit = 0x80, .history = true,
     .writeSequence = false, .makerVersion = {0x92, 0x15, 0xFF}, .backVolumeRecord = true, .digitsByte = false,
     .shortSub = 0x20, .longSub = 0x30, .eraseData = {0x80},
     .eraseCaption = "Erase hist. values", .eraseWhat = "All historical values", .monthlyClock = 0, .dialogForm = 5,
     .buttons = {kShortButton, kLongButton,
                 {"Era", "Erase hist. values", "Erase the historical values", TAction::Erase, false},
                 {"Mo", "Historical values", "Historical monthly values and maximum flow rates", TAction::History, false},
                 {"EC", "Extended settings / alarms", "Extended configuration and alarms", TAction::Settings, false}}},
};

// A linear search; a member without an entry gets the Falcon descriptor.
const TMemberDesc &Desc(Member m)
{
    for (const TMemberDesc &d : kMembers)
        if (d.member == m)
            return d;
    return kMembers[0];
}

// Copies the vector's bytes; an empty vector gives an empty array.
QByteArray Bytes(const std::vector<uint8_t> &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())); }

// The order of pushes fixes the layout. n builds stem+sfx+"_"+kind like TFalconFamilyPage::N,
// while u puts the suffix first, e.g. "EF"+"VU" gives "EFVU_StaticText".
TPageTable BuildTable(const TMemberDesc &d)
{
    const QString s = QString::fromLatin1(d.sfx);
    const auto n = [&](const char *stem, const char *kind) { return QString::fromLatin1(stem) + s + QLatin1Char('_') + QString::fromLatin1(kind); };
    const auto u = [&](const char *what) { return s + QString::fromLatin1(what) + QStringLiteral("_StaticText"); };
    std::vector<pt::Control> c;
    c.push_back(pt::MaskEdit(n("PAdr", "MaskEdit"), QStringLiteral("!999;1; "), QStringLiteral("&Prim. address:"), QStringLiteral("Primary M-Bus address")));
    c.push_back(pt::MaskEdit(n("ID", "MaskEdit"), QStringLiteral("!99999999;1; "), QStringLiteral("I&D (sec. adr.):"), QStringLiteral("Secondary address (identification number)")));
    c.push_back(pt::Combo(n("Med", "ComboBox"), falcon::MediumItems(), QStringLiteral("&Medium:"), QStringLiteral("Medium")));
    // With a volumeEdit box, the counter stays read-only until that box is checked; without one it
    // is editable and BuildWrite always writes it.
    c.push_back(pt::MaskEdit(n("ZSt", "MaskEdit"), QStringLiteral("!99999999;1; "), QString::fromLatin1(d.counterLabel), QStringLiteral("Current reading")).newRow());
    if (d.volumeEdit)
        c.back().readOnly();
    if (d.units)
        c.push_back(pt::Static(u("VU"), {}, QStringLiteral("Unit")));
    if (d.backVolume) {
        c.push_back(pt::MaskEdit(n("ZStr", "MaskEdit"), QStringLiteral("!99999999;1; "), QStringLiteral("Backward volume:"), QStringLiteral("Backward volume")).readOnly().newRow());
        c.push_back(pt::Static(u("RVU"), {}, QStringLiteral("Unit")));
    }
    // The pickers start disabled; the ZPena box unlocks them, and only enabled pickers produce
    // clock or due-date records in BuildWrite.
    c.push_back(pt::Date(n("AZPD", "DateTimePicker"), QStringLiteral("Date:"), QStringLiteral("Current date of the meter")).disabled().newRow());
    c.push_back(pt::Time(n("AZPT", "DateTimePicker"), QStringLiteral("Time:"), QStringLiteral("Current time of the meter")).disabled());
    c.push_back(pt::MaskEdit(n("St", "MaskEdit"), QStringLiteral("!00/00/00;1; "), QStringLiteral("Last due date:"), QStringLiteral("Last due date")).readOnly().newRow());
    c.push_back(pt::MaskEdit(n("StZSt", "MaskEdit"), QStringLiteral("!99999999;1; "), QStringLiteral("Value at due date:"), QStringLiteral("Reading at the last due date")).readOnly().newRow());
    if (d.units)
        c.push_back(pt::Static(u("StVU"), {}, QStringLiteral("Unit")));
    c.push_back(pt::Date(n("NStD", "DateTimePicker"), QStringLiteral("Next due date:"), QStringLiteral("Next due date")).disabled().newRow());
    if (d.flow) {
        c.push_back(pt::MaskEdit(n("MVf", "MaskEdit"), QStringLiteral("!99999;1; "), QStringLiteral("Flow rate:"), QStringLiteral("Current flow rate")).readOnly().newRow());
        c.push_back(pt::Static(u("MVFU"), {}, QStringLiteral("Unit")));
    }
    if (d.maxFlow) {
        c.push_back(pt::MaskEdit(n("MaxVf", "MaskEdit"), QStringLiteral("!99999;1; "), QStringLiteral("Max. flow rate:"), QStringLiteral("Maximum flow rate")).readOnly().newRow());
        c.push_back(pt::Static(u("MaxVFU"), {}, QStringLiteral("Unit")));
    }
    if (d.extraControls)
        for (const pt::Control &x : d.extraControls())
            c.push_back(x);
    // telegramKindDisplay disables both radios so they only show the decoded state; on TMP-A they
    // can be clicked, and BuildWrite reads LMEW_RadioButton.
    if (d.telegramKind) {
        pt::Control k = pt::Radio(n("K", "RadioButton"), QStringLiteral("Short telegram"), QStringLiteral("Short telegram")).in(QStringLiteral("Telegram"));
        pt::Control l = pt::Radio(n("L", "RadioButton"), QStringLiteral("Long telegram"), QStringLiteral("Long telegram")).in(QStringLiteral("Telegram"));
        if (d.telegramKindDisplay) {
            k.disabled();
            l.disabled();
        }
        c.push_back(k);
        c.push_back(l);
    }
    // ShowProtection later changes this text and its colour.
    if (d.protection)
        c.push_back(pt::Label(n("SS", "LABEL"), QStringLiteral("Write protection is off"), QStringLiteral("Write protection of the meter")).newRow().wide());
    c.push_back(pt::Check(n("ZPena", "CheckBox"), QStringLiteral("Ed&it Time"), QStringLiteral("Unlocks date, time and next due date")).newRow());
    if (d.volumeEdit)
        c.push_back(pt::Check(n("VEna", "CheckBox"), QString::fromLatin1(d.volumeEdit), QStringLiteral("Unlocks the volume for writing")));

    c.push_back(pt::Button(n("Read", "Button"), QStringLiteral("&Read"), QStringLiteral("Read data")));
    c.push_back(pt::Button(n("Write", "Button"), QStringLiteral("&Write"), QStringLiteral("Write data")));
    c.push_back(pt::Button(n("PCAZP", "Button"), QStringLiteral("Read cloc&k of PC"), QStringLiteral("Date and time of the PC")));
    for (const TButtonDesc &b : d.buttons) {
        c.push_back(pt::Button(n(b.stem, "Button"), QString::fromUtf8(b.caption), QString::fromUtf8(b.hint)));
        if (b.newRow)
            c.back().newRow();
        if (b.disabled)
            c.back().disabled();
    }
    // Two control columns and at most five buttons per row.
    return TPageTable{.tab = d.tab, .caption = QString::fromLatin1(d.caption), .controls = c, .columns = 2, .buttonsPerRow = 5};
}

// The tables are built once, on the first call, in kMembers order; being static, the returned
// reference stays valid for the page's lifetime. The loop bound 5 matches the five entries.
const TPageTable &Table(Member m)
{
    static const TPageTable tables[] = {BuildTable(kMembers[0]), BuildTable(kMembers[1]), BuildTable(kMembers[2]),
                                        BuildTable(kMembers[3]), BuildTable(kMembers[4])};
    for (int i = 0; i < 5; ++i)
        if (kMembers[i].member == m)
            return tables[i];
    return tables[0];
}

// Red means the state is on, green means off; a null widget is ignored.
void Colour(QWidget *w, bool red)
{
    if (w)
        w->setStyleSheet(red ? QStringLiteral("background-color: #FF0000;") : QStringLiteral("background-color: #00FF00;"));
}

// "dd?mm?yy" -> date (two-digit years are 2000..2099).
QDate DateOf(const QString &t)
{
    // Reads the fields at positions 0, 3 and 6 without checking the separators: "31.12.24" gives
    // 2024-12-31. Shorter text or a non-number gives an invalid date, and an impossible day such
    // as "31.02.24" gives an invalid QDate as well.
    if (t.size() < 8)
        return {};
    bool a = false, b = false, c = false;
    const int d = t.mid(0, 2).toInt(&a), m = t.mid(3, 2).toInt(&b), y = t.mid(6, 2).toInt(&c);
    return a && b && c ? QDate(2000 + y, m, d) : QDate();
}

// Uses the same separator as the pickers' display format, e.g. 5 March 2024 with '.' gives
// "05.03.24", which DateOf reads back.
QString DateText(const QDate &d)
{
    const QChar s = DateSeparator();
    return d.toString(QStringLiteral("dd")) + s + d.toString(QStringLiteral("MM")) + s + d.toString(QStringLiteral("yy"));
}

} // namespace

// ===========================================================================
// The page.

TFalconFamilyPage::TFalconFamilyPage(TShell &shell, QObject *owner, Member member)
    : TTablePage(shell, owner, Table(member)), m_member(member)
{
    // Fetched once for the setup hook, the volume box and the button loop below.
    const TMemberDesc &d = Desc(member);
    // This format matches what DateText writes and what DateOf parses.
    const QString dateFormat = QStringLiteral("dd") + DateSeparator() + QStringLiteral("MM") + DateSeparator() + QStringLiteral("yy");
    DateEdit(N(QStringLiteral("AZPD"), QStringLiteral("DateTimePicker")))->setDisplayFormat(dateFormat);
    DateEdit(N(QStringLiteral("NStD"), QStringLiteral("DateTimePicker")))->setDisplayFormat(dateFormat);
    auto *time = qobject_cast<QTimeEdit *>(WidgetNamed(N(QStringLiteral("AZPT"), QStringLiteral("DateTimePicker"))));
    time->setDisplayFormat(QStringLiteral("HH") + TimeSeparator() + QStringLiteral("mm"));
    if (d.setup)
        d.setup(*this);

    // Connect decodes of this tab are routed through ShowAnswer just like the page's own reads.
    RegisterRows(d.tab, d.decode, [this](const TRows &rows) { ShowAnswer(rows); });
    EnsureDialogs(); // built later into windows that do not exist yet
    // The second call runs once the event loop has started, when the secondary windows may exist.
    QTimer::singleShot(0, this, [this] { EnsureDialogs(); });

    // The ZPena box switches the three pickers on and off together.
    TimeEditBox(CheckBox(N(QStringLiteral("ZPena"), QStringLiteral("CheckBox"))), Pickers());
    if (d.volumeEdit) {
        // Unlocking the volume also unlocks the backward volume, so BuildWrite can read both.
        connect(CheckBox(N(QStringLiteral("VEna"), QStringLiteral("CheckBox"))), &QCheckBox::toggled, this, [this](bool on) {
            LineEdit(N(QStringLiteral("ZSt"), QStringLiteral("MaskEdit")))->setReadOnly(!on);
            if (Desc(m_member).backVolume)
                LineEdit(N(QStringLiteral("ZStr"), QStringLiteral("MaskEdit")))->setReadOnly(!on);
        });
    }

    OnButton(N(QStringLiteral("Read"), QStringLiteral("Button")), [this] { Read(); });
    OnButton(N(QStringLiteral("Write"), QStringLiteral("Button")), [this] { Write(); });
    OnButton(N(QStringLiteral("PCAZP"), QStringLiteral("Button")), [this] { SetPickersFromPc(); });
    // Each button's handler is chosen from its action; the name is captured by value so a command
    // can find its button later.
    for (const TButtonDesc &b : d.buttons) {
        const QString name = N(QString::fromLatin1(b.stem), QStringLiteral("Button"));
        std::function<void()> handler;
        switch (b.action) {
        case TAction::ShortTelegram: handler = [this] { Telegram(false); }; break;
        case TAction::LongTelegram: handler = [this] { Telegram(true); }; break;
        case TAction::Erase: handler = [this] { Erase(); }; break;
        case TAction::Monthly: handler = [this] { ShowMonthly(); }; break;
        case TAction::Settings: handler = [this] { OpenSettings(); }; break;
        case TAction::History: handler = [this] { ShowMjHistory(); }; break;
        case TAction::EndOfMonthList: handler = [this] { ShowTmpfList(false); }; break;
        case TAction::MonthList: handler = [this] { ShowTmpfList(true); }; break;
        case TAction::Freeze:
            // Freeze is a command with CI 0x54 and no payload set.
            handler = [this, name] { PageCommand({.button = Button(name), .ci = 0x54}); };
            break;
        case TAction::ClearErrors:
            handler = [this, name] {
                // Clear errors sends the bytes 00 FF 0B.
                PageCommand({.button = Button(name), .payload = [] { return TPayload::Send(rec::Bytes({0x00, 0xFF, 0x0B})); }});
            };
            break;
        case TAction::TelegramConfig:
            // The telegram configuration opens form 4 directly, without reading first.
            handler = [this] {
                EnsureDialogs();
                if (QDialog *f = this->shell().Form(4))
                    f->exec();
            };
            break;
        case TAction::Nothing: handler = [] {}; break;
        }
        OnButton(name, handler);
    }
}

QString TFalconFamilyPage::sfx() const { return QString::fromLatin1(Desc(m_member).sfx); }

// Must build the same names as BuildTable's n: N("ZSt", "MaskEdit") on the Falcon gives
// "ZStEF_MaskEdit".
QString TFalconFamilyPage::N(const QString &stem, const QString &kind) const
{
    return stem + sfx() + QLatin1Char('_') + kind;
}

// Date, time and next due date, in the order TimeEditBox and LockTimeFields receive them.
QList<QWidget *> TFalconFamilyPage::Pickers() const
{
    return {WidgetNamed(N(QStringLiteral("AZPD"), QStringLiteral("DateTimePicker"))),
            WidgetNamed(N(QStringLiteral("AZPT"), QStringLiteral("DateTimePicker"))),
            WidgetNamed(N(QStringLiteral("NStD"), QStringLiteral("DateTimePicker")))};
}

// Splits the decoded rows in three. Text rows for pickers are parsed and set directly, rows naming
// a control that exists in the dialog go to the dialog, and all other rows go to the page.
void TFalconFamilyPage::ApplyAll(const TRows &rows)
{
    TRows page, dialog;
    for (const TRow &r : rows) {
        if (r.control.endsWith(QLatin1String("_DateTimePicker"))) {
            auto *e = qobject_cast<QDateTimeEdit *>(WidgetNamed(r.control));
            const QString t = r.value.toString();
            // Picker rows with any other property, or for a widget that is not a date-time edit,
            // are dropped.
            if (!e || r.prop != TProp::Text)
                continue;
            if (auto *te = qobject_cast<QTimeEdit *>(e)) {
                // A time needs exactly five characters, "hh?mm": "14:05" sets 14:05, while "9:5"
                // or "25:00" leaves the picker unchanged.
                const QTime tm(t.left(2).toInt(), t.mid(3, 2).toInt());
                if (t.size() == 5 && tm.isValid())
                    te->setTime(tm);
            } else if (const QDate dt = DateOf(t); dt.isValid()) {
                e->setDate(dt);
            }
        } else if (m_dialog && m_dialog->root()->findChild<QWidget *>(r.control)) {
            dialog.append(r);
        } else {
            page.append(r);
        }
    }
    Apply(page);
    if (m_dialog)
        m_dialog->Apply(dialog);
}

// Runs after each decode and each successful write, so a later write does not resend the time or
// the volume unless the user unlocks them again.
void TFalconFamilyPage::LockAfterDecode()
{
    LockTimeFields(CheckBox(N(QStringLiteral("ZPena"), QStringLiteral("CheckBox"))), Pickers());
    if (Desc(m_member).volumeEdit) {
        // Unchecking emits toggled only if the box was checked, so the edits are also made
        // read-only directly below.
        CheckBox(N(QStringLiteral("VEna"), QStringLiteral("CheckBox")))->setChecked(false);
        LineEdit(N(QStringLiteral("ZSt"), QStringLiteral("MaskEdit")))->setReadOnly(true);
        if (Desc(m_member).backVolume)
            LineEdit(N(QStringLiteral("ZStr"), QStringLiteral("MaskEdit")))->setReadOnly(true);
    }
}

// Only members with a protection label react. While protection is on, a TFalconDialog also shows
// it on its panel and disables its warning panel and its write button.
void TFalconFamilyPage::ShowProtection(bool on)
{
    if (!Desc(m_member).protection)
        return;
    QLabel *label = Label(N(QStringLiteral("SS"), QStringLiteral("LABEL")));
    label->setText(on ? QStringLiteral("Write protection is on") : QStringLiteral("Write protection is off"));
    Colour(label, on);
    if (auto *dialog = qobject_cast<TFalconDialog *>(m_dialog)) {
        QLabel *panel = dialog->Label(QStringLiteral("CFSS_Panel"));
        panel->setText(on ? QStringLiteral("on") : QStringLiteral("off"));
        Colour(panel, on);
        if (QWidget *w = dialog->root()->findChild<QWidget *>(QStringLiteral("Warning_Panel")))
            w->setEnabled(!on);
        dialog->Button(QStringLiteral("CFWrite_Button"))->setEnabled(!on);
    }
}

// Decodes the answer currently held by the link with the member's decoder and shows it.
void TFalconFamilyPage::DecodeAnswer()
{
    ShowAnswer(Desc(m_member).decode(AnswerView(sio()), TLinkHeader::From(sio())));
}

// Page controls take precedence; the dialog is searched next, and the result is null when neither
// has the name.
QWidget *TFalconFamilyPage::RowTarget(const QString &name) const
{
    if (QWidget *w = TTablePage::RowTarget(name))
        return w;
    return m_dialog ? m_dialog->root()->findChild<QWidget *>(name) : nullptr;
}

// The dialogs are ensured first so that rows for dialog controls find their widgets in ApplyAll.
void TFalconFamilyPage::ShowAnswer(const TRows &rows)
{
    EnsureDialogs();
    const TMemberDesc &d = Desc(m_member);
    const AnswerView a(sio());
    ApplyAll(rows);
    LockAfterDecode();
    // The status byte is taken at L+3. Example for the MJ, bit 0x80: status 0x81 turns protection
    // on; for the Falcon, bit 0x01, status 0x80 leaves it off. A missing length or byte also means
    // off.
    if (d.protectionBit) {
        const auto l = a.L();
        const auto st = l ? a.at(*l + 3) : std::nullopt;
        ShowProtection(st && (*st & d.protectionBit));
    }
    // The history lines are rebuilt from every decoded answer, and each date error found is
    // reported in its own message.
    if (d.history) {
        m_historyReadings.clear();
        m_history = falcon::MjHistoryLines(a, &m_historyReadings);
        for (const QString &e : falcon::MjDateErrors(a))
            ShowMessage(QStringLiteral("Error"), e);
    }
}

// When the first answer has a length the member does not accept, it waits 1000 ms, requests once
// more and decodes only an accepted answer. Success also requires the link status to be Ok at the
// end.
bool TFalconFamilyPage::ReadTwice()
{
    const QString button = N(QStringLiteral("Read"), QStringLiteral("Button"));
    const bool ok = ReadPage({.button = Button(button), .decode = [this] {
        if (falcon::Accepted(m_member, AnswerView(sio()).L())) {
            DecodeAnswer();
            return;
        }
        shell().WaitMs(1000);
        if (ReqUD2() && falcon::Accepted(m_member, AnswerView(sio()).L()))
            DecodeAnswer();
    }});
    return ok && sio().Status() == LinkStatus::Ok;
}

// Chooses the request sequence from the member's read kind; the prepare steps run before
// ReadPage's own request.
bool TFalconFamilyPage::Read()
{
    QPushButton *button = Button(N(QStringLiteral("Read"), QStringLiteral("Button")));
    switch (Desc(m_member).read) {
    case TReadKind::Repeat:
        return ReadTwice();
    case TReadKind::Once:
        return ReadPage({.button = button, .decode = [this] { DecodeAnswer(); }});
    case TReadKind::Select7F:
        return ReadPage({.button = button, .prepare = [this] {
                             // SND_UD with CI 0x51 and the byte 7F; a failed send stops the read
                             // before any request.
                             if (!SndUD(0x51, rec::Bytes({0x7F})))
                                 return false;
                             shell().WaitMs(200);
                             return true;
                         },
                         .decode = [this] { DecodeAnswer(); }});
    case TReadKind::ResetFirst:
        // The pauses of 300 ms and 500 ms surround the application reset with sub-code 00 to the
        // current address.
        return ReadPage({.button = button, .prepare = [this] {
                             shell().WaitMs(300);
                             if (!Transact([this] { sio().SndAppResetSub(shell().CurrentAddress(), 0x00); }))
                                 return false;
                             shell().WaitMs(500);
                             return true;
                         },
                         .decode = [this] {
                             if (falcon::Accepted(m_member, AnswerView(sio()).L()))
                                 DecodeAnswer();
                         }});
    }
    // Reached only for a value outside the enum.
    return false;
}

// Empty when a picker is missing or the date picker is not unlocked, so the clock is written only
// after Edit Time has been checked. The text has the form "dd?mm?yy_hh?mm".
QByteArray TFalconFamilyPage::ClockRecordBytes() const
{
    auto *date = qobject_cast<QDateEdit *>(WidgetNamed(N(QStringLiteral("AZPD"), QStringLiteral("DateTimePicker"))));
    auto *time = qobject_cast<QTimeEdit *>(WidgetNamed(N(QStringLiteral("AZPT"), QStringLiteral("DateTimePicker"))));
    if (!date || !time || !date->isEnabled())
        return {};
    const QString text = DateText(date->date()) + QLatin1Char('_') + time->time().toString(QStringLiteral("hh"))
                         + TimeSeparator() + time->time().toString(QStringLiteral("mm"));
    return DateTextToMBus(text);
}

// Empty unless the next-due picker is unlocked.
QByteArray TFalconFamilyPage::NextDueBytes() const
{
    auto *next = qobject_cast<QDateEdit *>(WidgetNamed(N(QStringLiteral("NStD"), QStringLiteral("DateTimePicker"))));
    if (!next || !next->isEnabled())
        return {};
    return DateTextToMBus(DateText(next->date()));
}

// The records of a write, in the member's order: one telegram's worth, or
// (TMP-F) one telegram each. Input errors come first, in the page's order.
TPayload TFalconFamilyPage::BuildWrite()
{
    const TMemberDesc &d = Desc(m_member);
    QLineEdit *zst = LineEdit(N(QStringLiteral("ZSt"), QStringLiteral("MaskEdit")));
    const uint8_t medium = falcon::MediumCode(ComboBox(N(QStringLiteral("Med"), QStringLiteral("ComboBox")))->currentIndex());
    // Modify is possible only on members with a volume box, and only while it is checked.
    const bool modify = d.volumeEdit && CheckBox(N(QStringLiteral("VEna"), QStringLiteral("CheckBox")))->isChecked();

    // TChecks gathers the input errors in the order of these checks; the first failure ends the
    // build before any record is made.
    TChecks c;
    const uint8_t adr = c.Address(LineEdit(N(QStringLiteral("PAdr"), QStringLiteral("MaskEdit"))));
    const QByteArray id4 = c.Bcd(LineEdit(N(QStringLiteral("ID"), QStringLiteral("MaskEdit"))), 8, QString::fromLatin1(kMsgEmptyId));
    QByteArray vol, back;
    // The counter is written whenever the member has no volume box, otherwise only while it is
    // unlocked.
    if (!d.volumeEdit || modify)
        vol = c.Bcd(zst, 8, QString::fromLatin1(kMsgEmptyCounter));
    if (modify && d.backVolume)
        back = c.Bcd(LineEdit(N(QStringLiteral("ZStr"), QStringLiteral("MaskEdit"))), 8, QString::fromLatin1(kMsgEmptyCounter));
    // The flow rate only has to be filled in; it is never written.
    if (d.flow)
        c.NotBlank(LineEdit(N(QStringLiteral("MVf"), QStringLiteral("MaskEdit"))), QString::fromLatin1(kMsgEmptyCounter));
    if (c.failed())
        return c.error();

    QList<QByteArray> records = {rec::PrimaryAddress(adr)};
    records << (!d.makerVersion.empty() ? rec::Bytes({0x07, 0x79}) + id4 + Bytes(d.makerVersion) + char(medium)
                                      : rec::IdMedium(id4, medium));
    if (!vol.isEmpty())
        records << rec::Counter(0x13, vol);
    // The backward volume record is 0C 93 3C followed by the BCD value.
    if (modify && d.backVolumeRecord)
        records << rec::Bytes({0x0C, 0x93, 0x3C}) + back;
    if (const QByteArray f = ClockRecordBytes(); !f.isEmpty())
        records << rec::DateTime(f);
    // Three forms of the next-due record: TMP-F uses C2 0F EC 7E, TMP-A uses rec::NextDue, the
    // others use 42 EC 7E.
    if (const QByteArray g = NextDueBytes(); !g.isEmpty()) {
        if (d.writeSequence)
            records << rec::Bytes({0xC2, 0x0F, 0xEC, 0x7E}) + g;
        else if (d.digitsByte)
            records << rec::NextDue(g);
        else
            records << rec::Bytes({0x42, 0xEC, 0x7E}) + g;
    }
    if (d.digitsByte) {
        // Example: 8 digits with a long telegram give 0xC0; 7 digits with a short telegram give
        // 0x00.
        const int f = (RadioButton(QStringLiteral("ZStMEW8_RadioButton"))->isChecked() ? 0x40 : 0)
                      | (RadioButton(QStringLiteral("LMEW_RadioButton"))->isChecked() ? 0x80 : 0);
        records << rec::Manufacturer({f});
    }
    // Every member except TMP-F sends all its records joined into one telegram.
    if (!d.writeSequence)
        return TPayload::Send(records.join());

    // The module's settings, one telegram each.
    if (const int mode = ComboBox(QStringLiteral("PMETF_ComboBox"))->currentIndex(); mode >= 0)
        records << rec::Bytes({0x09, 0xFF, 0x06, mode + 1});
    if (QComboBox *pv = ComboBox(QStringLiteral("PVETF_ComboBox")); pv->currentIndex() >= 0)
        records << rec::Bytes({0x0A, 0xFF, 0x07}) + DigitsToBcd(pv->currentText(), 4);
    records << rec::Bytes({0x00, 0xFF, CheckBox(QStringLiteral("MonETF_CheckBox"))->isChecked() ? 0x0C : 0x0D});
    return TPayload::SendAll(records);
}

bool TFalconFamilyPage::Write()
{
    // After the write, the page is read back with the member's own read sequence.
    TWriteSteps w;
    w.button = Button(N(QStringLiteral("Write"), QStringLiteral("Button")));
    w.readBack = [this] { Read(); };
    w.payload = [this] { return BuildWrite(); };
    // Each telegram of a sequence is evaluated by itself; a failed one does
    // not stop the others, but the write has failed.
    w.stopAtFailure = !Desc(m_member).writeSequence;
    const bool ok = WritePage(w);
    // The unlocks are cleared only after a successful write, so a failed one can be retried with
    // the same settings.
    if (ok)
        LockAfterDecode();
    return ok;
}

// Sends the member's short or long sub-code with CI 0x50. Afterwards, for an address below 255, it
// waits 300 ms and reads again so the page shows the new state.
void TFalconFamilyPage::Telegram(bool longTelegram)
{
    const uint8_t sub = longTelegram ? Desc(m_member).longSub : Desc(m_member).shortSub;
    PageCommand({.button = Button(N(longTelegram ? QStringLiteral("Slt") : QStringLiteral("Skt"), QStringLiteral("Button"))),
                 .payload = [sub] { return TPayload::Send(rec::Bytes({sub})); },
                 .ci = 0x50,
                 .after = [this] {
                     if (shell().CurrentAddress() < 255) {
                         shell().WaitMs(300);
                         Read();
                     }
                 }});
}

// After a yes, the member's erase bytes are sent with CI 0x50: 08 AA 55 on the Falcon, 80 on the
// MJ.
void TFalconFamilyPage::Erase()
{
    const TMemberDesc &d = Desc(m_member);
    if (!AskYesNo(QString::fromLatin1(d.eraseCaption),
                  QString::fromLatin1(d.eraseWhat)
                      + QStringLiteral(" will be irreversible erased to 0.\r\nDo you really want to do that ?")))
        return;
    const QByteArray data = Bytes(d.eraseData);
    PageCommand({.button = Button(N(QStringLiteral("Era"), QStringLiteral("Button"))),
                 .payload = [data] { return TPayload::Send(data); },
                 .ci = 0x50});
}

// Reads once; when the read fails or the length is none of DD, E0 or E3, it waits 2 s and reads
// again. The list window is shown even if it is still empty.
void TFalconFamilyPage::ShowMonthly()
{
    QPushButton *button = Button(N(QStringLiteral("Mo"), QStringLiteral("Button")));
    const int clockPos = Desc(m_member).monthlyClock;
    const auto isLong = [this] {
        const auto l = AnswerView(sio()).L();
        return l && (*l == 0xDD || *l == 0xE0 || *l == 0xE3);
    };
    button->setEnabled(false);
    bool ok = Read();
    if (!ok || !isLong()) {
        shell().WaitMs(2000);
        ok = Read();
    }
    QList<chart::Reading> readings;
    const QStringList lines = ok && isLong() ? falcon::MonthlyLines(AnswerView(sio()), clockPos, &readings) : QStringList();
    button->setEnabled(true);
    shell().ShowListWithChart(QStringLiteral("Monthly values"), lines,
                              chart::FromReadings(QStringLiteral("Monthly values"), readings));
}

// The end-of-month list accepts any answer, while the list with middle-of-month values needs
// length F2 and otherwise shows a message instead.
void TFalconFamilyPage::ShowTmpfList(bool withMiddle)
{
    QPushButton *button = Button(N(withMiddle ? QStringLiteral("Mo2") : QStringLiteral("Mo1"), QStringLiteral("Button")));
    button->setEnabled(false);
    const bool ok = Read();
    button->setEnabled(true);
    if (!ok)
        return;
    const AnswerView a(sio());
    if (withMiddle && a.L() != std::optional<uint8_t>(0xF2)) {
        ShowMessage(QStringLiteral("Monthly values"), QString::fromUtf8(falcon::kTmpfUserTelegram));
        return;
    }
    QList<chart::Reading> readings;
    const QStringList lines = falcon::TmpfMonthLines(a, withMiddle, &readings);
    shell().ShowListWithChart(QStringLiteral("Monthly values"), lines, chart::FromReadings(QStringLiteral("Monthly values"), readings));
}

// The old list is cleared first; Read reaches ShowAnswer through DecodeAnswer, which refills it.
// With the MJ's reset-first read, an answer of an unaccepted length is not decoded, so the list
// stays empty.
void TFalconFamilyPage::ShowMjHistory()
{
    QPushButton *button = Button(N(QStringLiteral("Mo"), QStringLiteral("Button")));
    button->setEnabled(false);
    m_history.clear();
    m_historyReadings.clear();
    const bool ok = Read();
    button->setEnabled(true);
    if (ok)
        shell().ShowListWithChart(QStringLiteral("Hist. monthly values and max. flow rate"), m_history,
                                  chart::FromReadings(QStringLiteral("Hist. monthly values"), m_historyReadings));
}

void TFalconFamilyPage::OpenSettings()
{
    EnsureDialogs();
    if (!Read()) // the Falcon reads twice when its first answer is not a data telegram
        return;
    if (QDialog *f = shell().Form(Desc(m_member).dialogForm))
        f->exec();
}

// Copies the PC's date and its time to the minute, without seconds; the pickers are not unlocked
// by this.
void TFalconFamilyPage::SetPickersFromPc()
{
    QPushButton *button = Button(N(QStringLiteral("PCAZP"), QStringLiteral("Button")));
    button->setEnabled(false);
    const QDateTime now = QDateTime::currentDateTime();
    if (auto *date = qobject_cast<QDateEdit *>(WidgetNamed(N(QStringLiteral("AZPD"), QStringLiteral("DateTimePicker")))))
        date->setDate(now.date());
    if (auto *time = qobject_cast<QTimeEdit *>(WidgetNamed(N(QStringLiteral("AZPT"), QStringLiteral("DateTimePicker")))))
        time->setTime(QTime(now.time().hour(), now.time().minute()));
    button->setEnabled(true);
}

// Creates at most one dialog. Once either exists, or the member has form 0, it returns at once;
// when the form is not available yet, a later call tries again.
void TFalconFamilyPage::EnsureDialogs()
{
    // The secondary windows are attached to the main window after the pages
    // are made: their controls are built at the first chance.
    const int form = Desc(m_member).dialogForm;
    if (form == 0 || m_dialog || m_telconf)
        return;
    QDialog *f = shell().Form(form);
    if (!f)
        return;
    if (form == 3)
        m_dialog = new TFalconDialog(shell(), this, f, this);
    else if (form == 5)
        m_dialog = new TFalconMJDialog(shell(), this, f, this);
    else if (form == 4)
        m_telconf = new TTelconfDialog(shell(), this, f);
}

// Makes one page for each descriptor, in kMembers order.
void CreateFalconPages(TShell &shell, QObject *owner)
{
    for (const TMemberDesc &d : kMembers)
        new TFalconFamilyPage(shell, owner, d.member);
}

// ---------------------------------------------------------------- connect

TConnectResult ConnectFalcon(TConnect &c)
{
    // QList::value gives 0 for an empty tab list, and no member uses tab 0, so such kinds take the
    // generic path.
    const int tab = c.kind().tabs.value(0);
    const TMemberDesc *d = nullptr;
    for (const TMemberDesc &m : kMembers)
        if (m.tab == tab)
            d = &m;
    if (!d)
        return ConnectShowAndDecode(c);
    // E.g. "ReadEF_ButtonClick" on the Falcon, the handler for the page's Read button.
    const QString readHandler = QStringLiteral("Read%1_ButtonClick").arg(QLatin1String(d->sfx));
    c.ShowFront(tab);
    c.Identity();
    switch (d->read) {
    case TReadKind::Once:
        c.Decode(tab);
        break;
    case TReadKind::Repeat: {
        // A length the member knows is decoded at once; otherwise the page
        // reads again a second later (and asks once more itself).
        const auto known = [d](uint8_t l) { return falcon::AcceptedLengths(d->member).contains(l); };
        // When the length is unknown, the page's read handler runs again, and the answer is
        // decoded once its length passes the check.
        if (known(c.L()))
            c.Decode(tab);
        else if (!c.ReadAgain([&] { c.shell().CallHandler(readHandler); }, known, [&] { c.Decode(tab); }))
            return TConnectResult::Failed;
        break;
    }
    case TReadKind::Select7F:
        // The data telegram is read after this selection; a failed selection fails the connect.
        if (!c.Select(rec::Bytes({0x7F}))) // the data telegram follows this selection
            return TConnectResult::Failed;
        c.Decode(tab);
        break;
    case TReadKind::ResetFirst:
        // The page's Read resets the meter to its data telegram first.
        c.sio().SetStatus(LinkStatus::Ok);
        if (!c.shell().CallHandler(readHandler))
            c.Decode(tab);
        else if (c.sio().Status() != LinkStatus::Ok)
            return TConnectResult::Failed;
        break;
    }
    return TConnectResult::Done;
}
