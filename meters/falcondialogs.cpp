/*
 * Builds the Falcon and Falcon MJ settings dialogs from two static control tables and assembles
 * the telegram records their buttons send. Each handler reads its dialog fields, checks ranges,
 * builds a record and sends it through the TTablePage helpers PageCommand or Sequence. Several
 * handlers then call the page's Read so the page decoders refill the fields from the new answer.
 * Both dialogs and the page read the last answer through sio(). The MJ security command sends and
 * logs its frame itself so that the password bytes never appear in the log.
 */
#include "meters/falcondialogs.h"

#include "meters/falcon.h"

#include "link/frameassembler.h"
#include "link/mb_sio.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace falcon {

// Index fields become one-hot codes and the limit goes low byte first. Example: pulseIndex 2,
// volumeIndex 0 and flowIndex 1 give codes 04 01 02. A limit of 1000 (0x03E8) gives E8 03. The
// firmware byte and the long-telegram flag always close the block.
QByteArray ConfigBlock(const TConfig &c)
{
    QByteArray b = rec::Bytes({0x0F, c.function1, c.function2, c.warnings, 1 << c.pulseIndex, 1 << c.volumeIndex,
                               1 << c.flowIndex, 0x00, c.multiplier, c.period, c.limit & 0xFF, c.limit >> 8});
    // The two extra zero bytes are inserted only when the last answer was a long telegram, so they
    // shift the firmware byte two positions further.
    if (c.longFrame)
        b += rec::Bytes({0x00, 0x00});
    b += rec::Bytes({c.firmware, c.longTelegram ? 0x80 : 0x00});
    return b;
}

// The password is cut to 32 bytes here and its length byte follows the fixed header. The header is
// 3 bytes when protecting and 4 when not, so the password starts at record offset 4 or 5, which is
// what SetSecurity passes on.
QByteArray PasswordRecord(bool protect, const QByteArray &password)
{
    const QByteArray pw = password.left(32);
    QByteArray r = protect ? rec::Bytes({0x0D, 0xFD, 0x16}) : rec::Bytes({0x0D, 0xFD, 0x96, 0x07});
    r += char(pw.size());
    r += pw;
    return r;
}

// Bytes from secretStart up to secretStart+secretCount-1 are masked, and so is the byte at size-2,
// the checksum of a long frame ending in checksum and stop byte. Example: secretStart 11 and
// secretCount 3 mask positions 11 to 13 and the checksum. The checksum stays visible when
// secretCount is 0.
QString MaskedDump(const QByteArray &frame, int secretStart, int secretCount)
{
    QString out;
    for (int i = 0; i < frame.size(); ++i) {
        const bool secret = (i >= secretStart && i < secretStart + secretCount) || (secretCount > 0 && i == frame.size() - 2);
        out += secret ? QStringLiteral("** ") : FrameAssembler::HexByte(uint8_t(frame[i]));
    }
    return out;
}

} // namespace falcon

namespace {

// Inclusive range of decimal texts, e.g. (1, 3) gives "1", "2", "3". Write later reads the chosen
// entry back with toInt, so the entries must stay plain numbers.
QStringList Numbers(int from, int to)
{
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << QString::number(i);
    return l;
}

// Built once on first call and shared by every TFalconDialog. The group titles given to in()
// create the group boxes that the constructor later finds by title, so fn..ln must match those
// lookups exactly.
const TPageTable &Form3Table()
{
    // Only "Warnings" is looked up by its text (in the constructor), so editing it there alone
    // breaks the rename to Warning_Panel.
    static const QString fn = QStringLiteral("Function (Activation)");
    static const QString wn = QStringLiteral("Warnings");
    static const QString un = QStringLiteral("Units and pulse increment");
    static const QString ln = QStringLiteral("Limits");
    static const TPageTable t{
        .tab = 0,
        .controls = {
            pt::Check(QStringLiteral("Feti_CheckBox"), QStringLiteral("Manipulation alarm on/off")).in(fn),
            pt::Check(QStringLiteral("Feld_CheckBox"), QStringLiteral("Leakage detection on/off")).in(fn),
            pt::Check(QStringLiteral("Fesd_CheckBox"), QStringLiteral("No pulse within 30 days on/off")).in(fn),
            pt::Check(QStringLiteral("FM_CheckBox"), QStringLiteral("Instantaneous flow rate on/off")).in(fn),
            pt::Check(QStringLiteral("Febfa_CheckBox"), QStringLiteral("Backward flow alarm on/off")).in(fn),
            pt::Check(QStringLiteral("Lt_CheckBox"), QStringLiteral("Long telegram on/off")).in(fn),
            pt::Check(QStringLiteral("Wld_CheckBox"), QStringLiteral("Leakage alarm")).in(wn),
            pt::Check(QStringLiteral("Wtd_CheckBox"), QStringLiteral("Manipulation alarm")).in(wn),
            pt::Check(QStringLiteral("Wsd_CheckBox"), QStringLiteral("No pulse within 30 days")).in(wn),
            pt::Check(QStringLiteral("Wlb_CheckBox"), QStringLiteral("Low battery")).in(wn),
            pt::Check(QStringLiteral("Wba_CheckBox"), QStringLiteral("Pipe burst alarm")).in(wn),
            pt::Check(QStringLiteral("Wbfa_CheckBox"), QStringLiteral("Backward flow alarm")).in(wn),
            pt::MaskEdit(QStringLiteral("Wtddt_MaskEdit"), QStringLiteral("!90/90/00 90:00;1; "), QStringLiteral("Manipulation date")).readOnly().hidden().in(wn).newRow(),
            pt::MaskEdit(QStringLiteral("Wbfadt_MaskEdit"), QStringLiteral("!90/90/00 90:00;1; "), QStringLiteral("Backw. flow date")).readOnly().hidden().in(wn).newRow(),
            pt::Combo(QStringLiteral("PV_ComboBox"), {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("100")}, QStringLiteral("Pulse increment:")).in(un),
            pt::Combo(QStringLiteral("VU_ComboBox"), {QStringLiteral("Litre"), QStringLiteral("10 Litre"), QStringLiteral("100 Liter")}, QStringLiteral("Volume unit:")).in(un),
            pt::Combo(QStringLiteral("FRU_ComboBox"), {QStringLiteral("l/h"), QString::fromUtf8("m\xC2\xB3/h")}, QStringLiteral("Flow rate unit:")).in(un),
            pt::Edit(QStringLiteral("Fv_Edit"), QStringLiteral("Firmware version:")).disabled().in(un),
            pt::Combo(QStringLiteral("Fmt_ComboBox"), Numbers(1, 60), QStringLiteral("Measuring period (min):"), QStringLiteral("Measuring period for the maximum flow rate (minutes)")).in(ln),
            pt::MaskEdit(QStringLiteral("Bft_MaskEdit"), QStringLiteral("!99999;1; "), QStringLiteral("Limit:"), QStringLiteral("Limit for the maximum flow rate")).in(ln),
            pt::Static(QStringLiteral("Bftu_StaticText"), {}, QStringLiteral("Unit of the limit")).in(ln),
            pt::Combo(QStringLiteral("Wttbm_ComboBox"), Numbers(1, 10), QStringLiteral("Multiplier:"), QStringLiteral("Multiplier for the maximum flow rate")).in(ln),
            pt::Static(QStringLiteral("CFSS_Panel"), QStringLiteral("Write protection:"), QStringLiteral("Write protection of the meter")).newRow(),
            pt::Button(QStringLiteral("CFRead_Button"), QStringLiteral("&Read"), QStringLiteral("Read data")),
            pt::Button(QStringLiteral("CFWrite_Button"), QStringLiteral("&Write"), QStringLiteral("Write the configuration")),
            pt::Button(QStringLiteral("CFSS_Button"), QStringLiteral("Writ&e protect"), QStringLiteral("Switch the write protection")),
            pt::Button(QStringLiteral("CFClose_BitBtn"), QStringLiteral("E&xit"), QStringLiteral("Exit window")),
        },
        .columns = 2,
        .buttonsPerRow = 4};
    return t;
}

// The Falcon MJ table, also built once. The "Occured alarms" title is matched by the constructor
// to disable that group, so the spelling must stay as it is.
const TPageTable &Form5Table()
{
    static const QString an = QStringLiteral("Alarm (activation)");
    static const QString on = QStringLiteral("Occured alarms");
    static const QString pn = QStringLiteral("Pulse settings");
    static const QString sn = QStringLiteral("Security");
    static const QString mn = QStringLiteral("Manufacturer / Generation");
    static const QString xn = QStringLiteral("Other");
    static const QString stamp = QStringLiteral("!00/00/00_00:00;1; ");
    static const TPageTable t{
        .tab = 0,
        .controls = {
            pt::Check(QStringLiteral("FMJBfae_CheckBox"), QStringLiteral("Backward flow alarm")).in(an),
            pt::Check(QStringLiteral("FMJMae_CheckBox"), QStringLiteral("Magn. manipulation alarm")).in(an),
            pt::Check(QStringLiteral("FMJNtae_CheckBox"), QStringLiteral("Removal alarm")).in(an),
            pt::Check(QStringLiteral("FMJBae_CheckBox"), QStringLiteral("Battery alarm")).in(an),
            pt::Check(QStringLiteral("FMJLb_CheckBox"), QStringLiteral("Low battery")).in(on),
            pt::Check(QStringLiteral("FMJBfa_CheckBox"), QStringLiteral("Backward flow alarm")).in(on),
            pt::Check(QStringLiteral("FMJNta_CheckBox"), QStringLiteral("Alarm (removal)")).in(on),
            pt::Check(QStringLiteral("FMJMa_CheckBox"), QStringLiteral("Manipulation alarm")).in(on),
            pt::MaskEdit(QStringLiteral("FMJMtp_MaskEdit"), stamp, QStringLiteral("Manipulation:")).readOnly().in(on).newRow(),
            pt::MaskEdit(QStringLiteral("FMJBftp_MaskEdit"), stamp, QStringLiteral("Backward flow:")).readOnly().in(on),
            pt::MaskEdit(QStringLiteral("FMJNttp_MaskEdit"), stamp, QStringLiteral("Removal:")).readOnly().in(on),
            pt::Edit(QStringLiteral("FMJNtc_Edit"), QStringLiteral("Removal count:")).readOnly().in(on),
            pt::MaskEdit(QStringLiteral("FMJPR_MaskEdit"), QStringLiteral("!9999;1; "), QStringLiteral("Pulse increment (l):"), QStringLiteral("1 ... 1000 l/pulse (9999 for 2.5 l/pulse)")).in(pn),
            pt::MaskEdit(QStringLiteral("FMJPW_MaskEdit"), QStringLiteral("!999;1; "), QStringLiteral("Pulse width (ms):"), QStringLiteral("50 ... 500 ms")).in(pn),
            pt::Check(QStringLiteral("FMJSS_CheckBox"), QStringLiteral("Write protection")).in(sn),
            pt::Edit(QStringLiteral("FMJPW_Edit"), {}, QStringLiteral("optional password")).in(sn),
            pt::Combo(QStringLiteral("FMJMan_ComboBox"), {QStringLiteral("ELR"), QStringLiteral("ELS"), QStringLiteral("EMT"), QStringLiteral("HON")}, QStringLiteral("Manufacturer:")).in(mn),
            pt::MaskEdit(QStringLiteral("FMJGen_MaskEdit"), QStringLiteral("!aa;1; "), QStringLiteral("Generation:"), QStringLiteral("Generation (two hexadecimal digits)")).in(mn),
            pt::Edit(QStringLiteral("FMJFv_Edit"), QStringLiteral("Firmware version:")).readOnly().in(xn),
            pt::Edit(QStringLiteral("FMJBv_Edit"), QStringLiteral("Battery voltage (V):")).readOnly().in(xn),
            pt::Button(QStringLiteral("FMJFset_Button"), QStringLiteral("Set"), QStringLiteral("Set the alarm activation")),
            pt::Button(QStringLiteral("FMJPset_Button"), QStringLiteral("Set"), QStringLiteral("Set pulse increment and pulse width")),
            pt::Button(QStringLiteral("FMJSset_Button"), QStringLiteral("Set"), QStringLiteral("Set the write protection")),
            pt::Button(QStringLiteral("FMJMGSet_Button"), QStringLiteral("Set"), QStringLiteral("Set manufacturer and generation")),
            pt::Button(QStringLiteral("CFMJRead_Button"), QStringLiteral("&Read"), QStringLiteral("Read data")).newRow(),
            pt::Button(QStringLiteral("FMJEraa_Button"), QStringLiteral("Reset alarms"), QStringLiteral("Clear all occured alarms")),
            pt::Button(QStringLiteral("CFMJClose_BitBtn"), QStringLiteral("E&xit"), QStringLiteral("Exit window")),
        },
        .columns = 2,
        .buttonsPerRow = 4};
    return t;
}

// Returns the first group box under root whose title matches exactly, or nullptr when none does.
QGroupBox *Box(QWidget *root, const QString &title)
{
    for (QGroupBox *g : root->findChildren<QGroupBox *>())
        if (g->title() == title)
            return g;
    return nullptr;
}

// Gives a form without a layout a vertical one, which Qt installs on the form because it is the
// layout's parent. An existing layout is kept.
QWidget *Host(QDialog *form)
{
    if (!form->layout())
        new QVBoxLayout(form);
    return form;
}

} // namespace

// ---------------------------------------------------------------- TForm3

TFalconDialog::TFalconDialog(TShell &shell, QObject *owner, QDialog *form, TFalconFamilyPage *page)
    : TTablePage(shell, owner, Form3Table(), Host(form)), m_page(page)
{
    // The Warnings group gets an object name so WriteProtect can find it with findChild instead of
    // by its title.
    if (QGroupBox *w = Box(root(), QStringLiteral("Warnings")))
        w->setObjectName(QStringLiteral("Warning_Panel"));
    // Protection is shown as "off" until the page reports otherwise through ShowProtection.
    Label(QStringLiteral("CFSS_Panel"))->setText(QStringLiteral("off"));
    Label(QStringLiteral("CFSS_Panel"))->setAlignment(Qt::AlignCenter);
    OnButton(QStringLiteral("CFRead_Button"), [this] { m_page->Read(); });
    OnButton(QStringLiteral("CFWrite_Button"), [this] { Write(); });
    OnButton(QStringLiteral("CFSS_Button"), [this] { WriteProtect(); });
    OnButton(QStringLiteral("CFClose_BitBtn"), [form] { form->accept(); });
    // Index 1 is the m³/h entry of FRU_ComboBox, so the limit unit label follows the flow unit
    // chosen.
    connect(ComboBox(QStringLiteral("FRU_ComboBox")), &QComboBox::activated, this, [this](int i) {
        Label(QStringLiteral("Bftu_StaticText"))->setText(i == 1 ? QString::fromUtf8("m\xC2\xB3/h") : QStringLiteral("l/h"));
    });
}

// Collects all fields into a TConfig, sends the configuration block and then re-reads the meter
// through the page so the fields show what the meter stored.
void TFalconDialog::Write()
{
    // ORs the value of each checked box. Example: Feti and Fesd checked give 0x02 | 0x08 = 0x0A.
    const auto bits = [this](std::initializer_list<std::pair<const char *, int>> list) {
        int v = 0;
        for (const auto &[name, value] : list)
            if (CheckBox(QString::fromLatin1(name))->isChecked())
                v |= value;
        return uint8_t(v);
    };
    falcon::TConfig c;
    c.function1 = bits({{"Feti_CheckBox", 0x02}, {"Feld_CheckBox", 0x04}, {"Fesd_CheckBox", 0x08}});
    c.function2 = bits({{"FM_CheckBox", 0x02}, {"Febfa_CheckBox", 0x40}});
    c.warnings = bits({{"Wld_CheckBox", 0x40}, {"Wtd_CheckBox", 0x20}, {"Wsd_CheckBox", 0x10},
                       {"Wlb_CheckBox", 0x08}, {"Wba_CheckBox", 0x04}, {"Wbfa_CheckBox", 0x02}});
    // currentIndex() is -1 on an empty combo box. Clamping to 0 keeps the shift in ConfigBlock on
    // index 0, giving code 01.
    c.pulseIndex = qMax(0, ComboBox(QStringLiteral("PV_ComboBox"))->currentIndex());
    c.volumeIndex = qMax(0, ComboBox(QStringLiteral("VU_ComboBox"))->currentIndex());
    c.flowIndex = qMax(0, ComboBox(QStringLiteral("FRU_ComboBox"))->currentIndex());
    // toInt yields 0 when the text is empty or not a number.
    c.multiplier = ComboBox(QStringLiteral("Wttbm_ComboBox"))->currentText().toInt();
    c.period = ComboBox(QStringLiteral("Fmt_ComboBox"))->currentText().toInt();
    // The length of the last answer decides whether the block gets the two extra zero bytes. An
    // answer without a length counts as short.
    const auto l = AnswerView(sio()).L();
    c.longFrame = l && *l > 0x51;
    // A firmware text that FirmwareByte cannot parse sends firmware byte 0.
    c.firmware = falcon::FirmwareByte(LineEdit(QStringLiteral("Fv_Edit"))->text()).value_or(0);
    c.longTelegram = CheckBox(QStringLiteral("Lt_CheckBox"))->isChecked();
    QLineEdit *limit = LineEdit(QStringLiteral("Bft_MaskEdit"));

    QPushButton *button = Button(QStringLiteral("CFWrite_Button"));
    // The payload lambda captures c and limit by reference and sets c.limit just before the block
    // is built. A range error returns TPayload::Error for the limit field instead of sending.
    const bool sent = PageCommand({.button = button,
                                   .address = TAddressCheck::Read,
                                   .firstProgress = 30,
                                   .payload = [&]() -> TPayload {
                                       // A blank limit field counts as 0.
                                       const int v = FieldBlank(limit) ? 0 : FieldNumber(limit);
                                       if (v < 0 || v > 65535)
                                           return TPayload::Error(limit, QStringLiteral("Limit out of range! Valid range 0..65535"));
                                       c.limit = uint16_t(v);
                                       return TPayload::Send(falcon::ConfigBlock(c));
                                   },
                                   .doneProgress = 100});
    // The re-read is skipped when the command was not sent.
    if (!sent)
        return;
    // The one-second wait comes before the re-read, and progress is reset to 30 for the read
    // phase.
    shell().WaitMs(1000);
    shell().SetProgress(30);
    m_page->Read();
    shell().SetProgress(100);
}

// Sends the fixed 2-byte switch record, waits 500 ms, then requests the answer with ReqUD2, so the
// answer processed below is the meter's reply after switching.
void TFalconDialog::WriteProtect()
{
    QWidget *warnings = root()->findChild<QWidget *>(QStringLiteral("Warning_Panel"));
    // Each step returns false to stop the Sequence. ok is true only when the send and ReqUD2 both
    // succeed.
    const bool ok = Sequence(Button(QStringLiteral("CFSS_Button")), TAddressCheck::Write, {[this] {
                                 shell().SetProgress(30);
                                 if (!SndUD(0x54, rec::Bytes({0xAA, 0x55})))
                                     return false;
                                 shell().WaitMs(500);
                                 shell().SetProgress(60);
                                 return ReqUD2();
                             }});
    // On failure the Warning_Panel group, found through the name given in the constructor, is
    // enabled again.
    if (!ok) {
        if (warnings)
            warnings->setEnabled(true);
        return;
    }
    const AnswerView a(sio());
    // The answer is shown when it is a Falcon telegram the page knows.
    if (falcon::Accepted(falcon::Member::Falcon, a.L()))
        m_page->DecodeAnswer();
    // Position L+3 is the last byte before the checksum (at L+4) of a frame of L+6 bytes. Its bit
    // 0 is shown as write protection on. With no length byte, protection is shown as off.
    const auto st = a.L() ? a.at(*a.L() + 3) : std::nullopt;
    m_page->ShowProtection(st && (*st & 0x01));
    shell().SetProgress(100);
}

// ---------------------------------------------------------------- TForm5

TFalconMJDialog::TFalconMJDialog(TShell &shell, QObject *owner, QDialog *form, TFalconFamilyPage *page)
    : TTablePage(shell, owner, Form5Table(), Host(form)), m_page(page)
{
    // The alarms that occurred are only displayed, so their group cannot be edited.
    if (QGroupBox *g = Box(root(), QStringLiteral("Occured alarms")))
        g->setEnabled(false);
    QLineEdit *pw = LineEdit(QStringLiteral("FMJPW_Edit"));
    // 32 matches the cut in PasswordRecord and SetSecurity, so the typed password is never
    // shortened silently.
    pw->setMaxLength(32);
    pw->setEchoMode(QLineEdit::Password);
    pw->setPlaceholderText(QStringLiteral("password"));
    OnButton(QStringLiteral("CFMJRead_Button"), [this] { m_page->Read(); });
    OnButton(QStringLiteral("FMJFset_Button"), [this] { SetAlarms(); });
    OnButton(QStringLiteral("FMJPset_Button"), [this] { SetPulses(); });
    OnButton(QStringLiteral("FMJSset_Button"), [this] { SetSecurity(); });
    OnButton(QStringLiteral("FMJMGSet_Button"), [this] { SetManufacturer(); });
    OnButton(QStringLiteral("FMJEraa_Button"), [this] { ResetAlarms(); });
    OnButton(QStringLiteral("CFMJClose_BitBtn"), [form] { form->accept(); });
}

// Builds the alarm activation byte from the four boxes. Example: backward flow and battery alarm
// checked give 0x80 | 0x04 = 0x84, sent as 01 FD 18 84.
void TFalconMJDialog::SetAlarms()
{
    int f = 0;
    f |= CheckBox(QStringLiteral("FMJBfae_CheckBox"))->isChecked() ? 0x80 : 0;
    f |= CheckBox(QStringLiteral("FMJMae_CheckBox"))->isChecked() ? 0x40 : 0;
    f |= CheckBox(QStringLiteral("FMJNtae_CheckBox"))->isChecked() ? 0x08 : 0;
    f |= CheckBox(QStringLiteral("FMJBae_CheckBox"))->isChecked() ? 0x04 : 0;
    PageCommand({.button = Button(QStringLiteral("FMJFset_Button")), .payload = [f] { return TPayload::Send(rec::Bytes({0x01, 0xFD, 0x18, f})); }});
}

void TFalconMJDialog::SetPulses()
{
    QLineEdit *rate = LineEdit(QStringLiteral("FMJPR_MaskEdit"));
    QLineEdit *width = LineEdit(QStringLiteral("FMJPW_MaskEdit"));
    // A blank field becomes -1 and so fails the range check. Accepted rates are 1 to 1000 and
    // 9999.
    const int r = FieldBlank(rate) ? -1 : FieldNumber(rate);
    if (r <= 0 || (r > 1000 && r != 9999)) {
        ShowMessage(QStringLiteral("input errror"),
                    QStringLiteral("Pulse rate out of range!\r\nValid range: 1 ... 1000 l/pulse\r\nor 9999 for 2.5 l/pulse."));
        rate->setFocus();
        return;
    }
    const int w = FieldBlank(width) ? -1 : FieldNumber(width);
    if (w < 50 || w > 500) {
        ShowMessage(QStringLiteral("input error"), QStringLiteral("Pulse width out of range!\r\nValid range: 50 ... 500 ms."));
        width->setFocus();
        return;
    }
    // Both records carry their values as BCD from decimal text. Example: a width of 50 is
    // converted from "50".
    const QByteArray rateRecord = rec::Bytes({0x0A, 0x93, 0x2A}) + DigitsToBcd(QString::number(r), 4);
    const QByteArray widthRecord = rec::Bytes({0x0A, 0xFD, 0x9A, 0xB6, 0x73}) + DigitsToBcd(QString::number(w), 4);
    // The width record is sent only when the rate record succeeded, with a 300 ms pause between
    // them.
    Sequence(Button(QStringLiteral("FMJPset_Button")), TAddressCheck::Write, {[this, rateRecord, widthRecord] {
                 if (!SndUD(0x51, rateRecord))
                     return false;
                 shell().WaitMs(300);
                 return SndUD(0x51, widthRecord);
             }});
}

// Sends the password record directly through sio() instead of PageCommand, so this step can log
// the sent and received frames with the password masked.
void TFalconMJDialog::SetSecurity()
{
    const bool protect = CheckBox(QStringLiteral("FMJSS_CheckBox"))->isChecked();
    // toLatin1 maps each character to one byte, so the password length in bytes equals the masked
    // count.
    const QByteArray password = LineEdit(QStringLiteral("FMJPW_Edit"))->text().toLatin1().left(32);
    const QByteArray record = falcon::PasswordRecord(protect, password);
    // The header length is the offset of the password in the record (see PasswordRecord). Adding
    // the 7 frame bytes before the record (68 L L 68, C, A, CI) gives the password's first frame
    // position: 11 when protecting, 12 when not.
    const int header = protect ? 4 : 5;
    Sequence(Button(QStringLiteral("FMJSset_Button")), TAddressCheck::Write, {[&] {
                 TMB_Sio &s = sio();
                 // The receive texts are cleared only when the link is idle, so the masking below
                 // works on this exchange's text.
                 if (!s.Busy()) {
                     s.RxAllHex.clear();
                     s.RxFrameHex.clear();
                 }
                 s.SndUD(shell().CurrentAddress(), 0x51, record);
                 // The password never reaches the log: its bytes and the
                 // checksum (which would tell a short password) are masked.
                 shell().AppendLog(QStringLiteral("TX-Buffer:"));
                 shell().AppendLog(falcon::MaskedDump(s.TxFrame, 7 + header, int(password.size())));
                 // Every occurrence of the password's hex text in the received texts is replaced
                 // by one "** " per byte. An empty password skips the replacement.
                 const QString secretHex = FrameAssembler::Hex(password);
                 if (!password.isEmpty()) {
                     QString masked;
                     for (int i = 0; i < password.size(); ++i)
                         masked += QStringLiteral("** ");
                     s.RxAllHex.replace(secretHex, masked);
                     s.RxFrameHex.replace(secretHex, masked);
                 }
                 shell().LogReceiveFrame();
                 shell().CheckLinkResult();
                 // Success depends only on the link status after this single send.
                 return s.Status() == LinkStatus::Ok;
             }});
}

// Sends a record carrying the ID, manufacturer, generation and medium. The medium comes from the
// page's medium combo box, not from this dialog.
void TFalconMJDialog::SetManufacturer()
{
    QLineEdit *gen = LineEdit(QStringLiteral("FMJGen_MaskEdit"));
    // The trimmed text must be exactly two characters and parse as a hex byte, so "0F" passes and
    // "F" fails.
    const auto g = HexByte(FieldText(gen).trimmed());
    if (!g || FieldText(gen).trimmed().size() != 2) {
        ShowMessage(QStringLiteral("input error\t"), QStringLiteral("Error during input of generation!\r\nValid range: hexadecimal 00 ... FF."));
        gen->setFocus();
        return;
    }
    const uint8_t medium = falcon::MediumCode(m_page->ComboBox(QStringLiteral("MedEFMJ_ComboBox"))->currentIndex());
    const QByteArray manufacturer = ManufCodeBytes(ComboBox(QStringLiteral("FMJMan_ComboBox"))->currentText());
    // id, manufacturer, generation and medium are captured by value. TChecks reports an empty or
    // invalid ID through c.payload instead of sending.
    PageCommand({.button = Button(QStringLiteral("FMJMGSet_Button")), .payload = [=, this]() -> TPayload {
                     // The page's ID goes back as read, or as typed when it holds only digits.
                     TChecks c;
                     const QByteArray id = c.Bcd(m_page->LineEdit(QStringLiteral("IDEFMJ_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));
                     return c.payload(rec::Bytes({0x07, 0x79}) + id + manufacturer + char(*g) + char(medium));
                 }});
}

// Clearing cannot be undone, so nothing is sent unless the user confirms.
void TFalconMJDialog::ResetAlarms()
{
    if (!AskYesNo(QStringLiteral("Clear alarms"),
                  QStringLiteral("All stored alarms will be irreversible cleared to 0.\r\nDo you really want to do this?")))
        return;
    // A custom send with subcode 0x81 replaces the usual record payload. The page is read again
    // afterwards so the cleared alarms show.
    PageCommand({.button = Button(QStringLiteral("FMJEraa_Button")),
                 .send = [this](const QByteArray &) { sio().SndAppResetSub(shell().CurrentAddress(), 0x81); },
                 .after = [this] { m_page->Read(); }});
}
