/*
 * Application object whose notify catches any exception thrown while an event is delivered, passes
 * its text to TForm1::ReportException and returns false, so the event loop keeps running.
 */
#include "shell/tapplication.h"

#include "link/vacomm.h"
#include "shell/mainwindow.h"

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(kApplicationTitle));
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const EVaCommError &e) {
        message = e.message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown exception");
    }
    TForm1::ReportException(message);
    return false;
}
