/*
 * Shows one decoded frame in a dialog: a header summary, hex lines of kPerLine bytes above a table
 * with one row per span from mbus::Decode, and a detail line for the byte under the cursor. Moving
 * the hex cursor runs CursorMoved, which works out the byte, fills the detail line, recolours the
 * spans through Highlight and selects the span's row. Choosing a row runs RowChosen, which moves
 * the cursor to the span's first byte through SelectByte. m_syncing breaks the loop between the
 * two: while it is set, RowChosen ignores selection changes that the cursor caused.
 */
#include "ui/inspector.h"

#include "mbus/export.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// Lists only the header fields that are present; CI is shown as two uppercase hex digits. The byte
// and record counts are always shown, and an error goes on a line of its own.
QString HeaderLine(const mbus::Telegram &t)
{
    QStringList fields;
    const mbus::Header &h = t.header;
    if (h.address)
        fields << QStringLiteral("Address %1").arg(*h.address);
    if (h.ci)
        fields << QStringLiteral("CI %1").arg(QString::number(*h.ci, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    if (h.id)
        fields << QStringLiteral("ID %1").arg(*h.id);
    if (h.manufacturer)
        fields << QStringLiteral("Manufacturer %1").arg(*h.manufacturer);
    if (h.version)
        fields << QStringLiteral("Version %1").arg(*h.version);
    if (h.mediumText)
        fields << QStringLiteral("Medium %1").arg(*h.mediumText);
    fields << QStringLiteral("%1 bytes, %2 records").arg(t.size).arg(t.records.size());
    QString s = fields.join(QStringLiteral(", "));
    if (!t.error.isEmpty())
        s += QStringLiteral("\nError: ") + t.error;
    return s;
}

// Background of a field kind in the hex view.
QColor KindColor(const QString &what)
{
    // Matches exact kind names, or the prefixes "Plain text" and "Counter"; anything else gets the
    // last colour. Table cells and hex bytes use the same function, so their colours agree.
    if (what == QLatin1String("DIF") || what == QLatin1String("DIFE"))
        return QColor(0xFF, 0xE0, 0xB0);
    if (what == QLatin1String("VIF") || what == QLatin1String("VIFE") || what.startsWith(QLatin1String("Plain text")))
        return QColor(0xC8, 0xE6, 0xFF);
    if (what == QLatin1String("Data") || what == QLatin1String("LVAR") || what.startsWith(QLatin1String("Counter")))
        return QColor(0xD0, 0xF0, 0xD0);
    if (what == QLatin1String("Not decoded"))
        return QColor(0xFF, 0xC8, 0xC8);
    if (what == QLatin1String("Filler") || what == QLatin1String("Manufacturer data"))
        return QColor(0xE8, 0xE8, 0xE8);
    return QColor(0xF4, 0xEC, 0xFF); // link and header fields
}

} // namespace

// The frame is decoded once, here; m_telegram does not change for the life of the dialog.
TTelegramInspector::TTelegramInspector(const QByteArray &frame, QWidget *parent)
    : QDialog(parent), m_frame(frame), m_telegram(mbus::Decode(frame))
{
    setObjectName(QStringLiteral("TelegramInspector"));
    setWindowTitle(QStringLiteral("Telegram inspector"));
    // The dialog deletes itself when closed, which lets OpenInspector create it without keeping an
    // owner.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);

    auto *vbox = new QVBoxLayout(this);
    m_header = new QLabel(HeaderLine(m_telegram), this);
    m_header->setObjectName(QStringLiteral("InspectorHeader_Label"));
    m_header->setWordWrap(true);
    m_header->setTextInteractionFlags(Qt::TextSelectableByMouse);
    vbox->addWidget(m_header);

    auto *split = new QSplitter(Qt::Vertical, this);
    m_hex = new QPlainTextEdit(split);
    m_hex->setObjectName(QStringLiteral("InspectorHex_Edit"));
    m_hex->setReadOnly(true);
    m_hex->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_hex->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_hex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_hex->setToolTip(QStringLiteral("The telegram's bytes; the field under the cursor is explained below"));
    // Line n holds bytes n*16 onward. SelectByte, CursorMoved and Highlight all count three
    // characters per byte on a line.
    QStringList lines;
    for (int i = 0; i < m_frame.size(); i += kPerLine)
        lines << mbus::HexSpaced(m_frame.mid(i, kPerLine));
    m_hex->setPlainText(lines.join(QLatin1Char('\n')));

    m_fields = new QTableWidget(split);
    m_fields->setObjectName(QStringLiteral("InspectorFields_Table"));
    m_fields->setColumnCount(4);
    m_fields->setHorizontalHeaderLabels({QStringLiteral("Byte"), QStringLiteral("Bytes"), QStringLiteral("Field"),
                                         QStringLiteral("Meaning")});
    m_fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fields->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fields->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fields->verticalHeader()->setVisible(false);
    m_fields->horizontalHeader()->setStretchLastSection(true);
    // Table row i is span i. CursorMoved relies on this when it turns a span pointer into a row.
    m_fields->setRowCount(int(m_telegram.spans.size()));
    for (int row = 0; row < m_telegram.spans.size(); ++row) {
        const mbus::Span &s = m_telegram.spans[row];
        QString what = s.what;
        // Record indexes are zero-based; the table shows them counting from 1.
        if (s.record >= 0)
            what = QStringLiteral("Record %1: %2").arg(s.record + 1).arg(s.what);
        // The Bytes column shows at most 12 bytes and adds an ellipsis after them; a 20-byte span
        // shows its first 12.
        const QStringList cells{QString::number(s.pos), mbus::HexSpaced(m_frame.mid(s.pos, qMin(s.len, 12)))
                                                            + (s.len > 12 ? QStringLiteral(" …") : QString()),
                                what, s.meaning};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Only the Field column is coloured, by the raw kind rather than the "Record n:" text.
            if (c == 2)
                item->setBackground(KindColor(s.what));
            m_fields->setItem(row, c, item);
        }
    }
    m_fields->resizeColumnsToContents();
    split->addWidget(m_hex);
    split->addWidget(m_fields);
    vbox->addWidget(split, 1);

    m_byte = new QLabel(this);
    m_byte->setObjectName(QStringLiteral("InspectorByte_Label"));
    m_byte->setWordWrap(true);
    m_byte->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room is kept for three lines, so the layout holds still as the detail text grows or shrinks.
    m_byte->setMinimumHeight(m_byte->fontMetrics().lineSpacing() * 3);
    vbox->addWidget(m_byte);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("InspectorClose_Button"));
    buttons->addWidget(close);
    vbox->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // CursorMoved and RowChosen drive each other; m_syncing keeps them from looping.
    connect(m_hex, &QPlainTextEdit::cursorPositionChanged, this, &TTelegramInspector::CursorMoved);
    connect(m_fields, &QTableWidget::itemSelectionChanged, this, &TTelegramInspector::RowChosen);
    resize(760, 560);

    // Start at the first record, else at the first byte.
    SelectByte(m_telegram.records.isEmpty() ? 0 : m_telegram.records.first().pos);
}

// Returns empty when no span covers pos. Record details are added only when the span names a
// record that exists; a trailer record gets its own wording.
QString TTelegramInspector::ByteText(int pos) const
{
    const mbus::Span *s = m_telegram.spanAt(pos);
    if (!s)
        return {};
    QString text = QStringLiteral("Byte %1 (%2): %3 - %4")
                       .arg(pos)
                       .arg(QString::number(uint8_t(m_frame[pos]), 16).toUpper().rightJustified(2, QLatin1Char('0')),
                            s->what, s->meaning);
    if (s->record >= 0 && s->record < m_telegram.records.size()) {
        const mbus::Record &r = m_telegram.records[s->record];
        if (r.trailer) {
            text += QStringLiteral("\nRecord %1: manufacturer specific data%2").arg(s->record + 1)
                        .arg(r.moreRecordsFollow ? QStringLiteral(", more records follow") : QString());
        } else {
            // A Null value reads "no value", and a unit is added only to numbers.
            QString value = r.kind == mbus::ValueKind::Null ? QStringLiteral("no value") : r.valueText();
            if (r.kind == mbus::ValueKind::Number && !r.unit.isEmpty())
                value += QLatin1Char(' ') + r.unit;
            text += QStringLiteral("\nRecord %1: %2 = %3 (storage %4, tariff %5, subunit %6, %7)")
                        .arg(s->record + 1)
                        .arg(r.quantity, value)
                        .arg(r.storage)
                        .arg(r.tariff)
                        .arg(r.subunit)
                        .arg(r.function);
        }
    }
    return text;
}

void TTelegramInspector::SelectByte(int pos)
{
    if (pos < 0 || pos >= m_frame.size())
        return;
    m_syncing = true;
    QTextCursor c(m_hex->document()->findBlockByNumber(pos / kPerLine));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, (pos % kPerLine) * 3);
    m_hex->setTextCursor(c);
    m_syncing = false;
    // Called directly, so the detail line and highlight are refreshed even when the cursor did not
    // actually move.
    CursorMoved();
}

void TTelegramInspector::CursorMoved()
{
    const QTextCursor c = m_hex->textCursor();
    const int col = qMin(c.positionInBlock() / 3, kPerLine - 1);
    const int pos = qMin(c.blockNumber() * kPerLine + col, int(m_frame.size()) - 1);
    if (pos < 0)
        return;
    m_selected = pos;
    m_byte->setText(ByteText(pos));
    const mbus::Span *s = m_telegram.spanAt(pos);
    Highlight(s);
    if (s) {
        const bool was = m_syncing;
        m_syncing = true; // the row follows the cursor without moving it back
        // The row is the span's offset in spans, because rows mirror spans one for one.
        m_fields->selectRow(int(s - m_telegram.spans.constData()));
        m_syncing = was;
    }
}

// Follows the top row of the first selected range; selections made by CursorMoved itself are
// skipped.
void TTelegramInspector::RowChosen()
{
    if (m_syncing)
        return;
    const QList<QTableWidgetSelectionRange> ranges = m_fields->selectedRanges();
    if (ranges.isEmpty())
        return;
    const int row = ranges.first().topRow();
    if (row >= 0 && row < m_telegram.spans.size())
        SelectByte(m_telegram.spans[row].pos);
}

// Rebuilds every mark on each cursor move, one per byte of every span, each covering that byte's
// two hex digits. Spans are compared by address, so only the span spanAt returned is darkened, and
// a null span darkens none.
void TTelegramInspector::Highlight(const mbus::Span *span)
{
    QList<QTextEdit::ExtraSelection> marks;
    // Every field in its kind's colour; the field under the cursor framed darker.
    for (const mbus::Span &s : m_telegram.spans) {
        for (int p = s.pos; p < s.pos + s.len; ++p) {
            QTextEdit::ExtraSelection sel;
            QTextCursor c(m_hex->document()->findBlockByNumber(p / kPerLine));
            c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, (p % kPerLine) * 3);
            c.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 2);
            sel.cursor = c;
            QColor colour = KindColor(s.what);
            if (span == &s)
                colour = colour.darker(135);
            sel.format.setBackground(colour);
            marks << sel;
        }
    }
    m_hex->setExtraSelections(marks);
}

// A non-negative selectByte overrides the constructor's starting byte. The returned pointer is
// valid only until the window is closed, since it then deletes itself.
TTelegramInspector *OpenInspector(const QByteArray &frame, QWidget *parent, int selectByte)
{
    auto *inspector = new TTelegramInspector(frame, parent);
    if (selectByte >= 0)
        inspector->SelectByte(selectByte);
    inspector->show();
    inspector->raise();
    return inspector;
}
