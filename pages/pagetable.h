// Declarative pages: a page is a table of its controls plus a pure decoder and
// small functions for its writes and commands. Every control's name is
// written once, as a typed handle beside the table; the table, the decoder
// rows and the write all use that handle.
//
//   // pages/quenta4.cpp
//   constexpr pt::EditRef PAdr{"PAdrQu4_MaskEdit"};
//   constexpr pt::EditRef ID{"IDQu4_MaskEdit"};
//   constexpr pt::CheckRef SS{"SSQu4_CheckBox"};
//   constexpr pt::ButtonRef ReadBtn{"ReadQu4_Button"}, WriteBtn{"WriteQu4_Button"};
//
//   const TPageTable kQuenta4{
//       .tab = 14, .caption = "Quenta&4",
//       .controls = {
//           pt::Address(PAdr),                  // "&Prim. address:", mask "!999;1; "
//           pt::Id(ID),                         // "I&D (sec. adr.):", mask "!99999999;1; "
//           pt::Check(SS, "Write protection", "Write protection").readOnly(),
//           pt::Button(ReadBtn, "&Read", "Read data"),
//           pt::Button(WriteBtn, "&Write", "Write data"),
//       },
//       .read = ReadBtn, .write = WriteBtn,     // standard Read and Write wiring
//       .decoder = DecodeQuenta4};
//
//   TRows DecodeQuenta4(const AnswerView &a, const TLinkHeader &h)   // pure
//   {
//       TRows r;
//       r.text(PAdr, a.decimal(5));
//       r.checked(SS, h.status & 0x80);
//       return r;
//   }
//
//   TQuenta4Page::TQuenta4Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kQuenta4)
//   {
//       SetWrite([this] {                         // the Write button's payload
//           TChecks c;
//           const uint8_t adr = c.Address(Widget(PAdr));
//           return c.payload(rec::PrimaryAddress(adr));
//       });
//   }
//
// Layout: the table's order. Controls with a label caption take a label and a
// field cell; check boxes and radio buttons take a field cell; `columns` pairs
// make a row; `.newRow()` starts a new one, `.wide()` spans the whole row.
// Buttons are gathered below the fields, in order, `buttonsPerRow` a row
// (`.newRow()` on a button starts a new button row). `.in("Caption")` puts
// consecutive controls with the same group into a titled box. `.beside()`
// puts a control next to the one before it in the same cell or button row.
#pragma once

#include "codec/rows.h"
#include "pages/pagebase.h"

#include <QHash>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class AnswerView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QDateEdit;

namespace pt {

// A control's objectName, typed by the widget class the table makes for it.
// Declared once as a constant beside the page table; the table's builders,
// the decoder rows (it converts to the name) and TTablePage::Widget take it,
// so a misspelt or mistyped name does not compile or is caught on the page.
template <class W> struct Ref {
    const char *name = nullptr;
    operator QString() const { return QString::fromLatin1(name); }
    bool isSet() const { return name != nullptr; }
};
using EditRef = Ref<QLineEdit>;        // MaskEdit, Edit
using ComboRef = Ref<QComboBox>;       // Combo
using CheckRef = Ref<QCheckBox>;       // Check
using RadioRef = Ref<QRadioButton>;    // Radio
using LabelRef = Ref<QLabel>;          // Static, Label
using ButtonRef = Ref<QPushButton>;    // Button
using MemoRef = Ref<QPlainTextEdit>;   // Memo
using DateRef = Ref<QDateEdit>;        // Date

enum class Kind {
    MaskEdit,   // QLineEdit with a (Delphi-notation) input mask
    Edit,       // QLineEdit without mask
    Combo,      // QComboBox (not editable)
    Check,      // QCheckBox
    Radio,      // QRadioButton
    Static,     // QLabel that shows a value (…_StaticText, …_Text)
    Label,      // QLabel with a fixed caption
    Button,     // QPushButton
    Memo,       // QPlainTextEdit (multi-line)
    Date,       // QDateEdit with a calendar popup (date pickers)
    Time,       // QTimeEdit (time pickers)
};

struct Control {
    QString name;        // objectName
    Kind kind = Kind::Edit;
    QString caption;     // text of a button, check box, radio button or label
    QString hint;        // tool tip and status tip
    QString mask;        // Delphi mask of a MaskEdit
    QStringList items;   // combo entries
    QString label;       // caption of the buddy label in front of the field (empty: none)
    QString group;       // titled box of consecutive controls
    bool isReadOnly = false;  // display only (edits read-only, boxes not clickable)
    bool isDisabled = false;  // initial state
    bool isHidden = false;    // initial state
    bool isChecked = false;   // initial state of check boxes / radio buttons
    bool startsRow = false;
    bool spansRow = false;
    bool isBeside = false;    // shares the previous control's cell (or button row)
    int initialIndex = -1;    // combo entry selected at start (-1: none)
    bool ownLabelHint = false; // the label's hint is labelTip, not the control's
    QString labelTip;

    Control &readOnly() { isReadOnly = true; return *this; }
    Control &disabled() { isDisabled = true; return *this; }
    Control &hidden() { isHidden = true; return *this; }
    Control &checked() { isChecked = true; return *this; }
    Control &newRow() { startsRow = true; return *this; }
    Control &wide() { spansRow = true; return *this; }
    Control &in(const QString &box) { group = box; return *this; }
    // Placed beside the previous control, in its cell: a field cell becomes a
    // row of widgets (with this control's label in front of it); after a
    // button the control joins that button row.
    Control &beside() { isBeside = true; return *this; }
    Control &select(int index) { initialIndex = index; return *this; }
    Control &labelHint(const QString &hint) { ownLabelHint = true; labelTip = hint; return *this; }
};

Control MaskEdit(const QString &name, const QString &delphiMask, const QString &label, const QString &hint = {});
Control Edit(const QString &name, const QString &label, const QString &hint = {});
Control Combo(const QString &name, const QStringList &items, const QString &label, const QString &hint = {});
Control Check(const QString &name, const QString &caption, const QString &hint = {});
Control Radio(const QString &name, const QString &caption, const QString &hint = {});
Control Static(const QString &name, const QString &label, const QString &hint = {});
Control Label(const QString &name, const QString &caption, const QString &hint = {});
Control Button(const QString &name, const QString &caption, const QString &hint = {});
Control Memo(const QString &name, const QString &label, const QString &hint = {});
Control Date(const QString &name, const QString &label, const QString &hint = {});
Control Time(const QString &name, const QString &label, const QString &hint = {});

// The same builders taking the control's handle.
Control MaskEdit(EditRef name, const QString &delphiMask, const QString &label, const QString &hint = {});
Control Edit(EditRef name, const QString &label, const QString &hint = {});
Control Combo(ComboRef name, const QStringList &items, const QString &label, const QString &hint = {});
Control Check(CheckRef name, const QString &caption, const QString &hint = {});
Control Radio(RadioRef name, const QString &caption, const QString &hint = {});
Control Static(LabelRef name, const QString &label, const QString &hint = {});
Control Label(LabelRef name, const QString &caption, const QString &hint = {});
Control Button(ButtonRef name, const QString &caption, const QString &hint = {});
Control Memo(MemoRef name, const QString &label, const QString &hint = {});
Control Date(DateRef name, const QString &label, const QString &hint = {});

// Presets for the controls most meters share.
extern const char *const kMaskAddress;   // "!999;1; "
extern const char *const kMaskId;        // "!99999999;1; " (also counters)
extern const char *const kMaskDate;      // "!00/00/00;1; "
extern const char *const kMaskDateTime;  // "!00/00/00_00:00;1; "
// "&Prim. address:" with the address mask.
Control Address(EditRef name, const QString &hint = QStringLiteral("Primary M-Bus address (0..250)"));
// "I&D (sec. adr.):" with the 8-digit mask.
Control Id(EditRef name, const QString &hint = QStringLiteral("Secondary address (identification number)"));
// "&Medium:" with a medium list (MediumListShort, MediumListLong, ...).
Control Medium(ComboRef name, const QStringList &items, const QString &hint = QStringLiteral("Medium"));
// A date-time (clock) or date (due date) field; locked until unlocked by the
// page's "Edit and change time" box (TTablePage::WireClock).
Control Clock(EditRef name, const QString &label, const QString &hint);
Control DueDate(EditRef name, const QString &label, const QString &hint);
// "Edit and change time" (or the page's own caption).
Control EditTime(CheckRef name, const QString &hint,
                 const QString &caption = QStringLiteral("Edit and change time"));
// "Read cloc&k of PC".
Control PcClock(ButtonRef name, const QString &hint);

} // namespace pt

// Pure decoder of a page.
using TDecoder = std::function<TRows(const AnswerView &, const TLinkHeader &)>;

struct TPageTable {
    int tab = 0;                 // TabSheet number 1..40 (0: build into the widget given to the page)
    QString caption{};           // tab caption; empty: leave the shell's caption
    std::vector<pt::Control> controls{};
    int columns = 2;             // label+field pairs a row
    int buttonsPerRow = 6;
    // Wiring of the standard buttons (unset: the page wires its own).
    pt::ButtonRef read{};        // runs TTablePage::Read
    pt::ButtonRef write{};       // runs TTablePage::Write
    // The page's decoder, registered for `tab` and used by the standard read.
    TDecoder decoder{};
};

// A page built from a table. Controls are reached by objectName.
class TTablePage : public TPageFamily {
    Q_OBJECT
public:
    // Builds the table's controls into TabSheet `table.tab` (or into `into`).
    TTablePage(TShell &shell, QObject *owner, const TPageTable &table, QWidget *into = nullptr);

    QWidget *root() const { return m_root; }

    // A control of the table by its handle.
    template <class W> W *Widget(pt::Ref<W> ref) const { return qobject_cast<W *>(WidgetNamed(ref)); }
    // Controls by objectName (names made at run time); an unknown name is a
    // programming error (asserts in debug builds, nullptr otherwise).
    QWidget *WidgetNamed(const QString &name) const;
    QLineEdit *LineEdit(const QString &name) const;
    QComboBox *ComboBox(const QString &name) const;
    QCheckBox *CheckBox(const QString &name) const;
    QRadioButton *RadioButton(const QString &name) const;
    QPushButton *Button(const QString &name) const;
    QLabel *Label(const QString &name) const;
    QPlainTextEdit *Memo(const QString &name) const;
    QDateEdit *DateEdit(const QString &name) const;
    // True when the page has a control of this name.
    bool HasControl(const QString &name) const { return m_controls.contains(name); }

    // Connects a button of the table to `handler` and registers the handler
    // with the shell under the button's name with "Click" appended
    // ("ReadQu4_Button" -> "ReadQu4_ButtonClick").
    void OnButton(const QString &buttonName, std::function<void()> handler);

    // The page's decoder: registered with the shell for the table's tab and
    // used by the standard Read (of the button `readButton` when given).
    void SetDecoder(TDecoder decoder, const QString &readButton = {});
    void DecodeNow();                            // decoder on the link's current answer
    // The decoder that the page registered with the shell for tab sheet `tab`
    // (n, or 100 + n for a second telegram) in two parts: this pure
    // function of the answer and its header, which touches no widget, and
    // the showing of its rows (Apply, and whatever else the page does with
    // them). Empty for a tab whose decoder the page does not register in
    // two parts. The fuzzer runs the rows alone on most inputs.
    TDecoder RowDecoder(int tab) const { return m_rowDecoders.value(tab); }
    QList<int> RowDecoderTabs() const { return m_rowDecoders.keys(); }
    // The control a row naming `name` reaches: one of this page's, or of the
    // tabs it shares its rows with; nullptr for a name Apply rejects.
    virtual QWidget *RowTarget(const QString &name) const;
    // Sets the rows into the controls of this page (texts through SetField,
    // so masked fields stay right-aligned and keep hex digits). A row naming
    // a control that is neither on the page nor on a shared tab is not
    // applied: it is a programming error, reported through
    // SetUnknownControlHandler's handler and returned.
    QStringList Apply(const TRows &rows);
    // Tab sheets whose controls this page's rows may set too: the pages of
    // one multi-port adapter share the values the adapter has once.
    void ShareRowsWithTabs(const QList<int> &tabs) { m_sharedTabs = tabs; }
    // Called with each name Apply does not find on its page; the default
    // asserts in debug builds and warns otherwise. Tests install their own.
    static void SetUnknownControlHandler(std::function<void(const QString &name)> handler);

    // The standard Read: ReadPage with the decoder; `prepare` as in TReadSteps.
    bool StandardRead(const QString &readButton, std::function<bool()> prepare = {});

    // The table's Read button: ReadPage with the decoder and the steps of
    // SetReadSteps, or the page's own read given to SetRead.
    bool Read();
    // The table's Write button: WritePage with the payload given to
    // SetWrite, and Read as the read-back after "Autom&. readout".
    bool Write();

protected:
    const TPageTable &table() const { return m_table; }

    // How the table's decoder shows its rows (DecodeNow and the decoder
    // registered for the table's tab): Apply unless set here.
    void SetShow(std::function<void(const TRows &)> show);
    // Registers the decoder of tab sheet `tab` as the pure `rows` and the
    // showing `show` of what it returns (Apply when empty).
    void RegisterRows(int tab, TDecoder rows, std::function<void(const TRows &)> show = {});

    // Steps of the standard Read beyond the defaults; the button and the
    // decode step are filled in when left empty.
    void SetReadSteps(TReadSteps steps);
    // The page's own Read (a sequence of requests).
    void SetRead(std::function<bool()> read);
    // The Write button's input checks and payload; `steps` for a page's own
    // CI or send (button, payload and read-back are filled in).
    void SetWrite(std::function<TPayload()> payload, TWriteSteps steps = {});
    // The Write's steps made when Write is pressed (steps that depend on the
    // device shown); button and read-back are filled in when left empty.
    void SetWriteSteps(std::function<TWriteSteps()> make);
    // A `prepare` step: at address 254 the telegram is first selected with
    // SND_UD (CI 0x51) `selector()`, followed by a 200 ms pause.
    std::function<bool()> SelectAt254(std::function<QByteArray()> selector);

    // The clock controls: `unlock` ("Edit and change time") enables the
    // `locked` fields, `pcButton` ("Read cloc&k of PC") fills `clock`.
    struct TClock {
        pt::CheckRef unlock{};
        QList<QString> locked{};
        pt::ButtonRef pcButton{};
        pt::EditRef clock{};
    };
    void WireClock(const TClock &clock);

private:
    void showRows(const TRows &rows);
    const TPageTable &m_table;
    QWidget *m_root = nullptr;
    QHash<QString, QWidget *> m_controls;
    QList<int> m_sharedTabs;
    TDecoder m_decoder;
    std::function<void(const TRows &)> m_show;
    QHash<int, TDecoder> m_rowDecoders;
    TReadSteps m_readSteps;
    std::function<bool()> m_read;
    std::function<TPayload()> m_payload;
    TWriteSteps m_writeSteps;
    std::function<TWriteSteps()> m_makeWriteSteps;
};

// The rows most meters share: the primary address from A[5], the ID from
// the header and, when `medium` is set, the medium byte A[14] through
// `mediumIndex` (MediumIndexShort, MediumIndexLong, ...).
void IdentityRows(TRows &r, const AnswerView &a, const TLinkHeader &h, pt::EditRef address, pt::EditRef id,
                  pt::ComboRef medium = {}, int (*mediumIndex)(uint8_t) = nullptr);
// The medium byte a write sends for a medium list: the selected index, 0xFF
// when none is selected.
uint8_t MediumByte(const QComboBox *box);

// Input checks of a write, in the page's order. The first failing check
// records its field and message; later checks are skipped and return
// neutral values. Finish with payload(bytes), which is the error when a
// check failed.
//
//   TChecks c;
//   const auto adr = c.Address(Widget(PAdr));
//   const auto id  = c.Id(Widget(ID));
//   return c.payload(rec::PrimaryAddress(adr) + rec::IdMedium(id, med));
class TChecks {
public:
    bool failed() const { return m_field || !m_text.isEmpty(); }
    // Records an error of `field` (first one wins).
    void Fail(QWidget *field, const QString &text);

    // Primary address 0..250: "Invalid M-Bus primary address! Valid range 0..250".
    uint8_t Address(QLineEdit *field);
    // Decimal number in [lo, hi]; blank or out of range: `message`.
    int Number(QLineEdit *field, int lo, int hi, const QString &message);
    // n digits as n/2 BCD bytes. Blank: `emptyMessage`. Hex digits A-F go
    // back only when the field still shows what the device reported;
    // otherwise, and for anything but 0-9 and blanks:
    // "Invalid digits! Only the digits 0..9 can be written.".
    QByteArray Bcd(QLineEdit *field, int digits, const QString &emptyMessage);
    // Date-time (type F, 4 bytes): "Invalid or empty current timepoint!".
    QByteArray DateTime(QLineEdit *field, const QString &message = QStringLiteral("Invalid or empty current timepoint!"));
    // Date (type G, 2 bytes): "Invalid or empty next due-date!" by default.
    QByteArray Date(QLineEdit *field, const QString &message = QStringLiteral("Invalid or empty next due-date!"));
    // The 8-digit ID: Bcd with "Empty ID number!".
    QByteArray Id(QLineEdit *field);
    // Not blank (letters or digits present).
    void NotBlank(QLineEdit *field, const QString &message);

    TPayload payload(const QByteArray &data) const;
    TPayload error() const;

private:
    QWidget *m_field = nullptr;
    QString m_text;
};

extern const char *const kMsgBadAddress; // "Invalid M-Bus primary address! Valid range 0..250"
extern const char *const kMsgEmptyId;    // "Empty ID number!"
extern const char *const kMsgEmptyCounter; // "Empty counter!"
