// Typed builders of the SND_UD records the pages write. Every page builds its
// payload from these instead of hand-made byte strings.
//
//   rec::PrimaryAddress(5)                 01 7A 05
//   rec::IdMedium(id4, 0x07)               07 79 id0 id1 id2 id3 FF FF FF 07
//   rec::Id(id4)                           0C 79 id0 id1 id2 id3
//   rec::Counter(0x13, bcd4)               0C 13 b0 b1 b2 b3
//   rec::DateTime(f4)                      04 6D m h d1 d2
//   rec::NextDue(g2)                       42 6C d1 d2
//   rec::Manufacturer({0x55})              0F 55
//   rec::PortSelect(1)                     01 7F 01
//
// The BCD and date arguments come from the codecs (DigitsToBcd,
// DateTextToMBus) and must have their exact size: a builder given a wrong
// size returns an empty array, which a caller must treat as a failure
// (rec::Join of an empty part is empty too).
#pragma once

#include <QByteArray>
#include <cstdint>
#include <initializer_list>

namespace rec {

QByteArray Bytes(std::initializer_list<int> bytes);

QByteArray PrimaryAddress(uint8_t address);
QByteArray IdMedium(const QByteArray &id4, uint8_t medium);
QByteArray Id(const QByteArray &id4);
QByteArray Counter(uint8_t vif, const QByteArray &bcd4);
QByteArray DateTime(const QByteArray &typeF);
QByteArray NextDue(const QByteArray &typeG);
QByteArray Manufacturer(const QByteArray &data);
QByteArray Manufacturer(std::initializer_list<int> data);
QByteArray PortSelect(uint8_t portIndex);

// Concatenation that fails (empty result) when any part is empty.
QByteArray Join(std::initializer_list<QByteArray> parts);

} // namespace rec
