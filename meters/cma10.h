// cma10/20 (TabSheet30): humidity and temperature sensor with an "ELV"
// M-Bus interface, a small LCD for text messages and a temperature log.
#pragma once

#include "pages/pagetable.h"

#include <QStringList>

namespace cma10 {

// Which of the three answer layouts an answer has: medium 0x1B first, else
// L 0x4D, else the third.
enum class Layout { Room, L4D, Other };
Layout LayoutOf(const AnswerView &a, const TLinkHeader &h);

TRows Decode(const AnswerView &a, const TLinkHeader &h);

// "45,67 %RH" / "21,34 °C" from an unsigned 16-bit value in hundredths.
QString HundredthsText(uint16_t value, const QString &unit);

// The temperature log of one log telegram: one line per record (storage
// number right-aligned under "St.No.", three blanks, the temperature).
QStringList LogLines(const AnswerView &a);

// The SND_UD data of the LCD commands; empty with *error set for a text that
// does not fit (15 lines of 14 characters).
QByteArray ContrastCommand(int contrast);
QByteArray TextCommand(const QString &text, QString *error);
QByteArray EraseCommand();

} // namespace cma10

class TConnect;
enum class TConnectResult;
// Connect step: decodes a known telegram length, otherwise reads once more.
TConnectResult ConnectCma10(TConnect &c);

class TCma10Page : public TTablePage {
    Q_OBJECT
public:
    TCma10Page(TShell &shell, QObject *owner);
    TPayload BuildWrite();
    bool SetContrast();
    bool SendText();
    bool EraseText();
    bool TemperatureLog();
};
