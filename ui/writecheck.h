// Write evidence: which fields of a page the technician changed since the
// device filled them, and whether the device reports what a Write sent.
//
// Watch(page) follows every input control below the page. A change made by
// the program (a decoder filling the page) is the device's value; a change
// made by the user (typing, choosing from a list, clicking a box) marks the
// field as edited and shows it highlighted until the device's value replaces
// it. Edited(page) lists the edited fields whose value differs from the
// device's; Verify() compares those written values with what the page shows
// after its read-back: a field that came back different gets a red frame and
// the hint "written X, device reports Y" (the control's own hint returns with
// the next change).
//
// Text fields, lists and date fields are compared; check boxes and radio
// buttons are highlighted when edited but not compared (many are options of
// the write itself, such as "Edit and change time"). Fields in password mode
// and fields marked secret (property "tessamSecret") are never listed, so a
// key never reaches the log or a message.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace writecheck {

struct TFieldChange {
    QPointer<QWidget> control;
    QString name;     // the field's label (without '&'), else its objectName
    QString device;   // what the device reported last
    QString written;  // what the field held when the write was sent
};

// Follows every input control below page (idempotent; call again after
// controls were added).
void Watch(QWidget *page);
// After the program filled the page (a decoder, perhaps with its signals
// blocked): fields not edited take their values as the device's, and edited
// fields whose value the program replaced lose their marks.
void Refresh(QWidget *page);
// The tab page (or top window) a control sits on.
QWidget *PageOf(QWidget *control);

// Edited fields of the page whose value differs from the device's, in the
// page's order.
QList<TFieldChange> Edited(QWidget *page);
// One line a change: "Prim. address: 5 -> 7".
QStringList ChangeLines(const QList<TFieldChange> &changes);

// After the read-back: the fields whose value now differs from what was
// written are marked; the others lose their marks. Returns one text a
// difference: "ID (sec. adr.): written 12345678, device reports 12345670".
QStringList Verify(const QList<TFieldChange> &written);

// True while the field is marked as edited / as differing after a write.
bool IsEdited(const QWidget *control);
bool IsDifferent(const QWidget *control);

} // namespace writecheck
