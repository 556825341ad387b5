/*
 * Judges recorded bus exchanges and turns the verdicts into a line report. ClassifyExchange
 * replays the received bytes through a FrameAssembler set up like the link, so the echo is dropped
 * and the answer is checked. It then sorts the exchange into silent, answered or garbled, with
 * echo, noise and collision flags and the answer delay. Summarize calls it for each record,
 * tallies the verdicts and feeds the delays of valid answers to TLineDelay. Findings turns the
 * counts into sentences, and both ToJson and ToText call it, so every output carries the same
 * findings.
 */
#include "shell/core/linecheck.h"

#include "link/frameassembler.h"
#include "link/linedelay.h"

#include <algorithm>
#include <cmath>

namespace {

// Bit values of the line errors in TExchangeRecord::errorMask.
constexpr int kParity = 4;
constexpr int kFraming = 8;
constexpr int kBreak = 16;

bool AllOf(const QByteArray &bytes, uint8_t value)
{
    if (bytes.isEmpty())
        return false;
    int same = 0;
    for (char c : bytes)
        same += uint8_t(c) == value ? 1 : 0;
    // Ten bytes with nine zeros give 90 >= 90, so this is true; eight zeros give 80 < 90. Empty
    // input is never "all of" a value.
    return same * 10 >= bytes.size() * 9; // nine in ten
}

QString Plural(int n, const char *one, const char *many)
{
    // Plural(1, "byte", "bytes") gives "1 byte"; Plural(3, ...) gives "3 bytes".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

double AnswerLimitMs(int baud)
{
    // A baud of zero or less falls back to 2400, so the limit is always finite.
    return TLineDelay::FrameMs(30, baud > 0 ? baud : 2400) + 50.0; // 330 bit times = 30 characters
}

TExchangeVerdict ClassifyExchange(const TExchangeRecord &r)
{
    TExchangeVerdict v;
    v.parity = r.errorMask & kParity;
    v.framing = r.errorMask & (kFraming | kBreak);

    // The bytes as the link takes them, line errors aside: echo dropped, the
    // answer assembled and checked.
    FrameAssembler a;
    a.TxFrame = r.sent;
    // A broadcast expects neither a long frame nor E5, so the assembler only strips the echo.
    a.ExpectLong = r.expectLong && !r.expectNothing;
    a.ExpectE5 = !r.expectLong && !r.expectNothing;
    int status = -1;
    for (int i = 0; i < r.raw.size(); ++i) {
        const FrameAssembler::Step s = a.Feed(uint8_t(r.raw[i]));
        // Only the first status the assembler reports is kept; later steps cannot overwrite it.
        if (s.status >= 0 && status < 0)
            status = s.status;
    }
    // An EchoIndex past the request's length is taken as the whole request having come back.
    v.echo = !r.sent.isEmpty() && a.EchoIndex > r.sent.size();
    // RxAllHex holds the bytes after the echo as hex text; they are decoded back to bytes here.
    const QByteArray heard = QByteArray::fromHex(a.RxAllHex.toLatin1()); // not echo
    if (heard.isEmpty()) {
        // Nothing but echo was heard. The parity and framing flags set above stay, while delayMs
        // stays -1.
        v.kind = THeardKind::Silent;
        return v;
    }
    v.validFrame = status == 0;
    if (r.firstByteMs >= 0) {
        // Time to the first byte, less the time to send the request and one character, clamped at
        // 0. With no first byte (-1), delayMs stays -1 and lateMs stays 0, so the exchange counts
        // as in time below.
        v.delayMs = std::max(0.0, r.firstByteMs - TLineDelay::FrameMs(int(r.sent.size()), r.baud)
                                      - TLineDelay::FrameMs(1, r.baud));
        v.lateMs = std::max(0.0, v.delayMs - AnswerLimitMs(r.baud));
    }

    const uint8_t first = uint8_t(heard.at(0));
    const uint8_t start = r.expectLong ? 0x68 : 0xE5;
    // An invalid frame has no answer length, so every heard byte counts as extra.
    const int answerLen = v.validFrame ? a.AnswerLen : 0;
    // Bytes beyond the answer, or before its start.
    const int extra = int(heard.size()) - answerLen;

    if (v.validFrame && extra == 0 && !v.parity && !v.framing && !r.expectNothing) {
        v.kind = THeardKind::Answered;
        return v;
    }
    if (v.validFrame && !r.expectNothing) {
        // A valid answer with something else: line errors on it, or stray bytes.
        const bool strayBefore = first != start;
        // With no line errors, up to two stray bytes before a valid answer still count as
        // answered. For example, 0x00 followed by a clean long frame gives extra 1.
        if (strayBefore && !v.parity && !v.framing && extra <= 2) {
            v.kind = THeardKind::Answered; // the link takes it: a noise byte before the answer
            v.noise = true;
            return v;
        }
        if (!strayBefore && extra > 0 && !v.framing) {
            // More bytes after a complete answer that began at the right time:
            // a second device answering the same request.
            v.kind = THeardKind::Garbled;
            v.collision = true;
            return v;
        }
        // The remaining valid-frame cases: any line error makes the exchange garbled. Without line
        // errors (more than two stray bytes before the answer), it is answered and marked as
        // noise.
        v.kind = (v.parity || v.framing) ? THeardKind::Garbled : THeardKind::Answered;
        v.noise = strayBefore;
        return v;
    }

    // Reached by invalid frames and by any bytes heard after a broadcast.
    v.kind = THeardKind::Garbled;
    if (AllOf(heard, 0x00) || AllOf(heard, 0xFF)) {
        v.noise = true;
        return v;
    }
    // A garbled answer that starts with the start character in time and runs
    // on like a frame is several devices answering at once.
    const bool frameLike = first == start && (r.expectLong ? heard.size() >= 4 : heard.size() >= 1);
    const bool inTime = v.lateMs <= 0;
    if (!r.expectNothing && frameLike && inTime) {
        if (!r.expectLong) {
            // Acknowledgements: more than one E5, or an E5 with parity errors.
            v.collision = heard.size() > 1 || v.parity || v.framing;
            v.noise = !v.collision;
            return v;
        }
        v.collision = true;
        return v;
    }
    // Late bytes, a wrong first byte and broadcasts all end here.
    v.noise = true;
    return v;
}

TLineReport Summarize(const QList<TExchangeRecord> &exchanges, const TIdleRecord *idle)
{
    TLineReport rep;
    TLineDelay delays;
    for (const TExchangeRecord &r : exchanges) {
        const TExchangeVerdict v = ClassifyExchange(r);
        // Broadcasts are not counted as requests. Any byte heard after one counts as noise.
        if (r.expectNothing) {
            // A broadcast: nobody answers; only echo and noise are of interest.
            rep.echoed += v.echo ? 1 : 0;
            rep.noisy += v.kind != THeardKind::Silent ? 1 : 0;
            continue;
        }
        ++rep.requests;
        switch (v.kind) {
        case THeardKind::Silent: ++rep.silent; break;
        case THeardKind::Answered: ++rep.answered; break;
        case THeardKind::Garbled: ++rep.garbled; break;
        }
        rep.echoed += v.echo ? 1 : 0;
        if (v.parity) {
            ++rep.parityAnswers;
            rep.parityValid += v.validFrame ? 1 : 0;
        }
        rep.framingAnswers += v.framing ? 1 : 0;
        rep.collisions += v.collision ? 1 : 0;
        rep.noisy += v.noise ? 1 : 0;
        // Only valid answers give a delay; the check skips the -1 left when no first byte was
        // timed.
        if (v.validFrame && v.delayMs >= 0)
            delays.Add(int(std::lround(v.delayMs)));
        if (v.validFrame && v.lateMs > 0) {
            ++rep.late;
            rep.maxLateMs = std::max(rep.maxLateMs, int(std::lround(v.lateMs)));
        }
    }
    // -1 when no answer gave a delay, which ToJson writes as null and ToText leaves out.
    rep.delayMs = delays.Count() ? delays.EstimateMs() : -1;
    if (idle) {
        rep.idle = *idle;
        rep.idleHeard = true;
    }
    return rep;
}

QStringList TLineReport::Findings() const
{
    QStringList f;
    // The quiet before the requests.
    if (idleHeard && idle.total > 0) {
        // The 0x00 test comes before 0xFF and the burst test, so a held-low line is reported as
        // such even when it arrives in bursts.
        if (AllOf(idle.bytes, 0x00))
            f << QStringLiteral("Noise: the line is held low (constant 0x00%1 while nobody was asked): a short circuit, "
                                "a device drawing too much current or a converter that is overloaded.")
                     .arg(idle.errorCount ? QStringLiteral(" with framing errors") : QString());
        else if (AllOf(idle.bytes, 0xFF))
            f << QStringLiteral("Noise: constant 0xFF bytes on the line while nobody was asked: check the "
                                "converter and the cabling.");
        else if (idle.longestBurst >= 4)
            f << QStringLiteral("A device babbles: %1 in %2 while nobody was asked (up to %3 bytes back to back). "
                                "Disconnect devices one by one to find it.")
                     .arg(Plural(idle.total, "byte", "bytes"), Plural(idle.bursts, "burst", "bursts"))
                     .arg(idle.longestBurst);
        else
            f << QStringLiteral("Noise: %1 single stray %2 while nobody was asked: check the cabling, "
                                "its screen and the converter's supply.")
                     .arg(idle.total).arg(QLatin1String(idle.total == 1 ? "byte" : "bytes"));
    }
    if (requests > 0 && echoed > 0)
        f << QStringLiteral("Echo: the converter sends every request back (%1 of %2); Tessam drops the echo.")
                 .arg(echoed).arg(requests);
    // 8N1 is suspected when parity errors hit at least 80% of the heard answers and at least half
    // of those still form valid frames. With 10 answered, 9 with parity errors and 5 of those
    // valid: 90 >= 80 and 10 >= 9.
    if (parityAnswers > 0 && parityValid > 0 && parityAnswers * 10 >= (answered + garbled) * 8
        && parityValid * 2 >= parityAnswers)
        f << QStringLiteral("Parity errors on every answer although the frames are intact: the converter or the "
                            "port runs 8N1 instead of 8E1 (M-Bus uses 8 data bits, even parity, 1 stop bit).");
    else if (parityAnswers > 0)
        f << QStringLiteral("Parity errors in %1.").arg(Plural(parityAnswers, "answer", "answers"));
    if (framingAnswers > 0)
        f << QStringLiteral("Framing errors in %1: wrong baud rate, or a line held low.")
                 .arg(Plural(framingAnswers, "exchange", "exchanges"));
    if (collisions > 0)
        f << QStringLiteral("Collision: %1 answered by several devices at once (answers overlapping from the "
                            "start); use the secondary search to tell them apart.")
                 .arg(Plural(collisions, "request was", "requests were"));
    if (noisy > 0)
        f << QStringLiteral("Noise: %1 with bytes that belong to no answer.").arg(Plural(noisy, "exchange", "exchanges"));
    if (late > 0)
        f << QStringLiteral("Late answers: %1 came after the EN 13757-2 window, up to %2 ms late; use a longer "
                            "time-out (or auto).")
                 .arg(late).arg(maxLateMs);
    if (delayMs >= NotableDelayMs)
        f << QStringLiteral("Line delay %1 ms (a gateway or converter that adds its own delay).").arg(delayMs);
    // Only when every request went silent; garbled answers already produce their own findings.
    if (requests > 0 && answered == 0 && garbled == 0)
        f << QStringLiteral("No answer at all: check the address, the baud rate and the converter.");
    // Keeps the list non-empty, so ToText and ToJson always have at least one finding.
    if (f.isEmpty())
        f << QStringLiteral("No problems found.");
    return f;
}

QString TLineReport::ToJson() const
{
    // Only the quote and the backslash are escaped; the findings are plain sentences.
    auto str = [](const QString &s) {
        QString o = QStringLiteral("\"");
        for (QChar c : s) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                o += QLatin1Char('\\');
            o += c;
        }
        return o + QLatin1Char('"');
    };
    QStringList findings;
    for (const QString &s : Findings())
        findings << str(s);
    QString idleJson = QStringLiteral("null");
    // "idle" stays null when the quiet before the requests was not listened to.
    if (idleHeard)
        idleJson = QStringLiteral("{\"listened_ms\":%1,\"bytes\":%2,\"bursts\":%3,\"longest_burst\":%4,\"line_errors\":%5}")
                       .arg(idle.listenedMs).arg(idle.total).arg(idle.bursts).arg(idle.longestBurst).arg(idle.errorCount);
    // echo is written as a boolean, while the other fields are counts.
    return QStringLiteral("{\"requests\":%1,\"answered\":%2,\"silent\":%3,\"garbled\":%4,\"echo\":%5,"
                          "\"parity_errors\":%6,\"framing_errors\":%7,\"collisions\":%8,\"noise\":%9,")
               .arg(requests).arg(answered).arg(silent).arg(garbled)
               .arg(echoed > 0 ? QStringLiteral("true") : QStringLiteral("false"))
               .arg(parityAnswers).arg(framingAnswers).arg(collisions).arg(noisy)
        + QStringLiteral("\"late\":%1,\"max_late_ms\":%2,\"delay_ms\":%3,\"idle\":%4,\"findings\":[%5]}")
              .arg(late).arg(maxLateMs)
              .arg(delayMs < 0 ? QStringLiteral("null") : QString::number(delayMs))
              .arg(idleJson, findings.join(QLatin1Char(',')));
}

QString TLineReport::ToText() const
{
    QString t = QStringLiteral("Line report: %1, %2 answered, %3 silent, %4 garbled")
                    .arg(Plural(requests, "request", "requests")).arg(answered).arg(silent).arg(garbled);
    // The delay is shown only when at least one answer was timed.
    if (delayMs >= 0)
        t += QStringLiteral(", line delay %1 ms").arg(delayMs);
    t += QLatin1Char('\n');
    for (const QString &s : Findings())
        t += QStringLiteral("  ") + s + QLatin1Char('\n');
    return t;
}
