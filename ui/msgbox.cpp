/*
 * Sends message boxes and file dialogs through a replaceable TMessageService. current() returns
 * the installed service, or a Qt-based fallback when none is installed, and ShowMessage, AskYesNo,
 * ChooseSaveFile and ChooseOpenFile all go through it. install stores only the pointer; passing
 * null returns to the fallback. TRecordingMessageService logs every message and file request and
 * answers from queues, so tests run without dialogs.
 */
#include "ui/msgbox.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {
class QtMessageService : public TMessageService {
public:
    Answer show(const QString &caption, const QString &text, Buttons buttons) override
    {
        QString shown = text;
        // CRLF line ends become plain newlines before display.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QMessageBox box(QMessageBox::NoIcon, caption, shown,
                        buttons == Buttons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                        QApplication::activeWindow());
        const int r = box.exec();
        // An Ok box reports Ok however it was closed; in a Yes/No box, anything but Yes (Escape
        // included) counts as No.
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }

    QString chooseFile(FileMode mode, const QString &caption, const QString &suggested,
                       const QString &filter) override
    {
        QWidget *parent = QApplication::activeWindow();
        // The dialog's own overwrite question is turned off, because ChooseSaveFile asks it
        // through the service, where tests can answer it.
        if (mode == FileMode::Save)
            return QFileDialog::getSaveFileName(parent, caption, suggested, filter, nullptr,
                                                QFileDialog::DontConfirmOverwrite);
        return QFileDialog::getOpenFileName(parent, caption, suggested, filter);
    }
};

TMessageService *g_installed = nullptr;
}

TMessageService &TMessageService::current()
{
    static QtMessageService fallback;
    return g_installed ? *g_installed : fallback;
}

void TMessageService::install(TMessageService *service) { g_installed = service; }

void ShowMessage(const QString &caption, const QString &text)
{
    TMessageService::current().show(caption, text, TMessageService::Buttons::Ok);
}

bool AskYesNo(const QString &caption, const QString &text)
{
    return TMessageService::current().show(caption, text, TMessageService::Buttons::YesNo)
           == TMessageService::Answer::Yes;
}

// When an existing file is not to be replaced, the dialog opens again at that path. An empty path
// means the user cancelled.
QString ChooseSaveFile(const QString &caption, const QString &suggested, const QString &filter)
{
    TMessageService &service = TMessageService::current();
    QString start = suggested;
    for (;;) {
        const QString path = service.chooseFile(TMessageService::FileMode::Save, caption, start, filter);
        if (path.isEmpty() || !QFileInfo::exists(path))
            return path;
        const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(QFileInfo(path).fileName());
        if (service.show(caption, question, TMessageService::Buttons::YesNo) == TMessageService::Answer::Yes)
            return path;
        start = path;
    }
}

QString ChooseOpenFile(const QString &caption, const QString &filter)
{
    return TMessageService::current().chooseFile(TMessageService::FileMode::Open, caption, QString(), filter);
}

TMessageService::Answer TRecordingMessageService::nextAnswer()
{
    // With nothing queued the answer is Yes, and nextFile returns an empty path, which callers
    // read as a cancel.
    return queuedAnswers.isEmpty() ? Answer::Yes : queuedAnswers.takeFirst();
}

QString TRecordingMessageService::nextFile() { return queuedFiles.isEmpty() ? QString() : queuedFiles.takeFirst(); }

TMessageService::Answer TRecordingMessageService::show(const QString &caption, const QString &text,
                                                       Buttons buttons)
{
    messages.append({caption, text});
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return nextAnswer();
}

QString TRecordingMessageService::chooseFile(FileMode, const QString &caption, const QString &, const QString &)
{
    const QString path = nextFile();
    // A file request is logged with the path in place of the text, and with the third field set to
    // true.
    messages.append({caption, path, true});
    return path;
}

QList<TRecordingMessageService::Message> TRecordingMessageService::take()
{
    QList<Message> out;
    // Swapping hands over the log and leaves it empty for the next check.
    out.swap(messages);
    return out;
}
