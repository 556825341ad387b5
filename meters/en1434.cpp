#include "meters/en1434.h"

#include "link/mb_sio.h"
#include "pages/codec/answerview.h"
#include "pages/codec/codecs.h"
#include "pages/codec/tables.h"
#include "pages/pagetable.h"
#include "ui/controls.h"
#include "ui/shell.h"

#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kGroups = 48;

QString customMask()
{
    QStringList groups;
    for (int i = 0; i < kGroups; ++i)
        groups << QStringLiteral("aa");
    return groups.join(QLatin1Char('_')) + QStringLiteral(";1; ");
}

bool isFixedStructure(std::optional<uint8_t> ci) { return ci && (*ci == 0x73 || *ci == 0x4D); }

} // namespace

TCustomString ParseCustomString(const QString &text)
{
    TCustomString r;
    int group = 0;
    for (int pos = 0; pos + 2 <= text.size(); pos += 3) {
        ++group;
        const QString g = text.mid(pos, 2);
        if (g == QLatin1String("  "))
            continue;
        const auto b = HexByte(g);
        if (!b) {
            r.bytes.clear();
            r.badGroup = group;
            return r;
        }
        r.bytes.append(char(*b));
    }
    return r;
}

TEN1434Page::TEN1434Page(TShell &shell, QObject *owner) : TPageFamily(shell, owner)
{
    QWidget *page = Page(kTab);
    shell.SetTabCaption(kTab, QStringLiteral("EN&1434"));

    auto *body = new QWidget(page);
    body->setObjectName(QStringLiteral("EN1434_Panel"));
    if (page->layout())
        page->layout()->addWidget(body);
    else
        (new QVBoxLayout(page))->addWidget(body);

    m_read = ctl::Button(body, QStringLiteral("ReadEN1434_Button"), QStringLiteral("&Read"),
                    QStringLiteral("Read the device's data header"));
    m_padr = ctl::MaskEdit(body, QStringLiteral("PAdrEN1434_MaskEdit"), QStringLiteral("!999;1; "),
                      QStringLiteral("Primary address of the device; the new address for Write"));
    m_padrW = ctl::Button(body, QStringLiteral("PAdrWEN1434_Button"), QStringLiteral("<- Write"),
                     QStringLiteral("Write the new primary address"));
    m_id = ctl::MaskEdit(body, QStringLiteral("IDEN1434_MaskEdit"), QStringLiteral("!99999999;1; "),
                    QStringLiteral("Secondary address (identification number)"));
    m_idW = ctl::Button(body, QStringLiteral("IDWEN1434_Button"), QStringLiteral("<- Write"),
                   QStringLiteral("Write the identification number"));
    m_med = ctl::ComboBox(body, QStringLiteral("MedEN1434_ComboBox"), MediumListLong(), QStringLiteral("Medium"));
    m_med->setEditable(false);
    m_med->setCurrentIndex(-1);
    m_medW = ctl::Button(body, QStringLiteral("MedWEN1434_Button"), QStringLiteral("<- Write"),
                    QStringLiteral("Write the identification number together with the medium"));
    m_cs = ctl::MaskEdit(body, QStringLiteral("CSEN1434_MaskEdit"), customMask(),
                    QStringLiteral("Custom string: records (DIF, VIF, data) in hexadecimal"));
    m_writeCs = ctl::Button(body, QStringLiteral("WriteEN1434_Button"), QStringLiteral("&Write CS"),
                       QStringLiteral("Write the custom string"));
    m_csIni = ctl::Button(body, QStringLiteral("CSIniEN1434_Button"), QStringLiteral("Custom -> &INI file"),
                     QStringLiteral("Save the custom string in the settings file"));
    m_nke = ctl::Button(body, QStringLiteral("SNDNKEEN1434_Button"), QStringLiteral("SND_N&KE"),
                   QStringLiteral("Send SND_NKE"));
    m_appRes = ctl::Button(body, QStringLiteral("AppResEN1434_Button"), QStringLiteral("Appl. re&set"),
                      QStringLiteral("Send an application reset"));
    m_appResSub = ctl::Button(body, QStringLiteral("AppResSubEN1434_Button"),
                         QStringLiteral("<-- Appl. &reset with sub-code"),
                         QStringLiteral("Send an application reset with the sub-code"));
    m_sub = ctl::MaskEdit(body, QStringLiteral("AppResSubEN1434_MaskEdit"), QStringLiteral("!cc;1;"),
                     QStringLiteral("Sub-code of the application reset, hexadecimal"));
    m_sub->setText(QStringLiteral("00"));

    // Fixed-pitch font so the custom string's groups line up.
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    m_cs->setFont(mono);
    // It grows with the window; a narrow window scrolls it rather than
    // forcing the main window wider than a laptop screen.
    m_cs->setMinimumWidth(QFontMetrics(mono).horizontalAdvance(QString(60, QLatin1Char('0'))));

    const auto fitChars = [](QWidget *w, int chars) {
        w->setMaximumWidth(w->fontMetrics().horizontalAdvance(QString(chars + 3, QLatin1Char('0'))));
    };
    fitChars(m_padr, 3);
    fitChars(m_id, 8);
    fitChars(m_sub, 2);

    auto *grid = new QGridLayout(body);
    int row = 0;
    grid->addWidget(m_read, row++, 0);
    grid->addWidget(ctl::Label(body, QStringLiteral("PAdrEN1434_Label"), QStringLiteral("Primary address:")), row, 0);
    grid->addWidget(m_padr, row, 1);
    grid->addWidget(m_padrW, row++, 2);
    grid->addWidget(ctl::Label(body, QStringLiteral("IDEN1434_Label"), QStringLiteral("ID:")), row, 0);
    grid->addWidget(m_id, row, 1);
    grid->addWidget(m_idW, row++, 2);
    grid->addWidget(ctl::Label(body, QStringLiteral("MedEN1434_Label"), QStringLiteral("Medium:")), row, 0);
    grid->addWidget(m_med, row, 1);
    grid->addWidget(m_medW, row++, 2);
    grid->addWidget(ctl::Label(body, QStringLiteral("CSEN1434_Label"), QStringLiteral("Custom string (hex):")), row++, 0,
                    1, 4);
    grid->addWidget(m_cs, row++, 0, 1, 4);
    auto *csButtons = new QHBoxLayout;
    csButtons->addWidget(m_writeCs);
    csButtons->addWidget(m_csIni);
    csButtons->addStretch();
    grid->addLayout(csButtons, row++, 0, 1, 4);
    auto *resets = new QHBoxLayout;
    resets->addWidget(m_nke);
    resets->addWidget(m_appRes);
    resets->addSpacing(20);
    resets->addWidget(m_sub);
    resets->addWidget(m_appResSub);
    resets->addStretch();
    grid->addLayout(resets, row++, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(row, 1);

    shell.RegisterHandler(QStringLiteral("EN1434_ButtonClick"), [this] { Open(); });
    OnClick(m_read, QStringLiteral("ReadEN1434_ButtonClick"), [this] { Read(); });
    OnClick(m_writeCs, QStringLiteral("WriteEN1434_ButtonClick"), [this] { WriteCustom(); });
    OnClick(m_padrW, QStringLiteral("PAdrWEN1434_ButtonClick"), [this] { WriteAddress(); });
    OnClick(m_idW, QStringLiteral("IDWEN1434_ButtonClick"), [this] { WriteId(); });
    OnClick(m_medW, QStringLiteral("MedWEN1434_ButtonClick"), [this] { WriteMedium(); });
    OnClick(m_nke, QStringLiteral("SNDNKEEN1434_ButtonClick"), [this] { SendNke(); });
    OnClick(m_appRes, QStringLiteral("AppResEN1434_ButtonClick"), [this] { AppReset(); });
    OnClick(m_appResSub, QStringLiteral("AppResSubEN1434_ButtonClick"), [this] { AppResetSub(); });
    OnClick(m_csIni, QStringLiteral("CSIniEN1434_ButtonClick"), [this] { SaveCustom(); });
    shell.RegisterDecoder(kTab, [this] { Decode(); });
}

void TEN1434Page::Open()
{
    shell().HideAllPages();
    shell().ShowTab(1, false);
    shell().ShowTab(kTab, true);
    m_read->setFocus(Qt::OtherFocusReason);
    shell().PreparePort(true);
}

bool TEN1434Page::Read()
{
    return ReadPage({.button = m_read,
                     .firstProgress = 20,
                     .requestProgress = -1,
                     .showHeader = false, // Decode fills the identity fields by the CI rules
                     .decode = [this] { Decode(); }});
}

void TEN1434Page::Decode()
{
    const AnswerView a(sio());
    const bool fixed = isFixedStructure(a.CI());
    if (fixed) {
        // Fixed data structure: manufacturer and generation are not in the header.
        if (const auto s = a.hex(12))
            shell().SetStatusText(*s);
    } else {
        shell().ShowHeader();
    }
    shell().SetTypeText(QStringLiteral("EN1434"));
    const auto adr = a.A();
    SetField(m_padr, adr ? std::optional(QString::number(*adr)) : std::nullopt);
    SetField(m_id, a.bcd(7, 4));
    const auto medium = a.at(14);
    if (fixed)
        SetCombo(m_med, 64);
    else if (medium)
        SetCombo(m_med, *medium < 0x41 ? int(*medium) : 64);
    else
        SetCombo(m_med, std::nullopt);
}

bool TEN1434Page::write(QPushButton *button, const std::function<TPayload()> &payload)
{
    return WritePage({.button = button,
                      .address = TAddressCheck::Write,
                      .firstProgress = 30,
                      .payload = payload,
                      .waitBeforeSendMs = 0,
                      .sendProgress = -1,
                      .readBack = [this] { Read(); }});
}

bool TEN1434Page::command(QPushButton *button, const std::function<void(const QByteArray &)> &send,
                          const std::function<TPayload()> &payload)
{
    return PageCommand({.button = button,
                        .address = TAddressCheck::Write,
                        .firstProgress = 20,
                        .payload = payload,
                        .send = send,
                        .testResult = false, // the outcome of NKE and the resets is not tested
                        .doneProgress = 100});
}

bool TEN1434Page::WriteCustom()
{
    return write(m_writeCs, [this]() -> TPayload {
        const TCustomString cs = ParseCustomString(FieldText(m_cs));
        if (cs.badGroup)
            return TPayload::Error(m_cs, QStringLiteral("Invalid byte in group %1 of the custom string!\r\n"
                                                        "Each group takes two hexadecimal digits (0-9, A-F) "
                                                        "or stays blank.")
                                             .arg(cs.badGroup));
        if (cs.bytes.isEmpty())
            return TPayload::Nothing();
        return TPayload::Send(cs.bytes);
    });
}

bool TEN1434Page::WriteAddress()
{
    return write(m_padrW, [this]() -> TPayload {
        const int adr = FieldNumber(m_padr);
        if (FieldBlank(m_padr) || adr < 0 || adr > 250)
            return TPayload::Error(m_padr, QStringLiteral("Invalid M-Bus primary address! Valid range 0..250"));
        return TPayload::Send(QByteArray("\x01\x7A", 2) + char(adr));
    });
}

TPayload TEN1434Page::idBytes(QByteArray &out) const
{
    TChecks c;
    out = c.Bcd(m_id, 8, QString::fromLatin1(kMsgEmptyId));
    return c.failed() ? c.error() : TPayload::Send(out);
}

bool TEN1434Page::WriteId()
{
    return write(m_idW, [this]() -> TPayload {
        QByteArray id;
        const TPayload check = idBytes(id);
        if (check.isError())
            return check;
        return TPayload::Send(QByteArray("\x0C\x79", 2) + id);
    });
}

bool TEN1434Page::WriteMedium()
{
    return write(m_medW, [this]() -> TPayload {
        QByteArray id;
        const TPayload check = idBytes(id);
        if (check.isError())
            return check;
        if (m_med->currentIndex() < 0)
            return TPayload::Error(m_med, QStringLiteral("No Medium selected!"));
        return TPayload::Send(QByteArray("\x07\x79", 2) + id + QByteArray("\xFF\xFF\xFF", 3)
                              + char(m_med->currentIndex()));
    });
}

bool TEN1434Page::SendNke()
{
    return command(m_nke, [this](const QByteArray &) { sio().SndNKE(shell().CurrentAddress()); });
}

bool TEN1434Page::AppReset()
{
    return command(m_appRes, [this](const QByteArray &) { sio().SndAppReset(shell().CurrentAddress()); });
}

bool TEN1434Page::AppResetSub()
{
    return command(
        m_appResSub,
        [this](const QByteArray &data) { sio().SndAppResetSub(shell().CurrentAddress(), uint8_t(data.at(0))); },
        [this]() -> TPayload {
            const auto sub = HexByte(FieldText(m_sub));
            if (!sub)
                return TPayload::Error(m_sub, QStringLiteral("Invalid sub-code!\r\n"
                                                             "Enter two hexadecimal digits (0-9, A-F)."));
            return TPayload::Send(QByteArray(1, char(*sub)));
        });
}

bool TEN1434Page::SaveCustom()
{
    return shell().WriteSetting(QStringLiteral("Custom"), FieldText(m_cs));
}
