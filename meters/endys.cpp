/*
 * Builds the pages of two ENDYS analog input modules, AN and ANI, from one control table, with the
 * ANI adding a counter group and a load profile. A read goes through Decode, which turns the
 * link's answer and header into rows: the shared status bits and identity come from Common, and
 * the measurement, counter and factor come from fixed byte offsets. Show applies the rows; for an
 * ANI extended telegram it also lists the load profile and can send an application reset.
 * BuildWrite checks the fields and packs address, ID with medium and an optional counter, while
 * two buttons send single manufacturer-specific records.
 */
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

// L field of the ANI's extended telegram: it blanks the factor field and is the only case in which
// a load profile is shown.
const uint8_t kExtendedL = 0x73;
// Largest counter the 5-byte record written by BuildWrite can hold, 2^40 - 1.
const uint64_t kMaxCounter = 1099511627775ull; // 40 bits

// The controls both pages have: names ending in AN (TabSheet28) or ANI (TabSheet29).
struct TEndysNames {
    pt::EditRef PAdr, ID;
    pt::ComboRef Med;
    pt::EditRef Wert;
    pt::RadioRef Mode4, Mode0;
    pt::CheckRef Lb, Errp, Errt, SS;
    pt::ButtonRef ReadBtn, WriteBtn, SSBtn, SetModeBtn;
};

// Both name sets have the same layout and differ only in the suffix, so Names(ani) lets every
// function serve both pages.
const TEndysNames kAn{
    .PAdr = {"PAdrAN_MaskEdit"}, .ID = {"IDAN_MaskEdit"}, .Med = {"MedAN_ComboBox"}, .Wert = {"WertAN_MaskEdit"},
    .Mode4 = {"Mode4AN_RadioButton"}, .Mode0 = {"Mode0AN_RadioButton"},
    .Lb = {"LbAN_CheckBox"}, .Errp = {"ErrpAN_CheckBox"}, .Errt = {"ErrtAN_CheckBox"}, .SS = {"SSAN_CheckBox"},
    .ReadBtn = {"ReadAN_Button"}, .WriteBtn = {"WriteAN_Button"}, .SSBtn = {"SSAN_Button"},
    .SetModeBtn = {"SetModeAN_Button"},
};

const TEndysNames kAni{
    .PAdr = {"PAdrANI_MaskEdit"}, .ID = {"IDANI_MaskEdit"}, .Med = {"MedANI_ComboBox"}, .Wert = {"WertANI_MaskEdit"},
    .Mode4 = {"Mode4ANI_RadioButton"}, .Mode0 = {"Mode0ANI_RadioButton"},
    .Lb = {"LbANI_CheckBox"}, .Errp = {"ErrpANI_CheckBox"}, .Errt = {"ErrtANI_CheckBox"}, .SS = {"SSANI_CheckBox"},
    .ReadBtn = {"ReadANI_Button"}, .WriteBtn = {"WriteANI_Button"}, .SSBtn = {"SSANI_Button"},
    .SetModeBtn = {"SetModeANI_Button"},
};

// The ANI's counter.
constexpr pt::EditRef IWert{"IWertANI_MaskEdit"};
constexpr pt::ComboRef Ein{"EinANI_ComboBox"};
constexpr pt::CheckRef IWC{"IWCANI_CheckBox"};
constexpr pt::EditRef F{"FANI_MaskEdit"};

const TEndysNames &Names(bool ani) { return ani ? kAni : kAn; }

TPageTable MakeTable(bool ani)
{
    const TEndysNames &n = Names(ani);
    TPageTable t{
        .tab = ani ? 29 : 28,
        .caption = ani ? QStringLiteral("ENDYS ANI") : QStringLiteral("ENDYS AN"),
        .controls = {
            pt::Address(n.PAdr),
            pt::Id(n.ID),
            pt::Medium(n.Med, MediumListShort()),
            pt::MaskEdit(n.Wert, "!#99999;1; ", "Last measurement:", "last measurement").readOnly(),
        },
        .read = n.ReadBtn,
        .write = n.WriteBtn,
    };
    // The ANI counter controls go in before the mode radios and status boxes, so the two pages
    // order their controls differently.
    if (ani)
        t.controls.insert(t.controls.end(), {
            pt::MaskEdit(IWert, "!9999999999999;1; ", "&Counter:", "Counter value"),
            pt::Combo(Ein, CounterUnitList(), "&Unit:", "Unit of the counter").readOnly(),
            pt::Check(IWC, "Set counter", "Write the counter value with the next Write"),
            pt::MaskEdit(F, "!999;1; ", "Factor:", "Count with (factor/10) * 1000/h at rated current").readOnly(),
        });
    t.controls.insert(t.controls.end(), {
        pt::Radio(n.Mode4, "4..20mA", "Operating mode").in("Operating mode"),
        pt::Radio(n.Mode0, "0..20mA", "Operating mode").in("Operating mode"),
        pt::Check(n.Lb, "Line break (4..20mA)", "Status bit 5").readOnly().in("State"),
        pt::Check(n.Errp, "Permanent error", "Status bit 4").readOnly().in("State"),
        pt::Check(n.Errt, "Temporary error", "Status bit 3").readOnly().in("State"),
        pt::Check(n.SS, "Write protection", "Status bit 7").readOnly().in("State"),
        pt::Button(n.ReadBtn, "&Read", "Read data"),
        pt::Button(n.WriteBtn, "&Write", "Write data"),
        pt::Button(n.SSBtn, "Writ&e protect", "Enable write protection"),
        pt::Button(n.SetModeBtn, "Set operating mode", "Switch to the selected operating mode"),
    });
    return t;
}

// Built once on first use and kept until the program ends, because the page's base class is given
// a reference to the table.
const TPageTable &Table(bool ani)
{
    static const TPageTable an = MakeTable(false);
    static const TPageTable withCounter = MakeTable(true);
    return ani ? withCounter : an;
}

// An empty input stays empty instead of turning into a number.
std::optional<QString> Number(std::optional<uint32_t> v)
{
    return v ? std::optional(QString::number(*v)) : std::nullopt;
}

// Address, ID, medium, status boxes and mode of both pages.
void Common(TRows &r, const AnswerView &a, const TLinkHeader &h, bool ani)
{
    // Status byte bits: 0x20 line break, 0x10 permanent, 0x08 temporary error, 0x80 write
    // protection, 0x40 the 4..20mA mode. The two mode radios are always opposite. For example,
    // status 0x48 ticks Temporary error and 4..20mA.
    const TEndysNames &n = Names(ani);
    IdentityRows(r, a, h, n.PAdr, n.ID, n.Med, MediumIndexShort);
    r.checked(n.Lb, h.status & 0x20);
    r.checked(n.Errp, h.status & 0x10);
    r.checked(n.Errt, h.status & 0x08);
    r.checked(n.SS, h.status & 0x80);
    r.checked(n.Mode4, h.status & 0x40);
    r.checked(n.Mode0, !(h.status & 0x40));
}

} // namespace

TRows DecodeEndysAn(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    Common(r, a, h, false);
    // A version above 0x10 puts the measurement at offset 21; otherwise it is at 22 and the mode
    // controls are disabled. For example, version 0x10 reads offset 22.
    const bool newer = h.version > 0x10;
    const auto v = a.u16(newer ? 21 : 22);
    r.text(kAn.Wert, Number(v ? std::optional<uint32_t>(*v) : std::nullopt));
    // Older modules cannot switch their mode.
    r.enabled(kAn.Mode4, newer);
    r.enabled(kAn.Mode0, newer);
    r.enabled(kAn.SetModeBtn, newer);
    return r;
}

TRows DecodeEndysAni(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    // The ANI layout: VIF at 20 picks the unit, a 32-bit counter at 21, the measurement at 27 and
    // the factor at 31, which is blank in the extended telegram.
    Common(r, a, h, true);
    const auto vif = a.at(20);
    r.index(Ein, vif ? std::optional(VifToUnitIndex(*vif)) : std::nullopt);
    r.text(IWert, Number(a.u32(21)));
    const auto v = a.u16(27);
    r.text(kAni.Wert, Number(v ? std::optional<uint32_t>(*v) : std::nullopt));
    if (a.L() == kExtendedL)
        r.text(F, QStringLiteral("   "));
    else
        r.text(F, a.decimal(31));
    // Unticked after every read, so a counter is written only when the user ticks it again.
    r.checked(IWC, false);
    return r;
}

QStringList EndysLoadProfile(const AnswerView &a)
{
    QStringList lines;
    if (a.L() != kExtendedL)
        return lines;
    lines << QStringLiteral("timestamp: ") + a.decimal(26).value_or(QString());
    // 46 values of 16 bits from offset 27 in steps of 2, the last at 117. A missing value gives an
    // empty line, so an extended answer always yields 47 lines.
    for (int i = 0; i < 46; ++i) {
        const auto v = a.u16(27 + 2 * i);
        lines << (v ? QString::number(*v) : QString());
    }
    return lines;
}

// ------------------------------------------------------------------ page

TEndysPage::TEndysPage(TShell &shell, QObject *owner, bool ani) : TTablePage(shell, owner, Table(ani)), m_ani(ani)
{
    // The decoder is chosen per variant, and the read, the write and the two extra buttons are all
    // routed to this page's methods.
    RegisterRows(table().tab, ani ? DecodeEndysAni : DecodeEndysAn, [this](const TRows &rows) { Show(rows); });
    SetReadSteps({.decode = [this] { Decode(); }});
    SetWrite([this] { return BuildWrite(); });
    OnButton(Names(ani).SSBtn, [this] { WriteProtect(); });
    OnButton(Names(ani).SetModeBtn, [this] { SetMode(); });
}

void TEndysPage::Decode()
{
    const AnswerView a(sio());
    const TLinkHeader h = TLinkHeader::From(sio());
    Show(m_ani ? DecodeEndysAni(a, h) : DecodeEndysAn(a, h));
}

void TEndysPage::Show(const TRows &rows)
{
    Apply(rows);
    const AnswerView a(sio());
    // The AN page and a standard ANI telegram stop after the rows.
    if (!m_ani || a.L() != kExtendedL)
        return;
    shell().ShowList(QStringLiteral("Load profile"), EndysLoadProfile(a));
    if (!AskYesNo(QStringLiteral("Extended M-Bus telegram"),
                  QStringLiteral("Device responds with extended telegram.\rSwitch device to standard telegram?")))
        return;
    // Answering yes sends the application reset to the current address while the shell is busy;
    // the page is not read again afterwards.
    shell().SetBusy(true);
    const uint8_t address = shell().CurrentAddress();
    Transact([&] { sio().SndAppReset(address); });
    shell().SetBusy(false);
}

TPayload TEndysPage::BuildWrite()
{
    const TEndysNames &n = Names(m_ani);
    TChecks c;
    const uint8_t adr = c.Address(Widget(n.PAdr));
    const QByteArray id = c.Id(Widget(n.ID));
    QByteArray counter;
    // A counter is checked only on the ANI, when the box is ticked and address and ID have passed.
    if (m_ani && Widget(IWC)->isChecked() && !c.failed()) {
        QLineEdit *field = Widget(IWert);
        const QString text = FieldText(field).trimmed();
        bool ok = !text.isEmpty();
        for (QChar ch : text)
            ok = ok && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        // Text longer than 13 digits skips the conversion but leaves ok true, so the second branch
        // reports it. For example, "1099511627776" has 13 digits and is refused because it exceeds
        // kMaxCounter.
        const uint64_t value = ok && text.size() <= 13 ? text.toULongLong(&ok) : 0;
        if (!ok)
            c.Fail(field, QStringLiteral("Value too big or invalid! Valid range: 0..2147483647"));
        else if (text.size() > 13 || value > kMaxCounter)
            c.Fail(field, QStringLiteral("Value too big! Valid range is  0..1099511627775"));
        // 0F 56, then the counter in 5 bytes, least significant first.
        counter = rec::Integer({0x0F, 0x56}, int64_t(value), 5);
    }
    // Any earlier failure returns the error, so the counter record built above is never sent then.
    if (c.failed())
        return c.error();
    return TPayload::Send(rec::PrimaryAddress(adr) + rec::IdMedium(id, MediumByte(Widget(n.Med))) + counter);
}

bool TEndysPage::WriteProtect()
{
    return PageCommand({.button = Widget(Names(m_ani).SSBtn),
                        .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
}

bool TEndysPage::SetMode()
{
    // The radio is read before the command; 0x44 selects 4..20mA and 0x22 selects 0..20mA. The
    // read after a 2 s pause shows the mode the device reports.
    const bool mode4 = Widget(Names(m_ani).Mode4)->isChecked();
    return PageCommand({.button = Widget(Names(m_ani).SetModeBtn),
                        .payload = [mode4] { return TPayload::Send(rec::Manufacturer({mode4 ? 0x44 : 0x22})); },
                        .after = [this] {
                            shell().WaitMs(2000);
                            Read();
                        }});
}
