// CS/M-Bus converter (TabSheet26): the maker's converter that reads a meter
// through its CS interface and answers for it on the M-Bus.
#pragma once

#include "pages/pagetable.h"

#include <QStringList>

namespace csmbus {

const QStringList &MediumList();    // 27 media, index = medium code
const QStringList &BaudList();      // CS initial baud rates, index 0..6
const QStringList &UnitList();      // 24 forced units and "automatical"
constexpr int kAutomatic = 24;

int UnitIndexOfByte(uint8_t unitByte);   // 0x80..0x97 -> 0..23, else kAutomatic
uint8_t UnitByteOfIndex(int index);      // 0..23 -> 0x80 + index, else 0x00

TRows Decode(const AnswerView &a, const TLinkHeader &h);

} // namespace csmbus

class TCsMbusPage : public TTablePage {
    Q_OBJECT
public:
    TCsMbusPage(TShell &shell, QObject *owner);
    bool Write();
    TPayload BuildWrite();
    bool LearnId();
    bool RequestData();

private:
    void LockNumbers();
};
