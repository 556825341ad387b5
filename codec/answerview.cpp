/*
 * Wraps a borrowed byte buffer and returns bytes, little-endian integers, BCD digits and M-Bus
 * dates at fixed frame positions, each as an optional that is empty when the bytes lie outside the
 * readable length. Every reader goes through has(), directly or via at() or bytes(), so the length
 * clamp set in the constructor limits all of them. TLinkHeader is filled either from the link's
 * extracted fields or from the same header positions read through this view.
 */
#include "codec/answerview.h"

#include "link/mb_sio.h"
#include "codec/codecs.h"
#include "codec/rows.h"

#include <algorithm>

// A null pointer or a negative length gives an empty view. With L = 0x03 the view is clamped to
// min(len, 7), so positions 0..6 stay readable and a trailing checksum and stop byte do not.
AnswerView::AnswerView(const uint8_t *data, int len)
    : m_data(data), m_len(data ? std::max(0, len) : 0)
{
    // A long frame: only its user data (up to A[L+3]) is readable, so the
    // checksum and stop byte of a short answer never pass for data.
    if (m_len >= 4 && m_data[0] == 0x68 && m_data[3] == 0x68)
        m_len = std::min(m_len, m_data[1] + 4);
}

// AnswerLen is clamped to the buffer size, so a length larger than Answer never reads past it.
AnswerView::AnswerView(const TMB_Sio &sio)
    : AnswerView(sio.Answer.data(), std::min<int>(sio.AnswerLen, int(sio.Answer.size())))
{
}

AnswerView::AnswerView(const QByteArray &frame)
    : AnswerView(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()))
{
}

bool AnswerView::has(int pos, int count) const
{
    // Written as count <= m_len - pos rather than pos + count <= m_len so large values cannot
    // overflow; pos == m_len with count 0 is allowed.
    return pos >= 0 && count >= 0 && pos <= m_len && count <= m_len - pos;
}

std::optional<uint8_t> AnswerView::at(int pos) const
{
    if (!has(pos, 1))
        return std::nullopt;
    return m_data[pos];
}

std::optional<QByteArray> AnswerView::bytes(int pos, int count) const
{
    if (!has(pos, count))
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(m_data + pos), count);
}

std::optional<uint16_t> AnswerView::u16(int pos) const
{
    if (!has(pos, 2))
        return std::nullopt;
    // Low byte first: bytes 34 12 give 0x1234.
    return uint16_t(m_data[pos] | (m_data[pos + 1] << 8));
}

std::optional<uint32_t> AnswerView::u24(int pos) const
{
    if (!has(pos, 3))
        return std::nullopt;
    return uint32_t(m_data[pos]) | (uint32_t(m_data[pos + 1]) << 8) | (uint32_t(m_data[pos + 2]) << 16);
}

std::optional<uint32_t> AnswerView::u32(int pos) const
{
    if (!has(pos, 4))
        return std::nullopt;
    return uint32_t(m_data[pos]) | (uint32_t(m_data[pos + 1]) << 8) | (uint32_t(m_data[pos + 2]) << 16)
           | (uint32_t(m_data[pos + 3]) << 24);
}

std::optional<QString> AnswerView::bcd(int pos, int count) const
{
    const auto b = bytes(pos, count);
    if (!b)
        return std::nullopt;
    return BcdToDigits(*b);
}

std::optional<QString> AnswerView::hex(int pos) const
{
    const auto b = at(pos);
    if (!b)
        return std::nullopt;
    return Hex2(*b);
}

std::optional<QString> AnswerView::dateG(int pos) const
{
    const auto b = bytes(pos, 2);
    if (!b)
        return std::nullopt;
    return MBusDateToText(*b);
}

std::optional<QString> AnswerView::dateF(int pos) const
{
    const auto b = bytes(pos, 4);
    if (!b)
        return std::nullopt;
    return MBusDateToText(*b);
}

std::optional<int16_t> AnswerView::s16(int pos) const
{
    const auto v = u16(pos);
    if (!v)
        return std::nullopt;
    // Reinterprets the bits: bytes FF FF read as -1.
    return int16_t(*v);
}

std::optional<int32_t> AnswerView::s32(int pos) const
{
    const auto v = u32(pos);
    if (!v)
        return std::nullopt;
    return int32_t(*v);
}

std::optional<QString> AnswerView::decimal(int pos) const
{
    const auto b = at(pos);
    if (!b)
        return std::nullopt;
    return QString::number(*b);
}

std::optional<uint8_t> AnswerView::fromL(int offset) const
{
    const auto l = L();
    if (!l)
        return std::nullopt;
    // When the constructor recognised a long frame the view ends at L + 4, so any offset above 3
    // reads absent.
    return at(int(*l) + offset);
}

TLinkHeader TLinkHeader::From(const TMB_Sio &sio)
{
    TLinkHeader h;
    h.id = sio.IdText;
    h.manuf = sio.ManufText;
    h.version = sio.Version;
    h.medium = sio.Medium;
    h.accessNo = sio.AccessNo;
    h.status = sio.StatusByte;
    return h;
}

TLinkHeader TLinkHeader::FromFrame(const AnswerView &a)
{
    TLinkHeader h;
    if (const auto id = a.bcd(7, 4))
        h.id = *id;
    if (const auto m = a.u16(11)) {
        // Five bits per letter, each plus 64: 0x0443 splits into 1, 2 and 3, giving "ABC".
        const unsigned letters[3] = {*m / 1024u + 64, (*m / 32u) % 32 + 64, *m % 32u + 64};
        for (unsigned l : letters) {
            // Any piece outside A..Z replaces the letters gathered so far with "FFF".
            if (l < 'A' || l > 'Z') {
                h.manuf = QStringLiteral("FFF");
                break;
            }
            h.manuf += QChar(char16_t(l));
        }
    }
    // Missing header bytes read as 0; a missing ID or manufacturer stays empty.
    h.version = a.at(13).value_or(0);
    h.medium = a.at(14).value_or(0);
    h.accessNo = a.at(15).value_or(0);
    h.status = a.at(16).value_or(0);
    return h;
}
