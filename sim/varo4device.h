// Simulated Varo4: four analog inputs (0/4..20 mA or 0..10 V), each port an
// M-Bus slave of its own with primary address, ID, medium, quantity (VIF) and
// a linear scaling between the value at 0 mA / 0 V and the value at
// 20 mA / 10 V.
//
// Answer of a port (A[i] counted from the first 0x68, L = 0x1F), all 16-bit
// values signed, low byte first:
//   generation 0x33:
//     19 02 VIF value            23 02 VIF|80 40 lower     28 02 VIF|80 48 upper
//     33 0F flags
//   other generations:
//     19 02 VIF|80 40 lower      24 02 VIF|80 48 upper     29 02 VIF value
//     33 0F flags
// Flags (A[34]): bits 4..7 ports 1..4 fitted, bit 3 write protection; below
// generation 0x40 bit 0 current mode (clear: voltage) and bits 1-2 the port
// index; from 0x40 on bits 0-1 the port index (the mode is not reported).
// Status byte: bit 3 EEPROM error, bit 4 calibration required, bit 5 range
// overflow in the last measurement.
//
// Writes (SND_UD CI 0x51): 01 7F p selects port p first (generation 0x40 and
// above), 01 7A address, 07 79 id(4) FF FF FF medium, 02 VIF|80 40 lower,
// 02 VIF|80 48 upper, 0F 00 end. 0F 55 alone switches write protection on,
// which then keeps quantity and scaling (address, ID and medium still
// change). At 254 the data 0F p (below 0x40) or 01 7F p (0x40 and above)
// select the port that answers there.
//
// The measured value follows the input: input per mille of full scale
// (20 mA or 10 V) mapped linearly onto lower..upper; beyond 0..1000 the
// range-overflow bit is set.
//
// Kind "varo4"; keys besides the common ones: address, id (port 1; the other
// ports follow), version, port (1..4, answering at 254), fitted (mask of the
// fitted ports, bit 0 = port 1), protect, eeprom, cal (0/1), modes (four
// letters, c = current, v = voltage, port 1 first), input (per mille, every
// port).
#pragma once

#include "sim/device.h"

#include <array>

namespace sim {

class Varo4Device : public Device {
public:
    struct Port {
        uint8_t address = 0;
        uint32_t id = 0;        // packed as Device::id: 0x12345678 = "12345678"
        uint8_t medium = 25;    // A/D converter
        uint8_t vif = 0x69;     // pressure, 0,01 bar
        int16_t lower = 0;      // value at 0 mA / 0 V
        int16_t upper = 1000;   // value at 20 mA / 10 V
        bool current = true;    // jumper: current input (else voltage)
        int input = 600;        // per mille of full scale
    };

    Varo4Device();

    QString kind() const override { return QStringLiteral("varo4"); }
    bool hasAddress(uint8_t a) const override;
    QByteArray answerUD2() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool matchesSelection(const QByteArray &data) const override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    static constexpr int kPorts = 4;
    std::array<Port, kPorts> ports{};
    uint8_t fitted = 0x0F;       // bit 0 = port 1
    bool writeProtected = false;
    bool eepromError = false;
    bool calibrationRequired = false;
    int selectedPort = 0;        // the port answering at 254

    // The measured value of a port and whether it is beyond the range.
    int16_t measured(int port) const;
    bool overflow(int port) const;
    // The user data of a port's answer (C field to the last data byte).
    QByteArray userData(int port);

private:
    int portOf(uint8_t a) const;  // -1: none
    bool newSelector() const { return version >= 0x40; }
    void syncIdentity();
    mutable int m_secondaryPort = -1;
};

} // namespace sim
