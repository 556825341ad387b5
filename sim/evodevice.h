// Simulated Maddalena Evo water meter (manufacturer "MAD", version
// 0x33..0x3F, L 0xD2). Telegram (A[i] counted from the first 0x68):
//   19 0E 78 fabrication number (6 BCD)     27 04 6D clock (type F)
//   33 04 13 counter (32-bit)               39 04 93 3C backward volume (32-bit)
//   46 44 13 due-date counter (32-bit)      52 42 6C due date (type G)
//   56 + 12k (k = 0..11) monthly values, newest first: storage 2 + k,
//      DIF DIFE 6C date (G), then DIF DIFE 13 volume (32-bit)
//  200 42 EC 7E next due date (G)           205 0F, 208 period (0 yearly,
//  1 monthly), 212 alarm flags (bit 7 pipe burst, 6 pipe burst before,
//  5 firmware checksum error, 4 no consumption, 3 no consumption before),
//  213 backward flags (bit 7 backward volume, 6 backward volume before)
// Status byte bits 2, 3, 4: battery, permanent and temperature error.
//
// SND_UD CI 0x51: 01 7A aa; 07 79 ID FF FF FF medium; 04 6D clock; then
// manufacturer records, each 0F and a command: 03 + fabrication number
// (6 BCD), 05 + next due date (G) + period, 06 + counter (32-bit), 04 resets
// the alarms (the "before" flags stay), 07 resets the backward volume.
//
// Kind "evo"; keys: fab (12 digits), counter, backward, duecounter, due,
// nextdue (yyyy-MM-dd), period, alarms (byte at 212), backflags (byte at
// 213), errors (status bits 2..4), time (yyyy-MM-ddThh:mm fixes the clock).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

#include <array>

namespace sim {

class EvoDevice : public Device {
public:
    EvoDevice();
    QString kind() const override { return QStringLiteral("evo"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint64_t fabNo = 123456789012ULL;
    uint32_t counter = 4294967290U;
    uint32_t backward = 17;
    uint32_t dueCounter = 250000;
    QDate dueDate{2025, 12, 31};
    QDate nextDue{2027, 1, 15};
    uint8_t period = 1;
    uint8_t alarms = 0xC8;
    uint8_t backFlags = 0x80;
    std::array<uint32_t, 12> monthly{};  // newest first
    QDate newestMonth{2026, 3, 1};
    QList<QByteArray> commands;          // manufacturer commands received
    tk::Clock clock;

private:
    void command(const QByteArray &cmd);
};

} // namespace sim
