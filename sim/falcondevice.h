// Simulated Elster water meters and M-Bus modules of the Falcon family:
// the Falcon, the TMP-A module, the ER500 register, the TMP-F module and the
// Falcon MJ. One device kind "falcon"; the key model= picks the member
// (falcon, tmpa, er500, tmpf, mj). Answers are laid out byte by byte from the
// meters' telegram layouts below; nothing of the program's codecs is used.
//
// Positions A[i] are counted from the first 0x68 of the long frame; N = L + 6.
//
// Falcon (ELS, generation 0x0A, water), short telegram L = 0x4B/0x4E/0x51:
//   19 0C 13 volume(4 BCD)          25 0C 93 3C backward volume(4 BCD)
//   32 04 6D clock(F)               38 42 6C due date(G)
//   42 4C 13 due-date volume(4 BCD) 48 42 EC 7E next due date(G)
//   53 04 27 operating days(4)      59 2F 2F
//   61 02 3B flow rate(2, l/h)      65 0F, manufacturer block from q = 66:
//   q function 1, q+1 function 2, q+2 warnings, q+3 pulse increment code,
//   q+4 volume unit code, q+5 flow unit code, q+6 0, q+7 multiplier,
//   q+8 measuring period, q+9/10 limit, [long: q+11/12 leakage word],
//   firmware, [manipulation stamp(3)], [backward-flow stamp(3)], status
//   (bit 7 long telegram, bit 0 write protection). A stamp is present while
//   its warning (bit 5 manipulation, bit 1 backward flow) is set.
//   Long telegram L = 0xDD/0xE0/0xE3: 65..208 twelve monthly values, month i
//   at b = 54 + 12 i: b-1 DIF, b DIFE, b+1 6C, b+2 date(G), b+4 DIF, b+5 DIFE,
//   b+6 VIF, b+7 volume(4 BCD) (storage i+1); 209 0F, q = 210.
// TMP-A (EMT, generation 2), short L = 0x2C:
//   19 0C 13 counter  25 04 6D clock  31 42 6C due date  35 4C 13 due counter
//   41 42 EC 7E next due date  46 0F  47 flags (bit 6 8 digits, bit 7 long)
//   long L = 0xE0: 46 0C 78 fabrication no., 52 04 27 operating days,
//   58 02 FD 74 battery days, 63 2F 2F, 65..208 months as the Falcon, 209 0F,
//   210..220 0, 221/222 leakage word, 223..226 0, 227 flags.
//   Header status bit 3: EEPROM error.
// ER500 (ELS, generation 0x0A), L = 0x50:
//   19 0E 13 volume(6 BCD)  27 8E 00 93 3C backward volume(6 BCD)
//   37 04 27 operating days  43 2F  44 04 6D clock  50 42 6C due date
//   54 4E 13 due volume(6 BCD)  62 42 EC 7E next due date
//   67 0C 78 fabrication no.  73 02 FD 74 battery days  78 2F
//   79 0A 3B flow rate(2 BCD)  83 2F
// TMP-F (ELS, generation 4), standard telegram L = 0xF2:
//   19 04 6D clock  25 0C 13 volume  31 2F  32 09 FF 06 pulse mode
//   36 02 FD 74 battery days  41 09 FD 0E firmware(BCD)
//   45 0A FF 07 pulse value(2 BCD)  50 2F  51 01 FF 0C monitoring flag
//   55 C2 0F EC 7E next yearly due date  61 C2 0F 6C yearly due date
//   66 CC 0F 13 yearly due value  73 end of month 1..7 (date, value),
//   then middle of month 1..7 (storage 16..22) as date/value pairs,
//   239 02 FD 17 error flags(2)  244 2F 2F.
//   Header status bits 0 RAM error, 3 hardware error, 5 coil defect,
//   6 manipulation. An application reset returns to the standard telegram;
//   every selection record (DIF data nibble 8) then adds its record to a
//   user telegram, which is answered from then on.
// Falcon MJ (ELR), L = 0xD4 (0xD8 with the operating-days record):
//   19 0C 13 volume  25 04 6D clock  31 42 6C due date  35 4C 13 due volume
//   41 42 EC 7E next due date  46 0C 93 3C backward volume
//   53 12 6C date of the maximum flow  57 12 3B maximum flow(2)
//   61 02 3B flow rate(2)  [65 02 27 operating days(2)]
//   65 84 00 6D backward-flow stamp(F)  72 84 10 6D manipulation stamp
//   79 84 20 6D battery stamp  86 84 30 6D removal stamp  93 0F, then
//   (counted from N) N-124 date of the newest month end(G),
//   N-122 + 6k month k+1: volume(4 BCD), maximum flow(2), k = 0..11,
//   N-50 firmware, N-49/48 removal count, N-47 battery voltage (0.1 V),
//   N-30 pulse increment(2 BCD), N-23 pulse width(2 BCD),
//   N-5 alarm activation (bit 7 backward flow, 6 manipulation, 3 removal,
//   2 battery), N-3 status (bit 0 long telegram, 6 removal alarm,
//   7 write protection). Header status bits 2 low battery, 6 manipulation,
//   7 backward flow.
//
// Keys besides the common ones: model, time (yyyy-MM-ddThh:mm, a fixed
// clock), long (0/1), protect (0/1), warnings (byte, Falcon), volume,
// length (mj: d4 or d8), password (mj), errors (header status bits).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <array>
#include <cstdint>

namespace sim {

class FalconDevice : public Device {
public:
    enum class Model { Falcon, TmpA, Er500, TmpF, Mj };

    using Date = tk::Date;     // two-digit year as the meter keeps it
    struct Stamp {             // alarm time point
        Date date;
        int hour = 0, minute = 0;
    };
    struct Month {
        Date date;
        uint64_t value = 0;
        uint16_t maxFlow = 0;
    };

    explicit FalconDevice(Model m = Model::Falcon);
    QString kind() const override { return QStringLiteral("falcon"); }

    Model model() const { return m_model; }
    void setModel(Model m);
    static bool ModelFromName(const QString &name, Model *m);

    QByteArray answerUD2() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool applicationReset(int subCode) override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    // The user data of the current answer (C field to the last data byte).
    QByteArray userData();

    // ---- State ----------------------------------------------------------
    uint64_t volume = 123456;          // counts of the volume unit
    uint64_t backVolume = 321;
    Date due{31, 12, 25};
    uint64_t dueVolume = 120000;
    Date nextDue{31, 12, 26};
    uint16_t flow = 42;                // l/h (binary; ER500: BCD digits)
    bool longTelegram = false;
    bool writeProtected = false;

    // Falcon manufacturer block.
    uint8_t function1 = 0x0E;
    uint8_t function2 = 0x42;
    uint8_t warnings = 0x00;
    uint8_t pulseCode = 1, volumeUnitCode = 1, flowUnitCode = 1;
    uint8_t multiplier = 2, period = 15;
    uint16_t limit = 1500;
    uint8_t firmware = 0x23;
    Stamp manipulationStamp{{12, 2, 26}, 14, 0};
    Stamp backflowStamp{{3, 3, 26}, 9, 0};
    uint16_t leakage = 0x0012;
    std::array<Month, 12> months{};     // month 1 = newest

    // TMP-A.
    bool eightDigits = true;
    bool eepromError = false;
    bool frozen = false;               // a freeze (CI 0x54) was received

    // TMP-F.
    uint8_t pulseMode = 1;             // 1 or 2
    uint16_t pulseValue = 0x0010;      // 4 BCD digits as written
    bool monitoring = true;
    uint8_t errorBits = 0;             // header status bits 0, 3, 5, 6
    Date yearlyDue{31, 12, 25};
    uint64_t yearlyDueValue = 110000;
    Date nextYearlyDue{31, 12, 26};
    Date lastYearDue{31, 12, 24};
    uint64_t lastYearValue = 90000;
    std::array<Month, 15> endOfMonth{};
    std::array<Month, 15> middleOfMonth{};
    QList<QByteArray> userRecords;     // selection headers, in order received
    bool readoutRequested = false;     // a 7F was received

    // Falcon MJ.
    bool mjLong8 = false;              // L = 0xD8 layout
    uint8_t alarmActivation = 0xCC;
    uint16_t pulseIncrement = 0x0010;  // 4 BCD digits
    uint16_t pulseWidth = 0x0100;      // 4 BCD digits
    QByteArray password;
    bool removalAlarm = false, lowBattery = false, manipulationAlarm = false, backflowAlarm = false;
    uint16_t removalCount = 1;
    uint8_t batteryTenths = 36;
    uint16_t maxFlow = 850;
    Date maxFlowDate{17, 2, 26};
    Stamp mjBackflowStamp{{3, 3, 26}, 9, 30};
    Stamp mjManipulationStamp{{12, 2, 26}, 14, 5};
    Stamp mjBatteryStamp{{0, 0, 0}, 0, 0};
    Stamp mjRemovalStamp{{20, 1, 26}, 7, 45};
    Date newestMonthEnd{31, 1, 26};
    int lastResetSubCode = -2;         // -2 none, -1 without sub-code

    // Every SND_UD data block received with CI 0x51, in order (tests).
    QList<QByteArray> received;

    // The clock: runs with the computer's clock unless fixed.
    QDateTime clock() const;
    void setClock(const QDateTime &t);
    void fixClock(const QDateTime &t) { m_fixed = t; }

    // Layout helpers (public for the tests).
    static QByteArray TypeF(const Stamp &s);
    static QByteArray AlarmStamp(const Stamp &s);

private:
    QByteArray falconData();
    QByteArray tmpaData();
    QByteArray er500Data();
    QByteArray tmpfData();
    QByteArray tmpfUserRecords();
    QByteArray mjData();
    QByteArray monthRecords() const;
    QByteArray clockAndDueRecords(uint8_t vif) const;
    QByteArray header();

    bool applyRecords(const QByteArray &data);
    void applyFalconBlock(const QByteArray &block);
    void eraseMonths();
    void freeze();

    Model m_model;
    QSet<QString> m_explicit;          // identity keys given on the command line
    QDateTime m_fixed;
    qint64 m_offset = 0;
};

} // namespace sim
