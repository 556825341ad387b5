/*
 * Keeps the last readout, both the raw frames and the decoded telegrams, in a TReadoutStore, and
 * shows it in a separate top-level TRecordsView window. Both objects are found by object name
 * among the main window's direct children. The view refreshes on each Changed signal from the
 * store. Frames reach the store either from logged link answers via AnswerLogged or from the
 * view's own "Read all telegrams" loop, which pauses the logged path while it adds frames itself.
 * The rest hooks the main window: a button that opens the view, and an event filter on the log
 * that opens the telegram inspector from a hex line.
 */
#include "shell/recordsview.h"

#include "link/guard.h"
#include "link/mb_sio.h"
#include "mbus/export.h"
#include "ui/chartview.h"
#include "ui/controls.h"
#include "ui/inspector.h"
#include "ui/recordstable.h"
#include "ui/shell.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// A meter sends at most this many telegrams in one readout.
constexpr int kMaxTelegrams = 64;

// Two headers count as the same meter only when address, id and manufacturer all match.
bool SameMeter(const mbus::Header &a, const mbus::Header &b)
{
    return a.address == b.address && a.id == b.id && a.manufacturer == b.manufacturer;
}

} // namespace

// ---------------------------------------------------------------------------
// Store

TReadoutStore::TReadoutStore(QObject *parent) : QObject(parent)
{
    // TReadoutStore::Of looks the store up by this name.
    setObjectName(QStringLiteral("ReadoutStore"));
}

// Gives at most one store per main window, created on first use and parented to it. Only direct
// children are searched, so a store deeper in the tree is not found.
TReadoutStore *TReadoutStore::Of(QObject *mainWindow)
{
    if (auto *s = mainWindow->findChild<TReadoutStore *>(QStringLiteral("ReadoutStore"), Qt::FindDirectChildrenOnly))
        return s;
    return new TReadoutStore(mainWindow);
}

// Accepts only an OK answer of at least 9 bytes that starts with 0x68, the M-Bus long-frame start
// byte. The copy is clamped to the buffer's size even when AnswerLen is larger.
void TReadoutStore::AnswerLogged(const TMB_Sio &sio)
{
    if (m_paused || sio.Status() != LinkStatus::Ok || sio.AnswerLen < 9 || sio.Answer[0] != 0x68)
        return;
    Add(QByteArray(reinterpret_cast<const char *>(sio.Answer.data()), qMin<int>(sio.AnswerLen, int(sio.Answer.size()))));
}

// Example: the store holds two telegrams from one meter, and the last has moreRecordsFollow set. A
// third telegram from that meter is appended. If it comes from another meter, arrives after a
// telegram without the flag, or the store already holds 64, the store restarts with the new
// telegram alone. Changed is emitted in every case.
void TReadoutStore::Add(const QByteArray &frame)
{
    mbus::Telegram t = mbus::Decode(frame);
    // m_frames and m_telegrams are cleared and appended together, so index i in one matches index
    // i in the other.
    const bool continues = !m_telegrams.isEmpty() && m_telegrams.last().moreRecordsFollow
                           && SameMeter(m_telegrams.last().header, t.header) && m_telegrams.size() < kMaxTelegrams;
    if (!continues) {
        m_frames.clear();
        m_telegrams.clear();
    }
    m_frames.append(frame);
    m_telegrams.append(std::move(t));
    emit Changed();
}

// Emits even when the store was already empty, so the view always shows its "No readout yet" text.
void TReadoutStore::Clear()
{
    m_frames.clear();
    m_telegrams.clear();
    emit Changed();
}

// ---------------------------------------------------------------------------
// View

TRecordsView::TRecordsView(TShell &shell, TReadoutStore &store, QWidget *parent)
    : QWidget(parent, Qt::Window), m_shell(shell), m_store(store)
{
    // TRecordsView::Of finds the view by this name. Qt::Window makes it a separate top-level
    // window although its parent is the main window.
    setObjectName(QStringLiteral("RecordsView"));
    setWindowTitle(QStringLiteral("Records"));

    auto *vbox = new QVBoxLayout(this);
    RecordsHeader_Label = ctl::Label(this, QStringLiteral("RecordsHeader_Label"), QString(),
                                     QStringLiteral("Header of the last readout"));
    RecordsHeader_Label->setWordWrap(true);
    RecordsHeader_Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    vbox->addWidget(RecordsHeader_Label);

    // The table, and beside it the charts of the quantities held at several
    // storage numbers (historic and due-date values).
    Records_TabWidget = new QTabWidget(this);
    Records_TabWidget->setObjectName(QStringLiteral("Records_TabWidget"));
    Records_TabWidget->setDocumentMode(true);
    Records_Table = new TRecordsTable(this, QStringLiteral("Records_Table"),
                                      QStringLiteral("Every record of the last readout; double-click inspects its telegram"));
    Records_TabWidget->addTab(Records_Table, QStringLiteral("Records"));
    RecordsChart_View = new TChartView(this, QStringLiteral("RecordsChart_View"));
    // Charts is tab index 1, the index Refresh enables and disables.
    Records_TabWidget->addTab(RecordsChart_View, QStringLiteral("Charts"));
    vbox->addWidget(Records_TabWidget, 1);

    auto *buttons = new QHBoxLayout();
    ReadAll_Button = ctl::Button(this, QStringLiteral("ReadAll_Button"), QStringLiteral("&Read all telegrams"),
                                 QStringLiteral("Reads the meter at the address above, telegram after telegram, while it has more records"));
    Copy_Button = ctl::Button(this, QStringLiteral("Copy_Button"), QStringLiteral("&Copy"),
                              QStringLiteral("Copies the table to the clipboard (tab-separated)"));
    ExportCsv_Button = ctl::Button(this, QStringLiteral("ExportCsv_Button"), QStringLiteral("Export C&SV..."),
                                   QStringLiteral("Saves the records as CSV"));
    ExportJson_Button = ctl::Button(this, QStringLiteral("ExportJson_Button"), QStringLiteral("Export &JSON..."),
                                    QStringLiteral("Saves the readout as JSON"));
    Inspect_Button = ctl::Button(this, QStringLiteral("Inspect_Button"), QStringLiteral("&Inspect telegram..."),
                                 QStringLiteral("Shows the selected record's telegram byte by byte"));
    for (QPushButton *b : {ReadAll_Button, Copy_Button, ExportCsv_Button, ExportJson_Button, Inspect_Button})
        buttons->addWidget(b);
    buttons->addStretch(1);
    vbox->addLayout(buttons);

    // A port failure during the readout is reported as the program reports
    // any exception; the button is usable again afterwards.
    auto guarded = [this](std::function<void()> fn) {
        return [this, fn] {
            if (!GuardedCall(fn))
                ReadAll_Button->setEnabled(true);
        };
    };
    // Only the readout goes through GuardedCall. The copy, export and inspect handlers are
    // connected directly.
    connect(ReadAll_Button, &QPushButton::clicked, this, guarded([this] { ReadAll_ButtonClick(); }));
    connect(Copy_Button, &QPushButton::clicked, this, [this] { Copy_ButtonClick(); });
    connect(ExportCsv_Button, &QPushButton::clicked, this, [this] { ExportCsv_ButtonClick(); });
    connect(ExportJson_Button, &QPushButton::clicked, this, [this] { ExportJson_ButtonClick(); });
    connect(Inspect_Button, &QPushButton::clicked, this, [this] { Inspect_ButtonClick(); });
    // Each store change, whether from the log hook or from ReadAll, redraws header, table, charts
    // and buttons.
    connect(&m_store, &TReadoutStore::Changed, this, &TRecordsView::Refresh);
    resize(820, 480);
    // Fills the view at once, so an empty store already shows the hint text and disabled buttons.
    Refresh();
}

// Needs the main window to be a TShell. The cast is checked only by the debug assertion.
TRecordsView *TRecordsView::Of(QWidget *mainWindow)
{
    if (auto *v = mainWindow->findChild<TRecordsView *>(QStringLiteral("RecordsView"), Qt::FindDirectChildrenOnly))
        return v;
    auto *shell = dynamic_cast<TShell *>(mainWindow);
    Q_ASSERT(shell);
    return new TRecordsView(*shell, *TReadoutStore::Of(mainWindow), mainWindow);
}

// The header takes only the first line of the first telegram's text, then adds the count, the
// follow flag and every telegram's error. Example: "…; 3 telegram(s), more records follow".
void TRecordsView::Refresh()
{
    const QList<mbus::Telegram> &readout = m_store.Telegrams();
    if (readout.isEmpty()) {
        RecordsHeader_Label->setText(QStringLiteral("No readout yet: connect, read a page, or \"Read all telegrams\"."));
    } else {
        QString head = mbus::ToText({readout.first()}).section(QLatin1Char('\n'), 0, 0);
        head += QStringLiteral("; %1 telegram(s)").arg(readout.size());
        if (readout.last().moreRecordsFollow)
            head += QStringLiteral(", more records follow");
        for (const mbus::Telegram &t : readout)
            if (!t.error.isEmpty())
                head += QStringLiteral("\nError: ") + t.error;
        RecordsHeader_Label->setText(head);
    }
    Records_Table->SetReadout(m_store.Frames(), readout);
    RecordsChart_View->SetSeries(chart::FromReadout(readout));
    // With no chart series, the Charts tab is disabled and the view switches back to the table, so
    // it never stays on a disabled tab.
    Records_TabWidget->setTabEnabled(1, !RecordsChart_View->Series().isEmpty());
    if (RecordsChart_View->Series().isEmpty())
        Records_TabWidget->setCurrentIndex(0);
    // Copy depends on table rows, while export and inspect depend only on having telegrams. A
    // readout without records can therefore still be exported and inspected.
    const bool any = Records_Table->rowCount() > 0;
    Copy_Button->setEnabled(any);
    ExportCsv_Button->setEnabled(!readout.isEmpty());
    ExportJson_Button->setEnabled(!readout.isEmpty());
    Inspect_Button->setEnabled(!readout.isEmpty());
}

QString TRecordsView::TableText() const { return Records_Table->TableText(); }

bool TRecordsView::ExportTo(const QString &path, bool json) { return Records_Table->ExportTo(path, json); }

void TRecordsView::ReadAll_ButtonClick()
{
    if (!m_shell.ValidateReadAddress())
        return;
    ReadAll_Button->setEnabled(false);
    m_shell.SetBusy(true);
    m_shell.SetProgress(30);
    TMB_Sio &sio = m_shell.Sio();
    const uint8_t a = m_shell.CurrentAddress();
    // Clearing first means the first Add finds an empty list and starts a fresh readout.
    m_store.Clear();
    // The frames go to the store from here, not through the log's hook.
    struct Pause {
        TReadoutStore &s;
        explicit Pause(TReadoutStore &store) : s(store) { s.SetPaused(true); }
        ~Pause() { s.SetPaused(false); }
    } pause(m_store);
    // Address 253 skips the SND_NKE and goes straight to the requests.
    if (a != 253) {
        // Starts the meter's readout at its first telegram (a link reset to
        // 253 would end the selection instead). Not acknowledged: read anyway.
        sio.RxAllHex.clear();
        sio.RxFrameHex.clear();
        sio.SndNKE(a);
        m_shell.LogTransmitFrame();
        m_shell.LogReceiveFrame();
        sio.RxAllHex.clear();
        sio.RxFrameHex.clear();
        m_shell.WaitMs(200);
    }
    // At most kMaxTelegrams requests are made. Progress runs 60, 65, 70 and so on, capped at 95
    // from n = 7 onward.
    for (int n = 0; n < kMaxTelegrams; ++n) {
        m_shell.SetProgress(qMin(95, 60 + 5 * n));
        sio.RxAllHex.clear();
        sio.RxFrameHex.clear();
        sio.ReqUD2(a);
        m_shell.LogTransmitFrame();
        m_shell.LogReceiveFrame();
        m_shell.CheckLinkResult();
        // When a request fails, the loop stops without storing anything for it, and the telegrams
        // read so far remain in the store.
        if (sio.Status() != LinkStatus::Ok) {
            ReadAll_Button->setEnabled(true);
            return;
        }
        const QByteArray frame(reinterpret_cast<const char *>(sio.Answer.data()),
                               qMin<int>(sio.AnswerLen, int(sio.Answer.size())));
        // Each stored frame continues the readout only while the previous telegram set
        // moreRecordsFollow for the same meter. The loop ends on the first telegram without that
        // flag.
        m_store.Add(frame);
        if (!m_store.Telegrams().last().moreRecordsFollow)
            break;
        m_shell.WaitMs(200);
    }
    m_shell.SetProgress(100);
    ReadAll_Button->setEnabled(true);
    m_shell.SetBusy(false);
}

void TRecordsView::Copy_ButtonClick() { Records_Table->CopyToClipboard(); }

void TRecordsView::ExportCsv_ButtonClick() { Records_Table->Export(false); }

void TRecordsView::ExportJson_ButtonClick() { Records_Table->Export(true); }

void TRecordsView::Inspect_ButtonClick() { Records_Table->Inspect(); }

// ---------------------------------------------------------------------------
// Main window hooks

QPushButton *RecordsViewButton(QWidget *parent, QWidget *mainWindow)
{
    // Making the button does not create the view: the view is created on the first click.
    QPushButton *b = ctl::Button(parent, QStringLiteral("Records_Button"), QStringLiteral("Records..."),
                                 QStringLiteral("Shows every record of the last readout, decoded; telegram inspector"));
    // The main window is the connection's context, so the lambda is dropped along with it.
    QObject::connect(b, &QPushButton::clicked, mainWindow, [mainWindow] {
        TRecordsView *v = TRecordsView::Of(mainWindow);
        v->show();
        v->raise();
        v->activateWindow();
    });
    return b;
}

// An index outside the list, an empty line, or a line over 2000 characters gives an empty array.
// Text that ParseHexText rejects does too.
QByteArray FrameAtLogLine(const QStringList &lines, int line)
{
    if (line < 0 || line >= lines.size())
        return {};
    const QString t = lines[line].trimmed();
    // A "TX-Buffer:" or "RX-Buffer:" heading stands for the hex on the line below it, so clicking
    // either the heading or the bytes finds the same frame.
    if (t == QLatin1String("TX-Buffer:") || t == QLatin1String("RX-Buffer:"))
        return FrameAtLogLine(lines, line + 1);
    if (t.isEmpty() || t.size() > 2000)
        return {};
    const std::optional<QByteArray> bytes = mbus::ParseHexText(t.toLatin1());
    return bytes ? *bytes : QByteArray();
}

namespace {

// The filter is parented to the log, so it is destroyed together with the log.
class LogInspection : public QObject {
public:
    LogInspection(QPlainTextEdit *log, QWidget *mainWindow)
        : QObject(log), m_log(log), m_viewport(log->viewport()), m_main(mainWindow) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The log may be half destroyed when its viewport's last events arrive:
        // compare against the pointer kept at construction, never call into m_log.
        if (watched != m_viewport)
            return false;
        // A double-click is consumed only when the line holds a frame. Otherwise it passes on, and
        // the editor's own double-click handling runs.
        if (event->type() == QEvent::MouseButtonDblClick) {
            const QByteArray frame = FrameAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (frame.isEmpty())
                return false;
            OpenInspector(frame, m_main);
            return true;
        }
        // Replaces the editor's context menu with its standard menu plus two entries. The event is
        // always consumed, and the menu is deleted once exec returns.
        if (event->type() == QEvent::ContextMenu) {
            auto *e = static_cast<QContextMenuEvent *>(event);
            const QByteArray frame = FrameAt(e->pos());
            QMenu *menu = m_log->createStandardContextMenu(e->pos());
            menu->addSeparator();
            QAction *inspect = menu->addAction(QStringLiteral("Inspect telegram"));
            // "Inspect telegram" is offered but disabled when the line under the mouse holds no
            // frame.
            inspect->setEnabled(!frame.isEmpty());
            QAction *records = menu->addAction(QStringLiteral("Records view"));
            QAction *chosen = menu->exec(e->globalPos());
            delete menu;
            if (chosen == inspect)
                OpenInspector(frame, m_main);
            else if (chosen == records) {
                TRecordsView *v = TRecordsView::Of(m_main);
                v->show();
                v->raise();
            }
            return true;
        }
        return false;
    }

private:
    // Converts the viewport position to a text block number. Each block of the plain text is one
    // line between newlines, so that number indexes the split lines directly.
    QByteArray FrameAt(const QPoint &viewportPos) const
    {
        const int block = m_log->cursorForPosition(viewportPos).blockNumber();
        return FrameAtLogLine(m_log->toPlainText().split(QLatin1Char('\n')), block);
    }
    QPlainTextEdit *m_log;
    QObject *m_viewport;
    QWidget *m_main;
};

} // namespace

// The mouse and context-menu events of a scroll area arrive at its viewport, so the filter goes
// there rather than on the log itself.
void InstallLogInspection(QPlainTextEdit *log, QWidget *mainWindow)
{
    log->viewport()->installEventFilter(new LogInspection(log, mainWindow));
}
