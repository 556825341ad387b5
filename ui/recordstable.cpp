/*
 * Shows the records of a readout as a read-only table, one row a record, with the rows following
 * the telegrams in order. Each cell carries the index of its telegram and of its record within it,
 * so Inspect can find the frame and the record's position for the current row. Cells builds the
 * texts for both the table and TableText, so the display and the copied text agree. Exports write
 * mbus::ToCsv or mbus::ToJson of the stored telegrams through QSaveFile, to a path from the test
 * chooser when one is set, else from ChooseSaveFile.
 */
#include "ui/recordstable.h"

#include "mbus/export.h"
#include "ui/controls.h"
#include "ui/inspector.h"
#include "ui/msgbox.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QSaveFile>

namespace {

// A function-local static shared by every table; it stays empty until SetSavePathForTests sets it.
std::function<QString(const QString &)> &SavePathChooser()
{
    static std::function<QString(const QString &)> chooser;
    return chooser;
}

} // namespace

TRecordsTable::TRecordsTable(QWidget *parent, const QString &name, const QString &hint, bool withRaw)
    : QTableWidget(parent), m_withRaw(withRaw)
{
    setObjectName(name);
    ctl::SetHint(this, hint);
    setColumnCount(int(Columns().size()));
    setHorizontalHeaderLabels(Columns());
    // The Raw column always exists, so the indexes of Cells match the columns; only its visibility
    // follows withRaw.
    setColumnHidden(kRawColumn, !withRaw);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setStretchLastSection(true);
    connect(this, &QTableWidget::cellDoubleClicked, this, [this] { Inspect(); });
}

const QStringList &TRecordsTable::Columns()
{
    static const QStringList c{QStringLiteral("Storage"), QStringLiteral("Tariff"), QStringLiteral("Subunit"),
                               QStringLiteral("Function"), QStringLiteral("Quantity"), QStringLiteral("Value"),
                               QStringLiteral("Unit"), QStringLiteral("Raw")};
    return c;
}

QStringList TRecordsTable::Cells(const mbus::Record &r)
{
    // A trailer row fills only Function, Quantity and Raw, and still has eight cells so it fits
    // the columns.
    if (r.trailer)
        return {QString(), QString(), QString(), r.function,
                r.moreRecordsFollow ? QStringLiteral("Manufacturer data (more records follow)")
                                    : QStringLiteral("Manufacturer data"),
                QString(), QString(), mbus::HexSpaced(r.raw)};
    // A Null value shows "-" in place of valueText().
    return {QString::number(r.storage), QString::number(r.tariff), QString::number(r.subunit), r.function,
            r.quantity, r.kind == mbus::ValueKind::Null ? QStringLiteral("-") : r.valueText(), r.unit,
            mbus::HexSpaced(r.raw)};
}

void TRecordsTable::SetReadout(const QList<QByteArray> &frames, const QList<mbus::Telegram> &telegrams)
{
    m_frames = frames;
    m_telegrams = telegrams;
    // Rows are counted first so setRowCount is called once; for example, telegrams of 3 and 5
    // records give 8 rows, and row runs on across telegrams.
    int rows = 0;
    for (const mbus::Telegram &t : m_telegrams)
        rows += int(t.records.size());
    clearContents();
    setRowCount(rows);
    int row = 0;
    for (int k = 0; k < m_telegrams.size(); ++k) {
        for (int i = 0; i < m_telegrams[k].records.size(); ++i, ++row) {
            const QStringList cells = Cells(m_telegrams[k].records[i]);
            for (int c = 0; c < cells.size(); ++c) {
                auto *item = new QTableWidgetItem(cells[c]);
                // Inspect reads these two indexes back from column 0 of the current row.
                item->setData(Qt::UserRole, k);
                item->setData(Qt::UserRole + 1, i);
                // Storage, Tariff, Subunit (columns 0 to 2) and Value (column 5) are
                // right-aligned.
                if (c == 5 || c <= 2)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                setItem(row, c, item);
            }
        }
    }
    resizeColumnsToContents();
}

void TRecordsTable::ClearReadout() { SetReadout({}, {}); }

QString TRecordsTable::TableText() const
{
    // Without the raw column only the first kRawColumn (7) columns are copied; with it all eight
    // are.
    const qsizetype columns = m_withRaw ? Columns().size() : kRawColumn;
    QString s = Columns().mid(0, columns).join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const mbus::Telegram &t : m_telegrams)
        for (const mbus::Record &r : t.records)
            s += Cells(r).mid(0, columns).join(QLatin1Char('\t')) + QLatin1Char('\n');
    return s;
}

void TRecordsTable::CopyToClipboard() const { QApplication::clipboard()->setText(TableText()); }

bool TRecordsTable::ExportTo(const QString &path, bool json) const
{
    QSaveFile f(path);
    const QByteArray data = (json ? mbus::ToJson(m_telegrams) : mbus::ToCsv(m_telegrams)).toUtf8();
    // QSaveFile only replaces the file on commit, so an open failure, a short write or a failed
    // commit leaves any existing file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        ShowMessage(QStringLiteral("Error in file"), QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

bool TRecordsTable::Export(bool json)
{
    const QString suggested = json ? QStringLiteral("records.json") : QStringLiteral("records.csv");
    QString path;
    // A set test chooser takes precedence over the dialog.
    if (SavePathChooser())
        path = SavePathChooser()(suggested);
    else if (json)
        path = ChooseSaveFile(QStringLiteral("Export readout as JSON"), suggested, QStringLiteral("JSON files (*.json)"));
    else
        path = ChooseSaveFile(QStringLiteral("Export records as CSV"), suggested, QStringLiteral("CSV files (*.csv)"));
    // An empty path counts as cancelled and returns false without a message.
    return !path.isEmpty() && ExportTo(path, json);
}

bool TRecordsTable::Inspect()
{
    if (m_frames.isEmpty())
        return false;
    // The defaults are the last frame and no record (-1); they apply when the current row has no
    // item in column 0.
    int k = int(m_frames.size()) - 1;
    int record = -1;
    if (QTableWidgetItem *it = item(currentRow(), 0)) {
        // Frames and telegrams are separate lists, so the telegram index is clamped to the frames'
        // range.
        k = qBound(0, it->data(Qt::UserRole).toInt(), int(m_frames.size()) - 1);
        record = it->data(Qt::UserRole + 1).toInt();
    }
    int pos = -1;
    // pos stays -1 when the telegram or the record index is outside the telegrams list.
    if (k < m_telegrams.size() && record >= 0 && record < m_telegrams[k].records.size())
        pos = m_telegrams[k].records[record].pos;
    OpenInspector(m_frames[k], window(), pos);
    return true;
}

void TRecordsTable::SetSavePathForTests(std::function<QString(const QString &)> chooser)
{
    SavePathChooser() = std::move(chooser);
}
