// Connect and identify: Verbindung_Button reads the device at the address in
// PPAdrG_MaskEdit, identifies it from the answer's fixed header, shows its
// page(s), fills the identity fields, hands the answer to the page decoder
// and, at address 254, reads the other ports or telegrams of the device.
#include "shell/mainwindow.h"

#include "codec/codecs.h"

#include "link/mb_sio.h"
#include "shell/core/identify.h"
#include "ui/msgbox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {
QByteArray Bytes(std::initializer_list<uint8_t> b) { return QByteArray(reinterpret_cast<const char *>(b.begin()), int(b.size())); }
}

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
        return; // a link failure ended the case; CheckLinkResult reported it

    if (MB_Sio->IsOpen() && !COM_Open_CheckBox->isChecked())
        MB_Sio->Close();
    SetBusy(false);
}

// One further request of a case: 200 ms pause, send, log, check; the bar
// moves on. False after a link failure (already reported).
bool TForm1::FurtherRequest(const std::function<void()> &send)
{
    WaitMs(200);
    send();
    LogTransmitFrame();
    LogReceiveFrame();
    CheckLinkResult();
    if (MB_Sio->Status() != LinkStatus::Ok)
        return false;
    SetProgress(qMin(90, ProgressBar1->value() + 10));
    return true;
}

// "Select x": SND_UD with CI 0x51 and the data x, then REQ_UD2; the new
// answer replaces the old one for the following decoder.
bool TForm1::Select(const QByteArray &data)
{
    const uint8_t a = m_currentAddress;
    return FurtherRequest([&] { MB_Sio->SndUD(a, 0x51, data); }) && FurtherRequest([&] { MB_Sio->ReqUD2(a); });
}

void TForm1::FillIdentity(const QString &typeText)
{
    ShowHeader();
    Typ_Edit->setText(typeText);
}

// Runs the page's Read (which reads the device again) and decodes its answer
// when the read succeeded and the frame length is one the page knows.
bool TForm1::ReadAgainThenDecode(const QString &readHandler, int tab, const QList<uint8_t> &lengths)
{
    WaitMs(1000);
    MB_Sio->SetStatus(LinkStatus::Ok);
    if (!CallHandler(readHandler))
        return false; // no page answers to this name: the connect fails instead of passing unread
    if (MB_Sio->Status() != LinkStatus::Ok)
        return false;
    if (MB_Sio->AnswerLen > 1 && lengths.contains(MB_Sio->Answer[1]))
        Decode(tab);
    return true;
}

bool TForm1::Dispatch(int number)
{
    TMB_Sio &s = *MB_Sio;
    const uint8_t v = s.Version;
    const uint8_t l = s.Answer[1];
    const bool at254 = m_currentAddress == 254;
    auto standard = [&](int tab, const QString &type) {
        ShowTab(tab, true);
        FillIdentity(type);
        Decode(tab);
    };
    // Devices whose data telegram follows a selection with the one byte 7F.
    auto selected7F = [&](int tab, const QString &type) {
        ShowTab(tab, true);
        FillIdentity(type);
        if (!Select(Bytes({0x7F})))
            return false;
        Decode(tab);
        return true;
    };

    switch (number) {
    case 0: {
        SetProgress(30);
        const uint8_t ci = s.Answer[6];
        if (ci != 0x73 && ci != 0x4D) {
            Hersteller_Edit->setText(s.ManufText);
            Generation_Edit->setText(Hex2(s.Version));
        }
        ShowMessage(QStringLiteral("Aborting"), QStringLiteral("Unknown device!"));
        Verbindung_Button->setEnabled(true);
        CallHandler(QStringLiteral("EN1434_ButtonClick"));
        WaitMs(200);
        CallHandler(QStringLiteral("ReadEN1434_ButtonClick"));
        return true; // the page's Read reported its own outcome
    }
    case 1:
        standard(3, QStringLiteral("Tallux M1"));
        break;
    case 2:
        standard(2, QStringLiteral("kaz7s"));
        if (at254 && (s.StatusByte & 0x20)) {
            if (v > 9) {
                SetTypeText(QStringLiteral("kaz7s"));
                if (!Select(Bytes({0x0F, 0x11})))
                    return false;
                ShowTab(19, false);
                Decode(19);
            } else {
                SetTypeText(QStringLiteral("kaz7plus"));
                if (!Select(Bytes({0x0F, 0x11})))
                    return false;
                ShowTab(3, false);
                Decode(3);
                if (!Select(Bytes({0x0F, 0x12})))
                    return false;
                ShowTab(4, false);
                Decode(4);
            }
        }
        break;
    case 3: {
        const bool second = s.StatusByte & 0x20;
        const int own = second ? 4 : 3;
        standard(own, QStringLiteral("kaz7plus"));
        if (at254) {
            const int other = second ? 3 : 4;
            if (!Select(Bytes({0x0F, uint8_t(second ? 0x11 : 0x12)})))
                return false;
            ShowTab(other, false);
            Decode(other);
            if (!Select(Bytes({0x0F, 0x10})))
                return false;
            ShowHeader();
            ShowTab(2, false);
            Decode(2);
        }
        break;
    }
    case 4:
        if (!DispatchPorts4(v))
            return false;
        break;
    case 5:
        SetVisibleByName({QStringLiteral("PI3M41_CheckBox"), QStringLiteral("PI4M41_CheckBox"),
                          QStringLiteral("PI3M42_CheckBox"), QStringLiteral("PI4M42_CheckBox"),
                          QStringLiteral("TBenaM41_CheckBox"), QStringLiteral("TBenaM42_CheckBox")},
                         false);
        FillIdentity(QStringLiteral("Tallux M2"));
        if (!DispatchPorts2(5, QStringLiteral("M2 Port&")))
            return false;
        break;
    case 6:
        standard(9, QStringLiteral("NZR NDWH"));
        break;
    case 7:
        if (!DispatchVaro4(v))
            return false;
        break;
    case 8:
        standard(14, QStringLiteral("Quenta4"));
        break;
    case 9:
        if (!DispatchSx642(v, l))
            return false;
        break;
    case 10:
        standard(17, QStringLiteral("WZ M-Bus"));
        break;
    case 11:
    case 13:
        SetTabCaption(18, number == 11 ? QStringLiteral("EH&Z M-Bus") : QStringLiteral("&BLMi M-Bus"));
        standard(18, number == 11 ? QStringLiteral("EHZ M-Bus") : QStringLiteral("BLMi M-Bus"));
        if (!Select(QByteArray()))
            return false;
        Decode(100 + 18);
        break;
    case 12:
        standard(19, QStringLiteral("kaz7s"));
        if (at254) {
            if (!Select(Bytes({0x0F, 0x10})))
                return false;
            ShowTab(2, false);
            Decode(2);
        }
        break;
    case 14:
        standard(3, QStringLiteral("ENDYS RS"));
        break;
    case 15: {
        const bool heat = s.Medium == 4;
        standard(heat ? 20 : 21, QStringLiteral("KUNDO G20"));
        if (at254) {
            if (!Select(Bytes({0x0F, uint8_t(heat ? 0x11 : 0x10)})))
                return false;
            const int tab = s.Medium == 4 ? 20 : 21;
            ShowTab(tab, false);
            Decode(tab);
        }
        break;
    }
    case 16:
        standard(22, QStringLiteral("Elster TMP-A"));
        break;
    case 17:
        standard(23, QStringLiteral("Modularis"));
        break;
    case 18:
        standard(24, QStringLiteral("GMC-I U118x"));
        SetEnabledByName(QStringLiteral("AZPGMC1_MaskEdit"), false);
        SetEnabledByName(QStringLiteral("NStGMC1_MaskEdit"), false);
        SetCheckedByName(QStringLiteral("ZPENAGMC1_CheckBox"), false);
        break;
    case 19: {
        ShowTab(25, true);
        FillIdentity(QStringLiteral("GMC-I U12/3"));
        const uint8_t a = m_currentAddress;
        const bool longFirst = l > 0x30;
        // The meter has a long and a short telegram: decode the one it sent,
        // switch to the other, decode it, switch back.
        SetRadioGroupIndex(QStringLiteral("MGMC2_RadioGroup"), longFirst ? 0 : 1);
        Decode(longFirst ? 25 : 125);
        if (!FurtherRequest([&] { s.SndUD(a, 0x51, Bytes({uint8_t(longFirst ? 0x48 : 0x08), 0x7E})); }))
            return false;
        if (!FurtherRequest([&] { s.ReqUD2(a); }))
            return false;
        Decode(longFirst ? 125 : 25);
        if (!FurtherRequest([&] { s.SndUD(a, 0x51, Bytes({uint8_t(longFirst ? 0x08 : 0x48), 0x7E})); }))
            return false;
        SetEnabledByName(QStringLiteral("AZPGMC2_MaskEdit"), false);
        SetEnabledByName(QStringLiteral("NStGMC2_MaskEdit"), false);
        SetCheckedByName(QStringLiteral("AZPGMC2_CheckBox"), false);
        SetCheckedByName(QStringLiteral("NStGMC2_CheckBox"), false);
        break;
    }
    case 20:
        standard(26, QStringLiteral("CS/M-Bus"));
        break;
    case 21: {
        ShowTab(27, true);
        FillIdentity(QStringLiteral("Elster Falcon"));
        const QList<uint8_t> known = {0x4B, 0x4E, 0x51, 0xDD, 0xE0, 0xE3};
        if (known.contains(l))
            Decode(27);
        else if (!ReadAgainThenDecode(QStringLiteral("ReadEF_ButtonClick"), 27, known))
            return false;
        break;
    }
    case 22:
        standard(28, QStringLiteral("ENDYS AN"));
        break;
    case 23:
        standard(29, QStringLiteral("ENDYS ANI"));
        break;
    case 24: {
        QString type;
        if (v == 1 || (v >= 0x14 && v <= 0x1D))
            type = QStringLiteral("THI / cma10");
        else if (v >= 0x32 && v <= 0x3B)
            type = QStringLiteral("THI / cma11");
        else if (v >= 0x28 && v <= 0x31)
            type = QStringLiteral("THI / cma10");
        else if (v >= 0x46 && v <= 0x4F)
            type = QStringLiteral("TH0 / cma20");
        else
            type = QStringLiteral("THO / cma20");
        ShowTab(30, true);
        FillIdentity(type);
        const QList<uint8_t> known = {0x4D, 0x52, 0x53};
        if (known.contains(l))
            Decode(30);
        else if (!ReadAgainThenDecode(QStringLiteral("Readcma10_ButtonClick"), 30, known))
            return false;
        break;
    }
    case 25:
        if (!selected7F(31, QStringLiteral("MBusW")))
            return false;
        break;
    case 26:
        ShowTab(32, true);
        FillIdentity(QStringLiteral("Elster ER500"));
        if (l == 0x50)
            Decode(32);
        else if (!ReadAgainThenDecode(QStringLiteral("ReadER500_ButtonClick"), 32, {0x50}))
            return false;
        break;
    case 27:
        if (!DispatchQundis())
            return false;
        break;
    case 28:
        standard(35, QStringLiteral("Maddalena Evo"));
        break;
    case 29:
        if (!selected7F(36, QStringLiteral("Elster TMP-F")))
            return false;
        break;
    case 30:
        ShowTab(37, true);
        FillIdentity(QStringLiteral("Falcon MJ"));
        MB_Sio->SetStatus(LinkStatus::Ok);
        if (!CallHandler(QStringLiteral("ReadEFMJ_ButtonClick")))
            Decode(37);
        else if (MB_Sio->Status() != LinkStatus::Ok)
            return false;
        break;
    case 31:
        ShowTab(38, false);
        FillIdentity(QStringLiteral("Tallux M2W"));
        if (!DispatchPorts2(39, QStringLiteral("M2W Port&")))
            return false;
        ShowTab(38, true);
        break;
    default:
        break;
    }
    SetProgress(100);
    Verbindung_Button->setEnabled(true);
    return true;
}

// Tallux M4: the answering port's page, then at 254 the other ports.
bool TForm1::DispatchPorts4(uint8_t version)
{
    TMB_Sio &s = *MB_Sio;
    SetVisibleByName({QStringLiteral("PI3M41_CheckBox"), QStringLiteral("PI4M41_CheckBox"),
                      QStringLiteral("PI3M42_CheckBox"), QStringLiteral("PI4M42_CheckBox"),
                      QStringLiteral("TBenaM41_CheckBox"), QStringLiteral("TBenaM42_CheckBox")},
                     true);
    const bool newLayout = version > 0x11;
    const int p = newLayout ? (s.Answer[s.Answer[1]] & 3) : ((s.Answer[47] >> 1) & 3);
    SetTabCaption(5 + p, QStringLiteral("M4 Port&%1").arg(p + 1));
    ShowTab(5 + p, true);
    FillIdentity(QStringLiteral("Tallux M4"));
    Decode(5 + p);
    if (m_currentAddress != 254)
        return true;
    for (int q = 0; q < 4; ++q) {
        if (q == p)
            continue;
        const QByteArray sel = newLayout ? PortSelect(uint8_t(q)) : Bytes({0x0F, uint8_t(q)});
        if (!Select(sel))
            return false;
        ShowTab(5 + q, false);
        SetTabCaption(5 + q, QStringLiteral("M4 Port&%1").arg(q + 1));
        Decode(5 + q);
    }
    return true;
}

// Two-port devices (Tallux M2 on TabSheet5/6, Tallux M2W on TabSheet39/40).
bool TForm1::DispatchPorts2(int firstTab, const QString &captionStem)
{
    TMB_Sio &s = *MB_Sio;
    const int p = s.Answer[s.Answer[1]] & 1;
    SetTabCaption(firstTab + p, captionStem + QString::number(p + 1));
    ShowTab(firstTab + p, true);
    Decode(firstTab + p);
    if (m_currentAddress != 254)
        return true;
    const int q = 1 - p;
    if (!Select(PortSelect(uint8_t(q))))
        return false;
    ShowTab(firstTab + q, false);
    SetTabCaption(firstTab + q, captionStem + QString::number(q + 1));
    Decode(firstTab + q);
    return true;
}

// Varo4: the answering port; at 254 the other ports that are fitted.
bool TForm1::DispatchVaro4(uint8_t version)
{
    TMB_Sio &s = *MB_Sio;
    const bool newLayout = version > 0x3F;
    const int p = newLayout ? (s.Answer[34] & 3) : ((s.Answer[34] >> 1) & 3);
    ShowTab(10 + p, true);
    FillIdentity(QStringLiteral("Varo 4"));
    Decode(10 + p);
    if (m_currentAddress != 254)
        return true;
    for (int q = 0; q < 4; ++q) {
        if (q == p)
            continue;
        const QByteArray sel = newLayout ? PortSelect(uint8_t(q)) : Bytes({0x0F, uint8_t(q)});
        if (!Select(sel))
            return false;
        if (s.Answer[34] & (1 << (4 + q))) {
            ShowTab(10 + q, false);
            Decode(10 + q);
        }
    }
    return true;
}

// SX642: first telegram decoded by the page; then the second telegram, which
// the page's second decoder (100 + 15) fills into the counter fields.
bool TForm1::DispatchSx642(uint8_t version, uint8_t l)
{
    const QString type = version > 0x1F ? QStringLiteral("SX642C")
                         : version > 0x1D ? QStringLiteral("SX642B")
                                          : QStringLiteral("SX642");
    ShowTab(15, true);
    FillIdentity(type);
    Decode(15);
    if (version < 0x1E && (l == 0x5B || l == 0x4C || l == 0x1E))
        ShowMessage(QStringLiteral("Hint"),
                    QStringLiteral("Found old firmware in SX642 interface.\r\nSiemens 2WR4 is not supported !"));
    if (!Select(QByteArray()))
        return false;
    // The second telegram's marks depend on the first telegram's length.
    TabSheet(15)->setProperty("firstL", int(l));
    Decode(100 + 15);
    SetCheckedByName(QStringLiteral("TimSX642_CheckBox"), false);
    SetEnabledByName(QStringLiteral("TimSX642_MaskEdit"), false);
    if (l == 0x23)
        ShowMessage(QStringLiteral("Hint"),
                    QStringLiteral("Very old firmware in SX642 interface.\r\nUpgrade of EEPROM to Version 3.x "
                                   "necessary !"));
    return true;
}

// Qundis QMHM5: the module (and its twin at the next ID) read at 253 after a
// selection by the identification number.
bool TForm1::DispatchQundis()
{
    TMB_Sio &s = *MB_Sio;
    ShowTab(33, true);
    FillIdentity(QStringLiteral("Qundis MHM5"));
    // Identification bytes from IdText, most significant first.
    uint8_t id[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        id[i] = uint8_t(s.IdText.mid(2 * i, 2).toUInt(nullptr, 16));
    const QByteArray data = Bytes({0x0F, 0x02, 0x7A, 0xAD, 0x00});
    auto readModule = [&]() {
        s.RxAllHex.clear();
        s.RxFrameHex.clear();
        if (!FurtherRequest([&] { s.SndUD(253, 0x51, data); }))
            return false;
        s.RxAllHex.clear();
        s.RxFrameHex.clear();
        return FurtherRequest([&] { s.ReqUD2(253); });
    };

    s.RxAllHex.clear();
    s.RxFrameHex.clear();
    s.SndSelect(id[3], id[2], id[1], id[0]);
    LogTransmitFrame();
    LogReceiveFrame();
    if (s.Status() == LinkStatus::Stopped)
        return false; // the window is closing
    if (!readModule())
        return false;
    Decode(33);

    if (s.Medium != 0x0F) {
        id[3] = uint8_t(id[3] + 1);
        WaitMs(200);
        s.RxAllHex.clear();
        s.RxFrameHex.clear();
        s.SndSelect(id[3], id[2], id[1], id[0]);
        LogTransmitFrame();
        LogReceiveFrame();
        if (s.Status() == LinkStatus::Stopped)
            return false;
        if (s.Status() == LinkStatus::Ok) {
            if (!readModule())
                return false;
            ShowTab(34, false);
            Decode(34);
        }
        s.RxAllHex.clear();
        s.RxFrameHex.clear();
    }
    return true;
}
