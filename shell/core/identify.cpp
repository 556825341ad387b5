#include "shell/core/identify.h"

#include <initializer_list>

const std::array<TIdentEntry, 26> IdentificationTable = {{
    {1, "KBR", 0x08, 0x1B, "Tallux M1"},
    {2, "KST", 0x01, 0x49, "Kundo OptoCom"},
    {3, "KST", 0x01, 0x20, "Kundo Puls"},
    {4, "KBR", 0x12, 0x2F, "Tallux M4"},
    {5, "KBR", 0x40, 0x2F, "Tallux M2"},
    {6, "NZR", 0x01, 0x1D, "NZR NDWH"},
    {7, "KBR", 0x30, 0x1F, "Varo4"},
    {8, "KBR", 0x20, 0x13, "Quenta4"},
    {9, "NEO", 0x20, 0x4A, "SX642"},
    {10, "NZR", 0x01, 0x3F, "NZR WZ M-Bus"},
    {11, "EMH", 0x09, 0x36, "NZR EHZ M-Bus"},
    {12, "KST", 0x0A, 0x1B, "Kundo K\u00e4lte"},
    {13, "BEC", 0x09, 0x36, "BERG BLMi M-Bus"},
    {14, "END", 0x02, 0x1C, "ENDYS RS"},
    {15, "KST", 0x10, 0x49, "Kundo G20"},
    {16, "EMT", 0x01, 0x2C, "Elster TMP-A"},
    {17, "NZR", 0x01, 0x34, "NZR Modularis"},
    {18, "GMC", 0x01, 0x4D, "GMC-I U118x"},
    {19, "GMC", 0x0A, 0x36, "GMC-I U12/13"},
    {20, "KBR", 0x90, 0x29, "CS/M-Bus"},
    {21, "ELS", 0x0A, 0x4B, "Elster Falcon"},
    {22, "END", 0x11, 0x13, "ENDYS AN"},
    {23, "END", 0x44, 0x1C, "ENDYS ANI"},
    {24, "ELV", 0x01, 0x4D, "THI / cma10"},
    {29, "ELS", 0x04, 0xF2, "Elster TMP-F"},
    {30, "ELR", 0xFF, 0x4D, "FALCON MJ"},
}};

namespace {

bool In(uint8_t v, uint8_t lo, uint8_t hi) { return v >= lo && v <= hi; }

bool OneOf(uint8_t v, std::initializer_list<uint8_t> set)
{
    for (uint8_t s : set)
        if (v == s)
            return true;
    return false;
}

bool OneOf(const QString &m, std::initializer_list<const char *> set)
{
    for (const char *s : set)
        if (m == QLatin1String(s))
            return true;
    return false;
}

} // namespace

int IdentifyByTable(const QString &manuf, uint8_t version, uint8_t lField)
{
    const bool ignoreLength = manuf == QLatin1String("KBR");
    for (const TIdentEntry &e : IdentificationTable) {
        if (manuf != QLatin1String(e.manufacturer))
            continue;
        if ((e.version >> 4) != (version >> 4))
            continue;
        if (!ignoreLength && e.length != lField)
            continue;
        return e.number;
    }
    return 0;
}

int IdentifyDevice(const QString &manuf, uint8_t version, uint8_t lField)
{
    const QString &M = manuf;
    const uint8_t V = version;
    const uint8_t L = lField;
    int n = IdentifyByTable(M, V, L);

    // Rules 1..15 only fill in an identification not found so far.
    auto rule = [&n](bool applies, int number) {
        if (n == 0 && applies)
            n = number;
    };
    rule(M == QLatin1String("ELV")
             && (V <= 0x02 || In(V, 0x14, 0x1F) || In(V, 0x28, 0x33) || In(V, 0x32, 0x3B)
                 || (In(V, 0x46, 0x4F) && OneOf(L, {0x4D, 0x52, 0x53, 0x88, 0x8E}))),
         24);
    rule(M == QLatin1String("END") && V == 0x10 && L == 0x14, 22);
    rule(M == QLatin1String("END") && V >= 0x43 && L == 0x73, 23);
    rule(OneOf(M, {"ELS", "EMT"}) && (V == 1 || V == 2) && L == 0x2C, 16);
    rule(OneOf(M, {"ELS", "EMT"}) && V == 2 && L == 0xE0, 16);
    rule(M == QLatin1String("ELS") && V >= 0x0A && OneOf(L, {0x4B, 0x4E, 0x51, 0x88, 0xDD, 0xE0, 0xE3}),
         21);
    rule(OneOf(M, {"ELR", "ELS", "EMT", "HON", "FFF"})
             && OneOf(L, {0x0F, 0x4D, 0x51, 0x68, 0xA3, 0xB7, 0xBB, 0xBD, 0xD4, 0xD8, 0xF8, 0xFC}),
         30);
    rule(M == QLatin1String("ELS") && In(V, 0x04, 0x0F) && L != 0x50 && L != 0xCE, 29);
    rule(M == QLatin1String("GMC") && V >= 0x0A, 19);
    rule(OneOf(M, {"NZR", "WZG", "RAM"}) && V <= 0x0F && L > 0x50, 17);
    rule(OneOf(M, {"WZG", "RAM"}) && V <= 0x0F && L == 0x34, 17);
    rule(M == QLatin1String("MEH") && (V & 0x10) != 0, 25);
    rule(M == QLatin1String("MAD") && In(V, 0x33, 0x3F), 28);
    rule(In(V, 0x12, 0x1F) && L == 0x2F, 4);
    rule(In(V, 0x40, 0x4F) && L == 0x2F, 5);

    // These two hold whatever was found before.
    if ((V == 5 || V == 6) && L == 0x1C)
        n = 1;
    if (M == QLatin1String("NEO"))
        n = 9;

    rule(M == QLatin1String("LSE") && In(V, 0x29, 0x2F), 27);
    rule(M == QLatin1String("KBR") && In(V, 0x50, 0x5F), 31);
    return n;
}
