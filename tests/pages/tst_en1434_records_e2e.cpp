// The EN1434 page's records table end to end: the real main window on the
// simulated bus; connect (an unknown meter lands on the page) and the page's
// Read fill it, copy and CSV/JSON export, and the telegram inspector on the
// last answer, below the controls without squeezing them.
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include "mbus/export.h"
#include "meters/en1434.h"
#include "codec/separators.h"
#include "shell/tapplication.h"
#include "sim/en13757.h"
#include "ui/inspector.h"
#include "ui/recordstable.h"

#include <QClipboard>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QLineEdit>
#include <QSplitter>
#include <QtTest>

namespace {

const QString kGeneric = QStringLiteral("en13757:address=5,man=ABC,version=1,id=11223344,time=2024-06-01T12:30");

// The simulated meter that most tests here use. Its address 5 is the one connectAt and the REQ_UD2
// pattern below expect, and its ID reappears in the inspector and the JSON export.
QStringList Column(const QTableWidget *t, int c)
{
    // Reads one column from top to bottom. A cell without an item counts as an empty string, so
    // the list always has rowCount entries and stays aligned with the rows.
    QStringList l;
    for (int r = 0; r < t->rowCount(); ++r)
        l << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return l;
}

QStringList Rows(const QTableWidget *t)
{
    // Flattens the table into one string per row. The cells are joined with '|' over every column,
    // hidden ones included, in the same shape that ExpectedRows builds, so the two lists compare
    // directly.
    QStringList rows;
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The rows a golden telegram must give: the table's cells of every record.
QStringList ExpectedRows(const QByteArray &frame)
{
    // The expectation comes from the decoder and TRecordsTable::Cells, not from literals. The test
    // therefore checks that the page shows every decoded record in order, not what the decoder
    // makes of the bytes.
    QStringList rows;
    for (const mbus::Record &r : mbus::Decode(frame).records)
        rows << TRecordsTable::Cells(r).join(QLatin1Char('|'));
    return rows;
}

// The last frame the simulated slaves sent.
QByteArray LastAnswer(sim::Bus &bus)
{
    // Walks the whole log and keeps the last slave entry longer than one byte, so a single-byte
    // reply never counts as an answer. If no slave sent a longer frame, the result is an empty
    // array.
    QByteArray last;
    for (const sim::LogEntry &e : bus.log())
        if (!e.fromMaster && e.bytes.size() > 1)
            last = e.bytes;
    return last;
}

QString ReadFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened yields "<missing>" rather than an empty string, so comparing it
    // with an expected export fails visibly.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

} // namespace

class TstEN1434RecordsE2E : public QObject {
    Q_OBJECT
private slots:
    // The separators are fixed once for the whole run, because expected texts such as 678.901
    // depend on them.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    // Resets the save-path hook after each test, so that no lambda capturing the locals of a
    // finished test can be called later.
    void cleanup() { TRecordsTable::SetSavePathForTests({}); }

    void connectFillsRecords_data();
    void connectFillsRecords();
    void readRefillsRecords();
    void copyAndExport();
    void inspectorOnLastAnswer();
    void nothingReadYet();
    void layoutKeepsTheControls();

private:
    TRecordsTable *table(PageFixture &fx) { return fx.find<TRecordsTable>(QStringLiteral("RecordsEN1434_Table")); }
};

void TstEN1434RecordsE2E::connectFillsRecords_data()
{
    QTest::addColumn<QString>("golden"); // tests/data file the replayed meter sends
    QTest::addColumn<QString>("last");   // quantity of the last row
    // Each row names a golden file for the replayed meter and the Quantity text of its last
    // record. The multi_1 row shows that the note about further records is appended to the last
    // row's quantity.
    QTest::newRow("heat meter") << "en13757/heat_kam.hex" << "Date and time";
    QTest::newRow("water meter, manufacturer data") << "en13757/water_zri.hex" << "Manufacturer data";
    QTest::newRow("more records follow") << "en13757/multi_1.hex" << "Manufacturer data (more records follow)";
    QTest::newRow("hex ID, medium 40") << "en1434/hexid_medium40.hex" << "Volume";
}

void TstEN1434RecordsE2E::connectFillsRecords()
{
    QFETCH(QString, golden);
    QFETCH(QString, last);
    // The replayed meter is not a known type, so the connect ends with "Aborting". The records
    // table is still filled from the answer it received.
    PageFixture fx({QStringLiteral("replay:file=") + tg::DataDir() + QLatin1Char('/') + golden});
    fx.connectAt(QStringLiteral("254"));
    QCOMPARE(fx.captions(), QStringList{QStringLiteral("Aborting")}); // "Unknown device!"

    const QByteArray frame = tg::Load(golden);
    // The frames are compared as spaced hex so that a mismatch prints readable bytes. This also
    // proves the table decoded the golden frame unchanged.
    QCOMPARE(LastAnswer(fx.bus()).toHex(' '), frame.toHex(' '));
    TRecordsTable *t = table(fx);
    QCOMPARE(Rows(t), ExpectedRows(frame));
    // Column 4 is Quantity, the fifth heading in the clipboard text checked in copyAndExport.
    QCOMPARE(Column(t, 4).last(), last);
    // Frames keeps the answers behind the rows, and one connect leaves exactly one answer.
    QCOMPARE(t->Frames(), QList<QByteArray>{frame});
    // The columns a technician reads; the bytes only in the inspector and the exports.
    QVERIFY(t->isColumnHidden(TRecordsTable::kRawColumn));
    // Only kRawColumn is hidden; every column with a lower index stays visible.
    for (int c = 0; c < TRecordsTable::kRawColumn; ++c)
        QVERIFY(!t->isColumnHidden(c));
}

void TstEN1434RecordsE2E::readRefillsRecords()
{
    PageFixture fx({kGeneric});
    fx.connectAt(QStringLiteral("5"));
    TRecordsTable *t = table(fx);
    // The generic meter gives three records: energy in Wh, volume in m³, and a date and time with
    // no unit. Storage (column 0) and Function (column 3) are the same in all three.
    QCOMPARE(Column(t, 4), (QStringList{"Energy", "Volume", "Date and time"}));
    QCOMPARE(Column(t, 5), (QStringList{"12345000", "678.901", "2024-06-01T12:30"}));
    QCOMPARE(Column(t, 6), (QStringList{"Wh", "m³", ""}));
    QCOMPARE(Column(t, 0), (QStringList{"0", "0", "0"}));
    QCOMPARE(Column(t, 3), (QStringList{"instantaneous", "instantaneous", "instantaneous"}));

    // The page's Read shows the meter's new state; the wire sees one REQ_UD2.
    fx.device<sim::En13757Device>(0)->energyKWh = 7;
    // Drops the connect's message and the sent log, so the counts below see only this Read.
    fx.messages.take();
    fx.clearSent();
    fx.click(QStringLiteral("ReadEN1434_Button"));
    QCOMPARE(fx.sent().size(), 1);
    // Each character class accepts either of two values at its position, so the match holds
    // whichever of the two variants the page sends.
    QVERIFY(fx.sent().first().contains(QRegularExpression(QStringLiteral("^10 [57]B 05 [68]0 16$"))));
    QVERIFY(fx.messages.messages.isEmpty());
    QCOMPARE(Column(t, 5).first(), QStringLiteral("7000"));

    // A Read without an answer leaves the records of the last answer.
    fx.setAddress(QStringLiteral("9"));
    fx.click(QStringLiteral("ReadEN1434_Button"));
    QCOMPARE(fx.messages.messages.size(), 1);
    QCOMPARE(Column(t, 5).first(), QStringLiteral("7000"));
    QCOMPARE(t->rowCount(), 3);
}

void TstEN1434RecordsE2E::copyAndExport()
{
    PageFixture fx({kGeneric});
    fx.connectAt(QStringLiteral("5"));
    // Drops the connect's "Unknown device!" message, so the isEmpty checks below see only what the
    // copy and the exports say.
    fx.messages.take();
    TRecordsTable *t = table(fx);

    fx.click(QStringLiteral("CopyEN1434_Button"));
    // The copy is tab-separated, with a heading line and one line per row, each ending in a
    // newline. An empty unit leaves a trailing tab, and the hidden raw column is not included.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("Storage\tTariff\tSubunit\tFunction\tQuantity\tValue\tUnit\n"
                            "0\t0\t0\tinstantaneous\tEnergy\t12345000\tWh\n"
                            "0\t0\t0\tinstantaneous\tVolume\t678.901\tm³\n"
                            "0\t0\t0\tinstantaneous\tDate and time\t2024-06-01T12:30\t\n"));

    QTemporaryDir dir;
    QStringList suggested;
    QString answer;
    // The hook records each suggested file name and returns answer by reference, so setting answer
    // before a click picks the path. An empty answer acts as a cancel.
    TRecordsTable::SetSavePathForTests([&](const QString &s) {
        suggested << s;
        return answer;
    });
    // The files must equal the library's own ToCsv and ToJson output for the same decoded answer.
    const QList<mbus::Telegram> readout{mbus::Decode(LastAnswer(fx.bus()))};
    answer = dir.filePath(QStringLiteral("r.csv"));
    fx.click(QStringLiteral("ExportCsvEN1434_Button"));
    QCOMPARE(ReadFile(answer), mbus::ToCsv(readout));
    // Unlike the clipboard line, the CSV row goes on after the unit, as the trailing comma shows.
    QVERIFY(ReadFile(answer).contains(QStringLiteral("0,0,0,instantaneous,Energy,12345000,Wh,")));
    answer = dir.filePath(QStringLiteral("r.json"));
    fx.click(QStringLiteral("ExportJsonEN1434_Button"));
    QCOMPARE(ReadFile(answer), mbus::ToJson(readout));
    QVERIFY(ReadFile(answer).contains(QStringLiteral("\"id\":\"11223344\"")));
    QCOMPARE(suggested, (QStringList{"records.csv", "records.json"}));
    QVERIFY(fx.messages.messages.isEmpty());

    // Cancelled: nothing written, nothing said. Unwritable: "Error in file".
    answer.clear();
    fx.click(QStringLiteral("ExportCsvEN1434_Button"));
    QVERIFY(fx.messages.messages.isEmpty());
    // A path inside a directory that does not exist makes the write fail. The page reports "Error
    // in file", creates no file and leaves the table as it was.
    answer = dir.filePath(QStringLiteral("no/such/dir/r.csv"));
    fx.click(QStringLiteral("ExportJsonEN1434_Button"));
    QCOMPARE(fx.captions(), QStringList{QStringLiteral("Error in file")});
    QVERIFY(!QFile::exists(answer));
    QCOMPARE(t->rowCount(), 3);
}

void TstEN1434RecordsE2E::inspectorOnLastAnswer()
{
    PageFixture fx({kGeneric});
    // The form is shown so that isVisible, visualItemRect and the mouse click below work on real
    // geometry.
    fx.show();
    fx.connectAt(QStringLiteral("5"));
    TRecordsTable *t = table(fx);
    QCOMPARE(fx.form().findChildren<TTelegramInspector *>().size(), 0);

    // The chosen record's bytes under the cursor.
    t->selectRow(1);
    fx.click(QStringLiteral("InspectEN1434_Button"));
    QList<TTelegramInspector *> open = fx.form().findChildren<TTelegramInspector *>();
    QCOMPARE(open.size(), 1);
    TTelegramInspector *inspector = open.first();
    QVERIFY(inspector->isVisible());
    QCOMPARE(*inspector->Telegram().header.id, QStringLiteral("11223344"));
    QCOMPARE(inspector->Telegram().records.size(), 3);
    QCOMPARE(inspector->SelectedByte(), inspector->Telegram().records[1].pos);
    QVERIFY(inspector->ByteText(inspector->SelectedByte()).contains(QStringLiteral("Record 2: Volume")));
    inspector->close();
    // Polls, because the inspector need not leave the form's children at once after close.
    QTRY_COMPARE(fx.form().findChildren<TTelegramInspector *>().size(), 0);

    // A double-click on a row does the same (the click chooses the row).
    QVERIFY(t->isVisible());
    // The real mouse click on row 0's centre makes row 0 current. The double-click itself is then
    // sent as the table's signal.
    t->scrollToItem(t->item(0, 0));
    const QRect cell = t->visualItemRect(t->item(0, 0));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(t->currentRow(), 0);
    emit t->cellDoubleClicked(0, 0);
    open = fx.form().findChildren<TTelegramInspector *>();
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first()->SelectedByte(), open.first()->Telegram().records[0].pos);
    open.first()->close();
    // The connect's message is the only one, so neither way of opening the inspector said
    // anything.
    QVERIFY(fx.messages.take().size() == 1); // "Unknown device!" of the connect only
}

void TstEN1434RecordsE2E::nothingReadYet()
{
    PageFixture fx({kGeneric});
    bool asked = false;
    // The flag records any request for a save path. It must stay false, because an export with
    // nothing read stops at the hint before asking.
    TRecordsTable::SetSavePathForTests([&](const QString &) {
        asked = true;
        return QString();
    });
    // Inspect, CSV export and JSON export each give exactly one "Hint" with the same text.
    for (const char *b : {"InspectEN1434_Button", "ExportCsvEN1434_Button", "ExportJsonEN1434_Button"}) {
        fx.click(QLatin1String(b));
        const auto msgs = fx.messages.take();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.first().caption, QStringLiteral("Hint"));
        QCOMPARE(msgs.first().text, QStringLiteral("No answer read yet: press Read first."));
    }
    QVERIFY(!asked);
    QCOMPARE(fx.form().findChildren<TTelegramInspector *>().size(), 0);
    // Copy is allowed with nothing read and puts only the heading line on the clipboard.
    fx.click(QStringLiteral("CopyEN1434_Button"));
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("Storage\tTariff\tSubunit\tFunction\tQuantity\tValue\tUnit\n"));
    // Nothing was connected or read, so no frame went out.
    QCOMPARE(fx.sent(), QStringList());
    // Each of the four buttons has a handler registered under its name followed by "Click".
    for (const char *b : {"CopyEN1434_Button", "ExportCsvEN1434_Button", "ExportJsonEN1434_Button",
                          "InspectEN1434_Button"})
        QVERIFY(fx.form().HasHandler(QLatin1String(b) + QStringLiteral("Click")));
}

void TstEN1434RecordsE2E::layoutKeepsTheControls()
{
    PageFixture fx({kGeneric});
    fx.show();
    fx.connectAt(QStringLiteral("5"));
    auto *split = fx.find<QSplitter>(QStringLiteral("EN1434_Splitter"));
    // Two panes: the controls panel first and the records panel second. Because children cannot
    // collapse, neither pane can be dragged down to nothing.
    QCOMPARE(split->count(), 2);
    QCOMPARE(split->widget(0)->objectName(), QStringLiteral("EN1434_Panel"));
    QCOMPARE(split->widget(1)->objectName(), QStringLiteral("RecordsEN1434_Panel"));
    QVERIFY(!split->childrenCollapsible());
    // The controls keep their room: the custom string at least its minimum
    // width, the records below the last row of buttons, every column in view
    // at the window's size.
    auto *cs = fx.find<QLineEdit>(QStringLiteral("CSEN1434_MaskEdit"));
    QTRY_VERIFY(cs->isVisible());
    QVERIFY(cs->width() >= cs->minimumWidth());
    auto *sub = fx.find<QWidget>(QStringLiteral("AppResSubEN1434_Button"));
    TRecordsTable *t = table(fx);
    // In splitter coordinates, the table's top edge lies at or below the bottom edge of the
    // AppResSub button.
    QVERIFY(t->mapTo(split, QPoint(0, 0)).y() >= sub->mapTo(split, QPoint(0, sub->height())).y());
    QCOMPARE(t->rowCount(), 3);
    // A horizontal scroll maximum of 0 means every column fits in the width.
    QCOMPARE(t->horizontalScrollBar()->maximum(), 0);
    // The viewport has room for at least the three rows.
    QVERIFY(t->viewport()->height() >= 3 * t->rowHeight(0));
}

int main(int argc, char **argv)
{
    // The test object runs inside a TApplication, not the plain application object that QTEST_MAIN
    // would create.
    TApplication app(argc, argv);
    TstEN1434RecordsE2E tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_en1434_records_e2e.moc"
