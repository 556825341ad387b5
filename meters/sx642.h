// SX642 (TabSheet15): M-Bus interface of a Siemens 2WR4 heat meter with two
// pulse counters. Two telegrams: the heat meter's values (first) and the
// interface's counters and timer (second, after an SND_UD without data).
#pragma once

#include "pages/pagetable.h"

namespace sx642 {

// Type text by the version byte: "SX642" below 0x1E, "SX642B" for 0x1E and
// 0x1F, "SX642C" above.
QString TypeText(uint8_t version);
// Old firmware that cannot read a 2WR4: version below 0x1E with L 0x5B, 0x4C or 0x1E.
bool OldFirmware(uint8_t version, uint8_t l);

// First telegram: L 0x1E carries energy and volume only; every other length
// the full set of heat-meter values. The error byte ends the user data.
TRows DecodeFirst(const AnswerView &a, const TLinkHeader &h);
// Second telegram; firstL is the L of the first telegram read before it
// (it chooses the last four switch marks).
TRows DecodeSecond(const AnswerView &a, uint8_t firstL);

// The switch marks of a counter unit (row = unit byte & 7): "x" where a
// switch is on (on row) or off (off row).
QString OnMarks(uint8_t unitByte, uint8_t firstL);
QString OffMarks(uint8_t unitByte, uint8_t firstL);

} // namespace sx642

class TConnect;
enum class TConnectResult;
// Connect step (kind 9): both telegrams, as the page's Read.
TConnectResult ConnectSx642(TConnect &c);

class TSx642Page : public TTablePage {
    Q_OBJECT
public:
    TSx642Page(TShell &shell, QObject *owner);
    // Read: both telegrams of the interface.
    bool ReadBoth();
    TPayload BuildWrite();
    bool Refresh2WR4();

private:
    void DecodeFirstNow();
    void DecodeSecondNow();
    void ShowSecond(const TRows &rows);
    uint8_t m_firstL = 0;
    bool m_shortTimer = false;   // the last second telegram had a 3-byte timer (L 0x23)
};
