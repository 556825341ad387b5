// The serial channel: notification order and splitting on the in-memory line,
// a real pseudo-terminal, and a loopback TCP gateway.
#include "link/mb_sio.h"
#include "link/memport.h"
#include "support/fakeslave.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {
// Turns a hex text into its raw bytes, so that frames in this file can be written as hex.
QByteArray H(const char *hex) { return QByteArray::fromHex(hex); }

QByteArray Rsp()
{
    // The one reply that PtySlave sends to every request; ptyExchange also compares TMB_Sio's
    // Answer against it, so changing it changes both sides.
    return FakeSlave::longFrame(0x08, 5, 0x72, H("78563412" "4304" "11" "07" "22" "00"));
}

// A pseudo-terminal whose master side acts as the slave device: it answers
// every complete short frame with Rsp(), optionally echoing the request.
class PtySlave {
public:
    // If any of the pseudo-terminal steps fails, the constructor returns early: path stays empty,
    // no notifier is made, and ok() is false.
    PtySlave()
    {
        // The master is non-blocking, so readable() gets whatever is waiting and never stalls the
        // event loop.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        path = QString::fromLatin1(ptsname(m_master));
        // Keep one slave descriptor of our own so the master never sees a hang-up.
        m_keep = ::open(ptsname(m_master), O_RDWR | O_NOCTTY);
        // Replies are produced only from the event loop, so the pty answers only while the code
        // under test runs one during its wait.
        m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { readable(); });
    }
    ~PtySlave()
    {
        hangUp();
        if (m_keep >= 0)
            ::close(m_keep);
    }
    // Both descriptors are needed, because without the kept slave descriptor the master would
    // report a hang-up.
    bool ok() const { return m_master >= 0 && m_keep >= 0; }
    // The notifier is deleted before the master is closed, so it never watches a closed
    // descriptor. Every field is reset, so a second call, such as the destructor after
    // ptyVanishes' timer, does nothing.
    void hangUp()
    {
        delete m_notifier;
        m_notifier = nullptr;
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        if (m_keep >= 0)
            ::close(m_keep);
        m_keep = -1;
    }

    QString path;
    // With echo set, each reply starts with a copy of the request; silent records requests but
    // sends nothing back.
    bool echo = false;
    bool silent = false;
    // Every 5-byte request in the order it arrived, kept even when silent.
    QList<QByteArray> frames;

private:
    void readable()
    {
        char buf[256];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        // No data, a would-block read or a read after the far side closed all leave the buffer
        // unchanged.
        if (n <= 0)
            return;
        m_rx.append(buf, int(n));
        // Requests are cut into 5-byte pieces, and a remainder waits for the next read. For
        // example, 12 bytes give two frames and keep 2.
        while (m_rx.size() >= 5) {
            const QByteArray frame = m_rx.left(5);
            m_rx.remove(0, 5);
            frames << frame;
            if (silent)
                continue;
            const QByteArray out = (echo ? frame : QByteArray()) + Rsp();
            // On a short write, QVERIFY records the failure and returns from readable(), so the
            // remaining buffered frames wait for the next notification.
            QVERIFY(::write(m_master, out.constData(), size_t(out.size())) == out.size());
        }
    }

    int m_master = -1;
    int m_keep = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_rx;
};
}

class TestVaComm : public QObject {
    Q_OBJECT
private slots:
    // Bytes before the error that came with them, reads split at 1024,
    // OnRxChar never with 0.
    void notifications()
    {
        FakeSlave slave(QStringLiteral("chan"));
        TVaComm c;
        c.ClosePauseMs = 0;
        c.SetDeviceName(slave.deviceName());
        QStringList log;
        // The handler drains everything that is pending in 1024-byte reads. 3000 bytes therefore
        // log "rx 3000", then 1024, 1024 and 952 (3000 − 2048), before either error is reported.
        c.OnRxChar = [&](TVaComm *sender, int count) {
            QCOMPARE(sender, &c);
            log << QStringLiteral("rx %1").arg(count);
            char buf[1024];
            int n;
            while ((n = c.ReadBuf(buf, int(sizeof buf))) > 0)
                log << QStringLiteral("read %1").arg(n);
        };
        c.OnError = [&](TVaComm *, int errors) { log << QStringLiteral("error %1").arg(errors); };
        c.Open();
        QVERIFY(c.IsOpen());
        slave.port()->slaveWrite(QByteArray(3000, char(0x42)));
        slave.port()->slaveLineError(8);
        // The first error follows bytes and comes after them; this one has no bytes, so only
        // OnError is expected.
        slave.port()->slaveLineError(16); // an error without bytes: no OnRxChar
        // QTRY_COMPARE keeps running the event loop until all six entries have arrived.
        QTRY_COMPARE(log.size(), 6);
        QCOMPARE(log, QStringList({"rx 3000", "read 1024", "read 1024", "read 952", "error 8", "error 16"}));
    }

    // The input queue holds 4096 bytes; more raise the overflow bit.
    void inputQueueOverflow()
    {
        FakeSlave slave(QStringLiteral("chan"));
        TVaComm c;
        c.ClosePauseMs = 0;
        c.SetDeviceName(slave.deviceName());
        int lastCount = 0, errors = 0;
        // The handler never reads, so the queue fills up. Of the 5000 bytes, 4096 are kept and 904
        // set ceRxOver, and that must be the only error bit.
        c.OnRxChar = [&](TVaComm *, int count) { lastCount = count; };
        c.OnError = [&](TVaComm *, int e) { errors |= e; };
        c.Open();
        slave.port()->slaveWrite(QByteArray(5000, char(1)));
        QTRY_COMPARE(errors, int(ceRxOver));
        QCOMPARE(lastCount, 4096);
        // After the purge the queue is empty, so ReadBuf returns 0 rather than the 4096 bytes that
        // were kept.
        c.PurgeRx();
        char b;
        QCOMPARE(c.ReadBuf(&b, 1), 0);
    }

    void portState()
    {
        FakeSlave slave(QStringLiteral("chan"));
        TVaComm c;
        c.ClosePauseMs = 0;
        // These are the values before any setter is called, on a channel that was never opened.
        QCOMPARE(c.DeviceName(), QStringLiteral("COM%d")); // the channel's own defaults
        QCOMPARE(c.Baudrate(), br1200);
        QCOMPARE(c.Parity(), paNone);
        // While closed, WriteBuf reports zero bytes sent instead of throwing.
        QCOMPARE(c.WriteBuf("x", 1), 0); // not open: nothing sent
        c.SetDeviceName(slave.deviceName());
        c.SetBaudrate(br2400);
        c.Open();
        try {
            // Changing the device is refused while the port is open, but line settings below are
            // accepted.
            c.SetDeviceName(QStringLiteral("COM2"));
            QFAIL("no exception");
        } catch (const EVaCommError &e) {
            QCOMPARE(e.message(), QStringLiteral("Can't perform this operation while port is open"));
        }
        // Line changes reach an open port at once.
        c.SetBaudrate(br9600);
        c.SetParity(paOdd);
        c.SetDatabits(db7);
        QCOMPARE(slave.port()->masterBaud(), 9600);
        QCOMPARE(slave.port()->masterParity(), int(paOdd));
        QCOMPARE(slave.port()->masterDatabits(), 7);
        // Closing also closes the fake master side, which is checked through the slave's port.
        c.Close();
        QVERIFY(!c.IsOpen());
        QVERIFY(!slave.port()->masterOpen());
    }

    void manualLinesUnderHandshake()
    {
        // No device is set or opened: the refusal comes from the flow-control settings alone.
        TVaComm c;
        c.FlowControl.ControlDtr = dtrHandshake;
        c.FlowControl.ControlRts = rtsToggle;
        try {
            c.SetDTR(true);
            QFAIL("no exception");
        } catch (const EVaCommError &e) {
            QCOMPARE(e.message(), QStringLiteral("DTR line updates not allowed when flowcontrol is set to Handshake."));
        }
        try {
            c.SetRTS(true);
            QFAIL("no exception");
        } catch (const EVaCommError &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("RTS line updates not allowed when flowcontrol is set to Handshake or Toggle."));
        }
    }

    void missingDeviceIsSilent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("path") << "/dev/tessam-no-such-port";
        QTest::newRow("memory") << "mem:no-such-port";
    }
    // A missing device, whether a filesystem path or a mem: name, leaves the channel closed
    // without an exception, unlike a device that is held by another program.
    void missingDeviceIsSilent()
    {
        QFETCH(QString, name);
        TVaComm c;
        c.ClosePauseMs = 0;
        c.SetDeviceName(name);
        c.Open();
        QVERIFY(!c.IsOpen());
    }

    void ptyExchange_data()
    {
        QTest::addColumn<bool>("echo");
        QTest::newRow("no echo") << false;
        QTest::newRow("echo") << true;
    }
    // Both rows expect the same single request and the same Answer, so an echoed copy of the
    // request must not end up in the answer.
    void ptyExchange()
    {
        QFETCH(bool, echo);
        PtySlave pty;
        if (!pty.ok())
            QSKIP("no pseudo-terminal available");
        pty.echo = echo;
        TMB_Sio sio;
        sio.ClosePauseMs = 0;
        sio.SetCommandDelay(0);
        sio.SetDeviceName(pty.path); // even parity and modem lines do not exist on a pty
        sio.ReqUD2(5);
        QCOMPARE(int(sio.Status()), 0);
        QCOMPARE(pty.frames, QList<QByteArray>{H("107B058016")});
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sio.Answer.data()), sio.AnswerLen), Rsp());
        QCOMPARE(sio.IdText, QStringLiteral("12345678"));
        // Without SetKeepOpen, the port is closed again after the exchange.
        QVERIFY(!sio.IsOpen());
    }

    // Another program holds the port: the open-failure message with the system's text.
    void ptyHeldExclusively()
    {
        PtySlave pty;
        if (!pty.ok())
            QSKIP("no pseudo-terminal available");
        TVaComm first, second;
        first.ClosePauseMs = second.ClosePauseMs = 0;
        first.SetDeviceName(pty.path);
        second.SetDeviceName(pty.path);
        first.Open();
        QVERIFY(first.IsOpen());
        try {
            // The second open of a pseudo-terminal that is already open throws; only the prefix
            // and the closing parenthesis of the message are fixed.
            second.Open();
            QFAIL("no exception");
        } catch (const EVaCommError &e) {
            // The reason as the system (or Qt's lock) gives it; an error
            // number only where the system has one.
            const QString prefix = QStringLiteral("Can't open specified device %1 (").arg(pty.path);
            QVERIFY2(e.message().startsWith(prefix), qPrintable(e.message()));
            QVERIFY(e.message().endsWith(QLatin1Char(')')));
        }
        QVERIFY(!second.IsOpen());
    }

    // The far side disappears during a wait: "Read error" once, port closed, no hang.
    void ptyVanishes()
    {
        // The pty is on the heap so that the timer can hang it up during the wait and the test can
        // delete it afterwards.
        auto *pty = new PtySlave;
        if (!pty->ok()) {
            delete pty;
            QSKIP("no pseudo-terminal available");
        }
        // A silent slave never answers, and the 60 s timeout makes sure the error comes from the
        // hang-up at 50 ms, not from a timeout.
        pty->silent = true;
        TMB_Sio sio;
        sio.ClosePauseMs = 0;
        sio.SetCommandDelay(0);
        sio.SetKeepOpen(true);
        sio.SetTimeout(60000);
        sio.SetDeviceName(pty->path);
        QTimer::singleShot(50, [&] { pty->hangUp(); });
        try {
            sio.ReqUD2(5);
            QFAIL("no exception");
        } catch (const EVaCommError &e) {
            QVERIFY2(e.message().startsWith(QLatin1String("Read error (")), qPrintable(e.message()));
        }
        // The port is closed after the read error even though SetKeepOpen was set.
        QVERIFY(!sio.IsOpen());
        delete pty;
    }

    void tcpExchange()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QByteArray> frames;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, &frames] {
                // Each readyRead is logged as one entry, so the comparison expects the whole
                // request to arrive in a single read; every read is answered with
                // FakeSlave::ack().
                frames << s->readAll();
                s->write(FakeSlave::ack());
            });
        });
        TMB_Sio sio;
        sio.ClosePauseMs = 0;
        sio.SetCommandDelay(0);
        sio.SetDeviceName(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()));
        sio.SndNKE(254);
        QCOMPARE(int(sio.Status()), 0);
        QCOMPARE(frames, QList<QByteArray>{H("1040FE3E16")});
        QVERIFY(!sio.IsOpen());
    }

    // Listening and then closing gives a local port that nothing listens on, so the connection is
    // refused.
    void tcpRefused()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        TMB_Sio sio;
        sio.ClosePauseMs = 0;
        sio.SetCommandDelay(0);
        sio.SetDeviceName(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
        try {
            sio.ReqUD2(5);
            QFAIL("no exception");
        } catch (const EVaCommError &e) {
            // The system's reason alone: a socket failure has no system error number.
            QCOMPARE(e.message(), QStringLiteral("Can't open specified device tcp://127.0.0.1:%1 (Connection refused)").arg(port));
        }
        QVERIFY(!sio.IsOpen());
    }

    void tcpGatewayDrops()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = server.nextPendingConnection();
            // The gateway drops the connection as soon as it gets data, so ReqUD2 must throw
            // instead of waiting out the 60 s timeout, and the port must end up closed.
            connect(s, &QTcpSocket::readyRead, s, [s] { s->disconnectFromHost(); });
        });
        TMB_Sio sio;
        sio.ClosePauseMs = 0;
        sio.SetCommandDelay(0);
        sio.SetKeepOpen(true);
        sio.SetTimeout(60000);
        sio.SetDeviceName(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()));
        QVERIFY_THROWS_EXCEPTION(EVaCommError, sio.ReqUD2(5));
        QVERIFY(!sio.IsOpen());
    }
};

// The test runs without widgets, but with an event loop for the notifiers and sockets.
QTEST_GUILESS_MAIN(TestVaComm)
#include "tst_vacomm.moc"
