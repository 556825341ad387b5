// The device kinds: one row per identification number with how the device is
// recognised (its entries of the identification table and its rules, see
// shell/core/identify.h), the type text the identity field shows, the tab
// sheets the device's pages live on and the page family that owns its connect
// step. The connect operation, the bus scan and tessam-cli all read these
// rows; nothing else spells a type text or an identification rule.
//
// The table is pure data (no widgets): the page families bind their connect
// steps to the family names where the pages are assembled (shell/pageregistry).
#pragma once

#include "shell/core/identify.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <span>

struct TDeviceKind {
    int number = 0;                       // identification number 0..31
    QString (*type)(uint8_t version) = nullptr; // type text; the version picks a variant
    QList<int> tabs;                      // TabSheet numbers, the one in front first
    const char *family = "";              // page family whose connect step runs
    QList<TIdentKey> table;               // its entries of the identification table
    QList<TIdentRule> rules;              // its identification rules
};

// All rows, by identification number (0 = unknown device, 1..31).
std::span<const TDeviceKind> DeviceKinds();

// The row of an identification number, nullptr when there is none.
const TDeviceKind *FindDeviceKind(int number);

// Type text of an identification number as the connect shows it; "EN1434"
// for an unknown device (0), empty for a number without a row.
QString DeviceTypeText(int number, uint8_t version);
