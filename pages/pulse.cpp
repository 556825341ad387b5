/*
 * Builds the two pulse-counter pages (TabSheet3 and TabSheet4) from one table maker and decodes
 * and writes two device families on them: a pulse-input interface, whose answer can belong to
 * either page, and the Tallux M1 (or an older ENDYS variant), shown only on the first page.
 * CreateAll makes both pages and links them, so a read on one page can show its answer on the
 * other. ReadPulses selects the telegram at address 254 for the interface, checks the answer, then
 * shows the rows through Show, which sends tab-caption rows to the shell and everything else to
 * Apply. The decode records the last manufacturer and the M1's generation; InterfaceInput and
 * BuildWrite then use them to choose between three interface telegrams and one Tallux telegram.
 */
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

// The controls of the two pages (TabSheet3 "...Puls1...", TabSheet4 "...Puls2...").
struct TPulseNames {
    pt::EditRef PAdr, ID;
    pt::ComboRef Med, Ein;
    pt::EditRef ZSt, Wert, Fab, Status;
    pt::CheckRef SS, PErr, EEerr;
    pt::ButtonRef ReadBtn, WriteBtn, SSBtn;
};

// The two name sets differ only in the page number inside each objectName; Names picks one.
const TPulseNames kPage1{
    .PAdr = {"PAdrPuls1_MaskEdit"}, .ID = {"IDPuls1_MaskEdit"}, .Med = {"MedPuls1_ComboBox"},
    .Ein = {"EinPuls1_ComboBox"}, .ZSt = {"ZStPuls1_MaskEdit"}, .Wert = {"WertPuls1_MaskEdit"},
    .Fab = {"FabPuls1_MaskEdit"}, .Status = {"StatusPuls1_Edit"},
    .SS = {"SSP1_CheckBox"}, .PErr = {"PErrP1_CheckBox"}, .EEerr = {"EEerrP1_CheckBox"},
    .ReadBtn = {"ReadP1_Button"}, .WriteBtn = {"WriteP1_Button"}, .SSBtn = {"SSP1_Button"},
};

const TPulseNames kPage2{
    .PAdr = {"PAdrPuls2_MaskEdit"}, .ID = {"IDPuls2_MaskEdit"}, .Med = {"MedPuls2_ComboBox"},
    .Ein = {"EinPuls2_ComboBox"}, .ZSt = {"ZStPuls2_MaskEdit"}, .Wert = {"WertPuls2_MaskEdit"},
    .Fab = {"FabPuls2_MaskEdit"}, .Status = {"StatusPuls2_Edit"},
    .SS = {"SSP2_CheckBox"}, .PErr = {"PErrP2_CheckBox"}, .EEerr = {"EEerrP2_CheckBox"},
    .ReadBtn = {"ReadP2_Button"}, .WriteBtn = {"WriteP2_Button"}, .SSBtn = {"SSP2_Button"},
};

// The Tallux M1's divider on the first page ("Multiplicator: a / b").
constexpr pt::LabelRef Slash{"Label31"};
// Exists only on the first page, where MakeTable adds it together with the slash label.
constexpr pt::EditRef WNenner{"WNennerPuls1_MaskEdit"};

// Any page number other than 1 gets the second page's names.
const TPulseNames &Names(int page) { return page == 1 ? kPage1 : kPage2; }

// The tab caption row (applied to the shell's tab, not to a control).
QString TabCaptionRow(int page) { return QStringLiteral("TabSheet%1").arg(page + 2); }

// Fields both kinds fill the same way.
void CommonRows(TRows &r, const AnswerView &a, const TLinkHeader &h, int page)
{
    const TPulseNames &n = Names(page);
    IdentityRows(r, a, h, n.PAdr, n.ID, n.Med, MediumIndexShort);
    // The unit combo's index comes from the answer byte A[20] through VifToUnitIndex;
    // UnitIndexToVif turns it back for a write.
    r.index(n.Ein, a.at(20), VifToUnitIndex);
    r.text(n.Status, Hex2(h.status));
    // Status bits map to the check boxes as 0x80 write protection, 0x08 permanent error and 0x04
    // EEPROM error.
    r.checked(n.SS, h.status & 0x80);
    r.checked(n.PErr, h.status & 0x08);
    r.checked(n.EEerr, h.status & 0x04);
}

// Reads `count` bytes at `pos` least significant first, e.g. 10 27 00 00 gives 10000; absent when
// the answer lacks those bytes. Up to 8 bytes fit the 64-bit sum.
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

// From version 7 on, the multiplier sits at A[29] and the divider at A[30], both shown. Older
// devices have the multiplier at A[30]. The fabrication number is cleared and the EEPROM box
// hidden, since this decode fills neither.
TRows DecodeTalluxM1(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    const bool newLayout = h.version >= 7;
    // The ENDYS caption is chosen only for the old layout with manufacturer "END".
    const bool endys = !newLayout && h.manuf == QLatin1String("END");
    r.text(TabCaptionRow(1), endys ? QStringLiteral("ENDYS RS") : QStringLiteral("Tallux M&1"));
    CommonRows(r, a, h, 1);
    r.text(kPage1.Fab, QString());
    r.visible(WNenner, newLayout);
    r.visible(Slash, newLayout);
    if (newLayout) {
        r.text(kPage1.Wert, a.decimal(29));
        r.text(WNenner, a.decimal(30));
    } else {
        r.text(kPage1.Wert, a.decimal(30));
        // The older devices have no divider; the ENDYS variant keeps one, unseen.
        r.text(WNenner, endys ? a.decimal(31) : std::optional(QStringLiteral("1")));
    }
    // A 6-byte counter, so up to 2^48-1.
    r.text(kPage1.ZSt, Unsigned(a, 21, 6));
    r.visible(kPage1.EEerr, false);
    return r;
}

// Status bit 0x20 names the second page, e.g. status 0x24 gives page 2 and 0x04 page 1.
int PulseInputPage(const TLinkHeader &h) { return (h.status & 0x20) ? 2 : 1; }

// Undoes what a Tallux decode changed on the first page: it hides divider and slash and shows the
// fabrication number and the EEPROM box again.
TRows DecodePulseInput(const AnswerView &a, const TLinkHeader &h, int page)
{
    TRows r;
    const TPulseNames &n = Names(page);
    r.text(TabCaptionRow(page), QStringLiteral("Puls &%1").arg(page));
    if (page == 1) {
        r.visible(WNenner, false);
        r.visible(Slash, false);
    }
    CommonRows(r, a, h, page);
    r.visible(n.Fab, true);
    // Four BCD bytes at A[32], the 8 digits of the kMaskId field; the multiplier is one byte at
    // A[28].
    r.text(n.Fab, a.bcd(32, 4));
    r.text(n.Wert, a.decimal(28));
    // The 32-bit counter is shown unsigned: the field takes digits only, and a
    // value above 2147483647 is then refused by the write's range check.
    r.text(n.ZSt, Unsigned(a, 21, 4));
    if (page == 1)
        r.visible(n.EEerr, true);
    return r;
}

// Sums the bytes modulo 2^16, swaps the two nibbles of the low byte and adds 0x5A, truncated to a
// byte. Example: sum 0x123, low nibbles 3 and 2 give 0x32, plus 0x5A gives 0x8C.
uint8_t PulseCheckByte(const QByteArray &six)
{
    uint16_t s = 0;
    for (char c : six)
        s = uint16_t(s + uint8_t(c));
    return uint8_t(((s & 0x0F) << 4) + ((s >> 4) & 0x0F) + 0x5A);
}

// One telegram: address and ID/medium records, then the counter as a 6-byte integer with the
// unit's VIF. Before generation 7 a 2-byte multiplier record precedes the counter; from 7 on,
// multiplier and divider follow it in a manufacturer record.
QByteArray TalluxM1Payload(const TPulseValues &v, uint8_t generation)
{
    QByteArray out = rec::PrimaryAddress(v.address) + rec::IdMedium(v.id4, v.medium);
    // Before generation 7 the multiplier is a 16-bit record with the VIFE 28.
    if (generation < 7)
        out += rec::Integer({0x02, v.vif | 0x80, 0x28}, v.multiplier, 2);
    out += rec::Integer({0x06, v.vif}, int64_t(v.counter), 6);
    if (generation >= 7)
        out += rec::Manufacturer({0x01, v.multiplier, v.divider});
    return out;
}

// Three telegrams sent one by one. The last carries 0x87, then the counter as 4 bytes least
// significant first (1000 gives E8 03 00 00), the multiplier, the VIF and PulseCheckByte over
// those six.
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

// TabSheet number is page + 2. On the first page, slash and divider are inserted right after the
// multiplier, so they follow it in layout order.
TPageTable MakeTable(int page)
{
    const TPulseNames &n = Names(page);
    TPageTable t{
        .tab = page + 2,
        .controls = {
            pt::Address(n.PAdr),
            pt::Id(n.ID),
            pt::Medium(n.Med, MediumListShort()),
            pt::Combo(n.Ein, CounterUnitList(), "&Unit:", "Unit of the counter"),
            pt::MaskEdit(n.ZSt, "!9999999999999;1; ", "C&ounter:", "Counter reading").newRow(),
            pt::MaskEdit(n.Wert, pt::kMaskAddress, "Mult&iplicator:", "Pulse multiplicator").newRow(),
        },
        .read = n.ReadBtn,
        .write = n.WriteBtn};
    if (page == 1)
        t.controls.insert(t.controls.end(), {pt::Label(Slash, "/"), pt::MaskEdit(WNenner, pt::kMaskAddress, {}, "Pulse divider")});
    t.controls.insert(t.controls.end(), {
        pt::MaskEdit(n.Fab, pt::kMaskId, "Fabric. no.:", QStringLiteral("Fabrication no. of pulse meter %1").arg(page))
            .readOnly()
            .newRow(),
        pt::Edit(n.Status, "State:", "M-Bus state bits").readOnly(),
        pt::Check(n.SS, "Write protection", "M-Bus state bits").readOnly().newRow(),
        pt::Check(n.PErr, "Permanent error", "M-Bus state bits").readOnly(),
        pt::Check(n.EEerr, "EEPROM error", "M-Bus state bits").readOnly(),
        pt::Button(n.ReadBtn, "&Read", "Read data"),
        pt::Button(n.WriteBtn, "&Write", "Write data"),
        pt::Button(n.SSBtn, "Writ&e protect", "Enable write protection"),
    });
    return t;
}

// TTablePage keeps a reference to its table, so the tables live at namespace scope for the pages'
// whole life.
const TPageTable kPulse1 = MakeTable(1);
const TPageTable kPulse2 = MakeTable(2);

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

// Decoding goes through ShowDecoded rather than Apply, so tab captions reach the shell and the
// device state is recorded. Write steps are made on each press because the telegrams depend on the
// device shown then.
TPulsePage::TPulsePage(TShell &shell, QObject *owner, int page)
    : TTablePage(shell, owner, page == 1 ? kPulse1 : kPulse2), m_page(page)
{
    RegisterRows(
        page + 2, [this](const AnswerView &a, const TLinkHeader &h) { return Rows(a, h); },
        [this](const TRows &rows) { ShowDecoded(rows); });
    SetRead([this] { return ReadPulses(); });
    SetWriteSteps([this] { return WriteSteps(); });
    OnButton(Names(page).SSBtn, [this] { WriteProtect(); });
}

// Each page gets the other as m_other, which decodeInput needs before any read.
void TPulsePage::CreateAll(TShell &shell, QObject *owner)
{
    auto *p1 = new TPulsePage(shell, owner, 1);
    auto *p2 = new TPulsePage(shell, owner, 2);
    p1->m_other = p2;
    p2->m_other = p1;
}

// Prefers the main window's manufacturer field over the page's own record.
QString TPulsePage::shownManufacturer() const
{
    // The main window's identity field; a page hosted elsewhere (tests) goes
    // by its own last decode.
    if (const auto *e = root()->window()->findChild<QLineEdit *>(QStringLiteral("Hersteller_Edit")))
        return e->text().trimmed();
    return m_lastManufacturer;
}

// The second page always talks to the interface; the first only while the manufacturer shown is
// "KST".
bool TPulsePage::InterfaceInput() const
{
    return m_page == 2 || shownManufacturer() == QLatin1String("KST");
}

void TPulsePage::Show(const TRows &rows)
{
    TRows rest;
    for (const TRow &r : rows) {
        // "TabSheet" is 8 characters, so mid(8) leaves the tab number, e.g. "TabSheet4" gives 4.
        if ((r.control == TabCaptionRow(1) || r.control == TabCaptionRow(2)) && r.prop == TProp::Text)
            shell().SetTabCaption(r.control.mid(8).toInt(), r.value.toString());
        else
            rest.append(r);
    }
    Apply(rest);
}

// The answer may name the other page, so its rows, manufacturer and m_m1 go to that page.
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

// Same rule as InterfaceInput, but decided from the answer's header instead of the field shown.
bool TPulsePage::InputAnswer(const TLinkHeader &h) const
{
    return m_page == 2 || h.manuf == QLatin1String("KST");
}

TRows TPulsePage::Rows(const AnswerView &a, const TLinkHeader &h) const
{
    return InputAnswer(h) ? DecodePulseInput(a, h, m_page) : DecodeTalluxM1(a, h);
}

void TPulsePage::Decode() { ShowDecoded(Rows(AnswerView(sio()), TLinkHeader::From(sio()))); }

// A Tallux answer stores its version as m_generation, which TalluxM1Payload uses to choose its
// record layout.
void TPulsePage::ShowDecoded(const TRows &rows)
{
    const TLinkHeader h = TLinkHeader::From(sio());
    Show(rows);
    m_lastManufacturer = h.manuf;
    if (!InputAnswer(h)) {
        m_generation = h.version;
        m_m1 = true;
    } else if (m_page == 1) {
        m_m1 = false;
    }
}

// Lets caption rows pass as known names instead of reaching the unknown-control handler.
QWidget *TPulsePage::RowTarget(const QString &name) const
{
    // A tab caption's row names its tab sheet.
    for (int page : {1, 2})
        if (name == TabCaptionRow(page))
            return Page(page + 2);
    return TTablePage::RowTarget(name);
}

bool TPulsePage::ReadPulses()
{
    const bool input = InterfaceInput();
    TReadSteps steps;
    steps.button = Widget(Names(m_page).ReadBtn);
    // The interface answers 254 with the telegram last selected.
    if (input)
        steps.prepare = SelectAt254([this] { return rec::Manufacturer({m_page == 1 ? 0x11 : 0x12}); });
    // The first page shows the identity only for a Tallux M1; the second one always.
    steps.showHeader = m_page == 2 || !input;
    steps.decode = [this, input] {
        const TMB_Sio &link = sio();
        const TLinkHeader h = TLinkHeader::From(link);
        // Second answer byte, 0 when the answer is shorter than two bytes.
        const uint8_t l = link.AnswerLen > 1 ? link.Answer[1] : 0;
        const bool at254 = shell().CurrentAddress() == 254;
        // A Tallux M1 on the first page: only tab 3 stays and the ordinary decode runs.
        if (m_page == 1 && !input) {
            shell().HideTab(2);
            shell().ShowTab(3, true);
            shell().HideTab(4);
            shell().SetTypeText(DeviceTypeText(1, h.version));
            Decode();
            return;
        }
        // The second page accepts only a "KST" answer, and at address 254 only one whose second
        // byte is 0x20.
        if (m_page == 2 && !(h.manuf == QLatin1String("KST") && (l == 0x20 || !at254))) {
            ShowMessage(QString::fromLatin1(kMsgAborting), QString::fromLatin1(kMsgChangedType));
            return;
        }
        // Away from address 254, an answer without 0x20 in its second byte is refused.
        if (!at254 && l != 0x20) {
            ShowMessage(QString::fromLatin1(kMsgAborting), QString::fromLatin1(kMsgByAddress));
            return;
        }
        // The status bit, not the pressed button, picks the page that shows the answer.
        const int answered = PulseInputPage(h);
        decodeInput(answered);
        shell().ShowTab(answered + 2, answered != m_page || m_page == 1);
    };
    return ReadPage(steps);
}

// Checks run in field order and the first failure wins. The counter limit is 2147483647 for the
// interface's 4 bytes and below 2^40 for the Tallux, e.g. 1099511627776 is refused. The divider is
// checked only for the Tallux.
TPayload TPulsePage::BuildWrite()
{
    const TPulseNames &n = Names(m_page);
    const bool input = InterfaceInput();
    TChecks c;
    TPulseValues v;
    v.address = c.Address(Widget(n.PAdr));
    v.id4 = c.Id(Widget(n.ID));

    QLineEdit *counter = Widget(n.ZSt);
    const std::optional<uint64_t> count = FieldDigits(counter);
    if (TPageFamily::FieldBlank(counter))
        c.Fail(counter, QString::fromLatin1(kMsgEmptyCounter));
    else if (input && (!count || *count > 2147483647ull))
        c.Fail(counter, QStringLiteral("Value too big or invalid! Valid range: 0..2147483647"));
    else if (!input && (!count || *count >= (uint64_t(1) << 40)))
        c.Fail(counter, QStringLiteral("Value too big! Valid range is  0..1099511627775"));
    v.counter = count.value_or(0);

    QLineEdit *mult = Widget(n.Wert);
    if (TPageFamily::FieldBlank(mult))
        c.Fail(mult, QStringLiteral("Multiplicator (nominator) not set!"));
    v.multiplier = uint8_t(c.Number(mult, 0, 255, QStringLiteral("Multiplicator too big! Valid range 0..255")));
    if (!input) {
        QLineEdit *div = Widget(WNenner);
        if (TPageFamily::FieldBlank(div))
            c.Fail(div, QStringLiteral("Multiplicator (denominator) not set!"));
        v.divider = uint8_t(
            c.Number(div, 0, 255, QStringLiteral("Multiplicator (denominator) too big! Valid range 0..255")));
    }
    QComboBox *unit = Widget(n.Ein);
    if (unit->currentIndex() < 0)
        c.Fail(unit, QStringLiteral("Unit not set!"));
    if (c.failed())
        return c.error();

    // The medium byte is 0xFF when no medium is selected.
    v.vif = UnitIndexToVif(unit->currentIndex());
    v.medium = MediumByte(Widget(n.Med));
    if (input)
        return TPayload::SendAll(PulseInputPayloads(v));
    return TPayload::Send(TalluxM1Payload(v, m_generation));
}

// The counter is shared by the send calls of one Write and made anew each press, so counting
// restarts at 0. Progress reaches 60 after telegram 1 on the second page and after telegram 2 on
// the first.
TWriteSteps TPulsePage::WriteSteps()
{
    const bool input = InterfaceInput();
    // The interface takes three telegrams; the bar reaches 60 after the
    // first (second page) or the second (first page) of them.
    auto sent = std::make_shared<int>(0);
    const int at60 = m_page == 2 ? 1 : 2;
    TWriteSteps steps;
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
            // Each interface telegram goes as SND_UD with CI 0x51 to the shell's current address.
            sio().SndUD(shell().CurrentAddress(), 0x51, data);
            if (++*sent == at60)
                shell().SetProgress(60);
        };
    }
    return steps;
}

// Sends one manufacturer record through PageCommand, tied to the page's write-protect button.
bool TPulsePage::WriteProtect()
{
    return PageCommand({.button = Widget(Names(m_page).SSBtn),
                        .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
}
