/*
 * Holds the table of known device kinds, one row per identification number from 0 to 31, and
 * answers lookups into it. Kinds() builds the table once, on first use, and every public function
 * reads it: DeviceKinds() exposes all rows, FindDeviceKind() finds a row by number, and
 * DeviceTypeText() asks that row's type function for the text of a given version. Two helpers give
 * the text for rows whose name depends on the version; the other rows ignore the version. Each
 * row's rules pair an order number and an effect with a predicate over the answer header.
 */
#include "shell/core/devicekinds.h"

#include <array>

namespace {

// Texts with a variant by version.
QString Sx642Type(uint8_t v)
{
    // Worked example: 0x1E is not above 0x1F but is above 0x1D, so it gives "SX642B"; 0x20 gives
    // "SX642C", and 0x1D or less gives "SX642".
    return v > 0x1F ? QStringLiteral("SX642C") : v > 0x1D ? QStringLiteral("SX642B") : QStringLiteral("SX642");
}

// The ranges are tested in order and the first match wins; a version in none of them, such as 0 or
// 0x20, falls through to the last text.
QString Cma10Type(uint8_t v)
{
    if (v == 1 || (v >= 0x14 && v <= 0x1D))
        return QStringLiteral("THI / cma10");
    // For example 0x35 lies here and gives "THI / cma11".
    if (v >= 0x32 && v <= 0x3B)
        return QStringLiteral("THI / cma11");
    if (v >= 0x28 && v <= 0x31)
        return QStringLiteral("THI / cma10");
    if (v >= 0x46 && v <= 0x4F)
        return QStringLiteral("TH0 / cma20");
    return QStringLiteral("THO / cma20");
}

using H = TIdentHeader;
// Short names, so the table rows can write FillIn and Overrides without the enum's scope.
constexpr TIdentRule::Effect FillIn = TIdentRule::FillIn;
constexpr TIdentRule::Effect Overrides = TIdentRule::Overrides;

// One row per identification number. The tabs are all the device may show,
// the one in front first (port 1 of a multi-port device, whose connect brings
// the answering port to the front). The rules' orders place them in one
// identification order across all rows: after the table's search (0), a rule
// that fills in names a device nothing earlier named, one that overrides holds
// whatever was found earlier.
const std::array<TDeviceKind, 32> &Kinds()
{
    // The outer braces initialise std::array and the inner ones its built-in array. As the values
    // are laid out, each row holds its number, a function from version to type text, its tab list,
    // a key text, header entries of manufacturer, version, l value and name, and rules of order,
    // effect and predicate. Rows 0 and 26 carry neither header entries nor rules. The local static
    // is built once, and since C++11 that first construction is thread safe.
    static const std::array<TDeviceKind, 32> kinds = {{
        {0, [](uint8_t) { return QStringLiteral("EN1434"); }, {16}, "en1434", {}, {}},
        {1, [](uint8_t) { return QStringLiteral("Tallux M1"); }, {3}, "pulse",
         {{"KBR", 0x08, 0x1B, "Tallux M1"}},
         {{160, Overrides, [](const H &h) { return (h.version == 5 || h.version == 6) && h.l == 0x1C; }}}},
        {2, [](uint8_t) { return QStringLiteral("kaz7s"); }, {2, 19, 3, 4}, "optical",
         {{"KST", 0x01, 0x49, "Kundo OptoCom"}}, {}},
        {3, [](uint8_t) { return QStringLiteral("kaz7plus"); }, {3, 4, 2}, "optical",
         {{"KST", 0x01, 0x20, "Kundo Puls"}}, {}},
        {4, [](uint8_t) { return QStringLiteral("Tallux M4"); }, {5, 6, 7, 8}, "m4",
         {{"KBR", 0x12, 0x2F, "Tallux M4"}},
         {{140, FillIn, [](const H &h) { return h.versionIn(0x12, 0x1F) && h.l == 0x2F; }}}},
        {5, [](uint8_t) { return QStringLiteral("Tallux M2"); }, {5, 6}, "m4",
         {{"KBR", 0x40, 0x2F, "Tallux M2"}},
         {{150, FillIn, [](const H &h) { return h.versionIn(0x40, 0x4F) && h.l == 0x2F; }}}},
        {6, [](uint8_t) { return QStringLiteral("NZR NDWH"); }, {9}, "nzr",
         {{"NZR", 0x01, 0x1D, "NZR NDWH"}}, {}},
        {7, [](uint8_t) { return QStringLiteral("Varo 4"); }, {10, 11, 12, 13}, "varo4",
         {{"KBR", 0x30, 0x1F, "Varo4"}}, {}},
        {8, [](uint8_t) { return QStringLiteral("Quenta4"); }, {14}, "quenta4",
         {{"KBR", 0x20, 0x13, "Quenta4"}}, {}},
        {9, Sx642Type, {15}, "sx642",
         {{"NEO", 0x20, 0x4A, "SX642"}},
         {{170, Overrides, [](const H &h) { return h.is("NEO"); }}}},
        {10, [](uint8_t) { return QStringLiteral("WZ M-Bus"); }, {17}, "wzm",
         {{"NZR", 0x01, 0x3F, "NZR WZ M-Bus"}}, {}},
        {11, [](uint8_t) { return QStringLiteral("EHZ M-Bus"); }, {18}, "ehz",
         {{"EMH", 0x09, 0x36, "NZR EHZ M-Bus"}}, {}},
        {12, [](uint8_t) { return QStringLiteral("kaz7s"); }, {19, 2}, "optical",
         {{"KST", 0x0A, 0x1B, "Kundo K\u00e4lte"}}, {}},
        {13, [](uint8_t) { return QStringLiteral("BLMi M-Bus"); }, {18}, "ehz",
         {{"BEC", 0x09, 0x36, "BERG BLMi M-Bus"}}, {}},
        {14, [](uint8_t) { return QStringLiteral("ENDYS RS"); }, {3}, "pulse",
         {{"END", 0x02, 0x1C, "ENDYS RS"}}, {}},
        {15, [](uint8_t) { return QStringLiteral("KUNDO G20"); }, {20, 21}, "g20",
         {{"KST", 0x10, 0x49, "Kundo G20"}}, {}},
        {16, [](uint8_t) { return QStringLiteral("Elster TMP-A"); }, {22}, "falcon",
         {{"EMT", 0x01, 0x2C, "Elster TMP-A"}},
         {{40, FillIn, [](const H &h) { return h.isOneOf({"ELS", "EMT"}) && (h.version == 1 || h.version == 2) && h.l == 0x2C; }},
          {50, FillIn, [](const H &h) { return h.isOneOf({"ELS", "EMT"}) && h.version == 2 && h.l == 0xE0; }}}},
        {17, [](uint8_t) { return QStringLiteral("Modularis"); }, {23}, "modularis",
         {{"NZR", 0x01, 0x34, "NZR Modularis"}},
         {{100, FillIn, [](const H &h) { return h.isOneOf({"NZR", "WZG", "RAM"}) && h.version <= 0x0F && h.l > 0x50; }},
          {110, FillIn, [](const H &h) { return h.isOneOf({"WZG", "RAM"}) && h.version <= 0x0F && h.l == 0x34; }}}},
        {18, [](uint8_t) { return QStringLiteral("GMC-I U118x"); }, {24}, "gmc",
         {{"GMC", 0x01, 0x4D, "GMC-I U118x"}}, {}},
        {19, [](uint8_t) { return QStringLiteral("GMC-I U12/3"); }, {25}, "gmc",
         {{"GMC", 0x0A, 0x36, "GMC-I U12/13"}},
         {{90, FillIn, [](const H &h) { return h.is("GMC") && h.version >= 0x0A; }}}},
        {20, [](uint8_t) { return QStringLiteral("CS/M-Bus"); }, {26}, "csmbus",
         {{"KBR", 0x90, 0x29, "CS/M-Bus"}}, {}},
        {21, [](uint8_t) { return QStringLiteral("Elster Falcon"); }, {27}, "falcon",
         {{"ELS", 0x0A, 0x4B, "Elster Falcon"}},
         {{60, FillIn, [](const H &h) {
               // All three conditions must hold: ELS at version 0x0A or higher still fails when l
               // is outside the list.
               return h.is("ELS") && h.version >= 0x0A && h.lOneOf({0x4B, 0x4E, 0x51, 0x88, 0xDD, 0xE0, 0xE3});
           }}}},
        {22, [](uint8_t) { return QStringLiteral("ENDYS AN"); }, {28}, "endys",
         {{"END", 0x11, 0x13, "ENDYS AN"}},
         {{20, FillIn, [](const H &h) { return h.is("END") && h.version == 0x10 && h.l == 0x14; }}}},
        {23, [](uint8_t) { return QStringLiteral("ENDYS ANI"); }, {29}, "endys",
         {{"END", 0x44, 0x1C, "ENDYS ANI"}},
         {{30, FillIn, [](const H &h) { return h.is("END") && h.version >= 0x43 && h.l == 0x73; }}}},
        {24, Cma10Type, {30}, "cma10",
         {{"ELV", 0x01, 0x4D, "THI / cma10"}},
         {{10, FillIn, [](const H &h) {
               // Any one version range admits ELV; only the 0x46 to 0x4F range also tests l. So
               // version 0x48 with l 0x50 fails, while 0x15 passes with any l.
               return h.is("ELV")
                   && (h.version <= 0x02 || h.versionIn(0x14, 0x1F) || h.versionIn(0x28, 0x33) || h.versionIn(0x32, 0x3B)
                       || (h.versionIn(0x46, 0x4F) && h.lOneOf({0x4D, 0x52, 0x53, 0x88, 0x8E})));
           }}}},
        {25, [](uint8_t) { return QStringLiteral("MBusW"); }, {31}, "mbusw", {},
         {{120, FillIn, [](const H &h) { return h.is("MEH") && (h.version & 0x10) != 0; }}}},
        {26, [](uint8_t) { return QStringLiteral("Elster ER500"); }, {32}, "falcon", {}, {}},
        {27, [](uint8_t) { return QStringLiteral("Qundis MHM5"); }, {33, 34}, "qmhm5", {},
         {{180, FillIn, [](const H &h) { return h.is("LSE") && h.versionIn(0x29, 0x2F); }}}},
        {28, [](uint8_t) { return QStringLiteral("Maddalena Evo"); }, {35}, "evo", {},
         {{130, FillIn, [](const H &h) { return h.is("MAD") && h.versionIn(0x33, 0x3F); }}}},
        {29, [](uint8_t) { return QStringLiteral("Elster TMP-F"); }, {36}, "falcon",
         {{"ELS", 0x04, 0xF2, "Elster TMP-F"}},
         {{80, FillIn, [](const H &h) { return h.is("ELS") && h.versionIn(0x04, 0x0F) && h.l != 0x50 && h.l != 0xCE; }}}},
        {30, [](uint8_t) { return QStringLiteral("Falcon MJ"); }, {37}, "falcon",
         {{"ELR", 0xFF, 0x4D, "FALCON MJ"}},
         {{70, FillIn, [](const H &h) {
               // There is no version test here: any of the five manufacturers, "FFF" included,
               // matches when l is one of the listed values.
               return h.isOneOf({"ELR", "ELS", "EMT", "HON", "FFF"})
                   && h.lOneOf({0x0F, 0x4D, 0x51, 0x68, 0xA3, 0xB7, 0xBB, 0xBD, 0xD4, 0xD8, 0xF8, 0xFC});
           }}}},
        {31, [](uint8_t) { return QStringLiteral("Tallux M2W"); }, {38, 39, 40}, "m2w", {},
         {{190, FillIn, [](const H &h) { return h.is("KBR") && h.versionIn(0x50, 0x5F); }}}},
    }};
    // Returned by reference, so FindDeviceKind's pointers and DeviceKinds' span point into this
    // one static array for the program's whole run.
    return kinds;
}

} // namespace

// The span views the static table of 32 rows, so it stays valid after the call returns.
std::span<const TDeviceKind> DeviceKinds() { return Kinds(); }

const TDeviceKind *FindDeviceKind(int number)
{
    // A linear search; the rows are numbered 0 to 31 in table order, so any number outside that
    // range, including a negative one, gives nullptr.
    for (const TDeviceKind &k : Kinds())
        if (k.number == number)
            return &k;
    return nullptr;
}

QString DeviceTypeText(int number, uint8_t version)
{
    // An unknown number yields an empty QString, not row 0's "EN1434". Worked example: number 9
    // with version 0x20 finds the SX642 row, whose helper returns "SX642C".
    const TDeviceKind *k = FindDeviceKind(number);
    return k ? k->type(version) : QString();
}
