/*
 * Shows one chart series at a time from a list, chosen in a combo box, with PNG and SVG export.
 * ChartReady creates the chart view from the loadable chart module the first time a valid series
 * is shown. Until then, or when the module is missing, a label stands in its place. PNG export
 * needs the module, while SVG export draws every series through chart::ToSvg without it. Tests can
 * replace the save dialog through SetSavePathForTests.
 */
#include "ui/chartview.h"

#include "mbus/chartsvg.h"
#include "ui/chartmodule.h"
#include "ui/controls.h"
#include "ui/msgbox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

const QString kNoValues = QStringLiteral("No values to chart.");

// An empty function means the file dialog is used.
std::function<QString(const QString &)> &SavePathChooser()
{
    static std::function<QString(const QString &)> chooser;
    return chooser;
}

} // namespace

TChartView::TChartView(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    Chart_ComboBox = ctl::ComboBox(this, QStringLiteral("Chart_ComboBox"), {}, QStringLiteral("The quantity shown"));
    box->addWidget(Chart_ComboBox);
    ChartEmpty_Label = ctl::Label(this, QStringLiteral("ChartEmpty_Label"), kNoValues);
    ChartEmpty_Label->setAlignment(Qt::AlignCenter);
    box->addWidget(ChartEmpty_Label);
    // The chart view itself comes with the first chart, below the label (ChartReady).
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
    // Starts with no series: the combo is hidden, both buttons disabled and the "no values" label
    // shown.
    SetSeries({});
}

void TChartView::SetSeries(const QList<chart::Series> &series)
{
    m_series = series;
    {
        // Blocked so that clear and addItem do not call Show for each passing index; one Show call
        // follows below.
        const QSignalBlocker block(Chart_ComboBox);
        Chart_ComboBox->clear();
        for (const chart::Series &s : m_series)
            Chart_ComboBox->addItem(s.title);
    }
    // The combo box is shown only when there is more than one series to choose from.
    Chart_ComboBox->setVisible(m_series.size() > 1);
    ChartPng_Button->setEnabled(!m_series.isEmpty());
    ChartSvg_Button->setEnabled(!m_series.isEmpty());
    Show(m_series.isEmpty() ? -1 : 0);
}

// Gives -1 when there are no series, whatever index the combo box holds.
int TChartView::Current() const { return m_series.isEmpty() ? -1 : Chart_ComboBox->currentIndex(); }

void TChartView::SetCurrent(int index) { Chart_ComboBox->setCurrentIndex(index); }

bool TChartView::ChartReady()
{
    if (Chart_ChartView)
        return true;
    QString why;
    m_module = ChartModule(&why);
    if (!m_module) {
        // The reason is kept for Show and SavePng. ChartModule caches failures, so later calls
        // give the same reason.
        m_unavailable = QStringLiteral("Charts are not available: %1").arg(why);
        return false;
    }
    Chart_ChartView = m_module->CreateView(this);
    auto *box = static_cast<QVBoxLayout *>(layout());
    // Inserted just below the label with stretch 1, so the chart takes the spare height.
    box->insertWidget(box->indexOf(ChartEmpty_Label) + 1, m_module->Widget(Chart_ChartView), 1);
    return true;
}

void TChartView::Show(int index)
{
    // Any index out of range, including -1 from a cleared combo box, means there is nothing to
    // show.
    const bool any = index >= 0 && index < m_series.size();
    if (any && !ChartReady()) {
        // The values are there but cannot be drawn: say why (the SVG, which
        // Tessam draws itself, can still be saved).
        ChartEmpty_Label->setText(m_unavailable);
        ChartEmpty_Label->setVisible(true);
        // Only the PNG button is disabled; the SVG button keeps the state SetSeries gave it.
        ChartPng_Button->setEnabled(false);
        return;
    }
    ChartEmpty_Label->setText(kNoValues);
    ChartEmpty_Label->setVisible(!any);
    if (!Chart_ChartView)
        return; // nothing drawn yet: nothing to clear
    // The chart widget is hidden when there is nothing to show. The module's Show with nullptr
    // sets an empty chart and deletes the one before.
    m_module->Widget(Chart_ChartView)->setVisible(any);
    m_module->Show(Chart_ChartView, any ? &m_series[index] : nullptr);
}

bool TChartView::SavePng(const QString &path)
{
    // This may create the view here, even if no chart was shown before.
    if (!Chart_ChartView && !ChartReady()) {
        ShowMessage(QStringLiteral("Error in file"), QStringLiteral("Cannot write %1: %2").arg(path, m_unavailable));
        return false;
    }
    QImage image;
    QWidget *view = m_module->Widget(Chart_ChartView);
    // On screen, the PNG is a grab at the window's size; otherwise the module renders at 800 by
    // 440.
    if (view->isVisible())
        image = view->grab().toImage(); // what the window shows
    else
        image = m_module->Render(Chart_ChartView, QSize(800, 440)); // not on screen: at a fixed size
    QSaveFile f(path);
    // QSaveFile replaces the target only on commit, so an existing file stays as it was when any
    // step fails.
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
    // A short write counts as failure, and commit is never reached in that case.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        ShowMessage(QStringLiteral("Error in file"), QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

namespace {

QString AskPath(QWidget *w, const QString &suggested, const QString &title, const QString &filter)
{
    // The test chooser receives only the suggested file name.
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
    // An empty path means the dialog was cancelled; nothing is written.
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
