// Simulated ENDYS analog input modules: AN (4..20 mA / 0..20 mA input) and
// ANI (the same with a counter that integrates the current, and an optional
// extended telegram with a load profile).
//
// AN (kind "endysan", medium 0x19), A[i] from the first 0x68:
//   version above 0x10 (L = 0x13):  19 02 7F last measurement (21..22)
//   version 0x10 and below (L = 0x14): 19 02 FF 00 last measurement (22..23)
// ANI (kind "endysani", version 0x44):
//   standard telegram (L = 0x1C): 19 04 VIF counter (u32, 21..24),
//     25 02 7F last measurement (27..28), 29 01 7F factor (31)
//   extended telegram (L = 0x73): 19 04 VIF counter, 25 0F, 26 time stamp,
//     27..118 load profile: 46 values of 16 bits, low byte first
//   An application reset (CI 0x50) switches the ANI to the standard telegram.
// Status: bit 7 write protection, bit 6 set: 4..20 mA (clear: 0..20 mA),
// bit 5 line break, bit 4 permanent error, bit 3 temporary error.
// SND_UD CI 0x51: 01 7A aa; 07 79 ID, manufacturer, version, medium;
// 0F 55 write protection on; 0F 44 mode 4..20 mA; 0F 22 mode 0..20 mA;
// ANI: 0F 56 + 5 bytes new counter value (low byte first).
//
// Keys besides the common ones: value (last measurement), protect (0/1),
// mode4 (0/1); ANI: counter, factor, extended (0/1).
#pragma once

#include "sim/device.h"

#include <array>

namespace sim {

class EndysDevice : public Device {
public:
    explicit EndysDevice(bool integrating);
    QString kind() const override { return m_ani ? QStringLiteral("endysani") : QStringLiteral("endysan"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool applicationReset(int subCode) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    bool writeProtected() const { return status & 0x80; }
    bool mode4to20() const { return status & 0x40; }

    uint16_t value = 12345;       // last measurement
    uint64_t counter = 987654;    // ANI, 40 bits kept, 32 sent
    uint8_t counterVif = 0x06;    // ANI: kWh
    uint8_t factor = 25;          // ANI
    bool extended = false;        // ANI: telegram with load profile
    uint8_t stamp = 7;            // ANI: time stamp of the load profile
    std::array<uint16_t, 46> profile{};
    int resets = 0;

private:
    bool m_ani;
};

class EndysAnDevice : public EndysDevice {
public:
    EndysAnDevice() : EndysDevice(false) {}
};
class EndysAniDevice : public EndysDevice {
public:
    EndysAniDevice() : EndysDevice(true) {}
};

} // namespace sim
