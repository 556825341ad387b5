// Simulated Kundo G20: a heat meter with a cooling register. It has two
// telegrams, heat (medium 0x04) and cooling (medium 0x0A); SND_UD CI 0x51
// with 0F 10 makes the next REQ_UD2 return the heat telegram, 0F 11 the
// cooling telegram (the choice stays until changed).
//
// Telegram (A[i] from the first 0x68), L = 0x49, every value 4 BCD bytes:
//   19 0C VIF energy        25 0C VIF volume         31 42 6C due date (type G)
//   35 4C VIF energy at due date                     41 0C VIF volume flow
//   47 0C VIF power         53 0C VIF flow temp.     59 0C VIF return temp.
//   65 0C VIF difference temp.                       71 0C 78 fabrication number
// Status: bit 5 cooling available, 4 communication error, 3 heat meter
// error, 2 EEPROM error, bits 1-0 = 10 application error.
// SND_UD CI 0x51: 01 7A aa new primary address; 0F 10 / 0F 11 selection.
//
// Kind "g20"; keys besides the common ones: energy, cooling (kWh),
// telegram (heat or cooling: the one answered first).
#pragma once

#include "sim/device.h"

#include <QDate>

namespace sim {

class G20Device : public Device {
public:
    struct Register {
        uint32_t energy = 0;
        uint32_t dueEnergy = 0;
        uint32_t power = 0;
        uint32_t flowTemp = 0, returnTemp = 0, diffTemp = 0;
    };

    G20Device();
    QString kind() const override { return QStringLiteral("g20"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    bool cooling = false;    // the telegram answered next
    Register heat, cool;
    uint32_t volume = 123456;  // m^3 with 2 decimals
    uint32_t flow = 450;       // l/h
    uint32_t fabNo = 20202020;
    QDate dueDate{2025, 12, 31};
    int selections = 0;        // 0F 10 / 0F 11 received
};

} // namespace sim
