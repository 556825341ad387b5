#include "pages/csmbus.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace csmbus {

const QStringList &MediumList()
{
    return MediumListShort();
}

const QStringList &BaudList()
{
    static const QStringList list = {QStringLiteral("  300"), QStringLiteral("  600"), QStringLiteral(" 1200"),
                                     QStringLiteral(" 2400"), QStringLiteral(" 4800"), QStringLiteral(" 9600"),
                                     QStringLiteral("19200")};
    return list;
}

const QStringList &UnitList()
{
    static const QStringList list = {
        QStringLiteral("0.001 Wh"), QStringLiteral("0.01 Wh"), QStringLiteral("0.1 Wh"), QStringLiteral("1 Wh"),
        QStringLiteral("10 Wh"),    QStringLiteral("100 Wh"),  QStringLiteral("1 kWh"),  QStringLiteral("10 kWh"),
        QStringLiteral("1 J"),      QStringLiteral("10 J"),    QStringLiteral("100 J"),  QStringLiteral("1 kJ"),
        QStringLiteral("10 kJ"),    QStringLiteral("100 kJ"),  QStringLiteral("1000 kJ"), QStringLiteral("10000 kJ"),
        QStringLiteral("0.001 l"),  QStringLiteral("0.01 l"),  QStringLiteral("0.1 l"),  QStringLiteral("1 l"),
        QStringLiteral("10 l"),     QStringLiteral("100 l"),   QStringLiteral("1 m^3"),  QStringLiteral("10 m^3"),
        QStringLiteral("automatical")};
    return list;
}

int UnitIndexOfByte(uint8_t unitByte)
{
    return unitByte >= 0x80 && unitByte < 0x98 ? unitByte & 0x7F : kAutomatic;
}

uint8_t UnitByteOfIndex(int index)
{
    return index >= 0 && index < kAutomatic ? uint8_t(0x80 + index) : 0x00;
}

TRows Decode(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    r.text("PAdrCSMB_MaskEdit", a.decimal(5));
    r.text("IDCSMB_MaskEdit", a.bcd(7, 4));
    r.index("MedCSMB_ComboBox", a.at(14), [](uint8_t m) { return m < 26 ? int(m) : 26; });

    // The converter's settings close the telegram; n = L + 6 is the frame length.
    const std::optional<uint8_t> l = a.L();
    const auto back = [&](int fromEnd) { return l ? a.at(*l + 6 - fromEnd) : std::nullopt; };
    const auto decimal = [&](int fromEnd) {
        const std::optional<uint8_t> b = back(fromEnd);
        return b ? std::optional<QString>(QString::number(*b)) : std::nullopt;
    };
    r.text("FabCSMB_MaskEdit", l ? a.bcd(*l + 6 - 14, 4) : std::nullopt);
    r.text("IVCSMB_MaskEdit", decimal(6));
    r.text("TimoCSMB_MaskEdit", decimal(7));
    r.index("BaudCSMB_ComboBox", back(8), [](uint8_t b) { return b < 7 ? int(b) : 0; });
    r.index("UnitCSMB_ComboBox", back(3), UnitIndexOfByte);
    r.text("LRCSMB_StaticText", decimal(5));

    r.text("StatusCSMB_Edit", Hex2(h.status));
    r.checked("SSCSMB_CheckBox", h.status & 0x80);
    r.checked("EEErrCSMB_CheckBox", h.status & 0x40);
    r.checked("LErrCSMB_CheckBox", h.status & 0x20);
    r.checked("RdErrCSMB_CheckBox", h.status & 0x10);
    r.checked("BusyCSMB_CheckBox", h.status & 0x01);

    // The two numbers are written only when unlocked after the last read.
    r.checked("EnaIDCSMB_CheckBox", false);
    r.checked("EnaFabCSMB_CheckBox", false);
    r.enabled("IDCSMB_MaskEdit", false);
    r.enabled("FabCSMB_MaskEdit", false);
    return r;
}

} // namespace csmbus

namespace {

const TPageTable kCsMbus{
    .tab = 26,
    .caption = QStringLiteral("CS/M-Bus"),
    .controls = {
        pt::MaskEdit("PAdrCSMB_MaskEdit", "!999;1; ", "&Prim. address:", "Programmable M-Bus primary address"),
        pt::Combo("MedCSMB_ComboBox", csmbus::MediumList(), "&Medium:", "Programmable medium"),
        pt::Check("EnaIDCSMB_CheckBox", "I&D (sec. adr.):", "Write a new identification number").newRow(),
        pt::MaskEdit("IDCSMB_MaskEdit", "!99999999;1; ", {}, QStringLiteral("new M-Bus ID (Sekundäradresse 0..99999999)"))
            .disabled(),
        pt::Check("EnaFabCSMB_CheckBox", "Fabr.-N&umber:", "Write a new fabrication number").newRow(),
        pt::MaskEdit("FabCSMB_MaskEdit", "!99999999;1; ", {}, "Fabrication number").disabled(),
        pt::Combo("BaudCSMB_ComboBox", csmbus::BaudList(), "CS initia&l\nBaudrate:", "initial baudrate for CS interface")
            .newRow(),
        pt::Combo("UnitCSMB_ComboBox", csmbus::UnitList(), "Unit",
                  "Unit / multiplicator for values (forced or automatical)"),
        pt::MaskEdit("TimoCSMB_MaskEdit", "!999;1; ", "CS-Time&out:", "Timeout for CS respond").newRow(),
        pt::Label("TimoUnitCSMB_Label", "x 0,1 sec"),
        pt::MaskEdit("IVCSMB_MaskEdit", "!999;1; ", "CS &Interval:", "Interval for update of CS meter data").newRow(),
        pt::Label("IVUnitCSMB_Label", "Minutes"),
        pt::Static("LRCSMB_StaticText", "Duration since last\nReadout:", "Minutes since the last readout of the CS meter")
            .newRow(),
        pt::Label("LRUnitCSMB_Label", "Minutes"),
        pt::Edit("StatusCSMB_Edit", "State:", "Status byte of the converter").readOnly().newRow(),
        pt::Check("SSCSMB_CheckBox", "Write protection", "Write protection").disabled().newRow().in("State"),
        pt::Check("EEErrCSMB_CheckBox", "EEPROM error", "EEPROM error").disabled().in("State"),
        pt::Check("LErrCSMB_CheckBox", "Loop error", "Loop error").disabled().in("State"),
        pt::Check("RdErrCSMB_CheckBox", "CS read error", "CS read error").disabled().in("State"),
        pt::Check("BusyCSMB_CheckBox", "CS-Busy", "CS-Busy").disabled().in("State"),
        pt::Button("ReadCSMB_Button", "&Read", "Read data"),
        pt::Button("WriteCSMB_Button", "&Write", "Write data"),
        pt::Button("IDReqCSMB_Button", "C&S learn ID", "Start readout of CS ID (similar to press button at converter)"),
        pt::Button("DatReqCSMB_Button", "CS requ&est data", "Read immediately data from CS meter"),
    }};

const char *const kMsgTimeout = "Timeout too big or not programmed! Valid range 0..255";
const char *const kMsgInterval = "Interval to big or not programmed! Valid range 0.255";
const char *const kMsgFab = "Fabrication number unprogrammed!";

} // namespace

TCsMbusPage::TCsMbusPage(TShell &shell, QObject *owner) : TTablePage(shell, owner, kCsMbus)
{
    SetDecoder(csmbus::Decode);
    OnButton("ReadCSMB_Button", [this] { Read(); });
    OnButton("WriteCSMB_Button", [this] { Write(); });
    OnButton("IDReqCSMB_Button", [this] { LearnId(); });
    OnButton("DatReqCSMB_Button", [this] { RequestData(); });

    const auto enabler = [this, &shell](const char *box, const char *field) {
        QCheckBox *b = X(QString::fromLatin1(box));
        QLineEdit *e = E(QString::fromLatin1(field));
        const QString handler = QString::fromLatin1(box) + QStringLiteral("Click");
        const auto click = [b, e] { e->setEnabled(b->isChecked()); };
        connect(b, &QCheckBox::clicked, this, click);
        shell.RegisterHandler(handler, click);
    };
    enabler("EnaIDCSMB_CheckBox", "IDCSMB_MaskEdit");
    enabler("EnaFabCSMB_CheckBox", "FabCSMB_MaskEdit");

    // Choosing a CS rate re-applies the PC rate of Br_Box to the link (and
    // closes the port), as the main window's own rate box does.
    connect(C(QStringLiteral("BaudCSMB_ComboBox")), &QComboBox::activated, this,
            [this] { this->shell().CallHandler(QStringLiteral("Br_BoxChange")); });
}

void TCsMbusPage::LockNumbers()
{
    X(QStringLiteral("EnaIDCSMB_CheckBox"))->setChecked(false);
    X(QStringLiteral("EnaFabCSMB_CheckBox"))->setChecked(false);
    E(QStringLiteral("IDCSMB_MaskEdit"))->setEnabled(false);
    E(QStringLiteral("FabCSMB_MaskEdit"))->setEnabled(false);
}

bool TCsMbusPage::Read()
{
    return ReadPage({.button = B(QStringLiteral("ReadCSMB_Button")), .decode = [this] { DecodeNow(); }});
}

TPayload TCsMbusPage::BuildWrite()
{
    const bool withId = X(QStringLiteral("EnaIDCSMB_CheckBox"))->isChecked();
    const bool withFab = X(QStringLiteral("EnaFabCSMB_CheckBox"))->isChecked();
    TChecks c;
    const uint8_t adr = c.Address(E(QStringLiteral("PAdrCSMB_MaskEdit")));
    const int timeout = c.Number(E(QStringLiteral("TimoCSMB_MaskEdit")), 0, 255, QString::fromLatin1(kMsgTimeout));
    const int interval = c.Number(E(QStringLiteral("IVCSMB_MaskEdit")), 0, 255, QString::fromLatin1(kMsgInterval));
    const QByteArray id = withId ? c.Bcd(E(QStringLiteral("IDCSMB_MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId))
                                 : QByteArray();
    const QByteArray fab = withFab ? c.Bcd(E(QStringLiteral("FabCSMB_MaskEdit")), 8, QString::fromLatin1(kMsgFab))
                                   : QByteArray();
    if (c.failed())
        return c.error();

    // A list left without a choice (a write before any read): medium 0xFF
    // (not a medium), the first CS rate, the automatic unit.
    const int medium = C(QStringLiteral("MedCSMB_ComboBox"))->currentIndex();
    const int baud = C(QStringLiteral("BaudCSMB_ComboBox"))->currentIndex();
    const int unit = C(QStringLiteral("UnitCSMB_ComboBox"))->currentIndex();
    QByteArray data = rec::PrimaryAddress(adr);
    if (withId)
        data += rec::Id(id);
    data += rec::Bytes({0x01, 0xFD, 0x09, medium < 0 ? 0xFF : medium});
    if (withFab)
        data += rec::Bytes({0x0C, 0x78}) + fab;
    data += rec::Bytes({0x04, 0x7F, baud < 0 ? 0 : baud, timeout, interval, csmbus::UnitByteOfIndex(unit)});
    return c.payload(data);
}

bool TCsMbusPage::Write()
{
    bool sent = false;
    const bool ok = WritePage({.button = B(QStringLiteral("WriteCSMB_Button")),
                               .firstProgress = 20,
                               .payload =
                                   [this, &sent] {
                                       TPayload p = BuildWrite();
                                       sent = !p.isError();
                                       return p;
                                   }});
    if (!sent)
        return false;
    // Whatever the outcome: the numbers are locked again, and the converter
    // is read back when asked (also after a failure, which may have been a
    // lost acknowledgement of a write the converter took).
    LockNumbers();
    shell().SetProgress(100);
    if (shell().AutoReadout()) {
        QPushButton *button = B(QStringLiteral("WriteCSMB_Button"));
        button->setEnabled(false);
        shell().WaitMs(2000);
        Read();
        button->setEnabled(true);
    }
    return ok;
}

bool TCsMbusPage::LearnId()
{
    return PageCommand({.button = B(QStringLiteral("IDReqCSMB_Button")),
                        .firstProgress = 20,
                        .ci = 0xB6,
                        .testResult = false,
                        .doneProgress = 100});
}

bool TCsMbusPage::RequestData()
{
    // 0F 00, then the IEC 62056-21 sign-on "/?!" CR LF.
    return PageCommand({.button = B(QStringLiteral("DatReqCSMB_Button")),
                        .firstProgress = 20,
                        .payload = [] { return TPayload::Send(rec::Bytes({0x0F, 0x00, '/', '?', '!', 0x0D, 0x0A})); },
                        .ci = 0xB1,
                        .testResult = false,
                        .doneProgress = 100});
}
