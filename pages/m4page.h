// The pulse adapter's port pages: one page per port, all built from one table
// and decoded by one pure decoder, parameterised by the adapter's port layout.
// The Tallux M4 / M2 ports sit on TabSheet5..TabSheet8 (controls ending in
// M41..M44); the M2W radio adapter's two ports use the same family with their
// own layout (pages/m2w.h). Each port is a slave of its own; the adapter has
// one clock (shown on every port page) and, below generation 0x15, due dates
// common to all ports.
#pragma once

#include "mbus/chart.h"
#include "pages/pagetable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

class AnswerView;

// Telegram-length switching of the four-port adapter: generations 0x15..0x1F
// and 0x42..0x4F.
bool M4LengthSwitching(uint8_t generation);
// Long telegram (with monthly values) of the four-port adapter: L of 48 or more.
bool M4LongTelegram(uint8_t l);

// The controls of one port page, each name written once where the family
// lists its ports (pages/m4page.cpp: M41..M44, pages/m2w.cpp: WM21, WM22).
struct TPortNames {
    pt::EditRef PAdr, ID;
    pt::ComboRef Med, Ein;
    pt::EditRef ZSt, Wert, WNenner;
    pt::CheckRef FM;
    pt::EditRef AZP;
    pt::CheckRef ZPena;
    pt::ButtonRef PCAZP;
    pt::EditRef St, NSt;
    pt::CheckRef NStBox{};         // unlock box of the next due date (unset: none)
    pt::EditRef StZSt, Fab, ErrF, Swv;
    pt::CheckRef SS, Eerr, TAena, TBena, LA;
    pt::CheckRef PI[4];            // state of the ports
    pt::LabelRef PILabel;
    pt::ButtonRef ReadBtn, WriteBtn, SSBtn, FreBtn, TelBtn, MWBtn, EraMWBtn;
};

// Where a port family keeps its data, its controls and which generation
// rules it follows. The four-port adapter is the reference layout.
struct TPortLayout {
    int firstTab = 5;              // TabSheet of port 1
    // The controls of each port; their count is the adapter's ports (the
    // clock and old due dates go to all).
    std::span<const TPortNames> names{};
    int ports() const { return int(names.size()); }
    const TPortNames &port(int port) const { return names[size_t(port - 1)]; }  // port 1..
    // Answer positions (A[i]).
    int padr = 5, medium = 14;     // primary address, medium
    int vif = 20, counter = 21;    // unit VIF, counter (4 BCD bytes)
    int clock = 27;                // type F
    int due = 33, dueCounter = 37, nextDue = 44;
    int oldFlags = 47;             // generations before the PortParamBlock: flags, then the multiplier
    int fab = 48;                  // long telegram: fabrication number
    int monthlyL = 48;             // L from which the monthly values are listed
    int monthlyRef = 65;           // long telegram: date of the newest monthly value
    int monthlyFirst = 71;         // first monthly value (its VIF two bytes before)
    bool idFromHeader = true;      // ID from the frame header (else 4 BCD bytes at idPos)
    int idPos = 7;
    bool (*switchesLength)(uint8_t generation) = M4LengthSwitching;
    bool (*isLong)(uint8_t l) = M4LongTelegram;
    // Controls.
    bool adapterButtons = true;    // M2/M4/manufacturer buttons on port 1
    bool clockEdit = true;         // "Edit and change time" and the PC clock button shown
    bool fractal = true;           // fractal box shown
    uint8_t writeCi = 0x51;        // CI of the port write
};
const TPortLayout &M4PortLayout();

// The page table of a port (kept for the program's run).
const TPageTable &PortTable(const TPortLayout &l, int port);
// The port decoder: fills port `port` and the adapter's shared values of the other ports.
TRows DecodePort(const TPortLayout &l, int port, const AnswerView &a, const TLinkHeader &h);
// The lines of the monthly-values window (empty for a short telegram); with
// `readings`, also each line's date, value and unit for its chart.
QStringList PortMonthlyLines(const TPortLayout &l, const AnswerView &a, QList<chart::Reading> *readings = nullptr);
// The port selection of a Read at 254: 0F p below generation 0x12, else 01 7F p.
QByteArray PortReadSelector(uint8_t generation, int portIndex);

class TConnect;
enum class TConnectResult;
// Connect step of the four-port adapter (kind 4) and of the two-port adapter
// on the same port pages (kind 5).
TConnectResult ConnectM4(TConnect &c);

class TM4Page : public TTablePage {
    Q_OBJECT
public:
    // Builds port `port` (1..4) into TabSheet firstTab - 1 + port.
    TM4Page(TShell &shell, QObject *owner, int port, const TPortLayout &layout = M4PortLayout());

    // Builds the four pages of the four-port adapter (tabs 5..8).
    static void CreateAll(TShell &shell, QObject *owner);

    int port() const { return m_port; }       // 1..4
    int portIndex() const { return m_port - 1; }
    int tab() const { return m_layout.firstTab - 1 + m_port; }
    const TPortLayout &layout() const { return m_layout; }

    // Handlers (also reachable by name through the shell). Read and Write
    // are the table's: Read selects the port first at 254, Write sends
    // BuildWritePayload with the layout's CI.
    void Decode();
    bool SwitchTelegram();
    bool EraseMonthly();
    bool MonthlyValues();
    bool SwitchToM2();      // first port page only
    bool SwitchToM4();
    bool ProgramManufacturer();

    // The payload of this port's Write for `generation` and `address`, or the
    // input error (field and text) when a check fails.
    virtual TPayload BuildWritePayload(uint8_t generation, uint8_t address);

protected:
    // This port's controls.
    const TPortNames &names() const { return m_layout.port(m_port); }
    // The decoder's rows on the page (the unit reported is kept for the write).
    virtual void Show(const TRows &rows);

private:
    void fractalClicked(bool on);
    void portCommandWithReset(uint8_t subCode, bool readAfter, QPushButton *button);
    bool adapterCommands(pt::ButtonRef button, const QList<std::pair<QByteArray, int>> &telegrams);

    const TPortLayout &m_layout;
    int m_port;
    std::optional<uint8_t> m_lastVif;  // unit the device reported last
};
