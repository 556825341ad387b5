/*
 * TForm6 selects one device by a typed secondary address. Select turns the text into four bytes
 * with IdBytes, sends the select frame on the main window's link with the usual log and result
 * check, and then puts 253 into the main address field; Abort only rejects. The dialog is a
 * top-level window and centres itself on the main window when the program shows it. It reaches the
 * main window only through TMainAccess.
 */
#include "shell/idselect.h"

#include "codec/codecs.h"
#include "link/guard.h"
#include "link/mb_sio.h"
#include "shell/mainaccess.h"
#include "ui/controls.h"
#include "ui/msgbox.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

// With no parent the dialog is its own top-level window, and the flags give it only a title bar, a
// system menu and a close button.
TForm6::TForm6(TMainAccess *main)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_main(main)
{
    setObjectName(QStringLiteral("TForm6"));
    setWindowTitle(QStringLiteral("ID adressing"));
    auto *grid = new QGridLayout(this);
    auto *label = ctl::Label(this, QStringLiteral("IDG_Label"), QStringLiteral("ID (sec.addr.):"));
    IDG_MaskEdit = ctl::MaskEdit(this, QStringLiteral("IDG_MaskEdit"), QStringLiteral("!99999999;1; "),
                                 QStringLiteral("8-digit M-Bus ID (secondary address)"));
    label->setBuddy(IDG_MaskEdit);
    SelectG_Button = ctl::Button(this, QStringLiteral("SelectG_Button"), QStringLiteral("Select"),
                                 QStringLiteral("Select ID and switch to M-Bus address 253"));
    CancelG_Button = ctl::Button(this, QStringLiteral("CancelG_Button"), QStringLiteral("Abort"));
    grid->addWidget(label, 0, 0);
    grid->addWidget(IDG_MaskEdit, 0, 1);
    grid->addWidget(SelectG_Button, 1, 0);
    grid->addWidget(CancelG_Button, 1, 1);
    SelectG_Button->setDefault(true);
    // Select runs guarded, so an exception from the link is reported by the main window and the
    // dialog stays open, because accept() is never reached; Abort needs no guard.
    connect(SelectG_Button, &QPushButton::clicked, this,
            [this] { GuardedCall([this] { SelectG_ButtonClick(); }); });
    connect(CancelG_Button, &QPushButton::clicked, this, [this] { CancelG_ButtonClick(); });
}

void TForm6::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred on the main window only for a show the program asked for; the ID field
    // gets the focus on every show.
    if (m_main && !event->spontaneous()) {
        QRect r = frameGeometry();
        r.moveCenter(m_main->MainWidget()->frameGeometry().center());
        move(r.topLeft());
    }
    IDG_MaskEdit->setFocus();
}

QByteArray TForm6::IdBytes(const QString &text)
{
    QString digits = text;
    // Blanks are dropped wherever they stand, so "1234 5678" becomes "12345678".
    digits.remove(QLatin1Char(' '));
    // More than eight digits is refused before any conversion is tried.
    if (digits.size() > 8)
        return {};
    const QByteArray bytes = DigitsToBcd(digits, 8);
    // Any result from DigitsToBcd other than exactly four bytes counts as an invalid ID.
    return bytes.size() == 4 ? bytes : QByteArray();
}

void TForm6::SelectG_ButtonClick()
{
    // An ID that cannot be sent as it was typed is refused before anything
    // goes on the line (a bad pair would otherwise select 00 in its place).
    const QByteArray id = IdBytes(ctl::Text(IDG_MaskEdit));
    if (id.size() != 4) {
        ShowMessage(QStringLiteral("Cancelling Write after input error"),
                    QStringLiteral("Invalid ID! Up to 8 digits 0..9 are allowed."));
        IDG_MaskEdit->setFocus();
        return;
    }
    // The button stays disabled while the select runs, so a second click cannot send another
    // frame.
    SelectG_Button->setEnabled(false);
    m_main->SetBusy(true);
    m_main->SetProgress(20);
    TMB_Sio &sio = m_main->Sio();
    // Both buffers are emptied first so that CheckLinkResult dumps only this exchange.
    sio.RxAllHex.clear();
    sio.RxFrameHex.clear();
    sio.SndSelect(uint8_t(id[0]), uint8_t(id[1]), uint8_t(id[2]), uint8_t(id[3]));
    m_main->LogTransmitFrame();
    m_main->LogReceiveFrame();
    m_main->CheckLinkResult();
    // The device is addressed at 253 from now on, whatever CheckLinkResult reported; accept() then
    // closes the dialog.
    m_main->SetAddressText(QStringLiteral("253"));
    m_main->SetBusy(false);
    SelectG_Button->setEnabled(true);
    m_main->SetProgress(100);
    accept();
}

void TForm6::CancelG_ButtonClick() { reject(); }
