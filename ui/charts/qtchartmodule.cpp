// The chart module: TChartView's drawing with Qt Charts, built as a module of
// its own and loaded when the first chart is shown (ui/chartmodule.h).
#include "ui/chartmodule.h"

#include "mbus/chartrange.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// kLine is used for readings and the left axis, kBar for consumption bars, kBack for bars where
// the counter went backwards, and kMissing for markers of missing values.
const QColor kLine(0x1f, 0x5f, 0xa8);
const QColor kBar(0x8f, 0xb8, 0xe8);
const QColor kBack(0xd0, 0x34, 0x2c);
const QColor kMissing(0xe0, 0x8a, 0x00);

QValueAxis *ValueAxis(const QString &title, double lo, double hi, const QColor &colour)
{
    auto *a = new QValueAxis;
    a->setTitleText(title);
    // !(lo <= hi) also catches NaN bounds; such a range falls back to 0..1.
    if (!(lo <= hi))
        lo = 0, hi = 1;
    // A zero-width range is widened by 10% of |hi| on each side, or by 1 near zero: 50..50 becomes
    // 45..55, and 0..0 becomes -1..1.
    if (hi - lo < 1e-9) {
        const double pad = std::abs(hi) > 1e-9 ? std::abs(hi) * 0.1 : 1.0;
        lo -= pad;
        hi += pad;
    }
    a->setRange(lo, hi);
    // Nice numbers may widen the range to round ticks, so the axis can extend past lo and hi.
    a->applyNiceNumbers();
    a->setLabelFormat(QStringLiteral("%g"));
    a->setLabelsColor(colour);
    a->setTitleBrush(colour);
    return a;
}

// The Qt Charts picture of one series.
QChart *BuildChart(const chart::Series &s)
{
    auto *c = new QChart;
    c->setTitle(s.title);
    c->legend()->setAlignment(Qt::AlignBottom);
    c->setAnimationOptions(QChart::NoAnimation);

    QStringList labels;
    for (const chart::Point &p : s.points) {
        // Category labels must be unique; a repeated label gets an invisible suffix.
        QString label = p.label;
        // Each repeat gets one more zero-width space: the third "Jan" gets two.
        while (labels.contains(label))
            label += QChar(0x200B);
        labels << label;
    }
    const auto [lo, hi, clo, chi] = chart::SpanOf(s);
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    x->setLabelsAngle(-90);
    x->setTruncateLabels(false);
    c->addAxis(x, Qt::AlignBottom);
    QValueAxis *y = ValueAxis((s.cumulative ? QStringLiteral("Reading (%1)") : QStringLiteral("Value (%1)")).arg(s.unit), lo, hi, kLine);
    c->addAxis(y, Qt::AlignLeft);

    if (s.cumulative) {
        auto *normal = new QBarSet(QStringLiteral("Consumption"));
        auto *back = new QBarSet(QStringLiteral("Counter went backwards"));
        normal->setColor(kBar);
        normal->setBorderColor(kBar.darker(130));
        back->setColor(kBack);
        back->setBorderColor(kBack);
        bool anyBack = false;
        for (const chart::Point &p : s.points) {
            // A point counts as backwards only when it has a consumption. Every point appends to
            // both sets, with 0 in the other, so each stacked bar shows a single colour.
            const bool isBack = p.mark == chart::Mark::Backwards && p.consumption;
            anyBack = anyBack || isBack;
            normal->append(p.consumption && !isBack ? *p.consumption : 0.0);
            back->append(isBack ? *p.consumption : 0.0);
        }
        auto *bars = new QStackedBarSeries;
        bars->append(normal);
        // The backwards set is added, and so gets a legend entry, only when used. Otherwise no
        // series owns it and it is deleted here.
        if (anyBack)
            bars->append(back);
        else
            delete back;
        bars->setBarWidth(0.6);
        c->addSeries(bars);
        QValueAxis *cy = ValueAxis(QStringLiteral("Consumption (%1)").arg(s.unit), clo, chi, QColor(0x55, 0x55, 0x55));
        c->addAxis(cy, Qt::AlignRight);
        bars->attachAxis(x);
        bars->attachAxis(cy);
    }

    // The readings: one line, broken where a value is missing (only the first
    // piece is in the legend).
    QLineSeries *line = nullptr;
    bool first = true;
    // Closes the current piece. It adds the piece to the chart on both axes, hides the legend
    // markers of every piece after the first, and clears line so the next value starts a new
    // piece. It runs at each point without a value and after the loop.
    const auto addLine = [&] {
        if (!line)
            return;
        c->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
        if (!first)
            for (QLegendMarker *m : c->legend()->markers(line))
                m->setVisible(false);
        first = false;
        line = nullptr;
    };
    auto *missing = new QScatterSeries;
    missing->setName(QStringLiteral("Value missing"));
    missing->setColor(kMissing);
    missing->setBorderColor(kMissing);
    missing->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    missing->setMarkerSize(11);
    for (qsizetype i = 0; i < s.points.size(); ++i) {
        const chart::Point &p = s.points[i];
        // The marker sits at the point's index on the bottom of the left axis; y->min() is read
        // after applyNiceNumbers.
        if (p.mark == chart::Mark::Missing)
            missing->append(double(i), y->min());
        if (!p.value) {
            addLine();
            continue;
        }
        if (!line) {
            line = new QLineSeries;
            line->setName(s.cumulative ? QStringLiteral("Reading") : QStringLiteral("Value"));
            line->setColor(kLine);
            QPen pen(kLine);
            pen.setWidth(2);
            line->setPen(pen);
            line->setPointsVisible(true);
        }
        // x is the point's index, matching the category positions 0, 1, 2 and so on.
        line->append(double(i), *p.value);
    }
    addLine();
    if (missing->count() > 0) {
        c->addSeries(missing);
        missing->attachAxis(x);
        missing->attachAxis(y);
    } else {
        delete missing;
    }
    return c;
}

class QtChartModule final : public TChartModule {
public:
    QChartView *CreateView(QWidget *parent) override
    {
        auto *view = new QChartView(parent);
        view->setObjectName(QStringLiteral("Chart_ChartView"));
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(420, 300);
        return view;
    }

    QWidget *Widget(QChartView *view) override { return view; }

    void Show(QChartView *view, const chart::Series *series) override
    {
        // The old chart is deleted only after setChart has replaced it, so the view never holds a
        // deleted chart.
        QChart *old = view->chart();
        view->setChart(series ? BuildChart(*series) : new QChart);
        delete old;
    }

    QImage Render(QChartView *view, QSize size) override
    {
        QChart *c = view->chart();
        // The chart is resized to the requested size and its layout activated, so axes and legend
        // are placed before rendering; then the old size is restored.
        const QSizeF before = c->size();
        c->resize(size);
        if (c->layout())
            c->layout()->activate();
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        c->scene()->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(c->pos(), QSizeF(size)));
        painter.end();
        c->resize(before);
        return image;
    }
};

} // namespace

// The module's one entry point: the module, or nullptr when the program
// expects another revision of the interface.
extern "C" Q_DECL_EXPORT TChartModule *tessam_chart_module(int revision)
{
    // A single static instance lives as long as the library; any other revision gets nullptr.
    static QtChartModule module;
    return revision == TChartModule::kRevision ? &module : nullptr;
}
