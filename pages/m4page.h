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

class TM4Page : public TPageFamily {
    Q_OBJECT
public:
    // The four port pages of one adapter.
    struct Group {
        std::array<TM4Page *, 4> ports{};
    };

    // Builds port `port` (1..4) into TabSheet 4 + port.
    TM4Page(TShell &shell, QObject *owner, int port, std::shared_ptr<Group> group);

    // Builds all four pages and registers their decoders (tabs 5..8).
    static void CreateAll(TShell &shell, QObject *owner);

    int port() const { return m_port; }       // 1..4
    int portIndex() const { return m_port - 1; }
    int tab() const { return 4 + m_port; }

    // Handlers (also reachable by name through the shell).
    bool Read();
    void Decode();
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
    TPayload BuildWritePayload(uint8_t generation, uint8_t address);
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

    int m_port;
    std::shared_ptr<Group> m_group;
    std::optional<uint8_t> m_lastVif;  // unit the device reported last
};
