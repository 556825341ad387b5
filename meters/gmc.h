// GMC-I energy meters: U118x (TabSheet24, controls ending in GMC1) and
// U12/13 (TabSheet25, ending in GMC2). The U12/13 has a long and a short
// telegram; its page reads both (decoders 25 and 125).
#pragma once

#include "pages/pagetable.h"

// U118x: a signed value with three decimals ("1234.567", "-0.005").
QString GmcMilliText(int32_t value);
TRows DecodeU118x(const AnswerView &a, const TLinkHeader &h);

// U12/13: the value record at position p (VIF at p-1; 0xFB takes an
// extension byte at p and moves the value and every later position up by
// one). `shift` receives 1 for an extended record, else 0.
std::optional<QString> GmcRecordText(const AnswerView &a, int p, int *shift);
TRows DecodeU1213Long(const AnswerView &a, const TLinkHeader &h);
TRows DecodeU1213Short(const AnswerView &a, const TLinkHeader &h);

class TConnect;
enum class TConnectResult;
// Connect step of the U118x (kind 18) and of the U12/13 (19), which reads
// both of its telegrams.
TConnectResult ConnectGmc(TConnect &c);

class TU118xPage : public TTablePage {
    Q_OBJECT
public:
    TU118xPage(TShell &shell, QObject *owner);
    bool Freeze();
    TPayload BuildWrite();
};

class TU1213Page : public TTablePage {
    Q_OBJECT
public:
    TU1213Page(TShell &shell, QObject *owner);
    // Read: the telegram the meter sends by itself, then the other one.
    bool ReadBoth();
    bool Freeze();
    TPayload BuildWrite();
    void DecodeLong();
    void DecodeShort();
};
