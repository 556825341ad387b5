// Records of any EN 13757-3 meter, decoded in full: the records view window,
// the store of the last readout it shows, and the communication log's
// telegram inspection (double-click or context menu on a telegram).
//
// Every long-frame answer the log receives goes to the store (whichever page
// read it, and connect): a telegram that continues the one before it (that
// one ended with "more records follow" and came from the same meter) is added
// to the readout, any other starts a new one. The view's "Read all telegrams"
// reads the current address on with REQ_UD2 until the meter's last telegram.
// Its "Charts" tab charts every quantity held at several storage numbers
// (chart::FromReadout), over the date records of the same storage numbers
// when the meter sends them.
#pragma once

#include "mbus/telegram.h"
#include "ui/recordstable.h"

#include <QList>
#include <QObject>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TChartView;
class TMB_Sio;
class TShell;

// The last readout: its frames and their decoding. One per main window.
class TReadoutStore : public QObject {
    Q_OBJECT
public:
    explicit TReadoutStore(QObject *parent = nullptr);
    // The main window's store (created on first use).
    static TReadoutStore *Of(QObject *mainWindow);

    // An answer was logged: taken when the request succeeded with a long frame.
    void AnswerLogged(const TMB_Sio &sio);
    // A frame of a readout (see the rule above).
    void Add(const QByteArray &frame);
    void Clear();
    // While paused, logged answers are not taken (a readout adds its own).
    void SetPaused(bool paused) { m_paused = paused; }

    const QList<QByteArray> &Frames() const { return m_frames; }
    const QList<mbus::Telegram> &Telegrams() const { return m_telegrams; }

signals:
    void Changed();

private:
    QList<QByteArray> m_frames;
    QList<mbus::Telegram> m_telegrams;
    bool m_paused = false;
};

class TRecordsView : public QWidget {
    Q_OBJECT
public:
    TRecordsView(TShell &shell, TReadoutStore &store, QWidget *parent);
    // The main window's view (created on first use, not shown).
    static TRecordsView *Of(QWidget *mainWindow);

    // Tab-separated table with a title line, as "Copy" puts it on the clipboard.
    QString TableText() const;
    // Writes the readout as CSV or JSON; false with a message box on failure.
    bool ExportTo(const QString &path, bool json);

    void ReadAll_ButtonClick();
    void Copy_ButtonClick();
    void ExportCsv_ButtonClick();
    void ExportJson_ButtonClick();
    void Inspect_ButtonClick();

    QTabWidget *Records_TabWidget = nullptr; // "Records" (the table), "Charts"
    TRecordsTable *Records_Table = nullptr;
    TChartView *RecordsChart_View = nullptr;   // one chart per quantity at several storage numbers
    QLabel *RecordsHeader_Label = nullptr;
    QPushButton *ReadAll_Button = nullptr;
    QPushButton *Copy_Button = nullptr;
    QPushButton *ExportCsv_Button = nullptr;
    QPushButton *ExportJson_Button = nullptr;
    QPushButton *Inspect_Button = nullptr;

private:
    void Refresh();
    TShell &m_shell;
    TReadoutStore &m_store;
};

// The button of the main window that opens the records view.
QPushButton *RecordsViewButton(QWidget *parent, QWidget *mainWindow);

// Makes the communication log inspectable: a double-click on a telegram (its
// hex line or the "TX-Buffer:" / "RX-Buffer:" line above it) opens the
// telegram inspector; the context menu has "Inspect telegram" and "Records view".
void InstallLogInspection(QPlainTextEdit *log, QWidget *mainWindow);

// The telegram of log line `line`: the bytes of a hex line, or of the line
// after a "TX-Buffer:" / "RX-Buffer:" label. Empty when there is none.
QByteArray FrameAtLogLine(const QStringList &lines, int line);
