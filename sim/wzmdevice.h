// Simulated NZR WZ M-Bus heat meter (manufacturer "NZR", version 0x01,
// L 0x3F). Telegram (A[i] counted from the first 0x68):
//   19 0C VIF energy (4 BCD)          25 0B VIF volume (3 BCD)
//   30 02 VIF return temp. (s16)      34 02 VIF flow temp. (s16)
//   38 02 VIF temp. difference (s16)  42 0B VIF power (3 BCD)
//   47 03 VIF volume flow (24-bit)    52 4C VIF energy at due date (4 BCD)
//   58 0C 78 fabrication number       64 0F, 65 read interval, 66 readouts
// Status byte: bit 6 set when the ID was written by hand (clear: the ID
// follows the fabrication number), 5 EEPROM error, 4 communication error,
// 3 device error. The readout count goes up with every answer.
//
// SND_UD CI 0x51: 01 7A aa; 0C 79 ID (the ID is then kept by hand);
// 0F 01 11 takes the fabrication number as ID; 0F 02 nn sets the read
// interval.
//
// Kind "wzm"; keys: energy, volume, rtemp, ftemp, dtemp (signed), power,
// flow, dueenergy, fab, interval, readouts, manualid (0/1), errors (status
// bits 3..5 as a byte).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

namespace sim {

class WzmDevice : public Device {
public:
    WzmDevice();
    QString kind() const override { return QStringLiteral("wzm"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint32_t energy = 12345678;   // kWh, 8 digits (VIF 0x06)
    uint32_t volume = 1234;       // 6 digits, m^3 with 2 decimals (VIF 0x14)
    int16_t returnTemp = 452;     // 0.1 °C (VIF 0x5E)
    int16_t flowTemp = 705;       // 0.1 °C (VIF 0x5A)
    int16_t difference = 2530;    // 0.01 K (VIF 0x61)
    uint32_t power = 123;         // 6 digits, kW with 1 decimal (VIF 0x2D)
    uint32_t flow = 25;           // m^3/h with 2 decimals (VIF 0x3C)
    uint32_t dueEnergy = 11000000;
    uint32_t fabNo = 55667788;
    uint8_t interval = 15;
    uint8_t readouts = 0;
    bool manualId = false;        // status bit 6
};

} // namespace sim
