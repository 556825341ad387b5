// The Falcon family's pure decoders: the answer of each member (Falcon,
// TMP-A, ER500, TMP-F, Falcon MJ) as rows for its page and settings dialog,
// and the lists of its monthly-value windows. Positions are counted from the
// first 0x68 of the long frame; N = L + 6.
#pragma once

#include "codec/rows.h"
#include "mbus/chart.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class AnswerView;

namespace falcon {

enum class Member { Falcon, TmpA, Er500, TmpF, Mj };

// Medium entry <-> code: "Hot water" 06, "Water" 07, "Cold water" 16,
// "Cold-/Hotwater" 17; any other code shows "Water".
const QStringList &MediumItems();
int MediumIndex(uint8_t code);
uint8_t MediumCode(int index);

// Unit texts by VIF (any other VIF shows the first text of its row).
QString VolumeUnit(std::optional<uint8_t> vif);      // 13..16 (also 93..96)
QString FlowUnit(std::optional<uint8_t> vif);        // 3B..3E

// Frame lengths a member decodes (empty: any).
QList<uint8_t> AcceptedLengths(Member m);
bool Accepted(Member m, std::optional<uint8_t> l);

// Alarm stamp (3 bytes) as "dd.mm.yy hh:00" with the locale separators.
std::optional<QString> StampText(const AnswerView &a, int pos);
// Firmware byte 0x23 -> "V2T3"; and back from the text's 2nd and 4th character.
QString FirmwareText(uint8_t b);
std::optional<uint8_t> FirmwareByte(const QString &text);

// Start of the Falcon manufacturer block and of the firmware byte.
struct TBlock {
    int q = -1;
    int r = -1;
};
TBlock FalconBlock(std::optional<uint8_t> l);

// The pure decoders (rows for the page and for its settings dialog).
TRows DecodeFalcon(const AnswerView &a, const TLinkHeader &h);
TRows DecodeTmpA(const AnswerView &a, const TLinkHeader &h);
TRows DecodeEr500(const AnswerView &a, const TLinkHeader &h);
TRows DecodeTmpF(const AnswerView &a, const TLinkHeader &h);
TRows DecodeMj(const AnswerView &a, const TLinkHeader &h);

// ER500: a 12-digit reading in an 8-digit field. The field gets the lowest
// eight digits; when the four highest are not zero the unit text carries the
// whole reading ("Litre, reading 001234567890").
QString Er500Field(const QString &twelve);
QString Er500Unit(const QString &unit, const QString &twelve);

// "Show monthly values" of the Falcon and the TMP-A: the header line and one
// line per entry (current value, months 1..12) with the leakage bit. The
// current entry's date comes from the type F clock at `clockPos` (34 on the
// Falcon, 27 on the TMP-A); empty when the answer is no long telegram.
QStringList MonthlyLines(const AnswerView &a, int clockPos, QList<chart::Reading> *readings = nullptr);

// TMP-F lists, from the data records of the answer (standard or user
// telegram): "&1" the end-of-month values, "&2" end and middle of month.
QStringList TmpfMonthLines(const AnswerView &a, bool withMiddle, QList<chart::Reading> *readings = nullptr);
extern const char *const kTmpfUserTelegram; // "User-Telegramm konfiguriert. ..."

// Falcon MJ: historical values (month ends with volume and maximum flow),
// and the checks of the clock and the next due date ("Time or date invalid!",
// "Date of next due-date invalid!"; empty when fine).
QStringList MjHistoryLines(const AnswerView &a, QList<chart::Reading> *readings = nullptr);
QStringList MjDateErrors(const AnswerView &a);

// The TMP-F due-date counter unit: the VIF at 43, or, when that byte is no
// volume VIF, the VIF of the due-date counter's own record at 68.
QString TmpfDueUnit(const AnswerView &a);

} // namespace falcon
