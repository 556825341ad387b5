// Simulated optical heat-meter interface (kaz7plus / kaz7s, "KST").
//
// The interface reads a heat meter through its optical port and shows it on
// the M-Bus as a slave of its own; the cooling variant adds the meter's
// cooling register as a second slave, the kaz7plus two pulse inputs as two
// more. Each slave answers at its own primary address; at 254 the interface
// answers with the telegram last selected by SND_UD 0F 10 (heat meter),
// 0F 11 (pulse input 1, or the cooling slave) or 0F 12 (pulse input 2).
//
// Heat meter telegram (L = 0x49; A[i] counted from the first 0x68): ten
// records of DIF, VIF and 4 BCD bytes: 19 energy, 25 volume, 31 42 6C due
// date (type G, 33..34), 35 energy at the due date, 41 volume flow, 47 power,
// 53 flow temperature, 59 return temperature, 65 temperature difference,
// 71 fabrication number.
// Cooling telegram (L = 0x1B): 19 energy, 25 fabrication number.
// Pulse input telegram (L = 0x20): 19 04 VIF counter (32-bit binary),
// 25 02 VIF|80 28 multiplier (16 bit, 28..29), 30 0C 78 fabrication number
// (32..35). Status bit 5 is set on input 2.
// Status of the meter slaves: bit 6 high update rate, bit 5 type flag
// (kaz7plus with pulse inputs; on the cooling variant: cooling available),
// bit 4 communication error, bit 3 meter error, bit 2 EEPROM error,
// bits 0-1 = 2 application error. Pulse inputs: bit 7 write protection,
// bit 3 permanent error, bit 2 EEPROM error.
//
// Commands (SND_UD CI 0x51 unless said): 0F 1x selects the telegram x; 0F 1x
// 91 YY sets the year (BCD); 0F 50 then CI 0xEE 0F 52 / 0F 51 sets / clears
// the type flag (which also makes the pulse inputs or the cooling slave
// appear or vanish); 0F 23 / 0F 21 high / normal update rate; 0F 10 20 reads
// the meter again; 0F 10 30 20 takes the meter's fabrication number as the
// slave's ID; 01 7A address; 07 79 ID FF FF FF medium; on a pulse input 0F 87
// counter(4) multiplier VIF check (the check byte is verified: a wrong one is
// not acknowledged) and 0F 55 (write protection). At 254 a command acts on the
// selected slave, at a slave's own address on that slave.
//
// Kind "kaz7"; keys besides the common ones: variant (plus, s, cool),
// address (heat meter; the other slaves follow), id (heat meter; the others
// follow), version (of the meter slaves), update (0/1), commerror, metererror,
// eeprom, apperror (0/1), energy (BCD digits), protect (0/1: pulse inputs).
#pragma once

#include "sim/device.h"

#include <array>

namespace sim {

class OpticalInterfaceDevice : public Device {
public:
    enum Slave { Heat = 0, Second = 1, Third = 2 };  // Second: pulse 1 or cooling; Third: pulse 2
    enum class Variant { Plus, S, Cool };

    struct SlaveState {
        uint8_t address = 0;
        uint32_t id = 0;        // 8 BCD digits as a number
        uint8_t medium = 0;
        uint8_t access = 0;
        // pulse inputs
        int32_t counter = 0;
        uint8_t multiplier = 1;
        uint8_t vif = 0x13;
        uint32_t fabNo = 0;     // 8 BCD digits
        bool writeProtected = false;
    };

    OpticalInterfaceDevice();

    QString kind() const override { return QStringLiteral("kaz7"); }
    bool hasAddress(uint8_t a) const override;
    QByteArray answerUD2() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool matchesSelection(const QByteArray &data) const override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    // ---- State ---------------------------------------------------------
    Variant variant = Variant::Plus;
    std::array<SlaveState, 3> slaves;
    int selected = Heat;               // telegram answered at 254
    uint8_t meterVersion = 0x01;
    bool typeFlag = true;
    bool highUpdateRate = false;
    bool commError = false, meterError = false, eepromError = false, appError = false;
    uint8_t year = 0;                  // last year byte written (BCD), 0: none
    bool typeUnlocked = false;         // after 0F 50, until the CI 0xEE telegram
    int meterReads = 0;                // 0F 10 20 received
    int rejectedPulseWrites = 0;       // 0F 87 with a wrong check byte
    // Heat meter values (8 BCD digits each) and the due date (type G bytes).
    uint32_t energy = 0x00123456, volume = 0x00045678, dueEnergy = 0x00100000, flow = 0x00000120,
             power = 0x00001500, flowTemp = 0x00000652, returnTemp = 0x00000431, diffTemp = 0x00002210,
             heatFab = 0x71234567;
    uint8_t energyVif = 0x06, volumeVif = 0x14;
    uint8_t dueG[2] = {0x2F, 0x1C};    // 15.12.09
    uint32_t coolingEnergy = 0x00004321, coolingFab = 0x71234568;

    bool present(int slave) const;     // whether the slave is on the bus now
    static uint8_t CheckByte(const QByteArray &sixBytes);

private:
    int slaveOf(uint8_t requestAddr) const; // -1: none
    uint8_t slaveStatus(int slave) const;
    QByteArray frame(int slave);
    mutable int m_secondary = -1;
};

} // namespace sim
