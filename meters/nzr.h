// NZR NDWH: two-tariff electricity meter (TabSheet9).
#pragma once

#include "pages/pagetable.h"

TRows DecodeNdwh(const AnswerView &a, const TLinkHeader &h);

class TNdwhPage : public TTablePage {
    Q_OBJECT
public:
    TNdwhPage(TShell &shell, QObject *owner);
    TPayload BuildWrite();
};
