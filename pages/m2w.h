// Tallux M2W radio pulse adapter: the general radio page "M2W" (TabSheet38)
// and the two port pages "M2W Port&1"/"M2W Port&2" (TabSheet39/40).
//
// One answer fills two pages: the port page of the answering port and the
// radio page, whose settings every answer carries. The port pages are the
// port family of the four-port adapter with the M2W layout (controls ...WM21
// and ...WM22, listed in pages/m2w.cpp; port data 36 bytes further on, port
// address and ID from the records). Writes use CI 0x5B with a 12-byte long
// header.
//
// The radio key is a secret: it is never shown by a decode (the device does
// not send it back), never stored, never written to the log (the log shows
// its bytes as "**") and the field is cleared once the key was sent.
#pragma once

#include "pages/m4page.h"
#include "pages/pagetable.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class AnswerView;

// Radio settings of an answer (the general page's controls).
TRows DecodeM2WRadio(const AnswerView &a, const TLinkHeader &h);

// The port parameter block A[L]..A[L+2] (flags, multiplier, divider) of an answer.
std::optional<QByteArray> M2WPortBlock(const AnswerView &a);

// The key field's text as 16 bytes, each character pair read as a hex byte
// in the order typed; a pair of two blanks adds nothing. Absent when a pair
// is not two hex digits or the key does not come to 16 bytes.
std::optional<QByteArray> M2WKeyBytes(const QString &fieldText);

// What the radio write sends, already checked.
struct TM2WRadio {
    QByteArray headerId4;              // IDWMMB_MaskEdit as BCD
    uint8_t encryption = 0;            // 0, 5 or 7
    std::optional<QByteArray> newId4;  // while the ID field is unlocked
    uint8_t inputs = 0;                // bit 0 input 1, bit 1 input 2
    uint8_t mode = 0;                  // 0 S1, 1 T1, 2 C1
    QByteArray interval2;              // 4 BCD digits
    std::optional<QByteArray> clock4;  // type F, while unlocked
    std::optional<QByteArray> key16;   // while unlocked
    QByteArray portBlock;              // flags, multiplier, divider
};
// The payload and, in *keyAt, the offset of the key's 16 bytes in it (-1: none).
QByteArray M2WRadioPayload(const TM2WRadio &r, int *keyAt = nullptr);

// The 12-byte long header of a write: ID, "KBR", version 0x50, medium,
// access number 0, status 0, configuration word (low 0, high byte given).
QByteArray M2WLongHeader(const QByteArray &id4, uint8_t medium, uint8_t configHigh);

// The general radio page "M2W" (TabSheet38).
class TM2WRadioPage : public TTablePage {
    Q_OBJECT
public:
    // Read is the main window's connect, which reads the device and fills
    // all three pages; Write sends BuildWrite with CI 0x5B.
    TM2WRadioPage(TShell &shell, QObject *owner);

    // Radio settings of the link's current answer into this page; the port
    // decoders call it for every answer of the device.
    void DecodeRadio();
    // The checks and payload of the radio write; *keyAt: offset of the key
    // in the payload (-1: none). Locks the ID, clock and key fields again.
    TPayload BuildWrite(int *keyAt = nullptr);
    // Tariff mode (the ports' writes carry it too).
    bool TariffChecked() const;

private:
    void ShowRadio(const TRows &rows);
    std::optional<QByteArray> m_portBlock;  // A[L]..A[L+2] of the last answer decoded
    int m_keyAt = -1;                       // offset of the key in the payload being written
};

// Where the M2W's port data sit: 36 bytes further on than in the four-port
// adapter's telegram, the port's own address and ID in the records.
const TPortLayout &M2WPortLayout();

// Whether the telegram counts as the long one (with monthly values): L of
// 48..79 or 84 and above.
bool M2WLongTelegram(uint8_t l);
// Generations that switch the telegram length.
bool M2WLengthSwitching(uint8_t generation);

// A port page "M2W Port&1"/"M2W Port&2": the port family with the M2W
// layout (no "Edit and change time": the clock is written from the radio
// page; the next due date has its own unlock box NStWM2n_CheckBox). Every
// answer also fills the radio page. Writes carry the long header.
class TM2WPortPage : public TM4Page {
    Q_OBJECT
public:
    TM2WPortPage(TShell &shell, QObject *owner, int port, TM2WRadioPage *radio);

    TPayload BuildWritePayload(uint8_t generation, uint8_t address) override;

    QCheckBox *const NStBox;
    QLineEdit *const NSt;

protected:
    // The port's rows, then the radio settings every answer carries.
    void Show(const TRows &rows) override;

private:
    TM2WRadioPage *m_radio;
};

// The radio page and both port pages, with their decoders (TabSheet38..40).
void CreateM2WPages(TShell &shell, QObject *owner);

class TConnect;
enum class TConnectResult;
// Connect step: the radio page, the answering port and, at 254, the other one.
TConnectResult ConnectM2W(TConnect &c);
