// TPageFamily: the shared mechanism of every device page.
//
// Pages are TTablePage tables (pages/pagetable.h); this base holds what
// every page shares: the handler skeletons, the requests inside a running
// action, the field helpers and the clock helpers. Each button handler is
// one call of a skeleton with the page's particulars as lambdas:
//
//   ReadPage    Read button:  address check (read), disable button, hourglass,
//               progress, [prepare: extra requests], progress, ReqUD2, log,
//               CheckLinkResult, [header], decode, progress 100, restore.
//   WritePage   Write button: address check, disable, hourglass, progress,
//               payload (the page's input checks in order, then the bytes),
//               wait, progress, send (SndUD CI 0x51 by default), log, result,
//               progress 100, [read-back 2000 ms later when "Autom&. readout"
//               (RAW_CheckBox) is checked], restore.
//   PageCommand one-shot command: address check (write), disable, hourglass,
//               [payload checks], send, log, result, restore.
//
// An input error (TPayload::Error) shows a box captioned "Cancelling Write
// after input error" with the check's text, focuses the field, restores the
// button and cursor and sends nothing. A link failure stops the action after
// CheckLinkResult (which reported it); the page's fields keep what they showed.
// The pressed button and the cursor are always restored when a skeleton ends.
//
//   PageCommand({.button = Widget(SSBtn),
//                .payload = [] { return TPayload::Send(rec::Manufacturer({0x55})); }});
//
// Every member of the step structs has a default, so designated initializers
// name only what a page changes (-Wmissing-field-initializers stays quiet).
//
// Multi-request handlers use Transact()/ReqUD2()/SndUD() (each logs and checks
// the result) with Next() for the 200 ms pause and the progress step between
// requests. Decoders read the answer only through AnswerView (absent positions
// leave fields empty) and return rows (codec/rows.h).
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateTime;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TMB_Sio;
class TShell;
namespace writecheck {
struct TFieldChange;
}

// Caption of every input-error box of a write.
extern const char *const kInputErrorCaption; // "Cancelling Write after input error"

enum class TAddressCheck {
    Read,  // ValidateReadAddress: 0..250, 253, 254
    Write, // ValidateWriteAddress: also 255 (one-shot commands)
    None,  // no check: the address last set (adapter-internal command sequences)
};

// What a page's input checks and payload builder return.
class TPayload {
public:
    static TPayload Send(const QByteArray &data);                 // send these bytes
    // Several telegrams, sent in turn; each only after the one before succeeded.
    static TPayload SendAll(const QList<QByteArray> &telegrams);
    static TPayload Nothing();                                    // inputs fine, nothing to send
    static TPayload Error(QWidget *focus, const QString &text);   // input error

    bool isError() const { return m_kind == Kind::Error; }
    bool isNothing() const { return m_kind == Kind::Nothing; }
    const QByteArray &data() const { return m_data; }
    const QList<QByteArray> &more() const { return m_more; }     // telegrams after data()
    QWidget *focus() const { return m_focus; }
    const QString &text() const { return m_text; }

private:
    enum class Kind { Send, Nothing, Error };
    Kind m_kind = Kind::Send;
    QByteArray m_data;
    QList<QByteArray> m_more;
    QWidget *m_focus = nullptr;
    QString m_text;
};

// The Read skeleton. Steps left empty are skipped.
struct TReadSteps {
    QAbstractButton *button = nullptr;  // the page's Read button
    TAddressCheck address = TAddressCheck::Read;
    int firstProgress = 30;             // -1: leave the progress bar
    // Extra requests before the ReqUD2 (a port selection, ...). Use the
    // request helpers; return false when one failed (already reported).
    std::function<bool()> prepare{};
    int requestProgress = 60;           // before the ReqUD2; -1: leave it
    bool showHeader = true;             // Hersteller/Generation/Status from the header
    bool headerManufacturer = true;     // false: Generation/Status only
    std::function<void()> decode{};       // fills the page from the answer
};

// The Write skeleton.
struct TWriteSteps {
    QAbstractButton *button = nullptr;  // the page's Write button
    TAddressCheck address = TAddressCheck::Read;
    int firstProgress = 30;
    // The page's input checks in the page's order, then the payload.
    std::function<TPayload()> payload{};
    uint16_t waitBeforeSendMs = 200;    // 0: no wait
    int sendProgress = 60;              // -1: leave it
    // Before each further telegram of a SendAll payload: 200 ms, then this.
    int nextProgress = 60;
    // false: every telegram of a SendAll payload is sent and evaluated even
    // after one failed; the write then fails (no read-back).
    bool stopAtFailure = true;
    uint8_t ci = 0x51;
    // The request; default SndUD(CurrentAddress, ci, data).
    std::function<void(const QByteArray &data)> send{};
    // The page's Read handler, run 2000 ms after a successful write when
    // RAW_CheckBox is checked. Empty: no read-back.
    std::function<void()> readBack{};
};

// The one-shot command skeleton (write protect, freeze, erase, resets, ...).
struct TCommandSteps {
    QAbstractButton *button = nullptr;
    TAddressCheck address = TAddressCheck::Write;
    int firstProgress = -1;
    std::function<TPayload()> payload{};  // optional checks and data
    uint8_t ci = 0x51;
    // The request; default SndUD(CurrentAddress, ci, data).
    std::function<void(const QByteArray &data)> send{};
    // false: the outcome is not tested; doneProgress and `after` run even after
    // a link failure.
    bool testResult = true;
    int doneProgress = -1;
    std::function<void()> after{};        // on success (or always when not tested)
};

class TPageFamily : public QObject {
    Q_OBJECT
public:
    TPageFamily(TShell &shell, QObject *owner);
    ~TPageFamily() override;

    TShell &shell() const { return m_shell; }
    TMB_Sio &sio() const;

    // ---- skeletons (return true when the action completed successfully) ----
    bool ReadPage(const TReadSteps &steps);
    bool WritePage(const TWriteSteps &steps);
    bool PageCommand(const TCommandSteps &steps);
    // A sequence of requests under one button (selection then read; reset then
    // selections; switch telegram, read, switch back): address check, button
    // disabled and hourglass for the whole run; steps run in order with the
    // 200 ms pause between them and stop at the first that returns false.
    bool Sequence(QAbstractButton *button, TAddressCheck address,
                  const QList<std::function<bool()>> &steps);

    // ---- requests inside a running action ----
    // One transaction: request, LogTransmitFrame, LogReceiveFrame,
    // CheckLinkResult. True when Status is 0.
    bool Transact(const std::function<void()> &request);
    bool ReqUD2();                                    // to CurrentAddress
    bool SndUD(uint8_t ci, const QByteArray &data);   // to CurrentAddress
    // Before a further request: WaitMs 200, then the progress step (-1: none).
    void Next(int progress = -1);
    // A selection: SndUD CI 0x51 with `data`, then a ReqUD2, each after 200 ms.
    bool Select(const QByteArray &data);

    // After a write's read-back: "Write verified", or the fields the device
    // reports differently (marked on the page), in the log.
    void ReportVerification(const QList<writecheck::TFieldChange> &changes);

    // Shows an input-error box (kInputErrorCaption) and focuses the field.
    static void InputError(QWidget *focus, const QString &text);

    // ---- controls ----
    // The shell's TabSheet n (1..40).
    QWidget *Page(int n) const;

    // Connects the button's click to the handler and registers the handler
    // with the shell under `handlerName` (e.g. "ReadEN1434_ButtonClick").
    void OnClick(QAbstractButton *button, const QString &handlerName, std::function<void()> handler);

    // ---- fields ----
    // Sets a masked field (right-aligned in '!' masks); absent -> empty field.
    static void SetField(QLineEdit *edit, const std::optional<QString> &value);
    // Selects entry `index`; absent or out of range -> no entry.
    static void SetCombo(QComboBox *box, std::optional<int> index);
    // The field's fixed-width text (blanks kept).
    static QString FieldText(const QLineEdit *edit);
    // Decimal number of a field: leading blanks skipped, ends at the first
    // non-digit; -1 when the field holds no digit at its start.
    static int FieldNumber(const QLineEdit *edit);
    static bool FieldBlank(const QLineEdit *edit);   // no letter or digit (blanks, literals)

    // ---- clock helpers ----
    // "Edit and change time": the check box enables/disables the fields.
    static void TimeEditBox(QCheckBox *zpena, const QList<QWidget *> &fields);
    // What decoders do after reading: uncheck the box, disable the fields.
    static void LockTimeFields(QCheckBox *zpena, const QList<QWidget *> &fields);
    // "Read cloc&k of PC": the button fills `azp` with the PC's date and time.
    static void PcClockButton(QPushButton *button, QLineEdit *azp);
    static void ReadPcClock(QPushButton *button, QLineEdit *azp);
    // Clock source for ReadPcClock (tests pin it; empty = the system clock).
    static void SetClockForTests(std::function<QDateTime()> clock);

private:
    bool checkAddress(TAddressCheck check);
    TShell &m_shell;
};
