// One-line construction of the named controls of the main window and the pages.
// Every control gets its objectName, caption, hint (tool tip and status tip)
// and, for mask edits, the edit mask converted from the Delphi notation.
#pragma once

#include <QString>
#include <QStringList>

class QAbstractButton;
class QChar;
class QObject;

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace ctl {

// Converts a Delphi edit mask ("!99/99/99_99:99;1; ") into a Qt input mask,
// with the locale's date and time separators put in place of '/' and ':'.
QString QtMask(const QString &delphiMask);

QLineEdit *MaskEdit(QWidget *parent, const QString &name, const QString &delphiMask,
                    const QString &hint = {});
QLineEdit *Edit(QWidget *parent, const QString &name, const QString &hint = {});
QPushButton *Button(QWidget *parent, const QString &name, const QString &caption,
                    const QString &hint = {});
QCheckBox *CheckBox(QWidget *parent, const QString &name, const QString &caption,
                    const QString &hint = {});
QRadioButton *Radio(QWidget *parent, const QString &name, const QString &caption,
                    const QString &hint = {});
QComboBox *ComboBox(QWidget *parent, const QString &name, const QStringList &items,
                    const QString &hint = {});
QLabel *Label(QWidget *parent, const QString &name, const QString &caption,
              const QString &hint = {});
QGroupBox *Group(QWidget *parent, const QString &name, const QString &caption,
                 const QString &hint = {});

void SetHint(QWidget *w, const QString &hint);

// Sets a value into a mask edit as Delphi does: in a field whose mask starts
// with '!' a short value is right-aligned (left-padded with blanks).
void SetMasked(QLineEdit *edit, const QString &value);

// Digit fields (masks of digit placeholders): typing takes ASCII digits only;
// a value set by SetMasked may hold hex digits A-F (identification numbers
// and counters as a device reported them), which stay exactly as set.
bool HasDigitMask(const QLineEdit *edit);
// True while the field still shows what SetMasked put there.
bool ShowsDeviceText(const QLineEdit *edit);
bool IsHexLetter(QChar c);

// The field as the program reads it: fixed width, blanks kept.
QString Text(const QLineEdit *edit);

// Makes a click into any mask edit of any window select its whole text, so
// typing replaces the old value. One filter on the application serves every
// field, present and future; calling it again does nothing.
void InstallSelectAllOnClick();

// Action controls: the buttons that start an action (a request to the
// device, as a rule). Each is disabled while its action runs; after a failure
// the main window enables all of them again (EnableAllControls). A page marks
// a button when it wires it to an action, unless the button starts disabled
// (then the page enables it when the device has what it does).
void MarkAction(QAbstractButton *button);
bool IsAction(const QObject *object);

} // namespace ctl
