// Varo4: the maker's four-channel analog input module. One page per port
// (TabSheet10..TabSheet13, "Varo4 Port&1".."Varo4 Port&4"); the four pages are
// one table with the port digit in every control name ("PAdrAD41_MaskEdit"
// .. "PAdrAD44_MaskEdit").
#pragma once

#include "pages/pagetable.h"

#include <QStringList>
#include <optional>

namespace varo4 {

// The fourteen measured quantities and the VIF of each one's first unit.
const QStringList &QuantityList();
uint8_t QuantityGroupStart(int quantity);          // 0 for an index outside the list
std::optional<int> QuantityOfVif(uint8_t vif);     // none outside the quantity groups

// The unit entries of a VIF's group ("0,01bar"), the VIF's own entry and the
// group's first VIF (written VIF = group start + entry index).
struct TUnitList {
    QStringList items;
    int selected = -1;
    uint8_t groupStart = 0;
};
TUnitList UnitList(uint8_t vif);          // the extension bit is ignored
TUnitList QuantityUnits(int quantity);    // the group of a quantity, first entry selected

// Answer positions of the measured-value VIF, the value and the two scaling values.
struct TLayout {
    int vif, value, lower, upper;
};
TLayout LayoutOf(uint8_t generation);
constexpr int kFlags = 34;

// Scaling arithmetic (results kept to 16 bits, divisions truncating toward zero).
int16_t FourMaValue(int lower, int upper);       // lower + (upper - lower) / 5
int16_t LowerFromFourMa(int fourMa, int upper);  // x4 - (upper - x4) / 4
// A signed value as its field shows it: the sign takes the mask's first
// position, the digits stay right-aligned ("-  200", "   200").
QString ValueText(int value);
// A field's text without blanks as a signed integer; none when it is not a number.
std::optional<int> SignedNumber(const QString &text);

// A control name from its stem, port and kind ("PAdr", 1, "MaskEdit" ->
// "PAdrAD41_MaskEdit"), for code that walks the ports; the pages spell
// their names out.
QString Name(const char *stem, int port, const char *kind);

// The port decoder; `port` (1..4) names the controls.
TRows Decode(const AnswerView &a, const TLinkHeader &h, int port);

// The port selection of a read at 254: 0F p below generation 0x40, else 01 7F p.
QByteArray ReadSelector(uint8_t generation, int portIndex);

} // namespace varo4

class TConnect;
enum class TConnectResult;
// Connect step: the answering port; at 254 the other ports that are fitted.
TConnectResult ConnectVaro4(TConnect &c);

class TVaro4Page : public TTablePage {
    Q_OBJECT
public:
    // port 1..4
    TVaro4Page(TShell &shell, QObject *owner, int port);
    static void CreateAll(TShell &shell, QObject *owner);

    int port() const { return m_port; }
    TPayload BuildWrite();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetUnits(const varo4::TUnitList &units);
    void QuantityChanged();
    void ModeClicked();
    void Rescale(QObject *typedInto);

    int m_port;
    uint8_t m_unitGroupStart = 0;
    bool m_haveUnits = false;
};
