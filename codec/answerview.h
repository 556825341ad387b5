// AnswerView: bounds-safe reading of the last answer frame.
//
// Every page decoder reads the link's Answer through this view. A position at
// or beyond AnswerLen reads as absent (std::nullopt), never as a byte left in
// the buffer by an earlier frame; a decoder then leaves its field empty. Of a
// long frame only the user data is readable (A[0] .. A[L+3]): the checksum
// and the stop byte are not data.
// Positions are counted from the first start byte 0x68 of the long frame
// (A[0] = 0x68, A[1] = L, A[4] = C, A[5] = A, A[6] = CI, A[7..10] ID, ...).
//
//     AnswerView a(sio);
//     SetField(ZStM41, a.bcd(21, 4));        // 8 digits or empty
//     SetField(AZPM41, a.dateF(27));         // "dd.mm.yy_hh:mm" or empty
//     if (auto l = a.L()) port = a.at(*l);   // positions counted back from L
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class TMB_Sio;

class AnswerView {
public:
    AnswerView(const uint8_t *data, int len);
    explicit AnswerView(const TMB_Sio &sio); // Answer / AnswerLen of the link
    explicit AnswerView(const QByteArray &frame);
    // The view does not own its bytes: a temporary frame would be gone before it is read.
    explicit AnswerView(QByteArray &&) = delete;

    int size() const { return m_len; }
    bool has(int pos, int count = 1) const;

    std::optional<uint8_t> at(int pos) const;
    std::optional<QByteArray> bytes(int pos, int count) const;

    // Frame fields.
    std::optional<uint8_t> L() const { return at(1); }
    std::optional<uint8_t> C() const { return at(4); }
    std::optional<uint8_t> A() const { return at(5); }
    std::optional<uint8_t> CI() const { return at(6); }

    // Little-endian unsigned integers.
    std::optional<uint16_t> u16(int pos) const;
    std::optional<uint32_t> u24(int pos) const;
    std::optional<uint32_t> u32(int pos) const;
    // Little-endian signed integers (two's complement).
    std::optional<int16_t> s16(int pos) const;
    std::optional<int32_t> s32(int pos) const;
    // One byte in decimal ("5", "250").
    std::optional<QString> decimal(int pos) const;
    // The byte at L + offset (positions counted from the L field).
    std::optional<uint8_t> fromL(int offset) const;

    // BCD digits of `count` bytes (least significant first): BcdToDigits.
    std::optional<QString> bcd(int pos, int count) const;
    // Two upper-case hex digits of one byte.
    std::optional<QString> hex(int pos) const;
    // Type G date (2 bytes) / type F date-time (4 bytes) as field text.
    std::optional<QString> dateG(int pos) const;
    std::optional<QString> dateF(int pos) const;

private:
    const uint8_t *m_data;
    int m_len;
};
