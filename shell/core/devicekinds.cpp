#include "shell/core/devicekinds.h"

#include <array>

namespace {

// Texts with a variant by version.
QString Sx642Type(uint8_t v)
{
    return v > 0x1F ? QStringLiteral("SX642C") : v > 0x1D ? QStringLiteral("SX642B") : QStringLiteral("SX642");
}

QString Cma10Type(uint8_t v)
{
    if (v == 1 || (v >= 0x14 && v <= 0x1D))
        return QStringLiteral("THI / cma10");
    if (v >= 0x32 && v <= 0x3B)
        return QStringLiteral("THI / cma11");
    if (v >= 0x28 && v <= 0x31)
        return QStringLiteral("THI / cma10");
    if (v >= 0x46 && v <= 0x4F)
        return QStringLiteral("TH0 / cma20");
    return QStringLiteral("THO / cma20");
}

// One row per identification number. The tabs are all the device may show,
// the one in front first (port 1 of a multi-port device, whose connect brings
// the answering port to the front).
const std::array<TDeviceKind, 32> kKinds = {{
    {0, [](uint8_t) { return QStringLiteral("EN1434"); }, {16}, "en1434"},
    {1, [](uint8_t) { return QStringLiteral("Tallux M1"); }, {3}, "pulse"},
    {2, [](uint8_t) { return QStringLiteral("kaz7s"); }, {2, 19, 3, 4}, "optical"},
    {3, [](uint8_t) { return QStringLiteral("kaz7plus"); }, {3, 4, 2}, "optical"},
    {4, [](uint8_t) { return QStringLiteral("Tallux M4"); }, {5, 6, 7, 8}, "m4"},
    {5, [](uint8_t) { return QStringLiteral("Tallux M2"); }, {5, 6}, "m4"},
    {6, [](uint8_t) { return QStringLiteral("NZR NDWH"); }, {9}, "nzr"},
    {7, [](uint8_t) { return QStringLiteral("Varo 4"); }, {10, 11, 12, 13}, "varo4"},
    {8, [](uint8_t) { return QStringLiteral("Quenta4"); }, {14}, "quenta4"},
    {9, Sx642Type, {15}, "sx642"},
    {10, [](uint8_t) { return QStringLiteral("WZ M-Bus"); }, {17}, "wzm"},
    {11, [](uint8_t) { return QStringLiteral("EHZ M-Bus"); }, {18}, "ehz"},
    {12, [](uint8_t) { return QStringLiteral("kaz7s"); }, {19, 2}, "optical"},
    {13, [](uint8_t) { return QStringLiteral("BLMi M-Bus"); }, {18}, "ehz"},
    {14, [](uint8_t) { return QStringLiteral("ENDYS RS"); }, {3}, "pulse"},
    {15, [](uint8_t) { return QStringLiteral("KUNDO G20"); }, {20, 21}, "g20"},
    {16, [](uint8_t) { return QStringLiteral("Elster TMP-A"); }, {22}, "falcon"},
    {17, [](uint8_t) { return QStringLiteral("Modularis"); }, {23}, "modularis"},
    {18, [](uint8_t) { return QStringLiteral("GMC-I U118x"); }, {24}, "gmc"},
    {19, [](uint8_t) { return QStringLiteral("GMC-I U12/3"); }, {25}, "gmc"},
    {20, [](uint8_t) { return QStringLiteral("CS/M-Bus"); }, {26}, "csmbus"},
    {21, [](uint8_t) { return QStringLiteral("Elster Falcon"); }, {27}, "falcon"},
    {22, [](uint8_t) { return QStringLiteral("ENDYS AN"); }, {28}, "endys"},
    {23, [](uint8_t) { return QStringLiteral("ENDYS ANI"); }, {29}, "endys"},
    {24, Cma10Type, {30}, "cma10"},
    {25, [](uint8_t) { return QStringLiteral("MBusW"); }, {31}, "mbusw"},
    {26, [](uint8_t) { return QStringLiteral("Elster ER500"); }, {32}, "falcon"},
    {27, [](uint8_t) { return QStringLiteral("Qundis MHM5"); }, {33, 34}, "qmhm5"},
    {28, [](uint8_t) { return QStringLiteral("Maddalena Evo"); }, {35}, "evo"},
    {29, [](uint8_t) { return QStringLiteral("Elster TMP-F"); }, {36}, "falcon"},
    {30, [](uint8_t) { return QStringLiteral("Falcon MJ"); }, {37}, "falcon"},
    {31, [](uint8_t) { return QStringLiteral("Tallux M2W"); }, {38, 39, 40}, "m2w"},
}};

} // namespace

std::span<const TDeviceKind> DeviceKinds() { return kKinds; }

const TDeviceKind *FindDeviceKind(int number)
{
    for (const TDeviceKind &k : kKinds)
        if (k.number == number)
            return &k;
    return nullptr;
}

QString DeviceTypeText(int number, uint8_t version)
{
    const TDeviceKind *k = FindDeviceKind(number);
    return k ? k->type(version) : QString();
}
