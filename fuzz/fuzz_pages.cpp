// The page decoders on any answer, through the main window (all pages with
// the shell's own controls, such as the ID group of the optical-interface
// pages, which the small test shell does not have).
//
// The first byte of an input chooses the decoder (modulo the number of
// registered decoders: tab sheets and second telegrams, in tab order); the
// rest is the answer as the link left it in Answer (A[0] the first 0x68 of a
// long frame; any bytes, cut anywhere), and the header fields are taken from
// it as the link takes them, so the decoders' branches by maker and version
// are reached by the bytes themselves. One decoder an input keeps a run near
// a millisecond; every decoder on every input made a few dozen runs a second.
// The telegrams of tests/data (replayed as ".hex" files) go through every
// decoder (TessamFuzzTelegram, called by fuzz/replay.cpp); for libFuzzer,
// fuzz/run.sh gives each of them every choice byte as a seed.
//
// Some decoders go on after decoding, as the connect expects: the ENDYS ANI
// page shows the load profile of an extended telegram in the modal list window
// and asks whether to switch the device to the standard telegram. Here every
// modal dialog is closed as soon as it shows, every question is answered
// "No", and the link's port is an in-memory line that nobody published, so a
// request that still goes out fails at once instead of reaching a real port.
#include "link/mb_sio.h"
#include "link/vacomm.h"
#include "shell/mainwindow.h"
#include "ui/msgbox.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Message boxes: recorded and dropped; every Yes/No question answered No.
class NoToEverything : public TRecordingMessageService {
public:
    Answer show(const QString &caption, const QString &text, Buttons buttons) override
    {
        TRecordingMessageService::show(caption, text, buttons);
        messages.clear();
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
};

// Closes every dialog once its own event loop runs (the list window's exec()).
class CloseDialogs : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *d = qobject_cast<QDialog *>(watched))
                QTimer::singleShot(0, d, [d] { d->reject(); });
        return false;
    }
};

struct Pages {
    NoToEverything messages;
    CloseDialogs closer;
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    QList<int> tabs; // tab sheets (and second telegrams, 100 + n) with a decoder

    Pages()
    {
        TMessageService::install(&messages);
        qApp->installEventFilter(&closer);
        QFile ini(dir.filePath(QStringLiteral("fuzz.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Data]\nPort=mem:fuzz-pages-no-device\nRetries=1\nTimeout=0\nCommanddelay=0\n");
        ini.close();
        form.reset(CreateForms(ini.fileName()));
        for (int n = 1; n <= 40; ++n)
            for (int t : {n, 100 + n})
                if (form->HasDecoder(t))
                    tabs.append(t);
        if (tabs.isEmpty())
            std::abort(); // no page registered a decoder: nothing would be fuzzed
    }
    ~Pages() { TMessageService::install(nullptr); }
};

Pages *pages = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Application and pages live for the whole run and are never destroyed:
    // a static application would be torn down after Qt's own exit handlers.
    new QApplication(*argc, *argv);
    pages = new Pages;
    std::atexit([] { pages->dir.remove(); }); // the settings file goes, the rest is left to the system
    std::fprintf(stderr, "fuzz_pages: %d page decoders\n", int(pages->tabs.size()));
    return 0;
}

namespace {

// Puts the answer into the link object with the header fields the link takes
// from a long answer.
void SetAnswer(TMB_Sio &sio, const uint8_t *data, size_t size)
{
    const size_t n = std::min(size, sio.Answer.size());
    sio.Answer.fill(0);
    std::copy_n(data, n, sio.Answer.begin());
    sio.AnswerLen = uint16_t(n);
    auto at = [&](size_t i) { return i < n ? data[i] : uint8_t(0); };
    sio.IdText.clear();
    for (size_t i : {10, 9, 8, 7})
        sio.IdText += FrameAssembler::HexByte(at(i)).left(2);
    const unsigned m = at(11) + 256u * at(12);
    const unsigned letters[3] = {m / 1024 + 64, (m / 32) % 32 + 64, m % 32 + 64};
    sio.ManufText.clear();
    for (unsigned l : letters) {
        if (l < 'A' || l > 'Z') {
            sio.ManufText = QStringLiteral("FFF");
            break;
        }
        sio.ManufText += QChar(char16_t(l));
    }
    sio.Version = at(13);
    sio.Medium = at(14);
    sio.AccessNo = at(15);
    sio.StatusByte = at(16);
    sio.SetStatus(LinkStatus::Ok);
}

void RunDecoder(int tab)
{
    try {
        pages->form->Decode(tab);
    } catch (const EVaCommError &) {
        // A decoder that sends further requests may meet the missing port.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!pages || size == 0)
        return 0;
    SetAnswer(pages->form->Sio(), data + 1, size - 1);
    RunDecoder(pages->tabs[data[0] % pages->tabs.size()]);
    QCoreApplication::processEvents(); // posted layout and paint requests do not pile up
    return 0;
}

// A whole answer through every decoder (the replay of the telegrams of tests/data).
extern "C" int TessamFuzzTelegram(const uint8_t *data, size_t size)
{
    if (!pages)
        return 0;
    SetAnswer(pages->form->Sio(), data, size);
    for (int tab : pages->tabs)
        RunDecoder(tab);
    QCoreApplication::processEvents();
    return 0;
}
