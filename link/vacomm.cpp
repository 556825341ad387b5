/*
 * Implements the serial channel on a transport backend chosen from the device name: in-memory, TCP
 * or a serial device. Line settings are stored at any time and pushed to the backend only while
 * open. Received bytes enter through Deliver into m_rx, which ReadBuf drains, and reach the owner
 * through the OnRxChar and OnError callbacks. A lost backend reports through a queued call to
 * Lost, which stores the message for ThrowPendingError and calls CommFailed.
 */
#include "link/vacomm.h"
#include "link/commbackend.h"

#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <cerrno>
#include <cstring>

namespace {
// Longest time WriteBuf waits for room in the output before throwing.
constexpr int OutputFullWaitMs = 1000;

// Runs a local event loop for ms milliseconds (precise timer).
void PauseMs(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}
}

// ---------------------------------------------------------------- backend base

TVaCommBackend::TVaCommBackend(TVaComm *owner) : QObject(owner), m_owner(owner) {}

void TVaCommBackend::deliver(const QByteArray &bytes, int errors)
{
    // Deliveries after a loss are dropped, so no bytes follow the failure.
    if (!m_lost)
        m_owner->Deliver(bytes, errors);
}

void TVaCommBackend::lost(const QString &message)
{
    // Only the first loss counts; the report is queued, and the QPointer drops it if the backend
    // was deleted meanwhile, e.g. by Open.
    if (m_lost)
        return;
    m_lost = true;
    QMetaObject::invokeMethod(m_owner, [owner = m_owner, self = QPointer<TVaCommBackend>(this), message] {
        if (self)
            owner->Lost(self, message);
    }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- channel

TVaComm::TVaComm(QObject *parent) : QObject(parent) {}

TVaComm::~TVaComm()
{
    if (m_backend)
        m_backend->close();
}

int TVaComm::BaudBits(TVaBaudrate b)
{
    static const int bits[] = {0, 110, 300, 600, 1200, 2400, 4800, 9600, 14400,
                               19200, 38400, 56000, 57600, 115200, 128000, 256000};
    // The table is indexed by the enum value; anything outside brUser..br256000 gives 0.
    return (b >= brUser && b <= br256000) ? bits[b] : 0;
}

QString TVaComm::DeviceName() const { return m_deviceName; }

void TVaComm::SetDeviceName(const QString &name)
{
    if (IsOpen())
        throw EVaCommError(QStringLiteral("Can't perform this operation while port is open"));
    m_deviceName = name;
}

TVaBaudrate TVaComm::Baudrate() const { return m_baud; }
TVaParity TVaComm::Parity() const { return m_parity; }
TVaDatabits TVaComm::Databits() const { return m_databits; }
TVaStopbits TVaComm::Stopbits() const { return m_stopbits; }

void TVaComm::SetBaudrate(TVaBaudrate b)
{
    m_baud = b;
    // A closed port receives the stored settings through Line() when it opens.
    ApplyLine();
}

void TVaComm::SetParity(TVaParity p)
{
    m_parity = p;
    ApplyLine();
}

void TVaComm::SetDatabits(TVaDatabits d)
{
    m_databits = d;
    ApplyLine();
}

void TVaComm::SetStopbits(TVaStopbits s)
{
    m_stopbits = s;
    ApplyLine();
}

TVaLine TVaComm::Line() const
{
    // Data bits are the enum ordinal plus 4.
    TVaLine line{BaudBits(m_baud), int(m_parity), 4 + int(m_databits), int(m_stopbits)};
    line.hardwareFlow = FlowControl.OutCtsFlow || FlowControl.ControlRts == rtsHandshake;
    line.softwareFlow = FlowControl.XonXoffOut || FlowControl.XonXoffIn;
    return line;
}

void TVaComm::ApplyLine()
{
    if (!IsOpen())
        return;
    m_backend->applyLine(Line());
}

void TVaComm::Open()
{
    // A message left by a lost port is thrown before any reopen.
    ThrowPendingError();
    if (IsOpen())
        return;
    if (m_backend) {
        // The old backend is closed and deleted later, so its queued loss report finds a null
        // QPointer and is dropped.
        m_backend->close();
        m_backend->deleteLater();
        m_backend = nullptr;
    }
    m_rx.clear();

    const QString name = m_deviceName;
    TVaCommBackend *backend = nullptr;
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(name);
    if (name.startsWith(QLatin1String("mem:"))) {
        backend = MakeMemBackend(this, name.mid(4));
    } else if (name.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) {
        backend = MakeTcpBackend(this, name);
    } else if (m.hasMatch() && m.captured(1).toInt() >= 1 && m.captured(1).toInt() <= 32) {
        backend = MakeSerialBackend(this, QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1));
    } else {
        backend = MakeSerialBackend(this, name);
    }
    m_backend = backend;
    m_silentOpenFailure.clear();
    bool opened = false;
    try {
        opened = backend->open(Line());
    } catch (...) {
        backend->close();
        throw;
    }
    if (!opened) {
        // The one failure that raises nothing: no such device (or no such
        // in-memory line, which has no system error number).
        m_silentOpenFailure = name.startsWith(QLatin1String("mem:"))
                                  ? OpenFailureMessage(name, QStringLiteral("no such in-memory line"))
                                  : OpenFailureMessage(name, QString::fromLocal8Bit(strerror(ENOENT)), ENOENT);
    }
}

QString OpenFailureMessage(const QString &path, const QString &reason, int systemError)
{
    const QString head = QStringLiteral("Can't open specified device %1").arg(path);
    // A negative system error leaves the number out of the message.
    if (systemError >= 0)
        return head + QStringLiteral(" (Error %1, %2)").arg(systemError).arg(reason);
    return head + QStringLiteral(" (%1)").arg(reason);
}

void TVaComm::Close()
{
    if (!IsOpen())
        return;
    m_backend->close();
    m_rx.clear();
    // Events are processed during the ClosePauseMs pause.
    PauseMs(ClosePauseMs);
}

bool TVaComm::IsOpen() const { return m_backend && m_backend->isOpen(); }

void TVaComm::SetDTR(bool on)
{
    // These throw whenever handshake flow owns the line, even with the port closed; otherwise a
    // closed port ignores the call.
    if (FlowControl.ControlDtr == dtrHandshake)
        throw EVaCommError(QStringLiteral("DTR line updates not allowed when flowcontrol is set to Handshake."));
    if (IsOpen())
        m_backend->setDTR(on);
}

void TVaComm::SetRTS(bool on)
{
    if (FlowControl.ControlRts == rtsHandshake || FlowControl.ControlRts == rtsToggle)
        throw EVaCommError(
            QStringLiteral("RTS line updates not allowed when flowcontrol is set to Handshake or Toggle."));
    if (IsOpen())
        m_backend->setRTS(on);
}

void TVaComm::ResetDevice()
{
    // The device-reset escape has no counterpart on these transports.
}

void TVaComm::PurgeRx()
{
    m_rx.clear();
    if (IsOpen())
        m_backend->purgeRx();
}

void TVaComm::PurgeTx()
{
    if (IsOpen())
        m_backend->purgeTx();
}

int TVaComm::WriteBuf(const char *buf, int count)
{
    // A closed port or a non-positive count writes nothing and returns 0.
    if (!IsOpen() || count <= 0)
        return 0;
    if (m_backend->pendingOutput() + count > Buffers.WriteSize) {
        // Give the transport up to a second to make room.
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        TVaCommBackend *backend = m_backend;
        // The wait ends early once progress shows room for count bytes or the port has closed;
        // otherwise the timer ends it after OutputFullWaitMs.
        connect(backend, &TVaCommBackend::outputProgress, &loop, [&] {
            if (!IsOpen() || backend->pendingOutput() + count <= Buffers.WriteSize)
                loop.quit();
        });
        timer.start(OutputFullWaitMs);
        loop.exec();
        if (!IsOpen())
            return 0;
        // Still no room after the wait raises an error instead of writing.
        if (m_backend->pendingOutput() + count > Buffers.WriteSize)
            throw EVaCommError(QStringLiteral("Output buffer is full. Please check comm status."));
    }
    return m_backend->write(QByteArray(buf, count));
}

int TVaComm::ReadBuf(char *buf, int count)
{
    // Copies up to count bytes from the front of the buffer and removes them; an empty buffer
    // gives 0.
    if (count <= 0 || m_rx.isEmpty())
        return 0;
    const int n = std::min<int>(count, m_rx.size());
    std::memcpy(buf, m_rx.constData(), size_t(n));
    m_rx.remove(0, n);
    return n;
}

void TVaComm::Deliver(const QByteArray &bytes, int errors)
{
    if (!bytes.isEmpty()) {
        // Bytes beyond ReadSize are dropped and flagged ceRxOver; ReadSize 4 with 3 buffered and 5
        // arriving keeps 1. A ReadSize below 1 counts as 1.
        const int room = std::max(Buffers.ReadSize, 1) - int(m_rx.size());
        if (bytes.size() > room) {
            m_rx.append(bytes.constData(), std::max(room, 0));
            errors |= ceRxOver;
        } else {
            m_rx.append(bytes);
        }
        // OnRxChar gets the whole buffered count and runs before OnError, so a handler sees the
        // bytes before the error delivered with them.
        if (!m_rx.isEmpty() && OnRxChar && MonitorEvents.count(ceRxChar))
            OnRxChar(this, int(m_rx.size()));
    }
    if (errors != 0 && OnError && MonitorEvents.count(ceError))
        OnError(this, errors);
}

void TVaComm::Lost(TVaCommBackend *from, const QString &message)
{
    if (from != m_backend)
        return; // a port closed and replaced since
    m_backend->close();
    m_rx.clear();
    // Only the first message is kept until ThrowPendingError takes it.
    if (m_pendingError.isEmpty())
        m_pendingError = message;
    CommFailed();
}

void TVaComm::ThrowPendingError()
{
    if (m_pendingError.isEmpty())
        return;
    const QString message = m_pendingError;
    // Cleared before throwing, so each message is thrown once.
    m_pendingError.clear();
    throw EVaCommError(message);
}
