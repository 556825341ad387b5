// A port lost during a page read, during a page write and while the port is
// held open between requests: each handler catches the channel's exception at
// its own boundary and hands it to HandleException ("Exception!" in the log,
// the message shown, the controls enabled again). The test runs under a plain
// QApplication without TApplication's last-resort handler, so an exception
// that escaped a click would reach the test function and fail it.
#include "shellfixture.h"

#include "link/guard.h"
#include "ui/controls.h"
#include "support/fakeslave.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
QByteArray settingsFor(const QString &port)
{
    return "[Data]\nCommanddelay=0\nRetries=1\nPort=mem:" + port.toUtf8() + "\n";
}

const QString kLost = QStringLiteral("Read error (5), Input/output error");

QByteArray Rsp()
{
    return FakeSlave::longFrame(0x08, 5, 0x72, QByteArray::fromHex("78563412" "4304" "11" "07" "22" "00" "0000"));
}
} // namespace

class TstPortLoss : public QObject {
    Q_OBJECT

    static QPushButton *button(TForm1 &f, const char *name)
    {
        return f.findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // The slave stays silent and the line goes 50 ms after the request came.
    static void vanishAfterRequest(FakeSlave &slave)
    {
        slave.queueSilence();
        QObject::connect(slave.port(), &MemPort::fromMaster, &slave, [&slave] {
            QTimer::singleShot(50, &slave, [&slave] { slave.port()->slaveVanish(); });
        }, Qt::SingleShotConnection);
    }

    static void verifyReported(ShellFixture &fx, QPushButton *pressed)
    {
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QString::fromLatin1(kApplicationTitle));
        QCOMPARE(fx.messages.messages.at(0).text, kLost);
        QVERIFY(fx.form->LogLines().contains(QStringLiteral("Exception!")));
        QVERIFY(pressed->isEnabled());
        QVERIFY(!fx.form->Sio().Busy());
        QVERIFY(!fx.form->Sio().IsOpen());
    }

private slots:
    void pulledDuringPageRequest_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("page read") << "ReadEN1434_Button" << QString() << QString();
        QTest::newRow("page write") << "PAdrWEN1434_Button" << "PAdrEN1434_MaskEdit" << "5";
        QTest::newRow("page command") << "SNDNKEEN1434_Button" << QString() << QString();
        QTest::newRow("connect") << "Verbindung_Button" << QString() << QString();
    }
    void pulledDuringPageRequest()
    {
        QFETCH(QString, buttonName);
        QFETCH(QString, field);
        QFETCH(QString, text);
        FakeSlave slave(QStringLiteral("loss"));
        ShellFixture fx(settingsFor(QStringLiteral("loss")));
        TForm1 &f = *fx.form;
        f.EN1434_Button->click();
        if (!field.isEmpty())
            ctl::SetMasked(f.findChild<QLineEdit *>(field), text);
        QPushButton *b = f.findChild<QPushButton *>(buttonName);
        QVERIFY(b);
        vanishAfterRequest(slave);
        b->click();
        QCOMPARE(slave.frames.size(), 1);
        verifyReported(fx, b);

        // The program goes on: the next request opens the port again.
        slave.queue(Rsp());
        fx.messages.messages.clear();
        button(f, "ReadEN1434_Button")->click();
        QCOMPARE(int(f.Sio().Status()), 0);
        QVERIFY(fx.messages.messages.isEmpty());
    }

    void pulledWhileIdleIsReportedByTheNextRequest()
    {
        FakeSlave slave(QStringLiteral("idle"));
        ShellFixture fx(settingsFor(QStringLiteral("idle")));
        TForm1 &f = *fx.form;
        f.EN1434_Button->click();
        f.COM_Open_CheckBox->click(); // the port is held open
        QVERIFY(f.COM_Open_CheckBox->isChecked());
        QVERIFY(f.Sio().IsOpen());
        slave.port()->slaveVanish();
        QTRY_VERIFY(!f.Sio().IsOpen());
        QVERIFY(fx.messages.messages.isEmpty()); // nothing thrown from the event loop

        QPushButton *read = button(f, "ReadEN1434_Button");
        read->click();
        QVERIFY(slave.frames.isEmpty());
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).text, kLost);
        QVERIFY(f.LogLines().contains(QStringLiteral("Exception!")));
        QVERIFY(read->isEnabled());

        // Reported once: the next read reaches the device.
        slave.queue(Rsp());
        read->click();
        QCOMPARE(int(f.Sio().Status()), 0);
        QCOMPARE(fx.messages.messages.size(), 1);
    }

    // The program itself against the simulator over loopback TCP: the
    // simulator answers after a second and is killed half a second into a
    // page read; the read reports the lost line and the program exits 0.
    void programExitsCleanlyAfterLineLostDuringRead()
    {
        const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../");
        if (!QFileInfo::exists(bin + QStringLiteral("tessam")) || !QFileInfo::exists(bin + QStringLiteral("tessam-sim")))
            QSKIP("tessam and tessam-sim are not built");
        QProcess sim;
        sim.start(bin + QStringLiteral("tessam-sim"),
                  {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--delay"), QStringLiteral("1000"),
                   QStringLiteral("--device"), QStringLiteral("en13757:address=5")});
        QVERIFY(sim.waitForStarted(5000));
        while (!sim.canReadLine())
            QVERIFY(sim.waitForReadyRead(5000));
        const QString hostPort = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY2(hostPort.startsWith(QLatin1String("127.0.0.1:")), qPrintable(hostPort));

        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("loss.ini"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Data]\nCommanddelay=0\nRetries=1\nPort=tcp://" + hostPort.toUtf8() + "\n");
        }
        QProcess prog;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        prog.setProcessEnvironment(env);
        prog.setWorkingDirectory(dir.path());
        prog.start(bin + QStringLiteral("tessam"), {QStringLiteral("--automation"), QStringLiteral("--settings"), ini});
        QVERIFY(prog.waitForStarted(5000));
        prog.write("{\"cmd\":\"click\",\"name\":\"EN1434_Button\"}\n");
        prog.write("{\"cmd\":\"click\",\"name\":\"ReadEN1434_Button\"}\n");
        QTest::qWait(500);
        sim.kill();
        QVERIFY(sim.waitForFinished(5000));
        prog.write("{\"cmd\":\"messages\"}\n{\"cmd\":\"log\"}\n{\"cmd\":\"quit\"}\n");
        QVERIFY(prog.waitForFinished(60000));
        const QByteArray out = prog.readAllStandardOutput();
        QCOMPARE(prog.exitStatus(), QProcess::NormalExit);
        QCOMPARE(prog.exitCode(), 0);
        QVERIFY2(out.contains("\"caption\":\"Tessam\""), out.constData());
        // Lost during the wait as a rule; on a slow machine the line may
        // already be gone when the read opens the port.
        QVERIFY2(out.contains("Read error") || out.contains("Can't open specified device"), out.constData());
        QVERIFY2(out.contains("Exception!"), out.constData());
    }

    // A port that cannot be opened at all (a gateway that refuses): every
    // kind of request reports the channel's message once, through the
    // program's exception handler, worded without a made-up error code.
    void unopenablePortReported_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("page ID write") << "IDWEN1434_Button" << "IDEN1434_MaskEdit" << "12345678";
        QTest::newRow("page address write") << "PAdrWEN1434_Button" << "PAdrEN1434_MaskEdit" << "5";
        QTest::newRow("page read") << "ReadEN1434_Button" << QString() << QString();
        QTest::newRow("connect") << "Verbindung_Button" << QString() << QString();
    }
    void unopenablePortReported()
    {
        QFETCH(QString, buttonName);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QStringLiteral("tcp://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        ShellFixture fx("[Data]\nCommanddelay=0\nRetries=1\nPort=" + port.toUtf8() + "\n");
        TForm1 &f = *fx.form;
        f.EN1434_Button->click();
        fx.messages.messages.clear();
        if (!field.isEmpty())
            ctl::SetMasked(f.findChild<QLineEdit *>(field), text);
        QPushButton *b = f.findChild<QPushButton *>(buttonName);
        QVERIFY(b);
        b->click();
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QString::fromLatin1(kApplicationTitle));
        QCOMPARE(fx.messages.messages.at(0).text,
                 QStringLiteral("Can't open specified device %1 (Connection refused)").arg(port));
        QVERIFY(f.LogLines().contains(QStringLiteral("Exception!")));
        QVERIFY(b->isEnabled());
        QVERIFY(!f.Sio().IsOpen());
    }

    void guardedCallReportsEveryKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("channel error") << 0 << "Can't open specified device X (Error 2, gone)";
        QTest::newRow("standard exception") << 1 << "bad thing";
        QTest::newRow("anything else") << 2 << "Unknown exception";
    }
    void guardedCallReportsEveryKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QStringList reported;
        const TExceptionReporter old = SetExceptionReporter([&](const QString &m) { reported << m; });
        const bool ok = GuardedCall([kind] {
            if (kind == 0)
                throw EVaCommError(QStringLiteral("Can't open specified device X (Error 2, gone)"));
            if (kind == 1)
                throw std::runtime_error("bad thing");
            throw 42;
        });
        SetExceptionReporter(old);
        QVERIFY(!ok);
        QCOMPARE(reported, QStringList{message});
        QVERIFY(GuardedCall([] {}));
    }
};

QTEST_MAIN(TstPortLoss)
#include "tst_portloss.moc"
