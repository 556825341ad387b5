#include "ui/msgbox.h"

#include <QApplication>
#include <QMessageBox>

namespace {
class QtMessageService : public TMessageService {
public:
    Answer show(const QString &caption, const QString &text, Buttons buttons) override
    {
        QString shown = text;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QMessageBox box(QMessageBox::NoIcon, caption, shown,
                        buttons == Buttons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                        QApplication::activeWindow());
        const int r = box.exec();
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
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

TMessageService::Answer TRecordingMessageService::show(const QString &caption, const QString &text,
                                                       Buttons buttons)
{
    messages.append({caption, text});
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    if (!queuedAnswers.isEmpty())
        return queuedAnswers.takeFirst();
    return Answer::Yes;
}

QList<TRecordingMessageService::Message> TRecordingMessageService::take()
{
    QList<Message> out;
    out.swap(messages);
    return out;
}
