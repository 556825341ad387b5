// Simulated MBusW water meter (manufacturer "MEH", version with bit 4 set).
// Its standard telegram holds the counter and the clock only (L 0x1B); after
// SND_UD CI 0x51 with the one byte 7F the next REQ_UD2 is answered with the
// full telegram (L 0xBD), then the standard one again:
//   19 0C 13 counter (4 BCD)          25 04 6D clock (type F)
//   31 CC 00 13 due-date counter      38 C2 00 6C due date (type G)
//   43 C2 0F EC 7E next due date (G)
//   49 + 12k (k = 0..11) the monthly values, newest first: storage 2 + k,
//      DIF DIFE 6C date (G), then DIF DIFE 13 volume (4 BCD)
// Status byte bits 2, 3, 4: battery, permanent and temperature error.
//
// SND_UD CI 0x51: 01 7A aa; 07 79 ID FF FF FF medium; 0C 13 counter (BCD);
// 04 6D clock; C2 0F EC 7E next due date.
//
// Kind "mbusw"; keys: counter, duecounter, due, nextdue (yyyy-MM-dd),
// errors (status bits 2..4 as a byte), time (yyyy-MM-ddThh:mm fixes the clock).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

#include <array>

namespace sim {

class MBusWDevice : public Device {
public:
    MBusWDevice();
    QString kind() const override { return QStringLiteral("mbusw"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint32_t counter = 123456;       // litres, 8 digits
    uint32_t dueCounter = 100000;
    QDate dueDate{2025, 12, 31};
    QDate nextDue{2026, 12, 31};
    std::array<uint32_t, 12> monthly{};  // newest first
    QDate newestMonth{2026, 3, 1};
    bool fullTelegram = false;           // the next answer is the full one
    tk::Clock clock;
};

} // namespace sim
