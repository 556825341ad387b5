/*
 * Assembles and checks the M-Bus answer byte by byte for the master link, and renders frames as
 * hex text for the log. Feed() is the only entry point: it drops echo, starts a frame on 0x68 or
 * 0xE5, stores bytes and checks them at fixed positions, then returns either "keep collecting" or
 * a finished status. CopyAnswer() and TakeHeader() record a finished answer.
 */
#include "link/frameassembler.h"

#include <algorithm>

QString FrameAssembler::HexByte(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    QString s(3, QLatin1Char(' '));
    s[0] = QLatin1Char(digits[b >> 4]);
    s[1] = QLatin1Char(digits[b & 15]);
    return s;
}

QString FrameAssembler::TxLogText() const
{
    QString s = Hex(TxFrame);
    if (TxFrame != TxSecretFrame)
        return s;
    bool masked = false;
    // Ranges are clipped to the frame, and byte i sits at characters 3i and 3i+1, so the range (5,
    // 2) masks characters 15–16 and 18–19.
    for (const auto &[first, count] : TxSecretRanges)
        for (int i = std::max(0, first); i < first + count && i < TxFrame.size(); ++i) {
            s.replace(3 * i, 2, QStringLiteral("**"));
            masked = true;
        }
    // With the rest of the frame readable, the checksum would give away the
    // sum of the secret bytes.
    if (masked && TxFrame.size() >= 6 && uint8_t(TxFrame[0]) == 0x68)
        s.replace(3 * (TxFrame.size() - 2), 2, QStringLiteral("**"));
    return s;
}

QString FrameAssembler::Hex(const QByteArray &bytes)
{
    QString s;
    s.reserve(bytes.size() * 3);
    for (char c : bytes)
        s += HexByte(uint8_t(c));
    return s;
}

QByteArray FrameAssembler::Assembled() const
{
    return QByteArray(reinterpret_cast<const char *>(m_buf.data()), std::clamp(RxIndex, 0, BufferSize));
}

uint8_t FrameAssembler::At(int pos1) const
{
    return (pos1 >= 1 && pos1 <= RxIndex && pos1 <= BufferSize) ? m_buf[pos1 - 1] : 0;
}

void FrameAssembler::CopyAnswer()
{
    // Bytes past the answer are zeroed, so nothing of a longer earlier answer stays behind.
    const int n = std::clamp(RxIndex, 0, int(Answer.size()));
    std::copy_n(m_buf.begin(), n, Answer.begin());
    std::fill(Answer.begin() + n, Answer.end(), uint8_t(0));
    AnswerLen = uint16_t(n);
}

void FrameAssembler::TakeHeader()
{
    IdText = QString();
    // The four identification bytes at positions 8 to 11 are shown last one first: 78 56 34 12
    // gives "12345678".
    for (int pos : {11, 10, 9, 8})
        IdText += HexByte(At(pos)).left(2);
    const unsigned m = At(12) + 256u * At(13);
    // Three five-bit letters, each plus 64. For example m = 1057 gives 1, 1 and 1, so "AAA"; any
    // letter outside A..Z gives "FFF".
    const unsigned letters[3] = {m / 1024 + 64, (m / 32) % 32 + 64, m % 32 + 64};
    ManufText.clear();
    for (unsigned l : letters) {
        if (l < 'A' || l > 'Z') {
            ManufText = QStringLiteral("FFF");
            break;
        }
        ManufText += QChar(char16_t(l));
    }
    Version = At(14);
    Medium = At(15);
    AccessNo = At(16);
    StatusByte = At(17);
}

FrameAssembler::Step FrameAssembler::Feed(uint8_t b)
{
    Step step;

    // Echo of the request from the level converter.
    if (!InFrame && EchoIndex >= 1 && EchoIndex <= TxFrame.size()
        && b == uint8_t(TxFrame.at(EchoIndex - 1))) {
        ++EchoIndex;
        return step;
    }

    // Start of an answer.
    if ((!InFrame && b == 0x68 && ExpectLong) || (b == 0xE5 && ExpectE5)) {
        RxIndex = 0;
        m_len = 0;
        InFrame = true;
        RxFrameHex.clear();
    }

    if (RxAllHex.size() < 3 * RawLimit)
        RxAllHex += HexByte(b);
    if (!InFrame)
        return step;

    if (RxIndex >= BufferSize)
        return step; // full: dropped, and the wait is no longer extended
    m_buf[RxIndex++] = b;
    RxFrameHex += HexByte(b);
    step.restartTimer = true;

    // Acknowledgement.
    if (ExpectE5 && b == 0xE5) {
        // The first acknowledgement after NKE sets the frame count bit, and every later one
        // toggles it.
        if (FcbAfterNke) {
            Fcb = true;
            FcbAfterNke = false;
        } else {
            Fcb = !Fcb;
        }
        ExpectE5 = false;
        CopyAnswer();
        RxFrameHex.clear();
        InFrame = false;
        return Step{false, 0};
    }

    if (!ExpectLong)
        return step;

    // The two length bytes must agree (247), and the fourth byte must be 0x68 (246).
    if (RxIndex == 3) {
        if (m_buf[1] != m_buf[2]) {
            CopyAnswer();
            InFrame = false;
            return Step{false, 247};
        }
        m_len = m_buf[1];
    }
    if (RxIndex == 4 && m_buf[3] != 0x68) {
        CopyAnswer();
        InFrame = false;
        return Step{false, 246};
    }
    // A long frame is L + 6 bytes. With L = 3 it is nine bytes: the sum of bytes 4..6 is at index
    // 7 and the stop byte at index 8. With L = 0 the frame never completes here.
    if (m_len > 0 && RxIndex == m_len + 6) {
        if (m_buf[RxIndex - 1] != 0x16) {
            CopyAnswer();
            InFrame = false;
            RxFrameHex.clear();
            return Step{false, 244};
        }
        uint8_t sum = 0;
        for (int i = 4; i < 4 + m_len; ++i)
            sum = uint8_t(sum + m_buf[i]);
        if (sum != m_buf[RxIndex - 2]) {
            CopyAnswer();
            InFrame = false;
            RxFrameHex.clear();
            return Step{false, 245};
        }
        RxFrameHex.clear();
        InFrame = false;
        ExpectLong = false;
        Fcb = !Fcb;
        TakeHeader();
        CopyAnswer();
        return Step{false, 0};
    }
    return step;
}
