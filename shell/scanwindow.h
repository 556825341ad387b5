// "Scan bus": commissioning window (non-modal, one per main window).
//
// A primary scan of an address range or a secondary search below an ID mask,
// on a chosen port (the main window's at first) and baud rate, with a progress bar that
// shows the address or mask being tried and a table of the devices found.
// Double-clicking a row connects to that device as "Connect to meter" does:
// by its primary address when the primary scan found it alone there, else by
// selecting its ID and connecting at 253.
//
// The scan runs on a link object of its own (settings' extra Timeout, the
// main window's RTS choice). While it runs the main window's controls are
// disabled, so that no other request meets the scan on the line; the main
// link's port is closed first when it is held open.
//
// Site list: the table saved as CSV with the port and baud rate
// (shell/core/sitelist.h). After a list is loaded, the next scan marks each
// device "found again", "missing" or "new". Saving writes every row of the
// table except the missing ones; loading also takes the list's port and
// baud rate into the window.
#pragma once

#include "shell/core/busscan.h"
#include "shell/core/sitelist.h"

#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class TMainAccess;
class TMB_Sio;

class TScanWindow : public QWidget {
    Q_OBJECT
public:
    explicit TScanWindow(TMainAccess *main);
    ~TScanWindow() override;

    // The window of this main window (created on first use).
    static TScanWindow *Of(TMainAccess *main);

    // Runs the scan or search chosen in the window; returns when it has ended.
    void Start_ButtonClick();
    void Cancel_ButtonClick();
    // Connects to the device of the table row.
    void ConnectRow(int row);
    // Site list files. False (after a message) when the file cannot be written or read.
    bool SaveList(const QString &path);
    bool LoadList(const QString &path);

    bool Running() const { return m_running; }
    QList<TSiteRow> Rows() const { return m_rows; }
    TSiteList CurrentList() const;

    // File dialog for the list buttons; replaceable (tests). Empty: cancelled.
    std::function<QString(bool save)> ChooseFile;

    QRadioButton *Primary_RadioButton = nullptr;
    QRadioButton *Secondary_RadioButton = nullptr;
    QSpinBox *From_SpinBox = nullptr;
    QSpinBox *To_SpinBox = nullptr;
    QLineEdit *Mask_Edit = nullptr;
    QComboBox *ScanBr_Box = nullptr;
    QComboBox *ScanPort_Box = nullptr;
    QPushButton *Start_Button = nullptr;
    QPushButton *Cancel_Button = nullptr;
    QProgressBar *Scan_ProgressBar = nullptr;
    QLabel *Current_Label = nullptr;
    QTableWidget *Devices_Table = nullptr;
    QPushButton *SaveList_Button = nullptr;
    QPushButton *LoadList_Button = nullptr;
    QLabel *Summary_Label = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override; // the main window closing ends a scan
    void showEvent(QShowEvent *event) override;

private:
    void UpdateModeControls();
    void ShowRows();
    int ScanBaud() const;
    QString PortName() const;

    TMainAccess *m_main;
    std::unique_ptr<TMB_Sio> m_link;
    std::unique_ptr<TBusScanner> m_scanner;
    bool m_running = false;
    QList<TFoundDevice> m_found;  // of the last scan
    bool m_haveSaved = false;     // a list was loaded: the scan is compared with it
    TSiteList m_saved;
    QList<TSiteRow> m_rows;       // what the table shows
    QString m_lastPort;
    int m_lastBaud = 2400;
};

// The main window's "Scan bus" button (opens the window).
QPushButton *ScanBusButton(QWidget *parent, TMainAccess *main);
