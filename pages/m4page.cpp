#include "pages/m4page.h"

#include "link/mb_sio.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/records.h"
#include "codec/separators.h"
#include "codec/tables.h"
#include "pages/connectstep.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <map>

namespace {

const char *const kMask8 = "!99999999;1; ";
const char *const kMaskDate = "!00/00/00;1; ";

const char *const kLongTel = "Activate long tel.";
const char *const kShortTel = "Activate short tel.";

// Generation thresholds of the adapter.
constexpr uint8_t kNewLayout = 0x12;     // PortParamBlock at the end of the telegram
constexpr uint8_t kOwnDueDates = 0x15;   // below: due dates common to all ports

TPageTable MakeTable(const TPortLayout &l, int port)
{
    const auto n = [&](const char *stem, const char *kind) { return PortControl(l, port, stem, kind); };
    const QString s = l.suffix + QString::number(port);
    const QString mult = QStringLiteral(
        "Pulse multiplicator e.g. 5 / 2 ( with every 2 pulses a 5 will be added to the counter)");
    const bool twoPorts = l.ports < 4;
    const auto hiddenIf = [](pt::Control c, bool hide) { return hide ? c.hidden() : c; };

    TPageTable t;
    t.tab = l.firstTab - 1 + port;
    t.buttonsPerRow = 4;
    t.controls = {
        pt::MaskEdit(n("PAdr", "MaskEdit"), "!999;1; ", "&Prim. address:", "Primary M-Bus address of the port (0..250)")
            .labelHint({}),
        pt::MaskEdit(n("ID", "MaskEdit"), kMask8, "I&D (sec. adr.):", "Secondary address (identification number)")
            .labelHint({}),
        pt::Combo(n("Med", "ComboBox"), MediumListLong(), "&Medium:", "Medium").select(0).labelHint({}),
        pt::Combo(n("Ein", "ComboBox"), CounterUnitList(), "&Unit:", "Unit of the counter").select(0).labelHint({}),
        pt::MaskEdit(n("ZSt", "MaskEdit"), kMask8, "C&ounter:", "Counter").labelHint({}),
        pt::MaskEdit(n("Wert", "MaskEdit"), "!99;1; ", "Mult&iplicator:", mult),
        pt::MaskEdit(n("WNenner", "MaskEdit"), "!999;1; ", "&/", mult).beside(),
        hiddenIf(pt::Check(n("FM", "CheckBox"), "fractal",
                           "Divide pulses e.g. 1 / 10 (add a 1 to counter every 10 pulses)")
                     .beside(),
                 !l.fractal),
        pt::MaskEdit(n("AZP", "MaskEdit"), "!00/00/00_00:00;1; ", "Current time:", "Real time clock in the meter")
            .disabled(),
        hiddenIf(pt::Check(n("ZPena", "CheckBox"), "Edit and change time",
                           "Unlocks the current time and the next due-date for writing"),
                 !l.clockEdit),
        hiddenIf(pt::Button(n("PCAZP", "Button"), "Read cloc&k of PC", "Current time of the PC into the field").beside(),
                 !l.clockEdit),
        pt::MaskEdit(n("St", "MaskEdit"), kMaskDate, "Due-date:", "Last due-date").disabled(),
        pt::MaskEdit(n("NSt", "MaskEdit"), kMaskDate, "N&ext", "Next due-date").disabled(),
    };
    if (l.nextDueBox)
        t.controls.push_back(pt::Check(n("NSt", "CheckBox"), "next", "enable writing of next due-date").beside());
    t.controls.insert(t.controls.end(), {
        pt::MaskEdit(n("StZSt", "MaskEdit"), kMask8, "Due-date cnt.:", "Counter on last due-date").disabled(),
        pt::MaskEdit(n("Fab", "MaskEdit"), kMask8, "Fabric. no.:", "Fabrication number").readOnly(),
        pt::Edit(n("ErrF", "Edit"), "Error-Flags:", "Device error (hexadecimal)").readOnly(),
        pt::Edit(n("Swv", "Edit"), "SW-Version:", "Software version of the device").readOnly(),
        pt::Check(n("SS", "CheckBox"), "Write protection", "Write protection of the device").readOnly().wide(),
        pt::Check(n("Eerr", "CheckBox"), "EEPROM error", "EEPROM error").readOnly().beside(),
        pt::Check(n("TAena", "CheckBox"), "Tariff A (P1/2)", "Port1=tariff pulse input A, Port2=tariff switch A")
            .beside(),
        hiddenIf(pt::Check(n("TBena", "CheckBox"), "Tariff B (P3/4)", "Port1=tariff pulse input B, Port2=tariff switch B")
                     .beside(),
                 twoPorts),
        pt::Check(n("LA", "CheckBox"), "Long pulse sampling",
                  "Long pulse sampling, e.g. for pulse generators with photocouplers")
            .beside(),
    });
    for (int i = 1; i <= 4; ++i) {
        pt::Control pi = pt::Check(QStringLiteral("PI%1").arg(i) + s + QStringLiteral("_CheckBox"), QString::number(i),
                                   QStringLiteral("State of ports"))
                             .readOnly();
        t.controls.push_back(hiddenIf(i == 1 ? pi.wide() : pi.beside(), twoPorts && i > 2));
    }
    t.controls.insert(t.controls.end(), {
        pt::Label(QStringLiteral("PI") + s + QStringLiteral("_Label"), "<- State of ports").beside(),
        pt::Button(n("Read", "Button"), "&Read", "Read data"),
        pt::Button(n("Write", "Button"), "&Write", "Write data"),
        pt::Button(n("SS", "Button"), "Writ&e protect", "Enable write protection"),
        pt::Button(n("Fre", "Button"), "Free&ze", "Counter and current timepoint -> due-date"),
        pt::Button(l.telPrefix + QString::number(port) + QStringLiteral("_Button"), kLongTel,
                   "switch to long or short telegram with or without monthly values")
            .disabled()
            .newRow(),
        pt::Button(n("MW", "Button"), "Monthly values", "Show the monthly values").disabled(),
        pt::Button(n("EraMW", "Button"), "Erase monthly values", "Erase the 15 monthly values in the EEPROM").disabled(),
    });
    if (port == 1 && l.adapterButtons) {
        // Variant and manufacturer programming; shown by the shell in the
        // K71PLANOR mode only.
        t.controls.insert(t.controls.end(), {
            pt::Button("M2_Button", "M&2", "Switch the adapter to two ports").hidden().newRow(),
            pt::Button("M4_Button", "M&4", "Switch the adapter to four ports").hidden(),
            pt::Button("M24Man_Button", "Man", "Program manufacturer").hidden(),
            pt::MaskEdit("M24Man_MaskEdit", "!>LLL;1; ", {}, "Manufacturer (3 chars)").hidden().beside(),
        });
    }
    return t;
}

} // namespace

bool M4LengthSwitching(uint8_t g) { return (g >= 0x15 && g <= 0x1F) || (g >= 0x42 && g <= 0x4F); }

bool M4LongTelegram(uint8_t l) { return l >= 48; }

const TPortLayout &M4PortLayout()
{
    static const TPortLayout layout;
    return layout;
}

QString PortControl(const TPortLayout &l, int port, const char *stem, const char *kind)
{
    return QString::fromLatin1(stem) + l.suffix + QString::number(port) + QLatin1Char('_') + QString::fromLatin1(kind);
}

const TPageTable &PortTable(const TPortLayout &l, int port)
{
    // Built on first use (GUI thread), kept for the pages' lifetime.
    static std::map<std::pair<const TPortLayout *, int>, TPageTable> tables;
    const auto key = std::make_pair(&l, port);
    auto it = tables.find(key);
    if (it == tables.end())
        it = tables.emplace(key, MakeTable(l, port)).first;
    return it->second;
}

QByteArray PortReadSelector(uint8_t generation, int portIndex)
{
    if (generation < kNewLayout)
        return rec::Manufacturer({portIndex});
    return rec::PortSelect(uint8_t(portIndex));
}

// ------------------------------------------------------------------ decoder

TRows DecodePort(const TPortLayout &l, int port, const AnswerView &a, const TLinkHeader &h)
{
    const auto n = [&](const char *stem, const char *kind) { return PortControl(l, port, stem, kind); };
    // A value the adapter has once for all ports.
    const auto everyPort = [&](TRows &r, const char *stem, const std::optional<QString> &value) {
        for (int q = 1; q <= l.ports; ++q)
            r.text(PortControl(l, q, stem, "MaskEdit"), value);
    };
    const uint8_t gen = h.version;
    const std::optional<uint8_t> L = a.L();
    const std::optional<uint8_t> oldFlags = a.at(l.oldFlags);
    TRows r;

    // 1, 2: address, ID, medium
    r.text(n("PAdr", "MaskEdit"), a.decimal(l.padr));
    r.text(n("ID", "MaskEdit"), l.idFromHeader ? h.idText() : a.bcd(l.idPos, 4));
    r.index(n("Med", "ComboBox"), a.at(l.medium), MediumIndexLong);

    // 3: pulse value
    if (gen < kNewLayout) {
        const bool fractal = oldFlags && (*oldFlags & 0x01);
        const std::optional<QString> value = a.bcd(l.oldFlags + 1, 1);
        r.checked(n("FM", "CheckBox"), fractal);
        r.enabled(n("Wert", "MaskEdit"), !fractal);
        r.text(n("Wert", "MaskEdit"), fractal ? QStringLiteral(" 1") : value);
        r.enabled(n("WNenner", "MaskEdit"), fractal);
        r.text(n("WNenner", "MaskEdit"), fractal ? value : QStringLiteral(" 1"));
    } else {
        const std::optional<uint8_t> divider = a.fromL(2);
        r.enabled(n("Wert", "MaskEdit"), true);
        r.text(n("Wert", "MaskEdit"), L ? a.bcd(int(*L) + 1, 1) : std::nullopt);
        r.enabled(n("WNenner", "MaskEdit"), true);
        r.text(n("WNenner", "MaskEdit"),
               divider ? std::optional(*divider == 0 ? QStringLiteral("256") : QString::number(*divider)) : std::nullopt);
    }

    // 4, 5: unit and counter
    r.index(n("Ein", "ComboBox"), a.at(l.vif), VifToUnitIndex);
    r.text(n("ZSt", "MaskEdit"), a.bcd(l.counter, 4));

    // 6: the adapter's one clock, on every port page
    everyPort(r, "AZP", a.dateF(l.clock));

    // 7..9: due date values; below 0x15 common to all ports
    r.text(n("StZSt", "MaskEdit"), a.bcd(l.dueCounter, 4));
    if (gen < kOwnDueDates) {
        everyPort(r, "St", a.dateG(l.due));
        everyPort(r, "NSt", a.dateG(l.nextDue));
    } else {
        r.text(n("St", "MaskEdit"), a.dateG(l.due));
        r.text(n("NSt", "MaskEdit"), a.dateG(l.nextDue));
    }

    // 10: status and flags
    const QString pi = QStringLiteral("PI%1") + l.suffix + QString::number(port) + QStringLiteral("_CheckBox");
    const bool newLayout = gen >= kNewLayout;
    const std::optional<uint8_t> flags = newLayout ? a.fromL(0) : std::nullopt;
    const std::optional<uint8_t> inputs = newLayout ? a.fromL(3) : std::nullopt;
    r.checked(n("SS", "CheckBox"), newLayout ? (h.status & 0x80) : (oldFlags && (*oldFlags & 0x08)));
    r.visible(n("FM", "CheckBox"), !newLayout);
    r.checked(n("Eerr", "CheckBox"), newLayout && (h.status & 0x08));
    r.enabled(n("Fre", "Button"), newLayout);
    const std::pair<const char *, int> options[] = {{"TAena", 4}, {"TBena", 5}, {"LA", 6}};
    for (const auto &[stem, bit] : options) {
        r.enabled(n(stem, "CheckBox"), newLayout);
        r.bit(n(stem, "CheckBox"), flags, bit);
    }
    for (int i = 0; i < 4; ++i)
        r.bit(pi.arg(i + 1), inputs, i);

    // 11: the time fields stay locked until "Edit and change time"
    r.checked(n("ZPena", "CheckBox"), false);
    for (const char *stem : {"St", "StZSt", "AZP", "NSt"})
        r.enabled(n(stem, "MaskEdit"), false);
    if (l.nextDueBox)
        r.checked(n("NSt", "CheckBox"), false);

    // 12: telegram length
    const QString tel = l.telPrefix + QString::number(port) + QStringLiteral("_Button");
    const bool switches = l.switchesLength(gen);
    const bool isLong = switches && L && l.isLong(*L);
    r.enabled(tel, switches);
    if (switches)
        r.text(tel, QString::fromLatin1(isLong ? kShortTel : kLongTel));
    r.enabled(n("MW", "Button"), isLong);
    r.enabled(n("EraMW", "Button"), isLong);
    r.text(n("Fab", "MaskEdit"), isLong ? a.bcd(l.fab, 4) : std::nullopt);
    if (!switches)
        return r;

    // 13: error flags and software version of the long telegrams
    const bool versionBlock = L && *L >= 186;
    r.text(n("ErrF", "Edit"), versionBlock ? a.hex(int(*L) - 2) : std::nullopt);
    // Five characters stored last character first.
    QString version;
    if (const std::optional<QByteArray> sw = versionBlock ? a.bytes(int(*L) - 10, 5) : std::nullopt)
        for (qsizetype i = sw->size() - 1; i >= 0; --i)
            version += QChar(char16_t(uint8_t(sw->at(i))));
    r.text(n("Swv", "Edit"), version);
    return r;
}

QStringList PortMonthlyLines(const TPortLayout &l, const AnswerView &a, QList<chart::Reading> *readings)
{
    const std::optional<uint8_t> L = a.L();
    if (!L || *L < l.monthlyL)
        return {};
    const std::optional<QByteArray> ref = a.bytes(l.monthlyRef, 2);
    const QString refText = ref ? MBusDateToText(*ref) : QString();
    QStringList lines;
    lines << QStringLiteral("Monthly start values ascending to ") + refText << QString();

    int day = 0, month = 0, year = 0;
    if (ref) {
        const uint8_t b0 = uint8_t((*ref)[0]), b1 = uint8_t((*ref)[1]);
        day = b0 & 0x1F;
        month = b1 & 0x0F;
        year = (b0 >> 5) | ((b1 >> 1) & 0x78);
    }
    const int refMonth = month;
    // 14 months before the reference month; years are two digits and wrap.
    month += 10;
    year = (year + 99) % 100;
    if (month <= 12)
        year = (year + 99) % 100;
    else
        month -= 12;
    const QString sep(DateSeparator());
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    for (int k = 0; k < 15; ++k) {
        const int i = l.monthlyFirst + 7 * k;
        const std::optional<uint8_t> vif = a.at(i - 2);
        const std::optional<QString> digits = a.bcd(i - 1, 4);
        QString value, unit;
        if (vif && digits) {
            value = VifNumberText(*digits, *vif);
            unit = VifUnit(*vif).unit;
        }
        const QString date = refMonth != 0 ? two(day) + sep + two(month) + sep + two(year) : refText;
        lines << value + QLatin1Char(' ') + unit + QStringLiteral("   ") + date + QStringLiteral("_00:00");
        if (readings)
            readings->append(chart::Reading{date, value, unit});
        if (++month > 12) {
            month = 1;
            year = (year + 1) % 100;
        }
    }
    return lines;
}

// ------------------------------------------------------------------ page

TM4Page::TM4Page(TShell &shell, QObject *owner, int port, const TPortLayout &layout)
    : TTablePage(shell, owner, PortTable(layout, port)), m_layout(layout), m_port(port)
{
    // The decoder fills the values the adapter has once into every port's page.
    QList<int> others;
    for (int q = 1; q <= layout.ports; ++q)
        if (q != port)
            others << layout.firstTab - 1 + q;
    ShareRowsWithTabs(others);
    SetDecoder([this](const AnswerView &a, const TLinkHeader &h) {
        m_lastVif = a.at(m_layout.vif);
        return DecodePort(m_layout, m_port, a, h);
    });
    OnButton(n("Read", "Button"), [this] { Read(); });
    OnButton(n("Write", "Button"), [this] { Write(); });
    OnButton(n("SS", "Button"), [this] {
        PageCommand({.button = Button(n("SS", "Button")),
                     .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
    });
    OnButton(n("Fre", "Button"), [this] { PageCommand({.button = Button(n("Fre", "Button")), .ci = 0x54}); });
    OnButton(m_layout.telPrefix + QString::number(m_port) + QStringLiteral("_Button"), [this] { SwitchTelegram(); });
    OnButton(n("MW", "Button"), [this] { MonthlyValues(); });
    OnButton(n("PCAZP", "Button"), [this] { ReadPcClock(Button(n("PCAZP", "Button")), Field("AZP")); });
    OnButton(n("EraMW", "Button"), [this] { EraseMonthly(); });
    if (m_port == 1 && m_layout.adapterButtons) {
        OnButton(QStringLiteral("M2_Button"), [this] { SwitchToM2(); });
        OnButton(QStringLiteral("M4_Button"), [this] { SwitchToM4(); });
        OnButton(QStringLiteral("M24Man_Button"), [this] { ProgramManufacturer(); });
    }
    TimeEditBox(CheckBox(n("ZPena", "CheckBox")), {Field("AZP"), Field("NSt")});
    if (m_layout.nextDueBox)
        connect(CheckBox(n("NSt", "CheckBox")), &QCheckBox::toggled, Field("NSt"), &QWidget::setEnabled);
    connect(CheckBox(n("FM", "CheckBox")), &QCheckBox::clicked, this, [this](bool on) { fractalClicked(on); });
}

void TM4Page::CreateAll(TShell &shell, QObject *owner)
{
    for (int port = 1; port <= 4; ++port)
        new TM4Page(shell, owner, port);
}

// ------------------------------------------------------------------ reading

bool TM4Page::Read()
{
    return ReadPage({.button = Button(n("Read", "Button")),
                     .prepare =
                         [this] {
                             if (shell().CurrentAddress() != 254)
                                 return true;
                             if (!SndUD(0x51, PortReadSelector(sio().Version, portIndex())))
                                 return false;
                             shell().WaitMs(200);
                             return true;
                         },
                     .decode = [this] { Decode(); }});
}

void TM4Page::Decode() { DecodeNow(); }

// ------------------------------------------------------------------ writing

TPayload TM4Page::BuildWritePayload(uint8_t generation, uint8_t address)
{
    QLineEdit *wert = Field("Wert"), *nenner = Field("WNenner"), *azp = Field("AZP"), *nst = Field("NSt");
    QComboBox *ein = ComboBox(n("Ein", "ComboBox")), *med = ComboBox(n("Med", "ComboBox"));
    QCheckBox *fm = CheckBox(n("FM", "CheckBox"));
    TChecks c;
    const uint8_t padr = c.Address(Field("PAdr"));
    const QByteArray counter = c.Bcd(Field("ZSt"), 8, QString::fromLatin1(kMsgEmptyCounter));
    const QByteArray id = c.Bcd(Field("ID"), 8, QString::fromLatin1(kMsgEmptyId));
    if (!c.failed() && FieldBlank(wert))
        c.Fail(wert, QStringLiteral("Multiplicator (nominator) not set!"));
    if (!c.failed() && FieldBlank(nenner))
        c.Fail(nenner, QStringLiteral("Multiplicator (denominator) not set!"));
    const int divider = FieldNumber(nenner);
    if (!c.failed() && (divider <= 0 || divider > 256))
        c.Fail(nenner, QStringLiteral("Multiplicator (denominator) too big! Valid range 1..256"));
    const QByteArray clock = azp->isEnabled() ? c.DateTime(azp) : QByteArray();
    const QByteArray nextDue = nst->isEnabled() ? c.Date(nst) : QByteArray();
    // A unit the list does not hold (never read, or a VIF outside the list)
    // is written back as the device reported it.
    const std::optional<uint8_t> vif =
        ein->currentIndex() >= 0 ? std::optional(UnitIndexToVif(ein->currentIndex())) : m_lastVif;
    if (!c.failed() && !vif)
        c.Fail(ein, QStringLiteral("Unit not set!"));
    const bool oldLayout = generation < kNewLayout;
    QLineEdit *multField = (oldLayout && fm->isChecked()) ? nenner : wert;
    const QByteArray mult = c.Bcd(multField, 2, QStringLiteral("Multiplicator (nominator) not set!"));
    if (c.failed())
        return c.error();

    uint8_t flags = uint8_t(portIndex());
    if (oldLayout) {
        flags = uint8_t((fm->isChecked() ? 0x01 : 0x00) | (portIndex() << 1));
    } else {
        for (const auto &[stem, bit] : {std::pair{"TAena", 0x10}, std::pair{"TBena", 0x20}, std::pair{"LA", 0x40}})
            if (CheckBox(n(stem, "CheckBox"))->isChecked())
                flags |= uint8_t(bit);
    }
    QByteArray d;
    if ((address == 254 && !oldLayout) || (address != 254 && (generation == 0x15 || generation == 0x42)))
        d += rec::PortSelect(uint8_t(portIndex()));
    d += rec::PrimaryAddress(padr);
    d += rec::IdMedium(id, uint8_t(med->currentIndex() < 0 ? 0xFF : med->currentIndex()));
    d += rec::Counter(*vif, counter);
    if (!clock.isEmpty())
        d += rec::DateTime(clock);
    if (!nextDue.isEmpty())
        d += rec::NextDue(nextDue);
    d += rec::Manufacturer(rec::Bytes({flags}) + mult + char(oldLayout ? *vif : uint8_t(divider & 0xFF)));
    return TPayload::Send(d);
}

bool TM4Page::Write()
{
    return WritePage({.button = Button(n("Write", "Button")),
                      .payload = [this] { return BuildWritePayload(sio().Version, shell().CurrentAddress()); },
                      .ci = m_layout.writeCi,
                      .readBack = [this] { Read(); }});
}

void TM4Page::fractalClicked(bool on)
{
    QLineEdit *from = on ? Field("Wert") : Field("WNenner");
    QLineEdit *to = on ? Field("WNenner") : Field("Wert");
    SetField(to, FieldText(from).trimmed());
    to->setEnabled(true);
    SetField(from, QStringLiteral("1"));
    from->setEnabled(false);
}

// ------------------------------------------------------------------ commands

void TM4Page::portCommandWithReset(uint8_t subCode, bool readAfter, QPushButton *button)
{
    // Each telegram is reported on its own; the reset goes out even when the
    // selection failed, and the port is read again whatever the reset's
    // outcome, so the page shows the length the port really sends now.
    PageCommand({.button = button,
                 .payload = [this] { return TPayload::Send(rec::PortSelect(uint8_t(portIndex()))); },
                 .testResult = false,
                 .after = [this, subCode, readAfter] {
                     shell().WaitMs(200);
                     Transact([&] { sio().SndAppResetSub(shell().CurrentAddress(), subCode); });
                     shell().WaitMs(200);
                     if (readAfter)
                         Read();
                 }});
}

bool TM4Page::SwitchTelegram()
{
    QPushButton *tel = Button(m_layout.telPrefix + QString::number(m_port) + QStringLiteral("_Button"));
    portCommandWithReset(tel->text() == QLatin1String(kLongTel) ? 0x30 : 0x20, true, tel);
    return sio().Status() == LinkStatus::Ok;
}

bool TM4Page::EraseMonthly()
{
    portCommandWithReset(0x80, false, Button(n("EraMW", "Button")));
    return sio().Status() == LinkStatus::Ok;
}

bool TM4Page::MonthlyValues()
{
    QPushButton *mw = Button(n("MW", "Button"));
    const bool ok = Sequence(mw, TAddressCheck::Read, {[this] {
                                 if (!Read())
                                     return false;
                                 QList<chart::Reading> readings;
                                 const QStringList lines = PortMonthlyLines(m_layout, AnswerView(sio()), &readings);
                                 if (!lines.isEmpty())
                                     shell().ShowListWithChart(QStringLiteral("Monthly values"), lines,
                                                               chart::FromReadings(QStringLiteral("Monthly values"), readings));
                                 return true;
                             }});
    // After a read the button follows the telegram length the decoder saw.
    if (ok)
        mw->setEnabled(Button(n("EraMW", "Button"))->isEnabled());
    return ok;
}

// Adapter-internal command sequences: the address last set, progress 0, then
// each telegram and its progress step; the first failure stops the sequence.
bool TM4Page::adapterCommands(const QString &button, const QList<std::pair<QByteArray, int>> &telegrams)
{
    QList<std::function<bool()>> steps;
    for (const auto &telegram : telegrams)
        steps << [this, data = telegram.first, progress = telegram.second, first = steps.isEmpty()] {
            if (first)
                shell().SetProgress(0);
            if (!SndUD(0x51, data))
                return false;
            shell().SetProgress(progress);
            return true;
        };
    return Sequence(Button(button), TAddressCheck::None, steps);
}

bool TM4Page::SwitchToM2()
{
    return adapterCommands(QStringLiteral("M2_Button"), {{rec::Manufacturer({0x77}), 30},
                                                         {rec::Manufacturer({0xAA, 0x55, 0x00, 0x00}), 60},
                                                         {rec::PortSelect(0), 100}});
}

bool TM4Page::SwitchToM4()
{
    return adapterCommands(QStringLiteral("M4_Button"),
                           {{rec::Manufacturer({0x99}), 50}, {rec::Manufacturer({0xAA, 0x55, 0x00, 0x01}), 100}});
}

bool TM4Page::ProgramManufacturer()
{
    return Sequence(Button(QStringLiteral("M24Man_Button")), TAddressCheck::None, {[this] {
                        QLineEdit *man = LineEdit(QStringLiteral("M24Man_MaskEdit"));
                        const QString text = FieldText(man);
                        if (text.size() != 3 || text.contains(QLatin1Char(' '))) {
                            InputError(nullptr, QStringLiteral("Manufacturer code with 3 uppercase letters !"));
                            man->setFocus(Qt::OtherFocusReason);
                            man->selectAll();
                            return false;
                        }
                        shell().SetProgress(0);
                        if (!SndUD(0x51, rec::Manufacturer({0xAA, 0x55, 0x01}) + ManufCodeBytes(text)))
                            return false;
                        shell().SetProgress(100);
                        return true;
                    }});
}

// ---------------------------------------------------------------- connect

namespace {

// The expert check boxes of ports 1 and 2 exist on the four-port adapter only.
void ShowFourPortBoxes(TConnect &c, bool visible)
{
    for (const int port : {1, 2})
        for (const char *stem : {"PI3", "PI4", "TBena"})
            if (QWidget *w = c.shell().TabSheet(4 + port)->findChild<QWidget *>(
                    PortControl(M4PortLayout(), port, stem, "CheckBox")))
                w->setVisible(visible);
}

QString PortCaption(int portIndex) { return QStringLiteral("M4 Port&%1").arg(portIndex + 1); }

} // namespace

TConnectResult ConnectM4(TConnect &c)
{
    TMB_Sio &s = c.sio();
    const int firstTab = M4PortLayout().firstTab;
    if (c.kind().number == 5) { // the two-port adapter on the first two port pages
        ShowFourPortBoxes(c, false);
        c.Identity();
        return ConnectTwoPorts(c, firstTab, QStringLiteral("M2 Port&")) ? TConnectResult::Done
                                                                        : TConnectResult::Failed;
    }
    ShowFourPortBoxes(c, true);
    const uint8_t v = c.version();
    const int p = v >= kNewLayout ? (s.Answer[s.Answer[1]] & 3) : ((s.Answer[47] >> 1) & 3);
    c.shell().SetTabCaption(firstTab + p, PortCaption(p));
    c.ShowFront(firstTab + p);
    c.Identity();
    c.Decode(firstTab + p);
    if (!c.at254())
        return TConnectResult::Done;
    for (int q = 0; q < 4; ++q) {
        if (q == p)
            continue;
        if (!c.Select(PortReadSelector(v, q)))
            return TConnectResult::Failed;
        c.Show(firstTab + q);
        c.shell().SetTabCaption(firstTab + q, PortCaption(q));
        c.Decode(firstTab + q);
    }
    return TConnectResult::Done;
}
