/*
 * Builds the two modal dialogs for readout selection and their helpers. AppResetSubCodes supplies
 * sixteen groups, one per upper nibble. The reset dialog lists them after a "(no sub-code)" entry,
 * so combo index i maps to table entry i-1, and SubCode joins the chosen group with the spin box's
 * telegram number. SelectionFromHex checks typed hex and converts it to bytes. The selection
 * dialog's Records returns either the single byte 0x7F or those bytes, and its Send button accepts
 * only when Records is non-empty.
 */
#include "shell/readoutselect.h"

#include "ui/controls.h"
#include "ui/msgbox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

// The entries run in ascending order from 0x00 to 0xF0. SubCode indexes this list by combo
// position, so reordering it changes the codes that get sent.
QList<QPair<int, QString>> AppResetSubCodes()
{
    return {{0x00, QStringLiteral("All")},
            {0x10, QStringLiteral("User data (consumption)")},
            {0x20, QStringLiteral("Simple billing")},
            {0x30, QStringLiteral("Enhanced billing")},
            {0x40, QStringLiteral("Multi-tariff billing")},
            {0x50, QStringLiteral("Instantaneous values")},
            {0x60, QStringLiteral("Load management values")},
            {0x70, QStringLiteral("Reserved")},
            {0x80, QStringLiteral("Installation and startup")},
            {0x90, QStringLiteral("Testing")},
            {0xA0, QStringLiteral("Calibration")},
            {0xB0, QStringLiteral("Manufacturing")},
            {0xC0, QStringLiteral("Development")},
            {0xD0, QStringLiteral("Self-test")},
            {0xE0, QStringLiteral("Reserved")},
            {0xF0, QStringLiteral("Reserved")}};
}

// Whitespace of any kind is removed first, so "08 06\n08 13" becomes "08060813": eight digits,
// four bytes. The pattern needs at least one pair and an even digit count, so empty text,
// whitespace-only text and an odd count such as "7" all fail. `error` may be null.
QByteArray SelectionFromHex(const QString &text, QString *error)
{
    QString compact = text;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    if (!hex.match(compact).hasMatch()) {
        if (error)
            *error = QStringLiteral("The records are hex bytes, two digits each (such as 08 06 08 13).");
        return {};
    }
    // size()/2 is the byte count: 504 digits (252 bytes) pass, while 506 digits are refused.
    if (compact.size() / 2 > 252) {
        if (error)
            *error = QStringLiteral("At most 252 bytes fit one telegram.");
        return {};
    }
    // fromHex gets only text the pattern has already accepted, so every pair converts.
    return QByteArray::fromHex(compact.toLatin1());
}

TAppResetDialog::TAppResetDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AppReset_Dialog"));
    setWindowTitle(QStringLiteral("Application reset"));
    setModal(true);
    auto *grid = new QGridLayout(this);
    // The leading "(no sub-code)" entry shifts every group one index down from its place in
    // AppResetSubCodes.
    QStringList items{QStringLiteral("(no sub-code)")};
    for (const auto &[code, name] : AppResetSubCodes())
        items << QStringLiteral("%1 %2").arg(QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper(), name);
    AppResetSub_Box = ctl::ComboBox(this, QStringLiteral("AppResetSub_Box"), items,
                                    QStringLiteral("Telegram type the meter is to send (upper four bits of the sub-code)"));
    // Index 2 is the 0x10 group, because index 0 is the "(no sub-code)" entry.
    AppResetSub_Box->setCurrentIndex(2); // user data
    AppResetTelegram_SpinBox = new QSpinBox(this);
    AppResetTelegram_SpinBox->setObjectName(QStringLiteral("AppResetTelegram_SpinBox"));
    // 0..15 is exactly the range of the lower four bits.
    AppResetTelegram_SpinBox->setRange(0, 15);
    ctl::SetHint(AppResetTelegram_SpinBox, QStringLiteral("Telegram number (lower four bits of the sub-code)"));
    QLabel *subLabel = ctl::Label(this, QStringLiteral("AppResetSub_Label"), QStringLiteral("&Sub-code:"));
    subLabel->setBuddy(AppResetSub_Box);
    QLabel *telLabel = ctl::Label(this, QStringLiteral("AppResetTelegram_Label"), QStringLiteral("&Telegram:"));
    telLabel->setBuddy(AppResetTelegram_SpinBox);
    AppResetOk_Button = ctl::Button(this, QStringLiteral("AppResetOk_Button"), QStringLiteral("Se&nd"),
                                    QStringLiteral("Send the application reset (CI 0x50) to the meter at the address"));
    AppResetCancel_Button = ctl::Button(this, QStringLiteral("AppResetCancel_Button"), QStringLiteral("Cancel"));
    grid->addWidget(subLabel, 0, 0);
    grid->addWidget(AppResetSub_Box, 0, 1);
    grid->addWidget(telLabel, 1, 0);
    grid->addWidget(AppResetTelegram_SpinBox, 1, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(AppResetOk_Button);
    buttons->addWidget(AppResetCancel_Button);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(AppResetOk_Button, &QPushButton::clicked, this, &QDialog::accept);
    connect(AppResetCancel_Button, &QPushButton::clicked, this, &QDialog::reject);
    // The initial index is set before this connect, so the lambda does not run for it. The spin
    // box starts enabled and is disabled only when "(no sub-code)" is picked.
    connect(AppResetSub_Box, &QComboBox::currentIndexChanged, this,
            [this](int i) { AppResetTelegram_SpinBox->setEnabled(i > 0); });
}

// Example: combo index 3 is entry 2 (0x20) and telegram 5, giving 0x20 | 0x05 = 0x25.
int TAppResetDialog::SubCode() const
{
    const int i = AppResetSub_Box->currentIndex();
    // Index 0 ("(no sub-code)") and -1 (no selection) both yield -1.
    if (i <= 0)
        return -1;
    // The & 0x0F keeps the telegram number inside the lower nibble so it cannot disturb the group
    // bits.
    return AppResetSubCodes().at(i - 1).first | (AppResetTelegram_SpinBox->value() & 0x0F);
}

TReadoutSelectDialog::TReadoutSelectDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ReadoutSelect_Dialog"));
    setWindowTitle(QStringLiteral("Select for readout"));
    setModal(true);
    auto *vbox = new QVBoxLayout(this);
    SelectGlobal_RadioButton = ctl::Radio(this, QStringLiteral("SelectGlobal_RadioButton"),
                                          QStringLiteral("&Global readout request (all records)"),
                                          QStringLiteral("DIF 7F: the meter is to send all its records"));
    SelectRecords_RadioButton = ctl::Radio(this, QStringLiteral("SelectRecords_RadioButton"),
                                           QStringLiteral("&Chosen records (DIF VIF, hex):"),
                                           QStringLiteral("The records the meter is to send"));
    SelectRecords_Edit = ctl::Edit(this, QStringLiteral("SelectRecords_Edit"),
                                   QStringLiteral("DIF and VIF of each record with the data field 8 (selection for "
                                                  "readout), such as 08 06 08 13: energy and volume"));
    // The example selection is pre-filled but stays disabled until the records button is checked.
    SelectRecords_Edit->setText(QStringLiteral("08 06 08 13"));
    SelectGlobal_RadioButton->setChecked(true);
    SelectRecords_Edit->setEnabled(false);
    vbox->addWidget(SelectGlobal_RadioButton);
    auto *row = new QHBoxLayout();
    row->addWidget(SelectRecords_RadioButton);
    row->addWidget(SelectRecords_Edit, 1);
    vbox->addLayout(row);
    SelectOk_Button = ctl::Button(this, QStringLiteral("SelectOk_Button"), QStringLiteral("Se&nd"),
                                  QStringLiteral("Send the selection (CI 0x51) to the meter at the address"));
    SelectCancel_Button = ctl::Button(this, QStringLiteral("SelectCancel_Button"), QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(SelectOk_Button);
    buttons->addWidget(SelectCancel_Button);
    vbox->addLayout(buttons);
    // The edit follows its radio button's checked state, so it is enabled only while chosen
    // records are selected.
    connect(SelectRecords_RadioButton, &QRadioButton::toggled, SelectRecords_Edit, &QWidget::setEnabled);
    // Records() is evaluated here. With bad hex it shows its message and returns empty, so the
    // dialog stays open for correction instead of accepting.
    connect(SelectOk_Button, &QPushButton::clicked, this, [this] {
        if (!Records().isEmpty())
            accept();
    });
    connect(SelectCancel_Button, &QPushButton::clicked, this, &QDialog::reject);
}

// With the global request checked, the edit's text is ignored entirely. Every call with bad text
// shows the message again, including calls made after the dialog closes.
QByteArray TReadoutSelectDialog::Records() const
{
    if (SelectGlobal_RadioButton->isChecked())
        return QByteArray(1, char(0x7F));
    QString error;
    const QByteArray r = SelectionFromHex(SelectRecords_Edit->text(), &error);
    if (r.isEmpty())
        ShowMessage(QStringLiteral("Select for readout"), error);
    return r;
}
