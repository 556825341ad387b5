// EN 13757-3 record decoding: one table row per construct (each DIF data
// field, DIFE chains, the primary VIF table, the FB and FD tables, combinable
// VIFEs, dates, variable-length data, BCD with sign and errors), then the
// golden telegrams of tests/data/en13757 against their JSON, and the error
// paths (truncation, reserved codes, frame faults).
#include "mbus/export.h"
#include "mbus/telegram.h"
#include "support/telegrams.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Spaces are removed so the hex can be written byte by byte: "04 13" gives the two bytes 0x04 and
// 0x13.
QByteArray Hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The golden data directory under TESSAM_SRC, or under "." when the variable is unset or empty.
QString DataDir()
{
    const QByteArray src = qgetenv("TESSAM_SRC");
    return QString::fromLocal8Bit(src.isEmpty() ? QByteArray(".") : src) + QStringLiteral("/tests/data/en13757");
}

// Returns an empty array when the file cannot be opened. golden() then fails its check that each
// telegram has its JSON.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A long frame around the user data (from the CI on).
QByteArray Frame(uint8_t a, const QByteArray &userData) { return tg::Long(0x08, a, userData); }

} // namespace

class TstRecordDecoder : public QObject {
    Q_OBJECT
private slots:
    void record_data();
    void record();
    void position_data();
    void position();
    void header();
    void fixedStructure();
    void configuration_data();
    void configuration();
    void msbFirst();
    void golden_data();
    void golden();
    void spansCoverEveryByte_data();
    void spansCoverEveryByte();
    void truncatedKeepsRecordsSoFar();
    void malformed_data();
    void malformed();
    void frameFaults_data();
    void frameFaults();
    void hexText_data();
    void hexText();
    void json();
    void readoutJoinsTelegrams();
};

// One record after CI 78 (no header): quantity, value as text ("" for null),
// unit and function.
void TstRecordDecoder::record_data()
{
    // Each row holds the record bytes, then the expected quantity, value text, unit and function.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("function");

    const QString inst = QStringLiteral("instantaneous");
    // An empty function argument defaults to "instantaneous".
    auto row = [&](const char *name, const char *hex, const char *quantity, const char *value, const char *unit,
                   const QString &function = QString()) {
        QTest::newRow(name) << Hex(hex) << QString::fromUtf8(quantity) << QString::fromUtf8(value)
                            << QString::fromUtf8(unit) << (function.isEmpty() ? inst : function);
    };

    // Data field codes.
    row("dif 0 no data", "00 13", "Volume", "", "m³");
    row("dif 1 8-bit", "01 FD 0C 07", "Model / version", "7", "");
    // The same 8-bit field as the row above, but a temperature is read as signed, so FE is -2.
    row("dif 1 8-bit signed", "01 5B FE", "Flow temperature", "-2", "°C");
    row("dif 2 16-bit signed", "02 5B E8 FF", "Flow temperature", "-24", "°C");
    // Read least significant byte first, 40 E2 01 is 0x01E240 = 123456. VIF 13 scales by 10^-3 m³,
    // which gives 123.456.
    row("dif 3 24-bit", "03 13 40 E2 01", "Volume", "123.456", "m³");
    // FF FF FF is -1 as a signed 24-bit value, which times 10^-3 gives -0.001.
    row("dif 3 24-bit negative", "03 13 FF FF FF", "Volume", "-0.001", "m³");
    row("dif 4 32-bit", "04 06 39 30 00 00", "Energy", "12345000", "Wh");
    row("dif 5 real", "05 5B 00 00 AC 41", "Flow temperature", "21.5", "°C");
    // The float 1.1 times 10^3 W is not exactly 1100 in binary, but the value text still reads
    // "1100" after rounding.
    row("dif 5 real 1.1 kW", "05 2E CD CC 8C 3F", "Power", "1100", "W");
    // A NaN float gives a null value.
    row("dif 5 real NaN", "05 5B 00 00 C0 7F", "Flow temperature", "", "°C");
    row("dif 6 48-bit", "06 03 00 10 A5 D4 E8 00", "Energy", "1000000000000", "Wh");
    row("dif 7 64-bit", "07 13 FF FF FF FF FF FF FF FF", "Volume", "-0.001", "m³");
    // The most negative 64-bit value is printed exactly, without going through a double.
    row("dif 7 64-bit minimum", "07 03 00 00 00 00 00 00 00 80", "Energy", "-9223372036854775808", "Wh");
    row("dif 8 selection", "08 13", "Volume", "", "m³");
    row("dif 9 2-digit BCD", "09 74 25", "Actuality duration", "25", "s");
    // BCD digits 0234 make 234, and VIF 5A is 10^-1 °C, which gives 23.4.
    row("dif A 4-digit BCD", "0A 5A 34 02", "Flow temperature", "23.4", "°C");
    // An F as the top nibble marks the BCD value as negative.
    row("dif A negative BCD", "0A 5A 34 F2", "Flow temperature", "-23.4", "°C");
    // Nibbles A and B are not decimal digits, so the value is null.
    row("dif A invalid BCD", "0A 5A 12 AB", "Flow temperature", "", "°C");
    // F is accepted only as the top nibble; anywhere else the value is null.
    row("dif A invalid F not on top", "0A 5A 1F 00", "Flow temperature", "", "°C");
    row("dif B 6-digit BCD", "0B 6E 56 34 12", "Units for H.C.A.", "123456", "");
    row("dif C 8-digit BCD", "0C 13 67 45 23 01", "Volume", "1234.567", "m³");
    row("dif C negative BCD", "0C 13 78 56 34 F1", "Volume", "-1345.678", "m³");
    row("dif E 12-digit BCD", "0E 03 12 34 56 78 90 00", "Energy", "9078563412", "Wh");
    row("dif E negative BCD", "0E 03 12 34 56 78 90 F0", "Energy", "-9078563412", "Wh");

    // Variable length data.
    row("lvar text", "0D FD 11 05 6F 6C 6C 65 48", "Customer", "Hello", "");
    // A length of 0 gives an empty text. Its kind is Text, not Null, which record() allows for an
    // empty value.
    row("lvar empty text", "0D FD 11 00", "Customer", "", "");
    row("lvar text fabrication number", "0D 78 04 34 33 32 31", "Fabrication number", "1234", "");
    // Length code C0+n means n bytes of positive BCD, and D0+n (next row) means negative BCD.
    row("lvar positive BCD", "0D 13 C2 78 56", "Volume", "5.678", "m³");
    row("lvar negative BCD", "0D 13 D2 34 12", "Volume", "-1.234", "m³");
    // Length code E0+n means n bytes of binary, shown as hex in their stored order.
    row("lvar binary", "0D 13 E3 01 02 0A", "Volume", "01020A", "m³");
    // Length code F0 holds a 16-byte binary number. E8 03 is 1000, times 10^-3 m³ gives 1.
    row("lvar F0 binary number", "0D 13 F0 E8 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "Volume", "1", "m³");
    row("lvar F0 negative", "0D 5B F0 FE FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", "Flow temperature", "-2", "°C");
    // A value that does not fit in 64 bits is shown as 0x and 32 hex digits, most significant
    // first.
    row("lvar F0 beyond 64 bits", "0D 13 F0 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00", "Volume",
        "0x00000000000000010000000000000001", "m³");
    // For a signed quantity 2^63 is out of range and also falls back to hex, while the
    // Identification row below fits as an unsigned 64-bit value.
    row("lvar F0 2^63 is beyond signed 64 bits", "0D 13 F0 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 00", "Volume",
        "0x00000000000000008000000000000000", "m³");
    row("lvar F0 unsigned 64 bits", "0D 79 F0 FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 00", "Identification",
        "18446744073709551615", "");
    row("lvar F4 32 bytes", "0D 06 F4 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "Energy", "7000", "Wh");

    // Function field.
    row("maximum", "14 2B 10 00 00 00", "Power", "16", "W", QStringLiteral("maximum"));
    row("minimum", "24 2B 10 00 00 00", "Power", "16", "W", QStringLiteral("minimum"));
    row("value during error", "34 2B 10 00 00 00", "Power", "16", "W", QStringLiteral("value during error"));

    // Primary VIF table, one entry or more of each group.
    row("energy 10^-3 Wh", "04 00 01 00 00 00", "Energy", "0.001", "Wh");
    row("energy 10^4 Wh", "04 07 01 00 00 00", "Energy", "10000", "Wh");
    // VIF 0B is 10^3 J. 0x24 is 36 kJ = 36000 J, and 1 Wh is 3600 J, so the value is 10 Wh.
    row("energy kJ", "04 0B 24 00 00 00", "Energy", "10", "Wh");
    // 10^7 J / 3600 = 2777.777...; the value text is rounded to 15 significant digits.
    row("energy 10^7 J", "04 0F 01 00 00 00", "Energy", "2777.77777777778", "Wh");
    row("volume cm3", "04 10 01 00 00 00", "Volume", "0.000001", "m³");
    row("volume 10 m3", "04 17 01 00 00 00", "Volume", "10", "m³");
    row("mass kg", "04 1B 05 00 00 00", "Mass", "5", "kg");
    row("mass t", "04 1E 05 00 00 00", "Mass", "5000", "kg");
    row("on time s", "04 20 05 00 00 00", "On time", "5", "s");
    row("on time min", "04 21 05 00 00 00", "On time", "300", "s");
    row("on time days", "04 23 01 00 00 00", "On time", "86400", "s");
    row("operating time h", "04 26 02 00 00 00", "Operating time", "7200", "s");
    row("power mW", "04 28 01 00 00 00", "Power", "0.001", "W");
    // 0x0E10 is 3600 kJ/h, that is 3600000 J per 3600 s, which gives 1000 W.
    row("power kJ/h", "04 33 10 0E 00 00", "Power", "1000", "W");
    row("volume flow m3/h", "04 3E 03 00 00 00", "Volume flow", "3", "m³/h");
    // VIF 46 is 0.1 m³/min, and times 60 that is 6 m³/h. Every volume flow is normalised to m³/h.
    row("volume flow m3/min", "04 46 01 00 00 00", "Volume flow", "6", "m³/h");
    // VIF 4E is 10^-3 m³/s, and times 3600 that is 3.6 m³/h.
    row("volume flow m3/s", "04 4E 01 00 00 00", "Volume flow", "3.6", "m³/h");
    row("mass flow kg/h", "04 53 07 00 00 00", "Mass flow", "7", "kg/h");
    row("flow temperature", "02 59 D2 1C", "Flow temperature", "73.78", "°C");
    row("return temperature", "02 5F 2E 00", "Return temperature", "46", "°C");
    row("temperature difference", "02 62 13 01", "Temperature difference", "27.5", "K");
    row("external temperature", "02 67 F6 FF", "External temperature", "-10", "°C");
    // 1000 mbar is 1 bar.
    row("pressure mbar", "02 68 E8 03", "Pressure", "1", "bar");
    row("pressure bar", "02 6B 02 00", "Pressure", "2", "bar");
    row("HCA units", "02 6E 34 12", "Units for H.C.A.", "4660", "");
    // A reserved code still gets its value decoded, with the quantity "Reserved" and no unit.
    row("reserved 6F", "02 6F 01 00", "Reserved", "1", "");
    row("averaging duration", "02 70 0A 00", "Averaging duration", "10", "s");
    row("actuality duration days", "02 77 02 00", "Actuality duration", "172800", "s");
    row("fabrication number", "0C 78 89 67 45 23", "Fabrication number", "23456789", "");
    row("identification", "0C 79 78 56 34 12", "Identification", "12345678", "");
    row("bus address", "01 7A FA", "Bus address", "250", "");
    row("any VIF", "04 7E 01 00 00 00", "Any VIF", "1", "");
    row("manufacturer VIF", "01 7F 05", "Manufacturer specific", "5", "");
    // VIF FF has its extension bit set, so VIFEs 81 and 02 follow before the data. The data 11 22
    // 33 44 read least significant first are 0x44332211 = 1144201745.
    row("manufacturer VIF with VIFEs", "04 FF 81 02 11 22 33 44", "Manufacturer specific", "1144201745", "");
    // With VIF 7C a length byte and the unit text follow the VIF, the text stored back to front.
    // The text is both the quantity and the unit.
    row("plain text unit", "04 7C 05 68 72 61 76 6B 10 27 00 00", "kvarh", "10000", "kvarh");
    // FC is 7C with the extension bit, so after the one-character unit text the VIFE 22 adds "per
    // hour" to both the quantity and the unit.
    row("plain text unit with VIFE", "04 FC 01 58 22 05 00 00 00", "X, per hour", "5", "X/h");

    // Extension table FB.
    row("FB 0.1 MWh", "04 FB 00 39 30 00 00", "Energy", "1234500000", "Wh");
    row("FB 1 MWh", "04 FB 01 02 00 00 00", "Energy", "2000000", "Wh");
    row("FB 0.1 GJ", "04 FB 08 24 00 00 00", "Energy", "1000000", "Wh");
    // 10 GJ = 10^10 J, and divided by 3600 that is 2777777.77777778 Wh.
    row("FB 1 GJ", "04 FB 09 0A 00 00 00", "Energy", "2777777.77777778", "Wh");
    row("FB 100 m3", "02 FB 10 05 00", "Volume", "500", "m³");
    row("FB 1000 m3", "02 FB 11 05 00", "Volume", "5000", "m³");
    row("FB 100 t", "02 FB 18 02 00", "Mass", "200000", "kg");
    row("FB 1000 t", "02 FB 19 02 00", "Mass", "2000000", "kg");
    // 100 times 0.1 ft³ is 10 ft³; one ft³ is 0.028316846592 m³.
    row("FB 0.1 feet3", "04 FB 21 64 00 00 00", "Volume", "0.28316846592", "m³");
    row("FB 0.1 US gallon", "04 FB 22 0A 00 00 00", "Volume", "0.003785411784", "m³");
    row("FB 1 US gallon", "04 FB 23 0A 00 00 00", "Volume", "0.03785411784", "m³");
    // 1000 times 0.001 US gal/min is 1 gal/min. Times 60 and times 0.003785411784 m³ per gallon,
    // that is 0.22712470704 m³/h.
    row("FB 0.001 US gallon/min", "04 FB 24 E8 03 00 00", "Volume flow", "0.22712470704", "m³/h");
    row("FB 1 US gallon/min", "02 FB 25 03 00", "Volume flow", "0.68137412112", "m³/h");
    row("FB 1 US gallon/h", "02 FB 26 64 00", "Volume flow", "0.3785411784", "m³/h");
    row("FB 0.1 MW", "02 FB 28 05 00", "Power", "500000", "W");
    row("FB 1 MW", "02 FB 29 05 00", "Power", "5000000", "W");
    row("FB 0.1 GJ/h", "02 FB 30 24 00", "Power", "1000000", "W");
    row("FB 1 GJ/h", "02 FB 31 24 00", "Power", "10000000", "W");
    // 0x02D0 = 720, times 0.1 is 72 °F, and (72 − 32) · 5/9 = 22.22... °C.
    row("FB flow temperature F", "02 FB 5A D0 02", "Flow temperature", "22.2222222222222", "°C");
    row("FB return temperature F", "02 FB 5F 20 00", "Return temperature", "0", "°C");
    // A temperature difference has no offset: 9 °F times 5/9 is 5 K.
    row("FB temperature difference F", "02 FB 63 09 00", "Temperature difference", "5", "K");
    // (5 − 32) · 5/9 = −15 °C, so temperatures below 32 °F come out negative.
    row("FB external temperature F", "02 FB 67 05 00", "External temperature", "-15", "°C");
    row("FB limit F", "02 FB 73 D4 00", "Cold / warm temperature limit", "100", "°C");
    row("FB limit C", "02 FB 74 88 13", "Cold / warm temperature limit", "5", "°C");
    row("FB max power", "04 FB 7B E8 03 00 00", "Cumulative count max power", "1000", "W");
    row("FB reactive energy kvarh", "02 FB 02 0C 00", "Reactive energy", "12000", "varh");
    row("FB reactive energy 10 kvarh", "02 FB 03 0C 00", "Reactive energy", "120000", "varh");
    row("FB apparent energy kVAh", "02 FB 04 0C 00", "Apparent energy", "12000", "VAh");
    // 25 times 0.1 MCal is 2.5 MCal, and at 1163 Wh per MCal that is 2907.5 Wh.
    row("FB energy 0.1 MCal", "02 FB 0C 19 00", "Energy", "2907.5", "Wh");
    row("FB energy 100 MCal", "02 FB 0F 01 00", "Energy", "116300", "Wh");
    row("FB reactive power 10^-3 kvar", "02 FB 14 DC 05", "Reactive power", "1500", "var");
    row("FB reactive power kvar", "02 FB 17 02 00", "Reactive power", "2000", "var");
    row("FB relative humidity 0.1 %", "02 FB 1A 48 01", "Relative humidity", "32.8", "%RH");
    row("FB relative humidity 1 %", "01 FB 1B 41", "Relative humidity", "65", "%RH");
    row("FB 1 feet3", "02 FB 20 0A 00", "Volume", "0.28316846592", "m³");
    row("FB phase U-U", "02 FB 2A B0 04", "Phase U-U (voltage to voltage)", "120", "°");
    row("FB phase U-I", "02 FB 2B 31 01", "Phase U-I (voltage to current)", "30.5", "°");
    row("FB frequency mHz", "04 FB 2C 59 C3 00 00", "Frequency", "50.009", "Hz");
    row("FB frequency 0.01 Hz", "02 FB 2D 89 13", "Frequency", "50.01", "Hz");
    row("FB frequency Hz", "01 FB 2F 32", "Frequency", "50", "Hz");
    row("FB apparent power 0.1 kVA", "02 FB 36 17 00", "Apparent power", "2300", "VA");
    // Reserved FB codes keep their value, with the quantity "Reserved" and no unit.
    row("FB reserved 06", "02 FB 06 01 00", "Reserved", "1", "");
    row("FB reserved 0A", "02 FB 0A 01 00", "Reserved", "1", "");
    row("FB reserved 12", "02 FB 12 01 00", "Reserved", "1", "");
    row("FB reserved 1C", "02 FB 1C 01 00", "Reserved", "1", "");
    row("FB reserved 27", "02 FB 27 01 00", "Reserved", "1", "");
    row("FB reserved 32", "02 FB 32 01 00", "Reserved", "1", "");
    row("FB reserved 38", "02 FB 38 01 00", "Reserved", "1", "");
    row("FB reserved 57", "02 FB 57 01 00", "Reserved", "1", "");
    row("FB reserved 68", "02 FB 68 01 00", "Reserved", "1", "");

    // Extension table FD.
    row("FD credit", "04 FD 01 39 30 00 00", "Credit", "123.45", "");
    row("FD debit", "04 FD 07 05 00 00 00", "Debit", "5", "");
    row("FD access number", "04 FD 08 2A 00 00 00", "Access number", "42", "");
    row("FD medium", "01 FD 09 07", "Medium", "7", "");
    row("FD manufacturer", "02 FD 0A 43 04", "Manufacturer", "1091", "");
    row("FD parameter set", "02 FD 0B 01 00", "Parameter set identification", "1", "");
    row("FD hardware version", "01 FD 0D 03", "Hardware version", "3", "");
    // Text stored back to front, like other variable-length text.
    row("FD firmware version text", "0D FD 0E 04 32 2E 31 56", "Firmware version", "V1.2", "");
    // BCD 000201 read least significant byte first is 201.
    row("FD software version", "0B FD 0F 01 02 00", "Software version", "201", "");
    row("FD customer location", "0D FD 10 02 42 41", "Customer location", "AB", "");
    // Error flags are read unsigned: 01 80 is 0x8001 = 32769, not a negative number.
    row("FD error flags unsigned", "02 FD 17 01 80", "Error flags", "32769", "");
    row("FD error mask", "01 FD 18 FF", "Error mask", "255", "");
    row("FD digital output", "01 FD 1A 81", "Digital output", "129", "");
    row("FD digital input", "01 FD 1B 05", "Digital input", "5", "");
    row("FD baud rate", "04 FD 1C 60 09 00 00", "Baud rate", "2400", "Bd");
    row("FD response delay", "02 FD 1D 0B 00", "Response delay time", "11", "bit times");
    row("FD retry", "01 FD 1E 03", "Retry", "3", "");
    row("FD first storage", "01 FD 20 01", "First storage number for cyclic storage", "1", "");
    // 15 min is 900 s. Months and years (next rows) cannot be turned into seconds, so they keep
    // their own unit.
    row("FD storage interval min", "02 FD 25 0F 00", "Storage interval", "900", "s");
    row("FD storage interval months", "01 FD 28 01", "Storage interval", "1", "months");
    row("FD storage interval years", "01 FD 29 01", "Storage interval", "1", "years");
    row("FD since last readout h", "02 FD 2E 02 00", "Duration since last readout", "7200", "s");
    row("FD duration of tariff min", "02 FD 31 02 00", "Duration of tariff", "120", "s");
    row("FD period of tariff days", "02 FD 37 01 00", "Period of tariff", "86400", "s");
    row("FD dimensionless", "02 FD 3A 05 00", "Dimensionless", "5", "");
    row("FD volts 10^-9", "02 FD 40 01 00", "Voltage", "0.000000001", "V");
    row("FD volts 0.1", "02 FD 48 FA 08", "Voltage", "229.8", "V");
    row("FD volts 10^6", "02 FD 4F 01 00", "Voltage", "1000000", "V");
    row("FD ampere mA", "02 FD 59 E8 03", "Current", "1", "A");
    row("FD ampere 1", "02 FD 5C 05 00", "Current", "5", "A");
    row("FD reset counter", "02 FD 60 03 00", "Reset counter", "3", "");
    row("FD cumulation counter", "04 FD 61 03 00 00 00", "Cumulation counter", "3", "");
    row("FD day of week", "01 FD 63 02", "Day of week", "2", "");
    row("FD since last cumulation hours", "02 FD 68 02 00", "Duration since last cumulation", "7200", "s");
    row("FD since last cumulation months", "02 FD 6A 02 00", "Duration since last cumulation", "2", "months");
    row("FD battery operating years", "02 FD 6F 02 00", "Operating time battery", "2", "years");
    // B5 as a signed 8-bit value is -75.
    row("FD RF level signed", "01 FD 71 B5", "RF level", "-75", "dBm");
    // 0x0E00 = 3584 days, and 3584 × 86400 = 309657600 s.
    row("FD remaining battery days", "02 FD 74 00 0E", "Remaining battery life time", "309657600", "s");
    row("FD reserved", "01 FD 7F 01", "Reserved", "1", "");

    // Combinable VIFEs.
    row("per second", "04 93 20 01 00 00 00", "Volume, per second", "0.001", "m³/s");
    row("per minute", "04 93 21 01 00 00 00", "Volume, per minute", "0.001", "m³/min");
    row("per hour", "04 93 22 64 00 00 00", "Volume, per hour", "0.1", "m³/h");
    row("per day", "04 93 23 01 00 00 00", "Volume, per day", "0.001", "m³/d");
    row("per week", "04 93 24 01 00 00 00", "Volume, per week", "0.001", "m³/week");
    row("per month", "04 93 25 01 00 00 00", "Volume, per month", "0.001", "m³/month");
    row("per year", "04 93 26 01 00 00 00", "Volume, per year", "0.001", "m³/a");
    row("per revolution", "04 93 27 01 00 00 00", "Volume, per revolution / measurement", "0.001", "m³/rev");
    row("per input pulse", "04 93 28 01 00 00 00", "Volume, increment per input pulse on input channel 0", "0.001", "m³/pulse");
    row("per output pulse", "04 93 2B 01 00 00 00", "Volume, increment per output pulse on output channel 1", "0.001", "m³/pulse");
    // VIF 86 is energy in 10^3 Wh, so 1 gives 1000 Wh/l.
    row("per litre", "04 86 2C 01 00 00 00", "Energy, per litre", "1000", "Wh/l");
    row("per kWh", "04 93 30 01 00 00 00", "Volume, per kWh", "0.001", "m³/kWh");
    row("per K·l", "04 86 33 01 00 00 00", "Energy, per K·l", "1000", "Wh/(K·l)");
    row("multiplied by s", "02 FD C8 36 01 00", "Voltage, multiplied by s", "0.1", "V·s");
    // VIF EC is the date VIF with the extension bit. The two data bytes still decode as a type G
    // date, and the VIFE only renames the quantity.
    row("start date of", "02 EC 39 1F 3C", "Date, start date/time of", "2024-12-31", "");
    row("lower limit", "02 DB 40 05 00", "Flow temperature, lower limit value", "5", "°C");
    row("upper limit", "04 BB 48 F4 01 00 00", "Volume flow, upper limit value", "0.5", "m³/h");
    row("number of exceeds", "02 DB 49 03 00", "Flow temperature, number of exceeds of upper limit", "3", "");
    row("date of limit exceed", "02 DB 4F 1F 3C", "Flow temperature, date/time of end of last upper limit exceed", "2024-12-31", "");
    row("duration of limit exceed", "02 DB 52 05 00", "Flow temperature, duration of first lower limit exceed (h)", "18000", "s");
    row("duration of", "02 A6 66 05 00", "Operating time, duration of last (h)", "18000", "s");
    row("date of begin of first", "02 EC 6A 1F 3C", "Date, date/time of begin of first", "2024-12-31", "");
    // A multiplicative correction is applied to the value: 10000 × 10^-3 m³ × 10^-1 = 1 m³.
    row("correction 10^-1", "04 93 75 10 27 00 00", "Volume, multiplicative correction factor 10^-1", "1", "m³");
    row("correction 10^-6", "04 83 70 40 42 0F 00", "Energy, multiplicative correction factor 10^-6", "1", "Wh");
    // 10000 × 10^-3 × 10^3 = 10000.
    row("correction 10^3", "04 93 7D 10 27 00 00", "Volume, multiplicative correction factor 10^3", "10000", "m³");
    // The additive constant only renames the quantity and is not applied, so the value stays 5 ×
    // 10^-3.
    row("additive constant", "04 93 7B 05 00 00 00", "Volume, additive correction constant 10^0 unit of VIF", "0.005", "m³");
    row("future value", "04 86 7E 01 00 00 00", "Energy, future value", "1000", "Wh");
    // After VIFE FF the following manufacturer VIFEs are skipped, up to the first one without bit
    // 7. The data 07 00 00 00 then give 7 × 10^-3.
    row("maker's VIFEs after 7F", "04 93 FF 81 07 07 00 00 00", "Volume, manufacturer specific extension", "0.007", "m³");
    row("extended combinable", "04 93 FC 05 01 00 00 00", "Volume, extended VIFE 05", "0.001", "m³");
    // Error VIFEs name the error in the quantity, and the value is still decoded.
    row("error none", "04 93 00 01 00 00 00", "Volume, error: none", "0.001", "m³");
    row("error too many DIFEs", "04 93 01 01 00 00 00", "Volume, error: too many DIFEs", "0.001", "m³");
    row("error overflow", "04 93 16 00 00 00 00", "Volume, error: data overflow", "0", "m³");
    row("error data error", "04 93 18 00 00 00 00", "Volume, error: data error", "0", "m³");
    row("error premature end", "04 93 1C 00 00 00 00", "Volume, error: premature end of record", "0", "m³");
    row("accumulation positive", "04 86 3B 10 27 00 00", "Energy, accumulation only if positive contributions", "10000000", "Wh");
    // FB 81 is FB code 01 (1 MWh) with the extension bit, followed by a combinable VIFE; 5 gives
    // 5000000 Wh.
    row("FB code with combinable", "04 FB 81 3C 05 00 00 00", "Energy, accumulation of abs value only if negative contributions", "5000000", "Wh");
    row("FD code with per hour", "02 FD C8 22 01 00", "Voltage, per hour", "0.1", "V/h");
    // A2 (per hour, extension bit set) is followed by 75 (factor 10^-1): 100 × 10^-3 × 10^-1 =
    // 0.01 m³/h.
    row("two combinables", "04 93 A2 75 64 00 00 00", "Volume, per hour, multiplicative correction factor 10^-1", "0.01", "m³/h");

    // Dates and times.
    row("type F", "04 6D 1E 0B 2F 35", "Date and time", "2025-05-15T11:30", "");
    row("type F century bits", "04 6D 1E 2B 2F 35", "Date and time", "2025-05-15T11:30", "");
    row("type F century 21xx", "04 6D 1E 4B 2F 35", "Date and time", "2125-05-15T11:30", "");
    // With no century bits, a year field of 80 reads as 2080 and 81 (next row) as 1981.
    row("type F year 80", "04 6D 00 00 01 A1", "Date and time", "2080-01-01T00:00", "");
    row("type F year 81", "04 6D 00 00 21 A1", "Date and time", "1981-01-01T00:00", "");
    // A set invalid bit makes the value null.
    row("type F invalid bit", "04 6D 9E 0B 2F 35", "Date and time", "", "");
    row("type F impossible date", "04 6D 32 0E 1F 39", "Date and time", "", "");
    row("type F year field 100", "04 6D 1E 0B 8F C5", "Date and time", "", "");
    row("type F year field 127", "04 6D 1E 0B FF FC", "Date and time", "", "");
    row("type G", "02 6C 1F 3C", "Date", "2024-12-31", "");
    row("type G 1995", "02 6C EF B6", "Date", "1995-06-15", "");
    // A year field of all ones marks a date that recurs every year, written without the year as
    // "--MM-DD".
    row("type G every year", "02 6C FF FC", "Date", "--12-31", "");
    row("type G all ones", "02 6C FF FF", "Date", "", "");
    row("type G zero", "02 6C 00 00", "Date", "", "");
    // With VIF 6D a 2-byte field is still a type G date, because the data length decides the date
    // type.
    row("type G on 6D", "02 6D 1F 3C", "Date", "2024-12-31", "");
    row("type I", "06 6D 2D 1E 0B 2F 35 00", "Date and time", "2025-05-15T11:30:45", "");
    row("type I invalid bit", "06 6D 2D 9E 0B 2F 35 00", "Date and time", "", "");
    row("type J", "03 6D 2D 1E 0B", "Time", "11:30:45", "");
    // Hour 0x19 = 25 is out of range, so the value is null.
    row("type J out of range", "03 6D 2D 1E 19", "Time", "", "");
    // Type K packs the start and end of daylight saving and the deviation into one value.
    row("type K", "04 FD 72 22 1E A3 1A", "Daylight saving", "--03-30T02:00/--10-26, deviation +1 h", "");
    row("type K invalid", "04 FD 72 22 1E 00 1A", "Daylight saving", "", "");
    row("battery change date", "02 FD 70 1F 3C", "Date and time of battery change", "2024-12-31", "");
    row("start of tariff", "04 FD 30 00 06 21 31", "Start of tariff", "2025-01-01T06:00", "");
    // A date VIF with BCD data is not read as a date; the digits read as a plain number.
    row("date with BCD is a number", "0A 6C 12 34", "Date", "3412", "");
}

void TstRecordDecoder::record()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, quantity);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QFETCH(QString, function);

    // CI 78 (no header) is put in front, so the record starts at byte 1 and raw must be exactly
    // the row bytes.
    const mbus::Telegram t = mbus::Decode(QByteArray(1, char(0x78)) + bytes);
    QCOMPARE(t.error, QString());
    QCOMPARE(t.records.size(), 1);
    const mbus::Record &r = t.records.first();
    QCOMPARE(r.quantity, quantity);
    QCOMPARE(r.valueText(), value);
    // An empty expected value means a Null kind, unless the record is text, which can be empty.
    if (value.isEmpty() && r.kind != mbus::ValueKind::Text)
        QCOMPARE(r.kind, mbus::ValueKind::Null);
    QCOMPARE(r.unit, unit);
    QCOMPARE(r.function, function);
    QCOMPARE(r.raw, bytes);
    QCOMPARE(r.pos, 1);
    // The numeric value must equal its own text parsed as a double.
    if (r.kind == mbus::ValueKind::Number)
        QCOMPARE(r.number, r.numberText.toDouble());
}

// Storage number, tariff and subunit from the DIF and the DIFE chain.
void TstRecordDecoder::position_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qulonglong>("storage");
    QTest::addColumn<uint>("tariff");
    QTest::addColumn<uint>("subunit");

    // Column order: bytes, storage number, tariff, subunit.
    QTest::newRow("none") << Hex("04 13 01 00 00 00") << 0ull << 0u << 0u;
    QTest::newRow("storage bit of the DIF") << Hex("44 13 01 00 00 00") << 1ull << 0u << 0u;
    QTest::newRow("one DIFE storage") << Hex("84 01 13 01 00 00 00") << 2ull << 0u << 0u;
    QTest::newRow("one DIFE tariff") << Hex("84 10 13 01 00 00 00") << 0ull << 1u << 0u;
    QTest::newRow("one DIFE subunit") << Hex("84 40 13 01 00 00 00") << 0ull << 0u << 1u;
    // C4 sets the DIF storage bit (1). DIFE 7F gives storage nibble F, tariff 3 and subunit 1, so
    // storage is 1 + 15·2 = 31.
    QTest::newRow("one DIFE everything") << Hex("C4 7F 13 01 00 00 00") << 31ull << 3u << 1u;
    // DIFE 8A adds storage 10 above the DIF bit, and DIFE 40 adds subunit 1 above the first DIFE's
    // subunit bit. That gives storage 1 + 10·2 = 21 and subunit 2.
    QTest::newRow("two DIFEs") << Hex("C4 8A 40 13 01 00 00 00") << 21ull << 0u << 2u;
    // The second DIFE's storage nibble lands at bit 5: 5·2 + 1·32 = 42.
    QTest::newRow("two DIFEs tariff") << Hex("84 B5 01 13 02 00 00 00") << 42ull << 3u << 0u;
    // DIFEs with only the extension bit set change nothing.
    QTest::newRow("empty DIFEs") << Hex("84 80 80 00 13 01 00 00 00") << 0ull << 0u << 0u;
    // Each DIFE adds 4 storage bits, 2 tariff bits and 1 subunit bit. Ten of them plus the DIF bit
    // give 1 + 40 = 41 storage bits, 20 tariff bits and 10 subunit bits, all ones.
    QTest::newRow("ten DIFEs") << Hex("C4 FF FF FF FF FF FF FF FF FF 7F 13 01 00 00 00")
                               << ((1ull << 41) - 1) << ((1u << 20) - 1) << ((1u << 10) - 1);
}

void TstRecordDecoder::position()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qulonglong, storage);
    QFETCH(uint, tariff);
    QFETCH(uint, subunit);
    const mbus::Telegram t = mbus::Decode(QByteArray(1, char(0x78)) + bytes);
    QCOMPARE(t.error, QString());
    QCOMPARE(t.records.size(), 1);
    QCOMPARE(qulonglong(t.records.first().storage), storage);
    QCOMPARE(uint(t.records.first().tariff), tariff);
    QCOMPARE(uint(t.records.first().subunit), subunit);
    // The VIF after the DIFE chain is still read correctly.
    QCOMPARE(t.records.first().quantity, QStringLiteral("Volume"));
}

void TstRecordDecoder::header()
{
    // ID 12345678, "ABC", version 1, heat (outlet), access 0x2A, status 0x14.
    const QByteArray f = Frame(5, Hex("72 78 56 34 12 43 04 01 04 2A 14 00 00 04 06 39 30 00 00"));
    const mbus::Telegram t = mbus::Decode(f);
    QCOMPARE(t.error, QString());
    QVERIFY(t.longFrame);
    // The address is the A byte given to Frame, and the C byte is the 0x08 that Frame puts in.
    QCOMPARE(*t.header.address, 5);
    QCOMPARE(*t.header.c, 0x08);
    QCOMPARE(*t.header.ci, 0x72);
    QCOMPARE(*t.header.id, QStringLiteral("12345678"));
    QCOMPARE(*t.header.manufacturer, QStringLiteral("ABC"));
    QCOMPARE(*t.header.version, 1);
    QCOMPARE(*t.header.medium, 4);
    QCOMPARE(*t.header.mediumText, QStringLiteral("Heat (outlet)"));
    QCOMPARE(*t.header.access, 0x2A);
    QCOMPARE(*t.header.status, 0x14);
    QCOMPARE(t.records.size(), 1);
    // Four start bytes, C and A come first, then the CI at byte 6 and 12 header bytes, so the
    // record starts at byte 19.
    QCOMPARE(t.records.first().pos, 19);
    // The access number is the ninth header byte: 7 + 8 = 15. The status follows at 16, and its
    // meaning lists its set bits.
    QCOMPARE(t.spanAt(15)->what, QStringLiteral("Access number"));
    QCOMPARE(t.spanAt(16)->meaning, QStringLiteral("power low, temporary error"));

    // A manufacturer code outside A..Z and a medium of 0x40 or above.
    const mbus::Telegram u = mbus::Decode(Frame(1, Hex("72 00 00 00 00 FF FF 00 41 00 00 00 00")));
    // Manufacturer codes outside A..Z are still printed as letters.
    QCOMPARE(*u.header.manufacturer, QStringLiteral("FFF"));
    QCOMPARE(*u.header.mediumText, QStringLiteral("Reserved"));
    QCOMPARE(u.records.size(), 0);
    QCOMPARE(u.error, QString());

    // Short header (CI 7A): no ID, manufacturer, version or medium.
    const mbus::Telegram s = mbus::Decode(Frame(2, Hex("7A 21 00 00 00 04 13 10 27 00 00")));
    QCOMPARE(s.error, QString());
    // The short header has only access, status and configuration.
    QVERIFY(!s.header.id && !s.header.manufacturer && !s.header.version && !s.header.medium);
    QCOMPARE(*s.header.access, 0x21);
    QCOMPARE(s.records.size(), 1);

    // The application layer alone, from the CI on.
    const mbus::Telegram a = mbus::Decode(Hex("72 78 56 34 12 43 04 01 04 2A 14 00 00 04 06 39 30 00 00"));
    QCOMPARE(a.error, QString());
    QVERIFY(!a.longFrame);
    QVERIFY(!a.header.address);
    QCOMPARE(*a.header.id, QStringLiteral("12345678"));
    QCOMPARE(a.records.size(), 1);
    // Without a frame the CI is byte 0, so the record starts at 1 + 12 = 13.
    QCOMPARE(a.records.first().pos, 13);
}

void TstRecordDecoder::fixedStructure()
{
    // Heat, counter 1 kWh, counter 2 m³, BCD.
    mbus::Telegram t = mbus::Decode(Frame(6, Hex("73 44 33 22 11 05 00 05 6C 45 23 01 00 78 06 00 00")));
    QCOMPARE(t.error, QString());
    QCOMPARE(*t.header.id, QStringLiteral("11223344"));
    QCOMPARE(*t.header.access, 5);
    QCOMPARE(*t.header.status, 0);
    QCOMPARE(*t.header.medium, 4);
    QCOMPARE(*t.header.mediumText, QStringLiteral("Heat"));
    QVERIFY(!t.header.manufacturer && !t.header.version);
    QCOMPARE(t.records.size(), 2);
    QCOMPARE(t.records[0].quantity, QStringLiteral("Energy"));
    // The first counter is BCD 00012345 kWh, which gives 12345000 Wh.
    QCOMPARE(t.records[0].numberText, QStringLiteral("12345000"));
    QCOMPARE(t.records[0].unit, QStringLiteral("Wh"));
    QCOMPARE(t.records[0].storage, 0u);
    QCOMPARE(t.records[1].quantity, QStringLiteral("Volume"));
    QCOMPARE(t.records[1].numberText, QStringLiteral("678"));
    QCOMPARE(t.records[1].unit, QStringLiteral("m³"));

    // Water, binary counters stored at a fixed date, litres, counter 2 historic in the same unit.
    t = mbus::Decode(Frame(7, Hex("73 88 77 66 55 06 03 E9 7E 00 10 00 00 00 08 00 00")));
    QCOMPARE(t.error, QString());
    QCOMPARE(*t.header.mediumText, QStringLiteral("Water"));
    QCOMPARE(t.records.size(), 2);
    // 0x1000 = 4096 l = 4.096 m³. Both counters carry storage number 1.
    QCOMPARE(t.records[0].numberText, QStringLiteral("4.096"));
    QCOMPARE(t.records[0].storage, 1u);
    QCOMPARE(t.records[1].numberText, QStringLiteral("2.048"));
    QCOMPARE(t.records[1].unit, QStringLiteral("m³"));
    QCOMPARE(t.records[1].storage, 1u);

    // Invalid BCD counter: no value, the bytes kept; GJ counter normalised.
    t = mbus::Decode(Frame(8, Hex("73 01 00 00 00 00 00 11 3F 05 00 00 00 AA 00 00 00")));
    QCOMPARE(t.records[0].kind, mbus::ValueKind::Number);
    // 5 GJ = 5·10^9 J / 3600 = 1388888.88888889 Wh.
    QCOMPARE(t.records[0].numberText, QStringLiteral("1388888.88888889"));
    // An invalid BCD counter gives a Null value, but its four bytes are kept in raw.
    QCOMPARE(t.records[1].kind, mbus::ValueKind::Null);
    QCOMPARE(t.records[1].raw, Hex("AA 00 00 00"));
    QCOMPARE(t.records[1].quantity, QStringLiteral("Without unit"));

    // Cut short.
    t = mbus::Decode(Frame(8, Hex("73 01 00 00 00 00 00 05 6C 45 23")));
    // Fixed data cut short give an error and no records at all, not a partial list.
    QVERIFY(!t.error.isEmpty());
    QCOMPARE(t.records.size(), 0);
}

// The configuration word after the status byte: plain records unless it
// names an encryption mode and the data do not read as records.
void TstRecordDecoder::configuration_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("signature");
    // securityMode 0 means that no mode is reported.
    QTest::addColumn<int>("securityMode"); // 0: none reported

    const QString encrypted5 = QStringLiteral("the data are encrypted (security mode 5) and cannot be decoded here");
    // The signature column is the 16-bit configuration word after the status byte.
    QTest::newRow("zero") << Hex("7A 01 00 00 00 04 13 01 00 00 00") << 1 << QString() << 0 << 0;
    QTest::newRow("FF FF signature") << Hex("7A 01 00 FF FF 04 13 01 00 00 00") << 1 << QString() << 0xFFFF << 0;
    // Bytes 00 16 read least significant first give 0x1600. Mode 22 is not defined, so the data
    // are decoded as plain records.
    QTest::newRow("undefined mode 22") << Hex("7A 01 00 00 16 04 13 01 00 00 00") << 1 << QString() << 0x1600 << 0;
    QTest::newRow("maker's mode 1") << Hex("7A 01 00 00 01 04 13 01 00 00 00") << 1 << QString() << 0x0100 << 0;
    // An undefined mode with data that are not records gives an ordinary decoding error, and no
    // security mode is reported.
    QTest::newRow("undefined mode, data not records") << Hex("7A 01 00 00 1F A1 B2 C3 D4") << 0
                                                      << QStringLiteral("record at byte 11 cut short: a DIFE is missing") << 0x1F00 << 0;
    // Data under mode 5 that read fully as records are decoded as plain records.
    QTest::newRow("mode 5, plain records") << Hex("7A 01 00 10 05 04 13 01 00 00 00 02 5B 15 00") << 2 << QString() << 0x0510 << 0;
    QTest::newRow("mode 5, encrypted") << Hex("7A 01 00 10 05 A1 B2 C3 D4") << 0 << encrypted5 << 0x0510 << 5;
    QTest::newRow("mode 5, manufacturer data only") << Hex("7A 01 00 10 05 0F 01 02") << 0 << encrypted5 << 0x0510 << 5;
    // A trailing reserved DIF spoils the parse, so everything is reported as encrypted and no
    // records are kept.
    QTest::newRow("mode 5, records then garbage") << Hex("7A 01 00 10 05 04 13 01 00 00 00 3F") << 0 << encrypted5 << 0x0510 << 5;
    // Data starting with the filler bytes 2F 2F count as already decrypted.
    QTest::newRow("mode 7, decrypted") << Hex("7A 01 00 00 07 2F 2F 04 13 01 00 00 00") << 1 << QString() << 0x0700 << 0;
    QTest::newRow("mode 13, encrypted") << Hex("7A 01 00 00 0D 8F 12") << 0
                                        << QStringLiteral("the data are encrypted (security mode 13) and cannot be decoded here") << 0x0D00 << 13;
    // Under CI 76 the word is read most significant byte first: 05 10 gives 0x0510.
    QTest::newRow("CI 76, word most significant first") << Hex("76 12 34 56 78 50 B3 01 07 00 00 05 10 A1 B2") << 0 << encrypted5 << 0x0510 << 5;
}

void TstRecordDecoder::configuration()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    QFETCH(QString, error);
    QFETCH(int, signature);
    QFETCH(int, securityMode);
    const mbus::Telegram t = mbus::Decode(Frame(1, bytes));
    QCOMPARE(t.error, error);
    QCOMPARE(int(t.records.size()), records);
    QCOMPARE(*t.header.signature, signature);
    QCOMPARE(t.header.securityMode.value_or(0), securityMode);
    const QString json = mbus::ToJson(t);
    // The JSON carries "configuration" only for a nonzero word and "security_mode" only when a
    // mode is reported.
    QCOMPARE(json.contains(QStringLiteral("\"configuration\":")), signature != 0);
    QCOMPARE(json.contains(QStringLiteral("\"security_mode\":%1").arg(securityMode)), securityMode != 0);
    const QString text = mbus::ToText({t});
    // The text export prints the word as four upper-case hex digits: 0x0510 becomes "0510".
    QCOMPARE(text.contains(QStringLiteral(", configuration ") + QString::number(signature, 16).toUpper().rightJustified(4, QLatin1Char('0'))), signature != 0);
    QCOMPARE(text.contains(QStringLiteral(", security mode %1 (encrypted)").arg(securityMode)), securityMode != 0);
    // The inspector names the configuration word.
    QCOMPARE(t.spanAt(bytes[0] == char(0x76) ? 17 : 9)->what, QStringLiteral("Configuration"));
}

// CI 76: the header and every multi-byte data field most significant byte first.
void TstRecordDecoder::msbFirst()
{
    const mbus::Telegram t = mbus::Decode(Frame(7, Hex("76 12 34 56 78 50 B3 01 07 2A 00 00 00 "
                                                       "04 13 00 01 E2 40 03 13 FF FF FE 0E 06 00 00 12 34 56 78 "
                                                       "0A 5A F2 34 05 5B C1 AC 00 00 06 6D 00 35 2F 0B 1E 2D "
                                                       "03 6D 0B 1E 2D 0D FD 11 03 41 42 43 0D FD 0E C2 12 34 "
                                                       "0D 13 F0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 E8")));
    QCOMPARE(t.error, QString());
    QCOMPARE(*t.header.ci, 0x76);
    QCOMPARE(*t.header.id, QStringLiteral("12345678"));
    QCOMPARE(*t.header.manufacturer, QStringLiteral("TES"));
    QCOMPARE(*t.header.access, 0x2A);
    QStringList values;
    for (const mbus::Record &r : t.records)
        values << r.valueText();
    // For example, FF FF FE read most significant first is -2, which times 10^-3 gives -0.002. The
    // BCD 000012345678 at 10^3 Wh gives 12345678000.
    QCOMPARE(values, (QStringList{"123.456", "-0.002", "12345678000", "-23.4", "-21.5", "2025-05-15T11:30:45", "11:30:45",
                                  "ABC", "1234", "1"}));
    // Byte 6 is the CI and byte 7 starts the ID; both span meanings state the byte order.
    QCOMPARE(t.spanAt(6)->meaning, QStringLiteral("variable data respond, most significant byte first"));
    QVERIFY(t.spanAt(7)->meaning.contains(QStringLiteral("most significant byte first")));
}

void TstRecordDecoder::golden_data()
{
    QTest::addColumn<QString>("name");
    const QStringList files = QDir(DataDir()).entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name);
    // Fewer than 20 files means the data directory was not found, and the message shows the path
    // that was searched.
    QVERIFY2(files.size() >= 20, qPrintable(DataDir()));
    for (const QString &f : files)
        QTest::newRow(qPrintable(f)) << f.chopped(4);
}

void TstRecordDecoder::golden()
{
    QFETCH(QString, name);
    QString why;
    const std::optional<QByteArray> bytes = mbus::ParseHexText(ReadFile(DataDir() + QLatin1Char('/') + name + QStringLiteral(".hex")), &why);
    QVERIFY2(bytes, qPrintable(why));
    const QString expected = QString::fromUtf8(ReadFile(DataDir() + QLatin1Char('/') + name + QStringLiteral(".json")));
    QVERIFY2(!expected.isEmpty(), "each telegram has its JSON beside it");
    // Exact text comparison, including whitespace and newlines.
    QCOMPARE(mbus::ToJson(mbus::Decode(*bytes)), expected);
}

void TstRecordDecoder::spansCoverEveryByte_data()
{
    golden_data();
    // An extra row with an empty name stands for a five-byte short frame followed by one more
    // byte.
    QTest::newRow("short frame") << QString();
}

void TstRecordDecoder::spansCoverEveryByte()
{
    QFETCH(QString, name);
    QByteArray bytes = Hex("10 7B 05 80 16 99");
    if (!name.isEmpty())
        bytes = *mbus::ParseHexText(ReadFile(DataDir() + QLatin1Char('/') + name + QStringLiteral(".hex")));
    const mbus::Telegram t = mbus::Decode(bytes);
    // The spans must tile the input: the first starts at 0, each starts where the previous one
    // ended, and each is non-empty and labelled.
    int next = 0;
    for (const mbus::Span &s : t.spans) {
        QCOMPARE(s.pos, next);
        QVERIFY(s.len > 0);
        QVERIFY(!s.what.isEmpty());
        QVERIFY(s.record < int(t.records.size()));
        next = s.pos + s.len;
    }
    QCOMPARE(next, int(bytes.size()));
    // No span exists past the last byte.
    QCOMPARE(t.spanAt(int(bytes.size())), nullptr);
    // Each record's bytes are its spans.
    for (int i = 0; i < t.records.size(); ++i) {
        const mbus::Record &r = t.records[i];
        // Trailer records and records without raw bytes are not tied to spans here.
        if (r.trailer || r.raw.isEmpty())
            continue;
        QCOMPARE(bytes.mid(r.pos, r.raw.size()), r.raw);
        for (int p = r.pos; p < r.pos + r.raw.size(); ++p)
            QCOMPARE(t.spanAt(p)->record, i);
    }
}

void TstRecordDecoder::truncatedKeepsRecordsSoFar()
{
    const QByteArray full = *mbus::ParseHexText(ReadFile(DataDir() + QStringLiteral("/heat_kam.hex")));
    const mbus::Telegram whole = mbus::Decode(full);
    QCOMPARE(whole.error, QString());
    // Every proper prefix is tried, from the empty input up to one byte short.
    for (int n = 0; n < full.size(); ++n) {
        const mbus::Telegram t = mbus::Decode(full.left(n));
        QVERIFY2(!t.error.isEmpty(), qPrintable(QString::number(n)));
        QVERIFY(t.records.size() <= whole.records.size());
        for (int i = 0; i < t.records.size(); ++i)
            QCOMPARE(t.records[i].raw, whole.records[i].raw);
        // A record is listed as soon as its last byte is there (the link trailer is not needed).
        int complete = 0;
        for (const mbus::Record &r : whole.records)
            complete += r.pos + r.raw.size() <= n;
        QCOMPARE(int(t.records.size()), complete);
    }
}

void TstRecordDecoder::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("error");

    // Records decoded before the fault are kept; here one record comes before the reserved DIF.
    QTest::newRow("reserved DIF 3F") << Hex("78 04 13 01 00 00 00 3F 01 02") << 1 << QStringLiteral("byte 7: reserved DIF 3F");
    QTest::newRow("reserved DIF with extension 8F") << Hex("78 8F 00") << 0 << QStringLiteral("byte 1: reserved DIF 8F");
    QTest::newRow("DIFE missing") << Hex("78 04 13 01 00 00 00 84") << 1 << QStringLiteral("record at byte 7 cut short: a DIFE is missing");
    // Ten DIFEs are the limit, and the eleventh fails the record.
    QTest::newRow("eleven DIFEs") << Hex("78 84 80 80 80 80 80 80 80 80 80 80 00 13 01 00 00 00") << 0 << QStringLiteral("record at byte 1: more than 10 DIFEs");
    QTest::newRow("VIF missing") << Hex("78 04") << 0 << QStringLiteral("record at byte 1 cut short: the VIF is missing");
    QTest::newRow("VIFE missing") << Hex("78 04 93") << 0 << QStringLiteral("record at byte 1 cut short: a VIFE is missing");
    QTest::newRow("FD code missing") << Hex("78 04 FD") << 0 << QStringLiteral("record at byte 1 cut short: a VIFE is missing");
    QTest::newRow("eleven VIFEs") << Hex("78 04 93 A2 A2 A2 A2 A2 A2 A2 A2 A2 A2 22 01 00 00 00") << 0 << QStringLiteral("record at byte 1: more than 10 VIFEs");
    QTest::newRow("data cut short") << Hex("78 04 13 01 00") << 0 << QStringLiteral("record at byte 1 cut short: 4 data bytes needed, 2 left");
    QTest::newRow("LVAR length missing") << Hex("78 0D FD 11") << 0 << QStringLiteral("record at byte 1 cut short: the length byte of the variable data is missing");
    QTest::newRow("LVAR text cut short") << Hex("78 0D FD 11 05 41 42") << 0 << QStringLiteral("record at byte 1 cut short: 5 data bytes needed, 2 left");
    QTest::newRow("LVAR reserved length") << Hex("78 0D 13 FB 01 02") << 0 << QStringLiteral("record at byte 1: reserved variable length code FB");
    QTest::newRow("plain text cut short") << Hex("78 04 7C 05 41") << 0 << QStringLiteral("record at byte 1 cut short: the plain text unit needs 5 bytes");
    QTest::newRow("long header cut short") << Hex("72 78 56 34 12 43") << 0 << QStringLiteral("header cut short: 5 of 12 bytes");
    QTest::newRow("unknown CI") << Hex("A0 01 02 03") << 0 << QStringLiteral("unknown CI field A0");
    QTest::newRow("MSB-first CI cut short") << Hex("76 01 02 03") << 0 << QStringLiteral("header cut short: 3 of 12 bytes");
    QTest::newRow("MSB-first fixed data") << Hex("77 01 02 03") << 0 << QStringLiteral("CI 77: fixed data with the most significant byte first are not decoded");
    QTest::newRow("LVAR reserved F7") << Hex("78 0D 13 F7 01 02") << 0 << QStringLiteral("record at byte 1: reserved variable length code F7");
    QTest::newRow("LVAR reserved FA") << Hex("78 04 13 01 00 00 00 0D 13 FA") << 1 << QStringLiteral("record at byte 7: reserved variable length code FA");
    QTest::newRow("LVAR F6 cut short") << Hex("78 0D 13 F6 01 02") << 0 << QStringLiteral("record at byte 1 cut short: 64 data bytes needed, 2 left");
    QTest::newRow("LVAR F5 cut short") << Hex("78 0D 13 F5 01 02") << 0 << QStringLiteral("record at byte 1 cut short: 48 data bytes needed, 2 left");
    QTest::newRow("encrypted") << Hex("7A 22 00 10 05 A1 B2 C3 D4") << 0 << QStringLiteral("the data are encrypted (security mode 5) and cannot be decoded here");
    QTest::newRow("encrypted but decrypted") << Hex("7A 22 00 10 05 2F 2F 04 13 01 00 00 00") << 1 << QString();
    QTest::newRow("empty") << QByteArray() << 0 << QStringLiteral("no telegram bytes");
    QTest::newRow("acknowledgement") << Hex("E5") << 0 << QStringLiteral("single character E5 (acknowledgement): no data");
    QTest::newRow("short frame") << Hex("10 7B 05 80 16") << 0 << QStringLiteral("short frame (a request): no data");
    // Filler bytes produce no records and no error.
    QTest::newRow("fillers only") << Hex("78 2F 2F 2F") << 0 << QString();
    // 7F (global readout) is listed as a record.
    QTest::newRow("global readout") << Hex("78 7F") << 1 << QString();
    QTest::newRow("application error without code") << Hex("70") << 1 << QString();
    // 1F counts as a trailer record even with no bytes after it.
    QTest::newRow("more records follow, nothing after") << Hex("78 04 13 01 00 00 00 1F") << 2 << QString();
}

void TstRecordDecoder::malformed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    QFETCH(QString, error);
    const mbus::Telegram t = mbus::Decode(bytes);
    QCOMPARE(t.error, error);
    QCOMPARE(int(t.records.size()), records);
    if (!t.spans.isEmpty())
        QCOMPARE(t.spans.last().pos + t.spans.last().len, int(bytes.size()));
}

void TstRecordDecoder::frameFaults_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("error");

    // The frame is 15 bytes: 68, L, L, 68, then C, A and 7 user data bytes (L = 9), the checksum
    // and the stop byte.
    const QByteArray good = Frame(5, Hex("78 04 13 01 00 00 00"));
    QByteArray badSum = good;
    // The checksum is the next-to-last byte; adding one makes the frame say 9E while the bytes add
    // up to 9D.
    badSum[badSum.size() - 2] = char(badSum[badSum.size() - 2] + 1);
    QByteArray badStop = good;
    badStop[badStop.size() - 1] = char(0x17);
    QByteArray badL = good;
    // Index 2 is the second length byte.
    badL[2] = char(0x0A);
    QByteArray badStart = good;
    badStart[3] = char(0x69);

    QTest::newRow("good") << good << 1 << QString();
    // A checksum error is reported, but the record is still decoded.
    QTest::newRow("checksum") << badSum << 1 << QStringLiteral("checksum error: the frame says 9E, the bytes add up to 9D");
    QTest::newRow("stop byte") << badStop << 1 << QStringLiteral("the last byte is 17, not the stop byte 16");
    QTest::newRow("length bytes differ") << badL << 0 << QStringLiteral("the two length bytes differ (09, 0A)");
    QTest::newRow("second start byte") << badStart << 0 << QStringLiteral("the fourth byte is 69, not the start byte 68");
    QTest::newRow("bytes after the frame") << good + Hex("00 01") << 1 << QStringLiteral("2 bytes after the end of the frame");
    QTest::newRow("cut in the trailer") << good.left(good.size() - 1) << 1 << QStringLiteral("frame cut short: 14 of 15 bytes");
    // 12 bytes leave 3 of the 4 data bytes of the record at byte 7. Both faults are reported,
    // joined by "; ".
    QTest::newRow("cut in a record") << good.left(12) << 0 << QStringLiteral("frame cut short: 12 of 15 bytes; record at byte 7 cut short: 4 data bytes needed, 3 left");
    QTest::newRow("start only") << Hex("68 0A") << 0 << QStringLiteral("frame cut short after 2 bytes");
    QTest::newRow("L below 3") << Hex("68 02 02 68 08 05 0D 16") << 0 << QStringLiteral("L field 2: a long frame holds at least C, A and CI");
    // L = 3 holds only C, A and CI 72, so none of the long header is present.
    QTest::newRow("control frame") << Hex("68 03 03 68 08 05 72 7F 16") << 0 << QStringLiteral("header cut short: 0 of 12 bytes");
}

void TstRecordDecoder::frameFaults()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    QFETCH(QString, error);
    const mbus::Telegram t = mbus::Decode(bytes);
    QCOMPARE(t.error, error);
    QCOMPARE(int(t.records.size()), records);
}

void TstRecordDecoder::hexText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("blanks") << QByteArray("68 03 03 68") << Hex("68030368") << QString();
    QTest::newRow("lower case") << QByteArray("e5 0a ff") << Hex("E50AFF") << QString();
    QTest::newRow("CR LF lines") << QByteArray("68 03\r\n03 68\r\n") << Hex("68030368") << QString();
    QTest::newRow("tabs and runs") << QByteArray("\t6803 0368\n") << Hex("68030368") << QString();
    // '#' starts a comment only as the first non-blank character of a line.
    QTest::newRow("comment lines") << QByteArray("# a meter\n  # indented too\n01 02\n") << Hex("0102") << QString();
    // Empty text parses to no bytes, without an error.
    QTest::newRow("empty") << QByteArray("") << QByteArray() << QString();
    // Digits are grouped in runs between blanks, and a run of odd length is an error.
    QTest::newRow("odd digit run") << QByteArray("01 023") << QByteArray() << QStringLiteral("line 1: \"023\" is not a whole number of bytes (two hex digits a byte)");
    QTest::newRow("not hex") << QByteArray("01\n0G") << QByteArray() << QStringLiteral("line 2: 'G' is not a hex digit");
    QTest::newRow("hash after data") << QByteArray("01 # no") << QByteArray() << QStringLiteral("line 1: '#' is not a hex digit");
    QTest::newRow("0x prefix") << QByteArray("0x01") << QByteArray() << QStringLiteral("line 1: 'x' is not a hex digit");
    // A NUL is reported by its byte value.
    QTest::newRow("NUL byte") << QByteArray("01\0", 3) << QByteArray() << QStringLiteral("line 1: byte 00 is not a hex digit");
}

void TstRecordDecoder::hexText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QString why;
    const std::optional<QByteArray> got = mbus::ParseHexText(text, &why);
    QCOMPARE(why, error);
    // A result is present exactly when no error is reported.
    QCOMPARE(bool(got), error.isEmpty());
    if (got)
        QCOMPARE(*got, bytes);
}

void TstRecordDecoder::json()
{
    // Integer text gets ".0" appended so it reads as a JSON float; text with an exponent is kept
    // as it is.
    QCOMPARE(mbus::JsonNumber(QStringLiteral("12345")), QStringLiteral("12345.0"));
    QCOMPARE(mbus::JsonNumber(QStringLiteral("-0.5")), QStringLiteral("-0.5"));
    QCOMPARE(mbus::JsonNumber(QStringLiteral("1e+21")), QStringLiteral("1e+21"));
    QCOMPARE(mbus::JsonString(QStringLiteral("a\"b\\c\nd\x01")), QStringLiteral("\"a\\\"b\\\\c\\nd\\u0001\""));
    QCOMPARE(mbus::JsonString(QStringLiteral("del\x7F")), QStringLiteral("\"del\\u007f\""));

    // The example of the readout: energy in kWh becomes Wh; text records, nulls, the trailer.
    const mbus::Telegram t = mbus::Decode(Frame(5, Hex("72 78 56 34 12 43 04 01 04 00 00 00 00 04 06 39 30 00 00 "
                                                       "0D FD 11 02 22 41 0A 5A 12 AB 2F 1F 0A")));
    // The filler 2F yields no record. The trailer 1F becomes a record with only a function, the
    // bytes after it as raw, and more_records_follow. VIF 06 makes 12345 kWh into 12345000.0 Wh.
    QCOMPARE(mbus::ToJson(t),
             QStringLiteral("{\"header\":{\"address\":5,\"id\":\"12345678\",\"manufacturer\":\"ABC\",\"version\":1,"
                            "\"medium\":\"Heat (outlet)\",\"access\":0,\"status\":0},\n"
                            " \"records\":[\n"
                            "  {\"storage\":0,\"tariff\":0,\"subunit\":0,\"function\":\"instantaneous\",\"quantity\":\"Energy\","
                            "\"value\":12345000.0,\"unit\":\"Wh\",\"raw\":\"04 06 39 30 00 00\"},\n"
                            "  {\"storage\":0,\"tariff\":0,\"subunit\":0,\"function\":\"instantaneous\",\"quantity\":\"Customer\","
                            "\"value\":\"A\\\"\",\"unit\":\"\",\"raw\":\"0D FD 11 02 22 41\"},\n"
                            "  {\"storage\":0,\"tariff\":0,\"subunit\":0,\"function\":\"instantaneous\",\"quantity\":\"Flow temperature\","
                            "\"value\":null,\"unit\":\"°C\",\"raw\":\"0A 5A 12 AB\"},\n"
                            "  {\"function\":\"manufacturer specific\",\"raw\":\"0A\",\"more_records_follow\":true}\n"
                            " ],\n"
                            " \"error\":null}\n"));
    // The trailer also sets the telegram's own flag.
    QVERIFY(t.moreRecordsFollow);

    // CSV quotes fields with commas and quotes.
    const QString csv = mbus::ToCsv({t});
    // The header row names the eight columns in order.
    QVERIFY(csv.startsWith(QStringLiteral("storage,tariff,subunit,function,quantity,value,unit,raw\n")));
    // A field holding a quote is quoted, with the quote doubled; the empty unit stays an empty
    // field.
    QVERIFY(csv.contains(QStringLiteral("0,0,0,instantaneous,Customer,\"A\"\"\",,0D FD 11 02 22 41\n")));
    // The trailer row leaves storage, tariff, subunit, value and unit empty.
    QVERIFY(csv.contains(QStringLiteral(",,,manufacturer specific,Manufacturer specific,,,0A\n")));
}

void TstRecordDecoder::readoutJoinsTelegrams()
{
    const mbus::Telegram a = mbus::Decode(*mbus::ParseHexText(ReadFile(DataDir() + QStringLiteral("/multi_1.hex"))));
    const mbus::Telegram b = mbus::Decode(*mbus::ParseHexText(ReadFile(DataDir() + QStringLiteral("/multi_2.hex"))));
    QVERIFY(a.moreRecordsFollow);
    QVERIFY(!b.moreRecordsFollow);
    const QString json = mbus::ToJson(QList<mbus::Telegram>{a, b});
    // The joined JSON states how many telegrams were joined.
    QVERIFY(json.contains(QStringLiteral("\"telegrams\":2")));
    // Records of both telegrams appear in one list, four Volume records in all.
    QCOMPARE(json.count(QStringLiteral("\"quantity\":\"Volume\"")), 4);
    QVERIFY(json.contains(QStringLiteral("\"access\":1,")));
    QVERIFY(json.endsWith(QStringLiteral("\"error\":null}\n")));
    const QString text = mbus::ToText({a, b});
    QVERIFY(text.startsWith(QStringLiteral("address 3, ID 98765432, manufacturer SEN, version 16, medium Water, access 1, status 00\n")));
    // Each text record line starts with its storage number.
    QVERIFY(text.contains(QStringLiteral("storage 4  Volume: 4 m³\n")));
}

QTEST_MAIN(TstRecordDecoder)
#include "tst_recorddecoder.moc"
