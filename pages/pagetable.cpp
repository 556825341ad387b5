/*
 * Builds a device page from a declarative table and moves data between its widgets and the device.
 * The pt:: factories return Control records; create() turns each one into a Qt widget, and the
 * TTablePage constructor lays the widgets out (grid cells, titled group boxes, cells shared by
 * side-by-side widgets, button rows) and registers each one by objectName. Decoders turn the
 * link's answer into rows, and Apply routes each row to a named control. Read and Write fill
 * TReadSteps/TWriteSteps from stored settings and table defaults, then run the TPageFamily
 * skeletons. TChecks validates inputs in order and keeps only the first failure, so payload()
 * reports that one error.
 */
#include "pages/pagetable.h"

#include "link/mb_sio.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "ui/controls.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QVBoxLayout>

// Input-error texts; TChecks::Address uses the first and TChecks::Id the second.
const char *const kMsgBadAddress = "Invalid M-Bus primary address! Valid range 0..250";
const char *const kMsgEmptyId = "Empty ID number!";
const char *const kMsgEmptyCounter = "Empty counter!";

namespace pt {

namespace {
// Fills only the members every kind shares; the kind-specific members (mask, items, flags) keep
// their defaults unless the caller sets them.
Control make(Kind kind, const QString &name, const QString &caption, const QString &label, const QString &hint)
{
    Control c;
    c.kind = kind;
    c.name = name;
    c.caption = caption;
    c.label = label;
    c.hint = hint;
    return c;
}
} // namespace

// The mask string is stored as given and interpreted only later, by ctl::MaskEdit in create().
Control MaskEdit(const QString &name, const QString &delphiMask, const QString &label, const QString &hint)
{
    Control c = make(Kind::MaskEdit, name, {}, label, hint);
    c.mask = delphiMask;
    return c;
}
Control Edit(const QString &name, const QString &label, const QString &hint)
{
    return make(Kind::Edit, name, {}, label, hint);
}
Control Combo(const QString &name, const QStringList &items, const QString &label, const QString &hint)
{
    Control c = make(Kind::Combo, name, {}, label, hint);
    c.items = items;
    return c;
}
Control Check(const QString &name, const QString &caption, const QString &hint)
{
    return make(Kind::Check, name, caption, {}, hint);
}
Control Radio(const QString &name, const QString &caption, const QString &hint)
{
    return make(Kind::Radio, name, caption, {}, hint);
}
Control Static(const QString &name, const QString &label, const QString &hint)
{
    return make(Kind::Static, name, {}, label, hint);
}
Control Label(const QString &name, const QString &caption, const QString &hint)
{
    return make(Kind::Label, name, caption, {}, hint);
}
Control Button(const QString &name, const QString &caption, const QString &hint)
{
    return make(Kind::Button, name, caption, {}, hint);
}
Control Memo(const QString &name, const QString &label, const QString &hint)
{
    return make(Kind::Memo, name, {}, label, hint);
}
Control Date(const QString &name, const QString &label, const QString &hint)
{
    return make(Kind::Date, name, {}, label, hint);
}

Control Time(const QString &name, const QString &label, const QString &hint)
{
    return make(Kind::Time, name, {}, label, hint);
}

// These overloads take typed name references and forward the name as a QString, so both forms
// build identical controls.
Control MaskEdit(EditRef name, const QString &delphiMask, const QString &label, const QString &hint)
{
    return MaskEdit(QString(name), delphiMask, label, hint);
}
Control Edit(EditRef name, const QString &label, const QString &hint) { return Edit(QString(name), label, hint); }
Control Combo(ComboRef name, const QStringList &items, const QString &label, const QString &hint)
{
    return Combo(QString(name), items, label, hint);
}
Control Check(CheckRef name, const QString &caption, const QString &hint) { return Check(QString(name), caption, hint); }
Control Radio(RadioRef name, const QString &caption, const QString &hint) { return Radio(QString(name), caption, hint); }
Control Static(LabelRef name, const QString &label, const QString &hint) { return Static(QString(name), label, hint); }
Control Label(LabelRef name, const QString &caption, const QString &hint) { return Label(QString(name), caption, hint); }
Control Button(ButtonRef name, const QString &caption, const QString &hint)
{
    return Button(QString(name), caption, hint);
}
Control Memo(MemoRef name, const QString &label, const QString &hint) { return Memo(QString(name), label, hint); }
Control Date(DateRef name, const QString &label, const QString &hint) { return Date(QString(name), label, hint); }

// Masks of the standard fields; the leading '!' is what makes SetField right-align a value (see
// pagebase.h).
const char *const kMaskAddress = "!999;1; ";
const char *const kMaskId = "!99999999;1; ";
const char *const kMaskDate = "!00/00/00;1; ";
const char *const kMaskDateTime = "!00/00/00_00:00;1; ";

Control Address(EditRef name, const QString &hint)
{
    return MaskEdit(name, QString::fromLatin1(kMaskAddress), QStringLiteral("&Prim. address:"), hint);
}
Control Id(EditRef name, const QString &hint)
{
    return MaskEdit(name, QString::fromLatin1(kMaskId), QStringLiteral("I&D (sec. adr.):"), hint);
}
Control Medium(ComboRef name, const QStringList &items, const QString &hint)
{
    return Combo(name, items, QStringLiteral("&Medium:"), hint);
}
// Clock and due-date fields start disabled; for a clock, the "Edit and change time" box wired by
// WireClock enables them.
Control Clock(EditRef name, const QString &label, const QString &hint)
{
    return MaskEdit(name, QString::fromLatin1(kMaskDateTime), label, hint).disabled();
}
Control DueDate(EditRef name, const QString &label, const QString &hint)
{
    return MaskEdit(name, QString::fromLatin1(kMaskDate), label, hint).disabled();
}
// The parameters come as hint, then caption, and are swapped into Check's caption, hint order.
Control EditTime(CheckRef name, const QString &hint, const QString &caption) { return Check(name, caption, hint); }
Control PcClock(ButtonRef name, const QString &hint) { return Button(name, QStringLiteral("Read cloc&k of PC"), hint); }

} // namespace pt

namespace {

// The label's objectName: the control's name with its kind replaced by "Label"
// ("PAdrQu4_MaskEdit" -> "PAdrQu4_Label").
QString labelName(const QString &control)
{
    // Everything after the last '_' is dropped; with no '_' (or only at index 0) the whole name is
    // kept: "Foo" -> "Foo_Label", "_X" -> "_X_Label".
    const qsizetype us = control.lastIndexOf(QLatin1Char('_'));
    return (us > 0 ? control.left(us) : control) + QStringLiteral("_Label");
}

// Gives combos, check boxes and radio buttons, which have no read-only mode, a display-only one:
// clicks pass through and keyboard focus is refused. The widget still looks enabled, and Apply can
// still set it.
void displayOnly(QWidget *w)
{
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setFocusPolicy(Qt::NoFocus);
}

// Returns a widget parented to `parent` but not yet placed in any layout; the disabled and hidden
// flags apply to every kind after the switch.
QWidget *create(QWidget *parent, const pt::Control &c)
{
    using pt::Kind;
    QWidget *w = nullptr;
    switch (c.kind) {
    case Kind::MaskEdit: {
        QLineEdit *e = ctl::MaskEdit(parent, c.name, c.mask, c.hint);
        e->setReadOnly(c.isReadOnly);
        w = e;
        break;
    }
    case Kind::Edit: {
        QLineEdit *e = ctl::Edit(parent, c.name, c.hint);
        e->setReadOnly(c.isReadOnly);
        w = e;
        break;
    }
    case Kind::Combo: {
        QComboBox *b = ctl::ComboBox(parent, c.name, c.items, c.hint);
        // An initialIndex past the last item leaves no entry selected; for example, with 3 items
        // an initialIndex of 5 becomes -1.
        b->setCurrentIndex(c.initialIndex < b->count() ? c.initialIndex : -1);
        if (c.isReadOnly)
            displayOnly(b);
        w = b;
        break;
    }
    case Kind::Check: {
        QCheckBox *b = ctl::CheckBox(parent, c.name, c.caption, c.hint);
        b->setChecked(c.isChecked);
        if (c.isReadOnly)
            displayOnly(b);
        w = b;
        break;
    }
    case Kind::Radio: {
        QRadioButton *b = ctl::Radio(parent, c.name, c.caption, c.hint);
        b->setChecked(c.isChecked);
        if (c.isReadOnly)
            displayOnly(b);
        w = b;
        break;
    }
    case Kind::Static: {
        QLabel *l = ctl::Label(parent, c.name, c.caption, c.hint);
        // The text stays selectable, and the minimum width keeps room for a value while the label
        // is still empty.
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setMinimumWidth(80);
        w = l;
        break;
    }
    case Kind::Label:
        w = ctl::Label(parent, c.name, c.caption, c.hint);
        break;
    case Kind::Button:
        w = ctl::Button(parent, c.name, c.caption, c.hint);
        break;
    case Kind::Memo: {
        auto *m = new QPlainTextEdit(parent);
        m->setObjectName(c.name);
        ctl::SetHint(m, c.hint);
        m->setReadOnly(c.isReadOnly);
        w = m;
        break;
    }
    case Kind::Date: {
        auto *d = new QDateEdit(parent);
        d->setObjectName(c.name);
        ctl::SetHint(d, c.hint);
        d->setCalendarPopup(true);
        w = d;
        break;
    }
    case Kind::Time: {
        auto *t = new QTimeEdit(parent);
        t->setObjectName(c.name);
        ctl::SetHint(t, c.hint);
        w = t;
        break;
    }
    }
    if (c.isDisabled)
        w->setEnabled(false);
    if (c.isHidden)
        w->setVisible(false);
    return w;
}

} // namespace

TTablePage::TTablePage(TShell &shell, QObject *owner, const TPageTable &table, QWidget *into)
    : TPageFamily(shell, owner), m_table(table)
{
    // `into` builds the table inside a given widget; otherwise it goes on the shell's TabSheet
    // `tab`, and only then is the tab caption set.
    QWidget *host = into ? into : Page(table.tab);
    if (!into && !table.caption.isEmpty())
        shell.SetTabCaption(table.tab, table.caption);

    m_root = new QWidget(host);
    m_root->setObjectName(QStringLiteral("Table%1_Panel").arg(table.tab));
    // The panel is appended to the host's existing layout when it has one, so several tables can
    // stack in one host.
    if (host->layout())
        host->layout()->addWidget(m_root);
    else
        (new QVBoxLayout(host))->addWidget(m_root);

    auto *outer = new QVBoxLayout(m_root);
    auto *fields = new QGridLayout;
    outer->addLayout(fields);
    // Button rows are collected apart from the field grid and added below it at the end, so
    // buttons always sit under all fields whatever their position in the table.
    QVBoxLayout *buttonRows = new QVBoxLayout;

    // Each column takes two grid cells (label, field), so the grid is columns*2 wide; a column
    // count of 0 or less counts as 1.
    const int columns = std::max(1, table.columns);
    int row = 0, col = 0;
    QHBoxLayout *buttonRow = nullptr;
    int buttonsInRow = 0;

    // Consecutive controls of one group share a titled box with its own grid.
    QGroupBox *box = nullptr;
    QGridLayout *boxGrid = nullptr;
    int boxRow = 0, boxCol = 0;

    // Places one control and advances the cursor (r, c). With columns = 2 (4 cells): a labelled
    // control at c = 2 fits (2+2 = 4) in cells 2 and 3; the next labelled one wraps to a new row.
    // An unlabelled control at an even c takes the field cell c+1, leaving the label cell empty,
    // and c grows by 2. A spansRow control fills the whole row, with its label in cell 0.
    const auto place = [&](QGridLayout *grid, int &r, int &c, const pt::Control &ctl, QWidget *w, QLabel *label) {
        const int cells = label ? 2 : 1;
        if (ctl.startsRow || ctl.spansRow || c + cells > columns * 2) {
            if (c > 0)
                ++r;
            c = 0;
        }
        if (ctl.spansRow) {
            if (label) {
                grid->addWidget(label, r, 0);
                grid->addWidget(w, r, 1, 1, columns * 2 - 1);
            } else {
                grid->addWidget(w, r, 0, 1, columns * 2);
            }
            ++r;
            c = 0;
            return;
        }
        if (label) {
            grid->addWidget(label, r, c);
            grid->addWidget(w, r, c + 1);
            c += 2;
        } else {
            grid->addWidget(w, r, c % 2 == 0 ? c + 1 : c);
            c += c % 2 == 0 ? 2 : 1;
        }
    };

    // The last field placed, its grid and, once a control was put beside it,
    // the row of widgets that replaced it in its cell.
    QWidget *lastField = nullptr;
    QGridLayout *lastGrid = nullptr;
    QHBoxLayout *cell = nullptr;
    bool cellStretch = false;
    bool lastInButtonRow = false;

    for (const pt::Control &c : table.controls) {
        // isBeside is honoured only when something precedes it; it then follows the previous
        // control into the button row or into its field cell.
        const bool beside = c.isBeside && (lastInButtonRow || lastField);
        const bool toButtonRow = beside ? lastInButtonRow : c.kind == pt::Kind::Button;
        QWidget *parent = m_root;
        if (beside) {
            if (!toButtonRow)
                parent = lastField->parentWidget();
        } else if (!c.group.isEmpty() && !toButtonRow) {
            // A new box opens when the group title differs from the open box's title. It starts a
            // fresh row of the main grid spanning all columns. A control with no group closes the
            // box, so a later control with the same group gets a new box; buttons and beside
            // controls leave it open.
            if (!box || box->title() != c.group) {
                box = new QGroupBox(c.group, m_root);
                boxGrid = new QGridLayout(box);
                boxRow = boxCol = 0;
                if (col > 0)
                    ++row;
                col = 0;
                fields->addWidget(box, row++, 0, 1, columns * 2);
            }
            parent = box;
        } else if (!toButtonRow) {
            box = nullptr;
        }

        QWidget *w = create(parent, c);
        m_controls.insert(c.name, w);

        QLabel *label = nullptr;
        if (!c.label.isEmpty()) {
            // The label's tooltip is labelTip when ownLabelHint is set, otherwise the control's
            // hint. The buddy lets the label's '&' mnemonic focus the field. The label is
            // registered too, so Apply can hide it along with its control.
            label = ctl::Label(parent, labelName(c.name), c.label, c.ownLabelHint ? c.labelTip : c.hint);
            label->setBuddy(w);
            if (c.isHidden)
                label->setVisible(false);
            m_controls.insert(label->objectName(), label);
        }

        if (toButtonRow) {
            // A new row starts when there is none yet, or when a button not placed beside starts a
            // row or finds the row full (buttonsPerRow). Beside widgets never start a row and are
            // not counted. The closed row gets a trailing stretch so its buttons stay left.
            if (!buttonRow || (!beside && (c.startsRow || buttonsInRow >= table.buttonsPerRow))) {
                if (buttonRow)
                    buttonRow->addStretch();
                buttonRow = new QHBoxLayout;
                buttonRows->addLayout(buttonRow);
                buttonsInRow = 0;
            }
            if (label)
                buttonRow->addWidget(label);
            buttonRow->addWidget(w);
            if (!beside)
                ++buttonsInRow;
            lastInButtonRow = true;
            continue;
        }
        lastInButtonRow = false;

        if (beside) {
            // Only the layout item is deleted, not the widget. The field moves into a horizontal
            // layout placed at the same grid position and span. When that span covers several
            // columns, a trailing stretch keeps the widgets left-packed.
            if (!cell) {
                // The previous field's cell becomes a row of widgets.
                int r = 0, cl = 0, rs = 1, cs = 1;
                const int i = lastGrid->indexOf(lastField);
                lastGrid->getItemPosition(i, &r, &cl, &rs, &cs);
                delete lastGrid->takeAt(i);
                cell = new QHBoxLayout;
                cell->addWidget(lastField);
                cellStretch = cs > 1;
                if (cellStretch)
                    cell->addStretch();
                lastGrid->addLayout(cell, r, cl, rs, cs);
            }
            // Later beside widgets go before that stretch, after the widgets already in the cell.
            int at = cell->count() - (cellStretch ? 1 : 0);
            if (label)
                cell->insertWidget(at++, label);
            cell->insertWidget(at, w);
            continue;
        }

        // Remembers the field's grid so a following beside control can find its cell; clearing
        // `cell` makes the next beside control open a new one.
        lastGrid = parent == box ? boxGrid : fields;
        if (parent == box)
            place(boxGrid, boxRow, boxCol, c, w, label);
        else
            place(fields, row, col, c, w, label);
        lastField = w;
        cell = nullptr;
    }
    if (buttonRow)
        buttonRow->addStretch();
    outer->addLayout(buttonRows);
    outer->addStretch(1);
    // An extra column after the last field column takes the spare width, so fields keep their
    // natural width.
    fields->setColumnStretch(columns * 2, 1);

    // The wiring runs after every widget exists, because buttons are looked up by name and an
    // unknown name asserts.
    if (table.decoder)
        SetDecoder(table.decoder);
    if (table.read.isSet())
        OnButton(table.read, [this] { Read(); });
    if (table.write.isSet())
        OnButton(table.write, [this] { Write(); });
}

QWidget *TTablePage::WidgetNamed(const QString &name) const
{
    // The assertion names the missing control in debug builds; otherwise an unknown name yields
    // nullptr. The typed accessors below also yield nullptr when the widget is of another class.
    QWidget *w = m_controls.value(name);
    Q_ASSERT_X(w, "TTablePage::WidgetNamed", qPrintable(name));
    return w;
}

QLineEdit *TTablePage::LineEdit(const QString &name) const { return qobject_cast<QLineEdit *>(WidgetNamed(name)); }
QComboBox *TTablePage::ComboBox(const QString &name) const { return qobject_cast<QComboBox *>(WidgetNamed(name)); }
QCheckBox *TTablePage::CheckBox(const QString &name) const { return qobject_cast<QCheckBox *>(WidgetNamed(name)); }
QRadioButton *TTablePage::RadioButton(const QString &name) const
{
    return qobject_cast<QRadioButton *>(WidgetNamed(name));
}
QPushButton *TTablePage::Button(const QString &name) const { return qobject_cast<QPushButton *>(WidgetNamed(name)); }
QLabel *TTablePage::Label(const QString &name) const { return qobject_cast<QLabel *>(WidgetNamed(name)); }
QPlainTextEdit *TTablePage::Memo(const QString &name) const
{
    return qobject_cast<QPlainTextEdit *>(WidgetNamed(name));
}
QDateEdit *TTablePage::DateEdit(const QString &name) const { return qobject_cast<QDateEdit *>(WidgetNamed(name)); }

void TTablePage::OnButton(const QString &buttonName, std::function<void()> handler)
{
    // The handler is registered with the shell under the button's name plus "Click".
    OnClick(Button(buttonName), buttonName + QStringLiteral("Click"), std::move(handler));
}

void TTablePage::SetDecoder(TDecoder decoder, const QString &readButton)
{
    m_decoder = std::move(decoder);
    // Registration with the shell happens only for a tab number above 0. The registered lambda
    // calls m_decoder through `this`, so a later SetDecoder changes what it runs; a non-empty
    // readButton is wired to StandardRead.
    if (m_table.tab > 0)
        RegisterRows(
            m_table.tab, [this](const AnswerView &a, const TLinkHeader &h) { return m_decoder(a, h); },
            [this](const TRows &rows) { showRows(rows); });
    if (!readButton.isEmpty())
        OnButton(readButton, [this, readButton] { StandardRead(readButton); });
}

void TTablePage::SetShow(std::function<void(const TRows &)> show) { m_show = std::move(show); }

void TTablePage::showRows(const TRows &rows)
{
    // A show function set by SetShow replaces Apply for this page's decoded rows.
    if (m_show)
        m_show(rows);
    else
        Apply(rows);
}

void TTablePage::RegisterRows(int tab, TDecoder rows, std::function<void(const TRows &)> show)
{
    m_rowDecoders.insert(tab, rows);
    // When the shell runs it, the decoder reads the link's current answer and header, not those
    // from registration time; without a show function the rows go to Apply.
    shell().RegisterDecoder(tab, [this, rows = std::move(rows), show = std::move(show)] {
        const TMB_Sio &link = sio();
        const TRows r = rows(AnswerView(link), TLinkHeader::From(link));
        if (show)
            show(r);
        else
            Apply(r);
    });
}

void TTablePage::DecodeNow()
{
    // Without a decoder nothing happens; otherwise the link's last answer is decoded and shown
    // right away.
    if (!m_decoder)
        return;
    const TMB_Sio &link = sio();
    showRows(m_decoder(AnswerView(link), TLinkHeader::From(link)));
}

namespace {
std::function<void(const QString &)> &unknownControlHandler()
{
    // A single function-local handler shared by every page; while it is empty, Apply asserts on an
    // unknown control.
    static std::function<void(const QString &)> handler;
    return handler;
}
} // namespace

void TTablePage::SetUnknownControlHandler(std::function<void(const QString &name)> handler)
{
    unknownControlHandler() = std::move(handler);
}

QWidget *TTablePage::RowTarget(const QString &name) const
{
    // Only this page's controls (and those of the tabs it shares): a row
    // never reaches another page.
    QWidget *w = m_controls.value(name);
    // The shared tabs are searched in order by objectName, and the first match wins.
    for (int i = 0; !w && i < m_sharedTabs.size(); ++i)
        if (QWidget *sheet = Page(m_sharedTabs.at(i)))
            w = sheet->findChild<QWidget *>(name);
    return w;
}

QStringList TTablePage::Apply(const TRows &rows)
{
    QStringList unknown;
    for (const TRow &r : rows) {
        QWidget *w = TTablePage::RowTarget(r.control);
        // An unknown name is collected, passed to the handler (or asserted), warned about and
        // skipped; the other rows still apply, and the caller gets the list.
        if (!w) {
            unknown << r.control;
            if (unknownControlHandler())
                unknownControlHandler()(r.control);
            else
                Q_ASSERT_X(false, "TTablePage::Apply: no such control on the page", qPrintable(r.control));
            qWarning("TTablePage::Apply: no control %s on the page", qPrintable(r.control));
            continue;
        }
        switch (r.prop) {
        case TProp::Text:
            // Text goes through SetField for line edits, so masks are respected; widget types not
            // listed here ignore a Text row.
            if (auto *e = qobject_cast<QLineEdit *>(w))
                SetField(e, r.value.toString());
            else if (auto *l = qobject_cast<QLabel *>(w))
                l->setText(r.value.toString());
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                b->setText(r.value.toString());
            else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
                m->setPlainText(r.value.toString());
            break;
        case TProp::Index:
            if (auto *c = qobject_cast<QComboBox *>(w))
                SetCombo(c, r.value.toInt());
            break;
        case TProp::Checked:
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                b->setChecked(r.value.toBool());
            break;
        case TProp::Enabled:
            w->setEnabled(r.value.toBool());
            break;
        case TProp::Visible:
            w->setVisible(r.value.toBool());
            // The label is looked up only among this page's own controls, by the name labelName
            // derives.
            if (QWidget *l = m_controls.value(labelName(r.control)))
                l->setVisible(r.value.toBool());
            break;
        }
    }
    return unknown;
}

bool TTablePage::StandardRead(const QString &readButton, std::function<bool()> prepare)
{
    // Default read steps plus an optional prepare step; the decode step is DecodeNow.
    TReadSteps steps;
    steps.button = Button(readButton);
    steps.prepare = std::move(prepare);
    steps.decode = [this] { DecodeNow(); };
    return ReadPage(steps);
}

void TTablePage::SetReadSteps(TReadSteps steps) { m_readSteps = std::move(steps); }
void TTablePage::SetRead(std::function<bool()> read) { m_read = std::move(read); }

void TTablePage::SetWrite(std::function<TPayload()> payload, TWriteSteps steps)
{
    m_payload = std::move(payload);
    m_writeSteps = std::move(steps);
}

bool TTablePage::Read()
{
    // A function set by SetRead replaces the whole default read. Otherwise the stored steps are
    // copied, and only missing parts are filled from the table's Read button and DecodeNow.
    if (m_read)
        return m_read();
    TReadSteps steps = m_readSteps;
    if (!steps.button && m_table.read.isSet())
        steps.button = Widget(m_table.read);
    if (!steps.decode)
        steps.decode = [this] { DecodeNow(); };
    return ReadPage(steps);
}

void TTablePage::SetWriteSteps(std::function<TWriteSteps()> make) { m_makeWriteSteps = std::move(make); }

bool TTablePage::Write()
{
    // A factory set by SetWriteSteps runs on every press, so the steps can depend on the page's
    // current state. The payload comes from SetWrite when the steps lack one. The read-back
    // defaults to this page's Read, which WritePage runs only when RAW_CheckBox is checked.
    TWriteSteps steps = m_makeWriteSteps ? m_makeWriteSteps() : m_writeSteps;
    if (!steps.button && m_table.write.isSet())
        steps.button = Widget(m_table.write);
    if (!steps.payload)
        steps.payload = m_payload;
    if (!steps.readBack)
        steps.readBack = [this] { Read(); };
    return WritePage(steps);
}

std::function<bool()> TTablePage::SelectAt254(std::function<QByteArray()> selector)
{
    // Returns a prepare step that sends the selector telegram (SndUD CI 0x51) only at address 254,
    // then pauses 200 ms. At any other address it returns true without calling the selector.
    return [this, selector = std::move(selector)] {
        if (shell().CurrentAddress() != 254)
            return true;
        if (!SndUD(0x51, selector()))
            return false;
        shell().WaitMs(200);
        return true;
    };
}

void TTablePage::WireClock(const TClock &clock)
{
    // Every locked name must exist (WidgetNamed asserts); the unlock check box then enables or
    // disables those fields.
    if (clock.unlock.isSet()) {
        QList<QWidget *> fields;
        for (const QString &name : clock.locked)
            fields << WidgetNamed(name);
        TimeEditBox(Widget(clock.unlock), fields);
    }
    if (clock.pcButton.isSet())
        OnButton(clock.pcButton, [this, clock] { ReadPcClock(Widget(clock.pcButton), Widget(clock.clock)); });
}

void IdentityRows(TRows &r, const AnswerView &a, const TLinkHeader &h, pt::EditRef address, pt::EditRef id,
                  pt::ComboRef medium, int (*mediumIndex)(uint8_t))
{
    // The address comes from position 5 of the answer, the ID from the header, and the medium from
    // position 14 through mediumIndex. The medium row is skipped when its reference is unset or no
    // mapping is given.
    r.text(address, a.decimal(5));
    r.text(id, h.idText());
    if (medium.isSet() && mediumIndex)
        r.index(medium, a.at(14), mediumIndex);
}

uint8_t MediumByte(const QComboBox *box)
{
    const int medium = box->currentIndex();
    // No selection (-1) becomes 0xFF; any other index is the byte itself, for example index 7 ->
    // 0x07.
    return uint8_t(medium < 0 ? 0xFF : medium);
}

// ------------------------------------------------------------------ checks

void TChecks::Fail(QWidget *field, const QString &text)
{
    // Only the first failure is kept, so the error box names the earliest field in check order.
    if (failed())
        return;
    m_field = field;
    m_text = text;
}

uint8_t TChecks::Address(QLineEdit *field)
{
    if (failed())
        return 0;
    const int adr = TPageFamily::FieldNumber(field);
    // A blank field, a number outside 0..250, or trimmed text that is not all digits fails. For
    // example, "12a" yields 12 from FieldNumber but fails the digit test. 253 and 254 are rejected
    // here.
    if (TPageFamily::FieldBlank(field) || adr < 0 || adr > 250
        || !TPageFamily::FieldText(field).trimmed().contains(QRegularExpression(QStringLiteral("^[0-9]+$")))) {
        Fail(field, QString::fromLatin1(kMsgBadAddress));
        return 0;
    }
    return uint8_t(adr);
}

int TChecks::Number(QLineEdit *field, int lo, int hi, const QString &message)
{
    // After an earlier failure, and on its own failure, it returns lo as a placeholder value.
    if (failed())
        return lo;
    const QString t = TPageFamily::FieldText(field).trimmed();
    bool ok = !t.isEmpty();
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            ok = false;
    // Only the first 10 digits are converted, so the qlonglong cannot overflow. Any value above
    // hi, an int, is rejected by the range test.
    const qlonglong v = ok ? t.left(10).toLongLong() : -1;
    if (!ok || v < lo || v > hi) {
        Fail(field, message);
        return lo;
    }
    return int(v);
}

QByteArray TChecks::Bcd(QLineEdit *field, int digits, const QString &emptyMessage)
{
    if (failed())
        return {};
    if (TPageFamily::FieldBlank(field)) {
        Fail(field, emptyMessage);
        return {};
    }
    const QString text = TPageFamily::FieldText(field);
    bool hex = false;
    // Blanks and digits pass; a hex letter only marks the text; any other character fails at once.
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            continue;
        if (ctl::IsHexLetter(c)) {
            hex = true;
            continue;
        }
        hex = false;
        Fail(field, QStringLiteral("Invalid digits! Only the digits 0..9 can be written."));
        return {};
    }
    // Hex digits go back only unchanged, exactly as the device reported them.
    if (hex && !ctl::ShowsDeviceText(field)) {
        Fail(field, QStringLiteral("Invalid digits! Only the digits 0..9 can be written."));
        return {};
    }
    // The result must be digits/2 bytes (8 digits -> 4 bytes); any other length from DigitsToBcd
    // fails with the same invalid-digits text.
    const QByteArray out = DigitsToBcd(text, digits);
    if (out.size() != digits / 2) {
        Fail(field, QStringLiteral("Invalid digits! Only the digits 0..9 can be written."));
        return {};
    }
    return out;
}

QByteArray TChecks::DateTime(QLineEdit *field, const QString &message)
{
    if (failed())
        return {};
    // DateTextToMBus must give 4 bytes here; any other length fails and returns an empty array.
    const QByteArray out = DateTextToMBus(TPageFamily::FieldText(field));
    if (out.size() != 4)
        Fail(field, message);
    return out.size() == 4 ? out : QByteArray();
}

QByteArray TChecks::Date(QLineEdit *field, const QString &message)
{
    if (failed())
        return {};
    // For a date alone DateTextToMBus must give 2 bytes; any other length fails and returns an
    // empty array.
    const QByteArray out = DateTextToMBus(TPageFamily::FieldText(field));
    if (out.size() != 2)
        Fail(field, message);
    return out.size() == 2 ? out : QByteArray();
}

// 8 BCD digits, giving 4 bytes; a blank field fails with kMsgEmptyId.
QByteArray TChecks::Id(QLineEdit *field) { return Bcd(field, 8, QString::fromLatin1(kMsgEmptyId)); }

void TChecks::NotBlank(QLineEdit *field, const QString &message)
{
    // Fails only the field's blankness; the content is not otherwise checked.
    if (!failed() && TPageFamily::FieldBlank(field))
        Fail(field, message);
}

TPayload TChecks::payload(const QByteArray &data) const
{
    // An earlier failure wins. With no failure, empty data is still an error, one with no field to
    // focus.
    if (failed())
        return error();
    if (data.isEmpty())
        return TPayload::Error(nullptr, QStringLiteral("Nothing to write!"));
    return TPayload::Send(data);
}

TPayload TChecks::error() const { return TPayload::Error(m_field, m_text); }
