// TMB_Sio against the in-memory line and a scripted slave.
#include "link/mb_sio.h"
#include "support/fakeslave.h"

#include <QTimer>
#include <QtTest>

namespace {
// Pairs of hex digits may be split across adjacent string literals, as Rsp does, because the
// compiler joins them into one string.
QByteArray H(const char *hex) { return QByteArray::fromHex(hex); }

// RSP_UD with ID 12345678, manufacturer "ABC", version 0x11, medium 0x07,
// access number 0x22, status 0x00.
QByteArray Rsp(uint8_t a = 5)
{
    // An RSP_UD long frame from address a with C 08 and CI 72. Its fixed header holds ID bytes 78
    // 56 34 12, read back as "12345678", and manufacturer bytes 43 04. That is 0x0443 = 1<<10 |
    // 2<<5 | 3, read as "ABC". Then come version 11, medium 07, access number 22, status 00 and
    // two zero bytes.
    return FakeSlave::longFrame(0x08, a, 0x72, H("78563412" "4304" "11" "07" "22" "00" "0000"));
}

QByteArray AnswerBytes(const TMB_Sio &s)
{
    // Only the first AnswerLen bytes of Answer are copied, so stale bytes beyond the received
    // answer never enter a comparison.
    return QByteArray(reinterpret_cast<const char *>(s.Answer.data()), s.AnswerLen);
}
}

// Each test drives TMB_Sio over a FakeSlave's in-memory line. A request returns only when it has
// finished, so its status and answer are checked right after the call.
class TestMbSio : public QObject {
    Q_OBJECT
    FakeSlave *slave = nullptr;
    // Both objects are created anew by init and deleted by cleanup, so no open port, queued reply
    // or frame count bit carries from one test into the next.
    TMB_Sio *sio = nullptr;

private slots:
    void init()
    {
        slave = new FakeSlave(QStringLiteral("bus"));
        sio = new TMB_Sio;
        // With no pause on close and no command delay each request starts at once; the tests about
        // the delay set it again.
        sio->ClosePauseMs = 0;
        sio->SetCommandDelay(0);
        sio->SetDeviceName(slave->deviceName());
    }
    void cleanup()
    {
        delete sio;
        delete slave;
    }

    void defaults()
    {
        // A fresh object rather than the one from init, so the constructor's own settings are
        // seen, including an answer timer already sized for 2400 baud.
        TMB_Sio s;
        QCOMPARE(s.Retries(), uint8_t(3));
        QCOMPARE(s.CommandDelay(), uint16_t(2000));
        QCOMPARE(s.Timeout(), uint16_t(0));
        QVERIFY(s.Fcb);
        QVERIFY(!s.KeepOpen());
        QCOMPARE(s.EchoIndex, 1);
        QCOMPARE(s.Baudrate(), br2400);
        QCOMPARE(s.Parity(), paEven);
        QCOMPARE(s.Databits(), db8);
        QCOMPARE(s.Stopbits(), sb1);
        QCOMPARE(s.DeviceName(), QStringLiteral("COM1"));
        QCOMPARE(s.AnswerTimer()->interval(), 2375);
    }

    // Index counts from br300. The expected timer intervals fit 3300000 / baud + 1000 ms with the
    // fraction dropped: 300 gives 11000 + 1000 = 12000 and 9600 gives 343 + 1000 = 1343. Index 6
    // is expected to read back as 2400 and get the 2400 interval.
    void baudValue_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("timer");
        QTest::newRow("300") << 0 << 300 << 12000;
        QTest::newRow("2400") << 3 << 2400 << 2375;
        QTest::newRow("9600") << 5 << 9600 << 1343;
        QTest::newRow("14400 counts as 2400") << 6 << 2400 << 2375;
        QTest::newRow("38400") << 8 << 38400 << 1085;
    }
    void baudValue()
    {
        QFETCH(int, index);
        QFETCH(int, bits);
        QFETCH(int, timer);
        sio->SetBaud(index);
        // After SetBaud the port is open, and the in-memory line sees the rate of the enum value
        // for this index.
        QVERIFY(sio->IsOpen());
        QCOMPARE(sio->BaudValue(), bits);
        QCOMPARE(sio->AnswerTimer()->interval(), timer);
        QCOMPARE(slave->port()->masterBaud(), TVaComm::BaudBits(TVaBaudrate(br300 + index)));
    }

    // Each request builds exactly its frame.
    void frames_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("fcb");
        QTest::addColumn<QString>("frame");
        // A short frame is 10, C, A, checksum, 16, where the checksum is C + A modulo 256, e.g. 7B
        // + 05 = 80. With Fcb clear the control byte loses 0x20 (7B becomes 5B), while SND_NKE
        // sends 40 whatever the bit is.
        QTest::newRow("ReqUD2 5") << "ReqUD2 5" << true << "10 7B 05 80 16";
        QTest::newRow("ReqUD2 5 bit clear") << "ReqUD2 5" << false << "10 5B 05 60 16";
        QTest::newRow("SndNKE 254") << "SndNKE 254" << false << "10 40 FE 3E 16";
        // A long frame is 68, L, L, 68, then C, A, CI and data, checksum and 16, with L counting
        // C, A, CI and data. Here L is 3 and the checksum is 53 + 01 + 50 = A4. The control byte
        // is 53 or 73 by the bit.
        QTest::newRow("SndAppReset 1") << "SndAppReset 1" << false << "68 03 03 68 53 01 50 A4 16";
        QTest::newRow("SndAppResetSub 1 20") << "SndAppResetSub 1 32" << true << "68 04 04 68 73 01 50 20 E4 16";
        // The CI byte comes from the selector: B8 for 0, BB for 1 and BD for 2. Selector 7 is
        // expected to send the same BB frame as 1.
        QTest::newRow("SndBaudSwitch sel 0") << "SndBaudSwitch 254 0" << true << "68 03 03 68 73 FE B8 29 16";
        QTest::newRow("SndBaudSwitch sel 1") << "SndBaudSwitch 254 1" << true << "68 03 03 68 73 FE BB 2C 16";
        QTest::newRow("SndBaudSwitch sel 2") << "SndBaudSwitch 254 2" << true << "68 03 03 68 73 FE BD 2E 16";
        QTest::newRow("SndBaudSwitch sel 7") << "SndBaudSwitch 254 7" << true << "68 03 03 68 73 FE BB 2C 16";
        // Selection by secondary address goes to address FD with CI 52, then the four ID bytes in
        // the order passed and four FF bytes.
        QTest::newRow("SndSelect 12345678") << "SndSelect" << true
                                            << "68 0B 0B 68 73 FD 52 78 56 34 12 FF FF FF FF D2 16";
        QTest::newRow("SndUD 1 51 0102") << "SndUD 0102" << false << "68 05 05 68 53 01 51 01 02 A8 16";
        QTest::newRow("SndUD empty") << "SndUD" << true << "68 03 03 68 73 01 51 C5 16";
    }
    void frames()
    {
        QFETCH(QString, request);
        QFETCH(bool, fcb);
        QFETCH(QString, frame);
        const QStringList w = request.split(' ');
        const bool isReq = w[0] == QLatin1String("ReqUD2");
        // ReqUD2 is answered with a long frame; every other command gets the single byte E5, which
        // for them is the whole answer.
        slave->queue(isReq ? Rsp() : FakeSlave::ack());
        sio->Fcb = fcb;
        if (isReq)
            sio->ReqUD2(uint8_t(w[1].toInt()));
        else if (w[0] == QLatin1String("SndNKE"))
            sio->SndNKE(uint8_t(w[1].toInt()));
        else if (w[0] == QLatin1String("SndAppReset"))
            sio->SndAppReset(uint8_t(w[1].toInt()));
        else if (w[0] == QLatin1String("SndAppResetSub"))
            sio->SndAppResetSub(uint8_t(w[1].toInt()), uint8_t(w[2].toInt()));
        else if (w[0] == QLatin1String("SndBaudSwitch"))
            sio->SndBaudSwitch(uint8_t(w[1].toInt()), uint8_t(w[2].toInt()));
        else if (w[0] == QLatin1String("SndSelect"))
            sio->SndSelect(0x78, 0x56, 0x34, 0x12);
        else
            sio->SndUD(1, 0x51, w.size() > 1 ? QByteArray::fromHex(w[1].toLatin1()) : QByteArray());
        // The slave must have seen exactly one frame, and TxFrame must hold the same bytes.
        QCOMPARE(slave->hexFrames(), QStringList{frame});
        QCOMPARE(FakeSlave::hex(sio->TxFrame), frame);
        QCOMPARE(int(sio->Status()), 0);
        if (!isReq) {
            QCOMPARE(sio->AnswerLen, uint16_t(1));
            QCOMPARE(sio->Answer[0], uint8_t(0xE5));
        }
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
        // With echoAll the slave first sends the request back. The answer, RxAllHex included, must
        // hold none of those echoed bytes.
        slave->echoAll = echo;
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(AnswerBytes(*sio), Rsp());
        QCOMPARE(sio->IdText, QStringLiteral("12345678"));
        QCOMPARE(sio->ManufText, QStringLiteral("ABC"));
        QCOMPARE(sio->Version, uint8_t(0x11));
        QCOMPARE(sio->Medium, uint8_t(0x07));
        QCOMPARE(sio->AccessNo, uint8_t(0x22));
        QCOMPARE(sio->RxAllHex, FrameAssembler::Hex(Rsp()));
        QVERIFY(sio->RxFrameHex.isEmpty());
        QVERIFY(!sio->IsOpen()); // closed again without KeepOpen

        // The next REQ_UD2 carries the other frame count bit.
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(FakeSlave::hex(slave->frames.last()), QStringLiteral("10 5B 05 60 16"));
    }

    void keepOpen()
    {
        // With KeepOpen the port stays open after the answer, still at even parity.
        sio->SetKeepOpen(true);
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QVERIFY(sio->IsOpen());
        QVERIFY(slave->port()->masterOpen());
        QCOMPARE(slave->port()->masterParity(), int(paEven));
    }

    // Without KeepOpen the port is opened first, then the command delay
    // passes with nothing sent.
    void commandDelay()
    {
        sio->SetCommandDelay(100);
        bool openDuringDelay = false;
        int sentDuringDelay = -1;
        // ReqUD2 runs the event loop while it waits out the delay, so this zero-time single shot
        // fires inside the delay and records the state there.
        QTimer::singleShot(0, sio, [&] {
            openDuringDelay = slave->port()->masterOpen();
            sentDuringDelay = int(slave->frames.size());
        });
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QVERIFY(openDuringDelay);
        QCOMPARE(sentDuringDelay, 0);
    }

    // A silent slave: every attempt sends the same frame (same frame count bit).
    void silentSlave()
    {
        // Retries is the total number of attempts, so 2 sends two frames. With no byte received at
        // all the status is 254. A failed attempt does not toggle the bit, so both frames are
        // equal.
        sio->SetRetries(2);
        sio->ReqUD2(1);
        QCOMPARE(int(sio->Status()), 254);
        QCOMPARE(slave->hexFrames(), QStringList({"10 7B 01 7C 16", "10 7B 01 7C 16"}));
        QVERIFY(sio->Fcb);
    }

    // Bytes that never complete an answer: time-out with 248; the frame
    // text is cleared, nothing is taken as the answer.
    void strayBytesTimeOut_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("stray") << H("1234");
        QTest::newRow("partial frame") << Rsp().left(10);
    }
    void strayBytesTimeOut()
    {
        QFETCH(QByteArray, bytes);
        // One attempt only. The bytes received stay in RxAllHex for display, while everything that
        // would mark an answer in progress is reset.
        sio->SetRetries(1);
        slave->queue(bytes);
        sio->ReqUD2(1);
        QCOMPARE(int(sio->Status()), 248);
        QCOMPARE(sio->RxAllHex, FrameAssembler::Hex(bytes));
        QCOMPARE(sio->RxFrameHex, QString());
        QCOMPARE(sio->AnswerLen, uint16_t(0));
        QVERIFY(!sio->ExpectLong);
        QVERIFY(!sio->InFrame);
    }

    // A long frame with zero length bytes never completes and is not stored
    // beyond the assembly buffer: it ends in a time-out.
    void zeroLengthFrame()
    {
        sio->SetRetries(1);
        // With L = 0 no frame length is ever reached, so 1500 bytes cannot complete it.
        slave->queue(H("68000068") + QByteArray(1500, char(0x01)));
        sio->ReqUD2(1);
        QCOMPARE(int(sio->Status()), 248);
        QVERIFY(sio->RxIndex <= FrameAssembler::BufferSize);
    }

    // Broken frames end each attempt at once; the bit stays for the retry.
    void brokenFrame_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        // Only the last two bytes differ from a good answer: the checksum is raised by one and the
        // stop byte is zeroed.
        QByteArray cs = Rsp();
        cs[cs.size() - 2] = char(cs.at(cs.size() - 2) + 1);
        QByteArray stop = Rsp();
        stop[stop.size() - 1] = char(0x00);
        // 247: the two length bytes differ; 246: the second start byte is not 68.
        QTest::newRow("247") << H("680F0E") << 247;
        QTest::newRow("246") << H("680F0F00") << 246;
        QTest::newRow("245") << cs << 245;
        QTest::newRow("244") << stop << 244;
    }
    void brokenFrame()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        // Every attempt gets the same broken answer, so the status is that of the last attempt,
        // and Answer keeps the broken bytes as received.
        slave->responder = [answer](const QByteArray &) { return FakeSlave::Reply{answer}; };
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), status);
        // The default three attempts send three frames. The first and last are equal because a
        // failed attempt leaves the frame count bit as it was.
        QCOMPARE(slave->frames.size(), 3);
        QCOMPARE(slave->frames.at(0), slave->frames.at(2));
        QVERIFY(sio->Fcb);
        QCOMPARE(AnswerBytes(*sio), answer);
    }

    // A line error ends the wait at once with its code; each counts as an attempt.
    void lineError_data()
    {
        // Mask bits map to codes: 8 gives 252, 4 gives 251, 16 gives 250, and 2 and 1 both give
        // 249. With 8 and 4 together the framing code 252 is taken.
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("status");
        QTest::newRow("framing") << 8 << 252;
        QTest::newRow("parity") << 4 << 251;
        QTest::newRow("framing+parity") << 12 << 252;
        QTest::newRow("break") << 16 << 250;
        QTest::newRow("overrun") << 2 << 249;
        QTest::newRow("queue overflow") << 1 << 249;
    }
    void lineError()
    {
        QFETCH(int, mask);
        QFETCH(int, status);
        sio->SetTimeout(60000); // the wait ends by the error, not by the timer
        slave->responder = [mask](const QByteArray &) { return FakeSlave::Reply{QByteArray(), false, mask}; };
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), status);
        // Each line error ends one attempt, so all three default attempts are used.
        QCOMPARE(slave->frames.size(), 3);
    }

    // Retries 0: the attempts go on until an answer comes.
    void unlimitedAttempts()
    {
        // Five framing errors are queued before the answer, so the sixth frame is the first one
        // answered.
        sio->SetRetries(0);
        for (int i = 0; i < 5; ++i)
            slave->queueLineError(8);
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(slave->frames.size(), 6);
    }

    // A line error in the middle of an answer: the retry starts a fresh
    // frame, so its echo is dropped again and the answer is taken.
    void retryAfterLineErrorInFrame()
    {
        sio->SetRetries(2);
        slave->echoAll = true;
        // The first attempt gets six bytes of the answer and a framing error. The second gets a
        // clean answer, so only two frames go out.
        slave->queueLineError(8, Rsp().left(6));
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(slave->frames.size(), 2);
        QCOMPARE(AnswerBytes(*sio), Rsp());
    }

    // An error that arrives with the answer's bytes wins over the answer.
    void lineErrorWithAnswer()
    {
        sio->SetRetries(1);
        // The parity error is delivered together with a complete answer; with one attempt the
        // request ends with 251.
        slave->queueLineError(4, Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 251);
    }

    void fcbAfterNke()
    {
        // An acknowledged SND_NKE sets the bit whatever it was before. The next REQ_UD2 to FE
        // therefore uses 7B: 7B + FE = 179, checksum 79.
        sio->Fcb = false;
        slave->queue(FakeSlave::ack());
        sio->SndNKE(254);
        QCOMPARE(int(sio->Status()), 0);
        QVERIFY(sio->Fcb);
        QVERIFY(!sio->FcbAfterNke);
        slave->queue(Rsp());
        sio->ReqUD2(254);
        QCOMPARE(FakeSlave::hex(slave->frames.last()), QStringLiteral("10 7B FE 79 16"));

        // An unanswered NKE still forces the bit for the next request.
        sio->SetRetries(1);
        sio->Fcb = false;
        sio->SndNKE(254);
        QCOMPARE(int(sio->Status()), 254);
        QVERIFY(sio->Fcb);
    }

    // A long frame sent instead of E5 is not taken: time-out 248.
    void longFrameInsteadOfAck()
    {
        sio->SetRetries(1);
        slave->queue(Rsp());
        // SND_UD waits for E5 only; a long frame does not end the wait, so the single attempt
        // times out.
        sio->SndUD(5, 0x51, H("01"));
        QCOMPARE(int(sio->Status()), 248);
    }

    void tooMuchData()
    {
        // 253 data bytes would need L = 256, which does not fit the length byte, so nothing is
        // built or sent and the status is 253. 252 bytes give L = 3 + 252 = 255 and a frame of 4 +
        // 255 + 2 = 261 bytes.
        sio->SndUD(1, 0x51, QByteArray(253, char(0)));
        QCOMPARE(int(sio->Status()), 253);
        QVERIFY(sio->TxFrame.isEmpty());
        QVERIFY(slave->frames.isEmpty());

        slave->queue(FakeSlave::ack());
        sio->SndUD(1, 0x51, QByteArray(252, char(0)));
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(slave->frames.size(), 1);
        QCOMPARE(slave->frames.at(0).size(), 261);
        QCOMPARE(uint8_t(slave->frames.at(0).at(1)), uint8_t(255));
    }

    void refusingChannel_data()
    {
        QTest::addColumn<int>("retries");
        QTest::newRow("3") << 3;
        QTest::newRow("0 (unlimited attempts)") << 0;
    }
    void refusingChannel()
    {
        QFETCH(int, retries);
        sio->SetRetries(uint8_t(retries));
        // With writes refused the request ends with 253 even when retries is 0, so an unlimited
        // count does not keep trying, and Busy is cleared afterwards.
        slave->port()->setRefuseWrites(true);
        sio->ReqUD2(1);
        QCOMPARE(int(sio->Status()), 253);
        QVERIFY(slave->frames.isEmpty());
        QVERIFY(!sio->Busy());
    }

    // A port name that does not exist: nothing is raised, the request times out.
    void missingPort()
    {
        // No port of this name exists. Opening fails without an exception, and the single attempt
        // ends like a silent slave with 254 and the port closed.
        sio->SetDeviceName(QStringLiteral("mem:nowhere"));
        sio->SetRetries(1);
        sio->ReqUD2(1);
        QCOMPARE(int(sio->Status()), 254);
        QVERIFY(!sio->IsOpen());
    }

    // A request started inside another one's wait does not run and leaves it alone.
    void nestedRequest()
    {
        int nestedStatus = -1;
        bool busyInside = false;
        // The responder runs while ReqUD2 is waiting, so Busy is true there. The nested SndNKE
        // returns at once with status 2 and writes no frame, and the outer request still ends with
        // status 0 and its answer.
        slave->responder = [&](const QByteArray &) {
            busyInside = sio->Busy();
            sio->SndNKE(9);
            nestedStatus = int(sio->Status());
            return FakeSlave::Reply{Rsp()};
        };
        sio->ReqUD2(5);
        QVERIFY(busyInside);
        QCOMPARE(nestedStatus, 2);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(slave->hexFrames(), QStringList{"10 7B 05 80 16"});
        QCOMPARE(AnswerBytes(*sio), Rsp());
        QVERIFY(!sio->Busy());
    }

    // Closing the window: the wait ends with 1 and no further attempt is made.
    void abortDuringWait()
    {
        // Abort inside the wait ends the request with 1; only one frame is sent although attempts
        // remain.
        slave->responder = [&](const QByteArray &) {
            sio->Abort();
            return FakeSlave::Reply{};
        };
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 1);
        QCOMPARE(slave->frames.size(), 1);
    }

    void abortDuringCommandDelay()
    {
        // The long delay makes sure the abort, fired on the first pass of the event loop, lands
        // inside the delay: no frame goes out and, without KeepOpen, the port ends closed.
        sio->SetCommandDelay(30000);
        QTimer::singleShot(0, sio, [this] { sio->Abort(); });
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 1);
        QVERIFY(slave->frames.isEmpty());
        QVERIFY(!sio->IsOpen());
    }

    // The converter pulled out during a wait: the request raises the read
    // error once and the port is closed.
    void portLostDuringWait()
    {
        sio->SetKeepOpen(true);
        // The line vanishes while the request waits. EVaCommError escapes ReqUD2, yet Busy is
        // cleared and the port closed, so the next request can open it again.
        slave->responder = [&](const QByteArray &) {
            slave->port()->slaveVanish();
            return FakeSlave::Reply{};
        };
        QVERIFY_THROWS_EXCEPTION(EVaCommError, sio->ReqUD2(5));
        QVERIFY(!sio->IsOpen());
        QVERIFY(!sio->Busy());
        slave->responder = nullptr;
        slave->queue(Rsp());
        sio->ReqUD2(5); // raised once only; the port opens again
        QCOMPARE(int(sio->Status()), 0);
    }

    void portLostWhileIdle()
    {
        sio->SetKeepOpen(true);
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QVERIFY(sio->IsOpen());
        // The loss is seen through the event loop, hence QTRY_VERIFY. It is raised as a read error
        // by the next request only, and the request after that works.
        slave->port()->slaveVanish();
        QTRY_VERIFY(!sio->IsOpen());
        try {
            sio->ReqUD2(5);
            QFAIL("no exception");
        } catch (const EVaCommError &e) {
            QVERIFY(e.message().startsWith(QLatin1String("Read error (")));
        }
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
    }

    // Wake-up: 830 bytes of 0x55 at 8N1, then the request at 8E1.
    void wakeUp()
    {
        // Every line change on the master side is recorded, to see the parity switch to none and
        // back to even.
        QList<int> parities;
        connect(slave->port(), &MemPort::masterLineChanged, this,
                [&](int, int parity, int) { parities << parity; });
        sio->SetWakeUpFirst(true);
        slave->queue(Rsp());
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        // strayBytes counts bytes the slave received outside any frame, here the 830 wake-up
        // bytes.
        QCOMPARE(slave->strayBytes, 830);
        QCOMPARE(slave->hexFrames(), QStringList{"10 7B 05 80 16"});
        QVERIFY(parities.contains(int(paNone)));
        QCOMPARE(parities.last(), int(paEven));
        QCOMPARE(sio->Parity(), paEven);
    }

    void wakeUpRefused()
    {
        // A refused write during wake-up ends with 253 and closes the port even with KeepOpen, and
        // the parity setting is back to even.
        sio->SetKeepOpen(true);
        sio->SetWakeUpFirst(true);
        slave->port()->setRefuseWrites(true);
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 253);
        QVERIFY(!sio->IsOpen()); // closed even with KeepOpen
        QCOMPARE(sio->Parity(), paEven);
    }

    void setPort()
    {
        // SetPort moves to another device and opens it. SetDeviceName on an open port raises
        // EVaCommError, and switching back with SetPort closes the other port.
        FakeSlave other(QStringLiteral("other"));
        sio->SetPort(other.deviceName());
        QVERIFY(sio->IsOpen());
        QVERIFY(other.port()->masterOpen());
        QCOMPARE(sio->DeviceName(), other.deviceName());
        QVERIFY_THROWS_EXCEPTION(EVaCommError, sio->SetDeviceName(slave->deviceName()));
        sio->SetPort(slave->deviceName());
        QVERIFY(!other.port()->masterOpen());
        QVERIFY(slave->port()->masterOpen());
    }
};

// No GUI application is needed, but an event loop is, since requests wait on timers and port
// signals.
QTEST_GUILESS_MAIN(TestMbSio)
#include "tst_mbsio.moc"
