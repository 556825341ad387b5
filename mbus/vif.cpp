/*
 * Turns EN 13757-3 value codes into descriptions a decoder can apply. Each primary VIF, FD or FB
 * extension code, combinable VIFE, fixed-structure unit and medium code becomes a ValueInfo or
 * Combinable. It names the quantity and the base unit it normalises to. It carries the scaling to
 * that unit as a power of ten (exp10), a factor and, for Fahrenheit, an offset, plus a source text
 * naming the unit as sent. The Make functions build each entry from the low seven bits of the
 * code, and the public lookups serve entries from tables built once on first use. Small text
 * helpers name the C field, CI field, status byte and application error codes.
 */
#include "mbus/vif.h"

#include <QStringList>

#include <array>

namespace mbus::detail {

namespace {

// Literals such as °, ³ and · are UTF-8 bytes, so they are read with fromUtf8; reading them as
// Latin-1 would garble those characters.
QString U(const char *utf8) { return QString::fromUtf8(utf8); }

// Unit text as the meter sends it: the bare unit for exponent 0, otherwise "10^n unit". For
// example, Pow10(-3, "m³") gives "10^-3 m³".
QString Pow10(int n, const char *unit)
{
    if (n == 0)
        return U(unit);
    return QStringLiteral("10^%1 %2").arg(n).arg(U(unit));
}

// A value in base unit `base`: exp10 and factor carry the scaling to that unit, with factor 1 when
// the sent unit already is the base unit. `source` keeps the unit as sent, for display. For
// example, kJ is exp10 3 with factor 1/3600 to Wh.
ValueInfo Scaled(const char *quantity, const char *base, int exp10, const QString &source, double factor = 1)
{
    ValueInfo v;
    v.quantity = U(quantity);
    v.unit = U(base);
    v.exp10 = exp10;
    v.factor = factor;
    v.source = source;
    return v;
}

// 00 s, 01 min, 10 h, 11 d -> seconds.
ValueInfo Duration(const char *quantity, int nn)
{
    // The low two bits pick the row, so any nn maps into the four entries. For example, nn 2 gives
    // source "hours", factor 3600 and exp10 0.
    static const char *const names[4] = {"seconds", "minutes", "hours", "days"};
    static const double secs[4] = {1, 60, 3600, 86400};
    return Scaled(quantity, "s", 0, U(names[nn & 3]), secs[nn & 3]);
}

// 00 hours, 01 days, 10 months, 11 years (months and years have no fixed length in seconds).
ValueInfo LongDuration(const char *quantity, int pp)
{
    // Hours and days convert to seconds. Months and years keep their own unit text and factor 1,
    // so their numbers stay as sent.
    switch (pp & 3) {
    case 0: return Scaled(quantity, "s", 0, U("hours"), 3600);
    case 1: return Scaled(quantity, "s", 0, U("days"), 86400);
    case 2: return Scaled(quantity, "months", 0, U("months"));
    default: return Scaled(quantity, "years", 0, U("years"));
    }
}

// For values without scaling: exp10, factor and source keep ValueInfo's defaults. An empty unit
// means dimensionless. unsignedInt is set for codes passed with true, such as identifiers, numbers
// and counters.
ValueInfo Plain(const char *quantity, bool unsignedInt = false, const char *unit = "")
{
    ValueInfo v;
    v.quantity = U(quantity);
    v.unit = U(unit);
    v.unsignedInt = unsignedInt;
    return v;
}

// Gives quantity "Reserved" with a source such as "reserved code 6F of the primary VIF table"; the
// code is printed as two upper-case hex digits.
ValueInfo Reserved(const char *table, uint8_t code)
{
    ValueInfo v;
    v.quantity = QStringLiteral("Reserved");
    v.source = QStringLiteral("reserved code %1 of the %2")
                   .arg(QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0')), U(table));
    return v;
}

// Date and time codes carry no scaling; `time` tells which date/time layout the data bytes use.
ValueInfo Time(const char *quantity, TimeKind kind)
{
    ValueInfo v;
    v.quantity = U(quantity);
    v.time = kind;
    return v;
}

// Dividing joules by 3600 gives Wh, one calorie is 4.1868 J, and the two volume constants are one
// US gallon and one cubic foot in m³.
constexpr double kJoulePerWh = 3600.0;
constexpr double kJoulePerCal = 4.1868; // the international table calorie
constexpr double kUsGallon = 0.003785411784; // m³
constexpr double kCubicFoot = 0.028316846592; // m³

ValueInfo Fahrenheit(const char *quantity, int nn, bool difference)
{
    // Fahrenheit values normalise with factor 5/9 and exponent nn-3: absolute temperatures go to
    // °C, differences to K. For example, nn 1 gives source "10^-2 °F".
    ValueInfo v = Scaled(quantity, difference ? "K" : "°C", nn - 3, Pow10(nn - 3, "°F"), 5.0 / 9.0);
    // Only absolute temperatures get the -32 offset. A difference of 9 °F is 5 K wherever the
    // scale starts.
    if (!difference)
        v.offset = -32.0;
    return v;
}

} // namespace

namespace {

ValueInfo MakePrimaryVif(uint8_t code)
{
    // Bit 7 is the extension bit; dropping it makes 0x86 describe the same as 0x06.
    code &= 0x7F;
    // n3 and n2 are the exponent bits of the 8-code and 4-code groups. The ranges below rise, so
    // each test needs only its upper bound.
    const int n3 = code & 7;
    const int n2 = code & 3;
    // Example: 0x06 gives n3 6, exp10 3 and source "10^3 Wh", i.e. kWh.
    if (code <= 0x07)
        return Scaled("Energy", "Wh", n3 - 3, Pow10(n3 - 3, "Wh"));
    // Joules: 0x0E gives 10^6 J, kept as exp10 6 with factor 1/3600 to reach Wh.
    if (code <= 0x0F)
        return Scaled("Energy", "Wh", n3, Pow10(n3, "J"), 1 / kJoulePerWh);
    // Example: 0x13 gives exp10 -3 with source "10^-3 m³", i.e. litres.
    if (code <= 0x17)
        return Scaled("Volume", "m³", n3 - 6, Pow10(n3 - 6, "m³"));
    if (code <= 0x1F)
        return Scaled("Mass", "kg", n3 - 3, Pow10(n3 - 3, "kg"));
    if (code <= 0x23)
        return Duration("On time", n2);
    if (code <= 0x27)
        return Duration("Operating time", n2);
    if (code <= 0x2F)
        return Scaled("Power", "W", n3 - 3, Pow10(n3 - 3, "W"));
    if (code <= 0x37)
        return Scaled("Power", "W", n3, Pow10(n3, "J/h"), 1 / kJoulePerWh);
    if (code <= 0x3F)
        return Scaled("Volume flow", "m³/h", n3 - 6, Pow10(n3 - 6, "m³/h"));
    // One m³/min is 60 m³/h: 0x43 gives exp10 -4, factor 60 and source "10^-4 m³/min".
    if (code <= 0x47)
        return Scaled("Volume flow", "m³/h", n3 - 7, Pow10(n3 - 7, "m³/min"), 60);
    // One m³/s is 3600 m³/h, and the exponent group starts three decades lower than m³/h.
    if (code <= 0x4F)
        return Scaled("Volume flow", "m³/h", n3 - 9, Pow10(n3 - 9, "m³/s"), 3600);
    if (code <= 0x57)
        return Scaled("Mass flow", "kg/h", n3 - 3, Pow10(n3 - 3, "kg/h"));
    // Temperatures use only two exponent bits. For example, 0x5A gives exp10 -1, i.e. tenths of a
    // degree.
    if (code <= 0x5B)
        return Scaled("Flow temperature", "°C", n2 - 3, Pow10(n2 - 3, "°C"));
    if (code <= 0x5F)
        return Scaled("Return temperature", "°C", n2 - 3, Pow10(n2 - 3, "°C"));
    if (code <= 0x63)
        return Scaled("Temperature difference", "K", n2 - 3, Pow10(n2 - 3, "K"));
    if (code <= 0x67)
        return Scaled("External temperature", "°C", n2 - 3, Pow10(n2 - 3, "°C"));
    if (code <= 0x6B)
        return Scaled("Pressure", "bar", n2 - 3, Pow10(n2 - 3, "bar"));
    // 0x6C..0x6F are single codes between the 4-code groups, so they are matched before the
    // duration ranges resume.
    switch (code) {
    case 0x6C: return Time("Date", TimeKind::Date);
    case 0x6D: return Time("Date and time", TimeKind::DateTime);
    case 0x6E: return Plain("Units for H.C.A.");
    case 0x6F: return Reserved("primary VIF table", code);
    default: break;
    }
    if (code <= 0x73)
        return Duration("Averaging duration", n2);
    if (code <= 0x77)
        return Duration("Actuality duration", n2);
    switch (code) {
    case 0x78: return Plain("Fabrication number", true);
    case 0x79: return Plain("Identification", true);
    case 0x7A: return Plain("Bus address", true);
    case 0x7E: return Plain("Any VIF");
    case 0x7F: {
        ValueInfo v = Plain("Manufacturer specific");
        v.manufacturer = true;
        return v;
    }
    default: break; // 0x7B, 0x7C, 0x7D: handled by the decoder
    }
    return Reserved("primary VIF table", code);
}

ValueInfo MakeExtensionFD(uint8_t code)
{
    code &= 0x7F;
    const int n2 = code & 3;
    // In the FD table, n4 is the four exponent bits of the voltage and current groups; n2 serves
    // the 4-code groups.
    const int n4 = code & 15;
    if (code <= 0x03)
        return Scaled("Credit", "", n2 - 3, Pow10(n2 - 3, "currency units"));
    if (code <= 0x07)
        return Scaled("Debit", "", n2 - 3, Pow10(n2 - 3, "currency units"));
    // 0x40 gives 10^-9 V and 0x4F gives 10^6 V. Current starts three decades lower, so 0x50 gives
    // 10^-12 A.
    if (code >= 0x40 && code <= 0x4F)
        return Scaled("Voltage", "V", n4 - 9, Pow10(n4 - 9, "V"));
    if (code >= 0x50 && code <= 0x5F)
        return Scaled("Current", "A", n4 - 12, Pow10(n4 - 12, "A"));
    if (code >= 0x24 && code <= 0x27)
        return Duration("Storage interval", n2);
    if (code >= 0x2C && code <= 0x2F)
        return Duration("Duration since last readout", n2);
    // The range starts at 0x31, so only minutes, hours and days occur here.
    if (code >= 0x31 && code <= 0x33)
        return Duration("Duration of tariff", n2);
    if (code >= 0x34 && code <= 0x37)
        return Duration("Period of tariff", n2);
    if (code >= 0x3C && code <= 0x3F)
        return Duration("Period of nominal data transmissions", n2);
    if (code >= 0x68 && code <= 0x6B)
        return LongDuration("Duration since last cumulation", n2);
    if (code >= 0x6C && code <= 0x6F)
        return LongDuration("Operating time battery", n2);
    // Codes not covered by a range are named one by one. Anything still unmatched falls through to
    // reserved.
    switch (code) {
    case 0x08: return Plain("Access number", true);
    case 0x09: return Plain("Medium", true);
    case 0x0A: return Plain("Manufacturer", true);
    case 0x0B: return Plain("Parameter set identification", true);
    case 0x0C: return Plain("Model / version", true);
    case 0x0D: return Plain("Hardware version", true);
    case 0x0E: return Plain("Firmware version", true);
    case 0x0F: return Plain("Software version", true);
    case 0x10: return Plain("Customer location", true);
    case 0x11: return Plain("Customer", true);
    case 0x12: return Plain("Access code user", true);
    case 0x13: return Plain("Access code operator", true);
    case 0x14: return Plain("Access code system operator", true);
    case 0x15: return Plain("Access code developer", true);
    case 0x16: return Plain("Password", true);
    case 0x17: return Plain("Error flags", true);
    case 0x18: return Plain("Error mask", true);
    case 0x19: return Plain("Security key", true);
    case 0x1A: return Plain("Digital output", true);
    case 0x1B: return Plain("Digital input", true);
    case 0x1C: return Plain("Baud rate", true, "Bd");
    case 0x1D: return Plain("Response delay time", true, "bit times");
    case 0x1E: return Plain("Retry", true);
    case 0x1F: return Plain("Remote control", true);
    case 0x20: return Plain("First storage number for cyclic storage", true);
    case 0x21: return Plain("Last storage number for cyclic storage", true);
    case 0x22: return Plain("Size of storage block", true);
    case 0x23: return Plain("Descriptor for tariff and subunit", true);
    case 0x28: return Scaled("Storage interval", "months", 0, U("months"));
    case 0x29: return Scaled("Storage interval", "years", 0, U("years"));
    case 0x2A: return Plain("Operator specific data", true);
    case 0x2B: return Scaled("Time point second", "s", 0, U("seconds"));
    case 0x30: return Time("Start of tariff", TimeKind::DateTime);
    case 0x38: return Scaled("Period of tariff", "months", 0, U("months"));
    case 0x39: return Scaled("Period of tariff", "years", 0, U("years"));
    case 0x3A: return Plain("Dimensionless");
    case 0x3B: return Plain("Data container for wireless M-Bus", true);
    case 0x60: return Plain("Reset counter", true);
    case 0x61: return Plain("Cumulation counter", true);
    case 0x62: return Plain("Control signal", true);
    case 0x63: return Plain("Day of week", true);
    case 0x64: return Plain("Week number", true);
    case 0x65: return Plain("Time point of day change", true);
    case 0x66: return Plain("State of parameter activation", true);
    case 0x67: return Plain("Special supplier information", true);
    case 0x70: return Time("Date and time of battery change", TimeKind::DateTime);
    case 0x71: return Plain("RF level", false, "dBm");
    case 0x72: return Time("Daylight saving", TimeKind::DaylightSaving);
    case 0x73: return Plain("Listening window management", true);
    // Sent in days and converted with 86400 seconds a day.
    case 0x74: return Scaled("Remaining battery life time", "s", 0, U("days"), 86400);
    case 0x75: return Plain("Number of times the meter was stopped", true);
    case 0x76: return Plain("Data container for manufacturer specific protocol", true);
    default: break;
    }
    return Reserved("extension table FD", code);
}

ValueInfo MakeExtensionFB(uint8_t code)
{
    code &= 0x7F;
    const int n1 = code & 1;
    const int n2 = code & 3;
    const int n3 = code & 7;
    // exp10 is relative to the base unit, while source names the sent unit. For example, 0x00 is
    // 10^-1 MWh, which is 10^5 Wh, hence n1+5.
    if (code <= 0x01)
        return Scaled("Energy", "Wh", n1 + 5, Pow10(n1 - 1, "MWh"));
    if (code <= 0x03)
        return Scaled("Reactive energy", "varh", n1 + 3, Pow10(n1, "kvarh"));
    if (code <= 0x05)
        return Scaled("Apparent energy", "VAh", n1 + 3, Pow10(n1, "kVAh"));
    // Example: 0x08 is 10^-1 GJ = 10^8 J, which factor 1/3600 turns into Wh.
    if (code >= 0x08 && code <= 0x09)
        return Scaled("Energy", "Wh", n1 + 8, Pow10(n1 - 1, "GJ"), 1 / kJoulePerWh);
    // 10^(n2-1) MCal is 10^(n2+5) cal. The factor 4.1868/3600 converts calories to Wh.
    if (code >= 0x0C && code <= 0x0F)
        return Scaled("Energy", "Wh", n2 + 5, Pow10(n2 - 1, "MCal"), kJoulePerCal / kJoulePerWh);
    if (code >= 0x10 && code <= 0x11)
        return Scaled("Volume", "m³", n1 + 2, Pow10(n1 + 2, "m³"));
    // 10^(n2-3) kvar is 10^n2 var, so exp10 is n2 while source keeps kvar.
    if (code >= 0x14 && code <= 0x17)
        return Scaled("Reactive power", "var", n2, Pow10(n2 - 3, "kvar"));
    // Example: 0x18 is 10^2 t, which is 10^5 kg.
    if (code >= 0x18 && code <= 0x19)
        return Scaled("Mass", "kg", n1 + 5, Pow10(n1 + 2, "t"));
    if (code >= 0x1A && code <= 0x1B)
        return Scaled("Relative humidity", "%RH", n1 - 1, Pow10(n1 - 1, "%"));
    if (code >= 0x28 && code <= 0x29)
        return Scaled("Power", "W", n1 + 5, Pow10(n1 - 1, "MW"));
    if (code >= 0x2C && code <= 0x2F)
        return Scaled("Frequency", "Hz", n2 - 3, Pow10(n2 - 3, "Hz"));
    if (code >= 0x30 && code <= 0x31)
        return Scaled("Power", "W", n1 + 8, Pow10(n1 - 1, "GJ/h"), 1 / kJoulePerWh);
    if (code >= 0x34 && code <= 0x37)
        return Scaled("Apparent power", "VA", n2, Pow10(n2 - 3, "kVA"));
    if (code >= 0x58 && code <= 0x5B)
        return Fahrenheit("Flow temperature", n2, false);
    if (code >= 0x5C && code <= 0x5F)
        return Fahrenheit("Return temperature", n2, false);
    if (code >= 0x60 && code <= 0x63)
        return Fahrenheit("Temperature difference", n2, true);
    if (code >= 0x64 && code <= 0x67)
        return Fahrenheit("External temperature", n2, false);
    if (code >= 0x70 && code <= 0x73)
        return Fahrenheit("Cold / warm temperature limit", n2, false);
    if (code >= 0x74 && code <= 0x77)
        return Scaled("Cold / warm temperature limit", "°C", n2 - 3, Pow10(n2 - 3, "°C"));
    // 0x78..0x7F is the only 8-code group in this table, hence n3.
    if (code >= 0x78)
        return Scaled("Cumulative count max power", "W", n3 - 3, Pow10(n3 - 3, "W"));
    switch (code) {
    // For these single imperial codes, factor converts to m³ and tenth or thousandth steps go in
    // exp10. Per-minute flows need a further ×60 to give m³/h.
    case 0x20: return Scaled("Volume", "m³", 0, U("feet³"), kCubicFoot);
    case 0x21: return Scaled("Volume", "m³", -1, U("0.1 feet³"), kCubicFoot);
    case 0x22: return Scaled("Volume", "m³", -1, U("0.1 US gallons"), kUsGallon);
    case 0x23: return Scaled("Volume", "m³", 0, U("US gallons"), kUsGallon);
    case 0x24: return Scaled("Volume flow", "m³/h", -3, U("0.001 US gallons/min"), kUsGallon * 60);
    case 0x25: return Scaled("Volume flow", "m³/h", 0, U("US gallons/min"), kUsGallon * 60);
    case 0x26: return Scaled("Volume flow", "m³/h", 0, U("US gallons/h"), kUsGallon);
    case 0x2A: return Scaled("Phase U-U (voltage to voltage)", "°", -1, U("0.1°"));
    case 0x2B: return Scaled("Phase U-I (voltage to current)", "°", -1, U("0.1°"));
    default: break;
    }
    return Reserved("extension table FB", code);
}

// The tables are made once: a decoder looks up every record's VIF.
template <ValueInfo (*Make)(uint8_t)>
const ValueInfo &Cached(uint8_t code)
{
    // One 128-entry table per Make function, filled on the first call. C++ runs a function-local
    // static's initialiser only once, even with concurrent callers.
    static const std::array<ValueInfo, 128> table = [] {
        std::array<ValueInfo, 128> t;
        for (int c = 0; c < 128; ++c)
            t[c] = Make(uint8_t(c));
        return t;
    }();
    // Masking keeps the index within 0..127 for codes with bit 7 set.
    return table[code & 0x7F];
}

} // namespace

// Returns a copy of the cached entry, so callers may change it without touching the table.
ValueInfo PrimaryVif(uint8_t code) { return Cached<MakePrimaryVif>(code); }
ValueInfo ExtensionFD(uint8_t code) { return Cached<MakeExtensionFD>(code); }
ValueInfo ExtensionFB(uint8_t code) { return Cached<MakeExtensionFB>(code); }

namespace {

// `request` selects the meaning of 0x00..0x0F: actions in data sent to a slave, error codes
// otherwise. 0x10..0x1F are error codes either way.
Combinable MakeCombinableVife(uint8_t code, bool request)
{
    code &= 0x7F;
    Combinable c;
    // The lambda sets text and suffix and returns a copy of c. Fields such as value, secs or exp10
    // must therefore be set before it is called, as the cases below do.
    auto text = [&](const char *t, const char *suffix = "") {
        c.text = U(t);
        c.unitSuffix = U(suffix);
        return c;
    };
    if (code <= 0x1F) {
        if (request && code <= 0x0F) {
            static const char *const actions[16] = {
                "write (replace)", "add value", "subtract value", "OR (set bits)",
                "AND", "XOR (toggle bits)", "AND NOT (clear bits)", "clear",
                "add entry", "delete entry", "reserved action", "freeze data",
                "add to readout list", "delete from readout list", "reserved action", "reserved action"};
            return text(actions[code]);
        }
        static const char *const errors[32] = {
            "error: none", "error: too many DIFEs", "error: storage number not implemented",
            "error: unit number not implemented", "error: tariff number not implemented",
            "error: function not implemented", "error: data class not implemented",
            "error: data size not implemented", "error: reserved", "error: reserved", "error: reserved",
            "error: too many VIFEs", "error: illegal VIF group", "error: illegal VIF exponent",
            "error: VIF/DIF mismatch", "error: unimplemented action",
            "error: reserved", "error: reserved", "error: reserved", "error: reserved", "error: reserved",
            "error: no data available (undefined value)", "error: data overflow", "error: data underflow",
            "error: data error", "error: reserved", "error: reserved", "error: reserved",
            "error: premature end of record", "error: reserved", "error: reserved", "error: reserved"};
        return text(errors[code]);
    }
    // Named codes come first: 0x40, 0x41, 0x48, 0x49, 0x68, 0x69, 0x6C and 0x6D would otherwise
    // fall into the computed ranges below.
    switch (code) {
    case 0x20: return text("per second", "/s");
    case 0x21: return text("per minute", "/min");
    case 0x22: return text("per hour", "/h");
    case 0x23: return text("per day", "/d");
    case 0x24: return text("per week", "/week");
    case 0x25: return text("per month", "/month");
    case 0x26: return text("per year", "/a");
    case 0x27: return text("per revolution / measurement", "/rev");
    case 0x28: return text("increment per input pulse on input channel 0", "/pulse");
    case 0x29: return text("increment per input pulse on input channel 1", "/pulse");
    case 0x2A: return text("increment per output pulse on output channel 0", "/pulse");
    case 0x2B: return text("increment per output pulse on output channel 1", "/pulse");
    case 0x2C: return text("per litre", "/l");
    case 0x2D: return text("per m³", "/m³");
    case 0x2E: return text("per kg", "/kg");
    case 0x2F: return text("per K", "/K");
    case 0x30: return text("per kWh", "/kWh");
    case 0x31: return text("per GJ", "/GJ");
    case 0x32: return text("per kW", "/kW");
    case 0x33: return text("per K·l", "/(K·l)");
    case 0x34: return text("per V", "/V");
    case 0x35: return text("per A", "/A");
    case 0x36: return text("multiplied by s", "·s");
    case 0x37: return text("multiplied by s/V", "·s/V");
    case 0x38: return text("multiplied by s/A", "·s/A");
    case 0x39:
        c.value = Combinable::Value::DateTime;
        return text("start date/time of");
    case 0x3A: return text("uncorrected unit");
    case 0x3B: return text("accumulation only if positive contributions");
    case 0x3C: return text("accumulation of abs value only if negative contributions");
    case 0x3D: return text("non-metric units");
    case 0x3E: return text("value at base conditions");
    case 0x3F: return text("OBIS declaration");
    case 0x40: return text("lower limit value");
    case 0x48: return text("upper limit value");
    case 0x41:
        c.value = Combinable::Value::Count;
        return text("number of exceeds of lower limit");
    case 0x49:
        c.value = Combinable::Value::Count;
        return text("number of exceeds of upper limit");
    case 0x68: return text("value during lower limit exceed");
    case 0x69: return text("leakage values");
    case 0x6C: return text("value during upper limit exceed");
    case 0x6D: return text("overflow values");
    case 0x7C:
        c.extendedNext = true;
        return text("extended combinable VIFE follows");
    case 0x7D:
        c.exp10 = 3;
        return text("multiplicative correction factor 10^3");
    case 0x7E: return text("future value");
    case 0x7F:
        c.makerFollows = true;
        return text("manufacturer specific VIFEs follow");
    default: break;
    }
    // The remaining codes are built from their bits: bit 3 selects lower/upper, bit 2 first/last,
    // bit 0 begin/end, and bits 0-1 the time unit.
    const char *const lu = (code & 0x08) ? "upper" : "lower";
    const char *const fl = (code & 0x04) ? "last" : "first";
    const char *const be = (code & 0x01) ? "end" : "begin";
    static const double secs[4] = {1, 60, 3600, 86400};
    if (code >= 0x42 && code <= 0x4F) { // 0100 uf1b: date/time of begin/end of first/last lower/upper limit exceed
        c.value = Combinable::Value::DateTime;
        // The QByteArray from toUtf8 lives until the end of the full expression, so its pointer
        // stays valid while text copies it.
        return text(QStringLiteral("date/time of %1 of %2 %3 limit exceed").arg(U(be), U(fl), U(lu)).toUtf8().constData());
    }
    // Example: 0x56 gives "duration of last lower limit exceed (h)" with secs 3600.
    if (code >= 0x50 && code <= 0x5F) { // 0101 ufnn: duration of limit exceed
        static const char *const units[4] = {"s", "min", "h", "d"};
        c.value = Combinable::Value::Duration;
        c.secs = secs[code & 3];
        return text(QStringLiteral("duration of %1 %2 limit exceed (%3)").arg(U(fl), U(lu), U(units[code & 3])).toUtf8().constData());
    }
    if (code >= 0x60 && code <= 0x67) { // 0110 0fnn: duration of first/last
        static const char *const units[4] = {"s", "min", "h", "d"};
        c.value = Combinable::Value::Duration;
        c.secs = secs[code & 3];
        return text(QStringLiteral("duration of %1 (%2)").arg(U(fl), U(units[code & 3])).toUtf8().constData());
    }
    if (code == 0x6A || code == 0x6B || code == 0x6E || code == 0x6F) { // 0110 1f1b
        c.value = Combinable::Value::DateTime;
        return text(QStringLiteral("date/time of %1 of %2").arg(U(be), U(fl)).toUtf8().constData());
    }
    // Example: 0x70 gives a correction factor of 10^-6, and 0x77 gives 10^1.
    if (code >= 0x70 && code <= 0x77) {
        c.exp10 = (code & 7) - 6;
        return text(QStringLiteral("multiplicative correction factor 10^%1").arg((code & 7) - 6).toUtf8().constData());
    }
    // 0x78..0x7B give additive constants from 10^-3 to 10^0; 0x7C..0x7F were already matched in
    // the switch.
    if (code >= 0x78 && code <= 0x7B) {
        c.exp10 = (code & 3) - 3;
        return text(QStringLiteral("additive correction constant 10^%1 unit of VIF").arg((code & 3) - 3).toUtf8().constData());
    }
    return text("reserved VIFE");
}

} // namespace

Combinable CombinableVife(uint8_t code, bool request)
{
    // Both readings of each code are computed once, with row 1 for requests, so each call is a
    // plain index.
    static const std::array<std::array<Combinable, 128>, 2> table = [] {
        std::array<std::array<Combinable, 128>, 2> t;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 128; ++c)
                t[r][c] = MakeCombinableVife(uint8_t(c), r == 1);
        return t;
    }();
    return table[request ? 1 : 0][code & 0x7F];
}

QString FixedMedium(int code)
{
    static const char *const names[16] = {
        "Other", "Oil", "Electricity", "Gas", "Heat", "Steam", "Hot water", "Water",
        "Heat cost allocator", "Reserved", "Gas (mode 2)", "Heat (mode 2)", "Hot water (mode 2)",
        "Water (mode 2)", "Heat cost allocator (mode 2)", "Reserved"};
    // The low four bits pick one of the 16 names, so larger codes wrap around.
    return U(names[code & 15]);
}

ValueInfo FixedUnit(int code)
{
    // Six bits of unit code; 0x02..0x37 form 18 consecutive groups of three.
    code &= 0x3F;
    // Groups of three: the unit, ×10, ×100.
    struct Group { int first; const char *quantity; const char *base; const char *sent; int exp10; double factor; };
    static const Group groups[] = {
        {0x02, "Energy", "Wh", "Wh", 0, 1},
        {0x05, "Energy", "Wh", "kWh", 3, 1},
        {0x08, "Energy", "Wh", "MWh", 6, 1},
        {0x0B, "Energy", "Wh", "kJ", 3, 1 / kJoulePerWh},
        {0x0E, "Energy", "Wh", "MJ", 6, 1 / kJoulePerWh},
        {0x11, "Energy", "Wh", "GJ", 9, 1 / kJoulePerWh},
        {0x14, "Power", "W", "W", 0, 1},
        {0x17, "Power", "W", "kW", 3, 1},
        {0x1A, "Power", "W", "MW", 6, 1},
        {0x1D, "Power", "W", "kJ/h", 3, 1 / kJoulePerWh},
        {0x20, "Power", "W", "MJ/h", 6, 1 / kJoulePerWh},
        {0x23, "Power", "W", "GJ/h", 9, 1 / kJoulePerWh},
        {0x26, "Volume", "m³", "ml", -6, 1},
        {0x29, "Volume", "m³", "l", -3, 1},
        {0x2C, "Volume", "m³", "m³", 0, 1},
        {0x2F, "Volume flow", "m³/h", "ml/h", -6, 1},
        {0x32, "Volume flow", "m³/h", "l/h", -3, 1},
        {0x35, "Volume flow", "m³/h", "m³/h", 0, 1},
    };
    for (const Group &g : groups) {
        if (code >= g.first && code < g.first + 3) {
            // Example: 0x07 lies in the kWh group starting at 0x05, with k 2, exp10 5 and source
            // "100 kWh". Likewise, 0x0C gives exp10 4, factor 1/3600 and source "10 kJ".
            const int k = code - g.first;
            ValueInfo v;
            v.quantity = U(g.quantity);
            v.unit = U(g.base);
            v.exp10 = g.exp10 + k;
            v.factor = g.factor;
            v.source = k == 0 ? U(g.sent) : QStringLiteral("%1 %2").arg(k == 1 ? 10 : 100).arg(U(g.sent));
            return v;
        }
    }
    // Codes outside the groups are handled here; 0x3A..0x3D end as reserved.
    switch (code) {
    case 0x00: return Plain("Time (h, min, s)", true);
    case 0x01: return Plain("Date (D, M, Y)", true);
    case 0x38: return Scaled("Temperature", "°C", -3, U("10^-3 °C"));
    case 0x39: return Plain("Units for H.C.A.");
    case 0x3E: return Plain("Same unit as counter 1, historic value");
    case 0x3F: return Plain("Without unit");
    default: break;
    }
    return Reserved("fixed structure unit table", uint8_t(code));
}

// In the fixed structure, bits 0 and 1 describe the counters. In the variable structure they are a
// two-bit application status, where 0 adds nothing.
QString StatusText(uint8_t s, bool fixedStructure)
{
    QStringList parts;
    if (fixedStructure) {
        parts << ((s & 0x01) ? QStringLiteral("counters binary") : QStringLiteral("counters BCD"));
        parts << ((s & 0x02) ? QStringLiteral("counters stored at fixed date") : QStringLiteral("counters actual"));
    } else {
        switch (s & 3) {
        case 1: parts << QStringLiteral("application busy"); break;
        case 2: parts << QStringLiteral("any application error"); break;
        case 3: parts << QStringLiteral("abnormal condition / alarm"); break;
        default: break;
        }
    }
    if (s & 0x04)
        parts << QStringLiteral("power low");
    if (s & 0x08)
        parts << QStringLiteral("permanent error");
    if (s & 0x10)
        parts << QStringLiteral("temporary error");
    // Bits 5..7 are reported together in hex. For example, 0x25 gives "application busy, power
    // low, manufacturer bits 20".
    if (s & 0xE0)
        parts << QStringLiteral("manufacturer bits %1").arg(QString::number(s & 0xE0, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    // Only the variable structure can reach this, since the fixed structure always adds two parts.
    if (parts.isEmpty())
        return QStringLiteral("no error");
    return parts.join(QStringLiteral(", "));
}

QString CFieldText(uint8_t c)
{
    // 0x40 is matched whole before the direction bit, which it also has.
    if (c == 0x40)
        return QStringLiteral("SND_NKE (link reset)");
    if (c & 0x40) { // from the master
        QString f;
        switch (c & 0x0F) {
        case 0x3: f = QStringLiteral("SND_UD"); break;
        case 0xA: f = QStringLiteral("REQ_UD1"); break;
        case 0xB: f = QStringLiteral("REQ_UD2"); break;
        // Unnamed function codes print in decimal, e.g. "function 9".
        default: f = QStringLiteral("function %1").arg(c & 0x0F); break;
        }
        // Bits 5 and 4 are FCB and FCV from the master, ACD and DFC from the slave. For example,
        // 0x7B gives "REQ_UD2 from the master, FCB 1, FCV 1".
        return QStringLiteral("%1 from the master, FCB %2, FCV %3").arg(f).arg((c >> 5) & 1).arg((c >> 4) & 1);
    }
    QString f;
    switch (c & 0x0F) {
    case 0x8: f = QStringLiteral("RSP_UD"); break;
    case 0x0: f = QStringLiteral("ACK"); break;
    default: f = QStringLiteral("function %1").arg(c & 0x0F); break;
    }
    return QStringLiteral("%1 from the slave, ACD %2, DFC %3").arg(f).arg((c >> 5) & 1).arg((c >> 4) & 1);
}

QString CiText(uint8_t ci)
{
    switch (ci) {
    case 0x51: return QStringLiteral("data send (master to slave)");
    case 0x52: return QStringLiteral("selection of a slave");
    case 0x50: return QStringLiteral("application reset");
    case 0x70: return QStringLiteral("application error from the slave");
    case 0x71: return QStringLiteral("alarm status from the slave");
    case 0x72: return QStringLiteral("variable data respond, long header");
    case 0x73: return QStringLiteral("fixed data respond");
    case 0x76: return QStringLiteral("variable data respond, most significant byte first");
    case 0x77: return QStringLiteral("fixed data respond, most significant byte first");
    case 0x78: return QStringLiteral("variable data respond, no header");
    case 0x7A: return QStringLiteral("variable data respond, short header");
    default: break;
    }
    // Unknown CI values print as two upper-case hex digits, e.g. "CI 5B".
    return QStringLiteral("CI %1").arg(QString::number(ci, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

QString ApplicationErrorText(uint8_t code)
{
    static const char *const texts[] = {
        "unspecified error", "unimplemented CI field", "buffer too long, truncated",
        "too many records", "premature end of record", "more than 10 DIFEs", "more than 10 VIFEs",
        "reserved", "application too busy for handling readout request", "too many readouts"};
    // The bound is the array length, so codes 0..9 are named and any larger code prints in
    // decimal, e.g. "error 12".
    if (code < sizeof texts / sizeof *texts)
        return U(texts[code]);
    return QStringLiteral("error %1").arg(code);
}

} // namespace mbus::detail
