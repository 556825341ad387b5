// Every name the shell uses to reach a page exists once all pages are built:
// the buttons EnableAllControls enables (each with its "<name>Click" handler),
// the handlers and decoders the connect dispatch calls, and the dialogs.
#include "shell/mainwindow.h"
#include "ui/msgbox.h"
#include "shell/tapplication.h"

#include <QAbstractButton>
#include <QDialog>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Decoders the connect dispatch runs: TabSheet numbers, 100 + n for a page's
// second decoder (second telegram, other medium).
const QList<int> kConnectDecoders = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 115, 17, 18, 118, 19, 20, 21,
                                     22, 23, 24, 25, 125, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};

// Handlers the connect dispatch and the Info page call by name.
const QStringList kConnectHandlers = {"EN1434_ButtonClick",  "ReadEN1434_ButtonClick", "ReadEF_ButtonClick",
                                      "ReadER500_ButtonClick", "Readcma10_ButtonClick", "ReadEFMJ_ButtonClick"};

} // namespace

class TstPageNames : public QObject {
    Q_OBJECT
private slots:
    void everyNameExists();
};

void TstPageNames::everyNameExists()
{
    QTemporaryDir dir;
    TMessageRecorder messages;
    std::unique_ptr<TForm1> form(CreateForms(dir.filePath(QStringLiteral("tessam.ini"))));

    QStringList missing;
    const auto check = [&](const QString &name, bool exists) {
        if (!exists)
            missing << name;
    };
    const auto button = [&](const QString &name) -> QAbstractButton * {
        if (auto *b = form->findChild<QAbstractButton *>(name))
            return b;
        for (int n = 3; n <= 5; ++n)
            if (QDialog *d = form->Form(n))
                if (auto *b = d->findChild<QAbstractButton *>(name))
                    return b;
        return nullptr;
    };

    for (const QString &name : ActionControls()) {
        if (name == QLatin1String("Verbindung_Button")) {
            QVERIFY(button(name));
            continue;
        }
        check(name, button(name) && form->HasHandler(name + QStringLiteral("Click")));
    }
    for (int n : kConnectDecoders)
        check(QStringLiteral("decoder %1").arg(n), form->HasDecoder(n));
    for (const QString &h : kConnectHandlers)
        check(h, form->HasHandler(h));
    for (int n = 3; n <= 5; ++n)
        QVERIFY(form->Form(n));

    if (!missing.isEmpty())
        QFAIL(qPrintable(QStringLiteral("missing: ") + missing.join(QStringLiteral(", "))));
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstPageNames tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_pagenames.moc"
