// Constant lists and tables shared by the pages: media, counter units and the
// VIF unit table, with the conversions between list indexes and wire bytes.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// 65 entries: index = medium code 0..63, index 64 for every code of 64 and above.
const QStringList &MediumListLong();
// 27 entries: codes 0..25, index 26 for every code above.
const QStringList &MediumListShort();
// List index for a medium byte.
int MediumIndexLong(uint8_t medium);   // min(medium, 64)
int MediumIndexShort(uint8_t medium);  // min(medium, 26)

// 34 entries: index 0..31 is the VIF of the same number, 32 "HCA" (VIF 0x6E),
// 33 "Any VIF" (VIF 0x7E).
const QStringList &CounterUnitList();
constexpr int kNoUnit = 34; // VifToUnitIndex result that selects no entry
uint8_t UnitIndexToVif(int index); // 32 -> 0x6E, 33 -> 0x7E, others unchanged
int VifToUnitIndex(uint8_t vif);   // < 0x20 same, 0x6E -> 32, 0x7E -> 33, else kNoUnit

// One row of the VIF unit table (VIF 0x00..0x7F).
struct TVifUnit {
    QString unit;      // "kWh", "m^3/h", "°C", "(HCA)", or empty
    int8_t decimals;   // digits after the point; -1: append one "0"
    QString factor;    // value of one count: "0,001" .. "10", empty without unit
    uint8_t exponent;  // VIF low 3 bits (8-entry groups), low 2 bits (4-entry groups), else 0
};
const std::array<TVifUnit, 128> &VifUnitTable();
// The row of a VIF; the extension bit (0x80) is ignored.
const TVifUnit &VifUnit(uint8_t vif);

// BCD digits as a number for the VIF: "." before the last d digits when the
// VIF's decimals d >= 1 (left-padded with "0" so that one digit precedes the
// point), one "0" appended when d = -1. No unit.
QString VifNumberText(const QString &digits, uint8_t vif);
// VifNumberText, a blank and the unit text (just the number without unit).
QString VifValueText(const QString &digits, uint8_t vif);
