// TForm1: the main window. Page control with the forty device pages, the
// global port/baud/address controls, the identity fields, the communication
// log and the request bracket every page uses (through TShell).
//
// Start-up (for the program entry):
//
//     TApplication app(argc, argv);                 // shell/tapplication.h
//     std::unique_ptr<TForm1> main(CreateForms());  // or CreateForms(iniPath)
//     main->show();                                 // FormShow
//     return app.exec();
//
// CreateForms creates TForm1 (its constructor runs FormCreate: link object,
// pages, settings), then TForm2..TForm6 in this order; TForm1 owns the other
// five. With TPageBuild::OnDemand (the program itself) a page family is built
// only when one of its tabs is first shown, a connect identifies one of its
// devices, a decoder of its tabs is run, or a control or handler name is
// first looked up that no built page has; AtStart builds every page at once. The settings file defaults to TSettings::DefaultFileName() (executable
// name in lower case + ".ini" in the working directory). Closing the main
// window runs FormClose (port closed, settings written back).
//
// Dispatch of page code: a page registers its decoder for tab sheet n with
// RegisterDecoder(n, fn); the connect calls Decode(n), which does nothing while
// no decoder is registered. Pages with a second telegram (EHZ/BLMi on
// TabSheet18, GMC-I U12/13 on TabSheet25, the SX642's second telegram on
// TabSheet15) register the decoder of that telegram under 100 + n. Named
// handlers ("EN1434_ButtonClick", "ReadEF_ButtonClick", ...) go through
// RegisterHandler/CallHandler.
//
// Conventions the pages and the automation rely on:
//  - TabSheet2 and TabSheet19 already carry a QVBoxLayout with the ID group
//    of the optical-interface pages (IDOpto_MaskEdit, IDOEna_CheckBox,
//    IDOSSEnable_Button and the "...k" twins); those pages add their other
//    controls to that layout. Every other tab sheet is empty.
//  - Combo-box change handlers run on QComboBox::activated (a choice made by
//    the user); setting the index from code runs none. Check-box handlers run
//    on toggled, also when the state is set from code, as in the original.
//  - Every mask edit (a QLineEdit with an input mask) in any window selects
//    its whole text when clicked; pages need nothing for that.
#pragma once

#include "shell/mainaccess.h"
#include "shell/settings.h"

#include <QHash>
#include <QMainWindow>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TMB_Sio;

// When the device pages are built (see CreateForms).
enum class TPageBuild { AtStart, OnDemand };

// The application's title, used as the caption of exception messages.
inline constexpr const char *kApplicationTitle = "Tessam";

class TForm1 : public QMainWindow, public TMainAccess {
    Q_OBJECT
public:
    // Runs FormCreate. An empty iniFileName means TSettings::DefaultFileName().
    explicit TForm1(const QString &iniFileName = {}, QWidget *parent = nullptr,
                    TPageBuild build = TPageBuild::AtStart);
    ~TForm1() override;

    // The main window while it exists (the exception handler reports to it).
    static TForm1 *Instance();

    // Takes ownership of the secondary windows (created after TForm1).
    void AttachForms(TForm2 *f2, TForm3 *f3, TForm4 *f4, TForm5 *f5, TForm6 *f6);
    TForm2 *Form2() const { return m_form2; }
    TForm3 *Form3() const { return m_form3; }
    TForm4 *Form4() const { return m_form4; }
    TForm5 *Form5() const { return m_form5; }
    TForm6 *Form6() const { return m_form6; }

    // --- TShell ---
    TMB_Sio &Sio() override { return *MB_Sio; }
    uint8_t CurrentAddress() const override { return m_currentAddress; }
    bool ValidateReadAddress() override;
    bool ValidateWriteAddress() override;
    void LogTransmitFrame() override;
    void LogReceiveFrame() override;
    void CheckLinkResult() override;
    void EnableAllControls() override;
    void WaitMs(uint16_t ms) override;
    void ShowWriteHint() override;
    void AppendLog(const QString &line) override;
    void SetProgress(int value) override;
    void SetBusy(bool busy) override;
    bool AutoReadout() const override;
    void ShowHeader(bool withManufacturer = true) override;
    void SetTypeText(const QString &text) override;
    QWidget *TabSheet(int n) override;
    void ShowTab(int n, bool bringToFront) override;
    void SetTabCaption(int n, const QString &caption) override;
    void ShowList(const QString &caption, const QStringList &lines) override;
    void ShowListWithChart(const QString &caption, const QStringList &lines, const chart::Series &series) override;
    void RegisterHandler(const QString &name, std::function<void()> handler) override;
    bool CallHandler(const QString &name) override;
    void RegisterDecoder(int tabSheet, std::function<void()> decoder) override;
    bool Decode(int tabSheet) override;
    QString ReadSetting(const QString &key, const QString &fallback = {}) const override;
    bool WriteSetting(const QString &key, const QString &value) override;
    void HideAllPages() override;
    void HideTab(int n) override;
    // Whether a page registered this handler / a decoder for this number.
    bool HasHandler(const QString &name) const { return m_handlers.contains(name); }
    bool HasDecoder(int tabSheet) const { return m_decoders.contains(tabSheet); }
    QDialog *Form(int n) override;
    void PreparePort(bool matchOpenCheckBox) override;
    void SetStatusText(const QString &text) override;

    // --- TMainAccess (the satellite windows) ---
    QWidget *MainWidget() override { return this; }
    void SetMainControlsEnabled(bool enabled) override;
    QString PortText() const override;
    QStringList PortItems() const override;
    void ChoosePort(const QString &name) override;
    int PcBaudItem() const override;
    void ChoosePcBaud(int item) override;
    void SetAddressText(const QString &text) override;
    void ConnectToMeter() override;

    // --- Pages built on demand ---
    // Builds every page family not built yet; true when one was built now.
    bool BuildAllPages();
    // Builds the family of TabSheet n (nothing for the Info page or a family
    // already built).
    void EnsureTabBuilt(int n);
    bool IsTabBuilt(int n) const;

    // --- Exceptions ---
    // Reports an exception that escaped an event handler: "Exception!" in the
    // log, the message in a box captioned with the application title,
    // EnableAllControls. The program goes on.
    void HandleException(const QString &message);
    // HandleException of the main window, or a plain message box when there
    // is none (yet).
    static void ReportException(const QString &message);

    // --- Event handlers ---
    void Verbindung_ButtonClick();
    void Comport_BoxChange();
    void Br_BoxChange();
    void COM_Open_CheckBoxClick();
    void Opto_CheckBoxClick();
    void MDK_CheckBoxClick();
    void Http_LabelClick();
    void Email_LabelClick();
    void EN1434_ButtonClick();
    void ClearMemo1_ButtonClick();
    void Timer_GlobalTimer();
    void MBr_BoxChange();
    void IDG_ButtonClick();
    void IDOSSEnable_ButtonClick();
    void IDOkSSEnable_ButtonClick();
    void IDOEna_CheckBoxClick();
    void IDOkEna_CheckBoxClick();

    // The log as lines (for tests and the automation interface).
    QStringList LogLines() const;

    // Opens a URL with the desktop's default handler; replaceable (tests).
    std::function<void(const QUrl &)> OpenUrl;

    // --- State (Delphi-style published fields) ---
    QString IniFileName;
    bool RawDataFlag = false;
    bool WaitDone = false;

    // --- Controls ---
    TMB_Sio *MB_Sio = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QComboBox *Comport_Box = nullptr;
    QComboBox *Br_Box = nullptr;
    QComboBox *MBr_Box = nullptr;
    QCheckBox *COM_Open_CheckBox = nullptr;
    QCheckBox *Opto_CheckBox = nullptr;
    QCheckBox *MDK_CheckBox = nullptr;
    QCheckBox *RAW_CheckBox = nullptr;
    QLineEdit *PPAdrG_MaskEdit = nullptr;
    QPushButton *IDG_Button = nullptr;
    QPushButton *Verbindung_Button = nullptr;
    QLineEdit *Hersteller_Edit = nullptr;
    QLineEdit *Generation_Edit = nullptr;
    QLineEdit *Typ_Edit = nullptr;
    QLineEdit *Status_Edit = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *ClearMemo1_Button = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QTimer *Timer_Global = nullptr;
    // Info page
    QPushButton *EN1434_Button = nullptr;
    QLabel *Http_Label = nullptr;
    QLabel *Email_Label = nullptr;
    QLabel *Logo_Image = nullptr;
    QLabel *Info_Image = nullptr;
    // ID controls of the two optical-interface pages (TabSheet2, TabSheet19)
    QLineEdit *IDOpto_MaskEdit = nullptr;
    QCheckBox *IDOEna_CheckBox = nullptr;
    QPushButton *IDOSSEnable_Button = nullptr;
    QLineEdit *IDOptok_MaskEdit = nullptr;
    QCheckBox *IDOkEna_CheckBox = nullptr;
    QPushButton *IDOkSSEnable_Button = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void BuildInfoPage();
    void BuildOpticalIdControls();
    void FormCreate();
    void FormShow();
    void FormClose();
    void ApplySettings();
    void SelectStoredPort(const QString &port);
    bool ValidateAddress(bool allowBroadcast);
    void UseFabNoAsId(QPushButton *button, QCheckBox *enable, QLineEdit *id);
    // The keywords of the settings file that unlock or show page controls,
    // applied to the controls inside `scopes` (pages built later get them
    // when they are built).
    void ApplyPageKeywords(const QList<QWidget *> &scopes);
    void BuildFamily(int index);

    // Connect and identify: the device kind's family runs its connect step.
    bool Dispatch(int number);

    TSettings m_settings;
    TPageBuild m_pageBuild = TPageBuild::AtStart;
    QList<bool> m_familyBuilt;     // by index in PageFamilies()
    QString m_userKeyword, m_modeKeyword, m_customKeyword;
    uint8_t m_currentAddress = 254;
    std::array<QWidget *, 40> m_tabs{};
    QHash<QString, std::function<void()>> m_handlers;
    QHash<int, std::function<void()>> m_decoders;
    TForm2 *m_form2 = nullptr;
    TForm3 *m_form3 = nullptr;
    TForm4 *m_form4 = nullptr;
    TForm5 *m_form5 = nullptr;
    TForm6 *m_form6 = nullptr;
    int m_waitDepth = 0;
    bool m_closed = false;
};

// Creates TForm1 (FormCreate) and then TForm2..TForm6, in this order; the main
// window owns the others. The caller owns the returned window and shows it.
TForm1 *CreateForms(const QString &iniFileName = {}, TPageBuild build = TPageBuild::AtStart);
