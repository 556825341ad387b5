// The decoded records of one readout (one or more telegrams of a meter) as a
// table, with its copy, CSV/JSON export and telegram inspection. The records
// view window and the EN1434 page show it.
//
//   auto *t = new TRecordsTable(parent, "RecordsEN1434_Table", hint, false);
//   t->SetReadout({frame}, {mbus::Decode(frame)});
//   t->Export(true);        // asks for a file, writes mbus::ToJson of the readout
//   t->Inspect();           // inspector on the current row's telegram and record
#pragma once

#include "mbus/telegram.h"

#include <QList>
#include <QTableWidget>
#include <functional>

class TRecordsTable : public QTableWidget {
    Q_OBJECT
public:
    // Columns: Storage, Tariff, Subunit, Function, Quantity, Value, Unit, Raw.
    static constexpr int kRawColumn = 7;

    // `withRaw` false hides the column of the record's bytes (copy leaves it
    // out too; the exports always hold the bytes). A double-click on a row
    // inspects its telegram.
    TRecordsTable(QWidget *parent, const QString &name, const QString &hint, bool withRaw = true);

    static const QStringList &Columns();
    // The cells of one record in the columns above.
    static QStringList Cells(const mbus::Record &r);

    // Shows a readout: its frames and their decoding, in order.
    void SetReadout(const QList<QByteArray> &frames, const QList<mbus::Telegram> &telegrams);
    void ClearReadout();
    const QList<QByteArray> &Frames() const { return m_frames; }
    const QList<mbus::Telegram> &Telegrams() const { return m_telegrams; }

    // Tab-separated text: a title line, then a line a record (the columns shown).
    QString TableText() const;
    void CopyToClipboard() const;
    // Writes the readout as CSV or JSON (mbus::ToCsv / mbus::ToJson); false
    // with a message box ("Error in file") when the file cannot be written.
    bool ExportTo(const QString &path, bool json) const;
    // Asks for the file, then ExportTo; false when cancelled or failed.
    bool Export(bool json);
    // Opens the telegram inspector on the current row's telegram with the
    // cursor on its record, or on the last telegram when no row is chosen.
    // False when there is no telegram.
    bool Inspect();

    // Tests answer the save dialog: the chooser gets the suggested file name
    // and returns the path (empty: cancelled). Empty function: the dialog.
    static void SetSavePathForTests(std::function<QString(const QString &suggested)> chooser);

private:
    bool m_withRaw;
    QList<QByteArray> m_frames;
    QList<mbus::Telegram> m_telegrams;
};
