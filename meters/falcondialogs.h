// The settings dialogs of the Falcon (TForm3 "Configuration / Warnings") and
// of the Falcon MJ (TForm5 "Extended configuration / alarms"). Their fields are
// filled by the page decoders; their buttons write single settings telegrams.
#pragma once

#include "pages/pagetable.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class QDialog;
class TFalconFamilyPage;

namespace falcon {

// The settings the Falcon configuration telegram carries.
struct TConfig {
    uint8_t function1 = 0, function2 = 0, warnings = 0;
    int pulseIndex = 0, volumeIndex = 0, flowIndex = 0; // list entries
    int multiplier = 1, period = 1;                     // numbers as listed
    uint16_t limit = 0;
    bool longFrame = false;      // last answer was a long telegram (L above 0x51)
    uint8_t firmware = 0;
    bool longTelegram = false;   // "Long telegram on/off"
};
// 0F, functions, warnings, codes, 00, multiplier, period, limit,
// [00 00 after a long telegram], firmware, 80/00.
QByteArray ConfigBlock(const TConfig &c);

// Password records of the Falcon MJ: on "0D FD 16 n pw", off "0D FD 96 07 n pw".
QByteArray PasswordRecord(bool protect, const QByteArray &password);
// The logged form of a sent frame carrying `secretCount` secret bytes that end
// `secretEnd` bytes before the end of the frame: those bytes and the checksum
// shown as "**".
QString MaskedDump(const QByteArray &frame, int secretStart, int secretCount);

} // namespace falcon

class TFalconDialog : public TTablePage {
    Q_OBJECT
public:
    TFalconDialog(TShell &shell, QObject *owner, QDialog *form, TFalconFamilyPage *page);

private:
    void Write();
    void WriteProtect();
    TFalconFamilyPage *m_page;
};

class TFalconMJDialog : public TTablePage {
    Q_OBJECT
public:
    TFalconMJDialog(TShell &shell, QObject *owner, QDialog *form, TFalconFamilyPage *page);

private:
    void SetAlarms();
    void SetPulses();
    void SetSecurity();
    void SetManufacturer();
    void ResetAlarms();
    TFalconFamilyPage *m_page;
};
