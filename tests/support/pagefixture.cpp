/*
 * Builds the full main window on an in-memory line served by a sim::Bus, and gives page tests
 * helpers to drive its controls by name. The constructor publishes the bus, writes a settings file
 * and creates the forms in that order, because the forms read the file. After that, tests click
 * and type, read back the frames from the bus log and check the recorded message boxes.
 */
#include "support/pagefixture.h"

#include "shell/display.h"
#include "ui/controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

PageFixture::PageFixture(const QStringList &devices, const QByteArray &extraSettings, TPageBuild build)
{
    // The counter gives each fixture its own port name, so fixtures made one after another never
    // publish the same MemPort name.
    static int n = 0;
    const QString port = QStringLiteral("pagefixture%1").arg(++n);
    m_bus = std::make_unique<sim::Bus>();
    for (const QString &d : devices) {
        QString error;
        if (!m_bus->addDevice(d, &error))
            qFatal("device %s: %s", qPrintable(d), qPrintable(error));
    }
    m_bus->publishMem(port);
    const QString ini = m_dir.filePath(QStringLiteral("tessam.ini"));
    QFile f(ini);
    if (f.open(QIODevice::WriteOnly))
        f.write("[Data]\nPort=mem:" + port.toLatin1() + "\nCommanddelay=0\nRetries=1\n" + extraSettings);
    f.close();
    m_form.reset(CreateForms(ini, build));
    m_form->Sio().ClosePauseMs = 0;
    // Opening links is replaced by a no-op, so pages that open a URL do nothing during tests.
    m_form->OpenUrl = [](const QUrl &) {};
}

PageFixture::~PageFixture()
{
    if (m_form && m_form->isVisible())
        m_form->close();
    // The form, whose link runs on the bus's line, is destroyed before the bus.
    m_form.reset();
    m_bus.reset();
}

void PageFixture::setAddress(const QString &address) { ctl::SetMasked(m_form->PPAdrG_MaskEdit, address); }

void PageFixture::connectAt(const QString &address)
{
    setAddress(address);
    m_form->Verbindung_ButtonClick();
}

void PageFixture::click(const QString &button)
{
    auto *b = find<QAbstractButton>(button);
    if (!b->isEnabled())
        qFatal("button %s is disabled", qPrintable(button));
    b->click();
}

void PageFixture::set(const QString &maskEdit, const QString &text) { ctl::SetMasked(find<QLineEdit>(maskEdit), text); }

void PageFixture::type(const QString &edit, const QString &keys)
{
    auto *e = find<QLineEdit>(edit);
    e->setFocus();
    e->selectAll();
    for (QChar c : keys) {
        // Any character as typed text (also those QTest has no key code for).
        QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown),
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(e, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(e, &release);
    }
}

QString PageFixture::text(const QString &edit)
{
    QWidget *w = find<QWidget>(edit);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return ctl::Text(e);
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    // A widget of any other type gives an empty string.
    return {};
}

bool PageFixture::checked(const QString &box) { return find<QAbstractButton>(box)->isChecked(); }
int PageFixture::index(const QString &combo) { return find<QComboBox>(combo)->currentIndex(); }

QStringList PageFixture::sent() const
{
    QStringList out;
    for (const sim::LogEntry &e : m_bus->log())
        if (e.fromMaster && !e.bytes.isEmpty())
            out << QString::fromLatin1(e.bytes.toHex(' ').toUpper());
    return out;
}

QStringList PageFixture::sndUdData() const
{
    QStringList out;
    for (const sim::LogEntry &e : m_bus->log()) {
        const QByteArray &b = e.bytes;
        if (!e.fromMaster || b.size() < 9 || uint8_t(b[0]) != 0x68)
            continue;
        // The mask 4F clears bits 0x20 and 0x10, so SND_UD with or without FCB (73 or 53) both
        // reduce to 43.
        const uint8_t c = uint8_t(b[4]) & 0x4F;
        if (c != 0x43 && c != 0x53)
            continue;
        // Skips 68 L L 68 C A CI and drops CS 16. For example, 68 06 06 68 53 1E 51 01 7A 05 CS 16
        // gives "01 7A 05".
        out << QString::fromLatin1(b.mid(7, b.size() - 9).toHex(' ').toUpper());
    }
    return out;
}

QStringList PageFixture::captions() const
{
    QStringList out;
    for (const auto &m : messages.messages)
        out << m.caption;
    return out;
}

void PageFixture::show()
{
    m_form->show();
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void PageFixture::expectInputError(const QString &field, const QString &text)
{
    QCOMPARE(sent(), QStringList());
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages[0].caption, QStringLiteral("Cancelling Write after input error"));
    QCOMPARE(messages.messages[0].text, text);
    QWidget *focus = QApplication::focusWidget();
    // With no focused widget, an empty name is compared, so the check then fails for any non-empty
    // field.
    QCOMPARE(focus ? focus->objectName() : QString(), field);
}

void PageFixture::expectWriteRefused(const QString &writeButton, const QString &field, const QString &text,
                                     const QString &message)
{
    set(field, text);
    // The log and the boxes are cleared after set(), so only what the click causes is checked.
    clearSent();
    messages.take();
    click(writeButton);
    expectInputError(field, message);
}

QStringList ListShownBy(TForm1 &form, const std::function<void()> &action, QString *title)
{
    QStringList seen;
    TForm2 *f2 = form.Form2();
    QTimer poll;
    poll.setInterval(5);
    // A modal list window blocks inside action(). This timer still fires in the window's own event
    // loop every 5 ms, copies the lines and title, and presses the window's button so that
    // action() can return. If no window appears, seen stays empty.
    QObject::connect(&poll, &QTimer::timeout, f2, [&] {
        if (!f2->isVisible())
            return;
        poll.stop();
        seen = f2->Lines();
        if (title)
            *title = f2->windowTitle();
        f2->BitBtn1->click();
    });
    poll.start();
    action();
    return seen;
}

QStringList PageFixture::listShownBy(const std::function<void()> &action, QString *title)
{
    return ListShownBy(*m_form, action, title);
}
