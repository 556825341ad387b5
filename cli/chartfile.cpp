/*
 * Builds the readout's series with chart::FromReadout, draws them as SVG and writes the file
 * through QSaveFile, so an existing file is replaced only when commit succeeds; an empty series
 * list still writes its drawing, then adds a note on stderr.
 */
#include "cli/chartfile.h"

#include "mbus/chart.h"
#include "mbus/chartsvg.h"

#include <QSaveFile>
#include <QTextStream>

namespace cli {

bool WriteChartFile(const QString &path, const QList<mbus::Telegram> &readout, Io &io)
{
    const QList<chart::Series> series = chart::FromReadout(readout);
    const QByteArray data = chart::ToSvg(series).toUtf8();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        Error(io, QStringLiteral("read: cannot write the chart %1: %2").arg(path, f.errorString()));
        return false;
    }
    if (series.isEmpty())
        io.err << "tessam-cli: read: no quantity at several storage numbers: the chart says so\n";
    return true;
}

} // namespace cli
