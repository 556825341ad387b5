// Value codecs: how page fields become telegram bytes and back.
//
//  - packed BCD (least significant digit pair first on the wire),
//  - M-Bus date type G (2 bytes) and date-time type F (4 bytes),
//  - the three-letter manufacturer code,
//  - the text of the PC clock in the date-time field layout.
//
// Field texts are the fixed-width texts of the masked edits (blanks kept,
// literals included): a date reads "dd.mm.yy", a date-time "dd.mm.yy_hh:mm"
// with the locale separators of codec/separators.h.
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

// Text of digits -> n/2 BCD bytes, least significant pair first.
// Blanks are removed, the text is left-padded with '0' to n characters and
// the pairs are taken from the end ("1234    ", 8 -> 34 12 00 00).
// Each pair is read as two hexadecimal digits (so "25" gives 0x25).
// Returns an empty array when a pair holds something other than a hex digit.
QByteArray DigitsToBcd(const QString &text, int n);
// Two hexadecimal digits (either case) as one byte; absent for anything else.
std::optional<uint8_t> HexByte(const QString &twoChars);

// BCD bytes (least significant first) -> digits, most significant first, two
// upper-case hex digits per byte ("34 12 00 00" -> "00001234"). A single
// byte below 10 is shown with one digit.
QString BcdToDigits(const QByteArray &bytes);

// Date field "dd?mm?yy" -> type G (2 bytes); date-time field
// "dd?mm?yy_hh?mm" (exactly 14 characters) -> type F (minute, hour, date low,
// date high). Separator characters are not checked. Empty result when a piece
// is blank, not a number or out of range (day 1..31, month 1..12, year 0..99,
// hour 0..24, minute 0..60).
QByteArray DateTextToMBus(const QString &text);

// Type G (2 bytes) -> "dd.mm.yy"; type F (4 bytes) -> "dd.mm.yy_hh:mm",
// with the locale separators. Any other length gives an empty text.
QString MBusDateToText(const QByteArray &bytes);

// The first three characters as EN 13757-3 manufacturer code:
// (c1-64)*1024 + (c2-64)*32 + (c3-64), 16 bits ("ABC" -> 0x0443).
// Lower-case a..z count as upper case; a missing character counts as 0.
uint16_t ManufCodeFromText(const QString &text);

// Two little-endian bytes of the manufacturer code, low byte first.
QByteArray ManufCodeBytes(const QString &text);

// The same for text typed by a user: exactly three letters A..Z (either
// case, blanks around them ignored). Absent / empty for anything else, so a
// caller can refuse the input instead of sending a code made of it.
std::optional<uint16_t> ManufCodeFromLetters(const QString &text);
QByteArray ManufCodeBytesFromLetters(const QString &text);

// The port selection record of a multi-port adapter: 0x01 0x7F, port index
// (0 for the first port). Sent alone (SND_UD CI 0x51) it makes the adapter
// answer address 254 with that port; at the head of a write it names the port.
QByteArray PortSelect(uint8_t portIndex);

// The PC clock as a date-time field text: "dd.mm.yy_hh:mm" with locale
// separators, all pieces two digits.
QString DateTimeFieldText(const QDateTime &when);

// One byte as two upper-case hex digits ("0A").
QString Hex2(uint8_t value);
