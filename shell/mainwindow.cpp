/*
 * Builds and runs the main window TForm1: a tab control of forty page sheets, the port, rate and
 * address controls, the identity fields and the log. It owns the link object MB_Sio and the
 * secondary windows, and it serves the pages and the satellite windows through one request
 * bracket: ValidateReadAddress or ValidateWriteAddress, PreparePort, SetBusy, a send on MB_Sio,
 * LogTransmitFrame and LogReceiveFrame, then CheckLinkResult. Page families are built on first
 * need, and page code registers handlers by name and decoders by sheet, which CallHandler and
 * Decode run. Settings are read once in ApplySettings at start-up, and the link settings are
 * written back in FormClose.
 */
#include "shell/mainwindow.h"

#include "link/guard.h"
#include "link/mb_sio.h"
#include "ui/writecheck.h"
#include "codec/codecs.h"
#include "ui/controls.h"
#include "shell/display.h"
#include "shell/forms.h"
#include "shell/idselect.h"
#include "shell/linetools.h"
#include "shell/maker.h"
#include "shell/pageregistry.h"
#include "ui/msgbox.h"
#include "shell/recordsview.h"
#include "shell/scanwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace {

// The one main window that ReportException reaches. The constructor sets it before anything can
// fail, and the destructor clears it only while it still points to that window.
TForm1 *g_instance = nullptr;

// Br_Box and MBr_Box share these items, so an item index means the same rate in both boxes: 0 is
// 300, 1 is 2400 and 2 is 9600 bit/s. The leading blanks pad the numbers to one width.
const QStringList kBaudItems = {QStringLiteral("  300"), QStringLiteral(" 2400"), QStringLiteral(" 9600")};


// The log's dump line: two upper-case hex digits and a blank for each byte.
QString Dump(const uint8_t *data, int len)
{
    return FrameAssembler::Hex(QByteArray(reinterpret_cast<const char *>(data), len));
}

} // namespace

// Every button that starts a transaction on any page, plus the connect button.
// ---------------------------------------------------------------------------
// Construction

TForm1::TForm1(const QString &iniFileName, QWidget *parent, TPageBuild build)
    : QMainWindow(parent), m_settings(iniFileName), m_pageBuild(build)
{
    // One flag per page family, all false at first. BuildFamily, EnsureTabBuilt and IsTabBuilt
    // index it by the family's position in PageFamilies().
    m_familyBuilt.fill(false, int(PageFamilies().size()));
    setObjectName(QStringLiteral("TForm1"));
    // Set before BuildControls and FormCreate, so an exception reported while they run already
    // reaches this window through ReportException.
    g_instance = this;
    // The info page's link labels open their addresses only through this function member; by
    // default it hands them to QDesktopServices.
    OpenUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    // BuildControls must run first, because FormCreate sets the check boxes, the address field and
    // the rate boxes it creates and connects to PageControl1.
    BuildControls();
    FormCreate();
}

TForm1::~TForm1()
{
    // The secondary windows have no parent (see CreateForms), so Qt does not delete them with the
    // main window; the destructor deletes whatever AttachForms handed over.
    delete m_form6;
    delete m_form5;
    delete m_form4;
    delete m_form3;
    delete m_form2;
    if (g_instance == this)
        g_instance = nullptr;
}

TForm1 *TForm1::Instance() { return g_instance; }

// Takes over the secondary windows, which the destructor deletes. Until this runs the pointers are
// null; ShowList, ShowListWithChart, IDG_ButtonClick and closeEvent check for that, and Form
// returns them as they are.
void TForm1::AttachForms(TForm2 *f2, TForm3 *f3, TForm4 *f4, TForm5 *f5, TForm6 *f6)
{
    m_form2 = f2;
    m_form3 = f3;
    m_form4 = f4;
    m_form5 = f5;
    m_form6 = f6;
}

// The main window is created first because TForm6 needs it as its TMainAccess, both for centring
// and for the link. Every window is top-level, and only the main window is returned; it owns the
// others.
TForm1 *CreateForms(const QString &iniFileName, TPageBuild build)
{
    auto *f1 = new TForm1(iniFileName, nullptr, build);
    auto *f2 = new TForm2();
    auto *f3 = new TForm3();
    auto *f4 = new TForm4();
    auto *f5 = new TForm5();
    auto *f6 = new TForm6(f1);
    f1->AttachForms(f2, f3, f4, f5, f6);
    return f1;
}

void TForm1::BuildControls()
{
    // The central widget holds every page and control. SetMainControlsEnabled disables it as a
    // whole, and FindBaudRate walks its children.
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Panel1"));
    setCentralWidget(central);
    auto *vbox = new QVBoxLayout(central);
    vbox->setContentsMargins(4, 4, 4, 0);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setUsesScrollButtons(true);
    // Forty sheets named TabSheet1..TabSheet40. m_tabs[i] holds sheet i+1, which TabSheet(n) maps
    // back for n from 1 to 40.
    for (int i = 0; i < 40; ++i) {
        auto *page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        m_tabs[i] = page;
        PageControl1->addTab(page, TabCaption(i + 1));
    }
    // Pages with a hint show it over the page and over its tab.
    const QPair<int, const char *> tabHints[] = {
        {0, "Summary of supported meters"}, {1, "Heat meter"}, {2, "Pulse counter 1"}, {3, "Pulse counter 2"}};
    // The index serves both as a position in m_tabs and as a tab index; right after creation the
    // two agree, with index 0 being TabSheet1.
    for (const auto &[index, hint] : tabHints) {
        ctl::SetHint(m_tabs[index], QString::fromLatin1(hint));
        PageControl1->setTabToolTip(index, QString::fromLatin1(hint));
    }
    vbox->addWidget(PageControl1, 1);

    // Port and link controls.
    auto *grid = new QGridLayout();
    vbox->addLayout(grid);
    // COM1..COM32 always come first and in order, so SelectStoredPort can choose "COMn" by index
    // n-1. Ports the system reports under other names, such as device paths, are appended after
    // them, each once.
    QStringList ports;
    for (int i = 1; i <= 32; ++i)
        ports << QStringLiteral("COM%1").arg(i);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        if (!ports.contains(info.systemLocation()))
            ports << info.systemLocation();
    Comport_Box = ctl::ComboBox(central, QStringLiteral("Comport_Box"), ports);
    Comport_Box->setEditable(true);
    Comport_Box->setInsertPolicy(QComboBox::NoInsert);
    Br_Box = ctl::ComboBox(central, QStringLiteral("Br_Box"), kBaudItems);
    COM_Open_CheckBox = ctl::CheckBox(central, QStringLiteral("COM_Open_CheckBox"),
                                      QStringLiteral("Com-Port exclusive"),
                                      QStringLiteral("Open Com-Port exclusive"));
    Opto_CheckBox = ctl::CheckBox(central, QStringLiteral("Opto_CheckBox"), QStringLiteral("Z&VEI optical mode"),
                                  QStringLiteral("Communication by optical head (only at 2400 baud !)"));
    MDK_CheckBox = ctl::CheckBox(central, QStringLiteral("MDK_CheckBox"), QStringLiteral("MDK (Sensus)"),
                                 QStringLiteral("Inductive Head (MDK, Sensus)"));
    auto *portLabel = ctl::Label(central, QStringLiteral("Comport_Label"), QStringLiteral("Port:"));
    auto *brLabel = ctl::Label(central, QStringLiteral("Br_Label"), QStringLiteral("Baudrate:"));
    grid->addWidget(portLabel, 0, 0);
    grid->addWidget(Comport_Box, 0, 1, 1, 2);
    grid->addWidget(brLabel, 0, 3);
    grid->addWidget(Br_Box, 0, 4);
    grid->addWidget(COM_Open_CheckBox, 0, 5);
    grid->addWidget(Opto_CheckBox, 0, 6);
    grid->addWidget(MDK_CheckBox, 0, 7);

    // Address, selection, device baud rate, connect.
    auto *mbusLabel = ctl::Label(central, QStringLiteral("MBus_Label"), QStringLiteral("M-Bus"));
    auto *adrLabel = ctl::Label(central, QStringLiteral("PPAdrG_Label"), QStringLiteral("&Address:"));
    // ValidateAddress skips leading blanks in this field's text before it reads the digits.
    PPAdrG_MaskEdit = ctl::MaskEdit(central, QStringLiteral("PPAdrG_MaskEdit"), QStringLiteral("!999;1; "),
                                    QStringLiteral("Primary address for confguration (254)"));
    PPAdrG_MaskEdit->setMaximumWidth(60);
    adrLabel->setBuddy(PPAdrG_MaskEdit);
    IDG_Button = ctl::Button(central, QStringLiteral("IDG_Button"), QStringLiteral("&S"));
    IDG_Button->setMaximumWidth(32);
    auto *newLabel = ctl::Label(central, QStringLiteral("MBr_Label1"), QStringLiteral("&New M-Bus"));
    auto *newLabel2 = ctl::Label(central, QStringLiteral("MBr_Label2"), QStringLiteral("Baudrate:"));
    MBr_Box = ctl::ComboBox(central, QStringLiteral("MBr_Box"), kBaudItems,
                            QStringLiteral("Set new baudrate in M-Bus device"));
    newLabel->setBuddy(MBr_Box);
    Verbindung_Button = ctl::Button(central, QStringLiteral("Verbindung_Button"), QStringLiteral("Connec&t to meter"),
                                    QStringLiteral("Read and identify the device"));
    RAW_CheckBox = ctl::CheckBox(central, QStringLiteral("RAW_CheckBox"), QStringLiteral("Autom&. readout"));
    grid->addWidget(mbusLabel, 1, 0);
    grid->addWidget(adrLabel, 1, 1);
    auto *adrBox = new QHBoxLayout();
    adrBox->addWidget(PPAdrG_MaskEdit);
    adrBox->addWidget(IDG_Button);
    grid->addLayout(adrBox, 1, 2);
    grid->addWidget(newLabel, 1, 3);
    auto *newBox = new QHBoxLayout();
    newBox->addWidget(newLabel2);
    newBox->addWidget(MBr_Box);
    // FindBaudButton creates and connects its button itself, so it gets no connection below.
    newBox->addWidget(FindBaudButton(central, this));
    grid->addLayout(newBox, 1, 4);
    grid->addWidget(Verbindung_Button, 1, 5, 1, 2);
    grid->addWidget(RAW_CheckBox, 1, 7);

    // Identity fields.
    auto identity = [&](const QString &name, const QString &caption, int col) {
        auto *label = ctl::Label(central, name + QStringLiteral("_Label"), caption);
        auto *edit = ctl::Edit(central, name);
        edit->setReadOnly(true);
        // NoFocus keeps the read-only identity fields out of the tab order, and FindBaudRate also
        // leaves widgets without a focus policy enabled.
        edit->setFocusPolicy(Qt::NoFocus);
        label->setBuddy(edit);
        grid->addWidget(label, 2, col);
        grid->addWidget(edit, 2, col + 1);
        return edit;
    };
    Hersteller_Edit = identity(QStringLiteral("Hersteller_Edit"), QStringLiteral("Manufact.:"), 0);
    Generation_Edit = identity(QStringLiteral("Generation_Edit"), QStringLiteral("Generation:"), 2);
    Typ_Edit = identity(QStringLiteral("Typ_Edit"), QStringLiteral("Type:"), 4);
    Status_Edit = identity(QStringLiteral("Status_Edit"), QStringLiteral("State:"), 6);
    grid->setColumnStretch(8, 1); // controls keep their natural widths

    // Log, progress, exit.
    Memo1 = new QPlainTextEdit(central);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ctl::SetHint(Memo1, QStringLiteral("Window for communication log"));
    Memo1->setMinimumHeight(90);
    vbox->addWidget(Memo1);
    InstallLogInspection(Memo1, this); // double-click a telegram: inspector
    auto *bottom = new QHBoxLayout();
    ClearMemo1_Button = ctl::Button(central, QStringLiteral("ClearMemo1_Button"), QStringLiteral("Erase &log"),
                                    QStringLiteral("Erases the contents of the log window"));
    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    BitBtn1 = ctl::Button(central, QStringLiteral("BitBtn1"), QStringLiteral("E&xit"));
    bottom->addWidget(ClearMemo1_Button);
    // Both buttons are built and connected by RecordsViewButton and ScanBusButton themselves.
    bottom->addWidget(RecordsViewButton(central, this));
    bottom->addWidget(ScanBusButton(central, this));
    bottom->addWidget(ProgressBar1, 1);
    bottom->addWidget(BitBtn1);
    vbox->addLayout(bottom);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);

    // A single-shot precise timer whose timeout only sets WaitDone (Timer_GlobalTimer). WaitMs
    // starts it with the wait's length, and FormClose stops it.
    Timer_Global = new QTimer(this);
    Timer_Global->setObjectName(QStringLiteral("Timer_Global"));
    Timer_Global->setTimerType(Qt::PreciseTimer);
    Timer_Global->setSingleShot(true);

    // Both calls must come before the connections below. They create EN1434_Button and the optical
    // ID buttons and check boxes that on() connects, and a null sender would leave those handlers
    // unconnected.
    BuildInfoPage();
    BuildOpticalIdControls();

    // Handlers. Each runs guarded: an exception that escapes it is reported
    // by HandleException and the program goes on.
    auto on = [this](auto *sender, auto signal, void (TForm1::*handler)()) {
        // Each handler is a member function without arguments, so the signal's own arguments, such
        // as the toggled state or the activated index, are dropped and the handler reads its
        // control's state itself.
        connect(sender, signal, this, [this, handler] { GuardedCall([this, handler] { (this->*handler)(); }); });
    };
    on(Verbindung_Button, &QPushButton::clicked, &TForm1::Verbindung_ButtonClick);
    // activated fires only when the user chooses an item, not on setCurrentIndex. So
    // SelectStoredPort and ChoosePort change the index without running Comport_BoxChange, and
    // ChoosePort calls it itself.
    on(Comport_Box, &QComboBox::activated, &TForm1::Comport_BoxChange);
    // A typed port name (device path, tcp://host:port) is taken when the
    // typing ends and the name differs from the one in use.
    connect(Comport_Box->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // Comparing with the link's current name avoids running Comport_BoxChange, which closes an
        // open port, when the typing left the name as it was.
        if (Comport_Box->currentText().trimmed() != MB_Sio->DeviceName())
            GuardedCall([this] { Comport_BoxChange(); });
    });
    // As with Comport_Box, FormCreate's setCurrentIndex(1) on either rate box runs neither
    // Br_BoxChange nor MBr_BoxChange.
    on(Br_Box, &QComboBox::activated, &TForm1::Br_BoxChange);
    on(MBr_Box, &QComboBox::activated, &TForm1::MBr_BoxChange);
    // The CS/M-Bus page's rate box runs the PC rate handler by this name.
    RegisterHandler(QStringLiteral("Br_BoxChange"), [this] { GuardedCall([this] { Br_BoxChange(); }); });
    // Unlike activated, toggled also fires on setChecked. When ApplySettings checks
    // COM_Open_CheckBox, this handler opens the port, and FormCreate's setChecked(false) on the ID
    // boxes runs their handlers only if the state changes.
    on(COM_Open_CheckBox, &QCheckBox::toggled, &TForm1::COM_Open_CheckBoxClick);
    on(Opto_CheckBox, &QCheckBox::toggled, &TForm1::Opto_CheckBoxClick);
    on(MDK_CheckBox, &QCheckBox::toggled, &TForm1::MDK_CheckBoxClick);
    on(IDG_Button, &QPushButton::clicked, &TForm1::IDG_ButtonClick);
    on(ClearMemo1_Button, &QPushButton::clicked, &TForm1::ClearMemo1_ButtonClick);
    on(EN1434_Button, &QPushButton::clicked, &TForm1::EN1434_ButtonClick);
    on(Timer_Global, &QTimer::timeout, &TForm1::Timer_GlobalTimer);
    on(IDOSSEnable_Button, &QPushButton::clicked, &TForm1::IDOSSEnable_ButtonClick);
    // These two buttons and Verbindung_Button are then marked as actions: the buttons that
    // EnableAllControls turns back on after a failed request.
    on(IDOkSSEnable_Button, &QPushButton::clicked, &TForm1::IDOkSSEnable_ButtonClick);
    for (QPushButton *b : {Verbindung_Button, IDOSSEnable_Button, IDOkSSEnable_Button})
        ctl::MarkAction(b);
    on(IDOEna_CheckBox, &QCheckBox::toggled, &TForm1::IDOEna_CheckBoxClick);
    on(IDOkEna_CheckBox, &QCheckBox::toggled, &TForm1::IDOkEna_CheckBoxClick);
    // Exit goes through close(), so closeEvent and FormClose run just as for the window's own
    // close button.
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);

    ctl::InstallSelectAllOnClick();

    resize(820, 700);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void TForm1::FormCreate()
{
    // 1. Exceptions that escape an event handler reach HandleException
    //    (GuardedCall around every handler, TApplication::notify as the
    //    last resort; both report to Instance()).
    SetExceptionReporter([](const QString &message) { ReportException(message); });
    // 2. The link object.
    MB_Sio = new TMB_Sio(this);
    MB_Sio->setObjectName(QStringLiteral("MB_Sio"));
    // The link starts with wake-up off, RTS not held off and keep-open off; Opto_CheckBoxClick,
    // MDK_CheckBoxClick and COM_Open_CheckBoxClick change these later.
    MB_Sio->SetWakeUpFirst(false);
    MB_Sio->SetRtsOff(false);
    MB_Sio->SetKeepOpen(false);
    // Input that came while no request waited for it is dropped by the link
    // and shown here once for each stretch.
    connect(MB_Sio, &TMB_Sio::strayData, this, [this](const QString &hex) {
        AppendLog(QStringLiteral("Stray data:"));
        AppendLog(hex);
    });
    // The status-bar label follows MB_Sio's lineDelayChanged signal, so it can only be installed
    // after the link exists.
    InstallLineDelayDisplay(this);
    // 3. The short date format "dd.mm.yy" with the system's separator lives in
    //    codec/separators.h (read from the locale by the date codecs).

    // The pages (or none yet: each is built when first needed and then gets
    // the keywords below).
    if (m_pageBuild == TPageBuild::AtStart)
        for (int i = 0; i < m_familyBuilt.size(); ++i)
            m_familyBuilt[i] = true;
    // With AtStart every family is marked built before CreateAllPages runs, so BuildFamily later
    // returns at once and no family is built twice. Otherwise the flags stay false and each family
    // is built on its first use.
    if (m_pageBuild == TPageBuild::AtStart)
        CreateAllPages(*this, this);
    // A tab the user brings up shows its page. Checked once the event at hand
    // is done: hiding every tab moves the current one along the row first.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
            const int index = PageControl1->currentIndex();
            // When no tab is current or the current one is hidden, nothing is built.
            if (index < 0 || !PageControl1->isTabVisible(index))
                return;
            // The sheet number is the widget's position in m_tabs plus one, found by pointer, so
            // it does not depend on the tab's index.
            const auto it = std::find(m_tabs.begin(), m_tabs.end(), PageControl1->widget(index));
            if (it != m_tabs.end())
                EnsureTabBuilt(int(it - m_tabs.begin()) + 1);
        });
    });
    // Edited fields are followed from the start, for the write evidence
    // (pages built later are followed when they are built).
    for (int i = 0; i < PageControl1->count(); ++i)
        writecheck::Watch(PageControl1->widget(i));

    // 4. M4 expert buttons hidden (with the keywords, 7.).
    // 5. The settings file.
    IniFileName = m_settings.FileName();
    // 6.-12.
    ApplySettings();
    // 13., 14.
    HideAllPages();
    // After HideAllPages only the Info sheet is visible and in front; ShowTab first builds sheet
    // 1's family, if it has one.
    ShowTab(1, true);
    // 15.
    IDOEna_CheckBox->setChecked(false);
    // Manual ID input starts off on both optical pages: the boxes are unchecked and the ID fields
    // stay disabled until IDOEna_CheckBoxClick or IDOkEna_CheckBoxClick enables them.
    IDOkEna_CheckBox->setChecked(false);
    IDOpto_MaskEdit->setEnabled(false);
    IDOptok_MaskEdit->setEnabled(false);
    // 16.
    m_currentAddress = 254;
    // The stored address and the field's text both start at 254; ValidateAddress reads the field
    // again before each request.
    ctl::SetMasked(PPAdrG_MaskEdit, QStringLiteral("254"));
    // 17.
    Br_Box->setCurrentIndex(1);
    // Both rate boxes show 2400 bit/s. setCurrentIndex emits no activated, so nothing is sent to a
    // device and the link's rate is left untouched here.
    MBr_Box->setCurrentIndex(1);
}

void TForm1::ApplySettings()
{
    // 6. Read once.
    const QList<QString> v = m_settings.ReadAll({{QStringLiteral("Port"), QStringLiteral("COM1")},
                                                 {QStringLiteral("Portao"), QStringLiteral("false")},
                                                 {QStringLiteral("Retries"), QStringLiteral("3")},
                                                 {QStringLiteral("Timeout"), QStringLiteral("0")},
                                                 {QStringLiteral("Commanddelay"), QStringLiteral("2000")},
                                                 {QStringLiteral("User"), QString()},
                                                 {QStringLiteral("Mode"), QString()},
                                                 {QStringLiteral("Custom"), QString()}});
    const QString port = v[0], portao = v[1], retries = v[2], timeout = v[3], delay = v[4];
    // User and Mode are compared upper-cased, so "plave" in the file counts as PLAVE; Custom is
    // taken as written.
    const QString user = v[5].toUpper(), mode = v[6].toUpper(), custom = v[7];

    // 7. Keywords (10. the custom text with them).
    m_userKeyword = user;
    m_modeKeyword = mode;
    m_customKeyword = custom;
    // This first pass searches the whole main window; families built later get the keywords for
    // their own sheets in BuildFamily.
    ApplyPageKeywords({this});

    // 8. Link timing; a value that is not a whole number is reported and the
    //    default kept.
    //    A value outside its field's range is reported the same way (it is
    //    never cut to the field's width).
    auto number = [this](const QString &key, const QString &text) {
        QString error;
        // Number reports a bad value through error, which is passed to HandleException; start-up
        // then goes on with whatever Number returned.
        const qlonglong n = m_settings.Number(key, text, &error);
        if (!error.isEmpty())
            HandleException(error);
        return n;
    };
    MB_Sio->SetRetries(uint8_t(number(QStringLiteral("Retries"), retries)));
    MB_Sio->SetTimeout(uint16_t(number(QStringLiteral("Timeout"), timeout)));
    MB_Sio->SetCommandDelay(uint16_t(number(QStringLiteral("Commanddelay"), delay)));

    // 9.
    RawDataFlag = mode == QLatin1String("TOBLUNE");

    // 11. The link takes the selected name too (without opening the port),
    //     so that a page's request made before any connect goes to the port
    //     the user sees selected rather than to COM1.
    SelectStoredPort(port);
    // The check on the box's text keeps the link's own device name when nothing is selected. The
    // same check also selects the TOBLUNE raw dump above, which CheckLinkResult writes after each
    // request.
    if (!MB_Sio->IsOpen() && !Comport_Box->currentText().isEmpty())
        MB_Sio->SetDeviceName(Comport_Box->currentText().trimmed());

    // 12.
    if (portao.toUpper() == QLatin1String("TRUE"))
        GuardedCall([this] { COM_Open_CheckBox->setChecked(true); });
}

void TForm1::ApplyPageKeywords(const QList<QWidget *> &scopes)
{
    // Returns the first match in scope order, or null when no scope holds a control of that name,
    // as with a family not built yet.
    const auto find = [&scopes](const QString &name) -> QWidget * {
        for (QWidget *scope : scopes)
            if (QWidget *w = scope->findChild<QWidget *>(name))
                return w;
        return nullptr;
    };
    // An absent control is passed over. A present one is disabled whenever its keyword does not
    // match, so these controls stay off unless the settings name them.
    const auto enable = [&](const QString &name, bool on) {
        if (QWidget *w = find(name))
            w->setEnabled(on);
    };
    const QString &user = m_userKeyword, &mode = m_modeKeyword;
    // Example: User=plave gives PLAVE, which enables UpdOpto_Checkbox and UpdOptok_CheckBox;
    // User=QOT disables those two and enables IntervalWZM_MaskEdit instead.
    const bool plave = user == QLatin1String("PLAVE");
    enable(QStringLiteral("UpdOpto_Checkbox"), plave);
    enable(QStringLiteral("UpdOptok_CheckBox"), plave);
    enable(QStringLiteral("IntervalWZM_MaskEdit"), user == QLatin1String("QOT"));
    enable(QStringLiteral("MoreWr_CheckBox"), user == QLatin1String("DWIX"));
    enable(QStringLiteral("TypOpto_CheckBox"), mode == QLatin1String("VORMATIK"));
    // The four M4-group controls are shown only when Mode is K71PLANOR and are hidden in every
    // other case.
    for (const QString &name : {QStringLiteral("M4_Button"), QStringLiteral("M2_Button"),
                                QStringLiteral("M24Man_Button"), QStringLiteral("M24Man_MaskEdit")})
        if (QWidget *w = find(name))
            w->setVisible(mode == QLatin1String("K71PLANOR"));
    // An empty Custom value leaves CSEN1434_MaskEdit's own text; a non-empty one is put in through
    // the mask.
    if (!m_customKeyword.isEmpty())
        if (auto *cs = qobject_cast<QLineEdit *>(find(QStringLiteral("CSEN1434_MaskEdit"))))
            ctl::SetMasked(cs, m_customKeyword);
}

void TForm1::SelectStoredPort(const QString &port)
{
    // "COM1".."COM32" select their item. A device path, "tcp://host:port" or
    // "mem:NAME" selects that text (added to the list when the system does not
    // report it). Anything else selects "COM1".
    const QString p = port.trimmed();
    if (p.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        // Examples: "com7" gives 7 and selects item 6; "COM40" and "COMX" fail the test and select
        // item 0, which is COM1. The index rule holds only because BuildControls lists COM1..COM32
        // first.
        const int n = p.mid(3).toInt(&ok);
        Comport_Box->setCurrentIndex(ok && n > 0 && n <= 32 ? n - 1 : 0);
        return;
    }
    if (p.startsWith(QLatin1Char('/')) || p.contains(QLatin1String("://")) || p.startsWith(QLatin1String("mem:"))) {
        // A name already in the list is selected where it stands; a new one is appended and
        // selected, so a saved port the system no longer reports can still be chosen.
        int i = Comport_Box->findText(p);
        if (i < 0) {
            Comport_Box->addItem(p);
            i = Comport_Box->count() - 1;
        }
        Comport_Box->setCurrentIndex(i);
        return;
    }
    Comport_Box->setCurrentIndex(0);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only a show the program asked for runs FormShow, not one caused by the window system, such
    // as restoring a minimised window.
    if (!event->spontaneous())
        FormShow();
}

void TForm1::FormShow()
{
    setWindowTitle(QStringLiteral("KOBARIS TESSAM  M-Bus Configuration") + QStringLiteral("  V4.0"));
    // On each programmatic show the window is centred on the available area of its screen.
    if (QScreen *screen = this->screen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    // The link labels and the logo's hint are filled here from the maker strings; eventFilter
    // turns clicks on the labels into OpenUrl calls.
    const QString web = QString::fromUtf8(maker::WebAddress);
    Http_Label->setText(web);
    Email_Label->setText(QStringLiteral("mailto:") + QString::fromUtf8(maker::MailAddress));
    ctl::SetHint(Logo_Image, QString::fromUtf8(maker::PostalAddress) + QLatin1Char('\n')
                                 + QString::fromUtf8(maker::Hotline));
    Verbindung_Button->setFocus();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // m_closed makes FormClose run only once, however often a close is requested. GuardedCall
    // reports its exceptions, and the close is accepted in every case.
    if (!m_closed) {
        m_closed = true;
        GuardedCall([this] { FormClose(); });
    }
    event->accept();
    // The secondary windows go with the main window.
    for (QWidget *w : {static_cast<QWidget *>(m_form2), static_cast<QWidget *>(m_form3),
                       static_cast<QWidget *>(m_form4), static_cast<QWidget *>(m_form5),
                       static_cast<QWidget *>(m_form6)})
        if (w && w->isVisible())
            w->close();
}

void TForm1::FormClose()
{
    // 1.-3. Timer off, lines down, any waiting transaction ended with Status 1.
    Timer_Global->stop();
    // Only std::exception is caught. After it, the busy check, the close and the settings write
    // still run.
    try {
        MB_Sio->SetDTR(false);
        MB_Sio->SetRTS(false);
    } catch (const std::exception &) {
        // The port may be gone (converter unplugged); nothing to drop then.
    }
    // A request still waiting is aborted first; only then is Stopped set and the port closed.
    if (MB_Sio->Busy())
        MB_Sio->Abort();
    if (MB_Sio->IsOpen()) {
        MB_Sio->SetStatus(LinkStatus::Stopped);
        MB_Sio->Close();
    }
    // 4., 5. The settings written back.
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("Port"), Comport_Box->currentText()},
        {QStringLiteral("Portao"), COM_Open_CheckBox->isChecked() ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("Retries"), QString::number(MB_Sio->Retries())},
        {QStringLiteral("Timeout"), QString::number(MB_Sio->Timeout())},
        {QStringLiteral("Commanddelay"), QString::number(MB_Sio->CommandDelay())}};
    QString error;
    // Only the port, exclusive flag, retries, timeout and command delay are written. A read-only
    // file gets a plain message, and any other failure goes to HandleException with the error
    // text.
    switch (m_settings.Write(values, &error)) {
    case TSettings::WriteResult::Ok:
        break;
    case TSettings::WriteResult::ReadOnly:
        ShowMessage(QStringLiteral("Error in file"), QStringLiteral("Ini file is write protected!"));
        break;
    case TSettings::WriteResult::Failed:
        HandleException(error);
        break;
    }
}

// ---------------------------------------------------------------------------
// Exceptions

void TForm1::HandleException(const QString &message)
{
    // The window is brought to the front so the message appears over it. EnableAllControls then
    // turns back on the action buttons a failed handler may have left disabled and clears the busy
    // cursor, and the second raise follows the modal message.
    raise();
    activateWindow();
    AppendLog(QStringLiteral("Exception!"));
    ShowMessage(QString::fromLatin1(kApplicationTitle), message);
    EnableAllControls();
    raise();
}

void TForm1::ReportException(const QString &message)
{
    // Without a main window, before construction or after destruction, the message is shown
    // plainly, with no log line and no control restore.
    if (TForm1 *main = Instance())
        main->HandleException(message);
    else
        ShowMessage(QString::fromLatin1(kApplicationTitle), message);
}

// ---------------------------------------------------------------------------
// What the satellite windows use

void TForm1::SetMainControlsEnabled(bool enabled)
{
    // Disabling the central widget disables every page and control in it; the status bar lies
    // outside it and stays enabled.
    if (QWidget *controls = centralWidget())
        controls->setEnabled(enabled);
}

QString TForm1::PortText() const { return Comport_Box->currentText(); }

QStringList TForm1::PortItems() const
{
    // The item texts in list order, with COM1..COM32 first.
    QStringList items;
    for (int i = 0; i < Comport_Box->count(); ++i)
        items << Comport_Box->itemText(i);
    return items;
}

void TForm1::ChoosePort(const QString &name)
{
    // A name missing from the list is added before it is selected. Comport_BoxChange is then
    // called directly, because setCurrentIndex emits no activated.
    int i = Comport_Box->findText(name);
    if (i < 0) {
        Comport_Box->addItem(name);
        i = Comport_Box->count() - 1;
    }
    Comport_Box->setCurrentIndex(i);
    Comport_BoxChange();
}

int TForm1::PcBaudItem() const { return Br_Box->currentIndex(); }

void TForm1::ChoosePcBaud(int item)
{
    // As in ChoosePort, the index change alone would not run Br_BoxChange, so it is called here.
    Br_Box->setCurrentIndex(item);
    Br_BoxChange();
}

// Only the text changes; m_currentAddress follows when ValidateAddress next reads the field.
// TForm6 sets 253 this way.
void TForm1::SetAddressText(const QString &text) { ctl::SetMasked(PPAdrG_MaskEdit, text); }

void TForm1::ConnectToMeter()
{
    raise();
    activateWindow();
    // The connect handler runs directly, not through the button's guarded connection, so its
    // exceptions reach the caller.
    Verbindung_ButtonClick();
}

// ---------------------------------------------------------------------------
// Global controls

void TForm1::Comport_BoxChange()
{
    const QString name = Comport_Box->currentText().trimmed();
    // An empty name is ignored, and the link stays on its port.
    if (name.isEmpty())
        return;
    // The open port is closed so the next request opens the new name; a port that was closed stays
    // closed.
    MB_Sio->SetPort(name);
    if (MB_Sio->IsOpen())
        MB_Sio->Close();
}

void TForm1::Br_BoxChange()
{
    // Maps Br_Box items 0, 1 and 2 to the link's baud values 0, 3 and 5; any other index, such as
    // -1 with nothing chosen, takes 3, the value of item 1.
    static const int kIndex[] = {0, 3, 5};
    const int item = Br_Box->currentIndex();
    MB_Sio->SetBaud(item >= 0 && item < 3 ? kIndex[item] : 3);
    // The port is closed so the new rate applies when the port is next opened.
    if (MB_Sio->IsOpen())
        MB_Sio->Close();
}

void TForm1::COM_Open_CheckBoxClick()
{
    // When checked, the port is reopened with the current name and lines (RTS off under MDK) and
    // keep-open is set. When unchecked, the port is closed and keep-open dropped.
    if (COM_Open_CheckBox->isChecked()) {
        if (MB_Sio->IsOpen())
            MB_Sio->Close();
        MB_Sio->SetPort(Comport_Box->currentText().trimmed());
        MB_Sio->SetRTS(!MDK_CheckBox->isChecked());
        MB_Sio->SetDTR(true);
        if (!MB_Sio->IsOpen())
            MB_Sio->Open();
        MB_Sio->SetKeepOpen(true);
    } else {
        if (MB_Sio->IsOpen())
            MB_Sio->Close();
        MB_Sio->SetKeepOpen(false);
    }
}

void TForm1::Opto_CheckBoxClick()
{
    if (Opto_CheckBox->isChecked()) {
        // Optical mode forces item 1 together with baud value 3, the same pair Br_BoxChange sets
        // for item 1, and turns wake-up on. Turning it off only turns wake-up off and leaves the
        // rate.
        Br_Box->setCurrentIndex(1);
        MB_Sio->SetBaud(3);
        MB_Sio->SetWakeUpFirst(true);
    } else {
        MB_Sio->SetWakeUpFirst(false);
    }
}

void TForm1::MDK_CheckBoxClick()
{
    const bool mdk = MDK_CheckBox->isChecked();
    // The RTS-off choice is stored for later opens. An open port gets the lines at once: RTS
    // dropped under MDK and DTR always raised.
    MB_Sio->SetRtsOff(mdk);
    if (MB_Sio->IsOpen()) {
        MB_Sio->SetRTS(!mdk);
        MB_Sio->SetDTR(true);
    }
}

void TForm1::ClearMemo1_ButtonClick() { Memo1->clear(); }

// Timer_Global's timeout only raises WaitDone for code that polls it; each WaitMs call is ended by
// its own timer.
void TForm1::Timer_GlobalTimer() { WaitDone = true; }

// ---------------------------------------------------------------------------
// TShell: the request bracket and the log

bool TForm1::ValidateAddress(bool allowBroadcast)
{
    const QString text = ctl::Text(PPAdrG_MaskEdit);
    int i = 0;
    // Leading blanks, the mask's fill, are skipped.
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    // ASCII digits only: a superscript or another script's digit is no
    // address (QChar::isDigit would take an Arabic-Indic digit as its value).
    int value = -1;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        // ASCII digits are read up to the first other character, which ends the number, and the
        // rest is ignored. Example: " 25 " gives 25, while "   " leaves -1 and is refused.
        value = (value < 0 ? 0 : value * 10) + (text.at(i).unicode() - '0');
        ++i;
    }
    // Accepted are 0..250, 253 and 254, and 255 only when allowBroadcast is set. Example: 251 is
    // refused everywhere, and 255 passes ValidateWriteAddress but fails ValidateReadAddress.
    const bool ok = value >= 0 && (value <= 250 || value == 253 || value == 254 || (allowBroadcast && value == 255));
    if (ok) {
        // m_currentAddress changes only on success, so a refused text leaves the last valid
        // address in place.
        m_currentAddress = uint8_t(value);
        return true;
    }
    ShowMessage(QStringLiteral("Aborting"), QStringLiteral("Invalid M-Bus address! Valid range 0..250 or 254"));
    PPAdrG_MaskEdit->setFocus();
    return false;
}

bool TForm1::ValidateReadAddress() { return ValidateAddress(false); }
bool TForm1::ValidateWriteAddress() { return ValidateAddress(true); }

void TForm1::LogTransmitFrame()
{
    AppendLog(QStringLiteral("TX-Buffer:"));
    AppendLog(MB_Sio->TxLogText()); // secret bytes (a radio key) as "**"
}

void TForm1::LogReceiveFrame()
{
    AppendLog(QStringLiteral("RX-Buffer:"));
    // No more is dumped than the answer buffer holds: with AnswerLen 300 and a 256-byte Answer,
    // 256 bytes are shown.
    const int len = qMin<int>(MB_Sio->AnswerLen, int(MB_Sio->Answer.size()));
    AppendLog(Dump(MB_Sio->Answer.data(), len));
    TReadoutStore::Of(this)->AnswerLogged(*MB_Sio); // the records view's readout
}

void TForm1::CheckLinkResult()
{
    TMB_Sio &s = *MB_Sio;
    // With RawDataFlag set (Mode TOBLUNE), every result is followed in the log by the raw received
    // hex and a blank line.
    if (RawDataFlag) {
        AppendLog(QStringLiteral("Rawdata:"));
        AppendLog(s.RxAllHex);
        AppendLog(QString());
    }
    if (s.Status() != LinkStatus::Ok) {
        AppendLog(QStringLiteral("Error data: "));
        AppendLog(s.RxFrameHex);
        AppendLog(QString());
    }
    // Both buffers are emptied after each result, so the next request's dumps hold only its own
    // data.
    s.RxAllHex.clear();
    s.RxFrameHex.clear();

    switch (s.Status()) {
    case LinkStatus::Ok:
        return;
    // Stopped, which FormClose sets, shows no message; on an open port the pending bytes are
    // purged in both directions.
    case LinkStatus::Stopped:
        if (s.IsOpen()) {
            s.PurgeTx();
            s.PurgeRx();
        }
        return;
    default:
        break;
    }
    // Every other status shows the caption and message from LinkStatusText, then turns the action
    // buttons back on and clears the busy cursor, so a failed request leaves no button disabled
    // and no wait cursor.
    const LinkStatusTexts texts = LinkStatusText(s.Status());
    ShowMessage(texts.caption, texts.message);
    EnableAllControls();
}

void TForm1::EnableAllControls()
{
    // Only buttons marked by ctl::MarkAction among this window's children are turned back on;
    // every other button keeps its state.
    const QList<QAbstractButton *> buttons = findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons)
        if (ctl::IsAction(b))
            b->setEnabled(true);
    SetBusy(false);
}

void TForm1::WaitMs(uint16_t ms)
{
    // WaitDone is false for the length of the wait and true again when it ends; Timer_Global,
    // started with the same length, raises it as well.
    WaitDone = false;
    // m_waitDepth counts nested waits, so only the outermost one stops Timer_Global.
    ++m_waitDepth;
    Timer_Global->setInterval(ms);
    Timer_Global->start();
    // Each wait ends at its own time even when another wait runs inside it.
    QEventLoop loop;
    // Events keep being handled while the local loop runs, so handlers and further waits can run
    // inside it. Example: a 100 ms wait started inside a 500 ms one restarts Timer_Global at 100
    // ms but leaves the outer wait's own timer running.
    QTimer own;
    own.setTimerType(Qt::PreciseTimer);
    own.setSingleShot(true);
    connect(&own, &QTimer::timeout, &loop, &QEventLoop::quit);
    own.start(ms);
    loop.exec();
    if (--m_waitDepth == 0)
        Timer_Global->stop();
    WaitDone = true;
}

void TForm1::ShowWriteHint()
{
    ShowMessage(QStringLiteral("Hint"),
                QStringLiteral("Please press Read button after Write.\r\nThen you can check whether Write has been "
                               "successful.\r\nIt is necessary to deactivate write protection\r\nto program "
                               "counters, units and pulse increments.\r\n\r\nNow you can press the unprotect "
                               "button\r\ninside the device (for minimum 1 second)."));
}

void TForm1::AppendLog(const QString &line) { Memo1->appendPlainText(line); }

QStringList TForm1::LogLines() const
{
    // An empty log gives an empty list, not the single empty line that splitting an empty text
    // would give.
    if (Memo1->document()->isEmpty())
        return {};
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}

// Values outside 0..100 are clamped: 130 shows 100 and -5 shows 0.
void TForm1::SetProgress(int value) { ProgressBar1->setValue(qBound(0, value, 100)); }

void TForm1::SetBusy(bool busy)
{
    if (busy) {
        // A second SetBusy(true) changes the existing override instead of stacking another, and
        // SetBusy(false) pops every override, so one call ends any number of busy calls.
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
}

bool TForm1::AutoReadout() const { return RAW_CheckBox->isChecked(); }

void TForm1::ShowHeader(bool withManufacturer)
{
    // The manufacturer text is optional; Generation and State always show Version and StatusByte
    // through Hex2.
    if (withManufacturer)
        Hersteller_Edit->setText(MB_Sio->ManufText);
    Generation_Edit->setText(Hex2(MB_Sio->Version));
    Status_Edit->setText(Hex2(MB_Sio->StatusByte));
}

void TForm1::SetTypeText(const QString &text) { Typ_Edit->setText(text); }
void TForm1::SetStatusText(const QString &text) { Status_Edit->setText(text); }

// Sheet numbers outside 1..40 give null, which ShowTab, SetTabCaption and HideTab pass over.
QWidget *TForm1::TabSheet(int n) { return n >= 1 && n <= 40 ? m_tabs[n - 1] : nullptr; }

void TForm1::ShowTab(int n, bool bringToFront)
{
    // The family is built before its tab becomes visible, so the page never shows empty; the tab
    // index is then looked up from the page.
    EnsureTabBuilt(n);
    QWidget *page = TabSheet(n);
    if (!page)
        return;
    const int index = PageControl1->indexOf(page);
    PageControl1->setTabVisible(index, true);
    if (bringToFront)
        PageControl1->setCurrentIndex(index);
}

void TForm1::SetTabCaption(int n, const QString &caption)
{
    if (QWidget *page = TabSheet(n))
        PageControl1->setTabText(PageControl1->indexOf(page), caption);
}

void TForm1::HideAllPages()
{
    // Every tab is hidden, the current one included.
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabVisible(i, false);
}

void TForm1::HideTab(int n)
{
    if (QWidget *page = TabSheet(n))
        PageControl1->setTabVisible(PageControl1->indexOf(page), false);
}

QDialog *TForm1::Form(int n)
{
    // Only 3, 4 and 5 map to windows; any other number gives null.
    switch (n) {
    case 3: return m_form3;
    case 4: return m_form4;
    case 5: return m_form5;
    default: return nullptr;
    }
}

void TForm1::ShowList(const QString &caption, const QStringList &lines)
{
    // Without an attached TForm2 the list is dropped.
    if (m_form2)
        m_form2->ShowList(caption, lines);
}

void TForm1::ShowListWithChart(const QString &caption, const QStringList &lines, const chart::Series &series)
{
    if (m_form2)
        m_form2->ShowList(caption, lines, series);
}

void TForm1::RegisterHandler(const QString &name, std::function<void()> handler)
{
    m_handlers.insert(name, std::move(handler));
}

bool TForm1::CallHandler(const QString &name)
{
    auto it = m_handlers.constFind(name);
    // A name that is not found makes every family not yet built get built, which may register it,
    // and then one more lookup follows. When all families were already built, BuildAllPages
    // returns false and no second lookup happens. An empty function counts as missing.
    if (it == m_handlers.constEnd() && BuildAllPages()) // a page not built yet may have it
        it = m_handlers.constFind(name);
    if (it == m_handlers.constEnd() || !*it) {
        qWarning("no page registered the handler %s", qPrintable(name));
        return false;
    }
    const std::function<void()> handler = *it; // the table may change while it runs
    handler();
    return true;
}

void TForm1::RegisterDecoder(int tabSheet, std::function<void()> decoder)
{
    m_decoders.insert(tabSheet, std::move(decoder));
}

bool TForm1::Decode(int tabSheet)
{
    // Decoders are keyed by number, but only number % 100 chooses the sheet to build and refresh:
    // key 102 builds sheet 2 and runs the decoder registered under 102.
    EnsureTabBuilt(tabSheet % 100);
    const auto it = m_decoders.constFind(tabSheet);
    if (it == m_decoders.constEnd() || !*it) {
        qWarning("no page registered a decoder for TabSheet%d", tabSheet);
        return false;
    }
    const std::function<void()> decoder = *it;
    decoder();
    // After decoding, the write evidence for the sheet is taken anew from the decoded fields.
    writecheck::Refresh(TabSheet(tabSheet % 100));
    return true;
}

QString TForm1::ReadSetting(const QString &key, const QString &fallback) const
{
    return m_settings.Read(key, fallback);
}

bool TForm1::WriteSetting(const QString &key, const QString &value)
{
    QString error;
    // Results are handled as in FormClose, and the outcome is returned: true only for Ok.
    switch (m_settings.Write({{key, value}}, &error)) {
    case TSettings::WriteResult::Ok:
        return true;
    case TSettings::WriteResult::ReadOnly:
        ShowMessage(QStringLiteral("Error in file"), QStringLiteral("Ini file is write protected!"));
        return false;
    case TSettings::WriteResult::Failed:
        HandleException(error);
        return false;
    }
    // Reached only for a result outside the three cases.
    return false;
}

void TForm1::PreparePort(bool matchOpenCheckBox)
{
    // The port is always closed first so that a new name or line setting takes effect; with
    // matchOpenCheckBox false it is left closed.
    if (MB_Sio->IsOpen())
        MB_Sio->Close();
    MB_Sio->SetPort(Comport_Box->currentText().trimmed());
    MB_Sio->SetRTS(!MDK_CheckBox->isChecked());
    MB_Sio->SetDTR(true);
    // With matchOpenCheckBox set, the port is reopened when Com-Port exclusive is checked and
    // stays closed otherwise.
    if (matchOpenCheckBox) {
        const bool keep = COM_Open_CheckBox->isChecked();
        if (MB_Sio->IsOpen() && !keep)
            MB_Sio->Close();
        else if (!MB_Sio->IsOpen() && keep)
            MB_Sio->Open();
    }
}

// ---------------------------------------------------------------------------
// Pages built on demand

void TForm1::BuildFamily(int index)
{
    // Indices out of range and families already built are ignored.
    if (index < 0 || index >= m_familyBuilt.size() || m_familyBuilt[index])
        return;
    m_familyBuilt[index] = true; // before building: a page may show its own tab
    const TPageFamilyEntry &family = PageFamilies()[size_t(index)];
    // The family builds itself into this window. Afterwards its sheets are watched for edits and
    // get the keywords, which are searched for only within those sheets.
    family.build(*this, this);
    QList<QWidget *> scopes;
    for (const TPageTab &tab : family.tabs) {
        scopes << TabSheet(tab.n);
        writecheck::Watch(TabSheet(tab.n));
    }
    ApplyPageKeywords(scopes);
}

bool TForm1::BuildAllPages()
{
    // True when this call built at least one family; CallHandler retries its lookup only in that
    // case.
    bool built = false;
    for (int i = 0; i < m_familyBuilt.size(); ++i) {
        if (!m_familyBuilt[i]) {
            BuildFamily(i);
            built = true;
        }
    }
    return built;
}

void TForm1::EnsureTabBuilt(int n)
{
    // A sheet without a family is left as it is; a family's index is its position in the
    // PageFamilies() array.
    const TPageFamilyEntry *family = PageFamilyOfTab(n);
    if (family)
        BuildFamily(int(family - PageFamilies().data()));
}

bool TForm1::IsTabBuilt(int n) const
{
    const TPageFamilyEntry *family = PageFamilyOfTab(n);
    // A sheet without a family counts as built; value() gives false for an index out of range.
    return !family || m_familyBuilt.value(int(family - PageFamilies().data()));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on one of the two link labels counts as a click, and that event
    // is consumed; every other event goes on to QMainWindow.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == Http_Label) {
            GuardedCall([this] { Http_LabelClick(); });
            return true;
        }
        if (watched == Email_Label) {
            GuardedCall([this] { Email_LabelClick(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
