// One replaceable service for every message box of the program, so tests and
// the automation mode can record the caption and text and answer at once.
#pragma once

#include <QList>
#include <QString>

class TMessageService {
public:
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };
    enum class FileMode { Open, Save };

    virtual ~TMessageService() = default;
    virtual Answer show(const QString &caption, const QString &text, Buttons buttons) = 0;
    // A file dialog: the path chosen, or an empty string when cancelled. A save
    // dialog does not ask about an existing file itself (ChooseSaveFile does).
    virtual QString chooseFile(FileMode mode, const QString &caption, const QString &suggested,
                               const QString &filter) = 0;

    // The service in use; a plain QMessageBox service unless another was installed.
    static TMessageService &current();
    // Installs a service (not owned); nullptr restores the default one.
    static void install(TMessageService *service);
};

// Shows a plain OK box through the current service.
void ShowMessage(const QString &caption, const QString &text);
// Asks a Yes/No question; true for Yes.
bool AskYesNo(const QString &caption, const QString &text);
// File dialogs through the current service; empty when cancelled. Saving over
// an existing file asks first ("... already exists. Do you want to replace
// it?", a Yes/No box of the service); No offers the dialog again.
QString ChooseSaveFile(const QString &caption, const QString &suggested, const QString &filter);
QString ChooseOpenFile(const QString &caption, const QString &filter);

// Records every box and answers it at once: OK, or Yes unless No was queued.
// File dialogs take the next queued path; with none queued (or a queued
// cancel, an empty path) they are cancelled. Both are recorded.
class TRecordingMessageService : public TMessageService {
public:
    struct Message {
        QString caption;
        QString text;
        bool fileDialog = false; // a file dialog: text is the path chosen, empty when cancelled
    };
    Answer show(const QString &caption, const QString &text, Buttons buttons) override;
    QString chooseFile(FileMode mode, const QString &caption, const QString &suggested,
                       const QString &filter) override;
    // The answer for a Yes/No box (queued or Yes), taken from the queue.
    Answer nextAnswer();
    // The next queued path (empty: cancel), taken from the queue.
    QString nextFile();

    QList<Message> messages;       // in the order shown
    QList<Answer> queuedAnswers;   // answers for the next Yes/No boxes, first first
    QList<QString> queuedFiles;    // answers for the next file dialogs, first first; empty: cancel
    QList<Message> take();         // returns and clears messages
};

// Installs a recording service for the lifetime of the guard.
class TMessageRecorder : public TRecordingMessageService {
public:
    TMessageRecorder() { TMessageService::install(this); }
    ~TMessageRecorder() override { TMessageService::install(nullptr); }
};
