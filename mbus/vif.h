// The VIF and VIFE code tables of EN 13757-3 (private to the decoder).
#pragma once

#include <QString>
#include <cstdint>

namespace mbus::detail {

enum class TimeKind {
    None,
    Date,           // type G (2 bytes); other sizes by their type
    DateTime,       // type F (4 bytes), I (6 bytes), J (3 bytes: time only), G (2 bytes)
    DaylightSaving, // type K (4 bytes)
};

// What a VIF (or the first VIFE after FB/FD) says about a value.
struct ValueInfo {
    QString quantity;      // "Energy"
    QString unit;          // base unit of the normalised value ("Wh"), "" dimensionless
    QString source;        // the unit as sent, for the inspector ("10^3 Wh")
    int exp10 = 0;         // decimal exponent from the sent unit to the base unit
    double factor = 1;     // further factor to the base unit (J -> Wh, gallons -> m³)
    double offset = 0;     // added before the factor (°F -> °C: -32, then × 5/9)
    TimeKind time = TimeKind::None;
    bool unsignedInt = false; // identification numbers, flags, counters of bytes
    bool manufacturer = false; // VIF 7F/FF: the VIFEs after it are the maker's
};

ValueInfo PrimaryVif(uint8_t code);     // code 0x00..0x7F (the extension bit removed)
ValueInfo ExtensionFD(uint8_t code);    // the VIFE after FD
ValueInfo ExtensionFB(uint8_t code);    // the VIFE after FB

// A combinable (orthogonal) VIFE.
struct Combinable {
    QString text;          // "per hour", "upper limit value", "error: data overflow"
    QString unitSuffix;    // appended to the unit: "/h", "/kWh", "·s"
    int exp10 = 0;         // multiplicative correction (applied to the value)
    bool makerFollows = false; // 0x7F: the VIFEs after it are the maker's
    bool extendedNext = false; // 0x7C: the next VIFE is from a further table
    // What the value becomes: the VIF's quantity itself, a count (number of
    // limit exceeds), a duration (secs: seconds per count) or a date/time.
    enum class Value { Same, Count, Duration, DateTime } value = Value::Same;
    double secs = 1;
};
// `request` selects the object actions (master to slave) for 0x00..0x0F
// instead of the record error codes (slave to master).
Combinable CombinableVife(uint8_t code, bool request);

// Medium of the fixed data structure (4 bits) and the unit codes (6 bits) of
// its two counters.
QString FixedMedium(int code);
ValueInfo FixedUnit(int code);

// Texts of the fixed header's status byte and the C field.
QString StatusText(uint8_t status, bool fixedStructure);
QString CFieldText(uint8_t c);
QString CiText(uint8_t ci);
QString ApplicationErrorText(uint8_t code);

} // namespace mbus::detail
