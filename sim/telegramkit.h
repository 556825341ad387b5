// Building blocks of the simulated meters that lay out their telegrams record
// by record (cma10/20, Modularis, MBusW, Maddalena Evo, WZ M-Bus, EHZ M-Bus,
// SX642): a record appender, the EN 13757-3 date types, BCD and little-endian
// numbers, a walker for the records of an SND_UD, and a meter clock.
//
//   tk::Telegram t;
//   t.rec({0x0C, 0x13}, Device::BCD(counter, 4));    // 0C 13 b0 b1 b2 b3
//   t.rec({0x04, 0x6D}, tk::TypeF(clock.now()));
//   return LongFrame(0x08, address, 0x72, FixedHeader() + t.bytes);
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

namespace sim::tk {

// Bytes from a list of small numbers.
QByteArray Bytes(std::initializer_list<int> bytes);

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

// Type G date (2 bytes) and type F date-time (4 bytes), years 2000..2099.
QByteArray TypeG(const QDate &d);
QByteArray TypeF(const QDateTime &t);
QDate DateFromG(const QByteArray &g);          // invalid when no date
QDateTime DateTimeFromF(const QByteArray &f);  // invalid when no date-time

uint64_t FromLE(const QByteArray &b);
// BCD value, least significant pair first; false when a nibble is above 9.
bool FromBCD(const QByteArray &b, uint64_t *value);

// One record of SND_UD user data. A manufacturer record (DIF 0x0F) has no
// VIF; its data runs to the end of the telegram.
struct Rec {
    uint8_t dif = 0;
    QByteArray difes;
    uint8_t vif = 0;
    QByteArray vifes;
    QByteArray data;
    // Header as one byte string: DIF, DIFEs, VIF, VIFEs.
    QByteArray header() const;
    bool is(std::initializer_list<int> h) const { return header() == Bytes(h); }
    bool manufacturer() const { return dif == 0x0F; }
};

// The records of SND_UD user data in order; fillers 0x2F are skipped, a
// record cut short ends the walk (and makes *complete false).
QList<Rec> Walk(const QByteArray &data, bool *complete = nullptr);

// A meter clock: runs with the computer's clock plus the offset a write set,
// or stands still once fixed.
class Clock {
public:
    QDateTime now() const;
    void set(const QDateTime &t);
    void fix(const QDateTime &t) { m_fixed = t; }
    bool isFixed() const { return m_fixed.isValid(); }
    // "yyyy-MM-ddThh:mm" (years 2000..2099) fixes the clock.
    bool configure(const QString &value);

private:
    QDateTime m_fixed;
    qint64 m_offset = 0;
};

// "yyyy-MM-dd" (years 2000..2099).
bool ParseDate(const QString &value, QDate *out);

} // namespace sim::tk

namespace sim::tk {

// Parameter helpers for Device::configure(): a number 0..max (decimal or
// 0x..), or a flag 0/1; false with "key=value: what" in *error.
bool Number(const QString &key, const QString &value, uint64_t max, uint64_t *out, QString *error);
bool Flag(const QString &key, const QString &value, bool *out, QString *error);

} // namespace sim::tk
