// TMB_Sio: the M-Bus master link layer on top of the serial channel.
// One request at a time; each request blocks its caller in a local event loop
// (the window stays responsive) until an answer, a time-out or the retry limit.
//
// The answer-side fields (IdText, ManufText, Version, Medium, StatusByte,
// AccessNo, Answer, AnswerLen, TxFrame, RxFrameHex, RxAllHex, Fcb, FcbAfterNke,
// ExpectE5, ExpectLong, InFrame, RxIndex, EchoIndex) come from FrameAssembler,
// the byte-fed receive logic.
//
// Status() is a LinkStatus (link/linkstatus.h, which also holds its texts):
// 255 pending, 0 success, 1 stopped (Abort / destruction), 2 refused because
// another request is still waiting, 254 no answer, 253 write refused (also:
// SndUD with more than 252 data bytes), 252 framing, 251 parity, 250 break,
// 249 other line error, 248 time-out after stray or partial bytes, 247 length
// bytes differ, 246 second start byte wrong, 245 checksum error, 244 stop
// byte wrong.
//
// Input outside a request: bytes are taken into the answer only while an
// attempt waits for it (from the moment its frame is written until its wait
// ends). Bytes that arrive at any other time (a babbling line while the port
// is held open, an answer that comes after its time-out, noise during the
// command delay) are discarded, and so are line errors then. The first bytes
// of each such stretch are reported once through strayData (at most
// StrayReportBytes of them, about StrayReportDelayMs after the first one, or
// at the start of the next request if that comes first). Each attempt starts
// with an empty input: bytes already on their way are collected and dropped
// before its frame is written.
//
// Exceptions: EVaCommError from the channel (opening, line settings, ...)
// leaves the request at once. A port lost while a request waits (converter
// pulled out, gateway gone) ends the wait; the request then throws the channel's
// "Read error ..." message. Nothing is ever thrown from a notification.
#pragma once

#include "link/frameassembler.h"
#include "link/linkstatus.h"
#include "link/vacomm.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

class QEventLoop;
class QTimer;

class TMB_Sio : public TVaComm, public FrameAssembler {
    Q_OBJECT
public:
    explicit TMB_Sio(QObject *parent = nullptr);
    ~TMB_Sio() override;

    // Outcome of the last transaction. Callers that end or reset an outcome
    // themselves (the window closing, a connect step that checks whether a
    // handler made a request at all) set it with SetStatus.
    LinkStatus Status() const { return LinkStatus(m_status); }
    void SetStatus(LinkStatus status) { m_status = Code(status); }

    // Link settings (from the main window's settings and check boxes).
    bool WakeUpFirst() const { return m_wakeUpFirst; }
    void SetWakeUpFirst(bool on) { m_wakeUpFirst = on; }
    bool RtsOff() const { return m_rtsOff; }
    void SetRtsOff(bool on) { m_rtsOff = on; }
    bool KeepOpen() const { return m_keepOpen; }
    void SetKeepOpen(bool on) { m_keepOpen = on; }
    uint8_t Retries() const { return m_retries; }
    void SetRetries(uint8_t n) { m_retries = n; }
    uint16_t Timeout() const { return m_timeout; }
    void SetTimeout(uint16_t ms) { m_timeout = ms; }
    uint16_t CommandDelay() const { return m_commandDelay; }
    void SetCommandDelay(uint16_t ms) { m_commandDelay = ms; }

    QTimer *AnswerTimer() const { return m_answerTimer; } // precise, single shot; bounds every wait

    // Requests. Each runs one transaction; the outcome is read from the fields.
    void ReqUD2(uint8_t address);
    void SndUD(uint8_t address, uint8_t ci, const QByteArray &data);
    void SndAppReset(uint8_t address);
    void SndAppResetSub(uint8_t address, uint8_t subCode);
    void SndBaudSwitch(uint8_t address, uint8_t selector);
    void SndNKE(uint8_t address);
    void SndSelect(uint8_t id0, uint8_t id1, uint8_t id2, uint8_t id3);

    void SetPort(const QString &name);
    void SetBaud(int index);     // 0..8 = br300..br38400
    int BaudValue() const;
    bool WakeUp();

    // Ends a waiting transaction with Status 1 (used when the window closes).
    void Abort();

    // True while a transaction runs (it is then waiting for its answer, its
    // command delay or the port).
    bool Busy() const;

    // Bytes discarded because no request was waiting for them, since creation.
    quint64 StrayBytes() const { return m_strayBytes; }
    static constexpr int StrayReportBytes = 32;
    static constexpr int StrayReportDelayMs = 200;

    // Handlers of the channel events and the answer timer.
    void HandleRxChar(TVaComm *sender, int count);
    void HandleLineError(TVaComm *sender, int errors);
    void HandleAnswerTimer();

    // The frame a request sends (empty when it cannot be framed).
    static QByteArray ShortFrame(uint8_t c, uint8_t a);
    static QByteArray LongFrame(uint8_t c, uint8_t a, uint8_t ci, const QByteArray &data);

signals:
    // Hex text ("00 00 ") of the first bytes of a stretch of input that no
    // request was waiting for; once per stretch.
    void strayData(const QString &hex);

protected:
    void CommFailed() override;

private:
    enum class Kind { ReqUD2, SndNKE, Acknowledged };
    void Transaction(Kind kind, const std::function<QByteArray()> &build);
    void Wait(int ms);
    void RunLoop(); // runs the local event loop until the pending status is settled
    void EndWait(uint8_t status);
    bool WakeUpSteps();
    bool Waiting() const { return m_loop != nullptr; }
    void DiscardStray();
    void ReportStray();
    void DrainInput(); // collects bytes already on their way and drops them

    uint8_t m_status = 0; // LinkStatus code
    bool m_wakeUpFirst = false;
    bool m_rtsOff = false;
    bool m_keepOpen = false;
    uint8_t m_retries = 3;
    uint16_t m_timeout = 0;
    uint16_t m_commandDelay = 2000;
    QTimer *m_answerTimer = nullptr;
    quint64 m_strayBytes = 0;

    QTimer *m_strayTimer = nullptr;
    QByteArray m_strayHead;       // first bytes of the current stray stretch
    bool m_strayReported = false; // the current stretch was reported
    bool m_acceptRx = false;      // an attempt waits for its answer

    QEventLoop *m_loop = nullptr; // the running wait
    uint8_t m_pending = 0;        // outcome of the running wait (Status may be overwritten meanwhile)
    bool m_inTransaction = false;
    bool m_abort = false;
};
