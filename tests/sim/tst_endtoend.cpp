// tessam-sim as a separate process on a pseudo-terminal, read by the
// program's own link layer.
#include "link/mb_sio.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Starts the built tessam-sim executable as a separate process and talks to it through the
// program's own TMB_Sio link layer, over a pseudo-terminal or TCP. Each test reads the first line
// the simulator prints, which is a /dev path or a host:port, and points TMB_Sio at it. The tests
// then check reads, an address write, port reopening, a baud switch, an echoing line and the frame
// log. Every process started with start is ended with stop, so no simulator is left running. One
// more test runs the simulator with bad arguments and checks that it exits with a nonzero code and
// prints the expected message on stderr.
class TestEndToEnd : public QObject {
    Q_OBJECT

    QString simPath() const
    {
        // The simulator is expected one directory above the test executable.
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../tessam-sim");
    }

    // Starts tessam-sim with the arguments; returns the first line it prints.
    QString start(QProcess &p, const QStringList &args)
    {
        p.start(simPath(), args);
        // Any failure returns an empty string. Callers then fail on the startsWith check, which
        // prints that empty path.
        if (!p.waitForStarted(5000))
            return {};
        // readLine needs a complete line, so this waits in steps of up to 5 s each until one has
        // arrived.
        while (!p.canReadLine())
            if (!p.waitForReadyRead(5000))
                return {};
        return QString::fromLocal8Bit(p.readLine()).trimmed();
    }

    static void stop(QProcess &p)
    {
        // Asks the process to end first, and kills it only if it is still running after 5 s.
        p.terminate();
        if (!p.waitForFinished(5000))
            p.kill();
    }

private slots:
    void initTestCase()
    {
        // Fails the whole run early with a clear message, instead of every test failing on an
        // empty path.
        QVERIFY2(QFileInfo::exists(simPath()), qPrintable(simPath() + " not built"));
    }

    void readAtAddressAnd254()
    {
        QProcess p;
        const QString path = start(p, {QStringLiteral("--pty"), QStringLiteral("--device"), QStringLiteral("en13757:address=5")});
        QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

        TMB_Sio sio;
        // A zero command delay and a port kept open keep the exchange fast. The port is left open
        // between requests until the close test below.
        sio.SetCommandDelay(0);
        sio.SetKeepOpen(true);
        sio.SetPort(path);
        sio.SetBaud(3); // 2400 bit/s, the device's rate

        sio.ReqUD2(5);
        QCOMPARE(int(sio.Status()), 0);
        QCOMPARE(sio.IdText, QStringLiteral("12345678"));
        QCOMPARE(sio.ManufText, QStringLiteral("SIM"));
        // Answer[5] holds the address of the answering device. That is why the request to 254
        // below still shows 5.
        QCOMPARE(int(sio.Answer[5]), 5);

        sio.ReqUD2(254);
        QCOMPARE(int(sio.Status()), 0);
        QCOMPARE(int(sio.Answer[5]), 5);

        sio.ReqUD2(6);
        // No device sits at address 6, so the request fails with status 254.
        QCOMPARE(int(sio.Status()), 254);

        // As the program does by default: the port opened and closed by each request.
        sio.Close();
        sio.SetKeepOpen(false);
        // Dropping the pause after closing keeps the two reopen rounds quick. Two rounds show that
        // the port can be opened again after it has closed.
        sio.ClosePauseMs = 0;
        for (int i = 0; i < 2; ++i) {
            sio.ReqUD2(5);
            QCOMPARE(int(sio.Status()), 0);
            QVERIFY(!sio.IsOpen());
        }
        sio.SetKeepOpen(true);

        // A write followed by a read shows the new address.
        sio.SndUD(5, 0x51, QByteArray::fromHex("017A09"));
        QCOMPARE(int(sio.Status()), 0);
        sio.ReqUD2(9);
        QCOMPARE(int(sio.Status()), 0);
        QCOMPARE(int(sio.Answer[5]), 9);

        // Baud switch: acknowledged at the old rate, then only the new one is heard.
        sio.SndBaudSwitch(9, 2);
        QCOMPARE(int(sio.Status()), 0);
        // With a single retry, the read at the old rate fails with status 254 instead of retrying
        // repeatedly.
        sio.SetRetries(1);
        sio.ReqUD2(9);
        QCOMPARE(int(sio.Status()), 254);
        sio.SetBaud(5); // 9600
        sio.ReqUD2(9);
        QCOMPARE(int(sio.Status()), 0);
        sio.Close();
        stop(p);
    }

    void commandLineErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "unknown argument";
        QTest::newRow("tcp without port") << QStringList{"--tcp"} << "needs a port";
        QTest::newRow("bad port") << QStringList{"--tcp", "70000"} << "0..65535";
        QTest::newRow("bad baud") << QStringList{"--baud", "1000"} << "the rate must be";
        QTest::newRow("bad fault") << QStringList{"--fault", "smoke"} << "unknown fault";
        QTest::newRow("bad device") << QStringList{"--device", "en13757:address=300"} << "0..250";
        QTest::newRow("unreadable file") << QStringList{"--device", "replay:file=/nonexistent.hex"} << "cannot read";
        QTest::newRow("unwritable log") << QStringList{"--log", "/nonexistent/dir/log.txt"} << "cannot write log file";
    }

    void commandLineErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess p;
        p.start(simPath(), args);
        // Each row must make the simulator quit on its own. The test checks for a nonzero exit
        // code and that stderr contains the row's text.
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(p.exitCode() != 0);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    void echoOnThePty()
    {
        QProcess p;
        const QString path = start(p, {QStringLiteral("--pty"), QStringLiteral("--echo")});
        QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));
        TMB_Sio sio;
        sio.SetCommandDelay(0);
        sio.SetKeepOpen(true);
        sio.SetPort(path);
        // No --device is given, so the simulator's default device is the one reached at 254.
        sio.ReqUD2(254); // the default device, behind an echoing converter
        QCOMPARE(int(sio.Status()), 0);
        QCOMPARE(int(sio.Answer[5]), 5);
        // The log check in tcpAndLogFile shows requests starting with 10 and answers with 68. So a
        // received text beginning 68 holds only the answer.
        QVERIFY(sio.RxAllHex.startsWith(QLatin1String("68 "))); // the echo was taken as echo
        sio.Close();
        stop(p);
    }

    void tcpAndLogFile()
    {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("frames.log"));
        QProcess p;
        const QString hostPort = start(p, {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--log"), logPath,
                                           QStringLiteral("--device"), QStringLiteral("en13757:address=3,id=7")});
        QVERIFY2(hostPort.startsWith(QLatin1String("127.0.0.1:")), qPrintable(hostPort));
        TMB_Sio sio;
        sio.SetCommandDelay(0);
        sio.SetKeepOpen(true);
        sio.SetPort(QStringLiteral("tcp://") + hostPort);
        sio.ReqUD2(3);
        QCOMPARE(int(sio.Status()), 0);
        QCOMPARE(sio.IdText, QStringLiteral("00000007"));
        sio.Close();
        stop(p);
        // The log is read only after stop, once the simulator has exited. It tags master-to-slave
        // frames M>S and slave-to-master frames S>M, each as space-separated hex.
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral("M>S 10 7B 03 7E 16")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("S>M 68 ")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
