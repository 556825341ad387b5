// TFakeShell: a small TShell for page tests. Forty plain tab sheets in a
// QTabWidget, the log as a list of lines, identity fields as strings, settings
// in a map, and a real TMB_Sio on an in-memory line ("mem:NAME") with no
// command delay, no close pause and one attempt per request.
#pragma once

#include "ui/shell.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QDialog;
class QTabWidget;

class TFakeShell : public TShell {
public:
    explicit TFakeShell(const QString &portName = QStringLiteral("mem:fake"));
    ~TFakeShell() override;

    // What the page tests set and inspect.
    QString addressText = QStringLiteral("254"); // PPAdrG_MaskEdit
    bool autoReadout = false;                     // RAW_CheckBox
    double waitScale = 0.0;                       // WaitMs waits ms * waitScale
    QStringList memo;                             // Memo1
    int progress = 0;
    bool busy = false;
    QString manuf, generation, type, status;      // identity fields
    QMap<QString, QString> settings;              // section "Data"
    bool settingsReadOnly = false;
    QString listCaption;
    QStringList listLines;
    chart::Series listChart;   // the chart of the last list (empty: none)
    QString portName;
    bool portPrepared = false;

    QWidget &window() { return *m_window; }
    // TForm3..TForm5 stand-ins (plain dialogs named "Form3".."Form5").
    QDialog *form3 = nullptr, *form4 = nullptr, *form5 = nullptr;
    QTabWidget &tabs() { return *m_tabs; }
    bool tabVisible(int n) const;
    int currentTab() const;                       // 1..40
    // Hex dumps of the frames logged after "TX-Buffer:" (upper case, blank after each byte).
    QStringList sentFrames() const;

    // TShell
    TMB_Sio &Sio() override { return *m_sio; }
    uint8_t CurrentAddress() const override { return m_current; }
    bool ValidateReadAddress() override;
    bool ValidateWriteAddress() override;
    void LogTransmitFrame() override;
    void LogReceiveFrame() override;
    void CheckLinkResult() override;
    void EnableAllControls() override;
    void WaitMs(uint16_t ms) override;
    void ShowWriteHint() override;
    void AppendLog(const QString &line) override { memo << line; }
    void SetProgress(int value) override { progress = value; }
    void SetBusy(bool b) override { busy = b; }
    bool AutoReadout() const override { return autoReadout; }
    void ShowHeader(bool withManufacturer = true) override;
    void SetTypeText(const QString &text) override { type = text; }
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
    QDialog *Form(int n) override;
    void PreparePort(bool matchOpenCheckBox) override;
    void SetStatusText(const QString &text) override { status = text; }

private:
    bool validate(bool write);
    std::unique_ptr<QWidget> m_window;
    QTabWidget *m_tabs = nullptr;
    QList<QWidget *> m_sheets;
    std::unique_ptr<TMB_Sio> m_sio;
    uint8_t m_current = 0;
    QMap<QString, std::function<void()>> m_handlers;
    QMap<int, std::function<void()>> m_decoders;
};
