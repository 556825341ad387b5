// Qundis QMHM5: the M-Bus module of a Qundis heat meter, shown on two twin
// pages ("QMHM5-1" on TabSheet33, "QMHM5-2" on TabSheet34), one for each of
// the module's two identification numbers. Every exchange selects the slave
// by the number in the page's ID field and then talks to address 253.
#pragma once

#include "mbus/chart.h"
#include "pages/pagetable.h"
#include "ui/msgbox.h"

// Decoder of page 1 or 2 (controls ending in QMHM51 / QMHM52).
TRows DecodeQmhm5(const AnswerView &a, const TLinkHeader &h, int page);
// The message boxes the decode of an answer shows (caption, text), in order.
QList<TRecordingMessageService::Message> Qmhm5Messages(const AnswerView &a, const TLinkHeader &h);
// Lines of the monthly-values window; with `readings`, also each value's
// month (counted back from the list's date), number and unit for its chart.
QStringList Qmhm5MonthlyLines(const AnswerView &a, const TLinkHeader &h, QList<chart::Reading> *readings = nullptr);
// A reading as the page shows it: digits (a minus sign kept apart), the VIF's
// decimals, a blank and the unit.
QString Qmhm5ValueText(qint64 value, uint8_t vif);
// The configuration word after ticking (on) or unticking a box of `bit`.
QString Qmhm5ConfigText(const QString &word, int bit, bool on);

class TConnect;
enum class TConnectResult;
// Connect step (kind 27): both modules of the meter, read at 253.
TConnectResult ConnectQmhm5(TConnect &c);

class TQmhm5Page : public TTablePage {
    Q_OBJECT
public:
    TQmhm5Page(TShell &shell, QObject *owner, int page);
    // Read: select the module by the page's ID, open the meter's telegram, read it.
    bool ReadSelected();
    bool Write();
    bool MonthlyValues();
    void Decode();

private:
    // A request that is logged but not evaluated (selection, open data).
    bool Unchecked(const std::function<void()> &request);
    bool SelectById();
    // The tab's caption, the rows and the messages the answer calls for.
    void Show(const TRows &rows);
    int m_page;
};
