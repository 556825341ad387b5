// PageFixture: a page test end to end. The real main window (all pages) on an
// in-memory line to a simulated bus, a settings file in a temporary folder
// (no command delay, one attempt), recorded message boxes, and helpers to
// reach controls by name, press buttons and see what the master sent.
//
//   PageFixture fx({"quenta4:address=30,id=1234ABCD"});
//   fx.connectAt("30");                      // Verbindung_Button
//   fx.set("PAdrQu4_MaskEdit", "31");
//   fx.click("WriteQu4_Button");
//   QCOMPARE(fx.sent(), QStringList{...});   // SND_UD data the master sent
//   fx.device<sim::Quenta4Device>(0)->address
#pragma once

#include "link/mb_sio.h"
#include "shell/mainwindow.h"
#include "ui/msgbox.h"
#include "sim/bus.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

class QLineEdit;

// Runs `action` and returns the lines of the list window (TForm2) it shows,
// closing the window at once; its title in *title when given.
QStringList ListShownBy(TForm1 &form, const std::function<void()> &action, QString *title = nullptr);

class PageFixture {
public:
    // Devices as on the tessam-sim command line ("KIND:key=value,...").
    // `build`: the window's pages all at once (as before) or each when first needed.
    explicit PageFixture(const QStringList &devices, const QByteArray &extraSettings = {},
                         TPageBuild build = TPageBuild::AtStart);
    ~PageFixture();

    TForm1 &form() { return *m_form; }
    sim::Bus &bus() { return *m_bus; }
    TMessageRecorder messages;
    template <typename D> D *device(int index) { return dynamic_cast<D *>(m_bus->devices().value(index)); }

    template <typename T> T *find(const QString &name)
    {
        T *w = m_form->findChild<T *>(name);
        if (!w)
            w = findAnywhere<T>(name);
        if (!w)
            qFatal("missing control %s", qPrintable(name));
        return w;
    }
    void show();                                // shown, active and exposed (focus checks)
    void connectAt(const QString &address);     // PPAdrG_MaskEdit, then Verbindung_Button
    void setAddress(const QString &address);    // PPAdrG_MaskEdit only
    void click(const QString &button);          // presses a button by name
    void set(const QString &maskEdit, const QString &text); // as the program sets it (right-aligned)
    void type(const QString &edit, const QString &keys);    // selects all, then types keys
    QString text(const QString &edit);          // fixed-width text of a mask edit / text of a label
    bool checked(const QString &box);
    int index(const QString &combo);

    // Frames the master sent since the last clearSent(), as hex ("68 ... 16");
    // sndUdData(): only the data bytes of each SND_UD ("01 7A 05").
    QStringList sent() const;
    QStringList sndUdData() const;
    void clearSent() { m_bus->clearLog(); }
    QStringList captions() const;               // captions of the message boxes shown
    // Checks one input error: one box with the write caption and `text`, focus
    // on `field`, nothing sent since the last clearSent().
    void expectInputError(const QString &field, const QString &text);
    // One refused Write: `field` set to `text` (a mask edit; "" blanks it),
    // the log and the message boxes emptied, `writeButton` pressed, then
    // expectInputError(field, message).
    void expectWriteRefused(const QString &writeButton, const QString &field, const QString &text,
                            const QString &message);

    // Runs `action` (which opens the modal list window TForm2) and returns the
    // lines the window showed; its title goes to *title. The window is closed
    // with its button.
    QStringList listShownBy(const std::function<void()> &action, QString *title = nullptr);

private:
    template <typename T> T *findAnywhere(const QString &name)
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (T *w = top->findChild<T *>(name))
                return w;
        return nullptr;
    }
    QTemporaryDir m_dir;
    std::unique_ptr<sim::Bus> m_bus;
    std::unique_ptr<TForm1> m_form;
};
