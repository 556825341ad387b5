/*
 * Scans the bus for devices and lists them in a table: by a range of primary addresses at one or
 * more baud rates, or by an ID mask. It can compare the result with a loaded site list, plan new
 * primary addresses and assign them, run a line check, and connect the main window to a chosen
 * device. Each scan, line check or assignment closes the main window's link and works over its own
 * TMB_Sio in m_link. While it runs, m_running is set and the controls of both windows are
 * disabled. Each run is one blocking call inside its click handler, and a QPointer checks
 * afterwards that the window still exists. Planned addresses live in m_newAddress, keyed by
 * DeviceKey rather than by row, so they survive the rebuilds of m_rows that ShowRows makes from
 * m_found and the saved list.
 */
#include "shell/scanwindow.h"

#include "link/guard.h"
#include "link/mb_sio.h"
#include "shell/core/assign.h"
#include "shell/mainaccess.h"
#include "ui/controls.h"
#include "ui/msgbox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Title of the window and of every message box it shows.
const QString kCaption = QStringLiteral("Scan bus");
// The rates of the main window's baud-rate box, in its order.
const int kBauds[] = {300, 2400, 9600};

// Any rate other than 300 or 9600, including 0, falls back to br2400; for example BaudEnum(1200)
// gives br2400.
TVaBaudrate BaudEnum(int baud)
{
    return baud == 300 ? br300 : baud == 9600 ? br9600 : br2400;
}

// Two uppercase hex digits, zero-padded; for example 10 gives "0A". Used for the version column.
QString Hex2(uint8_t v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

// Columns of the plan, after the site list's mark.
constexpr int kNewColumn = 7;
// Holds the outcome the assigner reported for the device, kept in m_result under its DeviceKey.
constexpr int kResultColumn = 8;
// The last column. Cells 0..6 (address to site-list mark) are filled from the cell list in
// ShowRows.
constexpr int kBaudColumn = 9;

// A device as the plan knows it, whatever address it has now.
QString DeviceKey(const TFoundDevice &d)
{
    // Joins ID, manufacturer, version and medium, so a device keeps its planned address and result
    // when its primary address or row changes. For example ID 12345678, manufacturer XYZ, version
    // 1, medium 7 gives "12345678/XYZ/1/7". A collision row gets an empty key, so it can hold
    // neither a plan nor a result.
    return d.collision ? QString() : QStringLiteral("%1/%2/%3/%4").arg(d.id, d.manufacturer).arg(d.version).arg(d.medium);
}

} // namespace

// Qt::Window makes this a top-level window owned by the main window. m_mainWidget is kept so
// eventFilter can recognise the main window's close.
TScanWindow::TScanWindow(TMainAccess *main) : QWidget(main->MainWidget(), Qt::Window), m_main(main), m_mainWidget(main->MainWidget())
{
    setObjectName(QStringLiteral("ScanWindow"));
    setWindowTitle(kCaption);
    // Closing only hides the window, so Of finds the same instance again with its table, plan and
    // loaded list.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto *vbox = new QVBoxLayout(this);

    auto *modeRow = new QHBoxLayout();
    Primary_RadioButton = ctl::Radio(this, QStringLiteral("Primary_RadioButton"), QStringLiteral("&Primary addresses"),
                                     QStringLiteral("Read every primary address of the range once"));
    Secondary_RadioButton = ctl::Radio(this, QStringLiteral("Secondary_RadioButton"),
                                       QStringLiteral("&Secondary addresses (ID)"),
                                       QStringLiteral("Find the devices by their ID, also IDs with hex digits"));
    Primary_RadioButton->setChecked(true);
    modeRow->addWidget(Primary_RadioButton);
    modeRow->addWidget(Secondary_RadioButton);
    modeRow->addStretch(1);
    vbox->addLayout(modeRow);

    auto *paramRow = new QHBoxLayout();
    From_SpinBox = new QSpinBox(this);
    From_SpinBox->setObjectName(QStringLiteral("From_SpinBox"));
    // Primary addresses 0..250; ScanPrimaryRates gets both ends of the range.
    From_SpinBox->setRange(0, 250);
    From_SpinBox->setValue(0);
    ctl::SetHint(From_SpinBox, QStringLiteral("First primary address"));
    To_SpinBox = new QSpinBox(this);
    To_SpinBox->setObjectName(QStringLiteral("To_SpinBox"));
    To_SpinBox->setRange(0, 250);
    To_SpinBox->setValue(250);
    ctl::SetHint(To_SpinBox, QStringLiteral("Last primary address"));
    Mask_Edit = ctl::Edit(this, QStringLiteral("Mask_Edit"),
                          QStringLiteral("ID mask: 8 hex digits, F = any digit (1234FFFF: IDs starting 1234)"));
    // Uppercases the input and takes only hex digits, with a space as the blank character.
    // Start_ButtonClick trims the text and pads it with F, so a partly typed mask still becomes
    // eight digits.
    Mask_Edit->setInputMask(QStringLiteral(">HHHHHHHH; "));
    Mask_Edit->setText(QStringLiteral("FFFFFFFF"));
    Mask_Edit->setMaximumWidth(110);
    ScanPort_Box = ctl::ComboBox(this, QStringLiteral("ScanPort_Box"), main->PortItems(), QStringLiteral("Port of the bus"));
    ScanPort_Box->setEditable(true);
    ScanPort_Box->setInsertPolicy(QComboBox::NoInsert);
    // Indexes 0..2 are single rates matching kBauds, 3 is a fixed order of three rates, and 4 is
    // every rate; ScanRates maps the index.
    ScanBr_Box = ctl::ComboBox(this, QStringLiteral("ScanBr_Box"),
                               {QStringLiteral("  300"), QStringLiteral(" 2400"), QStringLiteral(" 9600"),
                                QStringLiteral("2400, 9600, 300"), QStringLiteral("all rates")},
                               QStringLiteral("Baud rate of the devices; several rates: the range at each in turn"));
    // 2400 bit/s by default.
    ScanBr_Box->setCurrentIndex(1);
    ScanTimeout_Edit = ctl::Edit(this, QStringLiteral("ScanTimeout_Edit"),
                                 QStringLiteral("Extra answer time: auto (learned from the answers; for gateways) or ms"));
    ScanTimeout_Edit->setMaximumWidth(60);
    // Zero extra answer time until showEvent fills in the main window's value.
    ScanTimeout_Edit->setText(QStringLiteral("0"));
    // Adds each label followed by its field and makes the field the label's buddy, so the label's
    // mnemonic moves focus to the field.
    auto label = [&](const QString &name, const QString &caption, QWidget *buddy) {
        QLabel *l = ctl::Label(this, name, caption);
        l->setBuddy(buddy);
        paramRow->addWidget(l);
        paramRow->addWidget(buddy);
    };
    label(QStringLiteral("From_Label"), QStringLiteral("&From:"), From_SpinBox);
    label(QStringLiteral("To_Label"), QStringLiteral("T&o:"), To_SpinBox);
    label(QStringLiteral("Mask_Label"), QStringLiteral("&Mask:"), Mask_Edit);
    label(QStringLiteral("ScanPort_Label"), QStringLiteral("P&ort:"), ScanPort_Box);
    label(QStringLiteral("ScanBr_Label"), QStringLiteral("&Baudrate:"), ScanBr_Box);
    label(QStringLiteral("ScanTimeout_Label"), QStringLiteral("T&ime-out:"), ScanTimeout_Edit);
    paramRow->addStretch(1);
    vbox->addLayout(paramRow);

    auto *runRow = new QHBoxLayout();
    Start_Button = ctl::Button(this, QStringLiteral("Start_Button"), QStringLiteral("S&tart"),
                               QStringLiteral("Start the scan"));
    Cancel_Button = ctl::Button(this, QStringLiteral("Cancel_Button"), QStringLiteral("&Cancel"),
                                QStringLiteral("Stop the scan; the devices found so far stay listed"));
    Cancel_Button->setEnabled(false);
    Scan_ProgressBar = new QProgressBar(this);
    Scan_ProgressBar->setObjectName(QStringLiteral("Scan_ProgressBar"));
    Scan_ProgressBar->setRange(0, 100);
    Scan_ProgressBar->setValue(0);
    Current_Label = ctl::Label(this, QStringLiteral("Current_Label"), QString());
    Current_Label->setMinimumWidth(130);
    runRow->addWidget(Start_Button);
    runRow->addWidget(Cancel_Button);
    runRow->addWidget(Scan_ProgressBar, 1);
    runRow->addWidget(Current_Label);
    vbox->addLayout(runRow);

    // Ten columns; the indexes of the last three are kNewColumn, kResultColumn and kBaudColumn.
    Devices_Table = new QTableWidget(0, 10, this);
    Devices_Table->setObjectName(QStringLiteral("Devices_Table"));
    Devices_Table->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("ID"),
                                              QStringLiteral("Manufacturer"), QStringLiteral("Version"),
                                              QStringLiteral("Medium"), QStringLiteral("Type"),
                                              QStringLiteral("Site list"), QStringLiteral("New address"),
                                              QStringLiteral("Result"), QStringLiteral("Baud")});
    // Only the new address is typed in (the cells say which).
    Devices_Table->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::SelectedClicked);
    Devices_Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Devices_Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Devices_Table->verticalHeader()->setVisible(false);
    Devices_Table->horizontalHeader()->setStretchLastSection(true);
    ctl::SetHint(Devices_Table, QStringLiteral("Double-click a device to connect to it"));
    vbox->addWidget(Devices_Table, 1);

    auto *listRow = new QHBoxLayout();
    SaveList_Button = ctl::Button(this, QStringLiteral("SaveList_Button"), QStringLiteral("Sa&ve list..."),
                                  QStringLiteral("Save the table as a site list (CSV)"));
    LoadList_Button = ctl::Button(this, QStringLiteral("LoadList_Button"), QStringLiteral("&Load list..."),
                                  QStringLiteral("Load a site list; the next scan marks its devices"));
    Summary_Label = ctl::Label(this, QStringLiteral("Summary_Label"), QString());
    Summary_Label->setWordWrap(true);
    NumberFrom_Button = ctl::Button(this, QStringLiteral("NumberFrom_Button"), QStringLiteral("Number from..."),
                                    QStringLiteral("Give the devices consecutive new addresses from a start value"));
    Assign_Button = ctl::Button(this, QStringLiteral("Assign_Button"), QStringLiteral("Assign addresses"),
                                QStringLiteral("Give every device of the table its new address, one by one, and check it"));
    listRow->addWidget(SaveList_Button);
    listRow->addWidget(LoadList_Button);
    listRow->addWidget(NumberFrom_Button);
    listRow->addWidget(Assign_Button);
    listRow->addWidget(Summary_Label, 1);
    vbox->addLayout(listRow);

    auto *checkRow = new QHBoxLayout();
    LineCheck_Button = ctl::Button(this, QStringLiteral("LineCheck_Button"), QStringLiteral("Line c&heck"),
                                   QStringLiteral("Listen to the line, then send a few requests to the check address "
                                                  "and report echo, line errors, collisions, noise and delay"));
    CheckAddress_SpinBox = new QSpinBox(this);
    CheckAddress_SpinBox->setObjectName(QStringLiteral("CheckAddress_SpinBox"));
    // Allows 0..254 for the spin box; LineCheck_ButtonClick rejects 251 and 252.
    CheckAddress_SpinBox->setRange(0, 254);
    CheckAddress_SpinBox->setValue(254);
    ctl::SetHint(CheckAddress_SpinBox, QStringLiteral("Address of the line check: 0..250, 253, or 254 (SND_NKE and REQ_UD2)"));
    QLabel *checkLabel = ctl::Label(this, QStringLiteral("CheckAddress_Label"), QStringLiteral("Check &address:"));
    checkLabel->setBuddy(CheckAddress_SpinBox);
    checkRow->addWidget(LineCheck_Button);
    checkRow->addWidget(checkLabel);
    checkRow->addWidget(CheckAddress_SpinBox);
    checkRow->addStretch(1);
    vbox->addLayout(checkRow);
    LineReport_Memo = new QPlainTextEdit(this);
    LineReport_Memo->setObjectName(QStringLiteral("LineReport_Memo"));
    LineReport_Memo->setReadOnly(true);
    LineReport_Memo->setMaximumHeight(110);
    ctl::SetHint(LineReport_Memo, QStringLiteral("Line report of the last scan or line check"));
    vbox->addWidget(LineReport_Memo);
    resize(760, 560);

    // Save and Load both go through this member, and an empty path from it means the dialog was
    // cancelled.
    ChooseFile = [](bool save) {
        const QString filter = QStringLiteral("Site lists (*.csv);;All files (*)");
        return save ? ChooseSaveFile(QStringLiteral("Save site list"), QString(), filter)
                    : ChooseOpenFile(QStringLiteral("Load site list"), filter);
    };

    // Wraps a member handler so that the button's click runs it through GuardedCall.
    auto guarded = [this](void (TScanWindow::*handler)()) {
        return [this, handler] { GuardedCall([this, handler] { (this->*handler)(); }); };
    };
    connect(Start_Button, &QPushButton::clicked, this, guarded(&TScanWindow::Start_ButtonClick));
    connect(Cancel_Button, &QPushButton::clicked, this, guarded(&TScanWindow::Cancel_ButtonClick));
    connect(LineCheck_Button, &QPushButton::clicked, this, guarded(&TScanWindow::LineCheck_ButtonClick));
    // The two radio buttons share a parent and are auto-exclusive, so watching the toggles of one
    // of them catches every mode change.
    connect(Primary_RadioButton, &QRadioButton::toggled, this, [this] { UpdateModeControls(); });
    // A double-click on the new-address column opens its editor, but not during a run. A
    // double-click on any other column connects the main window to that row's device.
    connect(Devices_Table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == kNewColumn) {
            if (QTableWidgetItem *item = Devices_Table->item(row, column); item && !m_running)
                Devices_Table->editItem(item);
            return;
        }
        GuardedCall([this, row] { ConnectRow(row); });
    });
    // A typed new address is stored for the row's device. Text that is not a number, or lies
    // outside 0..255, clears the plan: "abc", "" and "300" each give -1. Items beyond m_rows are
    // ignored.
    connect(Devices_Table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() != kNewColumn || item->row() >= m_rows.size())
            return;
        bool ok = false;
        const int a = item->text().trimmed().toInt(&ok);
        SetNewAddress(item->row(), ok && a >= 0 && a <= 255 ? a : -1);
    });
    connect(NumberFrom_Button, &QPushButton::clicked, this, [this] { GuardedCall([this] { NumberFrom_ButtonClick(); }); });
    connect(Assign_Button, &QPushButton::clicked, this, [this] { GuardedCall([this] { Assign_ButtonClick(); }); });
    connect(SaveList_Button, &QPushButton::clicked, this, [this] {
        const QString path = ChooseFile(true);
        if (!path.isEmpty())
            SaveList(path);
    });
    connect(LoadList_Button, &QPushButton::clicked, this, [this] {
        const QString path = ChooseFile(false);
        if (!path.isEmpty())
            LoadList(path);
    });
    // A scan ends before the program or the main window goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Cancel_ButtonClick(); });
    // Lets eventFilter see the main window's close, so a running scan is cancelled first.
    main->MainWidget()->installEventFilter(this);
    // Sets the initial enabled state: the address range is on, the mask is off.
    UpdateModeControls();
}

// A scan still running when the window is destroyed is told to stop.
TScanWindow::~TScanWindow()
{
    if (m_scanner)
        m_scanner->Cancel();
}

// One window per main window, found as its direct child named "ScanWindow" and created on first
// use.
TScanWindow *TScanWindow::Of(TMainAccess *main)
{
    if (auto *w = main->MainWidget()->findChild<TScanWindow *>(QStringLiteral("ScanWindow"), Qt::FindDirectChildrenOnly))
        return w;
    return new TScanWindow(main);
}

// The main window's close cancels a scan or assignment. The event then passes on unfiltered, so
// the main window still closes.
bool TScanWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainWidget && event->type() == QEvent::Close)
        Cancel_ButtonClick();
    return QWidget::eventFilter(watched, event);
}

// Only a show made by the program refreshes the settings, and never during a run. A spontaneous
// show, such as restoring from minimised, keeps what the user typed.
void TScanWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_running && !event->spontaneous()) {
        // Start from the main window's port and rate.
        ScanPort_Box->setCurrentText(m_main->PortText());
        ScanBr_Box->setCurrentIndex(qBound(0, m_main->PcBaudItem(), 2));
        // A gateway adds its own delay: learned from the answers.
        ScanTimeout_Edit->setText(PortName().startsWith(QLatin1String("tcp://")) ? QStringLiteral("auto")
                                                                                : QString::number(m_main->Sio().Timeout()));
    }
}

// The window only hides on close, so a run is cancelled here rather than left going behind a
// hidden window.
void TScanWindow::closeEvent(QCloseEvent *event)
{
    Cancel_ButtonClick();
    QWidget::closeEvent(event);
}

// The address range applies only to primary mode and the mask only to ID search; during a run both
// are off.
void TScanWindow::UpdateModeControls()
{
    const bool primary = Primary_RadioButton->isChecked();
    From_SpinBox->setEnabled(primary && !m_running);
    To_SpinBox->setEnabled(primary && !m_running);
    Mask_Edit->setEnabled(!primary && !m_running);
}

// The first rate of the choice; for example "2400, 9600, 300" gives 2400. Used for the line check,
// for the site list and as the fallback rate for connecting.
int TScanWindow::ScanBaud() const
{
    return ScanRates().first();
}

// An out-of-range index (for example -1 with no current item) falls to index 1, i.e. 2400.
QList<int> TScanWindow::ScanRates() const
{
    const int i = ScanBr_Box->currentIndex();
    if (i == 3)
        return {2400, 9600, 300};
    if (i == 4)
        return TBusScanner::BaudSearchOrder();
    return {kBauds[i >= 0 && i < 3 ? i : 1]};
}

// Both outputs are reset first, so they hold defined values even on failure. "auto" in any case
// sets autoTimeout; empty text means 0 ms; "150" gives 150 ms. "-5", "70000" or "x" show a message
// and return false.
bool TScanWindow::ScanTimeout(bool *autoTimeout, int *ms) const
{
    const QString t = ScanTimeout_Edit->text().trimmed();
    *autoTimeout = false;
    *ms = 0;
    if (t.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        *autoTimeout = true;
        return true;
    }
    bool ok = false;
    const int v = t.isEmpty() ? 0 : t.toInt(&ok);
    if ((!t.isEmpty() && !ok) || v < 0 || v > 65535) {
        ShowMessage(kCaption, QStringLiteral("The time-out is auto or 0..65535 ms."));
        return false;
    }
    *ms = v;
    return true;
}

// The old scanner is released before m_link is replaced, because a scanner is built on a reference
// to that link. The new link copies the main link's close pause and RTS setting. As an example of
// the auto start window, a learned line delay of 30 ms gives max(100, 110) = 110 ms, and 20 ms
// gives max(100, 90) = 100 ms.
std::unique_ptr<TBusScanner> TScanWindow::NewScanner(const QString &port, int baud)
{
    TMB_Sio &mainLink = m_main->Sio();
    // The scan's own link on the same line; the main link lets go of the port.
    if (mainLink.IsOpen())
        mainLink.Close();
    m_scanner.reset();
    m_link = std::make_unique<TMB_Sio>();
    m_link->ClosePauseMs = mainLink.ClosePauseMs;
    m_link->SetRtsOff(mainLink.RtsOff());
    m_link->SetBaudrate(BaudEnum(baud));
    m_link->SetDeviceName(port);
    auto scanner = std::make_unique<TBusScanner>(*m_link);
    // What the main link learned of the line's delay starts the auto windows.
    if (mainLink.LineDelayMs() > 0)
        scanner->AutoStartMs = std::max(100, 2 * mainLink.LineDelayMs() + 50);
    return scanner;
}

// Sets the scan controls and the main window's controls for a run or its end. The table, "Number
// from..." and "Assign addresses" stay enabled, but their handlers return while m_running is set.
void TScanWindow::SetRunning(bool running)
{
    m_running = running;
    Start_Button->setEnabled(!running);
    Cancel_Button->setEnabled(running);
    SaveList_Button->setEnabled(!running);
    LoadList_Button->setEnabled(!running);
    Primary_RadioButton->setEnabled(!running);
    Secondary_RadioButton->setEnabled(!running);
    ScanPort_Box->setEnabled(!running);
    ScanBr_Box->setEnabled(!running);
    ScanTimeout_Edit->setEnabled(!running);
    LineCheck_Button->setEnabled(!running);
    CheckAddress_SpinBox->setEnabled(!running);
    UpdateModeControls();
    m_main->SetMainControlsEnabled(!running);
}

// Refuses while the main link is busy, with no port, with address 251 or 252, or with a bad
// time-out, and only then builds the scanner.
void TScanWindow::LineCheck_ButtonClick()
{
    if (m_running)
        return;
    const QString port = FreePort(QStringLiteral("Start the line check"), PortName());
    if (port.isEmpty())
        return;
    const int address = CheckAddress_SpinBox->value();
    if (address > 250 && address < 253) {
        ShowMessage(kCaption, QStringLiteral("The check address must be 0..250, 253 or 254."));
        return;
    }
    bool autoTimeout = false;
    int extra = 0;
    if (!ScanTimeout(&autoTimeout, &extra))
        return;
    m_scanner = NewScanner(port, ScanBaud());
    m_scanner->AutoTimeout = autoTimeout;
    m_scanner->ExtraTimeoutMs = extra;
    // The maximum is at least 1, because a 0..0 range would turn the bar into a busy indicator.
    connect(m_scanner.get(), &TBusScanner::progress, this, [this](int done, int total, const QString &current) {
        Scan_ProgressBar->setRange(0, std::max(1, total));
        Scan_ProgressBar->setValue(done);
        if (!current.isEmpty())
            Current_Label->setText(current);
    });
    SetRunning(true);
    LineReport_Memo->clear();
    // The run can outlive the window (for example when the main window is deleted during it), so
    // the pointer is checked before any member is touched again.
    QPointer<TScanWindow> self(this);
    QString failure;
    bool ok = false;
    try {
        ok = m_scanner->CheckLine(address, 5);
    } catch (const EVaCommError &e) {
        failure = e.message();
    }
    // The window is gone, so no member may be used.
    if (!self)
        return;
    SetRunning(false);
    Current_Label->clear();
    if (!failure.isEmpty()) {
        ShowMessage(kCaption, failure);
        return;
    }
    // The report is shown on success or on cancel, marked as cancelled in the second case.
    // Otherwise the last warning, if there is one, explains the failure.
    if (ok || m_scanner->Cancelled())
        LineReport_Memo->setPlainText(QStringLiteral("Line check at address %1, %2 bit/s%3\n")
                                          .arg(address).arg(ScanBaud())
                                          .arg(m_scanner->Cancelled() ? QStringLiteral(" (cancelled)") : QString())
                                      + m_scanner->LineReport().ToText());
    else if (!m_scanner->Warnings().isEmpty())
        ShowMessage(kCaption, m_scanner->Warnings().last());
}

// The port as typed or chosen, without surrounding spaces.
QString TScanWindow::PortName() const { return ScanPort_Box->currentText().trimmed(); }

// Returns an empty name while the main link has a request running, with a message built from
// `start`; "Start the scan" gives "A request is still running. Start the scan when it has ended."
// An empty port also gets a message and comes back empty.
QString TScanWindow::FreePort(const QString &start, const QString &port)
{
    if (m_main->Sio().Busy()) {
        ShowMessage(kCaption, QStringLiteral("A request is still running. %1 when it has ended.").arg(start));
        return {};
    }
    if (port.isEmpty())
        ShowMessage(kCaption, QStringLiteral("Choose the port of the bus."));
    return port;
}

// Also called from closes and from the application's quit, so it does nothing when nothing runs.
// m_assigner is set only during an assignment's Run.
void TScanWindow::Cancel_ButtonClick()
{
    if (m_scanner && m_running)
        m_scanner->Cancel();
    if (m_assigner)
        m_assigner->Cancel(); // after the device being worked on
}

// Checks the inputs before touching the line, so a wrong setting leaves the main link open.
void TScanWindow::Start_ButtonClick()
{
    if (m_running)
        return;
    const QString port = FreePort(QStringLiteral("Start the scan"), PortName());
    if (port.isEmpty())
        return;
    const bool primary = Primary_RadioButton->isChecked();
    // Trimmed, uppercased and padded with F; for example "1234" gives "1234FFFF".
    const QString mask = Mask_Edit->text().trimmed().toUpper().leftJustified(8, QLatin1Char('F'));
    if (primary && From_SpinBox->value() > To_SpinBox->value()) {
        ShowMessage(kCaption, QStringLiteral("The first address must not be above the last."));
        return;
    }
    if (!primary && !TBusScanner::ValidMask(mask)) {
        ShowMessage(kCaption, QStringLiteral("The mask takes 8 hex digits (F: any digit)."));
        return;
    }

    bool autoTimeout = false;
    int extra = 0;
    if (!ScanTimeout(&autoTimeout, &extra))
        return;
    const QList<int> rates = ScanRates();
    // The scanner's link starts at the first rate; ScanPrimaryRates gets the whole list.
    m_scanner = NewScanner(port, rates.first());
    m_scanner->ExtraTimeoutMs = extra;
    m_scanner->AutoTimeout = autoTimeout;

    // Devices appear in the table one by one as the scanner reports them, so the list of the last
    // scan is emptied first.
    m_found.clear();
    QStringList warnings;
    connect(m_scanner.get(), &TBusScanner::progress, this, [this](int done, int total, const QString &current) {
        Scan_ProgressBar->setRange(0, std::max(1, total));
        Scan_ProgressBar->setValue(done);
        if (!current.isEmpty())
            Current_Label->setText(current);
    });
    connect(m_scanner.get(), &TBusScanner::found, this, [this](const TFoundDevice &d) {
        m_found << d;
        ShowRows();
    });
    // Warnings are collected only for this run's summary and message.
    connect(m_scanner.get(), &TBusScanner::warning, this, [&warnings](const QString &text) { warnings << text; });

    SetRunning(true);
    LineReport_Memo->clear();
    Summary_Label->clear();
    Summary_Label->setToolTip(QString());
    // Shows the empty table, or the loaded list without its Missing marks, while the scan runs.
    ShowRows();

    QPointer<TScanWindow> self(this);
    QElapsedTimer clock;
    clock.start();
    QString failure;
    bool ok = false;
    try {
        ok = primary ? m_scanner->ScanPrimaryRates(From_SpinBox->value(), To_SpinBox->value(), rates)
                     : m_scanner->SearchSecondary(mask);
    } catch (const EVaCommError &e) {
        failure = e.message();
    }
    if (!self)
        return;
    const double seconds = double(clock.elapsed()) / 1000.0;
    SetRunning(false);
    if (failure.isEmpty())
        LineReport_Memo->setPlainText(m_scanner->LineReport().ToText());
    // Remembers where this scan ran: assignment, saving and connecting prefer this port and rate
    // over the current boxes. A non-empty m_lastPort also marks that a scan has ended, which
    // enables the Missing marks. With several rates, the first one is recorded.
    m_lastPort = port;
    m_lastBaud = ScanBaud();
    ShowRows();

    // For example 3 devices, 40 requests and 12 selections in 5.2 s of an ID search give "3
    // devices found, 40 requests (12 selections), 5.2 s". Every warning goes into the tooltip, the
    // last one into the text.
    QString summary = QStringLiteral("%1 found, %2 requests").arg(m_found.size() == 1 ? QStringLiteral("1 device")
                                                                    : QStringLiteral("%1 devices").arg(m_found.size()))
                          .arg(m_scanner->RequestsSent());
    if (!primary)
        summary += QStringLiteral(" (%1 selections)").arg(m_scanner->SelectionsSent());
    summary += QStringLiteral(", %1 s").arg(seconds, 0, 'f', 1);
    if (m_scanner->Cancelled())
        summary += QStringLiteral(", cancelled");
    if (!warnings.isEmpty()) {
        summary += QStringLiteral(". ") + warnings.last();
        Summary_Label->setToolTip(warnings.join(QLatin1Char('\n')));
    }
    Summary_Label->setText(summary);
    // After a failure or cancel the label keeps the last position the scanner reported.
    if (ok)
        Current_Label->clear();
    // An exception's message comes first. A warning is shown only when the scan failed without
    // being cancelled.
    if (!failure.isEmpty())
        ShowMessage(kCaption, failure);
    else if (!ok && !m_scanner->Cancelled() && !warnings.isEmpty())
        ShowMessage(kCaption, warnings.last());
}

// With a loaded list, CompareSite merges it with the found devices into marked rows; without one,
// every found device is New.
void TScanWindow::ShowRows()
{
    if (m_haveSaved) {
        m_rows = CompareSite(m_saved.devices, m_found);
    } else {
        m_rows.clear();
        for (const TFoundDevice &d : m_found)
            m_rows << TSiteRow{d, TSiteMark::New};
    }
    // The planned addresses come from m_newAddress by key, so a rebuild never loses them.
    for (TSiteRow &row : m_rows)
        row.device.newAddress = m_newAddress.value(DeviceKey(row.device), -1);
    Devices_Table->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const TSiteRow &row = m_rows.at(r);
        const TFoundDevice &d = row.device;
        QString mark;
        // Missing is only known once a scan has ended; before any scan the list just shows.
        if (m_haveSaved && !(row.mark == TSiteMark::Missing && (m_running || m_lastPort.isEmpty())))
            mark = SiteMarkText(row.mark);
        // A collision row shows only its address, "several devices answer" and its mark; a device
        // found only by ID has no address to show.
        const QStringList cells = d.collision
            ? QStringList{QString::number(d.address), QString(), QString(), QString(), QString(),
                          QStringLiteral("several devices answer"), mark}
            : QStringList{d.address >= 0 ? QString::number(d.address) : QString(), d.id, d.manufacturer, Hex2(d.version),
                          d.mediumText(), d.type, mark};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            // These cells are read-only; ShowPlanCells sets the flags of the plan column itself.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (c == 0 && !d.collision && d.bySelection)
                item->setToolTip(QStringLiteral("Found by ID; connected by selection at 253"));
            Devices_Table->setItem(r, c, item);
        }
        // A baud rate of 0 leaves the cell empty.
        auto *baud = new QTableWidgetItem(d.baud ? QString::number(d.baud) : QString());
        baud->setFlags(baud->flags() & ~Qt::ItemIsEditable);
        Devices_Table->setItem(r, kBaudColumn, baud);
    }
    // The plan cells are drawn after every row exists, because their conflicts compare all rows.
    for (int r = 0; r < m_rows.size(); ++r)
        ShowPlanCells(r);
    Devices_Table->resizeColumnsToContents();
}

// Draws row r's new-address and result cells from m_newAddress and m_result, creating missing
// items. The new-address cell is editable only when the device has a key.
void TScanWindow::ShowPlanCells(int r)
{
    // Items are changed in place: this also runs from the table's own change signal.
    const QSignalBlocker block(Devices_Table);
    // Returns the item at (r, column), creating an empty one when the cell has none, so the texts
    // below always have an item.
    auto cell = [&](int column) {
        QTableWidgetItem *item = Devices_Table->item(r, column);
        if (!item) {
            item = new QTableWidgetItem();
            Devices_Table->setItem(r, column, item);
        }
        return item;
    };
    const TFoundDevice &d = m_rows.at(r).device;
    const QString key = DeviceKey(d);
    QTableWidgetItem *plan = cell(kNewColumn);
    plan->setText(!key.isEmpty() && m_newAddress.value(key, -1) >= 0 ? QString::number(m_newAddress.value(key)) : QString());
    plan->setFlags(key.isEmpty() ? plan->flags() & ~Qt::ItemIsEditable : plan->flags() | Qt::ItemIsEditable);
    const QStringList conflicts = Conflicts(r);
    // Any conflict fills the tooltip, one per line, and colours the cell red; with none, the
    // tooltip gives the allowed range and the default colours return.
    plan->setToolTip(conflicts.isEmpty() ? QStringLiteral("New primary address (0..250)") : conflicts.join(QLatin1Char('\n')));
    plan->setBackground(conflicts.isEmpty() ? QBrush() : QBrush(QColor(0xFF, 0xC8, 0xC8)));
    plan->setForeground(conflicts.isEmpty() ? QBrush() : QBrush(QColor(0xB0, 0x00, 0x00)));
    QTableWidgetItem *result = cell(kResultColumn);
    result->setText(m_result.value(key));
    result->setFlags(result->flags() & ~Qt::ItemIsEditable);
}

// Stores or, for a negative value, removes the planned address of a row's device. Rows out of
// range and collision rows are ignored.
void TScanWindow::SetNewAddress(int row, int newAddress)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QString key = DeviceKey(m_rows.at(row).device);
    if (key.isEmpty())
        return;
    if (newAddress < 0)
        m_newAddress.remove(key);
    else
        m_newAddress.insert(key, newAddress);
    m_rows[row].device.newAddress = newAddress;
    for (int r = 0; r < m_rows.size(); ++r)
        ShowPlanCells(r); // a change can make or end a conflict of another row
}

// Builds the address plan from the rows in table order and indexes plan.rows by table row. After a
// scan, rows marked Missing are left without a new address.
TAddressPlan TScanWindow::Plan() const
{
    QList<TFoundDevice> devices;
    QList<int> newAddresses;
    for (const TSiteRow &row : m_rows) {
        devices << row.device;
        newAddresses << m_newAddress.value(DeviceKey(row.device), -1);
    }
    TAddressPlan plan = PlanFromDevices(devices, newAddresses);
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).mark == TSiteMark::Missing && !m_lastPort.isEmpty())
            plan.rows[i].newAddress = -1; // not on the bus any more
    return plan;
}

// The whole plan is rebuilt for each call, so redrawing every row builds it once per row.
QStringList TScanWindow::Conflicts(int row) const { return PlanConflicts(Plan(), row, m_found); }

// ::NumberFrom names the free function, which this member of the same name would otherwise hide.
// Its results are written back to m_newAddress by key, and collision rows are skipped.
void TScanWindow::NumberFrom(int start, bool byId)
{
    TAddressPlan plan = Plan();
    ::NumberFrom(&plan, start, byId);
    for (int r = 0; r < plan.rows.size(); ++r) {
        const QString key = DeviceKey(m_rows.at(r).device);
        if (key.isEmpty())
            continue;
        if (plan.rows.at(r).newAddress >= 0)
            m_newAddress.insert(key, plan.rows.at(r).newAddress);
        else
            m_newAddress.remove(key);
        m_rows[r].device.newAddress = plan.rows.at(r).newAddress;
    }
    for (int r = 0; r < m_rows.size(); ++r)
        ShowPlanCells(r);
}

// The start defaults to 1; order index 1 numbers the devices sorted by ID.
void TScanWindow::NumberFrom_ButtonClick()
{
    if (m_running)
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("NumberFromDialog"));
    dialog.setWindowTitle(QStringLiteral("Number from"));
    auto *form = new QFormLayout(&dialog);
    auto *start = new QSpinBox(&dialog);
    start->setObjectName(QStringLiteral("NumberStart_SpinBox"));
    start->setRange(0, 250);
    start->setValue(1);
    ctl::SetHint(start, QStringLiteral("New address of the first device"));
    QComboBox *order = ctl::ComboBox(&dialog, QStringLiteral("NumberOrder_Box"),
                                     {QStringLiteral("in table order"), QStringLiteral("sorted by ID")},
                                     QStringLiteral("Order in which the devices get their addresses"));
    form->addRow(QStringLiteral("&Start:"), start);
    form->addRow(QStringLiteral("&Order:"), order);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("NumberOk_Button"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("NumberCancel_Button"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // NumberFrom runs only when the dialog is accepted.
    if (dialog.exec() == QDialog::Accepted)
        NumberFrom(start->value(), order->currentIndex() == 1);
}

// A plan that cannot be turned into moves gives its error as the only line.
QStringList TScanWindow::AssignPreviewLines() const
{
    const TAddressPlan plan = Plan();
    QList<TAssignMove> moves;
    QStringList notes;
    QString error;
    if (!PlanMoves(plan, m_found, &moves, &notes, &error))
        return {error};
    return AssignPreview(plan, moves, notes, false);
}

void TScanWindow::Assign_ButtonClick()
{
    if (m_running)
        return;
    // Checks the plan in this order: conflicts, then the moves, then that something is to move,
    // then a free port, then the user's confirmation. Each failed check stops with a message.
    TAddressPlan plan = Plan();
    for (int r = 0; r < plan.rows.size(); ++r)
        plan.setResult(r, QString()); // the window runs every planned row again
    QStringList problems;
    for (int r = 0; r < plan.rows.size(); ++r)
        for (const QString &c : Conflicts(r))
            problems << QStringLiteral("ID %1: %2").arg(plan.rows.at(r).id, c);
    if (!problems.isEmpty()) {
        ShowMessage(kCaption, QStringLiteral("The plan has conflicts:\n") + problems.join(QLatin1Char('\n')));
        return;
    }
    QList<TAssignMove> moves;
    QStringList notes;
    QString error;
    if (!PlanMoves(plan, m_found, &moves, &notes, &error)) {
        ShowMessage(kCaption, error);
        return;
    }
    if (moves.isEmpty()) {
        ShowMessage(kCaption, QStringLiteral("No device has a new address: type them in the column \"New address\" or use \"Number from...\"."));
        return;
    }
    // Prefers the port of the last scan, where the devices were found.
    const QString port = FreePort(QStringLiteral("Start"), m_lastPort.isEmpty() ? PortName() : m_lastPort);
    if (port.isEmpty())
        return;
    TMB_Sio &mainLink = m_main->Sio();
    if (!AskYesNo(QStringLiteral("Assign addresses"),
                  QStringLiteral("These devices get their new primary addresses, one after the other:\n\n")
                      + AssignPreview(plan, moves, notes, false).join(QLatin1Char('\n')) + QStringLiteral("\n\nStart?")))
        return;

    // Like NewScanner, the main link lets go of the port. The new link keeps it open between
    // requests, sends without a command delay, and takes the main link's retries and time-out.
    if (mainLink.IsOpen())
        mainLink.Close();
    m_scanner.reset();
    m_link = std::make_unique<TMB_Sio>();
    m_link->ClosePauseMs = mainLink.ClosePauseMs;
    m_link->SetRtsOff(mainLink.RtsOff());
    m_link->SetCommandDelay(0);
    m_link->SetKeepOpen(true);
    m_link->SetRetries(mainLink.Retries());
    m_link->SetTimeout(mainLink.Timeout());
    m_link->SetBaudrate(BaudEnum(m_lastPort.isEmpty() ? ScanBaud() : m_lastBaud));
    m_link->SetDeviceName(port);
    // The assigner lives on the stack for this call; m_assigner lets Cancel_ButtonClick reach it
    // until the run ends.
    TAddressAssigner assigner(*m_link);
    m_assigner = &assigner;
    assigner.OnProgress = [this](const QString &current) { Current_Label->setText(current); };
    int results = 0;
    const int total = int(moves.size());
    Scan_ProgressBar->setRange(0, total);
    Scan_ProgressBar->setValue(0);
    // Each result is stored under the row's device key and redrawn at once; the progress never
    // passes the number of moves.
    assigner.OnResult = [&](int row, const QString &result) {
        m_result.insert(DeviceKey(m_rows.at(row).device), result);
        Scan_ProgressBar->setValue(std::min(total, ++results));
        ShowPlanCells(row);
    };
    // Unlike SetRunning, this disables Start, "Assign addresses" and "Number from..." and leaves
    // the scan settings alone.
    m_running = true;
    Start_Button->setEnabled(false);
    Assign_Button->setEnabled(false);
    NumberFrom_Button->setEnabled(false);
    Cancel_Button->setEnabled(true);
    m_main->SetMainControlsEnabled(false);

    QPointer<TScanWindow> self(this);
    QString failure;
    try {
        // A failed run becomes an error message only when it was not cancelled.
        if (!assigner.Run(&plan, m_found, &error) && !assigner.Cancelled())
            failure = error;
    } catch (const EVaCommError &e) {
        failure = e.message();
    }
    // The window is gone, so neither the assigner pointer nor the link may be touched.
    if (!self)
        return;
    m_assigner = nullptr;
    // The link was kept open for the whole run and is closed here so the main window can have the
    // port.
    if (m_link->IsOpen())
        m_link->Close();
    m_running = false;
    m_main->SetMainControlsEnabled(true);
    Start_Button->setEnabled(true);
    Assign_Button->setEnabled(true);
    NumberFrom_Button->setEnabled(true);
    Cancel_Button->setEnabled(false);
    // The table shows where the devices are now.
    for (TFoundDevice &d : m_found)
        for (const TPlanRow &row : plan.rows)
            if (!d.collision && row.id == d.id && row.manufacturer == d.manufacturer && row.address >= 0)
                d.address = row.address;
    ShowRows();
    // Shows the assigner's counts of done and failed devices, plus a cancel note.
    Summary_Label->setText(QStringLiteral("Addresses: %1 done, %2 failed%3")
                               .arg(assigner.Done())
                               .arg(assigner.Failed())
                               .arg(assigner.Cancelled() ? QStringLiteral(", cancelled") : QString()));
    Current_Label->clear();
    if (!failure.isEmpty())
        ShowMessage(kCaption, failure);
}

// Uses the port and rate of the last scan, or the current choice before any scan. After a scan,
// devices marked Missing are not written.
TSiteList TScanWindow::CurrentList() const
{
    TSiteList list;
    list.port = m_lastPort.isEmpty() ? PortName() : m_lastPort;
    list.baud = m_lastPort.isEmpty() ? ScanBaud() : m_lastBaud;
    for (const TSiteRow &row : m_rows)
        if (!(row.mark == TSiteMark::Missing && !m_lastPort.isEmpty()))
            list.devices << row.device;
    return list;
}

// Writes the list as UTF-8 CSV. A failed open, a short write or a failed flush each show a message
// and return false.
bool TScanWindow::SaveList(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ShowMessage(kCaption, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    const QByteArray bytes = SiteListToCsv(CurrentList()).toUtf8();
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        ShowMessage(kCaption, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

// Tries the text as a site list first and then as an address plan. When neither fits, the site
// list's parse error is shown.
bool TScanWindow::LoadList(const QString &path)
{
    if (m_running)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowMessage(kCaption, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
        return false;
    }
    TSiteList list;
    QString error;
    const QString text = QString::fromUtf8(f.readAll());
    TAddressPlan plan;
    if (SiteListFromCsv(text, &list, &error)) {
        // Planned addresses from the file are added to those already held; none are removed.
        for (const TFoundDevice &d : list.devices)
            if (d.newAddress >= 0)
                m_newAddress.insert(DeviceKey(d), d.newAddress);
    } else if (QString planError; PlanFromCsv(text, &plan, &planError)) {
        // A plan of IDs (and new addresses): its devices are found by their ID
        // when the addresses are assigned; what the plan leaves out matches any.
        list = TSiteList{PortName(), ScanBaud(), {}};
        for (const TPlanRow &row : plan.rows) {
            // A plan row without an ID cannot be found on the bus and is skipped.
            if (row.id.isEmpty())
                continue;
            TFoundDevice d;
            d.address = row.address;
            d.id = row.id;
            d.manufacturer = row.manufacturer;
            // A version or medium the plan leaves out becomes 0xFF. The device is marked as found
            // by selection, so ConnectRow selects it by its ID.
            d.version = uint8_t(row.version >= 0 ? row.version : 0xFF);
            d.medium = uint8_t(row.medium >= 0 ? row.medium : 0xFF);
            d.bySelection = true;
            list.devices << d;
            if (row.newAddress >= 0)
                m_newAddress.insert(DeviceKey(d), row.newAddress);
        }
    } else {
        ShowMessage(kCaption, QStringLiteral("%1: %2").arg(path, error));
        return false;
    }
    m_saved = list;
    m_haveSaved = true;
    // The loaded list is shown as before a scan: nothing found, and no Missing marks until the
    // next scan ends.
    m_found.clear();
    m_lastPort.clear();
    if (!list.port.isEmpty())
        ScanPort_Box->setCurrentText(list.port);
    // Only the three single rates can be matched; any other rate leaves the box unchanged.
    for (int i = 0; i < 3; ++i)
        if (kBauds[i] == list.baud)
            ScanBr_Box->setCurrentIndex(i);
    Summary_Label->setText(QStringLiteral("%1 devices in the list; start a scan to compare.").arg(list.devices.size()));
    ShowRows();
    return true;
}

// Points the main window at the row's device and connects. Refused during a run or for a bad row;
// a collision gets a message, a busy main link returns silently.
void TScanWindow::ConnectRow(int row)
{
    if (m_running || row < 0 || row >= m_rows.size())
        return;
    const TFoundDevice d = m_rows.at(row).device;
    if (d.collision) {
        ShowMessage(kCaption, QStringLiteral("Several devices answer at address %1: search them by ID.").arg(d.address));
        return;
    }
    if (m_main->Sio().Busy())
        return;
    // The main window takes the scan's port and baud rate.
    const QString port = m_lastPort.isEmpty() ? PortName() : m_lastPort;
    // The device's own rate wins; without one, the last scan's rate, or the current choice before
    // any scan.
    const int baud = d.baud > 0 ? d.baud : m_lastPort.isEmpty() ? ScanBaud() : m_lastBaud;
    if (m_main->PortText().trimmed() != port)
        m_main->ChoosePort(port);
    for (int i = 0; i < 3; ++i)
        if (kBauds[i] == baud && m_main->PcBaudItem() != i)
            m_main->ChoosePcBaud(i);
    // Connecting by primary address needs the device to have been found by address and to not
    // share its address with another row.
    bool byAddress = !d.bySelection;
    for (int r = 0; r < m_rows.size() && byAddress; ++r)
        if (r != row && m_rows.at(r).device.address == d.address)
            byAddress = false; // shared with another device
    if (!byAddress) {
        // Select the device by its ID (hex digits as they are), then connect at 253.
        const QByteArray id = QByteArray::fromHex(d.id.toLatin1());
        if (id.size() != 4)
            return;
        TMB_Sio &sio = m_main->Sio();
        m_main->PreparePort(true);
        m_main->SetBusy(true);
        sio.RxAllHex.clear();
        sio.RxFrameHex.clear();
        // The bytes go last first; for example ID "12345678" gives bytes 12 34 56 78, sent as 78,
        // 56, 34, 12.
        sio.SndSelect(uint8_t(id[3]), uint8_t(id[2]), uint8_t(id[1]), uint8_t(id[0]));
        m_main->LogTransmitFrame();
        m_main->LogReceiveFrame();
        m_main->CheckLinkResult();
        m_main->SetBusy(false);
        // If the selection failed there is no selected device to talk to at 253.
        if (sio.Status() != LinkStatus::Ok)
            return;
        // The selected device is then reached at address 253.
        m_main->SetAddressText(QStringLiteral("253"));
    } else {
        m_main->SetAddressText(QString::number(d.address));
    }
    m_main->ConnectToMeter();
}

// A click finds or creates the main window's scan window and brings it to the front.
QPushButton *ScanBusButton(QWidget *parent, TMainAccess *main)
{
    QPushButton *b = ctl::Button(parent, QStringLiteral("ScanBus_Button"), QStringLiteral("Scan bus..."),
                                 QStringLiteral("Find every device on the bus (primary scan or ID search)"));
    QObject::connect(b, &QPushButton::clicked, main->MainWidget(), [main] {
        TScanWindow *w = TScanWindow::Of(main);
        w->show();
        w->raise();
        w->activateWindow();
    });
    return b;
}
