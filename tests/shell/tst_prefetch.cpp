// Start-up reads on other threads (shell/prefetch.h): what the window gets is
// what it would have read itself, and Qt still takes the program's own
// thread as the main thread although the port reader runs (here: to the
// end) before the application object exists.
#include "shell/prefetch.h"

#include <QApplication>
#include <QImage>
#include <QSerialPortInfo>
#include <QThread>
#include <QtTest>

namespace {
QStringList g_early; // the ports read before the application object
}

class TstPrefetch : public QObject {
    Q_OBJECT
private slots:
    void mainThreadIsTheProgramsOwn();
    void portsAsTheSystemListsThem();
    void picturesAsDecodedHere_data();
    void picturesAsDecodedHere();
};

void TstPrefetch::mainThreadIsTheProgramsOwn()
{
    QCOMPARE(qApp->thread(), QThread::currentThread());
    QWidget w; // widgets refuse a thread Qt does not take as the main one
    w.show();
    QVERIFY(w.isVisible());
}

void TstPrefetch::portsAsTheSystemListsThem()
{
    QStringList now;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        now << info.systemLocation();
    QCOMPARE(g_early, now);
    // Taken once: a later window reads the list anew.
    QCOMPARE(prefetch::SystemPorts(), now);
    prefetch::WaitForFonts(); // returns, also when asked again
}

void TstPrefetch::picturesAsDecodedHere_data()
{
    QTest::addColumn<QString>("resource");
    QTest::newRow("info") << QStringLiteral(":/pictures/info.jpg");
    QTest::newRow("logo") << QStringLiteral(":/pictures/logo.jpg");
}

void TstPrefetch::picturesAsDecodedHere()
{
    QFETCH(QString, resource);
    const QImage direct(resource);
    QVERIFY(!direct.isNull());
    QCOMPARE(prefetch::Picture(resource), direct); // decoded on the other thread
    QCOMPARE(prefetch::Picture(resource), direct); // again: decoded here
}

int main(int argc, char **argv)
{
    Q_INIT_RESOURCE(resources);
    prefetch::Start();
    g_early = prefetch::SystemPorts(); // waits for the reader: it ran before the application object
    QApplication app(argc, argv);
    prefetch::StartPictures();
    TstPrefetch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_prefetch.moc"
