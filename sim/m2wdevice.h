// Simulated Tallux M2W: two pulse ports like the M2, plus a wM-Bus radio
// transmitter (mode, interval, encryption, key, which inputs are sent).
//
// Each port answers at its own primary address (and the selected port at
// 254). The frame header identifies the radio device (its ID, "KBR",
// generation 0x50.., medium 0x37); the port's own address and ID follow in the
// records. Every answer carries the radio settings. Laid out from the
// adapter's telegram description (A[i] counted from the first 0x68):
//
//   17 configuration word: 18 high byte = encryption mode (0, 5, 7)
//   19 01 7C 0A "edoM-suBMw"  32 radio mode (0 S1, 1 T1, 2 C1)
//   33 0A FD 3C               36..37 transmit interval, 4 BCD digits
//   38 01 FD 1B               41 radio-active inputs (bit 0 input 1, bit 1 input 2)
//   42 01 7A                  44 primary address of the port
//   45 0C 79                  47..50 ID of the port (8 BCD digits)
//   51 01 FD 09               54 medium of the port
//   55 0C VIF                 57..60 counter (8 BCD digits)
//   61 04 6D                  63..66 clock (type F)
//   67 42 6C                  69..70 due date (type G)
//   71 4C VIF                 73..76 counter at the due date
//   77 82 01 6C               80..81 next due date (type G)
// Short telegram: 82 0F, 83..86 port block (L = 0x53).
// Long telegram: 82 0C 78 fabrication number, 88 04 22 operating hours,
//   94 01 FD 17 errors, 98 C2 01 6C date of the newest monthly value,
//   103 + 7k fifteen monthly values (DIF DIFE VIF 4 BCD, oldest first), then
//   208 02 FD 0E firmware, 213 0F, 214 software version (5 characters, last
//   first), 219 reserved x3, 222 error flags, 223 reserved, 224 port block
//   (L = 0xE0); without the version block 208 0F, 209 port block (L = 0xD1).
// Port block (A[L]..A[L+3]): flags (bit 0 port, bit 4 tariff, bit 6 long
// pulse sampling), multiplier (BCD), divider (0 = 256), input states.
//
// Writes: SND_UD CI 0x5B with a 12-byte long header (ID, manufacturer,
// version, medium, access, status, configuration word) in front of the
// records. A write with a port selection (01 7F p) programs that port;
// one without it is a radio-settings write, whose configuration word sets the
// encryption mode. The radio key (0D FD 19 + 16 bytes) is kept but never sent
// back. CI 0x51: 01 7F p selects the port answering 254, 0F 55 write
// protection; CI 0x54 freezes; application reset 0x30 / 0x20 long / short
// telegram, 0x80 erases the monthly values.
//
// Kind "m2w"; keys besides the common ones: address (port 1; port 2 follows),
// id (radio ID), portid (port 1's ID; port 2 follows), version, port (1..2,
// answering at 254), long (0/1), protect, eeprom, errors, mode (0..2),
// interval (seconds), encryption (0, 5, 7), inputs (0..3), tariff (0/1),
// sw (five characters), time (yyyy-MM-ddThh:mm: a clock that stands still).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

#include <QDateTime>
#include <array>
#include <cstdint>

namespace sim {

class M2WDevice : public Device {
public:
    using Date = tk::Date;         // two-digit year as the device keeps it
    struct Port {
        uint8_t address = 0;
        uint32_t id = 0;            // 8 BCD digits as a number: 0x12345678 = "12345678"
        uint8_t medium = 7;
        uint8_t vif = 0x13;
        uint32_t counter = 0;       // 8 BCD digits
        uint8_t multiplierBcd = 0x01;
        uint16_t divider = 1;       // 1..256
        bool longPulse = false;
        bool input = false;         // state of the pulse input
        Date due{31, 12, 25};
        uint32_t dueCounter = 0;    // 8 BCD digits
        Date nextDue{31, 12, 26};
        bool longTelegram = false;
        uint32_t fabNo = 0;         // 8 BCD digits
        Date monthlyRef{1, 11, 26};
        std::array<uint32_t, 15> monthly{}; // 8 BCD digits each, oldest first
        uint32_t operatingHours = 0;
    };

    M2WDevice();

    QString kind() const override { return QStringLiteral("m2w"); }
    bool hasAddress(uint8_t a) const override;
    QByteArray answerUD2() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool applicationReset(int subCode) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    // ---- State ---------------------------------------------------------
    std::array<Port, 2> ports;
    int selectedPort = 0;           // the port answering 254 and 253
    uint8_t radioMode = 1;          // 0 S1, 1 T1, 2 C1
    uint16_t interval = 900;        // seconds, 0..9999
    uint8_t encryption = 0;         // high byte of the configuration word
    uint8_t radioInputs = 0x03;     // bit 0 input 1, bit 1 input 2 transmitted
    bool tariff = false;
    QByteArray key;                 // last key written (16 bytes); never answered
    bool writeProtected = false;
    bool eepromError = false;
    uint8_t errorFlags = 0;
    bool versionBlock = true;
    QByteArray softwareVersion = "W1.03";
    uint16_t firmware = 0x0103;
    QDateTime fixedTime;            // when valid, the clock stands still here
    qint64 clockOffsetSecs = 0;
    int radioWrites = 0;            // radio-settings writes taken
    int portWrites = 0;             // port writes taken

    QDateTime clock() const;
    void setClock(const QDateTime &t);
    bool longTelegramsSupported() const;
    // The user data (C field to the last data byte) of a port's answer.
    QByteArray userData(int port);

private:
    int portOf(uint8_t requestAddr) const;    // -1: not addressed
    bool applyRecords(int target, const QByteArray &records);
    void freeze(int port);
};

} // namespace sim
