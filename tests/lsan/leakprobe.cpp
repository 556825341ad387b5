// Leak probe for the test run's LeakSanitizer set-up. A small widget program
// as the tests are (offscreen, fonts, a shown window): run with "leak" it
// replaces a label in its layout and drops the layout item that Qt hands
// back (as a page once did), which must be reported; run without, it frees
// what it made, and nothing may be reported (what Qt and the system libraries
// keep until exit is covered by tests/lsan.supp).
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

namespace {
QWidget *MakeWindow(bool leak)
{
    auto *w = new QWidget;
    auto *lay = new QVBoxLayout(w);
    auto *first = new QLabel(QStringLiteral("Probe"), w);
    lay->addWidget(first);
    auto *second = new QLabel(QStringLiteral("Replaced"), w);
    QLayoutItem *old = lay->replaceWidget(first, second);
    if (!leak)
        delete old;
    delete first;
    w->show();
    return w;
}
} // namespace

int main(int argc, char **argv)
{
    const bool leak = argc > 1 && std::strcmp(argv[1], "leak") == 0;
    QApplication app(argc, argv);
    QWidget *w = MakeWindow(leak);
    QApplication::processEvents();
    delete w;
    return 0;
}
