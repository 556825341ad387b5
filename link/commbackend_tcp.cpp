// TCP transport: an M-Bus gateway reached as "tcp://host:port". Line settings,
// DTR and RTS belong to the gateway's own serial side and do nothing here.
#include "link/commbackend.h"
#include "link/vacomm.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int ConnectTimeoutMs = 5000;

class TcpBackend : public TVaCommBackend {
public:
    TcpBackend(TVaComm *owner, const QString &url) : TVaCommBackend(owner), m_url(url) {}

    bool open(const TVaLine &) override
    {
        const QUrl url(m_url);
        // The URL must parse and carry a host and a positive port; anything else is raised before
        // any socket exists.
        if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
            throw EVaCommError(OpenFailureMessage(m_url, QStringLiteral("expected tcp://host:port")));
        auto *socket = new QTcpSocket(this);
        // A local event loop waits up to ConnectTimeoutMs for the connection, an error or the
        // timer, whichever comes first.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        connect(socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
        socket->connectToHost(url.host(), quint16(url.port()));
        timer.start(ConnectTimeoutMs);
        // The loop runs only while the socket is neither connected nor failed. Otherwise a connect
        // that succeeds or fails at once would wait, until the timer fires, for a signal that has
        // already gone.
        if (socket->state() != QAbstractSocket::ConnectedState && socket->error() == QAbstractSocket::UnknownSocketError)
            loop.exec();
        disconnect(socket, nullptr, &loop, nullptr);
        if (socket->state() != QAbstractSocket::ConnectedState) {
            // The socket's error is Qt's own enumeration, not a system error
            // number: only its text is shown.
            QString text = socket->errorString();
            // If there is still no error after the wait, the timer ran out.
            if (socket->error() == QAbstractSocket::UnknownSocketError)
                text = QStringLiteral("Connection timed out");
            socket->abort();
            socket->deleteLater();
            throw EVaCommError(OpenFailureMessage(m_url, text));
        }
        m_socket = socket;
        // m_lost is reset so that a loss on this connection is reported even if an earlier one
        // already was.
        m_lost = false;
        // LowDelayOption disables Nagle's algorithm, so a short request frame is sent at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            if (m_socket) {
                const QByteArray bytes = m_socket->readAll();
                // TCP carries no line errors, so bytes are delivered with an error mask of 0.
                if (!bytes.isEmpty())
                    deliver(bytes, 0);
            }
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (m_socket)
                lost(QStringLiteral("Read error (%1), %2").arg(int(e)).arg(m_socket->errorString()));
        });
        // A closed connection and a socket error both report a loss, and lost() reports only once
        // per open.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            if (m_socket)
                lost(QStringLiteral("Read error (%1), %2").arg(int(QAbstractSocket::RemoteHostClosedError))
                         .arg(QStringLiteral("The remote host closed the connection")));
        });
        connect(socket, &QTcpSocket::bytesWritten, this, &TVaCommBackend::outputProgress);
        return true;
    }

    void close() override
    {
        if (!m_socket)
            return;
        QTcpSocket *socket = m_socket;
        m_socket = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        // abort() closes the socket at once and drops any output not yet sent.
        socket->abort();
        socket->deleteLater();
    }

    bool isOpen() const override { return m_socket != nullptr; }
    void applyLine(const TVaLine &) override {}
    void setDTR(bool) override {}
    void setRTS(bool) override {}

    void purgeRx() override
    {
        // Bytes already received are read and thrown away.
        if (m_socket)
            m_socket->readAll();
    }

    void purgeTx() override {}

    int write(const QByteArray &bytes) override
    {
        // A closed socket gives 0, and a negative result from Qt becomes -1.
        if (!m_socket)
            return 0;
        const qint64 n = m_socket->write(bytes);
        return n < 0 ? -1 : int(n);
    }

    qint64 pendingOutput() const override { return m_socket ? m_socket->bytesToWrite() : 0; }

private:
    QString m_url;
    QTcpSocket *m_socket = nullptr;
};
}

TVaCommBackend *MakeTcpBackend(TVaComm *owner, const QString &url)
{
    return new TcpBackend(owner, url);
}
