/*
 * Builds the constant lists and the VIF unit table once, on first use, in function-local statics,
 * and maps wire bytes to list indexes and back. The VIF table starts as 128 empty rows and is
 * filled in runs of consecutive VIFs. Each run gives a unit, decimals, the matching factor text
 * and an exponent taken from the VIF's low bits. VifUnit masks off the extension bit before the
 * lookup, and the text helpers place a decimal point by the row's decimals and append its unit.
 * Medium indexes clamp high codes to the last list entry.
 */
#include "codec/tables.h"

namespace {

// Returns n copies of text; an n of zero or less gives an empty list.
QStringList repeated(const char *text, int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QString::fromUtf8(text);
    return l;
}

// Factor text uses a decimal comma; any decimals other than 3..-1 give an empty string, as do the
// rows no run fills.
QString factorFor(int decimals)
{
    switch (decimals) {
    case 3: return QStringLiteral("0,001");
    case 2: return QStringLiteral("0,01");
    case 1: return QStringLiteral("0,1");
    case 0: return QStringLiteral("1");
    case -1: return QStringLiteral("10");
    }
    return {};
}

std::array<TVifUnit, 128> buildVifTable()
{
    std::array<TVifUnit, 128> t;
    // Rows no run touches keep an empty unit, decimals 0 and exponent 0: 0x6C, 0x6D, 0x6F and
    // 0x78..0x7F.
    for (auto &r : t)
        r = TVifUnit{QString(), 0, QString(), 0};

    struct Entry { const char *unit; int decimals; };
    // Groups of eight: exponent = low three bits.
    auto eight = [&](int base, std::initializer_list<Entry> entries) {
        int i = 0;
        for (const Entry &e : entries) {
            // Entries take consecutive VIFs from base; e.g. the fifth entry of the run at 0x10 is
            // VIF 0x14: "m^3", decimals 2, factor "0,01", exponent 4.
            const int vif = base + i++;
            t[vif] = TVifUnit{QString::fromUtf8(e.unit), int8_t(e.decimals), factorFor(e.decimals),
                              uint8_t(vif & 7)};
        }
    };
    // Groups of four: exponent = low two bits.
    auto four = [&](int base, std::initializer_list<Entry> entries) {
        int i = 0;
        for (const Entry &e : entries) {
            const int vif = base + i++;
            t[vif] = TVifUnit{QString::fromUtf8(e.unit), int8_t(e.decimals), factorFor(e.decimals),
                              uint8_t(vif & 3)};
        }
    };

    eight(0x00, {{"mWh", 0}, {"Wh", 2}, {"Wh", 1}, {"Wh", 0}, {"kWh", 2}, {"kWh", 1}, {"kWh", 0}, {"MWh", 2}});
    eight(0x08, {{"J", 0}, {"kJ", 2}, {"kJ", 1}, {"kJ", 0}, {"MJ", 2}, {"MJ", 1}, {"MJ", 0}, {"GJ", 2}});
    eight(0x10, {{"ml", 0}, {"l", 2}, {"l", 1}, {"l", 0}, {"m^3", 2}, {"m^3", 1}, {"m^3", 0}, {"m^3", -1}});
    eight(0x18, {{"g", 0}, {"kg", 2}, {"kg", 1}, {"kg", 0}, {"t", 2}, {"t", 1}, {"t", 0}, {"kt", 2}});
    four(0x20, {{"s", 0}, {"min", 0}, {"h", 0}, {"d", 0}});
    four(0x24, {{"s", 0}, {"min", 0}, {"h", 0}, {"d", 0}});
    eight(0x28, {{"mW", 0}, {"W", 2}, {"W", 1}, {"W", 0}, {"kW", 2}, {"kW", 1}, {"kW", 0}, {"MW", 2}});
    eight(0x30, {{"J/h", 0}, {"kJ/h", 2}, {"kJ/h", 1}, {"kJ/h", 0}, {"MJ/h", 2}, {"MJ/h", 1}, {"MJ/h", 0},
                 {"GJ/h", 2}});
    eight(0x38, {{"ml/h", 0}, {"l/h", 2}, {"l/h", 1}, {"l/h", 0}, {"m^3/h", 2}, {"m^3/h", 1}, {"m^3/h", 0},
                 {"m^3/h", -1}});
    eight(0x40, {{"ml/min", 1}, {"ml/min", 0}, {"l/min", 2}, {"l/min", 1}, {"l/min", 0}, {"m^3/min", 2},
                 {"m^3/min", 1}, {"m^3/min", 0}});
    eight(0x48, {{"ml/s", 3}, {"ml/s", 2}, {"ml/s", 1}, {"ml/s", 0}, {"l/s", 2}, {"l/s", 1}, {"l/s", 0},
                 {"m^3/s", 2}});
    eight(0x50, {{"g/h", 0}, {"kg/h", 2}, {"kg/h", 1}, {"kg/h", 0}, {"t/h", 2}, {"t/h", 1}, {"t/h", 0},
                 {"t/h", -1}});
    // Three four-entry runs of °C share one list; the run at 0x60 between them is K.
    for (int base : {0x58, 0x5C, 0x64})
        four(base, {{"°C", 3}, {"°C", 2}, {"°C", 1}, {"°C", 0}});
    four(0x60, {{"K", 3}, {"K", 2}, {"K", 1}, {"K", 0}});
    four(0x68, {{"mbar", 0}, {"bar", 2}, {"bar", 1}, {"bar", 0}});
    // 0x6E stands alone: the "(HCA)" unit, no decimals, factor "1", exponent 0.
    t[0x6E] = TVifUnit{QStringLiteral("(HCA)"), 0, factorFor(0), 0};
    four(0x70, {{"s", 0}, {"min", 0}, {"h", 0}, {"d", 0}});
    four(0x74, {{"s", 0}, {"min", 0}, {"h", 0}, {"d", 0}});
    return t;
}

} // namespace

const QStringList &MediumListLong()
{
    // Built on the first call: 43 literal names, then 5, 8 and 8 repeated or listed names and a
    // final "Reserved", 65 in all, so index 64 serves every code of 64 and above.
    static const QStringList list = [] {
        QStringList l{"Other", "Oil", "Electricity", "Gas", "Heat (outlet)", "Steam", "Hot water", "Water",
                      "Heat cost allocator", "Compressed Air", "Cooling load (outlet)", "Cooling load (inlet)",
                      "Heat (inlet)", "Heat / Cooling load", "Bus / System", "Unknown",
                      "Reserved", "Reserved", "Reserved", "Reserved", "Reserved 5", "Hot water", "Cold water",
                      "Cold-/Hotwater", "Pressure", "A/D converter", "Reserved", "Room sensor", "Gas detector",
                      "Sensor reserved", "Sensor reserved", "Sensor reserved", "Breaker", "Valve",
                      "Switch reserved", "Switch reserved", "Switch reserved", "Customer device (display)",
                      "Res. customer device", "Res. customer device", "Waste Water", "Garbage",
                      "Carbon dioxide (res.)"};
        l << repeated("Environmental meter (res.)", 5);
        l << QStringList{"System reserved", "Gateway", "Repeater unidir.", "Repeater bidir.",
                         "System reserved", "System reserved", "Radio converter (system)",
                         "Radio converter (meter)"};
        l << repeated("System reserved", 8);
        l << QStringLiteral("Reserved");
        return l;
    }();
    return list;
}

const QStringList &MediumListShort()
{
    static const QStringList list = [] {
        // The first 16 long names, then 11 more, 27 in all; index 26, "Reserved", catches every
        // code above 25.
        QStringList l = MediumListLong().mid(0, 16);
        l << QStringList{"Reserved 1", "Reserved 2", "Reserved 3", "Reserved 4", "Reserved 5", "Hot water",
                         "Cold water", "Cold-/Hotwater", "Pressure", "A/D converter", "Reserved"};
        return l;
    }();
    return list;
}

// E.g. medium 0x07 gives index 7, "Water"; 200 gives 64.
int MediumIndexLong(uint8_t medium) { return medium < 64 ? medium : 64; }
int MediumIndexShort(uint8_t medium) { return medium < 26 ? medium : 26; }

const QStringList &CounterUnitList()
{
    static const QStringList list{"  1 mWh", " 10 mWh", "100 mWh", "  1 Wh", " 10 Wh", "100 Wh", "  1 kWh",
                                  " 10 kWh", "  1 J", " 10 J", "100 J", "  1 kJ", " 10 kJ", "100 kJ",
                                  "  1 MJ", " 10 MJ", "  1 ml", " 10 ml", "100 ml", "  1 l", " 10 l",
                                  "100 l", "  1 m^3", " 10 m^3", "  1 g", " 10 g", "100 g", "  1 kg",
                                  " 10 kg", "100 kg", "  1 t", " 10 t", "HCA", "Any VIF"};
    return list;
}

uint8_t UnitIndexToVif(int index)
{
    // Only 32 and 33 are remapped; every other index passes through truncated to a byte.
    if (index == 32)
        return 0x6E;
    if (index == 33)
        return 0x7E;
    return uint8_t(index);
}

int VifToUnitIndex(uint8_t vif)
{
    // A VIF with the extension bit set (0x80 and up) is not below 0x20 and matches neither special
    // value, so it gives kNoUnit, unlike VifUnit, which masks that bit.
    if (vif < 0x20)
        return vif;
    if (vif == 0x6E)
        return 32;
    if (vif == 0x7E)
        return 33;
    return kNoUnit;
}

const std::array<TVifUnit, 128> &VifUnitTable()
{
    static const std::array<TVifUnit, 128> table = buildVifTable();
    return table;
}

// E.g. 0x83 reads row 0x03, "Wh" with decimals 0.
const TVifUnit &VifUnit(uint8_t vif) { return VifUnitTable()[vif & 0x7F]; }

QString VifNumberText(const QString &digits, uint8_t vif)
{
    const int d = VifUnit(vif).decimals;
    QString s = digits;
    if (d >= 1) {
        // Pads so that one digit precedes the point: "5" with d = 2 becomes "005", then "0.05";
        // "12345" becomes "123.45"; empty digits give "0.00".
        if (s.size() < d + 1)
            s = QString(d + 1 - s.size(), QLatin1Char('0')) + s;
        s.insert(s.size() - d, QLatin1Char('.'));
    } else if (d == -1) {
        // d = -1 occurs at 0x17, 0x3F and 0x57: "12" becomes "120"; d = 0 leaves the digits
        // unchanged.
        s += QLatin1Char('0');
    }
    return s;
}

QString VifValueText(const QString &digits, uint8_t vif)
{
    const QString unit = VifUnit(vif).unit;
    const QString number = VifNumberText(digits, vif);
    // E.g. "12345" with VIF 0x05 (kWh, decimals 1) gives "1234.5 kWh".
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}
