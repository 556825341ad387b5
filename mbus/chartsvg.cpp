/*
 * Renders a list of series as one SVG document, with panels stacked top to bottom at panelHeight
 * each. Panel takes the value spans from SpanOf and rounds them into tick axes with NiceAxis. It
 * then appends grid, reading axis, optional consumption axis and bars, a reading line broken at
 * missing values, dots, mark glyphs, rotated labels and a legend to a shared QStringList, which
 * ToSvg joins. Series text passes through mbus::XmlText, and data-* attributes carry labels,
 * values and marks for tools that read the SVG.
 */
#include "mbus/chartsvg.h"

#include "mbus/chartrange.h"

#include "mbus/export.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace chart {

namespace {

// Coordinates are written with one decimal.
QString N(double v) { return QString::number(v, 'f', 1); }

// An axis range with round ticks that holds lo..hi.
struct Axis {
    double lo = 0, hi = 1, step = 1;
    // Larger values sit higher. This needs hi > lo, which NiceAxis ensures.
    double y(double v, double top, double height) const { return top + height - (v - lo) / (hi - lo) * height; }
};

Axis NiceAxis(double lo, double hi)
{
    // Infinite bounds, as from a span with no values, become 0..1.
    if (!std::isfinite(lo) || !std::isfinite(hi))
        lo = 0, hi = 1;
    // A flat range is widened by a tenth of its size, or by 1 around zero: 100..100 becomes
    // 90..110.
    if (hi - lo < 1e-9) {
        const double pad = std::abs(hi) > 1e-9 ? std::abs(hi) * 0.1 : 1.0;
        lo -= pad;
        hi += pad;
    }
    // Aims at about five intervals, rounding the step up to 1, 2, 2.5, 5 or 10 times a power of
    // ten. For 90..110: raw is 4, mag is 1, step is 5, and the axis is 90..110.
    const double raw = (hi - lo) / 5;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = f * mag;
        if (raw <= step)
            break;
    }
    Axis a;
    a.step = step;
    a.lo = std::floor(lo / step) * step;
    a.hi = std::ceil(hi / step) * step;
    // Keeps at least one step when both bounds round to the same tick.
    if (a.hi - a.lo < step)
        a.hi = a.lo + step;
    return a;
}

const char *kLineColour = "#1f5fa8";
const char *kBarColour = "#8fb8e8";
const char *kBackColour = "#d0342c";
const char *kMissingColour = "#e08a00";

void Panel(QStringList &o, const Series &s, double top, int width, int height)
{
    // The right margin is wider only when a consumption axis is drawn. The plot starts 48 below
    // the panel top to leave room for the title and legend row.
    const double left = 90, right = s.cumulative ? 90 : 30, plotTop = top + 48, bottom = 78;
    const double plotW = width - left - right, plotH = height - 48 - bottom;
    o << QStringLiteral("<g class=\"series\" data-title=\"%1\" data-unit=\"%2\" data-cumulative=\"%3\">")
             .arg(mbus::XmlText(s.title), mbus::XmlText(s.unit), s.cumulative ? QStringLiteral("true") : QStringLiteral("false"));
    o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"15\" font-weight=\"bold\">%3</text>")
             .arg(N(left), N(top + 20), mbus::XmlText(s.title));

    auto [lo, hi, clo, chi] = SpanOf(s);
    // SpanOf leaves lo above hi when no point has a value. The consumption span includes 0, so the
    // zero line stays on its axis.
    if (lo > hi)
        lo = 0, hi = 1;
    const Axis ya = NiceAxis(lo, hi);
    const Axis ca = NiceAxis(clo, chi);
    const int n = int(s.points.size());
    // Every point, inserted months included, gets an equal slot, with its x at the slot centre.
    const double slot = n > 0 ? plotW / n : plotW;
    const auto x = [&](int i) { return left + (i + 0.5) * slot; };

    // Grid and the axis of the readings (left).
    for (double v = ya.lo; v <= ya.hi + ya.step / 2; v += ya.step) {
        // The loop bound in the line before runs half a step past hi, so the top tick survives
        // floating-point drift in v.
        const double y = ya.y(v, plotTop, plotH);
        o << QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#e4e4e4\"/>").arg(N(left), N(y), N(left + plotW));
        o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"10\" text-anchor=\"end\" fill=\"%3\">%4</text>")
                 .arg(N(left - 6), N(y + 3), QLatin1String(kLineColour), NumberText(v));
    }
    o << QStringLiteral("<text transform=\"translate(%1,%2) rotate(-90)\" font-size=\"11\" text-anchor=\"middle\" fill=\"%3\">%4</text>")
             .arg(N(18), N(plotTop + plotH / 2), QLatin1String(kLineColour),
                  mbus::XmlText(s.cumulative ? QStringLiteral("Reading (%1)").arg(s.unit) : QStringLiteral("Value (%1)").arg(s.unit)));
    o << QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" stroke=\"#888\"/>")
             .arg(N(left), N(plotTop), N(plotW), N(plotH));

    // Consumption bars on their own axis (right).
    if (s.cumulative) {
        // The right axis draws only tick labels. Its grid lines would not match the left axis
        // ticks.
        for (double v = ca.lo; v <= ca.hi + ca.step / 2; v += ca.step)
            o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"10\" fill=\"#555\">%3</text>")
                     .arg(N(left + plotW + 6), N(ca.y(v, plotTop, plotH) + 3), NumberText(v));
        o << QStringLiteral("<text transform=\"translate(%1,%2) rotate(90)\" font-size=\"11\" text-anchor=\"middle\" fill=\"#555\">%3</text>")
                 .arg(N(width - 14), N(plotTop + plotH / 2), mbus::XmlText(QStringLiteral("Consumption (%1)").arg(s.unit)));
        // Bars grow up or down from the zero line. The rect top is the smaller y and its height
        // the distance, because SVG heights cannot be negative.
        const double zero = ca.y(0, plotTop, plotH);
        o << QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#999\"/>").arg(N(left), N(zero), N(left + plotW));
        for (int i = 0; i < n; ++i) {
            const Point &p = s.points[i];
            if (!p.consumption)
                continue;
            const double y = ca.y(*p.consumption, plotTop, plotH);
            o << QStringLiteral("<rect class=\"consumption\" data-label=\"%1\" data-value=\"%2\" data-mark=\"%3\" "
                                "x=\"%4\" y=\"%5\" width=\"%6\" height=\"%7\" fill=\"%8\"><title>%1: %2 %9</title></rect>")
                     .arg(mbus::XmlText(p.label), NumberText(*p.consumption), MarkName(p.mark), N(x(i) - slot * 0.3),
                          N(std::min(y, zero)), N(slot * 0.6), N(std::abs(zero - y)),
                          QLatin1String(p.mark == Mark::Backwards ? kBackColour : kBarColour), mbus::XmlText(s.unit));
        }
    }

    // The line of the readings, broken where a value is missing.
    QStringList segment;
    // Draws a segment only if it has two or more points. A lone value between gaps shows only as
    // its circle.
    const auto flush = [&] {
        if (segment.size() > 1)
            o << QStringLiteral("<polyline fill=\"none\" stroke=\"%1\" stroke-width=\"2\" points=\"%2\"/>")
                     .arg(QLatin1String(kLineColour), segment.join(QLatin1Char(' ')));
        segment.clear();
    };
    for (int i = 0; i < n; ++i) {
        const Point &p = s.points[i];
        if (!p.value) {
            flush();
            continue;
        }
        segment << N(x(i)) + QLatin1Char(',') + N(ya.y(*p.value, plotTop, plotH));
    }
    flush();
    for (int i = 0; i < n; ++i) {
        const Point &p = s.points[i];
        if (p.value)
            o << QStringLiteral("<circle class=\"reading\" data-label=\"%1\" data-value=\"%2\" cx=\"%3\" cy=\"%4\" r=\"3.5\" "
                                "fill=\"%5\"><title>%1: %6 %7</title></circle>")
                     .arg(mbus::XmlText(p.label), NumberText(*p.value), N(x(i)), N(ya.y(*p.value, plotTop, plotH)),
                          QLatin1String(kLineColour), mbus::XmlText(p.valueText), mbus::XmlText(s.unit));
        if (p.mark != Mark::None) {
            const bool back = p.mark == Mark::Backwards;
            // A Backwards mark sits 14 below its bar's end. Missing marks have no consumption and
            // sit just above the bottom of the plot.
            const double y = back && p.consumption ? ca.y(*p.consumption, plotTop, plotH) + 14 : plotTop + plotH - 6;
            o << QStringLiteral("<text class=\"mark\" data-label=\"%1\" data-mark=\"%2\" x=\"%3\" y=\"%4\" font-size=\"14\" "
                                "font-weight=\"bold\" text-anchor=\"middle\" fill=\"%5\">%6</text>")
                     .arg(mbus::XmlText(p.label), MarkName(p.mark), N(x(i)), N(y),
                          QLatin1String(back ? kBackColour : kMissingColour),
                          back ? QStringLiteral("!") : QStringLiteral("?"));
        }
        // The date (or other label) under its slot, turned so long labels fit.
        const double ly = plotTop + plotH + 12;
        // Inserted months get a red label.
        o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"10\" text-anchor=\"end\" transform=\"rotate(-45 %1 %2)\"%3>%4</text>")
                 .arg(N(x(i) + 3), N(ly), p.inserted ? QStringLiteral(" fill=\"#b00\"") : QString(), mbus::XmlText(p.label));
    }

    // Legend.
    double lx = left + plotW - 420;
    // The legend shares the title row, starting 420 left of the plot's right edge, and entries
    // advance by fixed widths. The Missing entry is drawn for every series.
    const double ly = top + 36;
    o << QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\" stroke-width=\"2\"/>")
             .arg(N(lx), N(ly - 4), N(lx + 18), QLatin1String(kLineColour));
    o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\">%3</text>")
             .arg(N(lx + 22), N(ly), s.cumulative ? QStringLiteral("Reading") : QStringLiteral("Value"));
    lx += 90;
    if (s.cumulative) {
        o << QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"12\" height=\"10\" fill=\"%3\"/>").arg(N(lx), N(ly - 9), QLatin1String(kBarColour));
        o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\">Consumption</text>").arg(N(lx + 16), N(ly));
        lx += 100;
        o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" font-weight=\"bold\" fill=\"%3\">!</text>")
                 .arg(N(lx), N(ly), QLatin1String(kBackColour));
        o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\">Backwards</text>").arg(N(lx + 10), N(ly));
        lx += 80;
    }
    o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" font-weight=\"bold\" fill=\"%3\">?</text>")
             .arg(N(lx), N(ly), QLatin1String(kMissingColour));
    o << QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\">Missing</text>").arg(N(lx + 10), N(ly));
    o << QStringLiteral("</g>");
}

} // namespace

// These words fill the data-mark attributes of bars and mark glyphs.
QString MarkName(Mark m)
{
    switch (m) {
    case Mark::Missing: return QStringLiteral("missing");
    case Mark::Backwards: return QStringLiteral("backwards");
    case Mark::None: break;
    }
    return QStringLiteral("none");
}

QString ToSvg(const QList<Series> &series, int width, int panelHeight)
{
    // An empty list still gives an 80-high document holding a short message.
    const int height = series.isEmpty() ? 80 : panelHeight * int(series.size());
    QStringList o;
    o << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    o << QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%1\" height=\"%2\" "
                        "viewBox=\"0 0 %1 %2\" font-family=\"DejaVu Sans, Arial, sans-serif\">")
             .arg(width)
             .arg(height);
    o << QStringLiteral("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>");
    if (series.isEmpty())
        o << QStringLiteral("<text x=\"20\" y=\"45\" font-size=\"14\">No values to chart.</text>");
    for (qsizetype i = 0; i < series.size(); ++i)
        Panel(o, series[i], double(i * panelHeight), width, panelHeight);
    o << QStringLiteral("</svg>");
    // Joins the lines with newlines and adds a final newline.
    return o.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace chart
