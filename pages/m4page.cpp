/*
 * Builds and drives the port pages of the four-port pulse adapter and of other adapters that share
 * its controls through a TPortLayout. PortTable builds each port's control table once per layout
 * and port. DecodePort turns an answer into rows, and BuildWritePayload turns the fields back into
 * records. The generation thresholds 0x12 and 0x15 choose between the old and new byte layouts in
 * both directions. Values the adapter holds once for all ports are spread to every port page.
 * ConnectM4 decodes the answering port first and, at address 254, selects and decodes the other
 * three.
 */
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

// The four ports' controls (TabSheet5..TabSheet8).
constexpr TPortNames kM4Ports[] = {
    {.PAdr = {"PAdrM41_MaskEdit"}, .ID = {"IDM41_MaskEdit"}, .Med = {"MedM41_ComboBox"}, .Ein = {"EinM41_ComboBox"},
     .ZSt = {"ZStM41_MaskEdit"}, .Wert = {"WertM41_MaskEdit"}, .WNenner = {"WNennerM41_MaskEdit"},
     .FM = {"FMM41_CheckBox"}, .AZP = {"AZPM41_MaskEdit"}, .ZPena = {"ZPenaM41_CheckBox"},
     .PCAZP = {"PCAZPM41_Button"}, .St = {"StM41_MaskEdit"}, .NSt = {"NStM41_MaskEdit"},
     .StZSt = {"StZStM41_MaskEdit"}, .Fab = {"FabM41_MaskEdit"}, .ErrF = {"ErrFM41_Edit"}, .Swv = {"SwvM41_Edit"},
     .SS = {"SSM41_CheckBox"}, .Eerr = {"EerrM41_CheckBox"}, .TAena = {"TAenaM41_CheckBox"},
     .TBena = {"TBenaM41_CheckBox"}, .LA = {"LAM41_CheckBox"},
     .PI = {{"PI1M41_CheckBox"}, {"PI2M41_CheckBox"}, {"PI3M41_CheckBox"}, {"PI4M41_CheckBox"}},
     .PILabel = {"PIM41_Label"}, .ReadBtn = {"ReadM41_Button"}, .WriteBtn = {"WriteM41_Button"},
     .SSBtn = {"SSM41_Button"}, .FreBtn = {"FreM41_Button"}, .TelBtn = {"Tel41_Button"}, .MWBtn = {"MWM41_Button"},
     .EraMWBtn = {"EraMWM41_Button"}},
    {.PAdr = {"PAdrM42_MaskEdit"}, .ID = {"IDM42_MaskEdit"}, .Med = {"MedM42_ComboBox"}, .Ein = {"EinM42_ComboBox"},
     .ZSt = {"ZStM42_MaskEdit"}, .Wert = {"WertM42_MaskEdit"}, .WNenner = {"WNennerM42_MaskEdit"},
     .FM = {"FMM42_CheckBox"}, .AZP = {"AZPM42_MaskEdit"}, .ZPena = {"ZPenaM42_CheckBox"},
     .PCAZP = {"PCAZPM42_Button"}, .St = {"StM42_MaskEdit"}, .NSt = {"NStM42_MaskEdit"},
     .StZSt = {"StZStM42_MaskEdit"}, .Fab = {"FabM42_MaskEdit"}, .ErrF = {"ErrFM42_Edit"}, .Swv = {"SwvM42_Edit"},
     .SS = {"SSM42_CheckBox"}, .Eerr = {"EerrM42_CheckBox"}, .TAena = {"TAenaM42_CheckBox"},
     .TBena = {"TBenaM42_CheckBox"}, .LA = {"LAM42_CheckBox"},
     .PI = {{"PI1M42_CheckBox"}, {"PI2M42_CheckBox"}, {"PI3M42_CheckBox"}, {"PI4M42_CheckBox"}},
     .PILabel = {"PIM42_Label"}, .ReadBtn = {"ReadM42_Button"}, .WriteBtn = {"WriteM42_Button"},
     .SSBtn = {"SSM42_Button"}, .FreBtn = {"FreM42_Button"}, .TelBtn = {"Tel42_Button"}, .MWBtn = {"MWM42_Button"},
     .EraMWBtn = {"EraMWM42_Button"}},
    {.PAdr = {"PAdrM43_MaskEdit"}, .ID = {"IDM43_MaskEdit"}, .Med = {"MedM43_ComboBox"}, .Ein = {"EinM43_ComboBox"},
     .ZSt = {"ZStM43_MaskEdit"}, .Wert = {"WertM43_MaskEdit"}, .WNenner = {"WNennerM43_MaskEdit"},
     .FM = {"FMM43_CheckBox"}, .AZP = {"AZPM43_MaskEdit"}, .ZPena = {"ZPenaM43_CheckBox"},
     .PCAZP = {"PCAZPM43_Button"}, .St = {"StM43_MaskEdit"}, .NSt = {"NStM43_MaskEdit"},
     .StZSt = {"StZStM43_MaskEdit"}, .Fab = {"FabM43_MaskEdit"}, .ErrF = {"ErrFM43_Edit"}, .Swv = {"SwvM43_Edit"},
     .SS = {"SSM43_CheckBox"}, .Eerr = {"EerrM43_CheckBox"}, .TAena = {"TAenaM43_CheckBox"},
     .TBena = {"TBenaM43_CheckBox"}, .LA = {"LAM43_CheckBox"},
     .PI = {{"PI1M43_CheckBox"}, {"PI2M43_CheckBox"}, {"PI3M43_CheckBox"}, {"PI4M43_CheckBox"}},
     .PILabel = {"PIM43_Label"}, .ReadBtn = {"ReadM43_Button"}, .WriteBtn = {"WriteM43_Button"},
     .SSBtn = {"SSM43_Button"}, .FreBtn = {"FreM43_Button"}, .TelBtn = {"Tel43_Button"}, .MWBtn = {"MWM43_Button"},
     .EraMWBtn = {"EraMWM43_Button"}},
    {.PAdr = {"PAdrM44_MaskEdit"}, .ID = {"IDM44_MaskEdit"}, .Med = {"MedM44_ComboBox"}, .Ein = {"EinM44_ComboBox"},
     .ZSt = {"ZStM44_MaskEdit"}, .Wert = {"WertM44_MaskEdit"}, .WNenner = {"WNennerM44_MaskEdit"},
     .FM = {"FMM44_CheckBox"}, .AZP = {"AZPM44_MaskEdit"}, .ZPena = {"ZPenaM44_CheckBox"},
     .PCAZP = {"PCAZPM44_Button"}, .St = {"StM44_MaskEdit"}, .NSt = {"NStM44_MaskEdit"},
     .StZSt = {"StZStM44_MaskEdit"}, .Fab = {"FabM44_MaskEdit"}, .ErrF = {"ErrFM44_Edit"}, .Swv = {"SwvM44_Edit"},
     .SS = {"SSM44_CheckBox"}, .Eerr = {"EerrM44_CheckBox"}, .TAena = {"TAenaM44_CheckBox"},
     .TBena = {"TBenaM44_CheckBox"}, .LA = {"LAM44_CheckBox"},
     .PI = {{"PI1M44_CheckBox"}, {"PI2M44_CheckBox"}, {"PI3M44_CheckBox"}, {"PI4M44_CheckBox"}},
     .PILabel = {"PIM44_Label"}, .ReadBtn = {"ReadM44_Button"}, .WriteBtn = {"WriteM44_Button"},
     .SSBtn = {"SSM44_Button"}, .FreBtn = {"FreM44_Button"}, .TelBtn = {"Tel44_Button"}, .MWBtn = {"MWM44_Button"},
     .EraMWBtn = {"EraMWM44_Button"}},
};

// Variant and manufacturer programming of the adapter, on the first port page.
constexpr pt::ButtonRef M2Btn{"M2_Button"}, M4Btn{"M4_Button"}, ManBtn{"M24Man_Button"};
constexpr pt::EditRef Man{"M24Man_MaskEdit"};

// The telegram button's caption doubles as its state: DecodePort sets it from the telegram length,
// and SwitchTelegram compares it with kLongTel to choose the reset subcode.
const char *const kLongTel = "Activate long tel.";
const char *const kShortTel = "Activate short tel.";

// Generation thresholds of the adapter.
constexpr uint8_t kNewLayout = 0x12;     // PortParamBlock at the end of the telegram
// Below this generation DecodePort writes the last and next due dates into every port page instead
// of only the answering port's.
constexpr uint8_t kOwnDueDates = 0x15;   // below: due dates common to all ports

// The tab is firstTab - 1 + port, so port 1 sits on firstTab itself; with firstTab 5, port 3 lands
// on tab 7.
TPageTable MakeTable(const TPortLayout &l, int port)
{
    const TPortNames &n = l.port(port);
    const QString mult = QStringLiteral(
        "Pulse multiplicator e.g. 5 / 2 ( with every 2 pulses a 5 will be added to the counter)");
    // Layouts with fewer than four ports keep the TBena box and the PI3/PI4 boxes in the table but
    // hidden.
    const bool twoPorts = l.ports() < 4;
    // Hiding keeps the control in the table, so every layout has the same set of names for the
    // decoder and the writer to address.
    const auto hiddenIf = [](pt::Control c, bool hide) { return hide ? c.hidden() : c; };

    TPageTable t;
    t.tab = l.firstTab - 1 + port;
    t.buttonsPerRow = 4;
    t.read = n.ReadBtn;
    t.write = n.WriteBtn;
    t.controls = {
        pt::Address(n.PAdr, "Primary M-Bus address of the port (0..250)").labelHint({}),
        pt::Id(n.ID).labelHint({}),
        pt::Medium(n.Med, MediumListLong()).select(0).labelHint({}),
        pt::Combo(n.Ein, CounterUnitList(), "&Unit:", "Unit of the counter").select(0).labelHint({}),
        pt::MaskEdit(n.ZSt, pt::kMaskId, "C&ounter:", "Counter").labelHint({}),
        pt::MaskEdit(n.Wert, "!99;1; ", "Mult&iplicator:", mult),
        pt::MaskEdit(n.WNenner, "!999;1; ", "&/", mult).beside(),
        hiddenIf(pt::Check(n.FM, "fractal", "Divide pulses e.g. 1 / 10 (add a 1 to counter every 10 pulses)").beside(),
                 !l.fractal),
        pt::Clock(n.AZP, "Current time:", "Real time clock in the meter"),
        hiddenIf(pt::EditTime(n.ZPena, "Unlocks the current time and the next due-date for writing"), !l.clockEdit),
        hiddenIf(pt::PcClock(n.PCAZP, "Current time of the PC into the field").beside(), !l.clockEdit),
        pt::DueDate(n.St, "Due-date:", "Last due-date"),
        pt::DueDate(n.NSt, "N&ext", "Next due-date"),
    };
    // Only layouts that name a next-due unlock box get one, placed beside the next due date.
    if (n.NStBox.isSet())
        t.controls.push_back(pt::Check(n.NStBox, "next", "enable writing of next due-date").beside());
    t.controls.insert(t.controls.end(), {
        pt::MaskEdit(n.StZSt, pt::kMaskId, "Due-date cnt.:", "Counter on last due-date").disabled(),
        pt::MaskEdit(n.Fab, pt::kMaskId, "Fabric. no.:", "Fabrication number").readOnly(),
        pt::Edit(n.ErrF, "Error-Flags:", "Device error (hexadecimal)").readOnly(),
        pt::Edit(n.Swv, "SW-Version:", "Software version of the device").readOnly(),
        pt::Check(n.SS, "Write protection", "Write protection of the device").readOnly().wide(),
        pt::Check(n.Eerr, "EEPROM error", "EEPROM error").readOnly().beside(),
        pt::Check(n.TAena, "Tariff A (P1/2)", "Port1=tariff pulse input A, Port2=tariff switch A").beside(),
        hiddenIf(pt::Check(n.TBena, "Tariff B (P3/4)", "Port1=tariff pulse input B, Port2=tariff switch B").beside(),
                 twoPorts),
        pt::Check(n.LA, "Long pulse sampling", "Long pulse sampling, e.g. for pulse generators with photocouplers")
            .beside(),
    });
    // The first state box opens a wide row and the rest sit beside it; boxes 3 and 4 are hidden on
    // two-port layouts.
    for (int i = 0; i < 4; ++i) {
        pt::Control pi = pt::Check(n.PI[i], QString::number(i + 1), QStringLiteral("State of ports")).readOnly();
        t.controls.push_back(hiddenIf(i == 0 ? pi.wide() : pi.beside(), twoPorts && i >= 2));
    }
    t.controls.insert(t.controls.end(), {
        pt::Label(n.PILabel, "<- State of ports").beside(),
        pt::Button(n.ReadBtn, "&Read", "Read data"),
        pt::Button(n.WriteBtn, "&Write", "Write data"),
        pt::Button(n.SSBtn, "Writ&e protect", "Enable write protection"),
        pt::Button(n.FreBtn, "Free&ze", "Counter and current timepoint -> due-date"),
        pt::Button(n.TelBtn, kLongTel, "switch to long or short telegram with or without monthly values")
            .disabled()
            .newRow(),
        pt::Button(n.MWBtn, "Monthly values", "Show the monthly values").disabled(),
        pt::Button(n.EraMWBtn, "Erase monthly values", "Erase the 15 monthly values in the EEPROM").disabled(),
    });
    // The variant and manufacturer buttons belong only to port 1 of layouts that ask for them;
    // TM4Page wires them under the same condition.
    if (port == 1 && l.adapterButtons) {
        // Variant and manufacturer programming; shown by the shell in the
        // K71PLANOR mode only.
        t.controls.insert(t.controls.end(), {
            pt::Button(M2Btn, "M&2", "Switch the adapter to two ports").hidden().newRow(),
            pt::Button(M4Btn, "M&4", "Switch the adapter to four ports").hidden(),
            pt::Button(ManBtn, "Man", "Program manufacturer").hidden(),
            pt::MaskEdit(Man, "!>LLL;1; ", {}, "Manufacturer (3 chars)").hidden().beside(),
        });
    }
    return t;
}

} // namespace

// Only generations 0x15..0x1F and 0x42..0x4F can switch telegram length; 0x14 or 0x20, for
// example, cannot.
bool M4LengthSwitching(uint8_t g) { return (g >= 0x15 && g <= 0x1F) || (g >= 0x42 && g <= 0x4F); }
// Any L of 48 or more counts as the long telegram.
bool M4LongTelegram(uint8_t l) { return l >= 48; }

// A single static layout with only the four ports' names set; its address is also the cache key in
// PortTable.
const TPortLayout &M4PortLayout()
{
    static const TPortLayout layout{.names = kM4Ports};
    return layout;
}

// Tables are cached by layout address and port, so a layout must outlive the pages; std::map nodes
// do not move on insert, so returned references stay valid as more tables are added.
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

// Below generation 0x12 the port is chosen by a manufacturer record carrying its index; from 0x12
// on, by a port-select record.
QByteArray PortReadSelector(uint8_t generation, int portIndex)
{
    if (generation < kNewLayout)
        return rec::Manufacturer({portIndex});
    return rec::PortSelect(uint8_t(portIndex));
}

// ------------------------------------------------------------------ decoder

TRows DecodePort(const TPortLayout &l, int port, const AnswerView &a, const TLinkHeader &h)
{
    const TPortNames &n = l.port(port);
    // A value the adapter has once for all ports.
    const auto everyPort = [&](TRows &r, pt::EditRef TPortNames::*field, const std::optional<QString> &value) {
        // Writes the same value into the named field of every port; the other ports' pages receive
        // it through the rows shared with their tabs.
        for (const TPortNames &q : l.names)
            r.text(q.*field, value);
    };
    // The header's version byte is the generation that selects the old or new layout below.
    const uint8_t gen = h.version;
    const std::optional<uint8_t> L = a.L();
    // The old-layout flag byte: bit 0 fractal, bit 3 write protection, bits 1..2 the port index
    // (see ConnectM4).
    const std::optional<uint8_t> oldFlags = a.at(l.oldFlags);
    TRows r;

    // 1, 2: address, ID, medium
    r.text(n.PAdr, a.decimal(l.padr));
    r.text(n.ID, l.idFromHeader ? h.idText() : a.bcd(l.idPos, 4));
    r.index(n.Med, a.at(l.medium), MediumIndexLong);

    // 3: pulse value
    if (gen < kNewLayout) {
        // In the old layout the BCD byte after the flags is either the multiplier, or the divider
        // when the fractal bit is set; the other side shows 1. Flags 0x01 with value 0x10 show "
        // 1" / "10".
        const bool fractal = oldFlags && (*oldFlags & 0x01);
        const std::optional<QString> value = a.bcd(l.oldFlags + 1, 1);
        r.checked(n.FM, fractal);
        r.enabled(n.Wert, !fractal);
        r.text(n.Wert, fractal ? QStringLiteral(" 1") : value);
        r.enabled(n.WNenner, fractal);
        r.text(n.WNenner, fractal ? value : QStringLiteral(" 1"));
    } else {
        // In the new layout the port block starts at A[L]: L+1 holds the BCD multiplier and L+2
        // the binary divider, where 0 stands for 256 (0x0A shows "10").
        const std::optional<uint8_t> divider = a.fromL(2);
        r.enabled(n.Wert, true);
        r.text(n.Wert, L ? a.bcd(int(*L) + 1, 1) : std::nullopt);
        r.enabled(n.WNenner, true);
        r.text(n.WNenner,
               divider ? std::optional(*divider == 0 ? QStringLiteral("256") : QString::number(*divider)) : std::nullopt);
    }

    // 4, 5: unit and counter
    r.index(n.Ein, a.at(l.vif), VifToUnitIndex);
    r.text(n.ZSt, a.bcd(l.counter, 4));

    // 6: the adapter's one clock, on every port page
    everyPort(r, &TPortNames::AZP, a.dateF(l.clock));

    // 7..9: due date values; below 0x15 common to all ports
    r.text(n.StZSt, a.bcd(l.dueCounter, 4));
    // Older generations keep one pair of due dates for the whole adapter.
    if (gen < kOwnDueDates) {
        everyPort(r, &TPortNames::St, a.dateG(l.due));
        everyPort(r, &TPortNames::NSt, a.dateG(l.nextDue));
    } else {
        r.text(n.St, a.dateG(l.due));
        r.text(n.NSt, a.dateG(l.nextDue));
    }

    // 10: status and flags
    const bool newLayout = gen >= kNewLayout;
    // Flags at A[L] and input states at A[L+3] exist only in the new layout.
    const std::optional<uint8_t> flags = newLayout ? a.fromL(0) : std::nullopt;
    const std::optional<uint8_t> inputs = newLayout ? a.fromL(3) : std::nullopt;
    // New layout: write protection is status bit 0x80 and EEPROM error status bit 0x08; old
    // layout: write protection is bit 3 of the old flags, and there is no EEPROM error bit.
    r.checked(n.SS, newLayout ? (h.status & 0x80) : (oldFlags && (*oldFlags & 0x08)));
    r.visible(n.FM, !newLayout);
    r.checked(n.Eerr, newLayout && (h.status & 0x08));
    r.enabled(n.FreBtn, newLayout);
    // Flag bits 4, 5 and 6 match the 0x10, 0x20 and 0x40 that BuildWritePayload sets for the same
    // boxes.
    const std::pair<pt::CheckRef, int> options[] = {{n.TAena, 4}, {n.TBena, 5}, {n.LA, 6}};
    for (const auto &[box, bit] : options) {
        r.enabled(box, newLayout);
        r.bit(box, flags, bit);
    }
    // Bits 0..3 of the input byte are the four port states.
    for (int i = 0; i < 4; ++i)
        r.bit(n.PI[i], inputs, i);

    // 11: the time fields stay locked until "Edit and change time"
    r.checked(n.ZPena, false);
    for (const pt::EditRef field : {n.St, n.StZSt, n.AZP, n.NSt})
        r.enabled(field, false);
    if (n.NStBox.isSet())
        r.checked(n.NStBox, false);

    // 12: telegram length
    const bool switches = l.switchesLength(gen);
    const bool isLong = switches && L && l.isLong(*L);
    r.enabled(n.TelBtn, switches);
    if (switches)
        r.text(n.TelBtn, QString::fromLatin1(isLong ? kShortTel : kLongTel));
    r.enabled(n.MWBtn, isLong);
    r.enabled(n.EraMWBtn, isLong);
    r.text(n.Fab, isLong ? a.bcd(l.fab, 4) : std::nullopt);
    // Generations that cannot switch stop here and leave the error-flag and version fields
    // untouched.
    if (!switches)
        return r;

    // 13: error flags and software version of the long telegrams
    const bool versionBlock = L && *L >= 186;
    r.text(n.ErrF, versionBlock ? a.hex(int(*L) - 2) : std::nullopt);
    // Five characters stored last character first.
    QString version;
    // Stored bytes 'a','b','c','d','e' show as "edcba".
    if (const std::optional<QByteArray> sw = versionBlock ? a.bytes(int(*L) - 10, 5) : std::nullopt)
        for (qsizetype i = sw->size() - 1; i >= 0; --i)
            version += QChar(char16_t(uint8_t(sw->at(i))));
    r.text(n.Swv, version);
    return r;
}

QStringList PortMonthlyLines(const TPortLayout &l, const AnswerView &a, QList<chart::Reading> *readings)
{
    const std::optional<uint8_t> L = a.L();
    // Below the layout's monthlyL the telegram has no monthly values and the result is empty,
    // which makes MonthlyValues show nothing.
    if (!L || *L < l.monthlyL)
        return {};
    const std::optional<QByteArray> ref = a.bytes(l.monthlyRef, 2);
    const QString refText = ref ? MBusDateToText(*ref) : QString();
    QStringList lines;
    lines << QStringLiteral("Monthly start values ascending to ") + refText << QString();

    int day = 0, month = 0, year = 0;
    if (ref) {
        // The reference is a type G date: day in bits 0..4 of the first byte, month in bits 0..3
        // of the second, year from bits 5..7 of the first (low) and bits 4..7 of the second
        // (high). Bytes 0x8F 0x36 give day 15, month 6, year 28.
        const uint8_t b0 = uint8_t((*ref)[0]), b1 = uint8_t((*ref)[1]);
        day = b0 & 0x1F;
        month = b1 & 0x0F;
        year = (b0 >> 5) | ((b1 >> 1) & 0x78);
    }
    const int refMonth = month;
    // 14 months before the reference month; years are two digits and wrap.
    month += 10;
    // Adding 99 modulo 100 steps a two-digit year back, so year 0 becomes 99.
    year = (year + 99) % 100;
    if (month <= 12)
        year = (year + 99) % 100;
    else
        month -= 12;
    const QString sep(DateSeparator());
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    for (int k = 0; k < 15; ++k) {
        // Each value takes seven bytes from monthlyFirst: the VIF two bytes before i and four BCD
        // bytes from i-1.
        const int i = l.monthlyFirst + 7 * k;
        const std::optional<uint8_t> vif = a.at(i - 2);
        const std::optional<QString> digits = a.bcd(i - 1, 4);
        QString value, unit;
        if (vif && digits) {
            value = VifNumberText(*digits, *vif);
            unit = VifUnit(*vif).unit;
        }
        // Without a readable reference month (month 0), every line carries the reference date text
        // instead.
        const QString date = refMonth != 0 ? two(day) + sep + two(month) + sep + two(year) : refText;
        lines << value + QLatin1Char(' ') + unit + QStringLiteral("   ") + date + QStringLiteral("_00:00");
        if (readings)
            readings->append(chart::Reading{date, value, unit});
        // The 15 values run forward from the start month, so the last one falls in the reference
        // month.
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
    const TPortNames &n = names();
    // The decoder fills the values the adapter has once into every port's page.
    QList<int> others;
    // Collects the tabs of every other port so that rows aimed at their controls reach their
    // pages.
    for (int q = 1; q <= layout.ports(); ++q)
        if (q != port)
            others << layout.firstTab - 1 + q;
    ShareRowsWithTabs(others);
    // The decoder captures the page's layout and port, so one function serves every page.
    SetDecoder([this](const AnswerView &a, const TLinkHeader &h) { return DecodePort(m_layout, m_port, a, h); });
    SetShow([this](const TRows &rows) { Show(rows); });
    // At 254 the port is selected before its read.
    SetReadSteps({.prepare = SelectAt254([this] { return PortReadSelector(sio().Version, portIndex()); }),
                  .decode = [this] { Decode(); }});
    // The write uses the generation from the link and the shell's current address, and sends with
    // the layout's CI.
    SetWrite([this] { return BuildWritePayload(sio().Version, this->shell().CurrentAddress()); },
             {.ci = m_layout.writeCi});
    // Write protection is the single manufacturer byte 0x55.
    OnButton(n.SSBtn, [this] {
        PageCommand({.button = Widget(names().SSBtn),
                     .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
    });
    // Freeze sends CI 0x54 with no records.
    OnButton(n.FreBtn, [this] { PageCommand({.button = Widget(names().FreBtn), .ci = 0x54}); });
    OnButton(n.TelBtn, [this] { SwitchTelegram(); });
    OnButton(n.MWBtn, [this] { MonthlyValues(); });
    OnButton(n.EraMWBtn, [this] { EraseMonthly(); });
    // Only port 1 of layouts with adapter buttons gets them, as in MakeTable.
    if (m_port == 1 && m_layout.adapterButtons) {
        OnButton(M2Btn, [this] { SwitchToM2(); });
        OnButton(M4Btn, [this] { SwitchToM4(); });
        OnButton(ManBtn, [this] { ProgramManufacturer(); });
    }
    // The unlock box frees the clock and the next due date; the PC button fills the clock.
    WireClock({.unlock = n.ZPena, .locked = {n.AZP, n.NSt}, .pcButton = n.PCAZP, .clock = n.AZP});
    // Where a layout has its own next-due box, it alone decides whether that field is writable.
    if (n.NStBox.isSet())
        connect(Widget(n.NStBox), &QCheckBox::toggled, Widget(n.NSt), &QWidget::setEnabled);
    // Only a click by the user moves the values, so decoding that sets the box programmatically
    // does not shift them.
    connect(Widget(n.FM), &QCheckBox::clicked, this, [this](bool on) { fractalClicked(on); });
}

// Creates one page per port of the four-port layout; nothing here keeps the pointers.
void TM4Page::CreateAll(TShell &shell, QObject *owner)
{
    for (int port = 1; port <= M4PortLayout().ports(); ++port)
        new TM4Page(shell, owner, port);
}

void TM4Page::Decode() { DecodeNow(); }

void TM4Page::Show(const TRows &rows)
{
    // The raw VIF is kept before the rows are applied, so a write can send back a unit the list
    // does not hold.
    m_lastVif = AnswerView(sio()).at(m_layout.vif);
    Apply(rows);
}

// ------------------------------------------------------------------ writing

TPayload TM4Page::BuildWritePayload(uint8_t generation, uint8_t address)
{
    const TPortNames &n = names();
    QLineEdit *wert = Widget(n.Wert), *nenner = Widget(n.WNenner), *azp = Widget(n.AZP), *nst = Widget(n.NSt);
    QComboBox *ein = Widget(n.Ein), *med = Widget(n.Med);
    QCheckBox *fm = Widget(n.FM);
    TChecks c;
    const uint8_t padr = c.Address(Widget(n.PAdr));
    const QByteArray counter = c.Bcd(Widget(n.ZSt), 8, QString::fromLatin1(kMsgEmptyCounter));
    const QByteArray id = c.Bcd(Widget(n.ID), 8, QString::fromLatin1(kMsgEmptyId));
    // Each check runs only while none has failed, so the first error found is the one reported.
    if (!c.failed() && FieldBlank(wert))
        c.Fail(wert, QStringLiteral("Multiplicator (nominator) not set!"));
    if (!c.failed() && FieldBlank(nenner))
        c.Fail(nenner, QStringLiteral("Multiplicator (denominator) not set!"));
    // The divider may be 1..256; 256 goes out as byte 0 through divider & 0xFF, which the decoder
    // reads back as 256.
    const int divider = FieldNumber(nenner);
    if (!c.failed() && (divider <= 0 || divider > 256))
        c.Fail(nenner, QStringLiteral("Multiplicator (denominator) too big! Valid range 1..256"));
    // Locked time fields are disabled and left out of the payload entirely.
    const QByteArray clock = azp->isEnabled() ? c.DateTime(azp) : QByteArray();
    const QByteArray nextDue = nst->isEnabled() ? c.Date(nst) : QByteArray();
    // A unit the list does not hold (never read, or a VIF outside the list)
    // is written back as the device reported it.
    const std::optional<uint8_t> vif =
        ein->currentIndex() >= 0 ? std::optional(UnitIndexToVif(ein->currentIndex())) : m_lastVif;
    if (!c.failed() && !vif)
        c.Fail(ein, QStringLiteral("Unit not set!"));
    const bool oldLayout = generation < kNewLayout;
    // The old layout has one value byte: with the fractal box set, it carries the denominator.
    QLineEdit *multField = (oldLayout && fm->isChecked()) ? nenner : wert;
    const QByteArray mult = c.Bcd(multField, 2, QStringLiteral("Multiplicator (nominator) not set!"));
    if (c.failed())
        return c.error();

    // Old layout: bit 0 is fractal and the port index is shifted up one, so port index 2 with
    // fractal gives 0x05. New layout: the index stays in the low bits, so index 1 with tariff A
    // and long sampling gives 0x51.
    uint8_t flags = uint8_t(portIndex());
    if (oldLayout) {
        flags = uint8_t((fm->isChecked() ? 0x01 : 0x00) | (portIndex() << 1));
    } else {
        for (const auto &[box, bit] : {std::pair{n.TAena, 0x10}, std::pair{n.TBena, 0x20}, std::pair{n.LA, 0x40}})
            if (Widget(box)->isChecked())
                flags |= uint8_t(bit);
    }
    QByteArray d;
    // The port-select record leads the payload at 254 on new layouts, and at a real address only
    // for generations 0x15 and 0x42.
    if ((address == 254 && !oldLayout) || (address != 254 && (generation == 0x15 || generation == 0x42)))
        d += rec::PortSelect(uint8_t(portIndex()));
    d += rec::PrimaryAddress(padr);
    d += rec::IdMedium(id, MediumByte(med));
    d += rec::Counter(*vif, counter);
    if (!clock.isEmpty())
        d += rec::DateTime(clock);
    if (!nextDue.isEmpty())
        d += rec::NextDue(nextDue);
    // The record mirrors the decoded block: flags, then the multiplier, then the VIF in the old
    // layout or the divider in the new one.
    d += rec::Manufacturer(rec::Bytes({flags}) + mult + char(oldLayout ? *vif : uint8_t(divider & 0xFF)));
    return TPayload::Send(d);
}

void TM4Page::fractalClicked(bool on)
{
    // Checking the box moves the value from the multiplier to the divider field, so "5" becomes "
    // 1" / "5"; unchecking moves it back. The emptied side is set to 1 and disabled.
    QLineEdit *from = Widget(on ? names().Wert : names().WNenner);
    QLineEdit *to = Widget(on ? names().WNenner : names().Wert);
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
                     // The pauses surround the application reset with its subcode, which goes out
                     // whatever the selection's result was.
                     shell().WaitMs(200);
                     Transact([&] { sio().SndAppResetSub(shell().CurrentAddress(), subCode); });
                     shell().WaitMs(200);
                     if (readAfter)
                         Read();
                 }});
}

bool TM4Page::SwitchTelegram()
{
    QPushButton *tel = Widget(names().TelBtn);
    // 0x30 asks for the long telegram when the button offers it, 0x20 for the short one; the read
    // that follows updates the caption.
    portCommandWithReset(tel->text() == QLatin1String(kLongTel) ? 0x30 : 0x20, true, tel);
    // Reflects the link status of the last exchange, which is the read after the reset.
    return sio().Status() == LinkStatus::Ok;
}

bool TM4Page::EraseMonthly()
{
    // Subcode 0x80 erases the monthly values; no read follows.
    portCommandWithReset(0x80, false, Widget(names().EraMWBtn));
    return sio().Status() == LinkStatus::Ok;
}

bool TM4Page::MonthlyValues()
{
    QPushButton *mw = Widget(names().MWBtn);
    // The step fails only when the read fails; a short telegram yields no lines and shows nothing,
    // but still succeeds.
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
        mw->setEnabled(Widget(names().EraMWBtn)->isEnabled());
    return ok;
}

// Adapter-internal command sequences: the address last set, progress 0, then
// each telegram and its progress step; the first failure stops the sequence.
bool TM4Page::adapterCommands(pt::ButtonRef button, const QList<std::pair<QByteArray, int>> &telegrams)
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
    return Sequence(Widget(button), TAddressCheck::None, steps);
}

bool TM4Page::SwitchToM2()
{
    // Three telegrams, with progress at 30, 60 and 100.
    return adapterCommands(M2Btn, {{rec::Manufacturer({0x77}), 30},
                                   {rec::Manufacturer({0xAA, 0x55, 0x00, 0x00}), 60},
                                   {rec::PortSelect(0), 100}});
}

bool TM4Page::SwitchToM4()
{
    return adapterCommands(M4Btn,
                           {{rec::Manufacturer({0x99}), 50}, {rec::Manufacturer({0xAA, 0x55, 0x00, 0x01}), 100}});
}

bool TM4Page::ProgramManufacturer()
{
    return Sequence(Widget(ManBtn), TAddressCheck::None, {[this] {
                        QLineEdit *man = Widget(Man);
                        const QString text = FieldText(man);
                        // The code must be exactly three characters with no blank; anything else
                        // stops before any telegram is sent.
                        if (text.size() != 3 || text.contains(QLatin1Char(' '))) {
                            InputError(nullptr, QStringLiteral("Manufacturer code with 3 uppercase letters !"));
                            man->setFocus(Qt::OtherFocusReason);
                            man->selectAll();
                            return false;
                        }
                        shell().SetProgress(0);
                        // The programming record is 0xAA 0x55 0x01 followed by the code's bytes.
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
    const TPortLayout &l = M4PortLayout();
    for (const int port : {1, 2}) {
        // Boxes are found by object name on the tabs of ports 1 and 2, since the two-port adapter
        // reuses those pages.
        const TPortNames &n = l.port(port);
        for (const pt::CheckRef box : {n.PI[2], n.PI[3], n.TBena})
            if (QWidget *w = c.shell().TabSheet(l.firstTab - 1 + port)->findChild<QWidget *>(QString(box)))
                w->setVisible(visible);
    }
}

// Port index 0 gives "M4 Port&1".
QString PortCaption(int portIndex) { return QStringLiteral("M4 Port&%1").arg(portIndex + 1); }

} // namespace

TConnectResult ConnectM4(TConnect &c)
{
    TMB_Sio &s = c.sio();
    const int firstTab = M4PortLayout().firstTab;
    // Kind 5 is handled as the two-port adapter, with the four-port boxes hidden.
    if (c.kind().number == 5) { // the two-port adapter on the first two port pages
        ShowFourPortBoxes(c, false);
        c.Identity();
        return ConnectTwoPorts(c, firstTab, QStringLiteral("M2 Port&")) ? TConnectResult::Done
                                                                        : TConnectResult::Failed;
    }
    ShowFourPortBoxes(c, true);
    const uint8_t v = c.version();
    // New layout: the port index is the low two bits of A[L], where Answer[1] is the frame's L
    // field. Old layout: it is bits 1..2 of byte 47. A[L] = 0x52 gives index 2, shown on tab
    // firstTab + 2 as "M4 Port&3".
    const int p = v >= kNewLayout ? (s.Answer[s.Answer[1]] & 3) : ((s.Answer[47] >> 1) & 3);
    c.shell().SetTabCaption(firstTab + p, PortCaption(p));
    c.ShowFront(firstTab + p);
    c.Identity();
    c.Decode(firstTab + p);
    // At a real address only the answering port is shown.
    if (!c.at254())
        return TConnectResult::Done;
    // At 254 each other port is selected and decoded in turn; a failed selection ends the connect
    // as failed.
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
