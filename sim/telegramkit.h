// Building blocks every simulated meter shares: a record appender, the
// EN 13757-3 date types, BCD and little-endian numbers, the walker for the
// records of an SND_UD, the standard identity writes, and a meter clock.
//
//   tk::Telegram t;
//   t.rec({0x0C, 0x13}, Device::BCD(counter, 4));    // 0C 13 b0 b1 b2 b3
//   t.rec({0x04, 0x6D}, tk::TypeF(clock.now()));
//   return LongFrame(0x08, address, 0x72, FixedHeader() + t.bytes);
//
//   for (const tk::Rec &r : tk::Walk(data)) {
//       if (tk::ApplyIdentity(*this, r)) continue;   // 01 7A, 0C 79, 07 79
//       if (r.is({0x0C, 0x13})) counter = ...;
//   }
//
// Nothing here knows what a page of the program makes of a record.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <initializer_list>

namespace sim {
class Device;
}

namespace sim::tk {

// Bytes from a list of small numbers.
QByteArray Bytes(std::initializer_list<int> bytes);
// Appends them.
inline void Put(QByteArray &a, std::initializer_list<int> bytes) { a += Bytes(bytes); }

struct Telegram {
    QByteArray bytes;
    // Record header (DIF, DIFEs, VIF, VIFEs) followed by its data.
    Telegram &rec(std::initializer_list<int> header, const QByteArray &data)
    {
        bytes += Bytes(header) + data;
        return *this;
    }
    Telegram &raw(const QByteArray &data)
    {
        bytes += data;
        return *this;
    }
    Telegram &fill(int n) // idle fillers 0x2F
    {
        bytes += QByteArray(n, char(0x2F));
        return *this;
    }
};

// DIF (with extension bit) and DIFE carrying storage number s (s < 32):
// bit 6 of the DIF is the lowest bit, the DIFE bits 0-3 the next four.
QByteArray StorageHeader(uint8_t difData, int storage, uint8_t vif);

// ---- EN 13757-3 dates ------------------------------------------------------

// A date with a two-digit year as a meter keeps it (no check that it exists).
struct Date {
    int day = 1, month = 1, year = 0;
    bool operator==(const Date &) const = default;
};

// Type G date (2 bytes): day | year bits 0-2 << 5, month | year bits 3-6 << 4.
QByteArray TypeG(const Date &d);
QByteArray TypeG(const QDate &d);               // years 2000..2099
// Type F date-time (4 bytes): minute, hour, then the type G date.
QByteArray TypeF(const QDateTime &t);
QByteArray TypeF(const Date &d, int hour, int minute);
Date DateOfG(const QByteArray &g);              // the fields as sent (2 bytes at least)
QDate DateFromG(const QByteArray &g);           // invalid when no date
QDateTime DateTimeFromF(const QByteArray &f);   // invalid when no date-time

// ---- Numbers ---------------------------------------------------------------

uint64_t FromLE(const QByteArray &b);
// BCD value, least significant pair first; false when a nibble is above 9.
bool FromBCD(const QByteArray &b, uint64_t *value);
// BCD value, least significant pair first; a nibble above 9 counts modulo 10.
uint64_t BcdValue(const QByteArray &b);
// "12345678" (1..8 decimal digits) as packed BCD (0x12345678); false on other text.
bool DigitsToBcd(const QString &text, uint32_t *out);
// Packed BCD number (8 digits) plus n, modulo 10^8, as packed BCD again.
uint32_t BcdPlus(uint32_t bcd, uint32_t n);

// ---- Records of an SND_UD -------------------------------------------------

// One record of SND_UD user data. A DIF with data field 0x0F (0x0F, 0x1F,
// 0x3F ... 0xFF) ends the records: that record has no DIFE and no VIF, its
// data is everything after the DIF.
struct Rec {
    uint8_t dif = 0;
    QByteArray difes;
    uint8_t vif = 0;
    QByteArray vifes;
    QByteArray text;    // plain-text unit of VIF 0x7C / 0xFC (after the VIFEs) in a record with data
    QByteArray data;
    // Header as one byte string: DIF, DIFEs, VIF, VIFEs.
    QByteArray header() const;
    bool is(std::initializer_list<int> h) const { return header() == Bytes(h); }
    int storage() const;   // storage number from the DIF and the DIFEs
    // DIF 0x?F: the last record, data up to the end of the telegram.
    bool special() const { return (dif & 0x0F) == 0x0F; }
    // Manufacturer data (DIF 0x0F, or 0x1F: more records follow in the next telegram).
    bool manufacturer() const { return dif == 0x0F || dif == 0x1F; }
};

// The records of SND_UD user data in order; fillers 0x2F are skipped, a
// record cut short ends the walk (and makes *complete false). Variable
// length (data field 0x0D) takes a length byte 0x00..0xBF.
QList<Rec> Walk(const QByteArray &data, bool *complete = nullptr);

// The standard identity writes a meter takes.
enum Identity : unsigned {
    Address = 1,        // 01 7A aa: primary address 0..250
    Id = 2,             // 0C 79: identification number
    IdMedium = 4,       // 07 79: identification number and medium (0xFF: unchanged)
    IdFull = 8,         // 07 79: also manufacturer (0xFFFF) and version (0xFF: unchanged)
    AllIdentity = Address | Id | IdFull,
};
// True when the record is one of those asked for (and was applied).
bool ApplyIdentity(Device &device, const Rec &r, unsigned which = AllIdentity);

// ---- Clock and parameters --------------------------------------------------

// The clock of a model that keeps the fields itself: the fixed time when it is
// valid, else the computer's clock plus the offset. Setting moves the fixed
// time, or the offset when the clock runs; an invalid time changes nothing.
QDateTime ClockNow(const QDateTime &fixed, qint64 offset);
void SetClock(QDateTime *fixed, qint64 *offset, const QDateTime &t);
// "yyyy-MM-ddThh:mm" with a year 2000..2099 into *out; false (nothing set) otherwise.
bool ParseDateTime(const QString &value, QDateTime *out);

// A meter clock: runs with the computer's clock plus the offset a write set,
// or stands still once fixed.
class Clock {
public:
    QDateTime now() const { return ClockNow(m_fixed, m_offset); }
    void set(const QDateTime &t) { SetClock(&m_fixed, &m_offset, t); }
    void fix(const QDateTime &t) { m_fixed = t; }
    bool isFixed() const { return m_fixed.isValid(); }
    // "yyyy-MM-ddThh:mm" (years 2000..2099) fixes the clock.
    bool configure(const QString &value) { return ParseDateTime(value, &m_fixed); }

private:
    QDateTime m_fixed;
    qint64 m_offset = 0;
};

// "yyyy-MM-dd" (years 2000..2099).
bool ParseDate(const QString &value, QDate *out);

// Parameter helpers for Device::configure(): a number 0..max (decimal or
// 0x..), or a flag 0/1, or a date; false with "key=value: what" in *error.
bool Number(const QString &key, const QString &value, uint64_t max, uint64_t *out, QString *error);
bool Flag(const QString &key, const QString &value, bool *out, QString *error);
bool DateParam(const QString &key, const QString &value, QDate *out, QString *error);
// "time": fixes the clock; "time=value: must be yyyy-MM-ddThh:mm" otherwise.
bool ClockParam(Clock &clock, const QString &value, QString *error);

} // namespace sim::tk
