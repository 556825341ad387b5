/*
 * Runs M-Bus master requests one at a time: each public request hands Transaction a builder for
 * its short or long frame, and Transaction opens the port, optionally waits the command delay and
 * sends the wake-up, then writes the frame and blocks in Wait and RunLoop until an outcome is
 * settled. Outcomes reach m_pending through EndWait from HandleRxChar (bytes fed to Feed),
 * HandleAnswerTimer, CommFailed or Abort, or from HandleLineError directly, and RunLoop copies
 * them to m_status. Bytes arriving while m_acceptRx is false go to DiscardStray and are reported
 * once per stretch through strayData. Failed attempts are retried up to m_retries times.
 */
#include "link/mb_sio.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace {
// Raises the flag for its lifetime and lowers it on any exit, so an exception from the channel
// cannot leave the link marked busy.
struct TransactionGuard {
    bool &flag;
    explicit TransactionGuard(bool &f) : flag(f) { flag = true; }
    ~TransactionGuard() { flag = false; }
};
// Only lowers the flag on exit; the request raises it itself at the moment an attempt starts
// listening.
struct ClearOnExit {
    bool &flag;
    ~ClearOnExit() { flag = false; }
};
}

TMB_Sio::TMB_Sio(QObject *parent) : TVaComm(parent)
{
    SetBaudrate(br2400);
    SetDatabits(db8);
    SetParity(paEven);
    SetStopbits(sb1);
    SetDeviceName(QStringLiteral("COM1"));
    OnRxChar = [this](TVaComm *sender, int count) { HandleRxChar(sender, count); };
    OnError = [this](TVaComm *sender, int errors) { HandleLineError(sender, errors); };
    m_answerTimer = new QTimer(this);
    m_answerTimer->setTimerType(Qt::PreciseTimer);
    m_answerTimer->setSingleShot(true);
    // At 2400 baud this is 3300000 / 2400 = 1375 plus 1000, so 2375 ms; each wait starts the timer
    // with its own interval.
    m_answerTimer->setInterval(3300000 / BaudValue() + 1000);
    connect(m_answerTimer, &QTimer::timeout, this, &TMB_Sio::HandleAnswerTimer);
    m_strayTimer = new QTimer(this);
    m_strayTimer->setSingleShot(true);
    m_strayTimer->setInterval(StrayReportDelayMs);
    connect(m_strayTimer, &QTimer::timeout, this, &TMB_Sio::ReportStray);
}

TMB_Sio::~TMB_Sio()
{
    // The callbacks are cleared first so deliveries during teardown cannot reach the handlers; a
    // running wait ends with status 1 so its RunLoop returns.
    OnRxChar = nullptr;
    OnError = nullptr;
    m_answerTimer->stop();
    m_status = 1;
    if (m_loop) {
        m_pending = 1;
        m_loop->quit();
    }
}

// ---------------------------------------------------------------- frames

QByteArray TMB_Sio::ShortFrame(uint8_t c, uint8_t a)
{
    QByteArray f;
    // The checksum is c + a modulo 256, e.g. c 0x40 and a 0xFE give 0x13E, kept as 0x3E.
    f.append(char(0x10)).append(char(c)).append(char(a)).append(char(uint8_t(c + a))).append(char(0x16));
    return f;
}

QByteArray TMB_Sio::LongFrame(uint8_t c, uint8_t a, uint8_t ci, const QByteArray &data)
{
    // The length byte counts C, A and CI plus the data, so 252 data bytes give 255, the most one
    // byte holds; longer data yields an empty frame, which Transaction reports as 253.
    if (data.size() > 252)
        return QByteArray();
    const auto l = char(uint8_t(data.size() + 3));
    QByteArray f;
    f.append(char(0x68)).append(l).append(l).append(char(0x68));
    f.append(char(c)).append(char(a)).append(char(ci)).append(data);
    // The checksum sums the bytes from C (index 4) through the last data byte; with no data the
    // frame is 68 03 03 68 C A CI CS 16.
    uint8_t cs = 0;
    for (qsizetype i = 4; i < f.size(); ++i)
        cs = uint8_t(cs + uint8_t(f.at(i)));
    f.append(char(cs)).append(char(0x16));
    return f;
}

// ---------------------------------------------------------------- requests

void TMB_Sio::ReqUD2(uint8_t address)
{
    // The builder runs at each attempt, so every frame reads Fcb as it stands at that moment.
    Transaction(Kind::ReqUD2, [this, address] { return ShortFrame(Fcb ? 0x7B : 0x5B, address); });
}

void TMB_Sio::SndUD(uint8_t address, uint8_t ci, const QByteArray &data)
{
    // When a request is already waiting, this check is skipped and Transaction answers 2, leaving
    // TxFrame untouched.
    if (data.size() > 252 && !Busy()) {
        // L is one byte: such a telegram cannot be framed. Nothing is sent.
        TxFrame.clear();
        m_status = 253;
        return;
    }
    Transaction(Kind::Acknowledged,
                [this, address, ci, data] { return LongFrame(Fcb ? 0x73 : 0x53, address, ci, data); });
}

void TMB_Sio::SndAppReset(uint8_t address)
{
    Transaction(Kind::Acknowledged,
                [this, address] { return LongFrame(Fcb ? 0x73 : 0x53, address, 0x50, QByteArray()); });
}

void TMB_Sio::SndAppResetSub(uint8_t address, uint8_t subCode)
{
    Transaction(Kind::Acknowledged, [this, address, subCode] {
        return LongFrame(Fcb ? 0x73 : 0x53, address, 0x50, QByteArray(1, char(subCode)));
    });
}

void TMB_Sio::SndBaudSwitch(uint8_t address, uint8_t selector)
{
    // Selector 0 gives CI 0xB8, 2 gives 0xBD, any other value 0xBB.
    const uint8_t ci = selector == 0 ? 0xB8 : selector == 2 ? 0xBD : 0xBB;
    Transaction(Kind::Acknowledged,
                [this, address, ci] { return LongFrame(Fcb ? 0x73 : 0x53, address, ci, QByteArray()); });
}

void TMB_Sio::SndNKE(uint8_t address)
{
    Transaction(Kind::SndNKE, [address] { return ShortFrame(0x40, address); });
}

void TMB_Sio::SndSelect(uint8_t id0, uint8_t id1, uint8_t id2, uint8_t id3)
{
    QByteArray data;
    data.append(char(id0)).append(char(id1)).append(char(id2)).append(char(id3));
    data.append(4, char(0xFF));
    Transaction(Kind::Acknowledged, [this, data] { return LongFrame(Fcb ? 0x73 : 0x53, 0xFD, 0x52, data); });
}

// ---------------------------------------------------------------- transaction

void TMB_Sio::Transaction(Kind kind, const std::function<QByteArray()> &build)
{
    if (m_inTransaction) {
        // Another request is waiting; this one does not run and leaves it alone.
        m_status = 2;
        return;
    }
    TransactionGuard guard(m_inTransaction);
    ClearOnExit acceptGuard{m_acceptRx}; // also when an exception leaves the request
    m_abort = false;
    m_acceptRx = false;
    // An error left by a port lost before this request is thrown before anything is sent.
    ThrowPendingError();
    // An expectation left over from an earlier request must not end this one's waits.
    ExpectE5 = ExpectLong = InFrame = false;
    // Input that came while no request waited is reported before this one's
    // frames; the next stretch is reported anew.
    if (m_strayTimer->isActive()) {
        m_strayTimer->stop();
        ReportStray();
    }
    m_strayReported = false;
    m_strayHead.clear();

    if (!IsOpen())
        Open();
    SetRTS(!m_rtsOff);
    SetDTR(true);

    uint8_t result = m_status;
    // After each wait the outcome is taken into result, and an error from a port lost during the
    // wait is thrown here, outside any notification.
    auto afterWait = [&] {
        m_acceptRx = false;
        result = m_status;
        if (HasPendingError())
            ThrowPendingError();
    };

    // The command delay applies only when the port is not held open; input during it is discarded
    // because m_acceptRx is false.
    if (!m_keepOpen && m_commandDelay > 0) {
        Wait(m_commandDelay);
        afterWait();
    }

    if (m_wakeUpFirst && !m_abort) {
        const bool ok = WakeUpSteps();
        afterWait();
        if (!ok) {
            if (!m_keepOpen && IsOpen())
                Close();
            // A failed wake-up ends the request without sending its frame, keeping the wake-up's
            // status unless Abort came.
            m_status = m_abort ? 1 : result;
            return;
        }
    }

    int attempts = 0;
    int refused = 0;
    // Refused writes are counted apart from attempts; with m_retries 3 there can be up to three
    // refused writes and three waited attempts.
    const int refusedLimit = std::max<int>(1, m_retries);
    for (;;) {
        if (m_abort) {
            result = 1;
            break;
        }
        // A late answer to an earlier attempt or request must not be taken
        // as this attempt's answer.
        DrainInput();
        if (HasPendingError())
            ThrowPendingError();
        if (m_abort) {
            result = 1;
            break;
        }
        PurgeRx();
        AnswerLen = 0;
        EchoIndex = 1;
        RxIndex = 0;
        // A frame cut off by a line error is not continued by the next
        // attempt: otherwise that attempt's echo would be taken as frame bytes.
        InFrame = false;
        // FcbAfterNke stays set only across an SndNKE attempt.
        if (kind != Kind::SndNKE)
            FcbAfterNke = false;
        TxFrame = build();
        RxAllHex.clear();
        RxFrameHex.clear();
        if (TxFrame.isEmpty()) {
            result = 253;
            break;
        }
        // Listening starts before the write, so bytes delivered while WriteBuf waits for room are
        // taken as answer bytes.
        m_acceptRx = true;
        if (WriteBuf(TxFrame.constData(), int(TxFrame.size())) == -1) {
            m_acceptRx = false;
            result = m_status = 253;
            if (++refused >= refusedLimit)
                break;
            continue;
        }
        // Expectations are set only after a successful write: ReqUD2 waits for a long frame, the
        // others for the single 0xE5; SndNKE also sets Fcb, so the next request is built with 0x7B
        // or 0x73.
        switch (kind) {
        case Kind::ReqUD2:
            ExpectLong = true;
            break;
        case Kind::SndNKE:
            FcbAfterNke = true;
            Fcb = true;
            ExpectE5 = true;
            break;
        case Kind::Acknowledged:
            ExpectE5 = true;
            break;
        }
        // The wait covers the frame plus 30 bytes at 11000 / baud ms each, plus 1000 ms; ReqUD2's
        // 5-byte frame at 2400 baud gives 35 * 11000 / 2400 = 160, so 1160 ms plus m_timeout.
        int ms = int((TxFrame.size() + 30) * 11000 / BaudValue() + 1000);
        if (kind == Kind::ReqUD2)
            ms += m_timeout;
        Wait(ms);
        afterWait();
        ++attempts;
        // Success or a stop ends at once; any other outcome is retried until m_retries attempts
        // have waited, and the last attempt's status is kept.
        if (result == 0 || result == 1 || attempts == m_retries)
            break;
    }

    if (IsOpen() && !m_keepOpen)
        Close();
    m_status = m_abort ? 1 : result;
}

void TMB_Sio::Wait(int ms)
{
    if (m_abort) {
        m_pending = m_status = 1;
        return;
    }
    m_pending = m_status = 255;
    m_answerTimer->start(ms);
    RunLoop();
}

void TMB_Sio::RunLoop()
{
    QEventLoop loop;
    m_loop = &loop;
    // In WakeUpSteps, WriteBuf can run a local event loop while output is full, so the timer or a
    // handler may already have settled m_pending; exec would then have nothing left to quit it.
    if (m_pending == 255)
        loop.exec();
    m_loop = nullptr;
    m_answerTimer->stop();
    // m_pending, not m_status, carries the outcome because callers may overwrite Status while the
    // loop runs.
    m_status = m_pending;
}

void TMB_Sio::EndWait(uint8_t status)
{
    m_answerTimer->stop();
    if (m_pending != 255)
        return; // no wait running, or it has its outcome already
    m_pending = status;
    if (m_loop)
        m_loop->quit();
}

bool TMB_Sio::Busy() const { return m_inTransaction; }

void TMB_Sio::Abort()
{
    m_abort = true;
    m_status = 1;
    m_answerTimer->stop();
    // Abort also replaces an outcome already settled but not yet taken by RunLoop, so a stop wins
    // over an answer from the same turn.
    if (m_pending == 255 || m_loop) {
        m_pending = 1;
        if (m_loop)
            m_loop->quit();
    }
}

// Called when the channel loses the port; the wait ends as no answer, and afterWait then throws
// the stored message.
void TMB_Sio::CommFailed()
{
    InFrame = false;
    EndWait(254);
}

// ---------------------------------------------------------------- handlers

void TMB_Sio::DrainInput()
{
    if (!IsOpen())
        return;
    // Deliveries already queued (in-memory line, sockets) reach HandleRxChar
    // now, while no attempt waits, and are discarded there.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    DiscardStray();
}

void TMB_Sio::DiscardStray()
{
    char buf[1024];
    for (;;) {
        const int n = ReadBuf(buf, int(sizeof buf));
        if (n <= 0)
            break;
        // Every discarded byte is counted, but only the first StrayReportBytes of a stretch are
        // kept; 20 bytes then 20 more keep 20 and 12.
        m_strayBytes += quint64(n);
        if (!m_strayReported && m_strayHead.size() < StrayReportBytes)
            m_strayHead.append(buf, std::min<int>(n, StrayReportBytes - int(m_strayHead.size())));
    }
    if (!m_strayReported && !m_strayHead.isEmpty() && !m_strayTimer->isActive())
        m_strayTimer->start();
}

void TMB_Sio::ReportStray()
{
    // m_strayReported stays set until the next request, so input between two requests is reported
    // only once.
    if (m_strayReported || m_strayHead.isEmpty())
        return;
    m_strayReported = true;
    const QString hex = Hex(m_strayHead);
    m_strayHead.clear();
    emit strayData(hex);
}

void TMB_Sio::HandleRxChar(TVaComm *, int)
{
    if (!m_acceptRx) {
        DiscardStray();
        return;
    }
    if (!IsOpen())
        return;
    char buf[1024];
    for (;;) {
        const int n = ReadBuf(buf, int(sizeof buf));
        if (n < 0) {
            InFrame = false;
            break;
        }
        if (n == 0)
            break;
        // Each byte goes through Feed; bytes after a settled outcome are still fed, and EndWait
        // ignores their outcomes.
        for (int i = 0; i < n; ++i) {
            const Step step = Feed(uint8_t(buf[i]));
            if (step.status >= 0) {
                m_answerTimer->stop();
                EndWait(uint8_t(step.status));
            } else if (step.restartTimer && m_pending == 255) {
                // A byte that continues an answer gives the rest 110000 / baud + 1000 ms, e.g. 45
                // + 1000 = 1045 ms at 2400 baud.
                m_answerTimer->start(110000 / BaudValue() + 1000);
            }
        }
    }
}

void TMB_Sio::HandleLineError(TVaComm *, int errors)
{
    if (!m_acceptRx)
        return; // no attempt waits: nothing to end
    // Several errors in one mask are ranked framing, parity, break, else 249; framing plus parity
    // gives 252.
    const uint8_t code = (errors & ceFrame) ? 252 : (errors & ceRxParity) ? 251 : (errors & ceBreakErr) ? 250 : 249;
    m_answerTimer->stop();
    // A line error also wins over an answer finished in the same notification
    // (bytes are delivered before the error that came with them).
    if (m_pending == 255 || (m_loop && m_pending != 1)) {
        // The status 1 of an Abort is never replaced by a line error.
        m_pending = code;
        if (m_loop)
            m_loop->quit();
    }
}

void TMB_Sio::HandleAnswerTimer()
{
    m_answerTimer->stop();
    RxFrameHex.clear();
    InFrame = ExpectE5 = ExpectLong = FcbAfterNke = false;
    // 254 when nothing at all came in the attempt, 248 when bytes came that did not complete an
    // answer.
    EndWait(RxAllHex.isEmpty() ? 254 : 248);
}

// ---------------------------------------------------------------- port and line

void TMB_Sio::SetPort(const QString &name)
{
    if (name == DeviceName())
        return;
    // SetDeviceName throws on an open port, so it is closed first and then reopened under the new
    // name.
    if (IsOpen())
        Close();
    SetDeviceName(name);
    Open();
    SetRTS(!m_rtsOff);
    SetDTR(true);
}

void TMB_Sio::SetBaud(int index)
{
    // Indexes outside 0..8 are ignored; index i selects br300 + i.
    if (index < 0 || index > 8)
        return;
    // Opening first lets SetBaudrate apply the rate to the port at once.
    if (!IsOpen())
        Open();
    SetBaudrate(TVaBaudrate(br300 + index));
    m_answerTimer->setInterval(3300000 / BaudValue() + 1000);
    ResetDevice();
    SetRTS(!m_rtsOff);
    SetDTR(true);
}

int TMB_Sio::BaudValue() const
{
    switch (Baudrate()) {
    case br300: return 300;
    case br600: return 600;
    case br1200: return 1200;
    case br2400: return 2400;
    case br4800: return 4800;
    case br9600: return 9600;
    case br19200: return 19200;
    case br38400: return 38400;
    // Any rate not listed counts as 2400 in the timer arithmetic.
    default: return 2400;
    }
}

// A standalone wake-up takes the transaction flag like a request and sets status 2 when another
// waits; an error from a port lost before or during it is thrown.
bool TMB_Sio::WakeUp()
{
    if (m_inTransaction) {
        m_status = 2;
        return false;
    }
    TransactionGuard guard(m_inTransaction);
    ClearOnExit acceptGuard{m_acceptRx};
    m_abort = false;
    ThrowPendingError();
    const bool ok = WakeUpSteps();
    ThrowPendingError();
    return ok;
}

bool TMB_Sio::WakeUpSteps()
{
    // Every exit restores 8 data bits, even parity and one stop bit, so requests never run with
    // the wake-up's no-parity setting.
    auto restore8E1 = [this] {
        SetDatabits(db8);
        SetParity(paEven);
        SetStopbits(sb1);
        ResetDevice();
    };
    SetDatabits(db8);
    SetParity(paNone);
    SetStopbits(sb1);
    if (!IsOpen())
        Open();
    ResetDevice();
    SetRTS(!m_rtsOff);
    SetDTR(true);
    TxFrame = QByteArray(10, char(0x55));

    if (m_abort) {
        restore8E1();
        m_pending = m_status = 1;
        return false;
    }
    m_pending = m_status = 255;
    // The 3505 ms bound starts before the 83 writes of ten 0x55 bytes (830 bytes), so the writes
    // count into it.
    m_answerTimer->start(3505);
    m_acceptRx = true;
    bool refused = false;
    for (int i = 0; i < 83; ++i) {
        if (WriteBuf(TxFrame.constData(), int(TxFrame.size())) == -1) {
            refused = true;
            break;
        }
    }
    // A refused write closes the port even when it is held open.
    if (refused) {
        m_acceptRx = false;
        m_answerTimer->stop();
        restore8E1();
        m_pending = m_status = 253;
        if (IsOpen())
            Close();
        return false;
    }
    RunLoop();
    m_acceptRx = false;
    restore8E1();
    // Only a time-out, with or without received bytes, completes the wake-up; an abort, a line
    // error or an outcome from Feed fails it.
    if (m_status == 254 || m_status == 248)
        return true;
    if (IsOpen() && !m_keepOpen)
        Close();
    return false;
}
