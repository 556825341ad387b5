// Simulated Quenta4: the maker's four-channel status module.
// Answer: fixed header, then 01 FD 1B and the input-state byte (bit 0 =
// input 1 .. bit 3 = input 4, set = contact closed); L = 0x13.
// Writes: primary address (01 7A), ID and medium (07 79); 0F 55 sets write
// protection (status bit 7), after which writes are refused.
#pragma once

#include "sim/device.h"

namespace sim {

class Quenta4Device : public Device {
public:
    Quenta4Device();
    QString kind() const override { return QStringLiteral("quenta4"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint8_t inputs = 0x05;
};

} // namespace sim
