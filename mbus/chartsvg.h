// A chart series model as an SVG picture, written directly (no widgets, no
// display): what the chart window's "Export SVG..." and tessam-cli's
// "read --chart FILE.svg" save. Several series are drawn one below the other.
//
// Each drawn value carries its data, so a file can be checked by reading it:
//     <circle class="reading" data-label="31.01.26" data-value="118500" .../>
//     <rect class="consumption" data-label="31.01.26" data-value="2500" data-mark="none" .../>
//     <text class="mark" data-label="30.11.25" data-mark="missing" ...>?</text>
// data-mark is "none", "missing" or "backwards"; values are plain numbers
// (chart::NumberText) in the unit that the panel's
// <g class="series" data-title=".." data-unit=".."> names.
#pragma once

#include "mbus/chart.h"

#include <QList>
#include <QString>

namespace chart {

// The whole SVG document. An empty list gives a small picture that says
// there are no values to chart.
QString ToSvg(const QList<Series> &series, int width = 800, int panelHeight = 380);

// "missing", "backwards", "none".
QString MarkName(Mark m);

} // namespace chart
