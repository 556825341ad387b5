// Simulated NZR NDWH: a two-tariff electricity meter with an M-Bus port.
//
// Telegram (A[i] from the first 0x68), L = 0x1D:
//   19 8C 10 VIF low-tariff counter (4 BCD, 22..25)
//   26 8C 20 VIF high-tariff counter (4 BCD, 29..32)
// Status bits 7, 6, 5: wrong current direction, phase error, EEPROM error.
// SND_UD CI 0x51: 01 7A aa new primary address, 0C 79 new identification
// number, 07 79 ID and medium; other records are acknowledged and ignored.
//
// Kind "ndwh"; keys besides the common ones: low, high (counters, 8 digits),
// vif (both counters' VIF, default 0x05 = kWh with one decimal), vifhigh
// (the high-tariff counter's VIF alone).
#pragma once

#include "sim/device.h"

namespace sim {

class NdwhDevice : public Device {
public:
    NdwhDevice();
    QString kind() const override { return QStringLiteral("ndwh"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint8_t vifLow = 0x05, vifHigh = 0x05;
    uint32_t lowTariff = 1234567;
    uint32_t highTariff = 7654321;
};

} // namespace sim
