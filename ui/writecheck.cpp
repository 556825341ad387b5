/*
 * Keeps the write evidence of each followed control in dynamic Qt properties on the control
 * itself: the device's value, the user's last value, the edited and different flags, and the look
 * the control had before a mark. Follow connects each control kind's signals so that a change by
 * the program records the device's value and clears marks, while a change by the user marks the
 * field as edited when its value differs from the device's. Refresh resynchronises after a decoder
 * filled a page with its signals blocked. Edited collects the changes, and Verify compares them
 * after the read-back and sets or clears the marks.
 */
#include "ui/writecheck.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVariant>

namespace writecheck {

namespace {

// Properties kept on each followed control.
const char *const kWatched = "tessamWatched";
const char *const kDevice = "tessamDeviceValue";   // the value the program put there last
// True while the field shows the edited highlight.
const char *const kEdited = "tessamEdited";
const char *const kDifferent = "tessamDifferent";
// Set by textEdited so that the next textChanged counts as the user's change.
const char *const kUserPending = "tessamUserPending";
const char *const kUser = "tessamUserValue";        // the value after the user's last change
const char *const kMarked = "tessamMarkedValue";    // the value a difference mark was set for
// The look before any mark: these properties are valid only while a mark is shown.
const char *const kSavedStyle = "tessamSavedStyle";
const char *const kSavedTip = "tessamSavedTip";
const char *const kSavedStatus = "tessamSavedStatus";

const char *const kEditedStyle = "background-color: #fff2b3;";
const char *const kDifferentStyle = "border: 2px solid #d40000;";

// Any echo mode other than Normal counts as secret, as does the explicit property; such fields are
// never followed.
bool IsSecret(const QWidget *w)
{
    if (w->property("tessamSecret").toBool())
        return true;
    const auto *e = qobject_cast<const QLineEdit *>(w);
    return e && e->echoMode() != QLineEdit::Normal;
}

// Buttons give "checked" or "unchecked"; widgets of any other kind give an empty string.
QString ValueOf(const QWidget *w)
{
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (const auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    if (const auto *d = qobject_cast<const QDateTimeEdit *>(w))
        return d->text();
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    return QString();
}

// Only these three kinds are compared by Verify; buttons are not.
bool Compared(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w)
        || qobject_cast<const QDateTimeEdit *>(w);
}

// Two clock texts a few minutes apart are the same clock: the device's clock
// went on between the write and the read-back.
bool SameValue(const QWidget *w, const QString &a, const QString &b)
{
    if (a.trimmed() == b.trimmed())
        return true;
    if (const auto *d = qobject_cast<const QDateTimeEdit *>(w)) {
        const QDateTime x = QDateTime::fromString(a, d->displayFormat());
        const QDateTime y = QDateTime::fromString(b, d->displayFormat());
        // Both texts must parse with the field's display format, lie at most 300 seconds apart,
        // and the format must contain 'm'. For example, "10:00" and "10:04" match but "10:00" and
        // "10:06" do not; a date-only format such as "dd.MM.yyyy" never matches differing texts.
        return x.isValid() && y.isValid() && qAbs(x.secsTo(y)) <= 300 && d->displayFormat().contains(QLatin1Char('m'));
    }
    return false;
}

void SaveLook(QWidget *w)
{
    // The look is saved only when none is saved, so a marked look is never saved over the
    // original.
    if (!w->property(kSavedStyle).isValid()) {
        w->setProperty(kSavedStyle, w->styleSheet());
        w->setProperty(kSavedTip, w->toolTip());
        w->setProperty(kSavedStatus, w->statusTip());
    }
}

void RestoreLook(QWidget *w)
{
    if (!w->property(kSavedStyle).isValid())
        return;
    w->setStyleSheet(w->property(kSavedStyle).toString());
    w->setToolTip(w->property(kSavedTip).toString());
    w->setStatusTip(w->property(kSavedStatus).toString());
    // The saved properties are cleared so that the next SaveLook captures the current look.
    w->setProperty(kSavedStyle, QVariant());
    w->setProperty(kSavedTip, QVariant());
    w->setProperty(kSavedStatus, QVariant());
}

void ShowEdited(QWidget *w, bool edited)
{
    w->setProperty(kEdited, edited);
    w->setProperty(kDifferent, false);
    // The look is restored first so the highlight is appended to the original style sheet instead
    // of stacking on an earlier mark.
    RestoreLook(w);
    if (edited) {
        SaveLook(w);
        w->setStyleSheet(w->property(kSavedStyle).toString() + QLatin1String(kEditedStyle));
    }
}

void ShowDifferent(QWidget *w, const QString &hint)
{
    // The marked value lets Refresh notice a later change by the program.
    w->setProperty(kMarked, ValueOf(w));
    w->setProperty(kEdited, false);
    w->setProperty(kDifferent, true);
    RestoreLook(w);
    SaveLook(w);
    w->setStyleSheet(w->property(kSavedStyle).toString() + QLatin1String(kDifferentStyle));
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

// The program changed the value: it is the device's now.
void ProgramChanged(QWidget *w)
{
    w->setProperty(kDevice, ValueOf(w));
    // The look is only touched when a mark is present.
    if (w->property(kEdited).toBool() || w->property(kDifferent).toBool())
        ShowEdited(w, false);
}

// The user changed the value.
void UserChanged(QWidget *w)
{
    w->setProperty(kUser, ValueOf(w));
    const QVariant device = w->property(kDevice);
    // A field with no recorded device value counts as edited, and typing back the device's value
    // clears the highlight.
    ShowEdited(w, !device.isValid() || ValueOf(w) != device.toString());
}

QString NameOf(QWidget *w)
{
    // The name comes from a label on the same page whose buddy is this control, with '&' and a
    // trailing ':' removed (for example "&Prim. address:" gives "Prim. address"). Failing that, a
    // button's text is used, and then the objectName.
    const QWidget *page = PageOf(w);
    if (page)
        for (const QLabel *l : page->findChildren<QLabel *>())
            if (l->buddy() == w && !l->text().isEmpty()) {
                QString t = l->text();
                t.remove(QLatin1Char('&'));
                if (t.endsWith(QLatin1Char(':')))
                    t.chop(1);
                return t.trimmed();
            }
    if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        return b->text().remove(QLatin1Char('&'));
    return w->objectName();
}

// Before the user touches a field that is not edited, it shows the device's
// value (decoders may fill fields with their signals blocked).
class TTouchFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::FocusIn:
            // Pressing a key or the mouse, or focusing a field that is not edited, takes its
            // current value as the device's. This catches values set while signals were blocked.
            if (auto *w = qobject_cast<QWidget *>(watched); w && !w->property(kEdited).toBool())
                w->setProperty(kDevice, ValueOf(w));
            break;
        default:
            break;
        }
        // Returning false lets every event through unchanged.
        return false;
    }
};

TTouchFilter *TouchFilter()
{
    // One filter serves all controls; it is created on the first Follow and is parented to qApp,
    // which must exist by then.
    static TTouchFilter *filter = new TTouchFilter(qApp);
    return filter;
}

void Follow(QWidget *w)
{
    // Skipping followed and secret controls makes Watch idempotent.
    if (w->property(kWatched).toBool() || IsSecret(w))
        return;
    w->setProperty(kWatched, true);
    w->installEventFilter(TouchFilter());
    w->setProperty(kDevice, ValueOf(w));
    // Using the control as the context ends the connections when the control is destroyed.
    QObject *ctx = w;
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        // A user's edit sends textEdited before textChanged.
        QObject::connect(e, &QLineEdit::textEdited, ctx, [w] { w->setProperty(kUserPending, true); });
        QObject::connect(e, &QLineEdit::textChanged, ctx, [w] {
            if (w->property(kUserPending).toBool()) {
                w->setProperty(kUserPending, false);
                UserChanged(w);
            } else {
                // A textChanged without a preceding textEdited comes from the program.
                ProgramChanged(w);
            }
        });
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // A choice from the list sends the change first, then "activated".
        QObject::connect(c, &QComboBox::currentIndexChanged, ctx, [w] { ProgramChanged(w); });
        QObject::connect(c, &QComboBox::activated, ctx, [w] { UserChanged(w); });
        // In an editable combo box, typing in its line edit counts as the user's change.
        if (c->isEditable() && c->lineEdit()) {
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, ctx, [w] { UserChanged(w); });
        }
    } else if (auto *d = qobject_cast<QDateTimeEdit *>(w)) {
        // No signal tells the user's change from the program's: a change while
        // the field has the focus is the user's.
        QObject::connect(d, &QDateTimeEdit::dateTimeChanged, ctx, [w] {
            if (w->hasFocus())
                UserChanged(w);
            else
                ProgramChanged(w);
        });
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        // A click sends toggled first, then clicked.
        QObject::connect(b, &QAbstractButton::toggled, ctx, [w] { ProgramChanged(w); });
        QObject::connect(b, &QAbstractButton::clicked, ctx, [w] { UserChanged(w); });
    }
}

} // namespace

QWidget *PageOf(QWidget *control)
{
    QWidget *w = control;
    // The walk stops at the widget whose parent is a QStackedWidget, or else at the top widget; a
    // null control gives null.
    while (w && w->parentWidget() && !qobject_cast<QStackedWidget *>(w->parentWidget()))
        w = w->parentWidget();
    return w;
}

void Watch(QWidget *page)
{
    if (!page)
        return;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (qobject_cast<QLineEdit *>(w) && qobject_cast<QComboBox *>(w->parentWidget()))
            continue; // the combo box's own line
        // Line edits inside combo boxes and spin boxes, including date edits, are skipped; their
        // owner is followed instead.
        if (qobject_cast<QLineEdit *>(w) && qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
            continue;
        const auto *b = qobject_cast<QAbstractButton *>(w);
        // Of the buttons, only checkable ones are followed.
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QDateTimeEdit *>(w)
            || (b && b->isCheckable()))
            Follow(w);
    }
}

void Refresh(QWidget *page)
{
    if (!page)
        return;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->property(kWatched).toBool())
            continue;
        const QString now = ValueOf(w);
        if (w->property(kEdited).toBool()) {
            // An edited field keeps its mark while its value still equals the user's last value.
            if (now != w->property(kUser).toString())
                ProgramChanged(w); // a decoder replaced the user's value
        } else if (w->property(kDifferent).toBool()) {
            if (now != w->property(kMarked).toString())
                ProgramChanged(w);
        } else {
            // For an unmarked field, the current value becomes the device's.
            w->setProperty(kDevice, now);
        }
    }
}

QList<TFieldChange> Edited(QWidget *page)
{
    QList<TFieldChange> out;
    if (!page)
        return out;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->property(kWatched).toBool() || !w->property(kEdited).toBool() || IsSecret(w))
            continue;
        const QString device = w->property(kDevice).toString(), now = ValueOf(w);
        // A field marked as edited whose value equals the device's again is not listed.
        if (now == device)
            continue;
        out << TFieldChange{w, NameOf(w), device, now};
    }
    return out;
}

QStringList ChangeLines(const QList<TFieldChange> &changes)
{
    QStringList lines;
    for (const TFieldChange &c : changes)
        lines << QStringLiteral("%1: %2 -> %3").arg(c.name, c.device.trimmed(), c.written.trimmed());
    return lines;
}

QStringList Verify(const QList<TFieldChange> &written)
{
    QStringList out;
    for (const TFieldChange &c : written) {
        QWidget *w = c.control;
        // Deleted controls (a null QPointer) and buttons are skipped, so buttons keep their edited
        // highlight.
        if (!w || !Compared(w))
            continue;
        const QString now = ValueOf(w);
        if (SameValue(w, c.written, now)) {
            // On a match, the read-back value becomes the device's and the marks are cleared.
            w->setProperty(kDevice, now);
            ShowEdited(w, false);
            continue;
        }
        const QString hint = QStringLiteral("written %1, device reports %2").arg(c.written.trimmed(), now.trimmed());
        // The hint replaces the tool tip and status tip until the next change restores them.
        ShowDifferent(w, hint);
        out << QStringLiteral("%1: %2").arg(c.name, hint);
    }
    return out;
}

bool IsEdited(const QWidget *control) { return control && control->property(kEdited).toBool(); }
bool IsDifferent(const QWidget *control) { return control && control->property(kDifferent).toBool(); }

} // namespace writecheck
