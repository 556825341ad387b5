// TApplication: QApplication that reports every exception escaping an event
// handler through the main window's HandleException ("Exception!" in the log,
// the message shown, all action controls enabled again) and goes on.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
