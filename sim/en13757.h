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
// Readout selection (key reduced=1): the meter then answers with the energy
// record alone until the master asks for more, as some meters do:
//   CI 0x50 without sub-code, or with a sub-code of the groups 0x0_ (all) or
//   0x1_ (user data)                     -> the full telegram from then on;
//   CI 0x51 with DIF 0x7F (global readout request) -> the full telegram;
//   CI 0x51 with records whose DIF has the data field 8 (selection for
//   readout), such as 08 13          -> the records with those VIFs.
// Other sub-codes leave the telegram as it is. SND_NKE does not undo a selection.
//
// Kind "en13757"; keys besides the common ones: energy (kWh), volume (litres),
// time (yyyy-MM-ddThh:mm, a fixed clock; default: the computer's clock),
// reduced (0 or 1).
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
    bool reduced = false;            // answers with the energy record only
    QList<uint8_t> selectedVifs;     // while reduced: VIFs selected for readout

    QDateTime meterTime() const;
};

} // namespace sim
