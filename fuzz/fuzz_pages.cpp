// The page decoders on any answer, in the main window (all pages with the
// shell's own controls, such as the ID group of the optical-interface pages,
// which the small test shell does not have).
//
// The first byte of an input chooses the decoder (modulo the number of
// registered decoders: tab sheets and second telegrams, in tab order); the
// rest is the answer as the link left it in Answer (A[0] the first 0x68 of a
// long frame; any bytes, cut anywhere), and the header fields are taken from
// it as the link takes them, so the decoders' branches by maker and version
// are reached by the bytes themselves.
//
// Every page registers its decoder in two parts (TTablePage::RowDecoder): a
// pure function from the answer to rows, and the showing of those rows. The
// rows are cheap, so every input runs them and checks them: each row reaches
// a control of its page (or of the tabs, dialog or shell fields the page
// fills) that can take its property, with a value of the property's type (a
// tab sheet takes a text: its caption). Showing them means laying out texts
// in line edits, masks, combos and date pickers, which costs far more; the
// whole registered decoder runs in the window on one input in kShowEvery
// (chosen by the input's bytes, fuzz/sample.h), and the rows must then come
// out of the same answer again exactly as before (showing them changed
// nothing they depend on). A decoder registered without rows would run in
// the window on every input. Events are processed after each run in the
// window, so posted layout requests never pile up; inputs that ran only the
// rows post none.
//
// The telegrams of tests/data (replayed as ".hex" files) go through every
// decoder, rows and window (TessamFuzzTelegram, called by fuzz/replay.cpp);
// for libFuzzer, fuzz/run.sh gives each of them every choice byte as a seed.
//
// Some decoders go on after decoding, as the connect expects: the ENDYS ANI
// page shows the load profile of an extended telegram in the modal list window
// and asks whether to switch the device to the standard telegram. Here every
// modal dialog is closed as soon as it shows, every question is answered
// "No", and the link's port is an in-memory line that nobody published, so a
// request that still goes out fails at once instead of reaching a real port.
#include "codec/answerview.h"
#include "fuzz/sample.h"
#include "link/mb_sio.h"
#include "link/vacomm.h"
#include "pages/pagetable.h"
#include "shell/mainwindow.h"
#include "ui/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// One input in kShowEvery shows the rows of its decoder in the window.
constexpr unsigned kShowEvery = 32;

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

// A registered decoder: its tab sheet number (n, or 100 + n) and, when its
// page registered it in two parts, the page and the pure rows.
struct Decoder {
    int tab = 0;
    const TTablePage *page = nullptr;
    TDecoder rows;
};

struct Pages {
    NoToEverything messages;
    CloseDialogs closer;
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    QList<Decoder> decoders; // in tab order

    Pages()
    {
        TMessageService::install(&messages);
        qApp->installEventFilter(&closer);
        QFile ini(dir.filePath(QStringLiteral("fuzz.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Data]\nPort=mem:fuzz-pages-no-device\nRetries=1\nTimeout=0\nCommanddelay=0\n");
        ini.close();
        form.reset(CreateForms(ini.fileName(), TPageBuild::AtStart));
        QCoreApplication::processEvents(); // dialogs the pages build once the windows exist
        // A name that no page has is a programming error wherever Apply meets it.
        TTablePage::SetUnknownControlHandler([](const QString &name) {
            std::fprintf(stderr, "fuzz_pages: a row names %s, which is not on its page\n", qPrintable(name));
            std::abort();
        });
        const QList<TTablePage *> tablePages = form->findChildren<TTablePage *>();
        for (int n = 1; n <= 40; ++n)
            for (int t : {n, 100 + n}) {
                if (!form->HasDecoder(t))
                    continue;
                Decoder d;
                d.tab = t;
                for (const TTablePage *p : tablePages)
                    if (p->RowDecoder(t)) {
                        if (d.page) {
                            std::fprintf(stderr, "fuzz_pages: two pages have rows for TabSheet%d\n", t);
                            std::abort();
                        }
                        d.page = p;
                        d.rows = p->RowDecoder(t);
                    }
                decoders.append(d);
            }
        if (decoders.isEmpty())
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
    const auto withRows = std::count_if(pages->decoders.begin(), pages->decoders.end(),
                                        [](const Decoder &d) { return bool(d.rows); });
    std::fprintf(stderr, "fuzz_pages: %d page decoders, %d of them with pure rows\n", int(pages->decoders.size()),
                 int(withRows));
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

[[noreturn]] void Fail(const Decoder &d, const TRow &r, const char *what)
{
    std::fprintf(stderr, "fuzz_pages: TabSheet%d, row %s (property %d): %s\n", d.tab, qPrintable(r.control),
                 int(r.prop), what);
    std::abort();
}

// The rows of the decoder on the link's answer.
TRows Rows(const Decoder &d)
{
    const TMB_Sio &sio = pages->form->Sio();
    return d.rows(AnswerView(sio), TLinkHeader::From(sio));
}

// A page of the main window's tab control (a text row sets its caption).
bool IsTabSheet(const QWidget *w)
{
    const QWidget *stack = w->parentWidget();
    return stack && qobject_cast<const QTabWidget *>(stack->parentWidget());
}

// Each row reaches a control that takes its property, with a value of the
// property's type (Apply skips a row whose control can't take it).
void CheckRows(const Decoder &d, const TRows &rows)
{
    for (const TRow &r : rows) {
        QWidget *w = d.page->RowTarget(r.control);
        if (!w)
            Fail(d, r, "no such control on the page");
        const int type = r.value.typeId();
        switch (r.prop) {
        case TProp::Text:
            if (type != QMetaType::QString)
                Fail(d, r, "a text that is not a string");
            if (!qobject_cast<QLineEdit *>(w) && !qobject_cast<QLabel *>(w) && !qobject_cast<QAbstractButton *>(w)
                && !qobject_cast<QPlainTextEdit *>(w) && !qobject_cast<QDateTimeEdit *>(w) && !IsTabSheet(w))
                Fail(d, r, "a text for a control without one");
            break;
        case TProp::Index:
            if (type != QMetaType::Int || r.value.toInt() < -1)
                Fail(d, r, "an index that is not -1 or more");
            if (!qobject_cast<QComboBox *>(w))
                Fail(d, r, "an index for a control that is not a list");
            break;
        case TProp::Checked:
            if (type != QMetaType::Bool)
                Fail(d, r, "a check state that is not true or false");
            if (!qobject_cast<QAbstractButton *>(w))
                Fail(d, r, "a check state for a control that can't be checked");
            break;
        case TProp::Enabled:
        case TProp::Visible:
            if (type != QMetaType::Bool)
                Fail(d, r, "a state that is not true or false");
            break;
        }
    }
}

// The whole registered decoder in the window.
void Show(const Decoder &d)
{
    try {
        pages->form->Decode(d.tab);
    } catch (const EVaCommError &) {
        // A decoder that sends further requests may meet the missing port.
    }
    QCoreApplication::processEvents(); // posted layout requests do not pile up
}

// The rows of the answer, checked; in the window too when `show` (always
// for a decoder without rows).
void Run(const Decoder &d, const uint8_t *answer, size_t size, bool show)
{
    TMB_Sio &sio = pages->form->Sio();
    SetAnswer(sio, answer, size);
    if (!d.rows) {
        Show(d);
        return;
    }
    const TRows rows = Rows(d);
    CheckRows(d, rows);
    if (!show)
        return;
    Show(d);
    SetAnswer(sio, answer, size); // as it was, should the page have sent a request
    if (Rows(d) != rows) {
        std::fprintf(stderr, "fuzz_pages: TabSheet%d: the rows changed when they were shown\n", d.tab);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!pages || size == 0)
        return 0;
    Run(pages->decoders[data[0] % pages->decoders.size()], data + 1, size - 1, fuzz::Sampled(data, size, kShowEvery));
    return 0;
}

// A whole answer through every decoder (the replay of the telegrams of tests/data).
extern "C" int TessamFuzzTelegram(const uint8_t *data, size_t size)
{
    if (!pages)
        return 0;
    for (const Decoder &d : pages->decoders)
        Run(d, data, size, true);
    return 0;
}
