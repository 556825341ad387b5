// TMB_Sio against the in-memory line and a scripted slave.
#include "link/mb_sio.h"
#include "support/fakeslave.h"

#include <QTimer>
#include <QtTest>

namespace {
QByteArray H(const char *hex) { return QByteArray::fromHex(hex); }

// A minimal RSP_UD: fixed header with ID 12345678, manufacturer "ABC",
// version 0x11, medium 0x07, access number 0x22, status 0x00.
QByteArray Rsp(uint8_t a = 5)
{
    return FakeSlave::longFrame(0x08, a, 0x72, H("78563412" "4304" "11" "07" "22" "00" "0000"));
}
}

class TestMbSio : public QObject {
    Q_OBJECT
    FakeSlave *slave = nullptr;
    TMB_Sio *sio = nullptr;

private slots:
    void init()
    {
        slave = new FakeSlave(QStringLiteral("bus"));
        sio = new TMB_Sio;
        sio->ClosePauseMs = 0;
        sio->CommandDelay = 0;
        sio->SetDeviceName(slave->deviceName());
    }
    void cleanup()
    {
        delete sio;
        delete slave;
    }

    void defaults()
    {
        TMB_Sio s;
        QCOMPARE(s.Retries, uint8_t(3));
        QCOMPARE(s.CommandDelay, uint16_t(2000));
        QCOMPARE(s.Timeout, uint16_t(0));
        QVERIFY(s.Fcb);
        QCOMPARE(s.EchoIndex, 1);
        QCOMPARE(s.Baudrate(), br2400);
        QCOMPARE(s.Parity(), paEven);
        QCOMPARE(s.Databits(), db8);
        QCOMPARE(s.Stopbits(), sb1);
        QCOMPARE(s.DeviceName(), QStringLiteral("COM1"));
        QCOMPARE(s.AnswerTimer->interval(), 2375);
        QCOMPARE(s.BaudValue(), 2400);
    }

    void reqUD2_answered_data()
    {
        QTest::addColumn<bool>("echo");
        QTest::newRow("no echo") << false;
        QTest::newRow("echo") << true;
    }
    void reqUD2_answered()
    {
        QFETCH(bool, echo);
        slave->queue(Rsp(), echo);
        sio->ReqUD2(5);
        QCOMPARE(sio->Status, uint8_t(0));
        QCOMPARE(slave->hexFrames(), QStringList{"10 7B 05 80 16"});
        QCOMPARE(sio->AnswerLen, uint16_t(Rsp().size()));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sio->Answer.data()), sio->AnswerLen), Rsp());
        QCOMPARE(sio->IdText, QStringLiteral("12345678"));
        QCOMPARE(sio->ManufText, QStringLiteral("ABC"));
        QCOMPARE(sio->Version, uint8_t(0x11));
        QCOMPARE(sio->Medium, uint8_t(0x07));
        QCOMPARE(sio->AccessNo, uint8_t(0x22));
        QCOMPARE(sio->StatusByte, uint8_t(0x00));
        QVERIFY(!sio->Fcb);
        QVERIFY(!sio->IsOpen()); // closed again without KeepOpen
        QCOMPARE(sio->RxAllHex, FakeSlave::hex(Rsp()) + ' ');
        QVERIFY(sio->RxFrameHex.isEmpty());

        // The frame count bit alternates.
        slave->queue(Rsp(), echo);
        sio->ReqUD2(5);
        QCOMPARE(sio->Status, uint8_t(0));
        QCOMPARE(slave->frames.last(), H("105B056016"));
    }

    void silentSlaveRetries()
    {
        sio->ReqUD2(1);
        QCOMPARE(sio->Status, uint8_t(254));
        QCOMPARE(slave->frames.size(), 3);
        QCOMPARE(slave->frames.at(2), H("107B017C16")); // same bit on every attempt
        QVERIFY(sio->Fcb);
    }
};

QTEST_GUILESS_MAIN(TestMbSio)
#include "tst_mbsio.moc"
