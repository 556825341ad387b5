// Simulated SX642 M-Bus interface (manufacturer "NEO") of a Siemens 2WR4
// heat meter, with two pulse counter inputs and a timer. It has two
// telegrams: the heat meter's (first) and, for the next REQ_UD2 after an
// SND_UD CI 0x51 without data, the interface's own (second).
// First telegram, full layout (L 0x4A; A[i] counted from the first 0x68):
//   19 0C 06 energy (4 BCD)           25 0C 14 volume (4 BCD)
//   31 0A 5A flow temp. (2 BCD)       35 0A 5E return temp. (2 BCD)
//   39 0B 3B volume flow (3 BCD)      44 0B 2D power (3 BCD)
//   49 0B 27 operating days (3 BCD)   54 42 6C due date (type G)
//   58 0C 78 meter ID number (4 BCD)  64 4C 06 energy at the due date
//   70 4C 14 volume at the due date   76 0F, then at A[L+3] the error byte
//   (bit 0 F0, 1 F1, 2 F2, 3 temperature error, 4 power error)
// Older firmware sends shorter or longer first telegrams: L 0x1E (energy and
// volume only), 0x3B (up to the due date), 0x4C and 0x5B (full layout, longer
// manufacturer block); the error byte always ends the user data.
// Second telegram (L 0x24; very old firmware L 0x23 with a 3-byte timer):
//   19 84 40 VIF counter 1 (32-bit)   26 84 80 40 VIF counter 2 (32-bit)
//   34 04 7F timer (32-bit)  or  34 03 7F timer (24-bit)
// SND_NKE makes the interface read the heat meter again (counted; the energy
// goes up by one).
//
// SND_UD CI 0x51: 01 7A aa; 0C 79 ID; 84 40 xx counter 1; 84 80 40 xx
// counter 2 (any VIF: the interface keeps its units); 04 7F / 03 7F timer.
//
// Kind "sx642"; keys: firstl (0x1E, 0x3B, 0x4A, 0x4C, 0x5B), old (0/1: second
// telegram with L 0x23), energy, volume, errors, counter1, counter2, vif1,
// vif2, timer.
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

namespace sim {

class Sx642Device : public Device {
public:
    Sx642Device();
    QString kind() const override { return QStringLiteral("sx642"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    void linkReset() override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint8_t firstL = 0x4A;
    bool oldTimer = false;           // second telegram with L 0x23
    uint32_t energy = 4711;          // kWh, 8 digits
    uint32_t volume = 98765;         // m^3 with 2 decimals, 8 digits
    uint16_t flowTemp = 612, returnTemp = 405;  // 0.1 °C, 4 digits
    uint32_t volumeFlow = 1250;      // l/h, 6 digits
    uint32_t power = 231;            // kW with 1 decimal, 6 digits
    uint32_t operatingDays = 1461;
    QDate dueDate{2025, 9, 30};
    uint32_t meterId = 64200001;
    uint32_t dueEnergy = 4000, dueVolume = 90000;
    uint8_t errors = 0x09;
    uint32_t counter1 = 123456, counter2 = 4000000000U;
    uint8_t vif1 = 0x13, vif2 = 0x14;
    uint32_t timer = 3600;
    bool secondNext = false;         // the next answer is the second telegram
    int refreshes = 0;               // SND_NKE received
};

} // namespace sim
