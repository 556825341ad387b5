// One replaceable service for every message box of the program, so tests and
// the automation mode can record the caption and text and answer at once.
#pragma once

#include <QList>
#include <QString>

class TMessageService {
public:
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~TMessageService() = default;
    virtual Answer show(const QString &caption, const QString &text, Buttons buttons) = 0;

    // The service in use; a plain QMessageBox service unless another was installed.
    static TMessageService &current();
    // Installs a service (not owned); nullptr restores the default one.
    static void install(TMessageService *service);
};

// Shows a plain OK box through the current service.
void ShowMessage(const QString &caption, const QString &text);
// Asks a Yes/No question; true for Yes.
bool AskYesNo(const QString &caption, const QString &text);

// Records every box and answers it at once: OK, or Yes unless No was queued.
class TRecordingMessageService : public TMessageService {
public:
    struct Message {
        QString caption;
        QString text;
    };
    Answer show(const QString &caption, const QString &text, Buttons buttons) override;

    QList<Message> messages;       // in the order shown
    QList<Answer> queuedAnswers;   // answers for the next Yes/No boxes, first first
    QList<Message> take();         // returns and clears messages
};

// Installs a recording service for the lifetime of the guard.
class TMessageRecorder : public TRecordingMessageService {
public:
    TMessageRecorder() { TMessageService::install(this); }
    ~TMessageRecorder() override { TMessageService::install(nullptr); }
};
