#include "ui/chartview.h"

#include "mbus/chartsvg.h"
#include "ui/controls.h"
#include "ui/msgbox.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

std::function<QString(const QString &)> &SavePathChooser()
{
    static std::function<QString(const QString &)> chooser;
    return chooser;
}

const QColor kLine(0x1f, 0x5f, 0xa8);
const QColor kBar(0x8f, 0xb8, 0xe8);
const QColor kBack(0xd0, 0x34, 0x2c);
const QColor kMissing(0xe0, 0x8a, 0x00);

QValueAxis *ValueAxis(const QString &title, double lo, double hi, const QColor &colour)
{
    auto *a = new QValueAxis;
    a->setTitleText(title);
    if (!(lo <= hi))
        lo = 0, hi = 1;
    if (hi - lo < 1e-9) {
        const double pad = std::abs(hi) > 1e-9 ? std::abs(hi) * 0.1 : 1.0;
        lo -= pad;
        hi += pad;
    }
    a->setRange(lo, hi);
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
    double lo = INFINITY, hi = -INFINITY, clo = 0, chi = 0;
    for (const chart::Point &p : s.points) {
        // Category labels must be unique; a repeated label gets an invisible suffix.
        QString label = p.label;
        while (labels.contains(label))
            label += QChar(0x200B);
        labels << label;
        if (p.value) {
            lo = std::min(lo, *p.value);
            hi = std::max(hi, *p.value);
        }
        if (p.consumption) {
            clo = std::min(clo, *p.consumption);
            chi = std::max(chi, *p.consumption);
        }
    }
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
            const bool isBack = p.mark == chart::Mark::Backwards && p.consumption;
            anyBack = anyBack || isBack;
            normal->append(p.consumption && !isBack ? *p.consumption : 0.0);
            back->append(isBack ? *p.consumption : 0.0);
        }
        auto *bars = new QStackedBarSeries;
        bars->append(normal);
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

} // namespace

TChartView::TChartView(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    Chart_ComboBox = ctl::ComboBox(this, QStringLiteral("Chart_ComboBox"), {}, QStringLiteral("The quantity shown"));
    box->addWidget(Chart_ComboBox);
    ChartEmpty_Label = ctl::Label(this, QStringLiteral("ChartEmpty_Label"), QStringLiteral("No values to chart."));
    ChartEmpty_Label->setAlignment(Qt::AlignCenter);
    box->addWidget(ChartEmpty_Label);
    Chart_ChartView = new QChartView(this);
    Chart_ChartView->setObjectName(QStringLiteral("Chart_ChartView"));
    Chart_ChartView->setRenderHint(QPainter::Antialiasing);
    Chart_ChartView->setMinimumSize(420, 300);
    box->addWidget(Chart_ChartView, 1);
    auto *buttons = new QHBoxLayout();
    ChartPng_Button = ctl::Button(this, QStringLiteral("ChartPng_Button"), QStringLiteral("Export P&NG..."),
                                  QStringLiteral("Saves the chart shown as a PNG picture"));
    ChartSvg_Button = ctl::Button(this, QStringLiteral("ChartSvg_Button"), QStringLiteral("Export S&VG..."),
                                  QStringLiteral("Saves the chart as an SVG drawing (every quantity, one below the other)"));
    buttons->addStretch(1);
    buttons->addWidget(ChartPng_Button);
    buttons->addWidget(ChartSvg_Button);
    box->addLayout(buttons);
    connect(Chart_ComboBox, &QComboBox::currentIndexChanged, this, [this](int i) { Show(i); });
    connect(ChartPng_Button, &QPushButton::clicked, this, [this] { ExportPng(); });
    connect(ChartSvg_Button, &QPushButton::clicked, this, [this] { ExportSvg(); });
    SetSeries({});
}

void TChartView::SetSeries(const QList<chart::Series> &series)
{
    m_series = series;
    {
        const QSignalBlocker block(Chart_ComboBox);
        Chart_ComboBox->clear();
        for (const chart::Series &s : m_series)
            Chart_ComboBox->addItem(s.title);
    }
    Chart_ComboBox->setVisible(m_series.size() > 1);
    ChartPng_Button->setEnabled(!m_series.isEmpty());
    ChartSvg_Button->setEnabled(!m_series.isEmpty());
    Show(m_series.isEmpty() ? -1 : 0);
}

int TChartView::Current() const { return m_series.isEmpty() ? -1 : Chart_ComboBox->currentIndex(); }

void TChartView::SetCurrent(int index) { Chart_ComboBox->setCurrentIndex(index); }

void TChartView::Show(int index)
{
    ChartEmpty_Label->setVisible(index < 0);
    Chart_ChartView->setVisible(index >= 0);
    QChart *old = Chart_ChartView->chart();
    Chart_ChartView->setChart(index >= 0 && index < m_series.size() ? BuildChart(m_series[index]) : new QChart);
    delete old;
}

bool TChartView::SavePng(const QString &path)
{
    QImage image;
    if (Chart_ChartView->isVisible()) {
        // What the window shows.
        image = Chart_ChartView->grab().toImage();
    } else {
        // Not on screen (a tab not yet opened): the chart at a fixed size.
        QChart *c = Chart_ChartView->chart();
        const QSizeF before = c->size();
        const QSize size(800, 440);
        c->resize(size);
        if (c->layout())
            c->layout()->activate();
        image = QImage(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        c->scene()->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(c->pos(), QSizeF(size)));
        painter.end();
        c->resize(before);
    }
    QSaveFile f(path);
    if (image.isNull() || !f.open(QIODevice::WriteOnly) || !image.save(&f, "PNG") || !f.commit()) {
        ShowMessage(QStringLiteral("Error in file"), QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

bool TChartView::SaveSvg(const QString &path) const
{
    QSaveFile f(path);
    const QByteArray data = chart::ToSvg(m_series).toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        ShowMessage(QStringLiteral("Error in file"), QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

namespace {

QString AskPath(QWidget *w, const QString &suggested, const QString &title, const QString &filter)
{
    if (SavePathChooser())
        return SavePathChooser()(suggested);
    return QFileDialog::getSaveFileName(w, title, suggested, filter);
}

} // namespace

bool TChartView::ExportPng()
{
    if (m_series.isEmpty())
        return false;
    const QString path = AskPath(window(), QStringLiteral("chart.png"), QStringLiteral("Export chart as PNG"),
                                 QStringLiteral("PNG pictures (*.png)"));
    return !path.isEmpty() && SavePng(path);
}

bool TChartView::ExportSvg()
{
    if (m_series.isEmpty())
        return false;
    const QString path = AskPath(window(), QStringLiteral("chart.svg"), QStringLiteral("Export chart as SVG"),
                                 QStringLiteral("SVG drawings (*.svg)"));
    return !path.isEmpty() && SaveSvg(path);
}

void TChartView::SetSavePathForTests(std::function<QString(const QString &)> chooser)
{
    SavePathChooser() = std::move(chooser);
}
