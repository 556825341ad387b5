// Shared set-up for the main-window tests: a settings file in a temporary
// folder (no command delay, one attempt per request), the six windows, a
// recorder for message boxes, and no pause after closing the port.
#pragma once

#include "link/mb_sio.h"
#include "shell/mainwindow.h"
#include "ui/msgbox.h"
#include "shell/tapplication.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

struct ShellFixture {
    QTemporaryDir dir;
    QString ini;
    TMessageRecorder messages;
    std::unique_ptr<TForm1> form;

    explicit ShellFixture(const QByteArray &settings = "[Data]\nCommanddelay=0\nRetries=1\n")
    {
        ini = dir.filePath(QStringLiteral("tessam.ini"));
        if (!settings.isNull()) {
            QFile f(ini);
            if (f.open(QIODevice::WriteOnly))
                f.write(settings);
        }
        form.reset(CreateForms(ini));
        form->Sio().ClosePauseMs = 0;
        form->OpenUrl = [](const QUrl &) {};
    }
    ~ShellFixture()
    {
        if (form && form->isVisible())
            form->close();
    }

    QByteArray fileContent() const
    {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Every test executable of the shell runs under TApplication, so exceptions
// that escape an event handler reach HandleException as in the program.
#define SHELL_TEST_MAIN(TestObject)                                                                           \
    int main(int argc, char **argv)                                                                            \
    {                                                                                                          \
        TApplication app(argc, argv);                                                                          \
        TestObject tc;                                                                                         \
        return QTest::qExec(&tc, argc, argv);                                                                  \
    }
