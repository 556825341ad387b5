// Typed builders of the SND_UD records the pages write.
//
//   rec::PrimaryAddress(5)                 01 7A 05
//   rec::IdMedium(id4, 0x07)               07 79 id0 id1 id2 id3 FF FF FF 07
//   rec::Id(id4)                           0C 79 id0 id1 id2 id3
//   rec::FabricationNo(bcd4)               0C 78 b0 b1 b2 b3
//   rec::Counter(0x13, bcd4)               0C 13 b0 b1 b2 b3
//   rec::DateTime(f4)                      04 6D m h d1 d2
//   rec::DueDate(g2)                       42 6C d1 d2        (date of storage 1)
//   rec::NextDue(g2)                       42 6C d1 d2        (the same record where it is the next due date)
//   rec::DueDateTime(f4)                   44 6D m h d1 d2    (date-time of storage 1)
//   rec::YearlyDue(g2)                     42 EC 7E d1 d2     (next yearly due date)
//   rec::Integer({0x02, 0x7F}, 300, 2)     02 7F 2C 01        (header, then the value LE)
//   rec::Manufacturer({0x55})              0F 55
//   rec::PortSelect(1)                     01 7F 01
//
// The BCD and date arguments come from the codecs (DigitsToBcd,
// DateTextToMBus) and must have their exact size: a builder given a wrong
// size returns an empty array, which a caller must treat as a failure
// (rec::Join of an empty part is empty too).
//
// What stays raw (rec::Bytes): the bodies of manufacturer-specific records
// (after 0x0F, and the M2W, Falcon and settings-dialog layouts) belong to
// their device and are laid out in its page; record headers that occur once
// in the tree (a meter's own DIF/VIF combination, a telegram switch, a
// selection byte) are written beside the page's comment that names them; and
// the telegram configuration dialog's list is a table of record headers, not
// of records. A header used by a second page becomes a builder here.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <initializer_list>

namespace rec {

QByteArray Bytes(std::initializer_list<int> bytes);

QByteArray PrimaryAddress(uint8_t address);
QByteArray IdMedium(const QByteArray &id4, uint8_t medium);
QByteArray Id(const QByteArray &id4);
QByteArray FabricationNo(const QByteArray &bcd4);
QByteArray Counter(uint8_t vif, const QByteArray &bcd4);
QByteArray DateTime(const QByteArray &typeF);
QByteArray DueDate(const QByteArray &typeG);
QByteArray NextDue(const QByteArray &typeG);
QByteArray DueDateTime(const QByteArray &typeF);
QByteArray YearlyDue(const QByteArray &typeG);
// A record header (DIF, DIFEs, VIF, VIFEs) followed by `size` bytes (1..8) of
// `value`, least significant first (negative values in two's complement).
QByteArray Integer(std::initializer_list<int> header, int64_t value, int size);
QByteArray Manufacturer(const QByteArray &data);
QByteArray Manufacturer(std::initializer_list<int> data);
QByteArray PortSelect(uint8_t portIndex);

// Concatenation that fails (empty result) when any part is empty.
QByteArray Join(std::initializer_list<QByteArray> parts);

} // namespace rec
