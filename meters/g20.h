// Kundo G20: heat meter with a cooling register, one page for each of its
// two telegrams ("&G20 Heat" on TabSheet20, controls ending in G20;
// "&Cooling" on TabSheet21, ending in G20k). At address 254 the page first
// selects its telegram (0F 10 heat, 0F 11 cooling).
#pragma once

#include "pages/pagetable.h"

class TConnect;
enum class TConnectResult;
// Connect step: the telegram the meter sent and, at 254, the other one.
TConnectResult ConnectG20(TConnect &c);

// Decoder of the heat (cooling = false) or the cooling page.
TRows DecodeG20(const AnswerView &a, const TLinkHeader &h, bool cooling);

class TG20Page : public TTablePage {
    Q_OBJECT
public:
    TG20Page(TShell &shell, QObject *owner, bool cooling);
    TPayload BuildWrite();

private:
    QByteArray Selection() const;
    bool m_cooling;
};
