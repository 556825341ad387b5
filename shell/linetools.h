// Line tools of the main window: "Find baud rate" beside "New M-Bus
// Baudrate", and the line's own delay in the status bar and the log.
#pragma once

class QPushButton;
class QWidget;
class TMainAccess;

// The "Find baud rate" button (FindBaud_Button): tries the device at the
// address in "Address" at 2400, 9600, 300, 1200, 4800, 19200 and 38400 bit/s
// (SND_NKE, then REQ_UD2) until it answers with a valid frame, and offers to
// set the PC's baud rate to it. Clicked again while it runs, it stops.
QPushButton *FindBaudButton(QWidget *parent, TMainAccess *main);
// What the button runs.
void FindBaudRate(TMainAccess *main);

// Shows the line's delay as the link measures it: "line delay 120 ms" in the
// status bar (LineDelay_Label), and in the log when it becomes notable
// (50 ms and more) or moves by a quarter.
void InstallLineDelayDisplay(TMainAccess *main);
