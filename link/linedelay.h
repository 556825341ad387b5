// TLineDelay: the line's own delay, estimated from the answers the link gets.
//
// A sample is the time from the end of a request on the line (its write plus
// the frame's own transmission time) to the arrival of the answer's first
// byte, less that byte's own transmission time: what a TCP gateway, a USB
// level converter with a deep buffer or a slow slave adds. Samples come only
// from answers that completed (a valid frame or an acknowledgement), never
// from noise. The estimate is the 90th percentile of the last Window samples,
// so one slow answer does not widen every later wait, but a gateway that is
// often slow does.
#pragma once

#include <QList>

class TLineDelay {
public:
    static constexpr int Window = 16;

    void Add(int ms);
    void Clear() { m_samples.clear(); }
    void RemoveLast()
    {
        if (!m_samples.isEmpty())
            m_samples.removeLast();
    }
    int Count() const { return int(m_samples.size()); }
    // The 90th percentile of the last samples in ms; 0 without samples.
    int EstimateMs() const;
    // The largest of the last samples; 0 without samples.
    int MaxMs() const;

    // Time in ms that bytes bytes take on the line at baud bit/s (11 bits a character).
    static double FrameMs(int bytes, int baud);

    // Margin added to an answer window on top of the estimate: 20 ms, or a
    // tenth of the estimate when that is more.
    static int MarginMs(int estimateMs);

private:
    QList<int> m_samples; // oldest first
};
