// Simulated EHZ electricity meter with M-Bus module (manufacturer "EMH",
// version 0x09). It has two telegrams: the readings (L 0x36) and, for the
// next REQ_UD2 after an SND_UD CI 0x51 without data, the settings (L 0x1F).
// Readings (A[i] counted from the first 0x68):
//   19 04 6D system time (type F)     25 04 22 operating hours (32-bit)
//   31 04 VIF energy (32-bit; VIF 03 Wh or 06 kWh)
//   37 04 VIF power (32-bit; VIF 2B W or 2E kW)
//   43 02 FB 76 power fails (16-bit)  48 01 FD 17 EEPROM error bits
//   (0 write, 1 read, 2 checksum)     52 44 6D last power-up (type F)
// Settings:
//   19 02 FD 60 transformer factor    24 01 7F frequency divider (1, 10, 100)
//   27 02 7F averaging duration (1/100 s)
//   31 02 VIF starting power (16-bit; VIF 2B W or 2E kW)
//
// SND_UD CI 0x51 with records, each the same header as in the telegrams:
// 01 7A aa; 0C 79 ID; 04 6D; 04 22; 04 03 / 04 06; 02 FB 76; 02 FD 60;
// 01 7F; 02 7F; 02 2B / 02 2E.
//
// Kind "ehz"; keys: hours, energy, energyvif, power, powervif, fails,
// eeprom, transformer, divider, averaging, startpower, startvif,
// time and powerup (yyyy-MM-ddThh:mm; time fixes the clock).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

namespace sim {

class EhzDevice : public Device {
public:
    EhzDevice();
    QString kind() const override { return QStringLiteral("ehz"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint32_t hours = 12345;
    uint32_t energy = 2147483647;
    uint8_t energyVif = 0x06;
    uint32_t power = 1500;
    uint8_t powerVif = 0x2B;
    uint16_t powerFails = 7;
    uint8_t eeprom = 0x05;
    QDateTime lastPowerUp{QDate(2026, 3, 14), QTime(6, 30)};
    uint16_t transformer = 200;
    uint8_t divider = 10;
    uint16_t averaging = 500;
    uint16_t startPower = 32767;
    uint8_t startVif = 0x2E;
    bool settingsNext = false;       // the next answer is the settings telegram
    tk::Clock clock;
};

} // namespace sim
