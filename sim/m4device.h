// Simulated Tallux M4 (four pulse ports) and Tallux M2 (two pulse ports).
//
// Each port is an M-Bus slave of its own (primary address, ID, medium, unit,
// counter, pulse value, due dates, monthly values); the adapter has one clock.
// The answer telegram of a port is laid out byte by byte here, from the
// adapter's documented telegram layout; nothing of the program's codecs is
// used, so the program's decoders are checked against an independent layout.
//
// Telegram of a port (A[i] counted from the first 0x68):
//   19 0C VIF counter(4 BCD)            25 04 6D clock (type F)
//   31 42 6C due date (type G)          35 4C VIF due-date counter (4 BCD)
//   41 82 01 6C next due date (type G)  46 ...
// Old layout (generation below 0x12), L = 0x2F:
//   46 0F, 47 flags (bit 0 fractal, bits 1-2 port, bit 3 write protection),
//   48 multiplier (BCD), 49 VIF, 50 reserved
// New layout (0x12 and above), short telegram, L = 0x2F:
//   46 0F, 47..50 port block: flags (bits 0-1 port, 4 tariff A, 5 tariff B,
//   6 long pulse sampling), multiplier (BCD), divider (0 = 256), inputs
// New layout, long telegram (generations 0x15..0x1F and 0x42..0x4F):
//   46 0C 78 fabrication number, 52 04 22 operating hours, 58 01 FD 17 errors,
//   62 C2 01 6C date of the newest monthly value, 67 + 7k fifteen monthly
//   values (DIF DIFE VIF 4 BCD, oldest first), then either
//   172 0F port block (L = 0xAD) or, with the version block,
//   172 02 FD 0E firmware, 177 0F, 178 software version (5 characters, last
//   first), 183 reserved x3, 186 error flags, 187 reserved, 188 port block
//   (L = 0xBC).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/device.h"
#include "sim/telegramkit.h"

namespace sim {

// The part of a Tallux long telegram (M4, M2, M2W) from the fabrication
// number up to and including the 0F before the port block: 0C 78 fabrication
// number, 04 22 operating hours, 01 FD 17 error flags, C2 01 6C date of the
// newest monthly value, the monthly values (storage 17 downwards, oldest
// first), then with the version block 02 FD 0E firmware, 0F, the software
// version (5 characters, last first), 00 00 00, error flags, 00; else 0F.
struct TalluxLongBlock {
    QByteArray fabNo;                   // 4 bytes as sent
    uint32_t operatingHours = 0;
    uint8_t errorFlags = 0;
    sim::tk::Date monthlyRef;
    uint8_t vif = 0;
    QList<QByteArray> monthly;          // 4 bytes each as sent, oldest first
    bool versionBlock = false;
    uint16_t firmware = 0;
    QByteArray softwareVersion;
    QByteArray bytes() const;
};

class M4Model {
public:
    enum class Variant { M4, M2 };

    using Date = sim::tk::Date;   // two-digit year as the device keeps it

    struct Port {
        uint8_t address = 0;
        uint32_t id = 0;            // 8 decimal digits
        uint8_t medium = 7;         // water
        uint8_t vif = 0x13;         // 1 l
        uint32_t counter = 0;       // 8 decimal digits
        // Bytes as written or configured when they are not decimal BCD (IDs
        // like 1234ABCD or FFFFFFFF, counters with A-F nibbles): sent instead of
        // id / counter while set.
        QByteArray idRaw, counterRaw;
        uint8_t multiplierBcd = 0x01; // multiplier (fractal mode: divider), raw BCD byte
        uint16_t divider = 1;       // 1..256
        bool fractal = false;       // old generations: multiplier field is a divider
        bool tariffA = false, tariffB = false, longPulse = false;
        bool input = false;         // state of the pulse input
        Date due{31, 12, 25};
        uint32_t dueCounter = 0;
        Date nextDue{31, 12, 26};
        bool longTelegram = false;
        uint32_t fabNo = 0;
        Date monthlyRef{1, 1, 26};
        std::array<uint32_t, 15> monthly{};   // oldest first
        uint32_t operatingHours = 0;
    };

    M4Model(Variant variant, uint8_t generation, uint8_t firstAddress, uint32_t firstId);

    Variant variant() const { return m_variant; }
    int portCount() const { return m_variant == Variant::M4 ? 4 : 2; }
    uint8_t generation() const { return m_generation; }
    void setGeneration(uint8_t g) { m_generation = g; }

    Port &port(int index) { return m_ports.at(size_t(index)); }
    const Port &port(int index) const { return m_ports.at(size_t(index)); }

    // The port that answers at address 254 (selected by 0F p or 01 7F p).
    int selectedPort() const { return m_selected; }
    void selectPort(int index) { m_selected = index; }

    // Device-wide state.
    bool writeProtected = false;
    bool eepromError = false;
    uint8_t errorFlags = 0;
    bool versionBlock = true;        // long telegrams carry version and error flags
    QByteArray softwareVersion = "V2.05";
    uint16_t firmware = 0x0205;
    uint16_t manufacturer = 0;       // packed code, set to "KBR" by the constructor
    uint8_t status = 0;              // status byte bits other than 3 and 7
    int variantCommand = -1;         // last 0F AA 55 00 nn (0 = M2, 1 = M4), -1 none
    QList<QByteArray> extraCommands; // 0F 77 / 0F 99 as received

    // The one clock. It runs with the system clock unless frozen.
    QDateTime clock() const { return m_clock.now(); }
    void setClock(const QDateTime &t) { m_clock.set(t); }
    void freezeClock(const QDateTime &t) { m_clock.fix(t); } // stops the clock at t (tests)

    bool longTelegramsSupported() const;
    bool newLayout() const { return m_generation >= 0x12; }
    bool sharedDueDates() const { return m_generation < 0x15; }

    // Bus side. `answers` is true for 254 and for any port's primary address.
    bool answers(uint8_t address) const;
    // Complete long frame (68 L L 68 ... CS 16) of the port addressed.
    QByteArray respondUD2(uint8_t address);
    // True when the device acknowledges with E5.
    bool sndUD(uint8_t address, uint8_t ci, const QByteArray &data);
    bool appReset(uint8_t address, std::optional<uint8_t> subCode);

    // Selection by secondary address (CI 0x52 data id0..id3, man lo, hi,
    // version, medium; 0xF nibbles / 0xFF bytes are wildcards). A matching
    // port then answers at address 253.
    bool selectSecondary(const QByteArray &data);
    void deselectSecondary() { m_secondaryPort = -1; }

    // User data of a port's answer, from C field on (the bytes L counts).
    QByteArray userData(int portIndex);

private:
    int portOf(uint8_t address) const;   // -1 for none; 254 gives the selected port
    void setDue(int port, const Date &d);
    void setNextDue(int port, const Date &d);
    void freeze(int port);

    Variant m_variant;
    uint8_t m_generation;
    std::vector<Port> m_ports;
    int m_selected = 0;
    int m_secondaryPort = -1;
    uint8_t m_access = 0;
    sim::tk::Clock m_clock;
};

// The model on the simulated bus ("m4" and "m2" device kinds). Parameters:
// address (port 1; the other ports follow), id (port 1; the others follow),
// version (generation), port (1..4, the port answering at 254), long (0/1,
// long telegrams on every port), protect (0/1), eeprom (0/1), errors (byte),
// man (three letters), sw (five characters).
class M4Device : public sim::Device {
public:
    explicit M4Device(M4Model::Variant variant);

    M4Model &model() { return m_model; }

    QString kind() const override;
    bool hasAddress(uint8_t a) const override;
    QByteArray answerUD2() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool applicationReset(int subCode) override;
    bool matchesSelection(const QByteArray &data) const override;
    bool configure(const QString &key, const QString &value, QString *error) override;

private:
    void syncIdentity();
    mutable M4Model m_model; // a selection is state of the adapter
};

// The two kinds with their defaults: M4 generation 0x18 at addresses 10..13,
// M2 generation 0x42 at addresses 20..21.
class TalluxM4Device : public M4Device {
public:
    TalluxM4Device() : M4Device(M4Model::Variant::M4) {}
};
class TalluxM2Device : public M4Device {
public:
    TalluxM2Device() : M4Device(M4Model::Variant::M2) {}
};

} // namespace sim
