// TVaComm: the serial channel. A byte pipe to the M-Bus level converter with
// non-blocking reads, queued writes and notifications on the GUI thread.
//
// Backends, chosen by DeviceName when the port is opened:
//   "COM1".."COM32"      -> /dev/ttyS0../dev/ttyS31 through QSerialPort
//   any path ("/dev/...") -> that device through QSerialPort
//   "tcp://host:port"     -> an M-Bus TCP gateway through QTcpSocket
//   "mem:NAME"            -> the in-memory port published as NAME (MemPort)
//
// Errors. Operations called by the program (Open, line settings, DTR/RTS,
// purges, writes) throw EVaCommError. A failure found while the port is in use
// (a USB converter pulled out, the gateway dropping the connection) never
// throws through the event loop: the port is closed at once, the message
// ("Read error (%d), %s") is kept, CommFailed() is called (TMB_Sio ends its
// wait there), and the message is thrown once, from the running request or
// else from the next Open().
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <QThread>
#include <memory>
#include <set>
#include <stdexcept>

enum TVaBaudrate { brUser, br110, br300, br600, br1200, br2400, br4800, br9600, br14400,
                   br19200, br38400, br56000, br57600, br115200, br128000, br256000 };
enum TVaParity { paNone, paOdd, paEven, paMark, paSpace };
enum TVaDatabits { db4, db5, db6, db7, db8 };
enum TVaStopbits { sb1, sb15, sb2 };
enum TVaCommEvent { ceBreak, ceCts, ceDsr, ceError, ceRing, ceRlsd, ceRxChar, ceTxEmpty,
                    ceRxFlag, cePErr, ceRx80Full, ceEvent1, ceEvent2 };
enum TVaCommOption { coErrorChar, coNullStrip, coParityCheck };

enum TVaControlDtr { dtrDisabled, dtrEnabled, dtrHandshake };
enum TVaControlRts { rtsDisabled, rtsEnabled, rtsHandshake, rtsToggle };

// Line handshake. The program keeps the defaults: no CTS/DSR output flow,
// no XON/XOFF, DTR and RTS under manual control (SetDTR/SetRTS).
struct TVaFlowControl {
    TVaControlDtr ControlDtr = dtrEnabled;
    TVaControlRts ControlRts = rtsEnabled;
    bool OutCtsFlow = false;
    bool OutDsrFlow = false;
    bool DsrSensitivity = false;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
};

// Queue sizes: the input queue and the write queue.
struct TVaBuffers {
    int ReadSize = 4096;
    int WriteSize = 2048;
};

// Error-mask bits handed to OnError.
enum TVaCommError { ceRxOver = 1, ceOverrun = 2, ceRxParity = 4, ceFrame = 8, ceBreakErr = 16 };

// Failure of the port itself; reaches the application's exception handler.
class EVaCommError : public std::runtime_error {
public:
    explicit EVaCommError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }
private:
    QString m_message;
};

// The message of a port that cannot be opened, one wording wherever it is
// shown: "Can't open specified device PATH (Error N, REASON)" with the
// system's error number and text, or "... (REASON)" where the failure has no
// system error number (a TCP gateway, an in-memory line).
QString OpenFailureMessage(const QString &path, const QString &reason, int systemError = -1);

class TVaCommBackend; // implementation detail of vacomm.cpp
struct TVaLine;

class TVaComm : public QObject {
    Q_OBJECT
public:
    explicit TVaComm(QObject *parent = nullptr);
    ~TVaComm() override;

    QString DeviceName() const;
    void SetDeviceName(const QString &name); // throws while open

    TVaBaudrate Baudrate() const;
    void SetBaudrate(TVaBaudrate b);
    TVaParity Parity() const;
    void SetParity(TVaParity p);
    TVaDatabits Databits() const;
    void SetDatabits(TVaDatabits d);
    TVaStopbits Stopbits() const;
    void SetStopbits(TVaStopbits s);

    void Open();
    void Close();           // closes if open, then pauses ClosePauseMs (event loop keeps running)
    bool IsOpen() const;
    // Why the last Open left the port closed without raising (a device that
    // does not exist), as OpenFailureMessage words it; empty after an Open
    // that opened the port.
    QString SilentOpenFailure() const { return m_silentOpenFailure; }

    void SetDTR(bool on);
    void SetRTS(bool on);
    void ResetDevice();
    void PurgeRx();
    void PurgeTx();

    int WriteBuf(const char *buf, int count); // bytes accepted, or -1
    int ReadBuf(char *buf, int count);        // bytes copied (0 when none), or -1

    // Events, called on the GUI thread. Bytes are always delivered before the
    // line error that came with them; OnRxChar never gets a count of 0.
    std::function<void(TVaComm *sender, int count)> OnRxChar;
    std::function<void(TVaComm *sender, int errors)> OnError;

    int ClosePauseMs = 300;

    // Driver options and handshake (taken at the next Open), queue sizes, and
    // the events that are reported: OnRxChar needs ceRxChar, OnError ceError.
    // There are no channel threads here (the transports notify the GUI thread
    // themselves), so the priorities are kept only as settings, and writes are
    // always queued whatever DirectWrite says.
    std::set<TVaCommOption> Options;
    TVaFlowControl FlowControl;
    TVaBuffers Buffers;
    std::set<TVaCommEvent> MonitorEvents{ceError, ceRxChar, ceTxEmpty};
    QThread::Priority EventPriority = QThread::NormalPriority;
    QThread::Priority WritePriority = QThread::HighestPriority;
    bool DirectWrite = false;

    // Bit/s of a baud-rate enumeration value (brUser: 0).
    static int BaudBits(TVaBaudrate b);

protected:
    // Called (on the GUI thread, from the event loop) after the port was lost
    // and closed; the message is pending until ThrowPendingError().
    virtual void CommFailed() {}
    bool HasPendingError() const { return !m_pendingError.isEmpty(); }
    void ThrowPendingError(); // throws the kept failure once

private:
    friend class TVaCommBackend;
    void Deliver(const QByteArray &bytes, int errors);
    void Lost(TVaCommBackend *from, const QString &message);
    void ApplyLine();
    TVaLine Line() const;

    TVaCommBackend *m_backend = nullptr; // child QObject, replaced at each Open
    QByteArray m_rx;                     // input queue
    QString m_pendingError;
    QString m_deviceName = QStringLiteral("COM%d"); // the link layer always sets a plain name
    QString m_silentOpenFailure;
    TVaBaudrate m_baud = br1200;
    TVaParity m_parity = paNone;
    TVaDatabits m_databits = db8;
    TVaStopbits m_stopbits = sb1;
};
