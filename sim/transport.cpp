/*
 * Turns raw bytes from a master into checked frames for the bus, and paces the bus's answers back
 * onto the line. Each kind of line (memory port, pseudo-terminal, TCP socket, direct feed) is a
 * Transport subclass, and the Bus functions that create those lines sit beside them. received()
 * appends bytes to m_rx and calls parse(), which hands each good frame to Bus::handleFrame and
 * collects unmatched bytes in m_junk for logging. The single-shot m_partial timer drops whatever
 * is still buffered after a quiet spell. Answers go through queue() into m_out, and pump() drains
 * that list in order, using m_clock and the m_pump timer to keep each chunk's delay and
 * per-character pacing.
 */
#include "sim/transport.h"

#include "link/memport.h"
#include "sim/bus.h"

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Maps a termios speed constant back to bits per second; any speed not listed, B0 included, gives
// 0, which masterBaud reports as an unknown rate.
int BaudFromSpeed(speed_t s)
{
    switch (s) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

// Time a partial master frame may wait for its remaining bytes.
constexpr int kPartialFrameMs = 300;

} // namespace

// ---- Frame assembly and the output queue -----------------------------------

Transport::Transport(Bus *bus) : m_bus(bus)
{
    // m_clock starts at construction, so every notBefore and started value in m_out is counted in
    // milliseconds since this transport was created.
    m_clock.start();
    // Each call to received() with leftover bytes restarts this single-shot timer, so it fires
    // only after kPartialFrameMs with no new bytes.
    m_partial.setSingleShot(true);
    m_partial.setTimerType(Qt::PreciseTimer);
    connect(&m_partial, &QTimer::timeout, this, [this] { dropPartial(); });
    // Re-armed by pump() for the exact moment the next character or chunk is due; it is
    // single-shot because pump() works out every wait afresh.
    m_pump.setSingleShot(true);
    m_pump.setTimerType(Qt::PreciseTimer);
    connect(&m_pump, &QTimer::timeout, this, [this] { pump(); });
}

void Transport::received(const QByteArray &bytes)
{
    // Empty reads are ignored, so they neither echo nor restart the partial-frame timer.
    if (bytes.isEmpty())
        return;
    // With echo on, the master's own bytes are queued at once and unpaced, before parse() runs, so
    // they reach the master ahead of any answer to the frame they contain.
    if (m_bus->echo)
        queue(bytes, 0, 0, 0);
    m_rx += bytes;
    parse();
    // A partial frame waits a moment for the rest; skipped bytes are
    // logged together once the line is quiet.
    if (m_rx.isEmpty() && m_junk.isEmpty())
        m_partial.stop();
    else
        m_partial.start(kPartialFrameMs);
}

// started = -1 marks a chunk whose pacing has not begun, and sent counts the bytes already
// written. pump() runs at once, so an undelayed, unpaced chunk with nothing ahead of it is written
// before queue() returns.
void Transport::queue(const QByteArray &bytes, int delayMs, int baud, int errorMask)
{
    m_out.push_back({m_clock.elapsed() + delayMs, -1, 0, bytes, baud, errorMask});
    pump();
}

void Transport::pump()
{
    // Chunks leave strictly in order: a later chunk waits for all of the one in front, even when
    // its own notBefore has already passed.
    while (!m_out.isEmpty()) {
        Chunk &c = m_out.front();
        const qint64 now = m_clock.elapsed();
        if (now < c.notBefore) {
            m_pump.start(int(c.notBefore - now));
            return;
        }
        if (c.baud <= 0) {
            c.sent = int(c.bytes.size());
            writeBytes(c.bytes);
        } else {
            // Pacing starts the first time pump() reaches the chunk after its delay, not when the
            // chunk was queued.
            if (c.started < 0)
                c.started = now;
            // A character is on the line after 11 bit times.
            const qint64 due = std::min<qint64>(c.bytes.size(), (now - c.started) * c.baud / 11000 + 1);
            // due counts the characters whose time has come: one at once, plus one every
            // 11000/baud ms. At 2400 baud and 10 ms in, 10*2400/11000 = 2, so due = 3 and bytes
            // 0..2 go out, capped at the chunk's size.
            if (due > c.sent) {
                writeBytes(c.bytes.mid(c.sent, int(due - c.sent)));
                c.sent = int(due);
            }
            if (c.sent < c.bytes.size()) {
                // Time of the next character, rounded up. With sent = 3 at 2400 baud, (33000 +
                // 2399)/2400 = 14 ms after started, and then due becomes 4. The wait is at least 1
                // ms.
                const qint64 next = c.started + (qint64(c.sent) * 11000 + c.baud - 1) / c.baud;
                m_pump.start(int(std::max<qint64>(1, next - now)));
                return;
            }
        }
        // The mask is copied before pop_front destroys the chunk. The line error follows only
        // after every byte of the chunk has been written, and the loop then goes on to the next
        // chunk.
        const int mask = c.errorMask;
        m_out.pop_front();
        if (mask)
            lineError(mask);
    }
}

// Runs when m_partial times out: it logs the skipped bytes first, then any incomplete frame, and
// leaves both buffers empty.
void Transport::dropPartial()
{
    if (!m_junk.isEmpty()) {
        m_bus->ignored(m_junk, QStringLiteral("ignored: no frame"));
        m_junk.clear();
    }
    if (!m_rx.isEmpty()) {
        m_bus->ignored(m_rx, QStringLiteral("ignored: incomplete frame"));
        m_rx.clear();
    }
}

// Called before each frame, good or rejected, is reported, so skipped bytes are logged ahead of
// the frame that followed them.
void Transport::flushJunk()
{
    if (!m_junk.isEmpty()) {
        m_bus->ignored(m_junk, QStringLiteral("ignored: no frame"));
        m_junk.clear();
    }
}

// Takes every complete frame from the receive buffer; bad frames are
// dropped as a slave does, bytes that start no frame are skipped.
void Transport::parse()
{
    while (!m_rx.isEmpty()) {
        const uint8_t first = uint8_t(m_rx[0]);
        // Five-byte frame: 0x10, two bytes, their 8-bit sum, then 0x16. For example, 10 40 05 45
        // 16 passes. With fewer than five bytes buffered, the call waits for more.
        if (first == 0x10) {
            if (m_rx.size() < 5)
                return;
            const QByteArray f = m_rx.left(5);
            // A wrong last byte means this 0x10 did not start a frame, so only that one byte moves
            // to m_junk and the scan resumes at the next byte.
            if (uint8_t(f[4]) != 0x16) {
                m_junk += m_rx.left(1);
                m_rx.remove(0, 1);
                continue;
            }
            // The frame is well formed but its sum is wrong, so all five bytes are logged and
            // removed rather than rescanned.
            if (uint8_t(f[3]) != uint8_t(uint8_t(f[1]) + uint8_t(f[2]))) {
                flushJunk();
                m_bus->ignored(f, QStringLiteral("ignored: checksum"));
                m_rx.remove(0, 5);
                continue;
            }
            flushJunk();
            m_rx.remove(0, 5);
            // The frame leaves m_rx before the bus sees it, so the buffer then holds only the
            // bytes after it.
            m_bus->handleFrame(this, f, masterBaud());
            continue;
        }
        if (first == 0x68) {
            if (m_rx.size() < 4)
                return;
            const int l = uint8_t(m_rx[1]);
            // Long frame: 0x68, L, L again, 0x68, then L bytes, a checksum and 0x16, L + 6 bytes
            // in all. A header mismatch or L below 3 makes only the first byte junk.
            if (uint8_t(m_rx[2]) != l || uint8_t(m_rx[3]) != 0x68 || l < 3) {
                m_junk += m_rx.left(1);
                m_rx.remove(0, 1);
                continue;
            }
            // The header is good but the body is incomplete, so wait; with L = 3 the frame needs 9
            // bytes. m_partial drops it if the rest never comes.
            if (m_rx.size() < l + 6)
                return;
            const QByteArray f = m_rx.left(l + 6);
            flushJunk();
            // Once the header has passed, a bad stop byte or checksum discards the whole L + 6
            // bytes. Device::Checksum covers the L bytes that start at index 4.
            if (uint8_t(f[l + 5]) != 0x16) {
                m_bus->ignored(f, QStringLiteral("ignored: stop byte"));
            } else if (uint8_t(f[l + 4]) != Device::Checksum(f.mid(4, l))) {
                m_bus->ignored(f, QStringLiteral("ignored: checksum"));
            } else {
                m_rx.remove(0, l + 6);
                m_bus->handleFrame(this, f, masterBaud());
                continue;
            }
            m_rx.remove(0, l + 6);
            continue;
        }
        // Any other first byte goes to m_junk, one byte per turn of the loop.
        m_junk += m_rx.left(1);
        m_rx.remove(0, 1);
    }
}

// ---- The lines -------------------------------------------------------------

namespace {

// Line to an in-process MemPort. The QPointer turns every call into a no-op once the port is
// deleted, and masterBaud then reports 0.
class MemTransport : public Transport {
public:
    MemTransport(Bus *bus, MemPort *port) : Transport(bus), m_port(port)
    {
        connect(port, &MemPort::fromMaster, this, [this](const QByteArray &b) { received(b); });
    }
    int masterBaud() const override { return m_port ? m_port->masterBaud() : 0; }
    void writeBytes(const QByteArray &bytes) override
    {
        if (m_port)
            m_port->slaveWrite(bytes);
    }
    void lineError(int mask) override
    {
        if (m_port)
            m_port->slaveLineError(mask);
    }

private:
    QPointer<MemPort> m_port;
};

// Line behind Bus::feed: bytes come in by direct call and answers leave through the bus's
// rawAnswer signal. It never knows a baud rate, and with no lineError override, error masks have
// no effect.
class FeedTransport : public Transport {
public:
    explicit FeedTransport(Bus *bus) : Transport(bus), m_owner(bus) {}
    int masterBaud() const override { return 0; }
    void writeBytes(const QByteArray &bytes) override { emit m_owner->rawAnswer(bytes); }

private:
    Bus *m_owner;
};

// Owns both descriptors of a pair opened by Bus::openPty. The destructor deletes the notifier
// before closing the descriptor it watches.
class PtyTransport : public Transport {
public:
    PtyTransport(Bus *bus, int masterFd, int slaveFd) : Transport(bus), m_master(masterFd), m_slave(slaveFd)
    {
        // openPty makes the master descriptor non-blocking, so readMaster can read until nothing
        // is left.
        m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
    }
    ~PtyTransport() override
    {
        delete m_notifier;
        ::close(m_master);
        ::close(m_slave);
    }
    int masterBaud() const override
    {
        // The pair shares one set of line settings: what the program set on
        // the slave side is read through the master side.
        termios t{};
        if (tcgetattr(m_master, &t) != 0)
            return 0;
        return BaudFromSpeed(cfgetospeed(&t));
    }
    // Writes until all bytes are done and retries on EINTR. A zero result or any other error, such
    // as EAGAIN on the non-blocking master, ends the loop.
    void writeBytes(const QByteArray &bytes) override
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break; // the slave side's queue is full: the rest is lost, as on a line
        }
    }

private:
    // Reads in 1024-byte pieces until read gives 0 or an error other than EINTR, so one
    // notification drains all pending input. Each piece is passed to received() as it arrives.
    void readMaster()
    {
        char buf[1024];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                received(QByteArray(buf, int(n)));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
    }

    int m_master;
    int m_slave;
    QSocketNotifier *m_notifier = nullptr;
};

// Line over one accepted TCP connection; the transport becomes the socket's parent, so the socket
// is deleted along with it.
class TcpTransport : public Transport {
public:
    TcpTransport(Bus *bus, QTcpSocket *socket) : Transport(bus), m_socket(socket)
    {
        socket->setParent(this);
        // Disables send coalescing, so paced single characters leave as soon as they are written.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this] { received(m_socket->readAll()); });
    }
    int masterBaud() const override { return 0; }
    void writeBytes(const QByteArray &bytes) override
    {
        // Bytes written after the connection has dropped are discarded.
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(bytes);
    }
    QTcpSocket *socket() const { return m_socket; }

private:
    QTcpSocket *m_socket;
};

} // namespace

// ---- Bus functions that open lines ---------------------------------------

void Bus::attachMemPort(MemPort *port)
{
    // m_lines owns every transport, and erasing an entry destroys that line.
    m_lines.push_back(std::make_unique<MemTransport>(this, port));
}

MemPort *Bus::publishMem(const QString &name)
{
    // The port is created with the bus as parent, published under name, then given its own line.
    auto *port = new MemPort(this);
    MemPort::publish(name, port);
    attachMemPort(port);
    return port;
}

QString Bus::openPty(QString *error)
{
    // On failure the function returns an empty path and, when error is given, sets it to the step
    // that failed plus the text for errno.
    auto fail = [&](const QString &what) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        return QString();
    };
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return fail(QStringLiteral("cannot open a pseudo-terminal"));
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        ::close(master);
        return fail(QStringLiteral("cannot unlock the pseudo-terminal"));
    }
    const char *name = ptsname(master);
    if (!name) {
        ::close(master);
        return fail(QStringLiteral("cannot name the pseudo-terminal"));
    }
    const QString path = QString::fromLocal8Bit(name);
    // Hold the slave side open ourselves: without it the master side reports
    // a hang-up whenever the program closes its port. Raw mode, so that no
    // byte is translated or taken as a control character.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        return fail(QStringLiteral("cannot open %1").arg(path));
    }
    termios t{};
    // Raw mode at 2400 baud is only the starting setting; if tcgetattr fails, the terminal is left
    // unchanged. The program opening the path may change the speed, which masterBaud reads back.
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B2400);
        cfsetospeed(&t, B2400);
        tcsetattr(slave, TCSANOW, &t);
    }
    // Non-blocking, so readMaster and writeBytes never stall the event loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    m_lines.push_back(std::make_unique<PtyTransport>(this, master, slave));
    return path;
}

quint16 Bus::listenTcp(quint16 port, QString *error)
{
    auto *server = new QTcpServer(this);
    // Listens on loopback only. Port 0 lets the system choose, and the port actually bound is
    // returned, or 0 on failure.
    if (!server->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server->errorString());
        delete server;
        return 0;
    }
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        // Every pending connection gets a line of its own, so several masters can be connected at
        // once.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            auto line = std::make_unique<TcpTransport>(this, socket);
            Transport *raw = line.get();
            // On disconnect the line is looked up by pointer and erased in a later event-loop
            // turn; if it is already gone, the search simply finds nothing.
            connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
                // Removed on the next turn: the socket is still inside its signal.
                QMetaObject::invokeMethod(this, [this, raw] {
                    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
                        if (it->get() == raw) {
                            m_lines.erase(it);
                            return;
                        }
                    }
                }, Qt::QueuedConnection);
            });
            m_lines.push_back(std::move(line));
        }
    });
    return server->serverPort();
}

void Bus::feed(const QByteArray &bytes)
{
    // Keeps the last FeedTransport in m_lines and creates one on first use, so a partial frame
    // carries over between feed calls.
    Transport *line = nullptr;
    for (const auto &l : m_lines)
        if (dynamic_cast<FeedTransport *>(l.get()))
            line = l.get();
    if (!line) {
        m_lines.push_back(std::make_unique<FeedTransport>(this));
        line = m_lines.back().get();
    }
    line->received(bytes);
}

} // namespace sim
