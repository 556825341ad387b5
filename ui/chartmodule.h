// The chart drawing of TChartView lives in a module of its own (Qt Charts),
// loaded the first time a chart is to be shown: the program does not load
// Qt Charts (and the OpenGL libraries it pulls in) at start-up.
//
//   QString why;
//   if (TChartModule *m = ChartModule(&why)) {
//       QChartView *view = m->CreateView(parent);
//       layout->addWidget(m->Widget(view));
//       m->Show(view, &series);            // nullptr: an empty chart
//   } else {
//       ... why: what could not be loaded
//   }
//
// The module is looked for beside the installed program (the library folder
// next to its bin folder), beside the program itself (build tree) and one
// folder above it (tests and benchmarks of the build tree). It stays loaded
// until the program ends.
#pragma once

#include "mbus/chart.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QChartView;
class QWidget;

class TChartModule {
public:
    // The module's interface revision; a module of another revision is not used.
    static constexpr int kRevision = 1;

    virtual ~TChartModule() = default;
    // A chart view (a child of `parent`) showing an empty chart.
    virtual QChartView *CreateView(QWidget *parent) = 0;
    virtual QWidget *Widget(QChartView *view) = 0;
    // Shows the chart of `series` (an empty chart when nullptr); the chart
    // shown before is deleted.
    virtual void Show(QChartView *view, const chart::Series *series) = 0;
    // The chart shown, drawn at `size` on white, whether or not it is on screen.
    virtual QImage Render(QChartView *view, QSize size) = 0;
};

// The module, loaded on the first call; nullptr (with the reason in `why`)
// when it can't be loaded. Later calls give the same answer.
TChartModule *ChartModule(QString *why = nullptr);

// The files looked for, in order.
QStringList ChartModuleCandidates();

// Tests: look for the module in these folders only (before the first
// ChartModule call; an empty list: nowhere).
void SetChartModuleDirsForTests(const QStringList &dirs);
