// Readout selection for any meter, from the records view: "Application
// reset..." (CI 0x50 with a sub-code) and "Select for readout..." (CI 0x51
// with the global readout request or chosen records). Some meters send their
// full data only after one of them; "Read all telegrams" then reads it.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The sub-code groups of an application reset (the upper four bits: the
// telegram type; the lower four: the telegram number), with their names.
QList<QPair<int, QString>> AppResetSubCodes();

// Records of a readout selection from hex text ("7F", "08 06 08 13"):
// empty (with a reason) when the text is not whole hex bytes or longer than
// an SND_UD can carry.
QByteArray SelectionFromHex(const QString &text, QString *error);

// "Application reset": the sub-code (AppResetSub_Box: "(no sub-code)" or a
// group) and the telegram number (AppResetTelegram_SpinBox).
class TAppResetDialog : public QDialog {
public:
    explicit TAppResetDialog(QWidget *parent);
    int SubCode() const; // -1: without sub-code

    QComboBox *AppResetSub_Box = nullptr;
    QSpinBox *AppResetTelegram_SpinBox = nullptr;
    QPushButton *AppResetOk_Button = nullptr;
    QPushButton *AppResetCancel_Button = nullptr;
};

// "Select for readout": the global readout request (DIF 7F) or chosen records.
class TReadoutSelectDialog : public QDialog {
public:
    explicit TReadoutSelectDialog(QWidget *parent);
    // The records to send; empty (after a message) when the text is not hex.
    QByteArray Records() const;

    QRadioButton *SelectGlobal_RadioButton = nullptr;
    QRadioButton *SelectRecords_RadioButton = nullptr;
    QLineEdit *SelectRecords_Edit = nullptr;
    QPushButton *SelectOk_Button = nullptr;
    QPushButton *SelectCancel_Button = nullptr;
};
