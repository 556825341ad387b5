// A bad line must never crash the program or make it read outside its buffers:
// random byte streams into the answer assembler, and random (valid, truncated
// or nonsense) answers into every page decoder. Run under ASan/UBSan by the
// test command, so any out-of-bounds access fails here.
#include "link/frameassembler.h"
#include "link/mb_sio.h"
#include "shell/pageregistry.h"
#include "ui/msgbox.h"
#include "support/fakeshell.h"

#include <QtTest>

#include <random>

class TstRobustness : public QObject {
    Q_OBJECT
private slots:
    void assemblerOnNoise();
    void decodersOnAnyAnswer();
};

void TstRobustness::assemblerOnNoise()
{
    std::mt19937 rng(1234);
    // Bytes that steer the assembler: starts, stop, acknowledgement, small and zero lengths.
    const uint8_t steering[] = {0x68, 0x68, 0x16, 0xE5, 0x00, 0x03, 0xFF, 0x10};
    for (int round = 0; round < 300; ++round) {
        FrameAssembler a;
        a.ExpectLong = round % 3 != 0;
        a.ExpectE5 = !a.ExpectLong;
        a.TxFrame = QByteArray::fromHex("107B057F16");
        const int n = int(rng() % 1500);
        for (int i = 0; i < n; ++i) {
            const uint8_t b = rng() % 2 ? steering[rng() % sizeof steering] : uint8_t(rng());
            const FrameAssembler::Step step = a.Feed(b);
            QVERIFY(a.RxIndex >= 0 && a.RxIndex <= FrameAssembler::BufferSize);
            QVERIFY(a.AnswerLen <= a.Answer.size());
            if (step.status >= 0) {
                QVERIFY(step.status == 0 || (step.status >= 244 && step.status <= 247));
                // A finished answer is awaited again, as by the next attempt.
                a.ExpectLong = round % 3 != 0;
                a.ExpectE5 = !a.ExpectLong;
            }
        }
    }
}

void TstRobustness::decodersOnAnyAnswer()
{
    TMessageRecorder messages;
    TFakeShell shell;
    QObject owner;
    CreateAllPages(shell, &owner);
    TMB_Sio &sio = shell.Sio();

    std::mt19937 rng(99);
    const int tabs[] = {5, 6, 7, 8, 16};
    for (int round = 0; round < 400; ++round) {
        // A long frame with any L, then cut anywhere (or not at all).
        const int l = int(rng() % 256);
        sio.Answer.fill(0);
        sio.Answer[0] = 0x68;
        sio.Answer[1] = uint8_t(l);
        sio.Answer[2] = uint8_t(l);
        sio.Answer[3] = 0x68;
        for (int i = 4; i < l + 6 && i < int(sio.Answer.size()); ++i)
            sio.Answer[size_t(i)] = uint8_t(rng());
        const int full = qMin(l + 6, int(sio.Answer.size()));
        sio.AnswerLen = uint16_t(round % 4 == 0 ? rng() % (full + 1) : full);
        sio.Version = sio.Answer[13];
        sio.Medium = sio.Answer[14];
        sio.StatusByte = sio.Answer[16];
        sio.ManufText = QStringLiteral("KBR");
        sio.IdText = QStringLiteral("00000000");
        for (int tab : tabs)
            QVERIFY2(shell.Decode(tab), "every page here has a decoder");
    }
    messages.take();
}

QTEST_MAIN(TstRobustness)
#include "tst_robustness.moc"
