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
// Baud rates: one rate, the three of the main window (2400, 9600, 300) or
// all rates in turn; the table lists each device's rate. Time-out: "auto"
// learns the line's delay from the answers (the default for tcp://), a
// number of ms is a fixed extra time. After every scan, and on "Line check"
// (a few requests to the check address, 254: SND_NKE and REQ_UD2), the line
// report shows below the table.
//
// Address plan: the "New address" column (typed per row, or "Number from...")
// with conflicts marked red, saved in the site list's new_address column;
// "Assign addresses" shows what will be sent and, once confirmed, moves the
// devices one by one (shell/core/assign.h), with each row's result.
//
// Site list: the table saved as CSV with the port and baud rate
// (shell/core/sitelist.h). After a list is loaded, the next scan marks each
// device "found again", "missing" or "new". Saving writes every row of the
// table except the missing ones; loading also takes the list's port and
// baud rate into the window.
#pragma once

#include "shell/core/addressplan.h"
#include "shell/core/busscan.h"
#include "shell/core/sitelist.h"

#include <QHash>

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
class TAddressAssigner;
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
    // The line check at CheckAddress_SpinBox on the window's port and (first) rate.
    void LineCheck_ButtonClick();
    // Connects to the device of the table row.
    void ConnectRow(int row);
    // Site list files. False (after a message) when the file cannot be written or read.
    bool SaveList(const QString &path);
    bool LoadList(const QString &path);

    // Address plan: the "New address" column. Number rows from `start` on, in
    // table order or sorted by ID; the run gives every planned device its new
    // address (after a preview the user confirms) and shows each row's result.
    void NumberFrom(int start, bool byId);
    void NumberFrom_ButtonClick(); // asks for the start and the order
    void Assign_ButtonClick();
    void SetNewAddress(int row, int newAddress); // -1: none
    // What is wrong with a row's new address (empty: nothing).
    QStringList Conflicts(int row) const;
    // The plan of the table's rows, and the preview the run would ask about.
    TAddressPlan Plan() const;
    QStringList AssignPreviewLines() const;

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
    QLineEdit *ScanTimeout_Edit = nullptr;
    QPushButton *LineCheck_Button = nullptr;
    QSpinBox *CheckAddress_SpinBox = nullptr;
    class QPlainTextEdit *LineReport_Memo = nullptr;
    QComboBox *ScanPort_Box = nullptr;
    QPushButton *Start_Button = nullptr;
    QPushButton *Cancel_Button = nullptr;
    QProgressBar *Scan_ProgressBar = nullptr;
    QLabel *Current_Label = nullptr;
    QTableWidget *Devices_Table = nullptr;
    QPushButton *SaveList_Button = nullptr;
    QPushButton *LoadList_Button = nullptr;
    QPushButton *NumberFrom_Button = nullptr;
    QPushButton *Assign_Button = nullptr;
    QLabel *Summary_Label = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override; // the main window closing ends a scan
    void showEvent(QShowEvent *event) override;

private:
    void UpdateModeControls();
    void ShowRows();
    int ScanBaud() const;
    QList<int> ScanRates() const;
    // "auto" or a number of ms; false (after a message) on other text.
    bool ScanTimeout(bool *autoTimeout, int *ms) const;
    void SetRunning(bool running);
    std::unique_ptr<TBusScanner> NewScanner(const QString &port, int baud);
    QString PortName() const;
    // port, when the main window's link is free to lend the line; empty
    // (after a message saying why, "start" naming what waits) when it is not
    // or no port is chosen.
    QString FreePort(const QString &start, const QString &port);

    TMainAccess *m_main;
    QWidget *m_mainWidget; // the main window itself, compared without a call while it is destroyed
    std::unique_ptr<TMB_Sio> m_link;
    std::unique_ptr<TBusScanner> m_scanner;
    TAddressAssigner *m_assigner = nullptr; // while an assignment runs
    bool m_running = false;
    QList<TFoundDevice> m_found;  // of the last scan
    bool m_haveSaved = false;     // a list was loaded: the scan is compared with it
    TSiteList m_saved;
    QList<TSiteRow> m_rows;       // what the table shows
    QString m_lastPort;
    int m_lastBaud = 2400;
    // New addresses and run results by device (ID, manufacturer, version,
    // medium), so they stay with the device when the table is rebuilt.
    QHash<QString, int> m_newAddress;
    QHash<QString, QString> m_result;
    void ShowPlanCells(int row);
};

// The main window's "Scan bus" button (opens the window).
QPushButton *ScanBusButton(QWidget *parent, TMainAccess *main);
