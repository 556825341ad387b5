// Device-wide address, ID and baud-rate operations of the main window: the
// device baud-rate switch (MBr_Box), the selection by secondary address
// (IDG_Button and TForm6) and "Use Fab. no. as &ID" on the two pages of the
// optical heat-meter interface.
#include "shell/mainwindow.h"

#include "link/mb_sio.h"
#include "ui/controls.h"
#include "shell/idselect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>

void TForm1::BuildOpticalIdControls()
{
    // The ID controls of the heat-meter (TabSheet2) and cooling (TabSheet19)
    // pages. Each tab sheet gets a QVBoxLayout holding this group; the page
    // family adds the rest of its controls to that layout.
    auto build = [this](int tab, const QString &sfx, const QString &enaName, const QString &ssName,
                        const QString &meter) {
        QWidget *page = TabSheet(tab);
        auto *vbox = new QVBoxLayout(page);
        auto *group = new QWidget(page);
        group->setObjectName(QStringLiteral("IDGroup%1").arg(sfx));
        auto *grid = new QGridLayout(group);
        grid->setContentsMargins(0, 0, 0, 0);
        auto *label = ctl::Label(group, QStringLiteral("IDLabel%1").arg(sfx), QStringLiteral("I&D (sec. adr.):"));
        auto *id = ctl::MaskEdit(group, QStringLiteral("ID%1_MaskEdit").arg(sfx), QStringLiteral("!99999999;1; "),
                                 QStringLiteral("Programmable M-Bus ID of %1").arg(meter));
        label->setBuddy(id);
        auto *ena = ctl::CheckBox(group, enaName, QStringLiteral("&Manual input of ID"),
                                  QStringLiteral("Activate input field for ID"));
        auto *ss = ctl::Button(group, ssName, QStringLiteral("Use Fab. no. as &ID"),
                               QStringLiteral("Use fabrication no. as ID"));
        grid->addWidget(label, 0, 0);
        grid->addWidget(id, 0, 1);
        grid->addWidget(ena, 0, 2);
        grid->addWidget(ss, 0, 3);
        grid->setColumnStretch(4, 1);
        vbox->addWidget(group);
        return std::make_tuple(id, ena, ss);
    };
    std::tie(IDOpto_MaskEdit, IDOEna_CheckBox, IDOSSEnable_Button) =
        build(2, QStringLiteral("Opto"), QStringLiteral("IDOEna_CheckBox"), QStringLiteral("IDOSSEnable_Button"),
              QStringLiteral("heat meter"));
    std::tie(IDOptok_MaskEdit, IDOkEna_CheckBox, IDOkSSEnable_Button) =
        build(19, QStringLiteral("Optok"), QStringLiteral("IDOkEna_CheckBox"), QStringLiteral("IDOkSSEnable_Button"),
              QStringLiteral("cooling meter"));
}

void TForm1::MBr_BoxChange()
{
    if (!ValidateWriteAddress())
        return;
    SetBusy(true);
    PreparePort(false);
    MB_Sio->SndBaudSwitch(m_currentAddress, uint8_t(qMax(0, MBr_Box->currentIndex())));
    LogTransmitFrame();
    LogReceiveFrame();
    CheckLinkResult();
    SetBusy(false);
}

void TForm1::IDG_ButtonClick()
{
    PreparePort(true);
    if (m_form6)
        m_form6->exec();
}

void TForm1::UseFabNoAsId(QPushButton *button, QCheckBox *enable, QLineEdit *id)
{
    if (!ValidateWriteAddress())
        return;
    button->setEnabled(false);
    SetBusy(true);
    MB_Sio->SndUD(m_currentAddress, 0x51, QByteArray("\x0F\x10\x30\x20", 4));
    LogTransmitFrame();
    LogReceiveFrame();
    CheckLinkResult();
    enable->setChecked(false);
    id->setEnabled(false);
    button->setEnabled(true);
    SetBusy(false);
}

void TForm1::IDOSSEnable_ButtonClick() { UseFabNoAsId(IDOSSEnable_Button, IDOEna_CheckBox, IDOpto_MaskEdit); }
void TForm1::IDOkSSEnable_ButtonClick() { UseFabNoAsId(IDOkSSEnable_Button, IDOkEna_CheckBox, IDOptok_MaskEdit); }
void TForm1::IDOEna_CheckBoxClick() { IDOpto_MaskEdit->setEnabled(IDOEna_CheckBox->isChecked()); }
void TForm1::IDOkEna_CheckBoxClick() { IDOptok_MaskEdit->setEnabled(IDOkEna_CheckBox->isChecked()); }
