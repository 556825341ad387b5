// MBusW (TabSheet31): water meter of manufacturer "MEH" whose full telegram
// follows a selection with the one byte 7F.
#pragma once

#include "mbus/chart.h"
#include "pages/pagetable.h"

#include <QStringList>

namespace mbusw {

TRows Decode(const AnswerView &a, const TLinkHeader &h);

// Monthly values of a telegram, 12-byte entries from `start` on: date
// record (DIF, DIFE, 6C, type G) then value record (DIF, DIFE, VIF, four
// bytes, BCD or binary by the DIF). One line each, "dd.mm.yy", eight blanks,
// the value with the VIF's decimals and unit; the list ends at the first
// entry that is not there. With `readings`, also each line's date, number
// and unit for its chart.
QStringList MonthlyLines(const AnswerView &a, int start, QList<chart::Reading> *readings = nullptr);
extern const char *const kMonthlyHeader; // "Date------------Volume"
extern const char *const kMonthlyCaption;

} // namespace mbusw

class TConnect;
enum class TConnectResult;
// Connect step: the data telegram after the selection 7F.
TConnectResult ConnectMBusW(TConnect &c);

class TMBusWPage : public TTablePage {
    Q_OBJECT
public:
    TMBusWPage(TShell &shell, QObject *owner);
    TPayload BuildWrite();
    bool ShowMonthlyValues();
};
