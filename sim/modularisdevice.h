// Simulated NZR Modularis water meter (manufacturer "NZR", version 0x01,
// L 0x34). Telegram (A[i] counted from the first 0x68):
//   19 0C 13 counter (4 BCD)          25 04 6D clock (type F)
//   31 42 6C due date (type G)        35 4C 13 due-date counter (4 BCD)
//   41 42 EC 7E next due date (G)     46 0C 78 fabrication number (4 BCD)
//   52 0F, 53 pulse multiplier (2 bytes), 55 reserved
// Status byte: bit 1 write protection, 3 device error, 4 communication
// error, 5 EEPROM error, 6 manipulation.
//
// SND_UD CI 0x51: 01 7A aa; 07 79 ID FF FF FF medium; 44 13 counter (4 BCD);
// 04 6D clock; 42 6C due date; 42 EC 7E next due date; 0F 55 sets the write
// protection, after which counter, clock and dates are no longer taken
// (address and ID still are).
//
// Kind "modularis"; keys: counter, due, duecounter, nextdue (yyyy-MM-dd),
// fab (8 digits 0-9, A-F), multiplier, protect (0/1), errors (status bits 3..6 as a byte),
// time (yyyy-MM-ddThh:mm fixes the clock).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

namespace sim {

class ModularisDevice : public Device {
public:
    ModularisDevice();
    QString kind() const override { return QStringLiteral("modularis"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint32_t counter = 12345678;     // 8 decimal digits
    QDate dueDate{2025, 12, 31};
    uint32_t dueCounter = 12000000;
    QDate nextDue{2026, 12, 31};
    uint32_t fabNo = 0x98765432;  // 8 digits as written (hex digits kept)
    uint16_t multiplier = 1000;
    bool writeProtected = false;   // status bit 1
    tk::Clock clock;
};

} // namespace sim
