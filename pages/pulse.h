// Pulse counter pages "Pulse &1" / "Pulse &2" (TabSheet3, TabSheet4).
//
// Two kinds of device use them: the Tallux M1 single-channel pulse adapter
// (first page only, retitled "Tallux M&1" or "ENDYS RS"), and the two pulse
// inputs of the optical heat-meter interface, each a "KST" slave of its own
// (input 1 on the first page as "Puls &1", input 2 on the second as
// "Puls &2"; status bit 5 tells which input answered). The first page's last
// decode decides which kind its Read and Write talk to.
#pragma once

#include "pages/pagetable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

class AnswerView;

// Rows also carry the tab caption, as the text of "TabSheet3"/"TabSheet4".
TRows DecodeTalluxM1(const AnswerView &a, const TLinkHeader &h);
// page 1 or 2
TRows DecodePulseInput(const AnswerView &a, const TLinkHeader &h, int page);
// The page an interface input answer belongs to: 2 when status bit 5 is set.
int PulseInputPage(const TLinkHeader &h);

// Check byte of the interface input's counter record: the 16-bit sum S of the
// six bytes (counter, multiplier, VIF) with its two low nibbles swapped, plus
// 0x5A (bits 8..15 of S do not count).
uint8_t PulseCheckByte(const QByteArray &sixBytes);

// Payloads (data of SND_UD CI 0x51), from values already checked.
struct TPulseValues {
    uint8_t address = 0;
    QByteArray id4;        // BCD, least significant pair first
    uint8_t medium = 0;
    uint8_t vif = 0;
    uint64_t counter = 0;
    uint8_t multiplier = 0;
    uint8_t divider = 1;
};
// Tallux M1: one telegram; the layout of the pulse value depends on the generation.
QByteArray TalluxM1Payload(const TPulseValues &v, uint8_t generation);
// Interface input: address, ID and medium, counter record with check byte.
QList<QByteArray> PulseInputPayloads(const TPulseValues &v);

// One pulse page; the two pages of the family know each other (an interface
// answer goes to the page of the input that answered).
class TPulsePage : public TTablePage {
    Q_OBJECT
public:
    TPulsePage(TShell &shell, QObject *owner, int page);
    // Builds both pages and registers their decoders (TabSheet3, TabSheet4).
    static void CreateAll(TShell &shell, QObject *owner);

    int page() const { return m_page; }
    // The first page talks to a Tallux M1 unless the manufacturer shown is "KST".
    bool InterfaceInput() const;

    bool WriteProtect();
    // Decoders as the connect calls them (TabSheet3: by the answer's
    // manufacturer the M1 or the input-1 decoder; TabSheet4: input 2).
    void Decode();
    // Applies decoder rows (tab captions included) and remembers the kind.
    void Show(const TRows &rows);
    // The page's controls and the tab sheets whose captions the rows set.
    QWidget *RowTarget(const QString &name) const override;
    // The checks and telegrams of this page's Write (tests check them without a bus).
    TPayload BuildWrite();

private:
    // Read: at 254 an interface input first selects its telegram; the
    // decode checks that the answer is still this device.
    bool ReadPulses();
    TWriteSteps WriteSteps();
    QString shownManufacturer() const;
    void decodeInput(int page);
    // Whether the answer is an interface input's (else a Tallux M1's).
    bool InputAnswer(const TLinkHeader &h) const;
    TRows Rows(const AnswerView &a, const TLinkHeader &h) const;
    // Show, then the kind and the manufacturer decoded.
    void ShowDecoded(const TRows &rows);

    int m_page;
    TPulsePage *m_other = nullptr;
    QString m_lastManufacturer;  // of this page's last decode
    uint8_t m_generation = 7;    // of the Tallux M1 decoded last
    bool m_m1 = false;           // first page: the last decode was a Tallux M1
};
