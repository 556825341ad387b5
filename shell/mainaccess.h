// TMainAccess: what the main window offers its satellite windows (the ID
// selection TForm6, the Scan bus window) beyond the request bracket of TShell:
// the global port, rate and address controls and the connect. Satellites
// include this header and never shell/mainwindow.h, so the main window builds
// on them and not the other way round. Their handlers run through GuardedCall
// (link/guard.h), which reports to the main window's HandleException.
#pragma once

#include "ui/shell.h"

class QWidget;

class TMainAccess : public TShell {
public:
    // The main window itself (parent, position, close notification).
    virtual QWidget *MainWidget() = 0;
    // Enables or disables every control of the main window (a scan holds the line).
    virtual void SetMainControlsEnabled(bool enabled) = 0;

    // Comport_Box: the port name shown, and a choice of it (added to the list
    // when missing) with the effect of Comport_BoxChange.
    virtual QString PortText() const = 0;
    virtual QStringList PortItems() const = 0;
    virtual void ChoosePort(const QString &name) = 0;
    // Br_Box: the item chosen (0: 300, 1: 2400, 2: 9600 bit/s), and a choice
    // of it with the effect of Br_BoxChange.
    virtual int PcBaudItem() const = 0;
    virtual void ChoosePcBaud(int item) = 0;

    // PPAdrG_MaskEdit as typed.
    virtual void SetAddressText(const QString &text) = 0;
    // The main window to the front, then "Connect to meter" as if pressed.
    virtual void ConnectToMeter() = 0;
};
