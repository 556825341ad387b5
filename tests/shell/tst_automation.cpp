// The automation interface: JSON command lines in, one JSON answer line out
// for each, commands strictly one at a time, modal windows, recorded message
// boxes. Driven in-process on a small set of windows named like the program's,
// and once end to end through the tessam binary.
#include "shell/automation.h"
#include "ui/msgbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Runs a nested local event loop until a precise single-shot timer quits it, so timers, input and
// automation commands keep being processed during the wait; handlers use it to show that a
// command's answer waits for the whole handler.
void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A main window, a list window and a selection dialog with the program's names.
struct Forms {
    // Owns the three top-level windows; every child widget is parented to one of them and is
    // destroyed with it.
    std::unique_ptr<QWidget> form1{new QWidget};
    std::unique_ptr<QWidget> form2{new QWidget};
    std::unique_ptr<QDialog> form6{new QDialog};
    // Set in the constructor; log() dereferences it, so nothing may log before the constructor has
    // created it.
    QPlainTextEdit *memo = nullptr;

    void log(const QString &line) { memo->appendPlainText(line); }

    // Gives the widgets the object names the automation looks up. The address field has a
    // three-character mask with space as its blank and starts at "254", TabSheet2's tab is hidden,
    // and Off_Button is disabled. Memo1 and BitBtn1 both occur in TForm1 and TForm2, which tests
    // qualified and bare names. Only form1 is shown here; form6 is shown by exec from IDG_Button.
    Forms()
    {
        form1->setObjectName(QStringLiteral("TForm1"));
        form1->setWindowTitle(QStringLiteral("Main"));
        auto *lay = new QVBoxLayout(form1.get());
        auto *tabs = new QTabWidget(form1.get());
        tabs->setObjectName(QStringLiteral("PageControl1"));
        for (int i = 1; i <= 2; ++i) {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("TabSheet%1").arg(i));
            tabs->addTab(page, i == 1 ? QStringLiteral("In&fo") : QStringLiteral("&Heat meter"));
        }
        tabs->setTabVisible(1, false);
        lay->addWidget(tabs);
        memo = new QPlainTextEdit(form1.get());
        memo->setObjectName(QStringLiteral("Memo1"));
        memo->setReadOnly(true);
        lay->addWidget(memo);
        auto *addr = new QLineEdit(form1.get());
        addr->setObjectName(QStringLiteral("PPAdrG_MaskEdit"));
        addr->setInputMask(QStringLiteral("000; "));
        addr->setText(QStringLiteral("254"));
        lay->addWidget(addr);
        auto *ports = new QComboBox(form1.get());
        ports->setObjectName(QStringLiteral("Comport_Box"));
        ports->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3")});
        // Logging the change shows that "select" index 2 really changed the combo: the expected
        // log starts with "port COM3".
        QObject::connect(ports, &QComboBox::currentIndexChanged, memo,
                         [this, ports] { log(QStringLiteral("port ") + ports->currentText()); });
        lay->addWidget(ports);
        auto *excl = new QCheckBox(QStringLiteral("Com-Port exclusive"), form1.get());
        excl->setObjectName(QStringLiteral("COM_Open_CheckBox"));
        // Logs only on a click; two "check" commands with checked true yield a single "exclusive"
        // line, so the second one must not click a box that is already checked.
        QObject::connect(excl, &QCheckBox::clicked, memo, [this](bool on) { log(on ? "exclusive" : "shared"); });
        lay->addWidget(excl);
        auto *progress = new QProgressBar(form1.get());
        progress->setObjectName(QStringLiteral("ProgressBar1"));
        progress->setValue(30);
        lay->addWidget(progress);

        auto *connectB = new QPushButton(QStringLiteral("Connec&t to meter"), form1.get());
        connectB->setObjectName(QStringLiteral("Verbindung_Button"));
        // The click's answer must come only after "connected" has been logged, even though the
        // handler lets the event loop run and then shows a box. The CR, LF and tab in the text
        // test escaping in the messages answer.
        QObject::connect(connectB, &QPushButton::clicked, memo, [this] {
            log(QStringLiteral("connecting"));
            Pause(20); // the event loop runs while the handler waits
            ShowMessage(QStringLiteral("Aborting"), QStringLiteral("Unknown device!\r\nline\ttab"));
            log(QStringLiteral("connected"));
        });
        lay->addWidget(connectB);
        auto *ask = new QPushButton(QStringLiteral("Ask"), form1.get());
        ask->setObjectName(QStringLiteral("Ask_Button"));
        // With "No" queued, the first click logs "no"; the second click, with nothing queued, logs
        // "yes", so an unqueued question is answered Yes.
        QObject::connect(ask, &QPushButton::clicked, memo, [this] {
            log(AskYesNo(QStringLiteral("Question"), QStringLiteral("Sure?")) ? "yes" : "no");
        });
        lay->addWidget(ask);
        auto *off = new QPushButton(QStringLiteral("Off"), form1.get());
        off->setObjectName(QStringLiteral("Off_Button"));
        off->setEnabled(false);
        lay->addWidget(off);
        auto *idg = new QPushButton(QStringLiteral("&S"), form1.get());
        idg->setObjectName(QStringLiteral("IDG_Button"));
        lay->addWidget(idg);

        // TForm2: a list window sharing the names Memo1 and BitBtn1.
        form2->setObjectName(QStringLiteral("TForm2"));
        form2->setWindowTitle(QStringLiteral("Monthly values"));
        auto *memo2 = new QPlainTextEdit(form2.get());
        memo2->setObjectName(QStringLiteral("Memo1"));
        memo2->appendPlainText(QStringLiteral("list line"));
        auto *close2 = new QPushButton(QStringLiteral("&Close"), form2.get());
        close2->setObjectName(QStringLiteral("BitBtn1"));

        // TForm6: a modal selection dialog.
        form6->setObjectName(QStringLiteral("TForm6"));
        form6->setWindowTitle(QStringLiteral("Select"));
        auto *lay6 = new QVBoxLayout(form6.get());
        auto *id = new QLineEdit(form6.get());
        id->setObjectName(QStringLiteral("ID_Edit"));
        // Eight-digit mask; the session types a full eight-digit id into it.
        id->setInputMask(QStringLiteral("99999999; "));
        lay6->addWidget(id);
        auto *ok = new QPushButton(QStringLiteral("OK"), form6.get());
        ok->setObjectName(QStringLiteral("OK_Button"));
        QObject::connect(ok, &QPushButton::clicked, form6.get(), &QDialog::accept);
        lay6->addWidget(ok);
        // exec() blocks this handler in a nested loop. The IDG click is answered with
        // "modal":"TForm6" while it is still blocked. OK_Button's accept ends exec, the handler
        // then pauses and logs "after select", and only then is the OK click answered.
        QObject::connect(idg, &QPushButton::clicked, memo, [this, id] {
            log(QStringLiteral("selecting"));
            if (form6->exec() == QDialog::Accepted) {
                log(QStringLiteral("selected ") + id->text());
                Pause(20);
                log(QStringLiteral("after select"));
            }
        });

        // Second widget named BitBtn1 in TForm1; a bare "BitBtn1" must resolve to this one, as the
        // expected state text "E&xit" shows.
        auto *exitB = new QPushButton(QStringLiteral("E&xit"), form1.get());
        exitB->setObjectName(QStringLiteral("BitBtn1"));
        QObject::connect(exitB, &QPushButton::clicked, form1.get(), &QWidget::close);
        lay->addWidget(exitB);
        form1->show();
    }
};

QJsonObject Parse(const QByteArray &line)
{
    // fromJson gives a null document for bad input and object() then gives an empty object, so an
    // unparsable reply compares as {} instead of aborting the test.
    return QJsonDocument::fromJson(line).object();
}

// The whole answer to a successful command with nothing else to report.
QJsonObject Ok() { return QJsonObject{{"ok", true}}; }

} // namespace

// A main window whose handlers open file dialogs and message boxes the way
// the program does (through the message service) and the way other code may
// (QMessageBox, QFileDialog and an unnamed dialog directly), and a page whose
// tab is not shown.
struct DialogForms {
    std::unique_ptr<QWidget> form1{new QWidget};
    QPlainTextEdit *memo = nullptr;

    void log(const QString &line) { memo->appendPlainText(line); }

    // The label doubles as the object name. The parent must already have a layout, or layout() is
    // null; the form and each page get one before any button is added. memo is the connection
    // context, so it must exist before the first call.
    QPushButton *button(const QString &name, QWidget *parent, std::function<void()> handler)
    {
        auto *b = new QPushButton(name, parent);
        b->setObjectName(name);
        parent->layout()->addWidget(b);
        QObject::connect(b, &QPushButton::clicked, memo, std::move(handler));
        return b;
    }

    DialogForms()
    {
        form1->setObjectName(QStringLiteral("TForm1"));
        auto *lay = new QVBoxLayout(form1.get());
        auto *tabs = new QTabWidget(form1.get());
        tabs->setObjectName(QStringLiteral("PageControl1"));
        QList<QWidget *> pages;
        for (int i = 1; i <= 3; ++i) {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("TabSheet%1").arg(i));
            new QVBoxLayout(page);
            tabs->addTab(page, QStringLiteral("Page %1").arg(i));
            pages << page;
        }
        tabs->setTabVisible(1, false); // TabSheet2: a device that is not connected
        lay->addWidget(tabs);
        memo = new QPlainTextEdit(form1.get());
        memo->setObjectName(QStringLiteral("Memo1"));
        lay->addWidget(memo);

        QWidget *f = form1.get();
        // ChooseSaveFile returns an empty path when cancelled. Writing the file makes it exist, so
        // later saves to the same path raise the replace question.
        button(QStringLiteral("Export_Button"), f, [this] {
            const QString path = ChooseSaveFile(QStringLiteral("Export records as CSV"), QStringLiteral("records.csv"),
                                                QStringLiteral("CSV files (*.csv)"));
            if (path.isEmpty()) {
                log(QStringLiteral("cancelled"));
                return;
            }
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write("x\n");
            log(QStringLiteral("saved ") + QFileInfo(path).fileName());
        });
        // Same flow for an open dialog; nothing is written.
        button(QStringLiteral("Load_Button"), f, [this] {
            const QString path = ChooseOpenFile(QStringLiteral("Load site list"), QStringLiteral("Site lists (*.csv)"));
            log(path.isEmpty() ? QStringLiteral("cancelled") : QStringLiteral("loaded ") + QFileInfo(path).fileName());
        });
        // Opens boxes through QMessageBox directly instead of the message service; the test
        // expects both recorded, the question answered from the queue, and the note dismissed.
        button(QStringLiteral("Foreign_Button"), f, [this] {
            const auto r = QMessageBox::question(form1.get(), QStringLiteral("Replace"), QStringLiteral("Replace it?"));
            log(r == QMessageBox::Yes ? QStringLiteral("yes") : QStringLiteral("no"));
            QMessageBox::information(form1.get(), QStringLiteral("Note"), QStringLiteral("Done"));
            log(QStringLiteral("noted"));
        });
        // A dialog without an object name; the test expects it recorded with its caption and empty
        // text, then closed, so that exec returns.
        button(QStringLiteral("Unnamed_Button"), f, [this] {
            QDialog d(form1.get());
            d.setWindowTitle(QStringLiteral("Mystery"));
            d.exec();
            log(QStringLiteral("mystery closed"));
        });
        // DontUseNativeDialog makes this a Qt widget dialog; the test expects a queued path to
        // answer it.
        button(QStringLiteral("RawFile_Button"), f, [this] {
            const QString path = QFileDialog::getSaveFileName(form1.get(), QStringLiteral("Raw save"), QString(),
                                                              QString(), nullptr, QFileDialog::DontUseNativeDialog);
            log(path.isEmpty() ? QStringLiteral("raw cancelled") : QStringLiteral("raw ") + QFileInfo(path).fileName());
        });
        // On TabSheet2, whose tab is hidden, so clicks here and typing into the edit below must be
        // refused.
        button(QStringLiteral("ReadOpto_Button"), pages[1], [this] { log(QStringLiteral("read opto")); });
        auto *edit = new QLineEdit(pages[1]);
        edit->setObjectName(QStringLiteral("PAdrOpto_MaskEdit"));
        pages[1]->layout()->addWidget(edit);
        // On TabSheet3, whose tab is shown but not current; clicking it must still work.
        button(QStringLiteral("ReadP1_Button"), pages[2], [this] { log(QStringLiteral("read p1")); });
        form1->show();
    }
};

class TstAutomation : public QObject {
    Q_OBJECT
private slots:
    void session();
    void dialogsAndHiddenTabs();
    void endToEnd();
};

// File dialogs are answered with "file" (or cancelled), every message box is
// recorded and answered whoever opens it, no unnamed modal window is left
// open, and the controls of a page whose tab is not shown can't be used.
void TstAutomation::dialogsAndHiddenTabs()
{
    // The export writes into this folder, which is removed with the test.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    DialogForms forms;
    QList<QByteArray> replies;
    TAutomation automation([&](const QByteArray &l) { replies.append(l); });
    // Feeds one command, waits up to 20 s for one more reply and returns the last one parsed. On
    // timeout it returns an object naming the command, which no expected value equals, so the
    // failure message shows it.
    auto run = [&](const QByteArray &line) {
        const int before = int(replies.size());
        automation.Feed(line + '\n');
        if (!QTest::qWaitFor([&] { return replies.size() > before; }, 20000))
            return QJsonObject{{"timeout", QString::fromUtf8(line)}};
        return Parse(replies.last());
    };
    // Both helpers send a query command themselves. In the session a second "messages" returns an
    // empty list, so each call sees only the boxes recorded since the previous one.
    auto messages = [&] { return run(R"({"cmd":"messages"})").value("messages").toArray(); };
    auto log = [&] { return run(R"({"cmd":"log"})").value("lines").toArray(); };
    // Queues out.csv as the answer for the next file dialog.
    const QByteArray fileCmd = QJsonDocument(QJsonObject{{"cmd", "file"}, {"path", out}}).toJson(QJsonDocument::Compact);
    const QJsonValue outPath(out);
    // The text of the replace question that the save dialog asks once out.csv exists.
    const QString exists = QStringLiteral("out.csv already exists.\nDo you want to replace it?");

    // A path answers the next file dialog; with none queued it is cancelled.
    QCOMPARE(run(fileCmd), Ok());
    QCOMPARE(run(R"({"cmd":"click","name":"Export_Button"})"), Ok());
    QCOMPARE(messages(), (QJsonArray{QJsonObject{{"caption", "Export records as CSV"}, {"file", outPath}}}));
    QCOMPARE(run(R"({"cmd":"click","name":"Export_Button"})"), Ok());
    QCOMPARE(messages(), (QJsonArray{QJsonObject{{"caption", "Export records as CSV"}, {"file", QJsonValue()}}}));

    // The file exists now: the question is recorded and answered (No: the
    // dialog comes again and, with nothing queued, is cancelled; Yes: saved).
    QCOMPARE(run(fileCmd), Ok());
    QCOMPARE(run(R"({"cmd":"answer","with":"No"})"), Ok());
    QCOMPARE(run(R"({"cmd":"click","name":"Export_Button"})"), Ok());
    QCOMPARE(messages(), (QJsonArray{QJsonObject{{"caption", "Export records as CSV"}, {"file", outPath}},
                                     QJsonObject{{"caption", "Export records as CSV"}, {"text", exists}},
                                     QJsonObject{{"caption", "Export records as CSV"}, {"file", QJsonValue()}}}));
    // Path queued but no answer: the question gets the default Yes and the file is saved, giving
    // two records.
    QCOMPARE(run(fileCmd), Ok());
    QCOMPARE(run(R"({"cmd":"click","name":"Export_Button"})"), Ok());
    QCOMPARE(messages().size(), 2);

    // Open dialogs: a queued cancel, then a path.
    QCOMPARE(run(R"({"cmd":"file","cancel":true})"), Ok());
    QCOMPARE(run(R"({"cmd":"click","name":"Load_Button"})"), Ok());
    QCOMPARE(run(fileCmd), Ok());
    QCOMPARE(run(R"({"cmd":"click","name":"Load_Button"})"), Ok());
    QCOMPARE(messages(), (QJsonArray{QJsonObject{{"caption", "Load site list"}, {"file", QJsonValue()}},
                                     QJsonObject{{"caption", "Load site list"}, {"file", outPath}}}));
    // "file" with neither a path nor cancel is refused.
    QCOMPARE(run(R"({"cmd":"file"})").value("ok"), QJsonValue(false));

    // Boxes and dialogs other code opens directly: recorded and answered,
    // and the session goes on.
    QCOMPARE(run(R"({"cmd":"answer","with":"No"})"), Ok());
    QCOMPARE(run(R"({"cmd":"click","name":"Foreign_Button"})"), Ok());
    QCOMPARE(messages(), (QJsonArray{QJsonObject{{"caption", "Replace"}, {"text", "Replace it?"}},
                                     QJsonObject{{"caption", "Note"}, {"text", "Done"}}}));
    QCOMPARE(run(R"({"cmd":"click","name":"Unnamed_Button"})"), Ok());
    QCOMPARE(messages(), (QJsonArray{QJsonObject{{"caption", "Mystery"}, {"text", ""}}}));
    QCOMPARE(run(fileCmd), Ok());
    // Only the first record of the raw save is checked. Afterwards no modal window may remain
    // open.
    QCOMPARE(run(R"({"cmd":"click","name":"RawFile_Button"})"), Ok());
    const QJsonArray raw = messages();
    QVERIFY(!raw.isEmpty());
    QCOMPARE(raw.first(), QJsonValue(QJsonObject{{"caption", "Raw save"}, {"file", outPath}}));
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // A page whose tab is not shown is out of reach; one behind a shown tab is not.
    QCOMPARE(run(R"({"cmd":"click","name":"ReadOpto_Button"})"),
             (QJsonObject{{"ok", false}, {"error", "control is hidden: ReadOpto_Button"}}));
    QCOMPARE(run(R"({"cmd":"set","name":"PAdrOpto_MaskEdit","text":"5"})"),
             (QJsonObject{{"ok", false}, {"error", "control is hidden: PAdrOpto_MaskEdit"}}));
    QCOMPARE(run(R"({"cmd":"click","name":"ReadP1_Button"})"), Ok());

    // The memo lines show which branch each handler took, in the order of the clicks.
    QCOMPARE(log(), (QJsonArray{"saved out.csv", "cancelled", "cancelled", "saved out.csv", "cancelled",
                                "loaded out.csv", "no", "noted", "mystery closed", "raw out.csv", "read p1"}));
}

// Every command is fed before any answer arrives; the answers must still come one per command and
// in order, so handlers that wait or open modal windows must finish before the next command is
// taken.
void TstAutomation::session()
{
    Forms forms;
    QList<QByteArray> replies;
    bool quitSeen = false;
    TAutomation automation([&](const QByteArray &l) { replies.append(l); });
    connect(&automation, &TAutomation::quitRequested, this, [&] { quitSeen = true; });

    // Each step: the command line and the answer expected for it.
    const QList<QPair<QByteArray, QByteArray>> steps = {
        {R"({"cmd":"state","names":["TForm1","PPAdrG_MaskEdit","TabSheet1","TabSheet2","ProgressBar1"]})",
         R"({"ok":true,"state":{"TForm1":{"caption":"Main","visible":true,"enabled":true},
             "PPAdrG_MaskEdit":{"text":"254","enabled":true,"visible":true},
             "TabSheet1":{"caption":"In&fo","tabVisible":true,"current":true,"enabled":true},
             "TabSheet2":{"caption":"&Heat meter","tabVisible":false,"current":false,"enabled":true},
             "ProgressBar1":{"value":30,"enabled":true,"visible":true}}})"},
        // Typed key by key after select-all: the mask drops the letter.
        {R"({"cmd":"set","name":"PPAdrG_MaskEdit","text":"a5"})", R"({"ok":true})"},
        {R"({"cmd":"state","names":["PPAdrG_MaskEdit"]})",
         R"({"ok":true,"state":{"PPAdrG_MaskEdit":{"text":"5  ","enabled":true,"visible":true}}})"},
        {R"({"cmd":"set","name":"PPAdrG_MaskEdit","text":""})", R"({"ok":true})"},
        {R"({"cmd":"state","names":["PPAdrG_MaskEdit"]})",
         R"({"ok":true,"state":{"PPAdrG_MaskEdit":{"text":"   ","enabled":true,"visible":true}}})"},
        {R"({"cmd":"select","name":"Comport_Box","index":2})", R"({"ok":true})"},
        {R"({"cmd":"select","name":"Comport_Box","index":3})", R"({"ok":false,"error":"index out of range: 3"})"},
        {R"({"cmd":"check","name":"COM_Open_CheckBox","checked":true})", R"({"ok":true})"},
        {R"({"cmd":"check","name":"COM_Open_CheckBox","checked":true})", R"({"ok":true})"},
        // The answer comes after the handler, which waited and showed a box.
        {R"({"cmd":"click","name":"Verbindung_Button"})", R"({"ok":true})"},
        {R"({"cmd":"log"})", R"({"ok":true,"lines":["port COM3","exclusive","connecting","connected"]})"},
        {R"({"cmd":"messages"})",
         R"({"ok":true,"messages":[{"caption":"Aborting","text":"Unknown device!\r\nline\ttab"}]})"},
        {R"({"cmd":"messages"})", R"({"ok":true,"messages":[]})"},
        {R"({"cmd":"answer","with":"No"})", R"({"ok":true})"},
        {R"({"cmd":"click","name":"Ask_Button"})", R"({"ok":true})"},
        {R"({"cmd":"click","name":"Ask_Button"})", R"({"ok":true})"},
        {R"({"cmd":"answer","with":"Maybe"})", R"({"ok":false,"error":"\"with\" must be \"Yes\" or \"No\""})"},
        // A modal window: answered as soon as it shows; commands then act inside it.
        {R"({"cmd":"click","name":"IDG_Button"})", R"({"ok":true,"modal":"TForm6"})"},
        {R"({"cmd":"state","names":["TForm6"]})",
         R"({"ok":true,"state":{"TForm6":{"caption":"Select","visible":true,"enabled":true}}})"},
        {R"({"cmd":"click","name":"Verbindung_Button"})",
         R"({"ok":false,"error":"TForm1 is blocked by the modal window TForm6"})"},
        {R"({"cmd":"set","name":"ID_Edit","text":"12345678"})", R"({"ok":true})"},
        // Closing it answers once the interrupted handler has finished.
        {R"({"cmd":"click","name":"TForm6.OK_Button"})", R"({"ok":true})"},
        {R"({"cmd":"log"})",
         R"({"ok":true,"lines":["port COM3","exclusive","connecting","connected","no","yes",
             "selecting","selected 12345678","after select"]})"},
        // Qualified and bare names.
        {R"({"cmd":"state","names":["TForm2.Memo1"]})",
         R"({"ok":true,"state":{"TForm2.Memo1":{"lines":["list line"],"enabled":true,"visible":true}}})"},
        {R"({"cmd":"state","names":["BitBtn1"]})",
         R"({"ok":true,"state":{"BitBtn1":{"text":"E&xit","enabled":true,"visible":true}}})"},
        // Errors; the session goes on.
        {R"({"cmd":"state","names":["Nothing_Button"]})", R"({"ok":false,"error":"unknown control: Nothing_Button"})"},
        {R"({"cmd":"click","name":"Off_Button"})", R"({"ok":false,"error":"control is disabled: Off_Button"})"},
        {R"({"cmd":"click","name":"TabSheet2"})", R"({"ok":false,"error":"tab is not visible: TabSheet2"})"},
        {R"({"cmd":"set","name":"Verbindung_Button","text":"1"})",
         R"({"ok":false,"error":"cannot type into Verbindung_Button"})"},
        {R"({"cmd":"fly"})", R"({"ok":false,"error":"unknown command: fly"})"},
        {R"([1,2])", R"({"ok":false,"error":"malformed line: not a JSON object"})"},
        {R"({"cmd":"quit"})", R"({"ok":true})"},
    };

    // An unterminated JSON object without a line break; later it goes to a fresh instance, which
    // must still answer it.
    QByteArray malformed = "{\"cmd\":";
    for (const auto &step : steps)
        automation.Feed(step.first + '\n');
    // Waits up to 20 s for one answer per step.
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), steps.size(), 20000);

    for (int i = 0; i < steps.size(); ++i) {
        const QByteArray &got = replies.at(i);
        // Each answer begins with the "ok" key and has no raw line break inside, so it stays a
        // single line even when the text contains CR and LF.
        QVERIFY2(got.startsWith("{\"ok\":"), got.constData());
        QVERIFY2(!got.contains('\n'), got.constData());
        // Parsed before comparing, so the order of the other keys and any whitespace do not
        // matter.
        QCOMPARE(Parse(got), Parse(steps.at(i).second));
    }
    QVERIFY(quitSeen);
    // Besides emitting quitRequested, quit must close the main window.
    QVERIFY(!forms.form1->isVisible());

    // A line that is not JSON gets an error answer as well.
    replies.clear();
    TAutomation second([&](const QByteArray &l) { replies.append(l); });
    second.Feed(malformed);
    QTRY_COMPARE(replies.size(), 1);
    QCOMPARE(Parse(replies.first()).value("ok"), QJsonValue(false));
    QVERIFY(Parse(replies.first()).value("error").toString().startsWith("malformed line"));
}

// One run of "tessam --demo --automation" on a scratch settings file:
// start-up state, a connect, selection by secondary address through the
// modal TForm6, an error answer, quit and the settings written back.
void TstAutomation::endToEnd()
{
    // The program binary is looked for one folder above the test binary; if it is absent the test
    // is skipped, not failed.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../tessam");
    if (!QFileInfo::exists(program))
        QSKIP("the tessam program is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("auto.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // CRLF line ends and a User key; at the end the key must still hold its value after the
        // program has written its settings back.
        f.write("[Data]\r\nCommanddelay=0\r\nUser=qot\r\n");
    }

    const QList<QByteArray> commands = {
        R"({"cmd":"state","names":["TForm1","TabSheet1","TabSheet2","PPAdrG_MaskEdit","COM_Open_CheckBox"]})",
        R"({"cmd":"click","name":"Verbindung_Button"})",
        R"({"cmd":"state","names":["Typ_Edit","TabSheet5","TabSheet6","TabSheet7","TabSheet8"]})",
        R"({"cmd":"set","name":"PPAdrG_MaskEdit","text":"5"})",
        R"({"cmd":"click","name":"Verbindung_Button"})",
        R"({"cmd":"state","names":["Hersteller_Edit","Verbindung_Button","ProgressBar1"]})",
        R"({"cmd":"log"})",
        R"({"cmd":"messages"})",
        R"({"cmd":"click","name":"IDG_Button"})",
        R"({"cmd":"set","name":"IDG_MaskEdit","text":"12345678"})",
        R"({"cmd":"click","name":"SelectG_Button"})",
        R"({"cmd":"state","names":["TForm6","PPAdrG_MaskEdit"]})",
        R"({"cmd":"click","name":"Verbindung_Button"})",
        R"({"cmd":"state","names":["Hersteller_Edit"]})",
        R"({"cmd":"click","name":"No_Such_Button"})",
        R"(not json)",
        R"({"cmd":"quit"})",
    };

    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    proc.setProcessEnvironment(env);
    // The temporary folder is also the working folder, so the final check can see that no
    // tessam-demo.ini was created there.
    proc.setWorkingDirectory(dir.path());
    proc.start(program, {QStringLiteral("--demo"), QStringLiteral("--automation"), QStringLiteral("--settings"), ini});
    QVERIFY(proc.waitForStarted());
    // All commands are written at once and stdin stays open, so the program can only end through
    // the quit command.
    for (const QByteArray &c : commands)
        proc.write(c + '\n');
    QVERIFY(proc.waitForFinished(120000));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), 0);

    const QList<QByteArray> out = proc.readAllStandardOutput().split('\n');
    // Splitting output that ends in a line break gives one extra empty element, so this count also
    // shows that nothing else went to stdout.
    QCOMPARE(out.size(), commands.size() + 1); // one line each, then the final line break
    QList<QJsonObject> a;
    for (int i = 0; i < commands.size(); ++i) {
        QVERIFY2(out[i].startsWith("{\"ok\":"), out[i].constData());
        a.append(Parse(out[i]));
    }

    // Start-up: only the Info page, the demo port held open.
    const QJsonObject st = a[0]["state"].toObject();
    QCOMPARE(st["TForm1"]["caption"].toString(), QStringLiteral("KOBARIS TESSAM  M-Bus Configuration  V4.0"));
    QCOMPARE(st["TForm1"]["visible"].toBool(), true);
    QCOMPARE(st["TabSheet1"]["tabVisible"].toBool(), true);
    QCOMPARE(st["TabSheet1"]["current"].toBool(), true);
    QCOMPARE(st["TabSheet2"]["tabVisible"].toBool(), false);
    QCOMPARE(st["PPAdrG_MaskEdit"]["text"].toString(), QStringLiteral("254"));
    // The exclusive-port box is checked at start.
    QCOMPARE(st["COM_Open_CheckBox"]["checked"].toBool(), true);

    // A connect at 254 reaches the four-port adapter alone and shows all its ports.
    QCOMPARE(a[1], Ok());
    const QJsonObject m4 = a[2]["state"].toObject();
    QCOMPARE(m4["Typ_Edit"]["text"].toString(), QStringLiteral("Tallux M4"));
    for (const char *tab : {"TabSheet5", "TabSheet6", "TabSheet7", "TabSheet8"})
        QVERIFY2(m4[tab]["tabVisible"].toBool(), tab);
    // After dropping the first connect and its state, a[k] is the answer to commands[k + 2].
    a.remove(1, 2);

    // The connect to the demo meter at address 5 read and identified it.
    QCOMPARE(a[1], Ok());
    QCOMPARE(a[2], Ok());
    const QJsonObject after = a[3]["state"].toObject();
    QVERIFY(!after["Hersteller_Edit"]["text"].toString().isEmpty());
    QCOMPARE(after["Verbindung_Button"]["enabled"].toBool(), true);
    const QJsonArray log = a[4]["lines"].toArray();
    QVERIFY(log.size() >= 4);
    QCOMPARE(log[0].toString(), QStringLiteral("TX-Buffer:"));
    // The last exchange: REQ_UD2 to address 5 and its long answer.
    QVERIFY(log.size() >= 4);
    // The last four log lines must be a sent frame and its answer; the sent frame is matched by a
    // pattern that allows two values for one byte and any value for another, and the answer only
    // by its first byte.
    const int tx = log.size() - 4;
    QCOMPARE(log[tx].toString(), QStringLiteral("TX-Buffer:"));
    QVERIFY2(QRegularExpression(QStringLiteral("^10 [57]B 05 [0-9A-F]{2} 16 $")).match(log[tx + 1].toString()).hasMatch(),
             qPrintable(log[tx + 1].toString()));
    QCOMPARE(log[tx + 2].toString(), QStringLiteral("RX-Buffer:"));
    QVERIFY(log[tx + 3].toString().startsWith(QStringLiteral("68 ")));
    // No line of the log may report an error.
    QVERIFY(!log.contains(QJsonValue(QStringLiteral("Error data: "))));
    QVERIFY(a[5]["messages"].isArray());

    // Selection by secondary address through the modal TForm6.
    QCOMPARE(a[6], (QJsonObject{{"ok", true}, {"modal", "TForm6"}}));
    QCOMPARE(a[7], Ok());
    QCOMPARE(a[8], Ok());
    const QJsonObject sel = a[9]["state"].toObject();
    QCOMPARE(sel["TForm6"]["visible"].toBool(), false);
    // After the selection TForm6 is hidden and the address field reads "253"; the following
    // connect must identify the same manufacturer as before.
    QCOMPARE(sel["PPAdrG_MaskEdit"]["text"].toString(), QStringLiteral("253"));
    QCOMPARE(a[10], Ok());
    const QJsonObject again = a[11]["state"].toObject();
    QCOMPARE(again["Hersteller_Edit"]["text"].toString(), after["Hersteller_Edit"]["text"].toString());

    // Errors, and the session went on to the end.
    QCOMPARE(a[12], (QJsonObject{{"ok", false}, {"error", "unknown control: No_Such_Button"}}));
    // "not json" gets an error answer, and the quit after it still succeeds.
    QCOMPARE(a[13]["ok"].toBool(), false);
    QCOMPARE(a[14], Ok());

    // "quit" closed the program as "E&xit" does: settings written back, keywords kept.
    QSettings written(ini, QSettings::IniFormat);
    QVERIFY(written.value("Data/Port").toString().startsWith(QStringLiteral("tcp://127.0.0.1:")));
    QCOMPARE(written.value("Data/Portao").toString(), QStringLiteral("true"));
    QCOMPARE(written.value("Data/Commanddelay").toString(), QStringLiteral("0"));
    QCOMPARE(written.value("Data/User").toString(), QStringLiteral("qot"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("tessam-demo.ini"))));
}

QTEST_MAIN(TstAutomation)
#include "tst_automation.moc"
