// Device identification from the fixed header of a REQ_UD2 answer:
// manufacturer code, version ("generation") and the frame's L field.
// The result selects the page(s) the connect operation shows (0 = unknown).
#pragma once

#include <QString>
#include <array>
#include <cstdint>

struct TIdentEntry {
    uint16_t number;           // identification number (dispatch selector)
    const char *manufacturer;  // three letters, compared with ManufText
    uint8_t version;           // compared in its high nibble only
    uint8_t length;            // compared with the L field (not for "KBR")
    const char *name;          // label of the entry (UTF-8), not displayed
};

// The identification table, in search order.
extern const std::array<TIdentEntry, 26> IdentificationTable;

// First table entry whose manufacturer equals manuf, whose version has the same
// high nibble as version and (unless manuf is "KBR") whose length equals lField;
// its number, or 0 when no entry matches.
int IdentifyByTable(const QString &manuf, uint8_t version, uint8_t lField);

// The table search followed by the identification rules: the full
// identification number 0..31 of a device.
int IdentifyDevice(const QString &manuf, uint8_t version, uint8_t lField);
