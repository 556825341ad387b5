// LinkStatus: the outcome of one link transaction (TMB_Sio::Status()), with
// the one table of its texts: the message box the window shows for it and
// the short description tessam-cli prints. The numeric codes are the link's
// own and never change (settings, logs and scripts may rely on them).
#pragma once

#include <QString>
#include <cstdint>

enum class LinkStatus : uint8_t {
    Ok = 0,              // 0xE5 received, or a long frame whose checks all passed
    Stopped = 1,         // the port was closed by the program while waiting
    Refused = 2,         // another request is still waiting; this one did not run
    StopByte = 244,      // the last byte of a long frame is not 0x16
    Checksum = 245,      // checksum error in a long frame
    StartByte = 246,     // the fourth byte of a long frame is not 0x68
    Length = 247,        // the two length bytes of a long frame differ
    PartialAnswer = 248, // time-out after bytes that did not complete an answer
    LineError = 249,     // other line error (overrun, queue overflow)
    Break = 250,         // break on the line
    Parity = 251,        // parity error on the line
    Framing = 252,       // framing error on the line
    WriteRefused = 253,  // the channel refused the write
    NoAnswer = 254,      // time-out, nothing but echo received
    Pending = 255,       // a wait is in progress
};

constexpr uint8_t Code(LinkStatus s) { return uint8_t(s); }

struct LinkStatusTexts {
    // The window's message box; an empty caption means no box (0 and 1).
    QString caption;
    QString message;
    // One line for the command line ("no answer", "checksum error in the answer").
    QString summary;
};

// The texts of a status, any code 0..255 (codes without a name of their own
// share the "Communication error!" box).
LinkStatusTexts LinkStatusText(LinkStatus status);
