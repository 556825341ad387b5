// The records view and the telegram inspector in the main window: connect
// fills the readout, "Read all telegrams" reads a meter of three telegrams
// (link reset, REQ_UD2 with the frame count bit toggling), copy and export,
// a double-click on a telegram in the communication log opens the inspector,
// and the inspector explains the byte under the cursor.
#include "ui/inspector.h"
#include "shell/recordsview.h"
#include "shellfixture.h"

#include "mbus/export.h"
#include "ui/controls.h"
#include "sim/bus.h"

#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QtTest>

namespace {

// Builds a simulated bus from device spec strings and publishes it on the in-memory line NAME. A
// spec the simulator rejects ends the whole test run through qFatal with the simulator's error
// text.
struct SimBus {
    sim::Bus bus;
    explicit SimBus(const QString &name, const QStringList &devices)
    {
        for (const QString &d : devices) {
            QString error;
            if (!bus.addDevice(d, &error))
                qFatal("%s", qPrintable(error));
        }
        bus.publishMem(name);
    }
    // Keeps only the log lines marked "M>S" and takes the text after the first double space,
    // trimmed, so a test can compare the requests as short summaries such as "REQ_UD2 A=9 FCB=1".
    QStringList requests() const
    {
        QStringList r;
        for (const QString &line : bus.logText())
            if (line.contains(QStringLiteral("M>S")))
                r << line.section(QStringLiteral("  "), 1).trimmed();
        return r;
    }
};

// Settings text that points the shell at the in-memory line PORT, with no delay between commands
// and Retries=1.
QByteArray SettingsFor(const QString &port)
{
    return "[Data]\nCommanddelay=0\nRetries=1\nPort=mem:" + port.toUtf8() + "\n";
}

// Cell texts of column C from top to bottom. A cell with no item gives an empty string, so the
// list always has rowCount() entries.
QStringList Column(QTableWidget *t, int c)
{
    QStringList l;
    for (int r = 0; r < t->rowCount(); ++r)
        l << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return l;
}

// Spaces are removed before decoding, so "68 16" and "6816" give the same two bytes 0x68 0x16.
QByteArray Frame(const char *hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }

} // namespace

class TstRecordsView : public QObject {
    Q_OBJECT
private slots:
    void connectFillsTheReadout();
    void readAllTelegrams();
    void copyAndExport();
    void storeJoinsOnlyContinuations();
    void logDoubleClickOpensTheInspector();
    void logLines_data();
    void logLines();
    void inspectorExplainsEachByte();
};

// Connects at address 5 through the main window, then opens the records view with its button. The
// view lists the device's three records.
void TstRecordsView::connectFillsTheReadout()
{
    SimBus sb(QStringLiteral("rv1"), {QStringLiteral("en13757:address=5,man=ABC,version=1,id=11223344,time=2024-06-01T12:30")});
    ShellFixture fx(SettingsFor(QStringLiteral("rv1")));
    TForm1 &f = *fx.form;
    auto *button = f.findChild<QPushButton *>(QStringLiteral("Records_Button"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Records..."));
    ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("5"));
    QTest::mouseClick(f.Verbindung_Button, Qt::LeftButton);

    QTest::mouseClick(button, Qt::LeftButton);
    auto *view = f.findChild<TRecordsView *>(QStringLiteral("RecordsView"));
    QVERIFY(view);
    QVERIFY(view->isVisible());
    // Column 4 holds the quantity, 5 the value and 6 the unit. The date record has no unit, so its
    // cell is empty.
    QCOMPARE(Column(view->Records_Table, 4), (QStringList{"Energy", "Volume", "Date and time"}));
    QCOMPARE(Column(view->Records_Table, 5), (QStringList{"12345000", "678.901", "2024-06-01T12:30"}));
    QCOMPARE(Column(view->Records_Table, 6), (QStringList{"Wh", "m³", ""}));
    QVERIFY(view->RecordsHeader_Label->text().startsWith(QStringLiteral("address 5, ID 11223344, manufacturer ABC")));
    view->close();
}

// The simulated meter answers with three telegrams of two records each.
void TstRecordsView::readAllTelegrams()
{
    SimBus sb(QStringLiteral("rv2"), {QStringLiteral("multitel:address=9,telegrams=3,records=2")});
    ShellFixture fx(SettingsFor(QStringLiteral("rv2")));
    TForm1 &f = *fx.form;
    ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("9"));
    TRecordsView *view = TRecordsView::Of(&f);
    QVERIFY(!view->isVisible());
    QTest::mouseClick(view->ReadAll_Button, Qt::LeftButton);

    QCOMPARE(fx.messages.messages.size(), 0);
    // One link reset, then one REQ_UD2 per telegram, with the frame count bit going 1, 0, 1 from
    // request to request.
    QCOMPARE(sb.requests(), (QStringList{"SND_NKE A=9", "REQ_UD2 A=9 FCB=1", "REQ_UD2 A=9 FCB=0", "REQ_UD2 A=9 FCB=1"}));
    const QStringList quantities = Column(view->Records_Table, 4);
    // Three telegrams with two records each give 6 Volume rows. Each of the first two telegrams
    // ends with a manufacturer row that announces more records, and only the last one ends with a
    // plain manufacturer row.
    QCOMPARE(quantities.count(QStringLiteral("Volume")), 6);
    QCOMPARE(quantities.count(QStringLiteral("Manufacturer data (more records follow)")), 2);
    QCOMPARE(quantities.last(), QStringLiteral("Manufacturer data"));
    QCOMPARE(Column(view->Records_Table, 0).mid(2, 6), (QStringList{"0", "1", "", "2", "3", ""}));
    QVERIFY(view->RecordsHeader_Label->text().contains(QStringLiteral("; 3 telegram(s)")));
    QVERIFY(view->ReadAll_Button->isEnabled());
    // The progress bar stands at 100 once the readout has finished.
    QCOMPARE(f.ProgressBar1->value(), 100);
    // Every telegram is in the log too.
    QCOMPARE(f.Memo1->toPlainText().count(QStringLiteral("RX-Buffer:")), 4);

    // A silent address: the usual link error message, the button usable again.
    ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("7"));
    // Calling the slot directly runs the readout to its end before it returns. Address 7 has no
    // device, so exactly one error message is recorded.
    view->ReadAll_ButtonClick();
    QCOMPARE(fx.messages.messages.size(), 1);
    QVERIFY(view->ReadAll_Button->isEnabled());
    // A failed readout leaves the table empty, not showing the previous meter's records.
    QCOMPARE(view->Records_Table->rowCount(), 0);
}

// No bus here: the store is fed a frame directly, and the view follows the store.
void TstRecordsView::copyAndExport()
{
    ShellFixture fx;
    TForm1 &f = *fx.form;
    TReadoutStore *store = TReadoutStore::Of(&f);
    TRecordsView *view = TRecordsView::Of(&f);
    // Copy is disabled while the store holds nothing and becomes enabled by the first Add.
    QVERIFY(!view->Copy_Button->isEnabled());
    const QByteArray frame = Frame("68 20 20 68 08 05 72 78 56 34 12 43 04 01 04 00 00 00 00 04 06 39 30 00 00 "
                                   "0D FD 11 02 42 41 0A 5A 12 AB 0F 22 16");
    store->Add(frame);
    QVERIFY(view->Copy_Button->isEnabled());
    // Tab-separated, with a header row, one line per record and a newline at the end. The Raw
    // column holds the record's bytes as they stand in the frame. The manufacturer row has no
    // storage, tariff, subunit, value, unit or raw bytes.
    QCOMPARE(view->TableText(), QStringLiteral("Storage\tTariff\tSubunit\tFunction\tQuantity\tValue\tUnit\tRaw\n"
                                               "0\t0\t0\tinstantaneous\tEnergy\t12345000\tWh\t04 06 39 30 00 00\n"
                                               "0\t0\t0\tinstantaneous\tCustomer\tAB\t\t0D FD 11 02 42 41\n"
                                               "0\t0\t0\tinstantaneous\tFlow temperature\t-\t°C\t0A 5A 12 AB\n"
                                               "\t\t\tmanufacturer specific\tManufacturer data\t\t\t\n"));
    // The clipboard receives exactly the text that TableText returns.
    view->Copy_ButtonClick();
    QCOMPARE(QApplication::clipboard()->text(), view->TableText());

    const QString csv = fx.dir.filePath(QStringLiteral("r.csv"));
    const QString json = fx.dir.filePath(QStringLiteral("r.json"));
    // The second argument selects JSON when true and CSV when false. Each file must match what
    // mbus::ToCsv or mbus::ToJson makes of the same stored telegrams.
    QVERIFY(view->ExportTo(csv, false));
    QVERIFY(view->ExportTo(json, true));
    QFile c(csv), j(json);
    QVERIFY(c.open(QIODevice::ReadOnly) && j.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(c.readAll()), mbus::ToCsv(store->Telegrams()));
    QCOMPARE(QString::fromUtf8(j.readAll()), mbus::ToJson(store->Telegrams()));

    // A path inside a directory that does not exist fails: ExportTo returns false and records one
    // message captioned "Error in file".
    QVERIFY(!view->ExportTo(fx.dir.filePath(QStringLiteral("no/such/dir/r.csv")), false));
    QCOMPARE(fx.messages.messages.size(), 1);
    QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Error in file"));
}

// The store joins a telegram to the one before it only if the earlier one announced more records
// and both come from the same meter. Otherwise it starts a new readout.
void TstRecordsView::storeJoinsOnlyContinuations()
{
    TReadoutStore store;
    QSignalSpy changed(&store, &TReadoutStore::Changed);
    const QByteArray first = Frame("68 16 16 68 08 03 72 32 54 76 98 AE 4C 10 07 01 00 00 00 04 13 E8 03 00 00 1F 44 16");
    const QByteArray second = Frame("68 16 16 68 08 03 72 32 54 76 98 AE 4C 10 07 02 00 00 00 44 13 D0 07 00 00 0F 61 16");
    const QByteArray other = Frame("68 16 16 68 08 04 72 32 54 76 98 AE 4C 10 07 02 00 00 00 44 13 D0 07 00 00 0F 62 16");
    // Both frames decode without error, so the counts below come from the joining rule and not
    // from a rejected frame.
    QCOMPARE(mbus::Decode(first).error, QString());
    QCOMPARE(mbus::Decode(second).error, QString());
    store.Add(first);
    store.Add(second);
    QCOMPARE(store.Telegrams().size(), 2);
    // The previous telegram (second) did not announce more records, so adding second again starts
    // over with one telegram.
    store.Add(second); // the readout had ended: a new one
    QCOMPARE(store.Telegrams().size(), 1);
    store.Add(first);
    store.Add(other); // another meter (address 4) after "more records follow"
    QCOMPARE(store.Telegrams().size(), 1);
    QCOMPARE(*store.Telegrams().first().header.address, 4);
    // Changed is emitted once for each of the five Add calls, including the calls that restart the
    // readout.
    QCOMPARE(changed.size(), 5);
}

// The window is shown and exposed first, because the double-click is aimed at the position of a
// line of laid-out text.
void TstRecordsView::logDoubleClickOpensTheInspector()
{
    SimBus sb(QStringLiteral("rv3"), {QStringLiteral("en13757:address=5,man=ABC,version=1,id=11223344")});
    ShellFixture fx(SettingsFor(QStringLiteral("rv3")));
    TForm1 &f = *fx.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    ctl::SetMasked(f.PPAdrG_MaskEdit, QStringLiteral("5"));
    QTest::mouseClick(f.Verbindung_Button, Qt::LeftButton);
    const QStringList lines = f.Memo1->toPlainText().split(QLatin1Char('\n'));
    // The hex bytes of the received frame are on the line after the "RX-Buffer:" label, which is
    // block rx + 1.
    const int rx = int(lines.indexOf(QStringLiteral("RX-Buffer:")));
    QVERIFY(rx >= 0);

    f.Memo1->verticalScrollBar()->setValue(0);
    const QTextBlock block = f.Memo1->document()->findBlockByNumber(rx + 1);
    QTextCursor c(block);
    // cursorRect gives viewport coordinates of the start of the hex line. Moving 4 pixels right
    // puts the click on the first hex character.
    const QPoint at = f.Memo1->cursorRect(c).center() + QPoint(4, 0);
    QTest::mouseDClick(f.Memo1->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QList<TTelegramInspector *> open = f.findChildren<TTelegramInspector *>();
    QCOMPARE(open.size(), 1);
    TTelegramInspector *inspector = open.first();
    QVERIFY(inspector->isVisible());
    // The inspector opens on the received telegram, with the ID from the device spec and the
    // device's three records.
    QCOMPARE(*inspector->Telegram().header.id, QStringLiteral("11223344"));
    QCOMPARE(inspector->Telegram().records.size(), 3);
    inspector->close();
}

// Each row gives the log lines, one line index and the frame expected there. A label line and its
// hex line both yield the hex that follows the label. A blank line, a label with no hex after it,
// plain text, index 8 (past the eight lines) and -1 all yield no bytes.
void TstRecordsView::logLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("frame");
    const QStringList log{"TX-Buffer:", "10 7B 05 80 16 ", "RX-Buffer:", "E5 ", "", "Error data: ", "", "Exception!"};
    QTest::newRow("TX label") << log << 0 << Frame("107B058016");
    QTest::newRow("TX hex") << log << 1 << Frame("107B058016");
    QTest::newRow("RX label") << log << 2 << Frame("E5");
    QTest::newRow("empty") << log << 4 << QByteArray();
    QTest::newRow("label without hex") << log << 5 << QByteArray();
    QTest::newRow("text") << log << 7 << QByteArray();
    QTest::newRow("outside") << log << 8 << QByteArray();
    QTest::newRow("negative") << log << -1 << QByteArray();
}

void TstRecordsView::logLines()
{
    QFETCH(QStringList, lines);
    QFETCH(int, line);
    QFETCH(QByteArray, frame);
    // FrameAtLogLine is the lookup the log's double-click uses to find the telegram under the
    // cursor.
    QCOMPARE(FrameAtLogLine(lines, line), frame);
}

// The same 38-byte frame as in copyAndExport.
void TstRecordsView::inspectorExplainsEachByte()
{
    const QByteArray frame = Frame("68 20 20 68 08 05 72 78 56 34 12 43 04 01 04 00 00 00 00 04 06 39 30 00 00 "
                                   "0D FD 11 02 42 41 0A 5A 12 AB 0F 22 16");
    TTelegramInspector inspector(frame);
    // The inspector normally deletes itself on close. That is turned off because this object lives
    // on the stack.
    inspector.setAttribute(Qt::WA_DeleteOnClose, false);
    // Starts at the first record.
    QCOMPARE(inspector.SelectedByte(), 19);
    auto *label = inspector.findChild<QLabel *>(QStringLiteral("InspectorByte_Label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Byte 19 (04): DIF - 32-bit integer, instantaneous value, storage bit 0\n"
                                           "Record 1: Energy = 12345000 Wh (storage 0, tariff 0, subunit 0, instantaneous)"));
    // Selecting a byte sets the label to ByteText of that byte. The first line of ByteText
    // explains the byte, and a second line, if present, describes the record that holds it.
    inspector.SelectByte(21);
    QCOMPARE(inspector.ByteText(21).section(QLatin1Char('\n'), 0, 0), QStringLiteral("Byte 21 (39): Data - 12345000 Wh"));
    QCOMPARE(label->text(), inspector.ByteText(21));
    QCOMPARE(inspector.ByteText(0), QStringLiteral("Byte 0 (68): Start - long frame"));
    QCOMPARE(inspector.ByteText(5), QStringLiteral("Byte 5 (05): A field - primary address 5"));
    // 38 bytes, so index 36 is the checksum and index 37 is the stop byte.
    QCOMPARE(inspector.ByteText(int(frame.size()) - 2), QStringLiteral("Byte 36 (22): Checksum - correct"));
    QVERIFY(inspector.ByteText(27).startsWith(QStringLiteral("Byte 27 (11): VIFE - Customer (table FD)")));

    // Choosing a field in the table moves the cursor there.
    auto *table = inspector.findChild<QTableWidget *>(QStringLiteral("InspectorFields_Table"));
    QVERIFY(table);
    // One table row per span of the decoded telegram.
    QCOMPARE(table->rowCount(), int(inspector.Telegram().spans.size()));
    table->selectRow(2);
    QCOMPARE(inspector.SelectedByte(), inspector.Telegram().spans[2].pos);
    // The cursor in the hex view selects the field's row.
    auto *hex = inspector.findChild<QPlainTextEdit *>(QStringLiteral("InspectorHex_Edit"));
    // Each line of the hex view holds 16 bytes, each written as three characters (two digits and a
    // space). Three bytes times three characters reaches the start of byte 19 in block 1.
    QTextCursor c(hex->document()->findBlockByNumber(1)); // bytes 16..31
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3 * 3); // byte 19
    hex->setTextCursor(c);
    QCOMPARE(inspector.SelectedByte(), 19);
    // The table's current row follows the cursor to the span that starts at byte 19.
    QCOMPARE(inspector.Telegram().spans[table->currentRow()].pos, 19);

    // Any bytes at all, also none.
    TTelegramInspector empty{QByteArray()};
    // With no bytes there is nothing to select, so SelectedByte is -1.
    QCOMPARE(empty.SelectedByte(), -1);
    TTelegramInspector ack{Frame("E5")};
    QCOMPARE(ack.ByteText(0), QStringLiteral("Byte 0 (E5): Acknowledgement - single character E5"));
}

SHELL_TEST_MAIN(TstRecordsView)
#include "tst_recordsview.moc"
