// Commissioning a whole bus: primary scan of an address range and secondary
// search by identification number, on one link object.
//
//   TBusScanner scan(link);               // link: a TMB_Sio with port and baud set
//   connect(&scan, &TBusScanner::found, ...);
//   scan.ScanPrimary(0, 250);             // or scan.SearchSecondary("1234FFFF")
//   scan.Found(), scan.Warnings()
//
// Timing. A slave answers between 11 bit times and 330 bit times + 50 ms after
// the end of the request (EN 13757-2). The scanner waits exactly that window
// (plus the request's own frame time and ExtraTimeoutMs) for a silent address,
// and goes on as soon as a complete, valid answer is in: there is no fixed
// pause after an answer. When something garbled was heard (framing, checksum,
// parity, noise) it waits until the line has been quiet for one answer window
// before it sends again, so it never talks over a device that is still
// answering. Only garbled answers are retried (MaxRetries times); silence is
// never retried. The link's own Retries, Timeout and CommandDelay settings are
// for page actions and are not used here.
//
// Primary scan: one SND_NKE to the broadcast address 255, then one REQ_UD2 per
// address. An address whose answers stay garbled after the retries holds
// several devices; it is reported as a collision (found() with collision set)
// and the secondary search separates them.
//
// Secondary search: selections (CI 0x52 to address 253) with an ID mask whose
// F nibbles are wildcards (manufacturer FFFF, version and medium FF), depth
// first over the ID digits from the most significant one, each wildcard digit
// tried as 0-9 and A-E. A clean acknowledgement is followed by a REQ_UD2 to
// 253: a valid answer means one device, which is reported with the ID its
// answer carries (also when that ID has an F digit); a garbled answer (after
// the retries) means several devices acknowledged as one clean E5, and the search
// splits on the next digit. Merged answers can also pass the frame checks
// (on a line that reports no parity errors); so a device read at a mask with
// wildcards is selected once more by its full ID, manufacturer, version and
// medium, and only an acknowledgement of that makes it one device. (Answers
// that are identical except where one device's bits cover the other's, bit
// for bit, can still hide the second device on a perfectly synchronous
// line; real devices never answer in bit step.)
// Devices whose ID has an F where their neighbours
// have a digit are looked for in a further branch that keeps that F as a
// wildcard. The search ends with an SND_NKE to 253 so that no device stays
// selected.
//
// Answer windows on slow lines. AutoTimeout (the default on tcp://) learns
// the line's own delay (link/linedelay.h) from the answers of the run: until
// the first answer every window gets AutoStartMs extra; after it, the 90th
// percentile of the delays measured so far plus a margin: while fewer than
// five answers came, 50 ms or a quarter of the delay (the jitter is not known
// yet), then 20 ms or a tenth of it. ExtraTimeoutMs is then the least extra time. Without
// AutoTimeout every window gets ExtraTimeoutMs.
//
// Several baud rates: ScanPrimaryRates() scans the range at each rate in turn
// (SND_NKE to 255 at each), and FindBaud() tries one address at the rates of
// BaudSearchOrder() until a valid answer comes. Every device found carries
// the rate it answered at.
//
// Line report: every exchange is recorded (linecheck.h); LineReport() sums
// up the last run. CheckLine() listens to the quiet line first, then sends a
// few requests to one address (SND_NKE, then REQ_UD2 each time at 254) with
// a window long enough to hear late answers.
//
// Both run on the calling thread in local event loops (the window stays
// responsive); Cancel() ends them at the next step. The scanner takes over the
// link's receive and line-error notifications while it runs and gives them back
// afterwards; it does not start while the link runs a request. The port is
// opened if closed and closed again at the end unless the link keeps it open.
// EVaCommError from opening the port passes through to the caller.
#pragma once

#include "link/linedelay.h"
#include "shell/core/devicekinds.h"
#include "shell/core/linecheck.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

class QEventLoop;
class QTimer;
class TMB_Sio;
class TVaComm;

struct TFoundDevice {
    int address = -1;        // primary address: the scanned one, or the A field of a searched answer
    QString id;              // 8 hex digits as the answer carries them; empty for a collision
    QString manufacturer;    // three letters, or "FFF"
    uint8_t version = 0;
    uint8_t medium = 0;
    int number = 0;          // identification number as the connect identifies it (0 unknown)
    QString type;            // type text of that identification ("EN1434" for an unknown device)
    bool bySelection = false; // found by the secondary search
    bool collision = false;   // primary scan: several devices answer at this address
    int baud = 0;             // the rate it answered at (0: not known)
    QByteArray frame;        // the answer (RSP_UD long frame)
    int newAddress = -1;     // address plan: the primary address it is to get (-1 none)

    QString mediumText() const; // the medium's name from the long medium list
    // Same device: same ID, manufacturer, version and medium.
    bool sameDevice(const TFoundDevice &other) const;
};

// A device description from a valid RSP_UD long frame (header fields taken as
// the link takes them).
TFoundDevice DeviceFromAnswer(const QByteArray &frame);

class TBusScanner : public QObject {
    Q_OBJECT
public:
    explicit TBusScanner(TMB_Sio &link, QObject *parent = nullptr);
    ~TBusScanner() override;

    int ExtraTimeoutMs = 0; // added to every answer window (slow gateways, converters)
    int MaxRetries = 2;     // further attempts after a garbled answer
    bool AutoTimeout = false; // learn the line's delay (see above)
    int AutoStartMs = 1000;   // extra time until the first answer with AutoTimeout

    // The extra time the next answer window gets.
    int CurrentExtraMs() const;
    // The delays measured in this run (with AutoTimeout or not).
    const TLineDelay &Delay() const { return m_delay; }

    // The rates FindBaud() tries, in order: 2400, 9600, 300, 1200, 4800, 19200, 38400.
    static QList<int> BaudSearchOrder();

    // Answer window in ms for a request of frameBytes bytes at baud bit/s:
    // the frame's own time, 330 bit times and 50 ms, rounded up, plus extra.
    static int AnswerWindowMs(int baud, int frameBytes, int extraMs = 0);

    // Scans from..to (0..250, from <= to). False when it was cancelled, could
    // not start or lost the port (see Warnings()).
    bool ScanPrimary(int from = 0, int to = 250);
    // The range at each rate in turn (devices carry their rate).
    bool ScanPrimaryRates(int from, int to, const QList<int> &rates);
    // The rate at which the device at address (0..250, 253, 254) answers
    // SND_NKE and REQ_UD2 with a valid frame; 0 when none does (or cancelled).
    // The device is in Found() afterwards.
    int FindBaud(int address, const QList<int> &rates = BaudSearchOrder());
    // The line check: listens listenMs to the quiet line, then count requests
    // to address (254: SND_NKE and REQ_UD2 each time; else REQ_UD2). The
    // result is in LineReport(). False when cancelled or the port was lost.
    bool CheckLine(int address, int count = 5, int listenMs = 600);
    // Bus diagnostics of the last run.
    TLineReport LineReport() const;
    QList<TExchangeRecord> Exchanges() const { return m_records; }
    // Searches below the mask: 8 hex digits, F a wildcard ("FFFFFFFF" the whole bus).
    bool SearchSecondary(const QString &mask = QStringLiteral("FFFFFFFF"));
    static bool ValidMask(const QString &mask);

    void Cancel();
    bool Cancelled() const { return m_cancel; }
    bool Running() const { return m_running; }

    QList<TFoundDevice> Found() const { return m_found; }
    QStringList Warnings() const { return m_warnings; }
    int RequestsSent() const { return m_requests; }   // every frame sent
    int SelectionsSent() const { return m_selections; }

    // Every frame sent and every answer heard, for a log ("TX-Buffer:" style
    // callers format it themselves). Optional.
    std::function<void(const QByteArray &sent, const QString &heardHex)> OnExchange;

signals:
    // done of total steps (addresses, or permille of the ID space searched),
    // and what is being tried ("Address 17", "Mask 12FFFFFF").
    void progress(int done, int total, const QString &current);
    void found(const TFoundDevice &device);
    void warning(const QString &text);

private:
    enum class Heard { Silence, Clean, Garbled, Failed };
    enum class Expect { Nothing, Ack, Long };

    bool Begin();
    void End();
    void SetRate(int baud);
    bool ScanRange(int from, int to, int doneBefore, int total);
    void Listen(int ms);
    Heard Exchange(const QByteArray &frame, Expect expect);
    Heard ExchangeWithRetries(const QByteArray &frame, Expect expect);
    void OnBytes();
    void OnLineError(int errors);
    void OnTimer();
    void Finish(Heard heard);
    void RestartQuiet();
    void Warn(const QString &text);
    void Report(TFoundDevice device);
    QByteArray AnswerBytes() const;

    enum class Probe { None, One, Several, Failed };
    Probe ProbeMask(const std::array<uint8_t, 8> &nibbles, TFoundDevice *device);
    bool Search(std::array<uint8_t, 8> nibbles, uint8_t freeMask, double share);
    static QString MaskText(const std::array<uint8_t, 8> &nibbles);
    void AddProgress(double share);

    TMB_Sio &m_link;
    QTimer *m_timer;
    QEventLoop *m_loop = nullptr;
    std::function<void(TVaComm *, int)> m_savedRx;
    std::function<void(TVaComm *, int)> m_savedError;
    bool m_openedHere = false;
    bool m_running = false;
    bool m_cancel = false;
    bool m_lost = false;

    // The running exchange.
    Expect m_expect = Expect::Nothing;
    Heard m_heard = Heard::Silence;
    bool m_waiting = false;
    bool m_anyByte = false;
    bool m_garbled = false;
    bool m_valid = false;  // a complete, valid answer is in
    int m_exchangeNo = 0;
    int m_quietMs = 0;
    int m_listenExtraMs = 0;   // the line check's longer windows
    qint64 m_hardLimitMs = 0;  // no exchange waits longer (a babbling line never goes quiet)
    QElapsedTimer m_sentAt;
    qint64 m_firstByteNs = -1;
    QElapsedTimer m_runClock;      // since the run began
    qint64 m_sentAtRunNs = 0;      // the running exchange's write, on m_runClock
    qint64 m_lastFirstByteNs = -1; // the last exchange's first answer byte, on m_runClock
    bool m_lastSampleAdded = false;
    TExchangeRecord m_record;  // of the running exchange
    bool m_idle = false;       // listening to the quiet line
    TIdleRecord m_idleRecord;
    bool m_haveIdle = false;
    qint64 m_lastIdleByteMs = -1000;
    int m_burst = 0;
    QElapsedTimer m_idleClock;
    QList<TExchangeRecord> m_records;
    TLineDelay m_delay;

    QList<TFoundDevice> m_found;
    QStringList m_warnings;
    int m_requests = 0;
    int m_selections = 0;
    double m_searched = 0; // share of the ID space done
    QString m_current;
};
