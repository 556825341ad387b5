#include "meters/endys.h"

#include "link/mb_sio.h"
#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "ui/msgbox.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

const uint8_t kExtendedL = 0x73;
const uint64_t kMaxCounter = 1099511627775ull; // 40 bits

QString name(bool ani, const char *stem, const char *kind)
{
    return QStringLiteral("%1%2_%3").arg(QLatin1String(stem), ani ? QStringLiteral("ANI") : QStringLiteral("AN"),
                                         QLatin1String(kind));
}

TPageTable MakeTable(bool ani)
{
    auto N = [ani](const char *stem, const char *kind) { return name(ani, stem, kind); };
    TPageTable t;
    t.tab = ani ? 29 : 28;
    t.caption = ani ? QStringLiteral("ENDYS ANI") : QStringLiteral("ENDYS AN");
    t.controls = {
        pt::MaskEdit(N("PAdr", "MaskEdit"), "!999;1; ", "&Prim. address:", "Primary M-Bus address (0..250)"),
        pt::MaskEdit(N("ID", "MaskEdit"), "!99999999;1; ", "I&D (sec. adr.):", "Secondary address (identification number)"),
        pt::Combo(N("Med", "ComboBox"), MediumListShort(), "&Medium:", "Medium"),
        pt::MaskEdit(N("Wert", "MaskEdit"), "!#99999;1; ", "Last measurement:", "last measurement").readOnly(),
    };
    if (ani) {
        t.controls.push_back(pt::MaskEdit("IWertANI_MaskEdit", "!9999999999999;1; ", "&Counter:", "Counter value"));
        t.controls.push_back(pt::Combo("EinANI_ComboBox", CounterUnitList(), "&Unit:", "Unit of the counter").readOnly());
        t.controls.push_back(pt::Check("IWCANI_CheckBox", "Set counter", "Write the counter value with the next Write"));
        t.controls.push_back(pt::MaskEdit("FANI_MaskEdit", "!999;1; ", "Factor:",
                                          "Count with (factor/10) * 1000/h at rated current")
                                 .readOnly());
    }
    t.controls.push_back(pt::Radio(N("Mode4", "RadioButton"), "4..20mA", "Operating mode").in("Operating mode"));
    t.controls.push_back(pt::Radio(N("Mode0", "RadioButton"), "0..20mA", "Operating mode").in("Operating mode"));
    t.controls.push_back(pt::Check(N("Lb", "CheckBox"), "Line break (4..20mA)", "Status bit 5").readOnly().in("State"));
    t.controls.push_back(pt::Check(N("Errp", "CheckBox"), "Permanent error", "Status bit 4").readOnly().in("State"));
    t.controls.push_back(pt::Check(N("Errt", "CheckBox"), "Temporary error", "Status bit 3").readOnly().in("State"));
    t.controls.push_back(pt::Check(N("SS", "CheckBox"), "Write protection", "Status bit 7").readOnly().in("State"));
    t.controls.push_back(pt::Button(N("Read", "Button"), "&Read", "Read data"));
    t.controls.push_back(pt::Button(N("Write", "Button"), "&Write", "Write data"));
    t.controls.push_back(pt::Button(N("SS", "Button"), "Writ&e protect", "Enable write protection"));
    t.controls.push_back(pt::Button(N("SetMode", "Button"), "Set operating mode", "Switch to the selected operating mode"));
    return t;
}

const TPageTable &Table(bool ani)
{
    static const TPageTable an = MakeTable(false);
    static const TPageTable withCounter = MakeTable(true);
    return ani ? withCounter : an;
}

std::optional<QString> Number(std::optional<uint32_t> v)
{
    return v ? std::optional(QString::number(*v)) : std::nullopt;
}

// Address, ID, medium, status boxes and mode of both pages.
void Common(TRows &r, const AnswerView &a, const TLinkHeader &h, bool ani)
{
    auto N = [ani](const char *stem, const char *kind) { return name(ani, stem, kind); };
    r.text(N("PAdr", "MaskEdit"), a.decimal(5));
    r.text(N("ID", "MaskEdit"), h.idText());
    r.index(N("Med", "ComboBox"), a.at(14), MediumIndexShort);
    r.checked(N("Lb", "CheckBox"), h.status & 0x20);
    r.checked(N("Errp", "CheckBox"), h.status & 0x10);
    r.checked(N("Errt", "CheckBox"), h.status & 0x08);
    r.checked(N("SS", "CheckBox"), h.status & 0x80);
    r.checked(N("Mode4", "RadioButton"), h.status & 0x40);
    r.checked(N("Mode0", "RadioButton"), !(h.status & 0x40));
}

} // namespace

TRows DecodeEndysAn(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    Common(r, a, h, false);
    const bool newer = h.version > 0x10;
    const auto v = a.u16(newer ? 21 : 22);
    r.text("WertAN_MaskEdit", Number(v ? std::optional<uint32_t>(*v) : std::nullopt));
    // Older modules cannot switch their mode.
    r.enabled("Mode4AN_RadioButton", newer);
    r.enabled("Mode0AN_RadioButton", newer);
    r.enabled("SetModeAN_Button", newer);
    return r;
}

TRows DecodeEndysAni(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    Common(r, a, h, true);
    const auto vif = a.at(20);
    r.index("EinANI_ComboBox", vif ? std::optional(VifToUnitIndex(*vif)) : std::nullopt);
    r.text("IWertANI_MaskEdit", Number(a.u32(21)));
    const auto v = a.u16(27);
    r.text("WertANI_MaskEdit", Number(v ? std::optional<uint32_t>(*v) : std::nullopt));
    if (a.L() == kExtendedL)
        r.text("FANI_MaskEdit", QStringLiteral("   "));
    else
        r.text("FANI_MaskEdit", a.decimal(31));
    r.checked("IWCANI_CheckBox", false);
    return r;
}

QStringList EndysLoadProfile(const AnswerView &a)
{
    QStringList lines;
    if (a.L() != kExtendedL)
        return lines;
    lines << QStringLiteral("timestamp: ") + a.decimal(26).value_or(QString());
    for (int i = 0; i < 46; ++i) {
        const auto v = a.u16(27 + 2 * i);
        lines << (v ? QString::number(*v) : QString());
    }
    return lines;
}

// ------------------------------------------------------------------ page

TEndysPage::TEndysPage(TShell &shell, QObject *owner, bool ani) : TTablePage(shell, owner, Table(ani)), m_ani(ani)
{
    shell.RegisterDecoder(table().tab, [this] { Decode(); });
    OnButton(n("Read", "Button"), [this] { Read(); });
    OnButton(n("Write", "Button"), [this] { Write(); });
    OnButton(n("SS", "Button"), [this] { WriteProtect(); });
    OnButton(n("SetMode", "Button"), [this] { SetMode(); });
}

QString TEndysPage::n(const char *stem, const char *kind) const { return name(m_ani, stem, kind); }

void TEndysPage::Decode()
{
    const AnswerView a(sio());
    const TLinkHeader h = TLinkHeader::From(sio());
    Apply(m_ani ? DecodeEndysAni(a, h) : DecodeEndysAn(a, h));
    if (!m_ani || a.L() != kExtendedL)
        return;
    shell().ShowList(QStringLiteral("Load profile"), EndysLoadProfile(a));
    if (!AskYesNo(QStringLiteral("Extended M-Bus telegram"),
                  QStringLiteral("Device responds with extended telegram.\rSwitch device to standard telegram?")))
        return;
    shell().SetBusy(true);
    const uint8_t address = shell().CurrentAddress();
    Transact([&] { sio().SndAppReset(address); });
    shell().SetBusy(false);
}

bool TEndysPage::Read()
{
    return ReadPage({.button = B(n("Read", "Button")), .decode = [this] { Decode(); }});
}

TPayload TEndysPage::BuildWrite()
{
    TChecks c;
    const uint8_t adr = c.Address(E(n("PAdr", "MaskEdit")));
    const QByteArray id = c.Bcd(E(n("ID", "MaskEdit")), 8, QString::fromLatin1(kMsgEmptyId));
    QByteArray counter;
    if (m_ani && X("IWCANI_CheckBox")->isChecked() && !c.failed()) {
        QLineEdit *field = E("IWertANI_MaskEdit");
        const QString text = FieldText(field).trimmed();
        bool ok = !text.isEmpty();
        for (QChar ch : text)
            ok = ok && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        const uint64_t value = ok && text.size() <= 13 ? text.toULongLong(&ok) : 0;
        if (!ok)
            c.Fail(field, QStringLiteral("Value too big or invalid! Valid range: 0..2147483647"));
        else if (text.size() > 13 || value > kMaxCounter)
            c.Fail(field, QStringLiteral("Value too big! Valid range is  0..1099511627775"));
        QByteArray le;
        for (int i = 0; i < 5; ++i)
            le += char((value >> (8 * i)) & 0xFF);
        counter = rec::Manufacturer(rec::Bytes({0x56}) + le);
    }
    if (c.failed())
        return c.error();
    const int medium = C(n("Med", "ComboBox"))->currentIndex();
    return TPayload::Send(rec::PrimaryAddress(adr) + rec::IdMedium(id, uint8_t(medium < 0 ? 0xFF : medium))
                          + counter);
}

bool TEndysPage::Write()
{
    return WritePage({.button = B(n("Write", "Button")),
                      .payload = [this] { return BuildWrite(); },
                      .readBack = [this] { Read(); }});
}

bool TEndysPage::WriteProtect()
{
    return PageCommand({.button = B(n("SS", "Button")),
                        .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
}

bool TEndysPage::SetMode()
{
    const bool mode4 = R(n("Mode4", "RadioButton"))->isChecked();
    return PageCommand({.button = B(n("SetMode", "Button")),
                        .payload = [mode4] { return TPayload::Send(rec::Manufacturer({mode4 ? 0x44 : 0x22})); },
                        .after = [this] {
                            shell().WaitMs(2000);
                            Read();
                        }});
}
