// Device kinds of the simulator, by the names used in --device KIND:key=value,...
//
// Adding a device family: write its model (a sim::Device subclass in
// sim/<family>.h/.cpp) and add one line to the table in sim/registry.cpp.
#pragma once

#include "sim/device.h"

#include <QList>
#include <QString>
#include <memory>

namespace sim {

struct DeviceKind {
    QString name;                              // "en13757"
    QString help;                              // one line for --help
    std::unique_ptr<Device> (*create)();       // a device with its defaults
};

const QList<DeviceKind> &DeviceKinds();

// Splits "KIND:key=value,key=value" (the part after ':' may be empty).
bool ParseDeviceText(const QString &text, QString *kind, Params *params, QString *error);

// Creates and configures a device from "KIND:key=value,..."; nullptr with a message in
// *error for an unknown kind, an unknown key, a bad value or an unreadable file.
std::unique_ptr<Device> CreateDevice(const QString &text, QString *error);

} // namespace sim
