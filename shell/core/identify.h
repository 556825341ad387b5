// Device identification from the fixed header of a REQ_UD2 answer:
// manufacturer code, version ("generation") and the frame's L field.
// The result selects the page(s) the connect operation shows (0 = unknown).
//
// How a device is recognised is part of its row in the device kinds
// (shell/core/devicekinds.cpp): its entries of the identification table and
// its rules, each rule with its place in the identification order. This file
// holds the shapes of both and the search that runs them in that order.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <initializer_list>

// One entry of the identification table.
struct TIdentEntry {
    uint16_t number = 0;              // identification number (dispatch selector)
    const char *manufacturer = "";    // three letters, compared with ManufText
    uint8_t version = 0;              // compared in its high nibble only
    uint8_t length = 0;               // compared with the L field (not for "KBR")
    const char *name = "";            // label of the entry (UTF-8), not displayed
};

// An entry as a device kind's row writes it (the number is the row's).
struct TIdentKey {
    const char *manufacturer;
    uint8_t version;
    uint8_t length;
    const char *name;
};

// The header fields a rule looks at.
struct TIdentHeader {
    QString manuf;
    uint8_t version = 0;
    uint8_t l = 0;

    bool is(const char *m) const { return manuf == QLatin1String(m); }
    bool isOneOf(std::initializer_list<const char *> ms) const;
    bool versionIn(uint8_t lo, uint8_t hi) const { return version >= lo && version <= hi; }
    bool lOneOf(std::initializer_list<uint8_t> ls) const;
};

// A rule that recognises a device the table does not (or not alone).
struct TIdentRule {
    enum Effect {
        FillIn,    // names the device only when nothing earlier in the order did
        Overrides, // names the device whatever was found earlier in the order
    };
    int order = 0; // place in the identification order; the table's search is 0
    Effect effect = FillIn;
    bool (*applies)(const TIdentHeader &h) = nullptr;
};

// The identification table, in search order (the kinds' entries by number).
const QList<TIdentEntry> &IdentificationTable();

// First table entry whose manufacturer equals manuf, whose version has the same
// high nibble as version and (unless manuf is "KBR") whose length equals lField;
// its number, or 0 when no entry matches.
int IdentifyByTable(const QString &manuf, uint8_t version, uint8_t lField);

// The table search followed by every kind's rules in their order: the full
// identification number 0..31 of a device.
int IdentifyDevice(const QString &manuf, uint8_t version, uint8_t lField);
