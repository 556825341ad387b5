// The span of a series' readings and consumptions, for the axes of a chart
// (the SVG export and the chart view draw the same axes).
#pragma once

#include "mbus/chart.h"

#include <algorithm>
#include <cmath>

namespace chart {

struct ValueSpan {
    double lo = INFINITY, hi = -INFINITY; // readings; lo > hi when there is none
    double clo = 0, chi = 0;              // consumptions, always spanning 0
};

inline ValueSpan SpanOf(const Series &s)
{
    ValueSpan v;
    for (const Point &p : s.points) {
        if (p.value) {
            v.lo = std::min(v.lo, *p.value);
            v.hi = std::max(v.hi, *p.value);
        }
        if (p.consumption) {
            v.clo = std::min(v.clo, *p.consumption);
            v.chi = std::max(v.chi, *p.consumption);
        }
    }
    return v;
}

} // namespace chart
