// Maddalena Evo (TabSheet35 "M-Bus Evo"): water meter with alarms, backward
// volume and monthly values.
#pragma once

#include "pages/pagetable.h"

#include <QDate>

namespace evo {

// Medium byte <-> entry of MedMEVO_ComboBox.
int MediumIndex(uint8_t medium);   // 0x06 -> 0, 0x07 -> 1, 0x16 -> 2, 0x17 -> 3, else 1
uint8_t MediumByte(int index);     // the inverse; no entry -> 0xFF (unchanged)

TRows Decode(const AnswerView &a, const TLinkHeader &h);
// The next due date (A[203..204], type G); invalid when absent or no date.
QDate NextDueDate(const AnswerView &a);

// A counter field as a 32-bit number; absent when blank, not a number or
// above 4294967295.
std::optional<uint32_t> Counter32(const QString &fieldText);

} // namespace evo

class TEvoPage : public TTablePage {
    Q_OBJECT
public:
    TEvoPage(TShell &shell, QObject *owner);
    TPayload BuildWrite();
    bool ResetAlarms();
    bool ShowMonthlyValues();

private:
    void Show(const TRows &rows);
};
