/*
 * Builds named Qt controls with hints, and turns edit masks written in Delphi notation into Qt
 * input masks. MaskEdit converts the mask; when it holds only digit placeholders it swaps them for
 * hex placeholders and adds TDigitValidator, and it records that choice and the right-align flag
 * as dynamic properties on the edit. SetMasked reads those properties to pad a value, then stores
 * what it set under kDeviceText, which the validator and ShowsDeviceText compare against later. A
 * hex letter is therefore accepted only when it came in through SetMasked. An application-wide
 * event filter selects a mask edit's text on click, and MarkAction and IsAction tag buttons
 * through a property.
 */
#include "ui/controls.h"

#include "codec/separators.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

namespace ctl {

namespace {
// Name of the dynamic property MaskEdit sets when the Delphi mask begins with '!'; SetMasked reads
// it to decide whether to left-pad.
const char *kRightAlign = "tessamRightAlign";

// Sets the object name and hint on a new widget and returns it with its own type, so each factory
// below stays a single expression.
template <typename W>
W *named(W *w, const QString &name, const QString &hint)
{
    w->setObjectName(name);
    SetHint(w, hint);
    return w;
}
}

// The same text serves as both the tool tip and the status-bar tip.
void SetHint(QWidget *w, const QString &hint)
{
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

// Worked example: "!99:99;1;_" splits at the first ';' into "!99:99" and "1;_", so blank becomes
// '_'. The '!' is dropped, each '9' becomes '0' (Delphi and Qt give '0' and '9' opposite
// meanings), and ':' becomes the time separator, giving "00:00;_" when that separator is ':'.
QString QtMask(const QString &delphiMask)
{
    // Delphi: "mask;saveLiterals;blank". Qt: "mask;blank".
    QString mask = delphiMask;
    QChar blank = QLatin1Char(' ');
    const int first = mask.indexOf(QLatin1Char(';'));
    if (first >= 0) {
        const QString rest = mask.mid(first + 1);
        mask = mask.left(first);
        const int second = rest.indexOf(QLatin1Char(';'));
        // The blank character is taken only when the third field has a character; otherwise it
        // stays a space.
        if (second >= 0 && second + 1 < rest.size())
            blank = rest.at(second + 1);
    }
    // These are characters Qt reads as placeholders or meta characters, so a literal copy of any
    // of them must be written with a backslash.
    static const QString qtSpecial = QStringLiteral("AaNnXx90DdHhBb#><!\\[]{}");
    QString out;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        switch (c.unicode()) {
        case '!': break; // "blanks lead": handled by SetMasked
        case '9': out += QLatin1Char('0'); break;
        case '0': out += QLatin1Char('9'); break;
        case '#': out += QLatin1Char('#'); break;
        case 'L': out += QLatin1Char('A'); break;
        case 'l': out += QLatin1Char('a'); break;
        case 'A': out += QLatin1Char('N'); break;
        case 'a': out += QLatin1Char('n'); break;
        case 'C': out += QLatin1Char('X'); break;
        case 'c': out += QLatin1Char('x'); break;
        case '>': out += QLatin1Char('>'); break;
        // A Delphi "<>" pair turns case conversion off, which is Qt's '!'; both characters are
        // consumed. A lone '<' keeps its lowercase meaning.
        case '<':
            if (i + 1 < mask.size() && mask.at(i + 1) == QLatin1Char('>')) {
                out += QLatin1Char('!');
                ++i;
            } else {
                out += QLatin1Char('<');
            }
            break;
        // The separator is read when the mask is converted, so a field keeps the separator that
        // was current when it was built.
        case '/': {
            const QChar sep = DateSeparator();
            if (qtSpecial.contains(sep))
                out += QLatin1Char('\\');
            out += sep;
            break;
        }
        case ':': {
            const QChar sep = TimeSeparator();
            if (qtSpecial.contains(sep))
                out += QLatin1Char('\\');
            out += sep;
            break;
        }
        // An escaped Delphi character stays literal and is escaped again for Qt; a backslash at
        // the very end of the mask is dropped.
        case '\\':
            if (i + 1 < mask.size()) {
                ++i;
                out += QLatin1Char('\\');
                out += mask.at(i);
            }
            break;
        // Any other character is a literal, escaped when Qt would read it as a placeholder; for
        // example 'D' becomes "\D".
        default:
            if (qtSpecial.contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    // The ";blank" suffix is always appended, even when the Delphi mask had no fields after the
    // mask itself.
    return out + QLatin1Char(';') + blank;
}

namespace {
const char *kDeviceText = "tessamDeviceText";

// A digit mask (Qt placeholders 0, 9 and # only, literals aside) gets hex
// placeholders, so a value a device reported with hex digits A-F shows
// exactly as read; the validator keeps typing to ASCII digits.
bool isDigitMask(const QString &qtMask)
{
    // Drops the ";blank" suffix that QtMask always appends. Escaped characters are skipped, so a
    // literal such as "\A" does not disqualify the mask. A mask with no '0' or '9' returns false.
    const QString m = qtMask.left(qtMask.lastIndexOf(QLatin1Char(';')));
    bool digits = false;
    for (qsizetype i = 0; i < m.size(); ++i) {
        const QChar c = m.at(i);
        if (c == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('0') || c == QLatin1Char('9'))
            digits = true;
        else if (QStringLiteral("AaNnXxDdHhBb").contains(c))
            return false;
    }
    return digits;
}

// Optional '0' becomes optional hex 'h' and required '9' becomes required hex 'H'; escapes are
// copied as pairs and everything from ';' on is copied unchanged. For example "00:00;_" becomes
// "hh:hh;_".
QString hexPlaceholders(const QString &qtMask)
{
    QString out;
    for (qsizetype i = 0; i < qtMask.size(); ++i) {
        const QChar c = qtMask.at(i);
        if (c == QLatin1Char(';')) {
            out += qtMask.mid(i);
            break;
        }
        if (c == QLatin1Char('\\') && i + 1 < qtMask.size()) {
            out += c;
            out += qtMask.at(++i);
            continue;
        }
        if (c == QLatin1Char('0'))
            out += QLatin1Char('h');
        else if (c == QLatin1Char('9'))
            out += QLatin1Char('H');
        else
            out += c;
    }
    return out;
}

// Created with the edit as its parent, so it can read the text SetMasked recorded on that edit.
class TDigitValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &text, int &) const override
    {
        const QString device = parent() ? parent()->property(kDeviceText).toString() : QString();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // The mask has already placed blanks and literals, so only letters and non-ASCII
            // characters need the position check below.
            if (c.unicode() < 128 && !c.isLetter())
                continue; // ASCII digits, blanks, signs and the mask's literals
            // Hex digits stay only where the device reported them.
            if (i < device.size() && device.at(i) == c && IsHexLetter(c))
                continue;
            // For example, with device text "12AB", changing the last character to 'C' makes the
            // whole text Invalid because 'C' does not match 'B' at that position.
            return Invalid;
        }
        return Acceptable;
    }
};
} // namespace

bool IsHexLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// Both the validator and the property are required, so an ordinary edit that happens to have a
// validator does not count.
bool HasDigitMask(const QLineEdit *edit) { return edit->validator() && edit->property("tessamDigitMask").toBool(); }

// A field SetMasked never touched has no such property and reports false.
bool ShowsDeviceText(const QLineEdit *edit)
{
    const QVariant d = edit->property(kDeviceText);
    return d.isValid() && d.toString() == edit->displayText();
}

// The original Delphi notation is kept in the "delphiMask" property next to the converted mask.
QLineEdit *MaskEdit(QWidget *parent, const QString &name, const QString &delphiMask, const QString &hint)
{
    auto *e = named(new QLineEdit(parent), name, hint);
    const QString qtMask = QtMask(delphiMask);
    if (isDigitMask(qtMask)) {
        e->setInputMask(hexPlaceholders(qtMask));
        e->setValidator(new TDigitValidator(e));
        e->setProperty("tessamDigitMask", true);
    } else {
        e->setInputMask(qtMask);
    }
    // The flag comes from the Delphi mask, because QtMask drops the '!'.
    e->setProperty(kRightAlign, delphiMask.startsWith(QLatin1Char('!')));
    e->setProperty("delphiMask", delphiMask);
    return e;
}

QLineEdit *Edit(QWidget *parent, const QString &name, const QString &hint)
{
    return named(new QLineEdit(parent), name, hint);
}

QPushButton *Button(QWidget *parent, const QString &name, const QString &caption, const QString &hint)
{
    return named(new QPushButton(caption, parent), name, hint);
}

QCheckBox *CheckBox(QWidget *parent, const QString &name, const QString &caption, const QString &hint)
{
    return named(new QCheckBox(caption, parent), name, hint);
}

QRadioButton *Radio(QWidget *parent, const QString &name, const QString &caption, const QString &hint)
{
    return named(new QRadioButton(caption, parent), name, hint);
}

QComboBox *ComboBox(QWidget *parent, const QString &name, const QStringList &items, const QString &hint)
{
    auto *c = named(new QComboBox(parent), name, hint);
    c->addItems(items);
    return c;
}

QLabel *Label(QWidget *parent, const QString &name, const QString &caption, const QString &hint)
{
    return named(new QLabel(caption, parent), name, hint);
}

QGroupBox *Group(QWidget *parent, const QString &name, const QString &caption, const QString &hint)
{
    return named(new QGroupBox(caption, parent), name, hint);
}

// Example: a right-aligned field that displays 8 characters when empty turns "123" into five
// blanks followed by "123". Values of full width or longer, and empty values, are left as they
// are.
void SetMasked(QLineEdit *edit, const QString &value)
{
    QString v = value;
    if (edit->property(kRightAlign).toBool() && !edit->inputMask().isEmpty()) {
        // Width of the field: what an empty field displays.
        const QString saved = edit->text();
        edit->clear();
        const int width = edit->displayText().size();
        edit->setText(saved);
        if (!v.isEmpty() && v.size() < width)
            v = QString(width - v.size(), QLatin1Char(' ')) + v;
    }
    // What the device (or the program) put there: the validator lets these
    // hex digits stand while typing elsewhere is limited to the mask, and a
    // write sends them back only while the field is unchanged (an edited
    // field with hex digits is refused). Known before the text is set, so
    // the field counts as valid input.
    edit->setProperty(kDeviceText, v);
    edit->setText(v);
    // When the mask reshapes the value, the shown text is stored again, so the property matches
    // what ShowsDeviceText and the validator compare against.
    if (edit->displayText() != v) {
        edit->setProperty(kDeviceText, edit->displayText());
        edit->setText(edit->displayText());
    }
}

// displayText keeps the blanks and mask literals, which text() would leave out.
QString Text(const QLineEdit *edit) { return edit->displayText(); }

namespace {
class TSelectAllOnClick : public QObject {
public:
    using QObject::QObject;
    // Returns false in every case, so the click still reaches the edit in the normal way.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *edit = qobject_cast<QLineEdit *>(watched);
            auto *me = static_cast<QMouseEvent *>(event);
            if (edit && me->button() == Qt::LeftButton && !edit->inputMask().isEmpty() && edit->isEnabled()) {
                // After the click has placed the cursor.
                QPointer<QLineEdit> guard(edit);
                QTimer::singleShot(0, edit, [guard] {
                    if (guard)
                        guard->selectAll();
                });
            }
        }
        return false;
    }
};
}

void InstallSelectAllOnClick()
{
    // The application property records that the filter is installed, so later calls return early;
    // with no application object nothing is installed.
    if (!qApp || qApp->property("tessamSelectAll").toBool())
        return;
    qApp->installEventFilter(new TSelectAllOnClick(qApp));
    qApp->setProperty("tessamSelectAll", true);
}

namespace {
constexpr char kActionProperty[] = "tessamAction";
}

void MarkAction(QAbstractButton *button) { button->setProperty(kActionProperty, true); }

// An object that was never marked has no property, which converts to false.
bool IsAction(const QObject *object) { return object->property(kActionProperty).toBool(); }

} // namespace ctl
