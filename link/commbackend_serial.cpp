// Serial transport: a system serial port (or a pseudo-terminal) through QSerialPort.
#include "link/commbackend.h"
#include "link/vacomm.h"

#include <QSerialPort>

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

namespace {
class SerialBackend : public TVaCommBackend {
public:
    SerialBackend(TVaComm *owner, const QString &path) : TVaCommBackend(owner), m_path(path) {}

    bool open(const TVaLine &line) override
    {
        auto *port = new QSerialPort(this);
        port->setPortName(m_path);
        // errno is cleared so that the number read after a failed open belongs to this call only.
        errno = 0;
        if (!port->open(QIODevice::ReadWrite)) {
            const int systemError = errno;
            const auto err = port->error();
            const QString text = port->errorString();
            delete port;
            // Only a missing device returns false. Every other failure is raised with Qt's text,
            // and with the system number only when strerror gives exactly that text.
            if (err == QSerialPort::DeviceNotFoundError)
                return false; // no such device: the port stays closed
            // port->error() is Qt's enumeration; the system's number is the
            // errno behind Qt's text, shown only when it is that text's.
            const bool known = systemError > 0 && QString::fromLocal8Bit(strerror(systemError)) == text;
            throw EVaCommError(OpenFailureMessage(m_path, text, known ? systemError : -1));
        }
        m_port = port;
        // m_lost is reset so that a loss on this open is reported even if an earlier open already
        // reported one.
        m_lost = false;
        m_pty = m_path.startsWith(QLatin1String("/dev/pts/"));
        struct stat st {};
        // A character device whose major number lies in 136..143 is also taken as a
        // pseudo-terminal, whatever path reached it.
        if (fstat(int(port->handle()), &st) == 0 && S_ISCHR(st.st_mode)
            && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143)
            m_pty = true; // pseudo-terminal: no parity, no modem lines
        // Clearing the error left by open lets check() see only the error of its own setting. The
        // line settings and the counter baseline are both in place before readyRead is connected.
        port->clearError();
        applyLine(line);
        startCounters();
        connect(port, &QSerialPort::readyRead, this, [this] { onReadyRead(); });
        connect(port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
            // The device is gone (converter pulled out, far side of a pty
            // closed). Qt's text for this is often a stale one, so the
            // message names the system error behind it.
            if (m_port && (e == QSerialPort::ResourceError || e == QSerialPort::ReadError))
                lost(QStringLiteral("Read error (%1), %2").arg(EIO).arg(QString::fromLocal8Bit(strerror(EIO))));
        });
        connect(port, &QSerialPort::bytesWritten, this, &TVaCommBackend::outputProgress);
        return true;
    }

    void close() override
    {
        if (!m_port)
            return;
        QSerialPort *port = m_port;
        m_port = nullptr;
        // The signals are cut before closing, so the close itself reports no loss. deleteLater
        // keeps the object alive if close() runs from inside one of its own signals.
        disconnect(port, nullptr, this, nullptr);
        port->close();
        port->deleteLater();
    }

    bool isOpen() const override { return m_port != nullptr; }

    void applyLine(const TVaLine &line) override
    {
        if (!m_port)
            return;
        // A baud of 0 or less leaves the rate unchanged, and parity outside 0..4 or stop bits
        // outside 0..2 are skipped the same way. Data bits outside 5..8, however, always go to
        // check(false).
        if (line.baud > 0)
            check(m_port->setBaudRate(line.baud), "Error writing dcb (%1), %2");
        static const QSerialPort::Parity parity[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                     QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                     QSerialPort::SpaceParity};
        if (line.parity >= 0 && line.parity <= 4)
            check(m_port->setParity(parity[line.parity]), "Error writing dcb (%1), %2");
        if (line.databits >= 5 && line.databits <= 8)
            check(m_port->setDataBits(QSerialPort::DataBits(line.databits)), "Error writing dcb (%1), %2");
        else
            check(false, "Error writing dcb (%1), %2");
        // Hardware flow control wins when both flags are set.
        check(m_port->setFlowControl(line.hardwareFlow   ? QSerialPort::HardwareControl
                                     : line.softwareFlow ? QSerialPort::SoftwareControl
                                                         : QSerialPort::NoFlowControl),
              "Error writing dcb (%1), %2");
        static const QSerialPort::StopBits stop[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop,
                                                     QSerialPort::TwoStop};
        if (line.stopbits >= 0 && line.stopbits <= 2)
            check(m_port->setStopBits(stop[line.stopbits]), "Error writing dcb (%1), %2");
    }

    void setDTR(bool on) override
    {
        if (m_port)
            check(m_port->setDataTerminalReady(on), "Error calling comm function (%1), %2");
    }

    void setRTS(bool on) override
    {
        if (m_port)
            check(m_port->setRequestToSend(on), "Error calling comm function (%1), %2");
    }

    void purgeRx() override
    {
        if (m_port)
            check(m_port->clear(QSerialPort::Input), "Error clearing buffers (%1), %2");
    }

    void purgeTx() override
    {
        if (m_port)
            check(m_port->clear(QSerialPort::Output), "Error clearing buffers (%1), %2");
    }

    int write(const QByteArray &bytes) override
    {
        if (!m_port)
            return 0;
        const qint64 n = m_port->write(bytes);
        // A negative result from Qt becomes -1; otherwise the result is the count Qt accepted into
        // its buffer.
        return n < 0 ? -1 : int(n);
    }

    // The bytes still in Qt's write buffer that have not yet gone to the device.
    qint64 pendingOutput() const override { return m_port ? m_port->bytesToWrite() : 0; }

private:
    // A refused operation raises its message, except on a pseudo-terminal,
    // which has no parity and no modem lines and is accepted as it is.
    void check(bool ok, const char *format)
    {
        if (ok)
            return;
        // err is Qt's enumeration value, not a system number. The error is cleared so that a later
        // check does not see it again.
        const int err = int(m_port->error());
        const QString text = m_port->errorString();
        m_port->clearError();
        if (!m_pty)
            throw EVaCommError(QString::fromLatin1(format).arg(err).arg(text));
    }

    void startCounters()
    {
#ifdef TIOCGICOUNT
        // The counters read now become the baseline. When the ioctl fails, m_counters stays false
        // and lineErrors() reports 0 for the whole open.
        m_counters = ioctl(int(m_port->handle()), TIOCGICOUNT, &m_base) == 0;
#else
        m_counters = false;
#endif
    }

    // Line errors since the last look, as the channel's error mask.
    int lineErrors()
    {
#ifdef TIOCGICOUNT
        if (!m_counters || !m_port)
            return 0;
        serial_icounter_struct now {};
        if (ioctl(int(m_port->handle()), TIOCGICOUNT, &now) != 0)
            return 0;
        // Each counter that moved since the last look sets its bit once, whatever the amount. If
        // frame goes from 3 to 5 it gives ceFrame, and since m_base is then updated, the next look
        // gives nothing unless the counter moves again.
        int mask = 0;
        if (now.buf_overrun != m_base.buf_overrun)
            mask |= ceRxOver;
        if (now.overrun != m_base.overrun)
            mask |= ceOverrun;
        if (now.parity != m_base.parity)
            mask |= ceRxParity;
        if (now.frame != m_base.frame)
            mask |= ceFrame;
        if (now.brk != m_base.brk)
            mask |= ceBreakErr;
        m_base = now;
        return mask;
#else
        return 0;
#endif
    }

    void onReadyRead()
    {
        if (!m_port)
            return;
        const QByteArray bytes = m_port->readAll();
        // The errors counted since the last batch are paired with these bytes, and a batch with
        // errors but no bytes is still delivered.
        const int errors = lineErrors();
        if (!bytes.isEmpty() || errors != 0)
            deliver(bytes, errors);
    }

    QString m_path;
    QSerialPort *m_port = nullptr;
    bool m_pty = false;
    bool m_counters = false;
#ifdef TIOCGICOUNT
    serial_icounter_struct m_base {};
#endif
};
}

TVaCommBackend *MakeSerialBackend(TVaComm *owner, const QString &path)
{
    return new SerialBackend(owner, path);
}
