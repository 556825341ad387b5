// Declarative pages: a page is a table of its controls plus a pure decoder and
// small functions for its writes and commands.
//
//   // pages/quenta4.cpp
//   const TPageTable kQuenta4{
//       .tab = 14, .caption = "&Quenta4",
//       .controls = {
//           pt::MaskEdit("PAdrQu4_MaskEdit", "!999;1; ", "&Prim. address:", "Primary M-Bus address"),
//           pt::MaskEdit("IDQu4_MaskEdit", "!99999999;1; ", "I&D (sec. adr.):", "Secondary address"),
//           pt::Combo("MedQu4_ComboBox", MediumListShort(), "&Medium:", "Medium"),
//           pt::Check("SSQu4_CheckBox", "Write protection", "Write protection").readOnly(),
//           pt::Button("ReadQu4_Button", "&Read", "Read data"),
//           pt::Button("WriteQu4_Button", "&Write", "Write data"),
//       }};
//
//   TRows DecodeQuenta4(const AnswerView &a, const TLinkHeader &h);   // pure
//
//   TQuenta4Page::TQuenta4Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kQuenta4)
//   {
//       SetDecoder(DecodeQuenta4);                        // Read button + shell.Decode(14)
//       OnButton("WriteQu4_Button", [this] { Write(); });   // handler "WriteQu4_ButtonClick"
//   }
//
// Layout: the table's order. Controls with a label caption take a label and a
// field cell; check boxes and radio buttons take a field cell; `columns` pairs
// make a row; `.newRow()` starts a new one, `.wide()` spans the whole row.
// Buttons are gathered below the fields, in order, `buttonsPerRow` a row
// (`.newRow()` on a button starts a new button row). `.group("Caption")` puts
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

} // namespace pt

struct TPageTable {
    int tab = 0;                 // TabSheet number 1..40 (0: build into `form` instead)
    QString caption{};           // tab caption; empty: leave the shell's caption
    std::vector<pt::Control> controls{};
    int columns = 2;             // label+field pairs a row
    int buttonsPerRow = 6;
};

// Pure decoder of a page.
using TDecoder = std::function<TRows(const AnswerView &, const TLinkHeader &)>;

// A page built from a table. Controls are reached by objectName.
class TTablePage : public TPageFamily {
    Q_OBJECT
public:
    // Builds the table's controls into TabSheet `table.tab` (or into `into`).
    TTablePage(TShell &shell, QObject *owner, const TPageTable &table, QWidget *into = nullptr);

    QWidget *root() const { return m_root; }

    // Controls by objectName; an unknown name is a programming error (asserts
    // in debug builds, nullptr otherwise).
    QWidget *W(const QString &name) const;
    QLineEdit *E(const QString &name) const;
    QComboBox *C(const QString &name) const;
    QCheckBox *X(const QString &name) const;
    QRadioButton *R(const QString &name) const;
    QPushButton *B(const QString &name) const;
    QLabel *L(const QString &name) const;
    QPlainTextEdit *M(const QString &name) const;
    QDateEdit *D(const QString &name) const;

    // Connects a button of the table to `handler` and registers the handler
    // with the shell under the button's name with "Click" appended
    // ("ReadQu4_Button" -> "ReadQu4_ButtonClick").
    void OnButton(const QString &buttonName, std::function<void()> handler);

    // The page's decoder: registered with the shell for the table's tab
    // (and for `extraDecoderNumbers`, e.g. 100 + tab for a second telegram),
    // and used by the standard Read of the button `readButton` when given.
    void SetDecoder(TDecoder decoder, const QString &readButton = {});
    void DecodeNow();                            // decoder on the link's current answer
    // Sets the rows into the controls (texts through SetField, so masked
    // fields stay right-aligned and keep hex digits).
    void Apply(const TRows &rows);

    // The standard Read: ReadPage with the decoder; `prepare` as in TReadSteps.
    bool StandardRead(const QString &readButton, std::function<bool()> prepare = {});

protected:
    const TPageTable &table() const { return m_table; }

private:
    const TPageTable &m_table;
    QWidget *m_root = nullptr;
    QHash<QString, QWidget *> m_controls;
    TDecoder m_decoder;
};

// Input checks of a write, in the page's order. The first failing check
// records its field and message; later checks are skipped and return
// neutral values. Finish with payload(bytes), which is the error when a
// check failed.
//
//   TChecks c;
//   const auto adr = c.Address(E("PAdrQu4_MaskEdit"));
//   const auto id  = c.Bcd(E("IDQu4_MaskEdit"), 8, kMsgEmptyId);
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
