// EHZ M-Bus (TabSheet18 "EH&Z M-Bus"): electricity meter with two telegrams,
// the readings and (after an SND_UD without data) the settings.
#pragma once

#include "pages/pagetable.h"

namespace ehz {

TRows DecodeReadings(const AnswerView &a, const TLinkHeader &h);  // first telegram
TRows DecodeSettings(const AnswerView &a, const TLinkHeader &h);  // second telegram

// The fields unlocked by MoreWr_CheckBox.
const QStringList &ExpertFields();

} // namespace ehz

class TConnect;
enum class TConnectResult;
// Connect step of the EHZ (kind 11) and the BLMi (13): both telegrams.
TConnectResult ConnectEhz(TConnect &c);

class TEhzPage : public TTablePage {
    Q_OBJECT
public:
    TEhzPage(TShell &shell, QObject *owner);
    // Read: the readings, then the settings telegram.
    bool ReadBoth();
    TPayload BuildWrite();
};
