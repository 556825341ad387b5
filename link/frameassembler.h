// FrameAssembler: the receive side of the M-Bus master link, fed one byte at a
// time. It drops the level converter's echo of the request, assembles the
// answer (a single 0xE5 or a long frame), checks it, keeps the frame count bit
// and extracts the fixed header of a valid long frame. It has no timer and no
// event loop: Feed() tells the caller whether to restart the inter-character
// timer and, when an answer is finished, its outcome. TMB_Sio derives from it,
// so its fields are the link object's fields.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <cstdint>

class FrameAssembler {
public:
    // Capacity of the assembly buffer: more than the longest long frame (261
    // bytes). Bytes arriving while it is full are not stored and no longer
    // extend the wait, so a frame that never completes ends in a time-out.
    static constexpr int BufferSize = 512;
    // Bytes kept in RxAllHex per attempt (three characters each). Later bytes
    // of a babbling line still count for the outcome (248 rather than 254)
    // but are not stored.
    static constexpr int RawLimit = 4096;

    struct Step {
        bool restartTimer = false; // a byte was taken into the answer frame
        int status = -1;           // -1: answer not finished; else 0, 244..247
    };

    Step Feed(uint8_t b);

    // "7B " for 0x7B: two upper-case hex digits and a blank.
    static QString HexByte(uint8_t b);
    static QString Hex(const QByteArray &bytes);

    // Header fields of the last valid long frame.
    QString IdText;
    uint8_t Version = 0;
    uint8_t Medium = 0;
    uint8_t StatusByte = 0;
    uint8_t AccessNo = 0;
    QString ManufText;

    std::array<uint8_t, 512> Answer{}; // last answer as received (complete or broken)
    uint16_t AnswerLen = 0;

    QByteArray TxFrame;  // frame of the current or last attempt, as sent
    // Secret bytes of a frame a page sends (a radio key): (first byte, count)
    // in TxSecretFrame. While TxFrame is that frame, TxLogText() shows them as
    // "**", and the checksum of the frame too; the frame on the line is not changed.
    QByteArray TxSecretFrame;
    QList<QPair<int, int>> TxSecretRanges;
    // TxFrame as the log shows it: Hex() with the secret bytes as "** ".
    QString TxLogText() const;
    QString RxFrameHex;  // hex text of the answer frame being assembled
    QString RxAllHex;    // hex text of every received byte that was not echo (at most RawLimit bytes)

    bool ExpectE5 = false;
    bool ExpectLong = false;
    bool Fcb = true;
    bool FcbAfterNke = false;
    bool InFrame = false;
    int32_t RxIndex = 0;   // bytes in the assembly buffer
    int32_t EchoIndex = 1; // 1-based position in TxFrame of the next echo byte

    // Bytes of the frame being assembled (for tests and diagnostics).
    QByteArray Assembled() const;

private:
    void CopyAnswer();
    void TakeHeader();
    uint8_t At(int pos1) const; // 1-based; 0 beyond the received frame

    std::array<uint8_t, BufferSize> m_buf{};
    int m_len = 0; // L of the long frame in assembly
};
