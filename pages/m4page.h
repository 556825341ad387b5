// Tallux M4 / M2 port pages: one page per pulse port on TabSheet5..TabSheet8
// (controls ending in M41..M44). Each port is a slave of its own; the adapter
// has one clock (shown on every port page) and, below generation 0x15, due
// dates common to all ports.
#pragma once

#include "pages/pagebase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// Where a port family keeps its data and how its controls are named. The
// four-port adapter is the reference layout; other adapters with the same
// port pages (the radio adapter's ports) give their own.
struct TPortLayout {
    int firstTab = 5;              // TabSheet of port 1
    QString suffix = QStringLiteral("M4");  // names: stem + suffix + port ("PAdrM41_MaskEdit")
    QString telPrefix = QStringLiteral("Tel4"); // telegram button: prefix + port ("Tel41_Button")
    // Answer positions (A[i]).
    int padr = 5, medium = 14;     // primary address, medium
    int vif = 20, counter = 21;    // unit VIF, counter (4 BCD bytes)
    int clock = 27;                // type F
    int due = 33, dueCounter = 37, nextDue = 44;
    int oldFlags = 47;             // generations before the PortParamBlock: flags, then the multiplier
    int fab = 48;                  // long telegram: fabrication number
    int longL = 48;                // L from which the telegram is the long one
    int monthlyRef = 65;           // long telegram: date of the newest monthly value
    int monthlyFirst = 71;         // first monthly value (its VIF two bytes before)
    bool idFromHeader = true;      // ID from the frame header (else 4 BCD bytes at idPos)
    int idPos = 7;
    bool adapterButtons = true;    // M2/M4/manufacturer buttons on port 1
    uint8_t writeCi = 0x51;        // CI of the port write
};
const TPortLayout &M4PortLayout();

class TM4Page : public TPageFamily {
    Q_OBJECT
public:
    // The four port pages of one adapter.
    struct Group {
        std::array<TM4Page *, 4> ports{};
    };

    // Builds port `port` (1..4) into TabSheet 4 + port.
    TM4Page(TShell &shell, QObject *owner, int port, std::shared_ptr<Group> group,
            const TPortLayout &layout = M4PortLayout());

    // Builds all four pages and registers their decoders (tabs 5..8).
    static void CreateAll(TShell &shell, QObject *owner);

    int port() const { return m_port; }       // 1..4
    int portIndex() const { return m_port - 1; }
    int tab() const { return m_layout.firstTab - 1 + m_port; }
    const TPortLayout &layout() const { return m_layout; }

    // Handlers (also reachable by name through the shell).
    virtual ~TM4Page() override = default;
    bool Read();
    virtual void Decode();
    bool Write();
    bool WriteProtect();
    bool Freeze();
    bool SwitchTelegram();
    bool EraseMonthly();
    bool MonthlyValues();
    bool SwitchToM2();      // first port page only
    bool SwitchToM4();
    bool ProgramManufacturer();

    // Pieces that tests check without a bus.
    // The payload of this port's Write for `generation` and `address`, or the
    // input error (field and text) when a check fails.
    virtual TPayload BuildWritePayload(uint8_t generation, uint8_t address);
    // The lines of the monthly-values window from the current answer (empty
    // for a short telegram).
    QStringList MonthlyLines() const;

    // Controls.
    QLineEdit *PAdr = nullptr, *ID = nullptr, *ZSt = nullptr, *Wert = nullptr, *WNenner = nullptr,
              *AZP = nullptr, *St = nullptr, *StZSt = nullptr, *NSt = nullptr, *Fab = nullptr,
              *ErrF = nullptr, *Swv = nullptr, *Man = nullptr;
    QComboBox *Med = nullptr, *Ein = nullptr;
    QCheckBox *FM = nullptr, *SSBox = nullptr, *Eerr = nullptr, *TAena = nullptr, *TBena = nullptr,
              *LA = nullptr, *ZPena = nullptr;
    std::array<QCheckBox *, 4> PI{};
    QPushButton *ReadBtn = nullptr, *WriteBtn = nullptr, *SSBtn = nullptr, *FreBtn = nullptr,
                *TelBtn = nullptr, *MWBtn = nullptr, *EraMWBtn = nullptr, *PCAZPBtn = nullptr,
                *M2Btn = nullptr, *M4Btn = nullptr, *ManBtn = nullptr;

private:
    void build();
    QByteArray portSelector(uint8_t generation) const; // for a Read at 254
    void fractalClicked(bool on);
    void portCommandWithReset(uint8_t subCode, bool readAfter, QPushButton *button);

    const TPortLayout &m_layout;
    int m_port;
    std::shared_ptr<Group> m_group;
    std::optional<uint8_t> m_lastVif;  // unit the device reported last
};
