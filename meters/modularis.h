// NZR Modularis (TabSheet23): water meter with M-Bus.
#pragma once

#include "pages/pagetable.h"

namespace modularis {

// Medium byte <-> entry of MedMod_ComboBox ("Hot water", "Water", "Cold water").
int MediumIndex(uint8_t medium);     // 0x06 -> 0, 0x16 -> 2, anything else -> 1
uint8_t MediumByte(int index);       // 0 -> 0x06, 2 -> 0x16, else 0x07

TRows Decode(const AnswerView &a, const TLinkHeader &h);

} // namespace modularis

class TModularisPage : public TTablePage {
    Q_OBJECT
public:
    TModularisPage(TShell &shell, QObject *owner);
    TPayload BuildWrite();
    bool WriteProtect();
};
