// Simulated GMC-I energy meters with M-Bus: U118x and U12/13.
//
// U118x (kind "u118x", version 0x01, L = 0x4D; A[i] from the first 0x68):
//   19 04 6D clock                   25 44 ED 7E next due date (type F)
//   32 04 03 input energy, Wh (s32)  38 04 2B input power, W (s32)
//   44 44 6D due-date stamp          50 44 03 input energy at due date
//   56 84 40 03 output energy        63 84 40 2B output power
//   70 C4 40 03 output energy at due date
//   77 0F, 78 mode byte (bit 0 tariff 2 active, bit 1 energy flowing out,
//   bit 2 pulse output signals output energy), 79..80 reserved
// SND_UD CI 0x51: 01 7A aa, 0C 79 ID, 04 6D clock, 44 6D next due date
// (type F). CI 0x54 without data (freeze): the due-date values become the
// current ones, stamped with the clock.
//
// U12/13 (kind "u1213", version 0x0A). Two telegrams; 08 7E selects the long
// one, 48 7E the short one (SND_UD CI 0x51), the choice stays.
// Long telegram (L = 0x36 plus one for each 0xFB record):
//   19 04 6D clock                   25 04 22 operating hours (s32)
//   31 04 VIF energy (s32)           37 04 VIF power (s32)
//   43 02 FF 01 power-up counter     48 01 FD 17 error flags
//   52 04 7F last power-up (type F)
// Short telegram (L = 0x24 plus one for each 0xFB record):
//   19 44 6D due-date stamp          25 44 VIF energy at due date (s32)
//   31 44 ED 7E next due date (type F)  38 0F, 39 type byte (bits 0-2
//   U1281/U1287/U1289/U1381/U1387/U1389, bits 4-5 transformer)
// A VIF of 0xFB takes one extension byte before the value (0x00 MWh with
// one decimal, 0x28 MW with one decimal, ...), and every later record moves
// up by one. SND_UD CI 0x51: 01 7A aa, 0C 79 ID, 04 6D clock, 44 ED 7E next
// due date, 08 7E / 48 7E; CI 0x54 freezes as on the U118x.
//
// Keys besides the common ones: time (yyyy-MM-ddThh:mm, fixes the clock);
// U118x: mode (byte); U12/13: telegram (long or short), big (0/1: energy and
// power in MWh and MW with the 0xFB extension), type (byte at 39).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

namespace sim {

class U118xDevice : public Device {
public:
    U118xDevice();
    QString kind() const override { return QStringLiteral("u118x"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    tk::Clock clock;
    int32_t energyIn = 1234567, powerIn = 2345, energyOut = 76543, powerOut = 0;  // Wh, W
    int32_t dueEnergyIn = 1000000, dueEnergyOut = 70000;
    QDateTime dueStamp{QDate(2025, 12, 31), QTime(23, 59)};
    QDateTime nextDue{QDate(2026, 12, 31), QTime(23, 59)};
    uint8_t mode = 0x01;
    int freezes = 0;
};

class U1213Device : public Device {
public:
    U1213Device();
    QString kind() const override { return QStringLiteral("u1213"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    tk::Clock clock;
    bool longTelegram = true;
    bool big = false;            // MWh / MW through the 0xFB extension
    int32_t energy = 123456;     // kWh with 2 decimals (big: MWh with 1 decimal)
    int32_t power = 4321;        // W (big: MW with 1 decimal)
    int32_t dueEnergy = 100000;
    int32_t hours = 8760;
    uint16_t powerUps = 17;
    uint8_t errorFlags = 0x05;
    uint8_t type = 0x11;         // U1287, Ct,Vt adjustable
    QDateTime lastPowerUp{QDate(2026, 1, 2), QTime(3, 4)};
    QDateTime dueStamp{QDate(2025, 12, 31), QTime(23, 59)};
    QDateTime nextDue{QDate(2026, 12, 31), QTime(23, 59)};
    int freezes = 0;
};

} // namespace sim
