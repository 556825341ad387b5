// The SND_UD record walker and the standard record handlers every simulated
// device shares. Written from the link-layer view of a slave: it knows the
// DIF/VIF framing, not what any page of the program means by a record.
//
//   for (const sim::Record &r : sim::WalkRecords(data, &tail)) {
//       if (sim::ApplyIdentityRecord(*this, r)) continue;   // 01 7A, 0C 79, 07 79
//       if (r.is(0x0C, 0x13)) counter = ...;
//   }
//   if (!tail.isEmpty()) ...  // manufacturer data after 0x0F (tail[0] is the first byte after it)
#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

namespace sim {

class Device;

struct Record {
    uint8_t dif = 0;
    QByteArray difes;
    uint8_t vif = 0;
    QByteArray vifes;
    QByteArray data;

    bool is(uint8_t d, uint8_t v) const { return dif == d && vif == v; }
    uint32_t u32() const;   // data as little-endian number (up to 4 bytes)
};

// Records of a SND_UD's data up to a 0x0F/0x1F (whose following bytes go to
// *manufacturerTail when given). Fillers 0x2F are skipped; a cut-short record
// ends the walk.
QList<Record> WalkRecords(const QByteArray &data, QByteArray *manufacturerTail = nullptr);

// 01 7A (primary address 0..250), 0C 79 (ID), 07 79 (ID, manufacturer,
// version, medium with 0xFF / 0xFFFF meaning unchanged). True when the record
// was one of these.
bool ApplyIdentityRecord(Device &device, const Record &r);

// Type F date-time (4 bytes) / type G date (2 bytes) as the device stores it.
struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};
DateParts DecodeTypeF(const QByteArray &b);
DateParts DecodeTypeG(const QByteArray &b);
QByteArray EncodeTypeF(const DateParts &d);
QByteArray EncodeTypeG(const DateParts &d);

} // namespace sim
