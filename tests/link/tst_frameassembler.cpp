// The receive logic alone, fed byte by byte (no event loop, no timer).
#include "link/frameassembler.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {
QByteArray H(const char *hex) { return QByteArray::fromHex(hex); }

struct Outcome {
    int status = -1;      // first finished status, -1 none
    int finishedAt = -1;  // index of the byte that finished the answer
    bool lastRestart = false;
};

Outcome FeedAll(FrameAssembler &a, const QByteArray &bytes)
{
    Outcome o;
    for (int i = 0; i < bytes.size(); ++i) {
        const auto step = a.Feed(uint8_t(bytes.at(i)));
        o.lastRestart = step.restartTimer;
        if (step.status >= 0 && o.status < 0) {
            o.status = step.status;
            o.finishedAt = i;
        }
    }
    return o;
}

// Sets up an attempt as the transaction does after writing its frame.
void Attempt(FrameAssembler &a, const QByteArray &tx, bool expectLong)
{
    a.TxFrame = tx;
    a.EchoIndex = 1;
    a.RxIndex = 0;
    a.InFrame = false;
    a.RxAllHex.clear();
    a.RxFrameHex.clear();
    a.ExpectLong = expectLong;
    a.ExpectE5 = !expectLong;
}

const QByteArray Req = H("107B058016");
// RSP_UD with ID 12345678, manufacturer 0x0443 ("ABC"), version 0x11,
// medium 0x07, access number 0x22, status 0x30.
const QByteArray Rsp = tg::Frame(5, H("785634124304110722300000"));
}

class TestFrameAssembler : public QObject {
    Q_OBJECT
private slots:
    void answer_data()
    {
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("finishedAt");
        QTest::addColumn<bool>("fcbAfter");
        QTest::addColumn<QString>("allHex");
        QTest::addColumn<QString>("frameHex");

        QTest::newRow("no echo") << Rsp << 0 << int(Rsp.size() - 1) << false << FrameAssembler::Hex(Rsp) << "";
        QTest::newRow("echo dropped") << Req + Rsp << 0 << int(Req.size() + Rsp.size() - 1) << false
                                      << FrameAssembler::Hex(Rsp) << "";
        // The fourth echo byte does not match: it and the rest of the echo are
        // not dropped, the answer is still recognised.
        QTest::newRow("bad echo byte") << H("107B058116") + Rsp << 0 << int(5 + Rsp.size() - 1) << false
                                       << "81 16 " + FrameAssembler::Hex(Rsp) << "";
        QTest::newRow("control frame") << H("680303680805727F16") << 0 << 8 << false
                                       << QStringLiteral("68 03 03 68 08 05 72 7F 16 ") << "";
        QTest::newRow("length bytes differ") << H("680F0E") << 247 << 2 << true
                                             << QStringLiteral("68 0F 0E ") << "68 0F 0E ";
        QTest::newRow("second start byte") << H("680F0F67") << 246 << 3 << true
                                           << QStringLiteral("68 0F 0F 67 ") << "68 0F 0F 67 ";
        QByteArray badCs = Rsp;
        badCs[badCs.size() - 2] = char(0x3E);
        QTest::newRow("checksum") << badCs << 245 << int(Rsp.size() - 1) << true << FrameAssembler::Hex(badCs)
                                  << "";
        QByteArray badStop = Rsp;
        badStop[badStop.size() - 1] = char(0x17);
        QTest::newRow("stop byte") << badStop << 244 << int(Rsp.size() - 1) << true << FrameAssembler::Hex(badStop)
                                   << "";
        QTest::newRow("stray bytes") << H("1234E5") << -1 << -1 << true << QStringLiteral("12 34 E5 ") << "";
        QTest::newRow("incomplete") << Rsp.left(10) << -1 << -1 << true << FrameAssembler::Hex(Rsp.left(10))
                                    << FrameAssembler::Hex(Rsp.left(10));
    }
    void answer()
    {
        QFETCH(QByteArray, rx);
        QFETCH(int, status);
        QFETCH(int, finishedAt);
        QFETCH(bool, fcbAfter);
        QFETCH(QString, allHex);
        QFETCH(QString, frameHex);

        FrameAssembler a;
        Attempt(a, Req, true);
        const Outcome o = FeedAll(a, rx);
        QCOMPARE(o.status, status);
        QCOMPARE(o.finishedAt, finishedAt);
        QCOMPARE(a.Fcb, fcbAfter);
        QCOMPARE(a.RxAllHex, allHex);
        if (status >= 0) {
            // Answer holds the frame as far as it was received.
            const QByteArray got(reinterpret_cast<const char *>(a.Answer.data()), a.AnswerLen);
            QVERIFY(rx.left(o.finishedAt + 1).endsWith(got));
            QCOMPARE(uint8_t(got.at(0)), uint8_t(0x68));
            QVERIFY(!a.InFrame);
        }
        // After 247 and 246 the frame text is kept; after 245/244/success it is cleared.
        QCOMPARE(a.RxFrameHex, frameHex);
    }

    void header()
    {
        FrameAssembler a;
        Attempt(a, Req, true);
        QCOMPARE(FeedAll(a, Rsp).status, 0);
        QCOMPARE(a.IdText, QStringLiteral("12345678"));
        QCOMPARE(a.ManufText, QStringLiteral("ABC"));
        QCOMPARE(a.Version, uint8_t(0x11));
        QCOMPARE(a.Medium, uint8_t(0x07));
        QCOMPARE(a.AccessNo, uint8_t(0x22));
        QCOMPARE(a.StatusByte, uint8_t(0x30));
        QCOMPARE(a.AnswerLen, uint16_t(Rsp.size()));
        QVERIFY(!a.ExpectLong);

        // A broken frame leaves the header fields alone.
        Attempt(a, Req, true);
        QCOMPARE(FeedAll(a, H("680303680805727E16")).status, 245);
        QCOMPARE(a.IdText, QStringLiteral("12345678"));

        // A manufacturer code outside A..Z gives "FFF"; a frame shorter than
        // the fixed header reads the missing positions as 0.
        Attempt(a, Req, true);
        QCOMPARE(FeedAll(a, H("680303680805727F16")).status, 0);
        QCOMPARE(a.ManufText, QStringLiteral("FFF"));
        QCOMPARE(a.IdText, QStringLiteral("0000167F")); // CS and stop byte, then zeros
        QCOMPARE(a.AnswerLen, uint16_t(9));
    }

    void acknowledgement_data()
    {
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<bool>("nke");
        QTest::addColumn<bool>("fcbBefore");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fcbAfter");
        const QByteArray snd = H("6803036853015000A416");
        QTest::newRow("ack toggles") << QByteArray(1, char(0xE5)) << false << true << 0 << false;
        QTest::newRow("ack after echo") << snd + QByteArray(1, char(0xE5)) << false << false << 0 << true;
        QTest::newRow("ack of NKE sets") << QByteArray(1, char(0xE5)) << true << true << 0 << true;
        QTest::newRow("long frame not taken") << Rsp << false << true << -1 << true;
    }
    void acknowledgement()
    {
        QFETCH(QByteArray, rx);
        QFETCH(bool, nke);
        QFETCH(bool, fcbBefore);
        QFETCH(int, status);
        QFETCH(bool, fcbAfter);
        FrameAssembler a;
        Attempt(a, nke ? H("1040FE3E16") : H("6803036853015000A416"), false);
        a.Fcb = fcbBefore;
        a.FcbAfterNke = nke;
        QCOMPARE(FeedAll(a, rx).status, status);
        QCOMPARE(a.Fcb, fcbAfter);
        QVERIFY(!a.FcbAfterNke);
        if (status == 0) {
            QCOMPARE(a.AnswerLen, uint16_t(1));
            QCOMPARE(a.Answer[0], uint8_t(0xE5));
            QVERIFY(!a.ExpectE5);
        }
    }

    // A long frame whose length bytes are 0 never completes: the buffer fills,
    // nothing is written beyond it and the bytes stop extending the wait.
    void zeroLengthFrameNeverOverruns()
    {
        FrameAssembler a;
        Attempt(a, Req, true);
        QByteArray flood = H("68000068") + QByteArray(2000, char(0x16));
        const Outcome o = FeedAll(a, flood);
        QCOMPARE(o.status, -1);
        QVERIFY(!o.lastRestart);
        QCOMPARE(a.RxIndex, FrameAssembler::BufferSize);
        QVERIFY(a.InFrame);
        QCOMPARE(a.Assembled().size(), FrameAssembler::BufferSize);
    }

    // The longest frame (L = 255) fits.
    void longestFrame()
    {
        FrameAssembler a;
        Attempt(a, Req, true);
        const QByteArray f = tg::Frame(0x5A, QByteArray(252, char(0x01)));
        QCOMPARE(f.size(), 261);
        QCOMPARE(FeedAll(a, f).status, 0);
        QCOMPARE(a.AnswerLen, uint16_t(261));
    }
};

QTEST_APPLESS_MAIN(TestFrameAssembler)
#include "tst_frameassembler.moc"
