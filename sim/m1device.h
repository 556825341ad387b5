// Simulated Tallux M1: the single-channel pulse adapter, "KBR".
//
// Answer (A[i] counted from the first 0x68):
//   19 06 VIF  21..26 counter, 48-bit binary, low byte first
// generation 7 and above (L = 0x1B):
//   27 0F 01   29 multiplier, 30 divider (binary)
// below generation 7 (L = 0x1C):
//   27 02 VIF|80 28   30..31 multiplier (16-bit, low byte first)
// Status byte: bit 7 write protection, bit 3 permanent error, bit 2 EEPROM error.
//
// Writes (SND_UD CI 0x51): 01 7A address; 07 79 ID FF FF FF medium;
// 06 VIF counter (48 bit); generation 7 and above 0F 01 multiplier divider,
// below 7 02 VIF|80 28 multiplier 00; 0F 55 sets the write protection, after
// which counter and multiplier writes are ignored.
//
// Kind "m1"; keys besides the common ones: counter (decimal, below 2^48),
// mult (0..255), div (1..255), unit (VIF, 0x00..0x7F), protect (0/1),
// permanent (0/1), eeprom (0/1).
#pragma once

#include "sim/device.h"

namespace sim {

class M1Device : public Device {
public:
    M1Device();

    QString kind() const override { return QStringLiteral("m1"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint64_t counter = 4711;     // 48 bits
    uint8_t vif = 0x13;          // 1 l
    uint8_t multiplier = 1;
    uint8_t divider = 1;
    bool writeProtected = false;
    bool permanentError = false;
    bool eepromError = false;

    bool newLayout() const { return version >= 7; }
};

} // namespace sim
