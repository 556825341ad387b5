/*
 * Drives the GUI from JSON commands read from standard input, one per line, and answers each with
 * one JSON line through the writer given at construction. Input bytes are cut into lines and
 * queued. ProcessNext runs one line at a time from a queued call: Execute parses it and passes it
 * to a Cmd handler, which finds a control by object name and acts on it the way a person would,
 * with typed keys, clicks or emitted signals. An application-wide event filter watches modal
 * windows. Message boxes and file dialogs are answered from queued answers and paths, unnamed
 * modals are closed, and any other modal interrupts the running command, which is then answered
 * with "modal". Frames on the stack track nested commands, so an answer waits while a suspended
 * handler still has to resume; m_awaiting keeps one answer outstanding at a time.
 */
#include "shell/automation.h"

#include "link/guard.h"
#include "shell/mainwindow.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QEvent>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

namespace {

QJsonObject Ok() { return QJsonObject{{QStringLiteral("ok"), true}}; }

QJsonObject Error(const QString &text)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
}

// QJsonDocument writes only arrays and objects, so a single value is written as a one-element
// array and the brackets are cut off. For example, the string abc becomes ["abc"] and then "abc",
// with its quotes and escapes kept.
QByteArray ValueJson(const QJsonValue &v)
{
    QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

// One answer line: "ok" first, then the other keys.
QByteArray Serialize(const QJsonObject &o)
{
    QByteArray out = "{\"ok\":";
    out += o.value(QStringLiteral("ok")).toBool() ? "true" : "false";
    // The other keys follow in QJsonObject's iteration order, which is sorted by key, e.g.
    // {"ok":false,"error":"..."}.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() == QLatin1String("ok"))
            continue;
        out += ',' + ValueJson(it.key()) + ':' + ValueJson(it.value());
    }
    out += '}';
    return out;
}

QString NameOf(const QObject *o)
{
    if (!o)
        return {};
    // An unnamed object is reported by its class name, e.g. "QMessageBox", so a "modal" answer
    // always carries some name.
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
}

QWidget *TopLevel(const QString &name)
{
    // Only top-level widgets are compared, by object name; the first match wins and nullptr means
    // none.
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// Breadth-first search below a window that does not descend into other windows.
QObject *FindIn(QWidget *window, const QString &name)
{
    if (!window || name.isEmpty())
        return nullptr;
    // The search goes level by level, so a control near the window wins over one with the same
    // name deeper down. A child that is a window of its own, such as a dialog parented here, is
    // skipped together with everything below it.
    QList<QObject *> level{window};
    while (!level.isEmpty()) {
        QList<QObject *> next;
        for (QObject *parent : level) {
            for (QObject *child : parent->children()) {
                if (child->isWidgetType() && static_cast<QWidget *>(child)->isWindow())
                    continue;
                if (child->objectName() == name)
                    return child;
                next.append(child);
            }
        }
        level.swap(next);
    }
    return nullptr;
}

QTabWidget *TabWidgetOf(const QWidget *page)
{
    // A tab page sits inside the tab widget's internal stack, two parents below the QTabWidget.
    // The indexOf check makes sure the page really is one of its tabs; anything else gives
    // nullptr.
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(const_cast<QWidget *>(page)) >= 0 ? tabs : nullptr;
}

QList<QRadioButton *> RadiosOf(QGroupBox *box)
{
    // Only direct children count, so radio buttons inside a nested box belong to that box.
    return box->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
}

QStringList Lines(const QString &text)
{
    // Empty text gives no lines, where split would give one empty line.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

QJsonArray ToArray(const QStringList &l) { return QJsonArray::fromStringList(l); }

// The key code a keyboard sends for a character.
int KeyFor(QChar c)
{
    // Digits and letters map onto Qt's consecutive key ranges, e.g. '7' gives Key_0 + 7 and 'b'
    // gives Key_A + 1 (Key_B). Other characters fall back to their upper-cased code, which for
    // ASCII punctuation such as ',' is Qt's key value.
    if (c.isDigit())
        return Qt::Key_0 + c.digitValue();
    const ushort u = c.toUpper().unicode();
    if (u >= 'A' && u <= 'Z')
        return Qt::Key_A + (u - 'A');
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
        return Qt::Key_Return;
    if (c == QLatin1Char('\t'))
        return Qt::Key_Tab;
    if (c == QLatin1Char(' '))
        return Qt::Key_Space;
    return u;
}

void TypeText(QWidget *target, const QString &text)
{
    for (QChar c : text) {
        // An upper-case letter carries Shift, as it would from a keyboard. The event text is what
        // the widget inserts, and a newline goes out as a carriage return to match Key_Return.
        const Qt::KeyboardModifiers mods = (c.isLetter() && c.isUpper()) ? Qt::ShiftModifier : Qt::NoModifier;
        const QString t = (c == QLatin1Char('\n')) ? QStringLiteral("\r") : QString(c);
        QKeyEvent press(QEvent::KeyPress, KeyFor(c), mods, t);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, KeyFor(c), mods, t);
        QApplication::sendEvent(target, &release);
    }
}

void MouseClick(QWidget *w)
{
    // The click lands at the widget's centre with both local and global positions, press then
    // release, so a widget that acts on release sees a whole click.
    const QPointF local = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

TAutomation::TAutomation(Writer writer, QObject *parent) : QObject(parent), m_writer(std::move(writer))
{
    // For the object's lifetime, the recorder takes over message boxes shown through
    // TMessageService, and the filter sees every Show event in the application; the destructor
    // undoes both in reverse order.
    TMessageService::install(&m_recorder);
    qApp->installEventFilter(this);
}

TAutomation::~TAutomation()
{
    qApp->removeEventFilter(this);
    TMessageService::install(nullptr);
}

void TAutomation::ReadStandardInput()
{
    // A second call changes nothing: only one notifier is ever made.
    if (m_notifier)
        return;
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TAutomation::ReadAvailable);
}

void TAutomation::ReadAvailable()
{
    char buf[4096];
    // Runs when standard input is readable, with one read of up to 4096 bytes. EINTR and EAGAIN
    // are passing conditions, and the notifier fires again.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // End of input or a read error. The notifier is disabled so it stops firing, a last line
    // without a newline still counts as a command, and FeedEnd lets the queue close the program
    // once it has run dry.
    if (n <= 0) {
        m_notifier->setEnabled(false);
        if (!m_partial.isEmpty())
            Feed(std::exchange(m_partial, QByteArray()));
        FeedEnd();
        return;
    }
    m_partial.append(buf, n);
    qsizetype nl;
    // Each complete line is handed on without its newline, and the rest waits in m_partial for its
    // newline; "a\nb" feeds "a" and keeps "b".
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        Feed(m_partial.left(nl));
        m_partial.remove(0, nl + 1);
    }
}

void TAutomation::Feed(const QByteArray &line)
{
    QByteArray l = line;
    // A CRLF line loses both characters, and a blank line is dropped without an answer.
    while (l.endsWith('\n') || l.endsWith('\r'))
        l.chop(1);
    if (l.trimmed().isEmpty())
        return;
    m_queue.append(l);
    ScheduleNext();
}

void TAutomation::FeedEnd()
{
    m_inputEnded = true;
    ScheduleNext();
}

void TAutomation::ScheduleNext()
{
    // m_scheduled folds several feeds into one queued ProcessNext. The queued call makes commands
    // start from the event loop, never from inside a read or a reply.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &TAutomation::ProcessNext, Qt::QueuedConnection);
}

void TAutomation::ProcessNext()
{
    // Nothing starts while an answer is outstanding or after quitting. Reply schedules again once
    // its line is written.
    m_scheduled = false;
    if (m_awaiting || m_quitting)
        return;
    // The program closes only after input has ended and every queued command has run.
    if (m_queue.isEmpty()) {
        if (m_inputEnded)
            CloseProgram();
        return;
    }
    const QByteArray line = m_queue.takeFirst();
    m_awaiting = true;
    // The frame lives on this stack for the whole of Execute, and m_frames points to it, so
    // ModalShown can mark it. A modal's own event loop can run ProcessNext again, which pushes a
    // frame above this one. Every path below pops the frame before returning, so no pointer to it
    // is left behind.
    Frame frame;
    m_frames.append(&frame);
    bool quit = false;
    QJsonObject answer;
    // Pops this frame and keeps its answer unless ModalShown has already answered for it. TryFlush
    // then writes the answer, or holds it while a lower frame is still suspended.
    auto finish = [&](const QJsonObject &a) {
        m_frames.removeLast();
        if (!frame.answered) {
            frame.answered = true;
            m_pending = a;
            m_hasPending = true;
        }
        TryFlush();
    };
    std::exception_ptr failure;
    try {
        answer = Execute(line, &quit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A handler run directly (not through a click) let it escape. The
        // command was carried out; the exception goes to the program's
        // handler from here, never on through Qt's event code.
        finish(Ok());
        ReportExceptionMessage(ExceptionMessage(failure));
        return;
    }
    // Execute only sets the flag. The frame is popped without finish, and CloseProgram sets
    // m_quitting, which stops further commands. quitRequested reaches the application through a
    // queued connection, so this "ok" is written before the event loop ends.
    if (quit) {
        m_frames.removeLast();
        CloseProgram();
        Reply(Ok());
        return;
    }
    finish(answer);
}

void TAutomation::TryFlush()
{
    if (!m_hasPending)
        return;
    // A handler interrupted by a modal window that has been closed goes on when
    // the stack unwinds to it; the answer waits for it.
    for (const Frame *f : std::as_const(m_frames))
        if (f->wasSuspended && (f->suspendedOn.isNull() || !f->suspendedOn->isVisible()))
            return;
    m_hasPending = false;
    Reply(m_pending);
}

void TAutomation::Reply(const QJsonObject &answer)
{
    // m_awaiting is cleared before writing and the next command is scheduled, so one line out lets
    // the next line in.
    m_awaiting = false;
    if (m_writer)
        m_writer(Serialize(answer));
    ScheduleNext();
}

bool TAutomation::eventFilter(QObject *watched, QEvent *event)
{
    // Only windows shown as modal are handled. The event is always passed on and never consumed.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && w->isModal() && !AnswerForeignModal(w))
            ModalShown(w);
    }
    return QObject::eventFilter(watched, event);
}

bool TAutomation::AnswerForeignModal(QWidget *window)
{
    // The QPointer guards the deferred lambdas: the window may be deleted before the zero-length
    // timer fires.
    QPointer<QWidget> w(window);
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        m_recorder.messages.append({box->windowTitle(), box->text()});
        // Yes unless No was queued; a box without Yes/No buttons gets its
        // accepting button (OK), else its default or escape button.
        QAbstractButton *answer = nullptr;
        if (box->button(QMessageBox::Yes) && box->button(QMessageBox::No))
            answer = box->button(m_recorder.nextAnswer() == TMessageService::Answer::No ? QMessageBox::No
                                                                                           : QMessageBox::Yes);
        // With no Yes/No pair, the first button with the accept role is used.
        for (QAbstractButton *b : box->buttons())
            if (!answer && box->buttonRole(b) == QMessageBox::AcceptRole)
                answer = b;
        if (!answer)
            answer = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton()) : box->escapeButton();
        QPointer<QAbstractButton> click(answer);
        // The click waits for the next turn of the event loop, after the box has entered its own
        // loop. With the box as context, the timer is dropped if the box is destroyed first, and a
        // vanished button leads to a reject instead.
        QTimer::singleShot(0, box, [w, click] {
            if (click)
                click->click();
            else if (auto *d = qobject_cast<QDialog *>(w.data()))
                d->reject();
        });
        return true;
    }
    if (auto *files = qobject_cast<QFileDialog *>(window)) {
        // The dialog is recorded as a file message, with the third field set. An empty path, as
        // queued by a "file" command with cancel, rejects the dialog.
        const QString path = m_recorder.nextFile();
        m_recorder.messages.append({files->windowTitle(), path, true});
        QTimer::singleShot(0, files, [w, path] {
            auto *d = qobject_cast<QFileDialog *>(w.data());
            if (!d)
                return;
            if (path.isEmpty()) {
                d->reject();
            } else {
                d->selectFile(path);
                static_cast<QDialog *>(d)->accept(); // the dialog's own accept: it may ask about an existing file
            }
        });
        return true;
    }
    // A named modal stays open, so commands can drive its controls; returning false makes
    // eventFilter treat it as suspending the running command.
    if (!window->objectName().isEmpty())
        return false;
    // Nobody could name its controls: recorded as a box and closed.
    m_recorder.messages.append({window->windowTitle(), QString()});
    QTimer::singleShot(0, window, [w] {
        if (auto *d = qobject_cast<QDialog *>(w.data()))
            d->reject();
        else if (w)
            w->close();
    });
    return true;
}

void TAutomation::ModalShown(QWidget *window)
{
    // The innermost running frame is marked as stopped on this window, so once the window closes,
    // TryFlush knows that frame will resume and holds answers until it does.
    if (!m_frames.isEmpty()) {
        Frame *top = m_frames.last();
        top->suspendedOn = window;
        top->wasSuspended = true;
    }
    // With no answer outstanding, the mark is all that is needed.
    if (!m_awaiting)
        return;
    const QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("modal"), NameOf(window)}};
    // A held answer is replaced by the modal answer. Otherwise the running command is answered
    // now, and finish later drops its own result because its frame is already answered. For
    // example, a click on a button that opens a named dialog answers {"ok":true,"modal":"<dialog
    // name>"} before the click returns.
    if (m_hasPending) {
        m_hasPending = false;
        Reply(answer);
    } else if (!m_frames.isEmpty() && !m_frames.last()->answered) {
        m_frames.last()->answered = true;
        Reply(answer);
    }
}

void TAutomation::CloseProgram()
{
    // Runs once: it closes the top-level window named TForm1, if there is one, then asks the
    // application to quit.
    if (m_quitting)
        return;
    m_quitting = true;
    if (QWidget *main = TopLevel(QStringLiteral("TForm1")))
        main->close();
    emit quitRequested();
}

QObject *TAutomation::Find(const QString &name)
{
    // A "Window.control" name searches below that one window only, e.g. "TForm2.Edit1". A dot at
    // position 0 is no prefix, so such a name is searched whole. When nothing is found, all pages
    // are built and the search is repeated, but only when BuildAllPages returns true.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot > 0) {
        if (QObject *o = FindIn(TopLevel(name.left(dot)), name.mid(dot + 1)))
            return o;
        if (TForm1 *main = TForm1::Instance(); main && main->BuildAllPages())
            return Find(name);
        return nullptr;
    }
    // The search order is: a form by its own name, then the main window, the active modal, TForm2
    // to TForm6, and finally any top-level widget of that name. The first hit wins, so a name used
    // in two places resolves to the control in the main window.
    static const QRegularExpression formName(QStringLiteral("^TForm[0-9]+$"));
    if (formName.match(name).hasMatch())
        return TopLevel(name);
    if (QObject *o = FindIn(TopLevel(QStringLiteral("TForm1")), name))
        return o;
    if (QObject *o = FindIn(QApplication::activeModalWidget(), name))
        return o;
    for (int i = 2; i <= 6; ++i)
        if (QObject *o = FindIn(TopLevel(QStringLiteral("TForm%1").arg(i)), name))
            return o;
    if (QObject *o = TopLevel(name))
        return o;
    // Device pages are built when first needed: the name may be on one not built yet.
    if (TForm1 *main = TForm1::Instance(); main && main->BuildAllPages())
        return Find(name);
    return nullptr;
}

QJsonObject TAutomation::State(QObject *control)
{
    QJsonObject s;
    // A timer is not a widget; it reports only whether it runs and its interval.
    if (auto *timer = qobject_cast<QTimer *>(control)) {
        s[QStringLiteral("enabled")] = timer->isActive();
        s[QStringLiteral("interval")] = timer->interval();
        return s;
    }
    auto *w = qobject_cast<QWidget *>(control);
    if (!w)
        return s;
    if (w->isWindow()) {
        s[QStringLiteral("caption")] = w->windowTitle();
        s[QStringLiteral("visible")] = w->isVisible();
        // "enabled" reads the widget's own disabled flag, not whether a disabled parent greys it
        // out.
        s[QStringLiteral("enabled")] = !w->testAttribute(Qt::WA_ForceDisabled);
        return s;
    }
    s[QStringLiteral("enabled")] = !w->testAttribute(Qt::WA_ForceDisabled);
    // A tab page reports its tab's caption, whether the tab is shown and whether it is in front,
    // instead of widget visibility; a page behind another tab is hidden by the stack.
    if (QTabWidget *tabs = TabWidgetOf(w)) {
        const int i = tabs->indexOf(w);
        s[QStringLiteral("caption")] = tabs->tabText(i);
        s[QStringLiteral("tabVisible")] = tabs->isTabVisible(i);
        s[QStringLiteral("current")] = tabs->currentWidget() == w;
        return s;
    }
    // isHidden reflects an explicit hide, whether or not the window is on screen.
    s[QStringLiteral("visible")] = !w->isHidden();
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        // displayText is what the field shows, with any input mask or password echo applied.
        s[QStringLiteral("text")] = e->displayText();
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        // An editable combo box reports its typed text, which need not be one of the items.
        s[QStringLiteral("text")] = c->isEditable() ? c->lineEdit()->displayText() : c->currentText();
        s[QStringLiteral("index")] = c->currentIndex();
        s[QStringLiteral("items")] = ToArray(items);
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        s[QStringLiteral("text")] = b->text();
        if (b->isCheckable())
            s[QStringLiteral("checked")] = b->isChecked();
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        s[QStringLiteral("text")] = l->text();
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(w)) {
        s[QStringLiteral("lines")] = ToArray(Lines(p->toPlainText()));
    } else if (auto *t = qobject_cast<QTextEdit *>(w)) {
        s[QStringLiteral("lines")] = ToArray(Lines(t->toPlainText()));
    } else if (auto *lw = qobject_cast<QListWidget *>(w)) {
        QStringList lines;
        for (int i = 0; i < lw->count(); ++i)
            lines << lw->item(i)->text();
        s[QStringLiteral("lines")] = ToArray(lines);
        s[QStringLiteral("index")] = lw->currentRow();
    } else if (auto *pb = qobject_cast<QProgressBar *>(w)) {
        s[QStringLiteral("value")] = pb->value();
    } else if (auto *sp = qobject_cast<QAbstractSpinBox *>(w)) {
        s[QStringLiteral("text")] = sp->text();
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        s[QStringLiteral("text")] = g->title();
        if (g->isCheckable())
            s[QStringLiteral("checked")] = g->isChecked();
        const QList<QRadioButton *> radios = RadiosOf(g);
        if (!radios.isEmpty()) {
            QStringList items;
            int index = -1;
            for (int i = 0; i < radios.size(); ++i) {
                items << radios[i]->text();
                if (radios[i]->isChecked())
                    index = i;
            }
            // -1 when no radio button in the box is checked.
            s[QStringLiteral("index")] = index;
            s[QStringLiteral("items")] = ToArray(items);
        }
    } else if (auto *tw = qobject_cast<QTabWidget *>(w)) {
        s[QStringLiteral("index")] = tw->currentIndex();
    } else if (auto *sb = qobject_cast<QStatusBar *>(w)) {
        s[QStringLiteral("text")] = sb->currentMessage();
    }
    return s;
}

namespace {

// Resolves the control of an acting command and checks that a person could use it.
QWidget *Actionable(const QJsonObject &cmd, QString *error)
{
    // Checks run in this order: a name is given, it resolves to a widget, the widget is enabled
    // (isEnabled also counts disabled ancestors), it is not hidden, its parents are reachable, and
    // no modal blocks it. The first failure sets the error text.
    const QJsonValue n = cmd.value(QStringLiteral("name"));
    if (!n.isString()) {
        *error = QStringLiteral("missing \"name\"");
        return nullptr;
    }
    const QString name = n.toString();
    QObject *o = TAutomation::Find(name);
    auto *w = qobject_cast<QWidget *>(o);
    if (!w) {
        *error = o ? QStringLiteral("not a control: %1").arg(name) : QStringLiteral("unknown control: %1").arg(name);
        return nullptr;
    }
    if (!w->isEnabled()) {
        *error = QStringLiteral("control is disabled: %1").arg(name);
        return nullptr;
    }
    // A tab page is excused from this check, since a page behind another tab is hidden by its
    // stack yet reachable through its tab.
    if (w->isHidden() && !TabWidgetOf(w)) {
        *error = QStringLiteral("control is hidden: %1").arg(name);
        return nullptr;
    }
    // A control on a page whose tab is not shown (or inside a hidden box) is
    // out of a person's reach as much as a hidden one. A page in the
    // background of a shown tab is not: its tab brings it to the front.
    for (QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (QTabWidget *tabs = TabWidgetOf(p)) {
            if (!tabs->isTabVisible(tabs->indexOf(p))) {
                *error = QStringLiteral("control is hidden: %1").arg(name);
                return nullptr;
            }
        } else if (p->isHidden() && !qobject_cast<QStackedWidget *>(p->parentWidget())) {
            *error = QStringLiteral("control is hidden: %1").arg(name);
            return nullptr;
        }
    }
    QWidget *modal = QApplication::activeModalWidget();
    // While a modal is up, only the modal window itself or controls below it can be used.
    if (modal && w->window() != modal && !modal->isAncestorOf(w)) {
        *error = QStringLiteral("%1 is blocked by the modal window %2").arg(NameOf(w->window()), NameOf(modal));
        return nullptr;
    }
    return w;
}

} // namespace

QJsonObject TAutomation::Execute(const QByteArray &line, bool *quit)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &pe);
    if (pe.error != QJsonParseError::NoError)
        return Error(QStringLiteral("malformed line: %1").arg(pe.errorString()));
    if (!doc.isObject())
        return Error(QStringLiteral("malformed line: not a JSON object"));
    const QJsonObject cmd = doc.object();
    // A missing or non-string "cmd" matches no command, so the contains check below tells a
    // missing key apart from an unknown word.
    const QString c = cmd.value(QStringLiteral("cmd")).toString();
    if (c == QLatin1String("set"))
        return CmdSet(cmd);
    if (c == QLatin1String("check"))
        return CmdCheck(cmd);
    if (c == QLatin1String("select"))
        return CmdSelect(cmd);
    if (c == QLatin1String("click"))
        return CmdClick(cmd);
    if (c == QLatin1String("state"))
        return CmdState(cmd);
    if (c == QLatin1String("log"))
        return CmdLog();
    if (c == QLatin1String("messages"))
        return CmdMessages();
    if (c == QLatin1String("answer"))
        return CmdAnswer(cmd);
    if (c == QLatin1String("file"))
        return CmdFile(cmd);
    // Only the flag is set here; ProcessNext closes the program and writes the answer.
    if (c == QLatin1String("quit")) {
        *quit = true;
        return Ok();
    }
    if (!cmd.contains(QStringLiteral("cmd")))
        return Error(QStringLiteral("missing \"cmd\""));
    return Error(QStringLiteral("unknown command: %1").arg(c));
}

QJsonObject TAutomation::CmdSet(const QJsonObject &cmd)
{
    QString error;
    QWidget *w = Actionable(cmd, &error);
    if (!w)
        return Error(error);
    const QJsonValue t = cmd.value(QStringLiteral("text"));
    if (!t.isString())
        return Error(QStringLiteral("missing \"text\""));
    QWidget *target = w;
    // Each kind of field gets the focus and has all its text selected, so the typed text replaces
    // the content as it would for a person typing over a selection. Read-only fields are refused.
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        if (e->isReadOnly())
            return Error(QStringLiteral("control is read-only: %1").arg(NameOf(w)));
        e->setFocus(Qt::OtherFocusReason);
        e->selectAll();
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        if (!c->isEditable())
            return Error(QStringLiteral("not editable, use \"select\": %1").arg(NameOf(w)));
        c->setFocus(Qt::OtherFocusReason);
        c->lineEdit()->selectAll();
    } else if (auto *sp = qobject_cast<QAbstractSpinBox *>(w)) {
        if (sp->isReadOnly())
            return Error(QStringLiteral("control is read-only: %1").arg(NameOf(w)));
        sp->setFocus(Qt::OtherFocusReason);
        sp->selectAll();
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(w)) {
        if (p->isReadOnly())
            return Error(QStringLiteral("control is read-only: %1").arg(NameOf(w)));
        p->setFocus(Qt::OtherFocusReason);
        p->selectAll();
    } else {
        return Error(QStringLiteral("cannot type into %1").arg(NameOf(w)));
    }
    if (t.toString().isEmpty()) {
        // Nothing to type over the selection: a person deletes it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
    TypeText(target, t.toString());
    return Ok();
}

QJsonObject TAutomation::CmdCheck(const QJsonObject &cmd)
{
    QString error;
    QWidget *w = Actionable(cmd, &error);
    if (!w)
        return Error(error);
    const QJsonValue v = cmd.value(QStringLiteral("checked"));
    if (!v.isBool())
        return Error(QStringLiteral("missing \"checked\""));
    const bool want = v.toBool();
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        if (!b->isCheckable())
            return Error(QStringLiteral("not a check box or radio button: %1").arg(NameOf(w)));
        // Already in the wanted state: "ok" without a click, so no handler runs.
        if (b->isChecked() == want)
            return Ok();
        // Clicking a checked radio button in an exclusive group leaves it checked, so clearing one
        // is refused.
        if (!want && b->autoExclusive())
            return Error(QStringLiteral("a radio button is cleared by checking another one: %1").arg(NameOf(w)));
        b->click();
        return Ok();
    }
    if (auto *g = qobject_cast<QGroupBox *>(w); g && g->isCheckable()) {
        // setChecked emits toggled but not clicked, so clicked is emitted by hand for handlers
        // connected to it.
        if (g->isChecked() != want) {
            g->setChecked(want);
            emit g->clicked(want);
        }
        return Ok();
    }
    return Error(QStringLiteral("not a check box or radio button: %1").arg(NameOf(w)));
}

QJsonObject TAutomation::CmdSelect(const QJsonObject &cmd)
{
    QString error;
    QWidget *w = Actionable(cmd, &error);
    if (!w)
        return Error(error);
    const QJsonValue v = cmd.value(QStringLiteral("index"));
    // The index must be a whole number: 3 or 3.0 pass, while 2.5 or "2" are refused.
    if (!v.isDouble() || v.toDouble() != double(v.toInt()))
        return Error(QStringLiteral("missing \"index\""));
    const int i = v.toInt();
    auto outOfRange = [&] { return Error(QStringLiteral("index out of range: %1").arg(i)); };
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        if (i < 0 || i >= c->count())
            return outOfRange();
        // As a choice from the drop-down list: the change signals, then "activated".
        c->setCurrentIndex(i);
        emit c->activated(i);
        emit c->textActivated(c->itemText(i));
        return Ok();
    }
    if (auto *lw = qobject_cast<QListWidget *>(w)) {
        if (i < 0 || i >= lw->count())
            return outOfRange();
        lw->setCurrentRow(i);
        return Ok();
    }
    if (auto *tw = qobject_cast<QTabWidget *>(w)) {
        // A hidden tab cannot be chosen by a person, so it counts as out of range.
        if (i < 0 || i >= tw->count() || !tw->isTabVisible(i))
            return outOfRange();
        tw->setCurrentIndex(i);
        return Ok();
    }
    if (auto *g = qobject_cast<QGroupBox *>(w)) {
        const QList<QRadioButton *> radios = RadiosOf(g);
        if (!radios.isEmpty()) {
            if (i < 0 || i >= radios.size())
                return outOfRange();
            // A radio button that is already checked is not clicked again, so its handlers do not
            // run twice.
            if (!radios[i]->isChecked())
                radios[i]->click();
            return Ok();
        }
    }
    return Error(QStringLiteral("not a list: %1").arg(NameOf(w)));
}

QJsonObject TAutomation::CmdClick(const QJsonObject &cmd)
{
    QString error;
    QWidget *w = Actionable(cmd, &error);
    if (!w)
        return Error(error);
    // A button is clicked, a tab page is brought to the front, a window is refused, and any other
    // widget, such as a label, gets a synthetic mouse press and release at its centre.
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        b->click();
        return Ok();
    }
    if (QTabWidget *tabs = TabWidgetOf(w)) {
        // Clicking a page's tab brings it to the front.
        const int i = tabs->indexOf(w);
        if (!tabs->isTabVisible(i))
            return Error(QStringLiteral("tab is not visible: %1").arg(NameOf(w)));
        tabs->setCurrentIndex(i);
        return Ok();
    }
    if (w->isWindow())
        return Error(QStringLiteral("not a button or label: %1").arg(NameOf(w)));
    MouseClick(w);
    return Ok();
}

QJsonObject TAutomation::CmdState(const QJsonObject &cmd)
{
    const QJsonValue v = cmd.value(QStringLiteral("names"));
    if (!v.isArray())
        return Error(QStringLiteral("missing \"names\""));
    QJsonObject state;
    // Any bad or unknown name fails the whole command, with no partial state. Results are keyed by
    // the names as given, e.g. {"ok":true,"state":{"Edit1":{...}}}.
    for (const QJsonValue &n : v.toArray()) {
        if (!n.isString())
            return Error(QStringLiteral("names must be strings"));
        QObject *o = Find(n.toString());
        if (!o)
            return Error(QStringLiteral("unknown control: %1").arg(n.toString()));
        state[n.toString()] = State(o);
    }
    QJsonObject answer = Ok();
    answer[QStringLiteral("state")] = state;
    return answer;
}

QJsonObject TAutomation::CmdLog()
{
    // Memo1 is looked up below the main window only, and its lines come through State. So the
    // answer holds lines only when Memo1 is a text edit or list widget, and otherwise an empty
    // array.
    QObject *memo = FindIn(TopLevel(QStringLiteral("TForm1")), QStringLiteral("Memo1"));
    if (!memo)
        return Error(QStringLiteral("unknown control: Memo1"));
    QJsonObject answer = Ok();
    answer[QStringLiteral("lines")] = State(memo).value(QStringLiteral("lines")).toArray();
    return answer;
}

QJsonObject TAutomation::CmdMessages()
{
    QJsonArray list;
    // File-dialog entries report the chosen file, or null when the dialog was cancelled; message
    // boxes report their text.
    for (const auto &m : m_recorder.take()) {
        if (m.fileDialog)
            list.append(QJsonObject{{QStringLiteral("caption"), m.caption},
                                    {QStringLiteral("file"), m.text.isEmpty() ? QJsonValue() : QJsonValue(m.text)}});
        else
            list.append(QJsonObject{{QStringLiteral("caption"), m.caption}, {QStringLiteral("text"), m.text}});
    }
    QJsonObject answer = Ok();
    answer[QStringLiteral("messages")] = list;
    return answer;
}

QJsonObject TAutomation::CmdAnswer(const QJsonObject &cmd)
{
    // The answers are queued for later Yes/No boxes and used in order. The word is matched without
    // regard to case, so "no" works; they must be queued before the command that opens the box.
    const QString with = cmd.value(QStringLiteral("with")).toString();
    if (with.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0)
        m_recorder.queuedAnswers.append(TMessageService::Answer::No);
    else if (with.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0)
        m_recorder.queuedAnswers.append(TMessageService::Answer::Yes);
    else
        return Error(QStringLiteral("\"with\" must be \"Yes\" or \"No\""));
    return Ok();
}

QJsonObject TAutomation::CmdFile(const QJsonObject &cmd)
{
    // cancel:true takes precedence over any path and queues an empty path, which rejects the next
    // file dialog.
    if (cmd.value(QStringLiteral("cancel")).toBool()) {
        m_recorder.queuedFiles.append(QString());
        return Ok();
    }
    const QJsonValue p = cmd.value(QStringLiteral("path"));
    if (!p.isString() || p.toString().isEmpty())
        return Error(QStringLiteral("\"file\" needs a \"path\" or \"cancel\":true"));
    m_recorder.queuedFiles.append(p.toString());
    return Ok();
}
