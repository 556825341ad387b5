// Quenta4: the maker's four-channel status module (TabSheet14).
#pragma once

#include "pages/pagetable.h"

TRows DecodeQuenta4(const AnswerView &a, const TLinkHeader &h);

class TQuenta4Page : public TTablePage {
    Q_OBJECT
public:
    TQuenta4Page(TShell &shell, QObject *owner);
    TPayload BuildWrite();
};
