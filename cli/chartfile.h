// tessam-cli read --chart FILE.svg: the charts of a readout (every quantity
// held at several storage numbers, chart::FromReadout) written as SVG by
// chart::ToSvg, the same drawing the records view exports. No display needed.
#pragma once

#include "cli/commands.h"
#include "mbus/telegram.h"

#include <QList>
#include <QString>

namespace cli {

// Writes the file (atomically). A readout without such a quantity gives a
// drawing that says so, and a note on stderr. False with a message on stderr
// when the file cannot be written.
bool WriteChartFile(const QString &path, const QList<mbus::Telegram> &readout, Io &io);

} // namespace cli
