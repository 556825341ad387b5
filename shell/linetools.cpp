/*
 * Runs the baud-rate search and shows the line delay. The button either starts FindBaudRate
 * through GuardedCall or, while a search runs, cancels the scanner held in g_running. FindBaudRate
 * validates the address, leaves the port closed and disables the main window's other focusable
 * controls. It then runs a TBusScanner on the stack, logs its exchanges and maps its progress to
 * 30..90, and afterwards restores the controls and the PC's rate before it reports the rate found
 * or offers it. InstallLineDelayDisplay adds a status-bar label that follows the link's
 * lineDelayChanged signal.
 */
#include "shell/linetools.h"

#include "link/guard.h"
#include "link/mb_sio.h"
#include "shell/core/busscan.h"
#include "shell/core/linecheck.h"
#include "shell/mainaccess.h"
#include "ui/controls.h"
#include "ui/msgbox.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// kCaption titles every message box of the search; the button switches between kIdleText and
// kStopText while a search runs.
const QString kCaption = QStringLiteral("Find baud rate");
const QString kIdleText = QStringLiteral("Find baud rate");
const QString kStopText = QStringLiteral("Stop search");

// The scanner of the running search (one at a time).
QPointer<TBusScanner> g_running;

// Maps a found rate to a Br_Box item (0: 300, 1: 2400, 2: 9600 bit/s); any other rate, 4800 for
// instance, gives -1 because the box cannot select it.
int BrBoxIndex(int baud)
{
    return baud == 300 ? 0 : baud == 2400 ? 1 : baud == 9600 ? 2 : -1;
}

} // namespace

QPushButton *FindBaudButton(QWidget *parent, TMainAccess *main)
{
    QPushButton *b = ctl::Button(parent, QStringLiteral("FindBaud_Button"), kIdleText,
                                 QStringLiteral("Find the baud rate of the device at the address (2400, 9600, 300, "
                                                "1200, 4800, 19200, 38400 bit/s)"));
    // During a search a click only cancels it; the search's own return path puts the button back.
    QObject::connect(b, &QPushButton::clicked, main->MainWidget(), [main] {
        if (g_running) {
            g_running->Cancel();
            return;
        }
        GuardedCall([main] { FindBaudRate(main); });
    });
    return b;
}

namespace {

QMainWindow *Window(TMainAccess *main)
{
    return qobject_cast<QMainWindow *>(main->MainWidget());
}

} // namespace

void FindBaudRate(TMainAccess *main)
{
    QMainWindow *window = Window(main);
    TMB_Sio &sio = main->Sio();
    // A second start does nothing while this search or another request holds the link.
    if (g_running || sio.Busy())
        return;
    // The read check is used, so the broadcast address 255 is refused.
    if (!main->ValidateReadAddress())
        return;
    const int address = main->CurrentAddress();
    auto *button = window->findChild<QPushButton *>(QStringLiteral("FindBaud_Button"));
    // The port is closed with its current name and lines set, and it is not reopened here.
    main->PreparePort(false);
    main->SetBusy(true);
    main->SetProgress(30);
    TBusScanner scanner(sio);
    scanner.AutoTimeout = sio.DeviceName().startsWith(QLatin1String("tcp://"));
    scanner.ExtraTimeoutMs = sio.Timeout();
    // g_running points at this stack scanner so that the button can cancel it; Restore clears the
    // pointer before the scanner goes out of scope.
    g_running = &scanner;
    // Holds the PC's rate from before the search, which is put back afterwards.
    const TVaBaudrate before = sio.Baudrate();
    scanner.OnExchange = [main](const QByteArray &sent, const QString &heard) {
        main->AppendLog(QStringLiteral("TX-Buffer:"));
        main->AppendLog(FrameAssembler::Hex(sent));
        main->AppendLog(QStringLiteral("RX-Buffer:"));
        main->AppendLog(heard);
    };
    QObject::connect(&scanner, &TBusScanner::progress, window, [main, window](int done, int total, const QString &current) {
        // Progress runs from 30 to 90. After 3 of 7 rates it shows 30 + 180/7 = 55, using integer
        // division; a total of 0 leaves it at 30.
        main->SetProgress(total > 0 ? 30 + 60 * done / total : 30);
        if (!current.isEmpty())
            window->statusBar()->showMessage(QStringLiteral("Find baud rate: trying %1").arg(current));
    });
    // The program ending stops the search.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &scanner, &TBusScanner::Cancel);
    if (button)
        button->setText(kStopText);
    // Nothing else may talk on the line meanwhile: every other control of the
    // main window waits (the button itself stops the search).
    QList<QPointer<QWidget>> disabled;
    if (QWidget *central = window->centralWidget()) {
        for (QWidget *w : central->findChildren<QWidget *>()) {
            // These widgets are skipped: the button itself; widgets that are already disabled,
            // which must stay so afterwards; ancestors of the button, since disabling them would
            // disable the button too; and widgets with the NoFocus policy, such as labels and the
            // read-only identity fields.
            if (w == button || !w->isEnabled() || w->isAncestorOf(button) || !w->focusPolicy())
                continue;
            w->setEnabled(false);
            // Guarded pointers, so a widget deleted during the search is simply passed over on
            // restore.
            disabled << w;
        }
    }
    QPointer<QMainWindow> alive(window);
    int baud = 0;
    // Restore puts back the button text and the disabled widgets and clears g_running. On the
    // normal path this happens through the explicit done(), on an exception through the
    // destructor. done() empties the list, so running it a second time re-enables nothing again.
    struct Restore {
        QPointer<QPushButton> button;
        QList<QPointer<QWidget>> &disabled;
        void done()
        {
            g_running = nullptr;
            if (button)
                button->setText(kIdleText);
            for (const QPointer<QWidget> &w : disabled)
                if (w)
                    w->setEnabled(true);
            disabled.clear();
        }
        ~Restore() { done(); }
    } restore{button, disabled};
    baud = scanner.FindBaud(address);
    // The controls come back before the window check, so they are restored even when the window is
    // gone, since null pointers are skipped.
    restore.done();
    // If the main window was destroyed during the search, neither the link nor main is touched
    // again.
    if (!alive)
        return;
    sio.SetBaudrate(before); // the PC's rate stays until the user takes the new one
    window->statusBar()->clearMessage();
    main->SetProgress(100);
    main->SetBusy(false);
    // A cancelled search ends without a message, after the progress and the cursor have been
    // reset.
    if (scanner.Cancelled())
        return;
    if (!baud) {
        ShowMessage(kCaption, QStringLiteral("No valid answer from address %1 at any baud rate.").arg(address));
        return;
    }
    main->AppendLog(QStringLiteral("Address %1 answers at %2 bit/s").arg(address).arg(baud));
    const int index = BrBoxIndex(baud);
    if (index < 0) {
        ShowMessage(kCaption, QStringLiteral("The device at address %1 answers at %2 bit/s.\r\nThe PC's Baudrate box "
                                             "offers 300, 2400 and 9600 bit/s; switch the device to one of them with "
                                             "New M-Bus Baudrate at %2 bit/s.")
                                  .arg(address).arg(baud));
        return;
    }
    // The device already answers at the rate the PC has chosen, so only a note is shown.
    if (main->PcBaudItem() == index) {
        ShowMessage(kCaption, QStringLiteral("The device at address %1 answers at %2 bit/s, the PC's rate.").arg(address).arg(baud));
        return;
    }
    if (AskYesNo(kCaption, QStringLiteral("The device at address %1 answers at %2 bit/s.\r\nSet the PC's baud rate to %2?")
                               .arg(address).arg(baud))) {
        // ChoosePcBaud selects the item and runs Br_BoxChange, which sets the link's rate and
        // closes the port.
        main->ChoosePcBaud(index);
    }
}

void InstallLineDelayDisplay(TMainAccess *main)
{
    QStatusBar *bar = Window(main)->statusBar();
    auto *label = new QLabel(bar);
    label->setObjectName(QStringLiteral("LineDelay_Label"));
    label->setToolTip(QStringLiteral("The line's own delay (gateway, converter), measured from the answers"));
    // As a permanent widget, the label is not covered by status messages such as the search's
    // "trying" text.
    bar->addPermanentWidget(label);
    // Shared by all copies of the lambda; -1 means nothing has been logged yet.
    auto logged = std::make_shared<int>(-1); // the delay last written to the log
    QObject::connect(&main->Sio(), &TMB_Sio::lineDelayChanged, label, [main, label, logged](int ms) {
        const QString text = QStringLiteral("line delay %1 ms").arg(ms);
        label->setText(text);
        const bool notable = ms >= TLineReport::NotableDelayMs;
        // The first measurement counts as moved only when it is notable. A later one has moved
        // when the change exceeds a quarter of the last logged value: from 120, a reading of 140
        // has not moved (80 is not more than 120), but 160 has (160 is more than 120).
        const bool moved = *logged < 0 ? notable : std::abs(ms - *logged) * 4 > *logged;
        // With NotableDelayMs between 21 and 120, a drop from 120 to 10 is logged once, because
        // the last logged value was notable. A later 20 has moved (40 is more than 10) but is not
        // logged, since neither value is notable.
        if (moved && (notable || *logged >= TLineReport::NotableDelayMs)) {
            *logged = ms;
            main->AppendLog(text);
        }
    });
}
