// NZR WZ M-Bus (TabSheet17): heat meter with M-Bus.
#pragma once

#include "pages/pagetable.h"

namespace wzm {

// A signed value with the VIF's decimals and unit: "-" for negative values,
// the magnitude left-filled with "0" until it is longer than the decimals,
// "." before them, a blank and the unit ("-3.5 °C", "25.30 K", "5 °C").
QString SignedValueText(int32_t value, uint8_t vif);

TRows Decode(const AnswerView &a, const TLinkHeader &h);

} // namespace wzm

class TWzmPage : public TTablePage {
    Q_OBJECT
public:
    TWzmPage(TShell &shell, QObject *owner);
    TPayload BuildWrite();
    bool FabNoAsId();
};
