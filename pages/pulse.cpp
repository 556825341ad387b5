#include "pages/pulse.h"

#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "link/mb_sio.h"
#include "shell/core/devicekinds.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>

namespace {

QString Sfx(const QString &stem, int page, const QString &kind)
{
    return stem + QString::number(page) + QLatin1Char('_') + kind;
}

// Fields both kinds fill the same way.
void CommonRows(TRows &r, const AnswerView &a, const TLinkHeader &h, int page)
{
    r.text(Sfx(QStringLiteral("PAdrPuls"), page, QStringLiteral("MaskEdit")), a.decimal(5));
    r.text(Sfx(QStringLiteral("IDPuls"), page, QStringLiteral("MaskEdit")), h.idText());
    r.index(Sfx(QStringLiteral("MedPuls"), page, QStringLiteral("ComboBox")), a.at(14), MediumIndexShort);
    r.index(Sfx(QStringLiteral("EinPuls"), page, QStringLiteral("ComboBox")), a.at(20), VifToUnitIndex);
    r.text(Sfx(QStringLiteral("StatusPuls"), page, QStringLiteral("Edit")), Hex2(h.status));
    r.checked(Sfx(QStringLiteral("SSP"), page, QStringLiteral("CheckBox")), h.status & 0x80);
    r.checked(Sfx(QStringLiteral("PErrP"), page, QStringLiteral("CheckBox")), h.status & 0x08);
    r.checked(Sfx(QStringLiteral("EEerrP"), page, QStringLiteral("CheckBox")), h.status & 0x04);
}

std::optional<QString> Unsigned(const AnswerView &a, int pos, int count)
{
    const auto b = a.bytes(pos, count);
    if (!b)
        return std::nullopt;
    uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b->at(i));
    return QString::number(v);
}

} // namespace

TRows DecodeTalluxM1(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    const bool newLayout = h.version >= 7;
    const bool endys = !newLayout && h.manuf == QLatin1String("END");
    r.text(QStringLiteral("TabSheet3"), endys ? QStringLiteral("ENDYS RS") : QStringLiteral("Tallux M&1"));
    CommonRows(r, a, h, 1);
    r.text(QStringLiteral("FabPuls1_MaskEdit"), QString());
    r.visible(QStringLiteral("WNennerPuls1_MaskEdit"), newLayout);
    r.visible(QStringLiteral("Label31"), newLayout);
    if (newLayout) {
        r.text(QStringLiteral("WertPuls1_MaskEdit"), a.decimal(29));
        r.text(QStringLiteral("WNennerPuls1_MaskEdit"), a.decimal(30));
    } else {
        r.text(QStringLiteral("WertPuls1_MaskEdit"), a.decimal(30));
        // The older devices have no divider; the ENDYS variant keeps one, unseen.
        r.text(QStringLiteral("WNennerPuls1_MaskEdit"), endys ? a.decimal(31) : std::optional(QStringLiteral("1")));
    }
    r.text(QStringLiteral("ZStPuls1_MaskEdit"), Unsigned(a, 21, 6));
    r.visible(QStringLiteral("EEerrP1_CheckBox"), false);
    return r;
}

int PulseInputPage(const TLinkHeader &h) { return (h.status & 0x20) ? 2 : 1; }

TRows DecodePulseInput(const AnswerView &a, const TLinkHeader &h, int page)
{
    TRows r;
    r.text(QStringLiteral("TabSheet%1").arg(page + 2), QStringLiteral("Puls &%1").arg(page));
    if (page == 1) {
        r.visible(QStringLiteral("WNennerPuls1_MaskEdit"), false);
        r.visible(QStringLiteral("Label31"), false);
    }
    CommonRows(r, a, h, page);
    r.visible(Sfx(QStringLiteral("FabPuls"), page, QStringLiteral("MaskEdit")), true);
    r.text(Sfx(QStringLiteral("FabPuls"), page, QStringLiteral("MaskEdit")), a.bcd(32, 4));
    r.text(Sfx(QStringLiteral("WertPuls"), page, QStringLiteral("MaskEdit")), a.decimal(28));
    // The 32-bit counter is shown unsigned: the field takes digits only, and a
    // value above 2147483647 is then refused by the write's range check.
    r.text(Sfx(QStringLiteral("ZStPuls"), page, QStringLiteral("MaskEdit")), Unsigned(a, 21, 4));
    if (page == 1)
        r.visible(QStringLiteral("EEerrP1_CheckBox"), true);
    return r;
}

uint8_t PulseCheckByte(const QByteArray &six)
{
    uint16_t s = 0;
    for (char c : six)
        s = uint16_t(s + uint8_t(c));
    return uint8_t(((s & 0x0F) << 4) + ((s >> 4) & 0x0F) + 0x5A);
}

QByteArray TalluxM1Payload(const TPulseValues &v, uint8_t generation)
{
    QByteArray counter;
    for (int i = 0; i < 6; ++i)
        counter += char((v.counter >> (8 * i)) & 0xFF);
    QByteArray out = rec::PrimaryAddress(v.address) + rec::IdMedium(v.id4, v.medium);
    if (generation < 7)
        out += rec::Bytes({0x02, v.vif | 0x80, 0x28, v.multiplier, 0x00});
    out += rec::Bytes({0x06, v.vif}) + counter;
    if (generation >= 7)
        out += rec::Manufacturer({0x01, v.multiplier, v.divider});
    return out;
}

QList<QByteArray> PulseInputPayloads(const TPulseValues &v)
{
    QByteArray six;
    for (int i = 0; i < 4; ++i)
        six += char((v.counter >> (8 * i)) & 0xFF);
    six += char(v.multiplier);
    six += char(v.vif);
    return {rec::PrimaryAddress(v.address), rec::IdMedium(v.id4, v.medium),
            rec::Manufacturer(rec::Bytes({0x87}) + six + char(PulseCheckByte(six)))};
}

// ------------------------------------------------------------------ pages

namespace {

const char *const kMsgAborting = "Aborting";
const char *const kMsgByAddress =
    "Reading through M-Bus address does not work!\r\nPlease change M-Bus address in global sheet! ";
const char *const kMsgChangedType = "Changed device type!\r\nPlease reconnect (global). ";

std::vector<pt::Control> PulseControls(int page)
{
    const QString n = QString::number(page);
    const auto name = [&](const char *stem, const char *kind) {
        return QLatin1String(stem) + n + QLatin1Char('_') + QLatin1String(kind);
    };
    std::vector<pt::Control> c = {
        pt::MaskEdit(name("PAdrPuls", "MaskEdit"), "!999;1; ", "&Prim. address:", "Primary M-Bus address (0..250)"),
        pt::MaskEdit(name("IDPuls", "MaskEdit"), "!99999999;1; ", "I&D (sec. adr.):",
                     "Secondary address (identification number)"),
        pt::Combo(name("MedPuls", "ComboBox"), MediumListShort(), "&Medium:", "Medium"),
        pt::Combo(name("EinPuls", "ComboBox"), CounterUnitList(), "&Unit:", "Unit of the counter"),
        pt::MaskEdit(name("ZStPuls", "MaskEdit"), "!9999999999999;1; ", "C&ounter:", "Counter reading").newRow(),
        pt::MaskEdit(name("WertPuls", "MaskEdit"), "!999;1; ", "Mult&iplicator:", "Pulse multiplicator").newRow(),
    };
    if (page == 1) {
        c.push_back(pt::Label("Label31", "/"));
        c.push_back(pt::MaskEdit("WNennerPuls1_MaskEdit", "!999;1; ", {}, "Pulse divider"));
    }
    c.push_back(pt::MaskEdit(name("FabPuls", "MaskEdit"), "!99999999;1; ", "Fabric. no.:",
                             QStringLiteral("Fabrication no. of pulse meter %1").arg(page))
                    .readOnly()
                    .newRow());
    c.push_back(pt::Edit(name("StatusPuls", "Edit"), "State:", "M-Bus state bits").readOnly());
    c.push_back(pt::Check(name("SSP", "CheckBox"), "Write protection", "M-Bus state bits").readOnly().newRow());
    c.push_back(pt::Check(name("PErrP", "CheckBox"), "Permanent error", "M-Bus state bits").readOnly());
    c.push_back(pt::Check(name("EEerrP", "CheckBox"), "EEPROM error", "M-Bus state bits").readOnly());
    c.push_back(pt::Button(name("ReadP", "Button"), "&Read", "Read data"));
    c.push_back(pt::Button(name("WriteP", "Button"), "&Write", "Write data"));
    c.push_back(pt::Button(name("SSP", "Button"), "Writ&e protect", "Enable write protection"));
    return c;
}

const TPageTable kPulse1{.tab = 3, .controls = PulseControls(1)};
const TPageTable kPulse2{.tab = 4, .controls = PulseControls(2)};

// A decimal number of up to 19 digits; absent for a blank field or anything
// but digits.
std::optional<uint64_t> FieldDigits(const QLineEdit *field)
{
    const QString t = TPageFamily::FieldText(field).trimmed();
    if (t.isEmpty() || t.size() > 19 || !t.contains(QRegularExpression(QStringLiteral("^[0-9]+$"))))
        return std::nullopt;
    return t.toULongLong();
}

} // namespace

TPulsePage::TPulsePage(TShell &shell, QObject *owner, int page)
    : TTablePage(shell, owner, page == 1 ? kPulse1 : kPulse2), m_page(page)
{
    const QString n = QString::number(page);
    shell.RegisterDecoder(page + 2, [this] { Decode(); });
    OnButton(QStringLiteral("ReadP") + n + QStringLiteral("_Button"), [this] { Read(); });
    OnButton(QStringLiteral("WriteP") + n + QStringLiteral("_Button"), [this] { Write(); });
    OnButton(QStringLiteral("SSP") + n + QStringLiteral("_Button"), [this] { WriteProtect(); });
}

void TPulsePage::CreateAll(TShell &shell, QObject *owner)
{
    auto *p1 = new TPulsePage(shell, owner, 1);
    auto *p2 = new TPulsePage(shell, owner, 2);
    p1->m_other = p2;
    p2->m_other = p1;
}

QString TPulsePage::shownManufacturer() const
{
    // The main window's identity field; a page hosted elsewhere (tests) goes
    // by its own last decode.
    if (const auto *e = root()->window()->findChild<QLineEdit *>(QStringLiteral("Hersteller_Edit")))
        return e->text().trimmed();
    return m_lastManufacturer;
}

bool TPulsePage::InterfaceInput() const
{
    return m_page == 2 || shownManufacturer() == QLatin1String("KST");
}

void TPulsePage::Show(const TRows &rows)
{
    TRows rest;
    for (const TRow &r : rows) {
        if (r.control.startsWith(QLatin1String("TabSheet")) && r.prop == TProp::Text)
            shell().SetTabCaption(r.control.mid(8).toInt(), r.value.toString());
        else
            rest.append(r);
    }
    Apply(rest);
}

void TPulsePage::decodeInput(int page)
{
    TPulsePage *target = page == m_page ? this : m_other;
    const TMB_Sio &link = sio();
    const AnswerView a(link);
    const TLinkHeader h = TLinkHeader::From(link);
    target->Show(DecodePulseInput(a, h, page));
    target->m_lastManufacturer = h.manuf;
    if (page == 1)
        target->m_m1 = false;
}

void TPulsePage::Decode()
{
    const TMB_Sio &link = sio();
    const TLinkHeader h = TLinkHeader::From(link);
    if (m_page == 2 || h.manuf == QLatin1String("KST")) {
        decodeInput(m_page);
        return;
    }
    Show(DecodeTalluxM1(AnswerView(link), h));
    m_lastManufacturer = h.manuf;
    m_generation = h.version;
    m_m1 = true;
}

bool TPulsePage::Read()
{
    const QString n = QString::number(m_page);
    const bool input = InterfaceInput();
    TReadSteps steps;
    steps.button = B(QStringLiteral("ReadP") + n + QStringLiteral("_Button"));
    steps.prepare = [this, input] {
        if (!input || shell().CurrentAddress() != 254)
            return true;
        // The interface answers 254 with the telegram last selected.
        if (!SndUD(0x51, rec::Manufacturer({m_page == 1 ? 0x11 : 0x12})))
            return false;
        shell().WaitMs(200);
        return true;
    };
    // The first page shows the identity only for a Tallux M1; the second one always.
    steps.showHeader = m_page == 2 || !input;
    steps.decode = [this, input] {
        const TMB_Sio &link = sio();
        const TLinkHeader h = TLinkHeader::From(link);
        const uint8_t l = link.AnswerLen > 1 ? link.Answer[1] : 0;
        const bool at254 = shell().CurrentAddress() == 254;
        if (m_page == 1 && !input) {
            shell().HideTab(2);
            shell().ShowTab(3, true);
            shell().HideTab(4);
            shell().SetTypeText(DeviceTypeText(1, h.version));
            Decode();
            return;
        }
        if (m_page == 2 && !(h.manuf == QLatin1String("KST") && (l == 0x20 || !at254))) {
            ShowMessage(QString::fromLatin1(kMsgAborting), QString::fromLatin1(kMsgChangedType));
            return;
        }
        if (!at254 && l != 0x20) {
            ShowMessage(QString::fromLatin1(kMsgAborting), QString::fromLatin1(kMsgByAddress));
            return;
        }
        const int answered = PulseInputPage(h);
        decodeInput(answered);
        shell().ShowTab(answered + 2, answered != m_page || m_page == 1);
    };
    return ReadPage(steps);
}

TPayload TPulsePage::BuildWrite()
{
    const QString n = QString::number(m_page);
    const auto name = [&](const char *stem, const char *kind) {
        return QLatin1String(stem) + n + QLatin1Char('_') + QLatin1String(kind);
    };
    const bool input = InterfaceInput();
    TChecks c;
    TPulseValues v;
    v.address = c.Address(E(name("PAdrPuls", "MaskEdit")));
    v.id4 = c.Bcd(E(name("IDPuls", "MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));

    QLineEdit *counter = E(name("ZStPuls", "MaskEdit"));
    const std::optional<uint64_t> count = FieldDigits(counter);
    if (TPageFamily::FieldBlank(counter))
        c.Fail(counter, QString::fromLatin1(kMsgEmptyCounter));
    else if (input && (!count || *count > 2147483647ull))
        c.Fail(counter, QStringLiteral("Value too big or invalid! Valid range: 0..2147483647"));
    else if (!input && (!count || *count >= (uint64_t(1) << 40)))
        c.Fail(counter, QStringLiteral("Value too big! Valid range is  0..1099511627775"));
    v.counter = count.value_or(0);

    QLineEdit *mult = E(name("WertPuls", "MaskEdit"));
    if (TPageFamily::FieldBlank(mult))
        c.Fail(mult, QStringLiteral("Multiplicator (nominator) not set!"));
    v.multiplier = uint8_t(c.Number(mult, 0, 255, QStringLiteral("Multiplicator too big! Valid range 0..255")));
    if (!input) {
        QLineEdit *div = E(QStringLiteral("WNennerPuls1_MaskEdit"));
        if (TPageFamily::FieldBlank(div))
            c.Fail(div, QStringLiteral("Multiplicator (denominator) not set!"));
        v.divider = uint8_t(
            c.Number(div, 0, 255, QStringLiteral("Multiplicator (denominator) too big! Valid range 0..255")));
    }
    QComboBox *unit = C(name("EinPuls", "ComboBox"));
    if (unit->currentIndex() < 0)
        c.Fail(unit, QStringLiteral("Unit not set!"));
    if (c.failed())
        return c.error();

    v.vif = UnitIndexToVif(unit->currentIndex());
    const int medium = C(name("MedPuls", "ComboBox"))->currentIndex();
    v.medium = uint8_t(medium < 0 ? 0xFF : medium);
    if (input)
        return TPayload::SendAll(PulseInputPayloads(v));
    return TPayload::Send(TalluxM1Payload(v, m_generation));
}

bool TPulsePage::Write()
{
    const QString n = QString::number(m_page);
    const bool input = InterfaceInput();
    // The interface takes three telegrams; the bar reaches 60 after the
    // first (second page) or the second (first page) of them.
    auto sent = std::make_shared<int>(0);
    const int at60 = m_page == 2 ? 1 : 2;
    TWriteSteps steps;
    steps.button = B(QStringLiteral("WriteP") + n + QStringLiteral("_Button"));
    steps.payload = [this] {
        TPayload p = BuildWrite();
        if (!p.isError())
            shell().ShowWriteHint();
        return p;
    };
    if (input) {
        steps.sendProgress = -1;
        steps.nextProgress = -1;
        steps.send = [this, sent, at60](const QByteArray &data) {
            sio().SndUD(shell().CurrentAddress(), 0x51, data);
            if (++*sent == at60)
                shell().SetProgress(60);
        };
    }
    steps.readBack = [this] { Read(); };
    return WritePage(steps);
}

bool TPulsePage::WriteProtect()
{
    return PageCommand({.button = B(QStringLiteral("SSP%1_Button").arg(m_page)),
                        .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
}
