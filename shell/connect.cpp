// Connect and identify: Verbindung_Button reads the device at the address in
// PPAdrG_MaskEdit, identifies it from the answer's fixed header and hands it
// to the connect step of its page family (shell/core/devicekinds.h names the
// family, shell/pageregistry.h binds its step), which shows the device's
// page(s), fills the identity fields, decodes and, at address 254, reads the
// other ports or telegrams of the device.
#include "shell/mainwindow.h"

#include "codec/codecs.h"
#include "link/mb_sio.h"
#include "shell/core/identify.h"
#include "shell/pageregistry.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// One connect as a family's step sees it.
class TFormConnect : public TConnect {
public:
    TFormConnect(TForm1 &form, const TDeviceKind &kind) : m_form(form), m_kind(kind) {}

    const TDeviceKind &kind() const override { return m_kind; }
    TShell &shell() override { return m_form; }

    // 200 ms pause, send, log, check; the bar moves on.
    bool Further(const std::function<void()> &send) override
    {
        m_form.WaitMs(200);
        send();
        m_form.LogTransmitFrame();
        m_form.LogReceiveFrame();
        m_form.CheckLinkResult();
        if (m_form.MB_Sio->Status() != LinkStatus::Ok)
            return false;
        m_form.SetProgress(qMin(90, m_form.ProgressBar1->value() + 10));
        return true;
    }

    void EnableConnectButton() override { m_form.Verbindung_Button->setEnabled(true); }

    void ShowManufacturerAndGeneration() override
    {
        m_form.Hersteller_Edit->setText(m_form.MB_Sio->ManufText);
        m_form.Generation_Edit->setText(Hex2(m_form.MB_Sio->Version));
    }

private:
    TForm1 &m_form;
    const TDeviceKind &m_kind;
};

} // namespace

void TForm1::Verbindung_ButtonClick()
{
    SetProgress(0);
    if (!ValidateReadAddress())
        return;
    Verbindung_Button->setEnabled(false);
    SetBusy(true);
    PreparePort(false);

    HideAllPages();
    ShowTab(1, true);
    Hersteller_Edit->clear();
    Generation_Edit->clear();
    Typ_Edit->clear();
    Status_Edit->clear();
    SetProgress(0);

    WaitMs(200);
    MB_Sio->ReqUD2(m_currentAddress);
    LogTransmitFrame();
    LogReceiveFrame();
    CheckLinkResult();
    if (MB_Sio->Status() != LinkStatus::Ok)
        return;

    const int number = IdentifyDevice(MB_Sio->ManufText, MB_Sio->Version, MB_Sio->Answer[1]);
    if (!Dispatch(number))
        return; // a link failure ended the step; CheckLinkResult reported it

    if (MB_Sio->IsOpen() && !COM_Open_CheckBox->isChecked())
        MB_Sio->Close();
    SetBusy(false);
}

bool TForm1::Dispatch(int number)
{
    const TDeviceKind *kind = FindDeviceKind(number);
    const TPageFamilyEntry *family = kind ? FindPageFamily(QString::fromLatin1(kind->family)) : nullptr;
    if (family) {
        // The pages the step fills exist before it runs.
        for (const TPageTab &tab : family->tabs)
            EnsureTabBuilt(tab.n);
        for (int tab : kind->tabs)
            EnsureTabBuilt(tab);
        TFormConnect c(*this, *kind);
        switch (family->connect(c)) {
        case TConnectResult::Failed:
            return false;
        case TConnectResult::PageReported:
            return true;
        case TConnectResult::Done:
            break;
        }
    }
    SetProgress(100);
    Verbindung_Button->setEnabled(true);
    return true;
}
