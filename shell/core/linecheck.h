// Bus diagnostics: what was heard on the line, exchange by exchange, and the
// line report drawn from it (after every scan, and by the line check).
//
// An exchange record holds the request, every byte received after it was
// written (the converter's echo included), the line errors reported with them
// and when the first byte that was not echo came. ClassifyExchange() judges
// one exchange; Summarize() counts them and puts the findings in words:
//   - answered, silent and garbled requests;
//   - echo: the converter sends the request back (harmless, told for the record);
//   - parity or framing errors; when the bytes behind the parity errors still
//     form valid frames on (nearly) every answer, the converter or the port
//     runs 8N1 instead of 8E1;
//   - late answers: the first byte after the EN 13757-2 window (330 bit times
//     + 50 ms after the end of the request), and by how much;
//   - a collision (several devices answering one request) told from noise.
//     Collision signs: the garbled answer starts in the answer window with a
//     start character (0x68, or 0xE5 to a selection) and runs on like a frame
//     (length bytes that differ, a checksum or stop byte that fails, parity
//     errors inside it, more bytes after a valid frame). Noise: stray single
//     bytes that start no frame, a line held at 0x00 or sending 0xFF, or a
//     device babbling while nobody asked (heard in the quiet before the
//     requests).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TExchangeRecord {
    QByteArray sent;          // the request frame
    bool expectLong = true;   // REQ_UD2 (a long frame) or an acknowledgement
    bool expectNothing = false; // broadcast: nobody answers
    int baud = 2400;
    QByteArray raw;           // every byte received after the write (echo included), capped
    int errorMask = 0;        // OR of the line errors reported (4 parity, 8 framing, 16 break)
    int errorCount = 0;       // line-error notifications
    double firstByteMs = -1;  // from the write to the first byte that was not echo; -1 none
};

// Bytes heard while no request was out (the line check listens before it asks).
struct TIdleRecord {
    int listenedMs = 0;
    QByteArray bytes;         // capped
    int total = 0;            // bytes heard
    int errorCount = 0;
    int longestBurst = 0;     // most bytes that came back to back
    int bursts = 0;           // groups of bytes with a pause between them
};

enum class THeardKind { Silent, Answered, Garbled };

struct TExchangeVerdict {
    THeardKind kind = THeardKind::Silent;
    bool echo = false;            // the request came back in full
    bool parity = false;          // parity errors were reported
    bool framing = false;         // framing errors or a break were reported
    bool validFrame = false;      // the bytes hold a valid answer (line errors aside)
    bool collision = false;       // garbled, with the signs of several devices answering
    bool noise = false;           // bytes that belong to no answer
    double delayMs = -1;          // first answer byte after the end of the request, less its own time
    double lateMs = 0;            // beyond the EN 13757-2 window; 0 when in time
};

TExchangeVerdict ClassifyExchange(const TExchangeRecord &r);

// The EN 13757-2 latest answer start after the end of a request: 330 bit times + 50 ms.
double AnswerLimitMs(int baud);

struct TLineReport {
    // A line delay from this on is told as a finding (beyond the 50 ms a slave
    // may take anyway).
    static constexpr int NotableDelayMs = 50;
    int requests = 0;
    int answered = 0;
    int silent = 0;
    int garbled = 0;
    int echoed = 0;           // requests whose echo came back
    int parityAnswers = 0;    // exchanges with parity errors
    int framingAnswers = 0;   // exchanges with framing errors or a break
    int parityValid = 0;      // of those with parity errors: the bytes were a valid answer
    int collisions = 0;
    int noisy = 0;            // exchanges with bytes that belong to no answer
    int late = 0;
    int maxLateMs = 0;
    int delayMs = -1;         // line delay: 90th percentile of the answers' delays; -1 none
    TIdleRecord idle;
    bool idleHeard = false;   // the quiet before the requests was listened to

    // The findings, one sentence each ("No problems found." when there are none).
    QStringList Findings() const;
    // One JSON object (no line break).
    QString ToJson() const;
    // A few lines of text: counts, then the findings.
    QString ToText() const;
};

TLineReport Summarize(const QList<TExchangeRecord> &exchanges, const TIdleRecord *idle = nullptr);
