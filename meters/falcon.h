// Elster water meters and modules of the Falcon family: one family of pages
// (Falcon, TMP-A, ER500, TMP-F, Falcon MJ) that decode the answer by fixed
// byte positions (meters/falcondecode.h) and write standard records. Each
// member is one descriptor in meters/falcon.cpp (its fields, decoder, read
// strategy, write records, buttons and dialog); the page class is shared.
#pragma once

#include "meters/falcondecode.h"
#include "pages/pagetable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class AnswerView;
class QDialog;
class TFalconDialog;
class TFalconMJDialog;
class TTelconfDialog;

// One member page of the family.
class TFalconFamilyPage : public TTablePage {
    Q_OBJECT
public:
    TFalconFamilyPage(TShell &shell, QObject *owner, falcon::Member member);

    falcon::Member member() const { return m_member; }
    QString sfx() const;

    // The page's Read as its button runs it (handler "Read<sfx>_ButtonClick").
    bool Read();
    // Decodes the link's current answer into the page (and its dialog).
    void DecodeAnswer();
    // The page's controls and those of its settings dialog.
    QWidget *RowTarget(const QString &name) const override;
    // The read of the "Configuration / Warnings" and settings buttons.
    bool ReadTwice();
    // Write protection display (label and the dialog's panel).
    void ShowProtection(bool on);

    // Builds the settings or telegram dialog of the member into its window.
    void EnsureDialogs();

    // The telegram(s) of the page's Write, or its first input error.
    TPayload BuildWrite();

private:
    bool Write();
    QList<QWidget *> Pickers() const;          // date, time and next-due-date pickers
    QByteArray ClockRecordBytes() const;      // 4 bytes type F or empty
    QByteArray NextDueBytes() const;          // 2 bytes type G or empty
    void Telegram(bool longTelegram);
    void Erase();
    void ShowMonthly();
    void ShowTmpfList(bool withMiddle);
    void ShowMjHistory();
    void OpenSettings();
    void ShowAnswer(const TRows &rows);
    void ApplyAll(const TRows &rows);
    void LockAfterDecode();
    void SetPickersFromPc();
    QString N(const QString &stem, const QString &kind) const; // stem + sfx + "_" + kind

    falcon::Member m_member;
    TTablePage *m_dialog = nullptr;
    TTablePage *m_telconf = nullptr;
    QStringList m_history;
    QList<chart::Reading> m_historyReadings; // the history's values for its chart
};

class TConnect;
enum class TConnectResult;
// Connect step of every member (kinds 16, 21, 26, 29, 30).
TConnectResult ConnectFalcon(TConnect &c);

// Creates the five member pages, the settings dialogs and the telegram
// configuration dialog.
void CreateFalconPages(TShell &shell, QObject *owner);
