// Simulated CS/M-Bus converter: reads a meter through its CS interface at a
// set interval and presents the last reading as an M-Bus slave (KBR,
// version 0x90, L 0x29).
//
// Answer (A[i] counted from the first 0x68; n = 47 bytes in all):
//   19 0C VIF reading (4 BCD)      the CS meter's register as last read; VIF =
//                                  the forced unit (0x00..0x17) or 0x06 (kWh)
//   25 04 6D time of the last CS readout (type F)
//   31 0C 78 fabrication number (4 BCD)
//   37 0F, 38 reserved, 39 CS initial baud-rate index (0 = 300 .. 6 = 19200),
//   40 CS time-out (0.1 s), 41 CS interval (minutes), 42 minutes since the
//   last CS readout (up to 255), 43 reserved, 44 unit byte (0x80 + unit index
//   when forced, 0x00 automatic)
// Status byte: bit 7 write protection, 6 EEPROM error, 5 loop error, 4 CS
// read error, 0 CS busy.
//
// Writes (SND_UD CI 0x51): 01 7A address, 0C 79 id (4 BCD), 01 FD 09 medium,
// 0C 78 fabrication number (4 BCD), 04 7F baud time-out interval unit.
// Ignored (but acknowledged) while write protection is on.
// CI 0xB6 (learn ID): the converter reads the CS meter's serial number and
// takes it as its identification number. CI 0xB1 with 0F 00 "/?!" CR LF
// (read now): the converter reads the CS meter at once. Without a CS meter
// both set the CS read error bit instead; a successful readout clears it.
//
// Kind "csmbus"; keys besides the common ones: fab (fabrication number,
// digits), baudidx (0..255), timeout (0..255), interval (0..255), unit (raw
// unit byte), reading (the converter's last reading, digits), meter (the CS
// meter's register, digits), meterid (its serial number, digits; empty: no
// CS meter), age (minutes since the last readout), protect, eeprom, loop,
// busy (0/1).
#pragma once

#include "sim/device.h"

#include <QDateTime>
#include <optional>

namespace sim {

class CsMbusDevice : public Device {
public:
    CsMbusDevice();

    QString kind() const override { return QStringLiteral("csmbus"); }
    QByteArray answerUD2() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    uint32_t fabNo = 0;            // packed BCD like Device::id
    uint8_t baudIndex = 0;         // CS initial baud rate
    uint8_t timeout = 20;          // 0.1 s
    uint8_t interval = 15;         // minutes
    uint8_t unitByte = 0x00;       // 0x80 + unit index, or automatic
    uint32_t reading = 0;          // packed BCD, as last read from the CS meter
    uint32_t meterRegister = 0;    // packed BCD, what the CS meter holds now
    std::optional<uint32_t> meterId; // packed BCD; none: no CS meter connected
    bool writeProtected = false;
    bool eepromError = false;
    bool loopError = false;
    bool readError = false;
    bool busy = false;
    QDateTime lastReadout;
    QDateTime fixedNow;            // when valid, the clock stands here (tests)
    int learnCount = 0;            // CI 0xB6 received
    int readNowCount = 0;          // CI 0xB1 sign-on received

    QDateTime now() const;
    uint8_t statusByte() const;
    uint8_t minutesSinceReadout() const;
    QByteArray userData();

    static constexpr uint8_t kAutomaticVif = 0x06;   // kWh

private:
    bool readMeter();
};

} // namespace sim
