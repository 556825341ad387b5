// TShell: what the main window offers the device pages and dialogs.
// Pages talk to the bus only through this bracket and the link object.
#pragma once

#include "mbus/chart.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QDialog;
class QWidget;
class TMB_Sio;

class TShell {
public:
    virtual ~TShell() = default;

    virtual TMB_Sio &Sio() = 0;                 // MB_Sio
    virtual uint8_t CurrentAddress() const = 0;

    // The request bracket.
    virtual bool ValidateReadAddress() = 0;
    virtual bool ValidateWriteAddress() = 0;
    virtual void LogTransmitFrame() = 0;
    virtual void LogReceiveFrame() = 0;
    virtual void CheckLinkResult() = 0;
    virtual void EnableAllControls() = 0;
    virtual void WaitMs(uint16_t ms) = 0;
    virtual void ShowWriteHint() = 0;
    virtual void AppendLog(const QString &line) = 0;   // one line of Memo1
    virtual void SetProgress(int value) = 0;          // ProgressBar1, 0..100
    virtual void SetBusy(bool busy) = 0;              // hourglass / default cursor
    virtual bool AutoReadout() const = 0;             // RAW_CheckBox ("Autom&. readout")

    // Hersteller_Edit, Generation_Edit, Status_Edit from the link's header fields
    // (without the manufacturer field when withManufacturer is false).
    virtual void ShowHeader(bool withManufacturer = true) = 0;
    virtual void SetTypeText(const QString &text) = 0; // Typ_Edit

    // The forty pages of PageControl1, numbered 1..40 (TabSheet1..TabSheet40).
    virtual QWidget *TabSheet(int n) = 0;
    virtual void ShowTab(int n, bool bringToFront) = 0;
    virtual void SetTabCaption(int n, const QString &caption) = 0;

    // The display window TForm2: cleared, titled, filled and shown modally.
    virtual void ShowList(const QString &caption, const QStringList &lines) = 0;
    // The same for a list of monthly values: the window also gets a "Chart"
    // tab with the chart of `series` (made from the values the lines show).
    virtual void ShowListWithChart(const QString &caption, const QStringList &lines, const chart::Series &series)
    {
        (void)series;
        ShowList(caption, lines);
    }

    // Named handlers the connect dispatch or other pages may run, such as
    // "ReadEN1434_ButtonClick" or "EN1434_ButtonClick". CallHandler returns
    // false when no page registered that name.
    virtual void RegisterHandler(const QString &name, std::function<void()> handler) = 0;
    virtual bool CallHandler(const QString &name) = 0;

    // The decoder of a page: fills TabSheet n from the link's current Answer.
    // The connect dispatch calls it; a page without a decoder is skipped.
    virtual void RegisterDecoder(int tabSheet, std::function<void()> decoder) = 0;
    virtual bool Decode(int tabSheet) = 0;

    // The settings file (section "Data"). WriteSetting writes one key atomically;
    // on a read-only file it shows "Ini file is write protected!" / "Error in file"
    // and returns false.
    virtual QString ReadSetting(const QString &key, const QString &fallback = {}) const = 0;
    virtual bool WriteSetting(const QString &key, const QString &value) = 0;

    // For pages that open themselves from the Info page (EN1434_ButtonClick)
    // and fill single identity fields.
    virtual void HideAllPages() = 0;                        // all forty tabs invisible
    virtual void HideTab(int n) = 0;                        // one tab invisible
    // Port steps of a connect: close the port if open, port name from
    // Comport_Box, RTS off when MDK_CheckBox is checked (else on), DTR on; with
    // matchOpenCheckBox, then open or close the port to match COM_Open_CheckBox.
    virtual void PreparePort(bool matchOpenCheckBox) = 0;
    virtual void SetStatusText(const QString &text) = 0;    // Status_Edit alone

    // The secondary windows whose contents belong to pages: 3 (TForm3, Falcon
    // settings), 4 (TForm4, telegram configuration), 5 (TForm5, Falcon MJ
    // settings). nullptr for any other number.
    virtual QDialog *Form(int n) = 0;
};
