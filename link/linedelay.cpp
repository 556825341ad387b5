/*
 * Keeps the last Window delay samples and derives from them the answer-window estimate, the margin
 * and the frame time.
 */
#include "link/linedelay.h"

#include <algorithm>

void TLineDelay::Add(int ms)
{
    m_samples.append(std::max(0, ms));
    while (m_samples.size() > Window)
        m_samples.removeFirst();
}

int TLineDelay::EstimateMs() const
{
    if (m_samples.isEmpty())
        return 0;
    QList<int> sorted = m_samples;
    std::sort(sorted.begin(), sorted.end());
    // Nearest-rank percentile: the smallest sample with at least 90 % at or below it.
    const qsizetype rank = (sorted.size() * 9 + 9) / 10; // ceil(0.9 n)
    return sorted.at(std::max<qsizetype>(0, rank - 1));
}

int TLineDelay::MaxMs() const
{
    return m_samples.isEmpty() ? 0 : *std::max_element(m_samples.begin(), m_samples.end());
}

double TLineDelay::FrameMs(int bytes, int baud)
{
    // For example, ten bytes at 2400 bit/s take about 45.8 ms.
    return baud > 0 ? double(bytes) * 11000.0 / double(baud) : 0.0;
}

int TLineDelay::MarginMs(int estimateMs)
{
    return std::max(20, estimateMs / 10);
}
