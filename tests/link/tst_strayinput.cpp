// Input that no request waits for: a babbling line while the port is held
// open, an answer that comes after its time-out, a flood during a wait.
#include "link/mb_sio.h"
#include "support/fakeslave.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {
QByteArray H(const char *hex) { return QByteArray::fromHex(hex); }

QByteArray Rsp(uint8_t a = 5)
{
    return FakeSlave::longFrame(0x08, a, 0x72, H("78563412" "4304" "11" "07" "22" "00" "0000"));
}

QByteArray AnswerBytes(const TMB_Sio &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.Answer.data()), s.AnswerLen);
}

// Runs the event loop until no queued delivery is left.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class TestStrayInput : public QObject {
    Q_OBJECT
    FakeSlave *slave = nullptr;
    TMB_Sio *sio = nullptr;

private slots:
    void init()
    {
        slave = new FakeSlave(QStringLiteral("stray"));
        sio = new TMB_Sio;
        sio->ClosePauseMs = 0;
        sio->SetCommandDelay(0);
        sio->SetRetries(1);
        sio->SetKeepOpen(true);
        sio->SetDeviceName(slave->deviceName());
    }
    void cleanup()
    {
        delete sio;
        delete slave;
    }

    void idleBytesAreDiscardedAndReportedOnce()
    {
        QSignalSpy spy(sio, &TMB_Sio::strayData);
        sio->Open();
        for (int i = 0; i < 50; ++i)
            slave->port()->slaveWrite(QByteArray(2000, char(i == 0 ? 0x11 : 0x00)));
        Settle();
        QCOMPARE(sio->StrayBytes(), quint64(100000));
        QVERIFY(sio->RxAllHex.isEmpty());
        QVERIFY(sio->RxFrameHex.isEmpty());
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString(QStringLiteral("11 ")).repeated(TMB_Sio::StrayReportBytes));
        // More of it in the same stretch is not reported again.
        slave->port()->slaveWrite(QByteArray(100, char(0x22)));
        Settle();
        QVERIFY(!spy.wait(3 * TMB_Sio::StrayReportDelayMs));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(sio->StrayBytes(), quint64(100100));

        // The next request is answered normally.
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(AnswerBytes(*sio), Rsp());
        QCOMPARE(spy.size(), 1);
        // After a request, a new stretch is reported again.
        slave->port()->slaveWrite(H("3344"));
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("33 44 "));
    }

    void strayStretchIsReportedBeforeTheNextRequest()
    {
        QSignalSpy spy(sio, &TMB_Sio::strayData);
        QStringList order;
        connect(sio, &TMB_Sio::strayData, this, [&] { order << QStringLiteral("stray"); });
        connect(slave->port(), &MemPort::fromMaster, this, [&] { order << QStringLiteral("request"); });
        sio->Open();
        slave->port()->slaveWrite(H("0102"));
        Settle();
        QCOMPARE(spy.size(), 0); // still collecting
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("01 02 "));
        QCOMPARE(order.value(0), QStringLiteral("stray"));
    }

    void lateAnswerIsNotTakenAsTheNextAnswer_data()
    {
        QTest::addColumn<bool>("keepOpen");
        QTest::newRow("port held open") << true;
        QTest::newRow("port closed between requests") << false;
    }
    void lateAnswerIsNotTakenAsTheNextAnswer()
    {
        QFETCH(bool, keepOpen);
        sio->SetKeepOpen(keepOpen);
        slave->queueSilence();
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 254);
        // The answer comes after the time-out, before the next request.
        slave->port()->slaveWrite(Rsp());
        slave->queueSilence();
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 254);
        QCOMPARE(int(sio->AnswerLen), 0);
        QVERIFY(sio->IdText.isEmpty());
    }

    void lateAnswerDuringTheCommandDelayIsDiscarded()
    {
        sio->SetKeepOpen(false);
        sio->SetCommandDelay(300);
        slave->queueSilence();
        // The slave answers while the request is still in its command delay.
        QTimer::singleShot(100, slave, [this] { slave->port()->slaveWrite(Rsp()); });
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 254);
        QVERIFY(sio->RxAllHex.isEmpty());
        QCOMPARE(sio->StrayBytes(), quint64(Rsp().size()));
    }

    void lineErrorBetweenRequestsChangesNothing()
    {
        sio->Open();
        slave->port()->slaveLineError(ceFrame);
        Settle();
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
    }

    void floodDuringAWaitIsBounded()
    {
        // 20000 zeros in driver-sized pieces (one piece beyond the input
        // queue would be an overrun, a line error of its own).
        slave->queueSilence();
        connect(slave->port(), &MemPort::fromMaster, this, [this] {
            for (int i = 0; i < 20; ++i)
                slave->port()->slaveWrite(QByteArray(1000, char(0x00)));
        });
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 248);
        QCOMPARE(int(sio->RxAllHex.size()), 3 * FrameAssembler::RawLimit);
        QVERIFY(sio->RxAllHex.startsWith(QStringLiteral("00 00 ")));
    }

    void answerStillFollowsEchoAndPrecedingNoiseOfTheSameAttempt()
    {
        // Bytes that arrive after the frame went out belong to the attempt.
        slave->queue(H("FF") + Rsp(), /*echo=*/true);
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(AnswerBytes(*sio), Rsp());
        QCOMPARE(sio->StrayBytes(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestStrayInput)
#include "tst_strayinput.moc"
