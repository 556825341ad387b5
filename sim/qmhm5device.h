// Simulated Qundis QMHM5: the M-Bus module of a Qundis heat meter. It answers
// under two identification numbers, the meter's own and the one whose least
// significant byte is one higher (plain binary increment), each a slave of
// its own with primary address, medium, status and telegram configuration.
// A master selects one of them by secondary address (CI 0x52 to 253) and
// talks to 253; at its primary address or at 254 the first one answers.
//
// Telegram (A[i] counted from the first 0x68), L = 0xDC:
//   19 0C VIF energy (4 BCD)          25 0C VIF volume (4 BCD)
//   31 04 6D clock (type F)           37 02 FD 17 error flags (2 bytes)
//   42 02 27 operating days (2)       46 0C 78 fabrication number (4 BCD)
//   52 8C 10 06 tariff 1 energy       59 8C 20 06 tariff 2 energy
//   66 04 22 operating hours (4)      72 34 22 hours in error state (4)
//   78 01 FD 0C module version (1)    82 03 VIF volume flow (3 bytes binary)
//   87 02 VIF flow temp. (s16)        91 02 VIF return temp. (s16)
//   95 02 VIF difference temp. (s16)  99 04 VIF power (4 bytes binary)
//  105 4C VIF energy at due date      111 42 6C due date (type G)
//  115 82 01 6C date of the monthly list (type G)
//  120 02 FD 3A readout counter (2)   125 03 74 seconds since readout (3)
//  130 + 7k (k = 0..12) DIF DIFE VIF monthly energy (4 BCD), oldest first
//  221 0F, 222 configuration word (low, high)
// In host mode (no meter connected, medium 0x0F) the telegram holds only the
// clock: 19 04 6D clock, 25 0F, 26 configuration word (L = 0x18), and the
// second identification number does not answer.
//
// SND_UD CI 0x51 to the selected (or addressed) slave:
//   01 7A aa          new primary address
//   0F 02 7A AD 00    open the data telegram (acknowledged, counted)
//   0F 02 78 lo hi    new configuration word
// Other data is acknowledged and ignored. The module keeps its full layout
// whatever the configuration word says: the word is stored and reported.
//
// Kind "qmhm5"; keys besides the common ones (which describe the first
// slave): address2, status2, medium2, energy, volume, config (0x....),
// host (0/1), time (yyyy-MM-ddThh:mm, fixes the clock).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

#include <QDate>
#include <array>
#include <cstdint>

namespace sim {

class Qmhm5Device : public Device {
public:
    // Values of one slave. The first slave's primary address, medium and
    // status are the Device fields; address2, medium2, status2 the second's.
    struct Slave {
        uint16_t config = 0x00AD;
        uint8_t energyVif = 0x06;    // kWh
        uint32_t energy = 12345;     // 8 decimal digits
        uint8_t volumeVif = 0x14;    // m^3 with 2 decimals
        uint32_t volume = 67890;
        uint32_t fabNo = 87654321;
        uint8_t flowVif = 0x3B;      // l/h
        uint32_t flow = 1234;        // 24 bits
        uint8_t flowTempVif = 0x59;  // degrees C with 2 decimals
        int16_t flowTemp = 6543;
        uint8_t returnTempVif = 0x5D;
        int16_t returnTemp = 4321;
        uint8_t diffTempVif = 0x61;  // K with 2 decimals
        int16_t diffTemp = 2222;
        uint8_t powerVif = 0x2B;     // W
        uint32_t power = 5678;
        uint32_t dueEnergy = 11111;
        QDate dueDate{2025, 12, 31};
        QDate monthDate{2026, 2, 28};
        std::array<uint32_t, 13> monthly{}; // oldest first
        int openCount = 0;           // "open data" commands received
    };

    Qmhm5Device();
    QString kind() const override { return QStringLiteral("qmhm5"); }
    bool hasAddress(uint8_t a) const override;
    QByteArray answerUD2() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool matchesSelection(const QByteArray &data) const override;
    void linkReset() override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    // The slaves: 0 answers under `id`, 1 under id2().
    Slave &slave(int i) { return m_slaves[size_t(i)]; }
    uint32_t id2() const { return (id & 0xFFFFFF00u) | ((id + 1) & 0xFFu); }
    uint8_t address2 = 1;
    uint8_t medium2 = 0x0B;  // cooling load (inlet)
    uint8_t status2 = 0;
    bool hostMode() const { return medium == 0x0F; }
    int selectedSlave() const { return m_selected; }
    tk::Clock clock;

    // The answer of slave i (a complete long frame).
    QByteArray frameOf(int i);

private:
    int target() const;  // slave addressed by the request being handled, -1: none
    std::array<Slave, 2> m_slaves;
    mutable int m_selected = 0;
};

} // namespace sim
