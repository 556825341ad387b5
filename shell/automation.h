// Automation interface (tessam --automation): one JSON command per line in,
// one JSON answer per line out, for scripted commissioning and end-to-end
// tests. Commands are processed strictly one at a time; each answer is written
// when the command's handler has finished, while the event loop keeps running.
// A handler that opens a modal window (TForm2..TForm6) is answered with
// {"ok":true,"modal":"TFormN"} as soon as the window shows; the following
// commands then act inside it, and the command that closes it is answered when
// the interrupted handler has finished.
//
// Message boxes are recorded and answered whoever opens them: those of the
// program's message service at once, a QMessageBox that other code shows as
// soon as it shows. File dialogs take the path queued by "file" (or are
// cancelled). Any other modal window without a name of its own is recorded
// and closed, so that no window a script cannot see locks the session.
#pragma once

#include "ui/msgbox.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QSocketNotifier;
class QWidget;

class TAutomation : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<void(const QByteArray &line)>;

    // Installs a recording message service for the lifetime of this object,
    // so message boxes are recorded and answered at once. writer receives each
    // answer as one line without the line break.
    explicit TAutomation(Writer writer, QObject *parent = nullptr);
    ~TAutomation() override;

    // Reads commands from standard input (file descriptor 0). At the end of
    // the input the program is closed as "quit" does, once every command read
    // has been answered.
    void ReadStandardInput();

    // Queues one command line (without or with its line break).
    void Feed(const QByteArray &line);
    // Marks the end of the input (as the end of standard input does).
    void FeedEnd();

    // True while a command's answer is outstanding.
    bool Busy() const { return m_awaiting; }
    int Pending() const { return int(m_queue.size()); }

    // Widget lookup as the commands use it: "TForm2.Memo1", "TForm6", or a
    // bare name (the main window's control; failing that, one of an open
    // modal window or another window). nullptr when nothing matches.
    static QObject *Find(const QString &name);
    // The state object of one control as "state" reports it.
    static QJsonObject State(QObject *control);

signals:
    // Emitted by "quit" (and at the end of the input) after the main window
    // has been closed; the program entry ends the event loop on it.
    void quitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Frame {
        QPointer<QWidget> suspendedOn; // modal window this command's handler waits in
        bool wasSuspended = false;
        bool answered = false;
    };

    void ScheduleNext();
    void ProcessNext();
    void ReadAvailable();
    QJsonObject Execute(const QByteArray &line, bool *quit);
    void Reply(const QJsonObject &answer);
    void TryFlush();
    void ModalShown(QWidget *window);
    void CloseProgram();

    QJsonObject CmdSet(const QJsonObject &cmd);
    QJsonObject CmdCheck(const QJsonObject &cmd);
    QJsonObject CmdSelect(const QJsonObject &cmd);
    QJsonObject CmdClick(const QJsonObject &cmd);
    QJsonObject CmdState(const QJsonObject &cmd);
    QJsonObject CmdLog();
    QJsonObject CmdMessages();
    QJsonObject CmdAnswer(const QJsonObject &cmd);
    QJsonObject CmdFile(const QJsonObject &cmd);
    // A modal window that is not one of the program's named windows: answered
    // or closed once its own event loop runs. True when it was handled so.
    bool AnswerForeignModal(QWidget *window);

    Writer m_writer;
    TRecordingMessageService m_recorder;
    QList<QByteArray> m_queue;
    QByteArray m_partial;
    QSocketNotifier *m_notifier = nullptr;
    bool m_awaiting = false;     // a command's answer has not been written yet
    bool m_hasPending = false;   // an answer waits for an interrupted handler
    QJsonObject m_pending;
    QList<Frame *> m_frames;     // commands whose handlers are running, innermost last
    bool m_scheduled = false;
    bool m_inputEnded = false;
    bool m_quitting = false;
};
