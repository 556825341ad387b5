// Generic EN 13757-3 meter: answers with CI 0x72, the 12-byte fixed header and
// three records (energy in kWh, volume in litres, date and time), and takes
// the standard configuration writes with CI 0x51:
//   01 7A aa                      new primary address
//   0C 79 i4 i3 i2 i1             new identification number (BCD, low pair first)
//   07 79 i4 i3 i2 i1 mL mH vv md new ID and medium (manufacturer FF FF and
//                                 version FF leave those unchanged)
//   04 06 / 04 13 / 04 6D + data  set energy, volume, clock
// Other records are acknowledged and ignored; application resets with and
// without a sub-code and SND_NKE are acknowledged.
//
// Kind "en13757"; keys besides the common ones: energy (kWh), volume (litres),
// time (yyyy-MM-ddThh:mm, a fixed clock; default: the computer's clock).
#pragma once

#include "sim/device.h"

#include <QDateTime>

namespace sim {

class En13757Device : public Device {
public:
    En13757Device();
    QString kind() const override { return QStringLiteral("en13757"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool applicationReset(int subCode) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint32_t energyKWh = 12345;
    uint32_t volumeLitres = 678901;
    qint64 clockOffsetSecs = 0;      // meter clock minus computer clock
    QDateTime fixedTime;             // when valid, the clock stands still here
    int lastResetSubCode = -2;       // -2 none yet, -1 without sub-code

    QDateTime meterTime() const;
};

} // namespace sim
