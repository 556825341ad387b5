#include "sim/bus.h"

#include "sim/failpattern.h"

#include "link/memport.h"
#include "sim/registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

QString Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Even parity bit of a byte (1 when the number of ones is odd).
int ParityBit(uint8_t b)
{
    int ones = 0;
    for (int i = 0; i < 8; ++i)
        ones += (b >> i) & 1;
    return ones & 1;
}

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

int BaudFromCI(uint8_t ci)
{
    static const int rates[8] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    return (ci >= 0xB8 && ci <= 0xBF) ? rates[ci - 0xB8] : 0;
}

// Parity bit of the master backend's line-error mask.
constexpr int kParityError = 4;

// Time a partial master frame may wait for its remaining bytes.
constexpr int kPartialFrameMs = 300;

} // namespace

QString LogEntry::text() const
{
    QString line = time.toString(QStringLiteral("hh:mm:ss.zzz"))
        + (fromMaster ? QStringLiteral(" M>S ") : QStringLiteral(" S>M ")) + Hex(bytes);
    if (!note.isEmpty())
        line += QStringLiteral("  ") + note;
    return line;
}

// One line to a master: receive state (frame assembly) and an output queue
// that applies the answer delay and the pacing.
class Transport : public QObject {
public:
    explicit Transport(Bus *bus) : m_bus(bus)
    {
        m_clock.start();
        m_partial.setSingleShot(true);
        m_partial.setTimerType(Qt::PreciseTimer);
        connect(&m_partial, &QTimer::timeout, this, [this] { dropPartial(); });
        m_pump.setSingleShot(true);
        m_pump.setTimerType(Qt::PreciseTimer);
        connect(&m_pump, &QTimer::timeout, this, [this] { pump(); });
    }

    // The master's baud rate, 0 when the line does not know it.
    virtual int masterBaud() const = 0;
    virtual void writeBytes(const QByteArray &bytes) = 0;
    virtual void lineError(int) {}

    // Bytes from the master.
    void received(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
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

    // Queues bytes for the master: after delayMs, paced at baud (0: at once),
    // followed by a line error when errorMask is not 0.
    void queue(const QByteArray &bytes, int delayMs, int baud, int errorMask)
    {
        m_out.push_back({m_clock.elapsed() + delayMs, -1, 0, bytes, baud, errorMask});
        pump();
    }

private:
    struct Chunk {
        qint64 notBefore;
        qint64 started;
        int sent;
        QByteArray bytes;
        int baud;
        int errorMask;
    };

    void pump()
    {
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
                if (c.started < 0)
                    c.started = now;
                // A character is on the line after 11 bit times.
                const qint64 due = std::min<qint64>(c.bytes.size(), (now - c.started) * c.baud / 11000 + 1);
                if (due > c.sent) {
                    writeBytes(c.bytes.mid(c.sent, int(due - c.sent)));
                    c.sent = int(due);
                }
                if (c.sent < c.bytes.size()) {
                    const qint64 next = c.started + (qint64(c.sent) * 11000 + c.baud - 1) / c.baud;
                    m_pump.start(int(std::max<qint64>(1, next - now)));
                    return;
                }
            }
            const int mask = c.errorMask;
            m_out.pop_front();
            if (mask)
                lineError(mask);
        }
    }

    void dropPartial()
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

    void flushJunk()
    {
        if (!m_junk.isEmpty()) {
            m_bus->ignored(m_junk, QStringLiteral("ignored: no frame"));
            m_junk.clear();
        }
    }

    // Takes every complete frame from the receive buffer; bad frames are
    // dropped as a slave does, bytes that start no frame are skipped.
    void parse()
    {
        while (!m_rx.isEmpty()) {
            const uint8_t first = uint8_t(m_rx[0]);
            if (first == 0x10) {
                if (m_rx.size() < 5)
                    return;
                const QByteArray f = m_rx.left(5);
                if (uint8_t(f[4]) != 0x16) {
                    m_junk += m_rx.left(1);
                    m_rx.remove(0, 1);
                    continue;
                }
                if (uint8_t(f[3]) != uint8_t(uint8_t(f[1]) + uint8_t(f[2]))) {
                    flushJunk();
                    m_bus->ignored(f, QStringLiteral("ignored: checksum"));
                    m_rx.remove(0, 5);
                    continue;
                }
                flushJunk();
                m_rx.remove(0, 5);
                m_bus->handleFrame(this, f, masterBaud());
                continue;
            }
            if (first == 0x68) {
                if (m_rx.size() < 4)
                    return;
                const int l = uint8_t(m_rx[1]);
                if (uint8_t(m_rx[2]) != l || uint8_t(m_rx[3]) != 0x68 || l < 3) {
                    m_junk += m_rx.left(1);
                    m_rx.remove(0, 1);
                    continue;
                }
                if (m_rx.size() < l + 6)
                    return;
                const QByteArray f = m_rx.left(l + 6);
                flushJunk();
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
            m_junk += m_rx.left(1);
            m_rx.remove(0, 1);
        }
    }

    Bus *m_bus;
    QByteArray m_rx;
    QByteArray m_junk;
    QTimer m_partial;
    QTimer m_pump;
    QElapsedTimer m_clock;
    QList<Chunk> m_out;
};

namespace {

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

class FeedTransport : public Transport {
public:
    explicit FeedTransport(Bus *bus) : Transport(bus), m_owner(bus) {}
    int masterBaud() const override { return 0; }
    void writeBytes(const QByteArray &bytes) override { emit m_owner->rawAnswer(bytes); }

private:
    Bus *m_owner;
};

class PtyTransport : public Transport {
public:
    PtyTransport(Bus *bus, int masterFd, int slaveFd) : Transport(bus), m_master(masterFd), m_slave(slaveFd)
    {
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

class TcpTransport : public Transport {
public:
    TcpTransport(Bus *bus, QTcpSocket *socket) : Transport(bus), m_socket(socket)
    {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this] { received(m_socket->readAll()); });
    }
    int masterBaud() const override { return 0; }
    void writeBytes(const QByteArray &bytes) override
    {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(bytes);
    }
    QTcpSocket *socket() const { return m_socket; }

private:
    QTcpSocket *m_socket;
};

} // namespace

Bus::Bus(QObject *parent) : QObject(parent) {}

Bus::~Bus()
{
    m_lines.clear();
    m_devices.clear();
}

Device *Bus::addDevice(std::unique_ptr<Device> device)
{
    Device *d = device.get();
    m_devices.push_back(std::move(device));
    return d;
}

Device *Bus::addDevice(const QString &text, QString *error)
{
    std::unique_ptr<Device> d = CreateDevice(text, error);
    if (!d)
        return nullptr;
    return addDevice(std::move(d));
}

void Bus::removeDevice(Device *device)
{
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (it->get() == device) {
            m_devices.erase(it);
            return;
        }
    }
}

QList<Device *> Bus::devices() const
{
    QList<Device *> list;
    for (const auto &d : m_devices)
        list << d.get();
    return list;
}

Device *Bus::deviceAt(uint8_t primaryAddress) const
{
    for (const auto &d : m_devices)
        if (d->hasAddress(primaryAddress))
            return d.get();
    return nullptr;
}

void Bus::resetLinkState()
{
    for (const auto &d : m_devices) {
        d->lastFcb = -1;
        d->lastAnswer.clear();
        d->selected = false;
    }
}

void Bus::attachMemPort(MemPort *port)
{
    m_lines.push_back(std::make_unique<MemTransport>(this, port));
}

MemPort *Bus::publishMem(const QString &name)
{
    auto *port = new MemPort(this);
    MemPort::publish(name, port);
    attachMemPort(port);
    return port;
}

QString Bus::openPty(QString *error)
{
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
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B2400);
        cfsetospeed(&t, B2400);
        tcsetattr(slave, TCSANOW, &t);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    m_lines.push_back(std::make_unique<PtyTransport>(this, master, slave));
    return path;
}

quint16 Bus::listenTcp(quint16 port, QString *error)
{
    auto *server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server->errorString());
        delete server;
        return 0;
    }
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            auto line = std::make_unique<TcpTransport>(this, socket);
            Transport *raw = line.get();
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

QStringList Bus::logText() const
{
    QStringList lines;
    for (const LogEntry &e : m_log)
        lines << e.text();
    return lines;
}

bool Bus::setLogFile(const QString &path, QString *error)
{
    m_logFile.reset();
    if (path.isEmpty())
        return true;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot write log file %1: %2").arg(path, file->errorString());
        return false;
    }
    m_logFile = std::move(file);
    return true;
}

void Bus::addLog(bool fromMaster, const QByteArray &bytes, const QString &note)
{
    LogEntry e{QDateTime::currentDateTime(), fromMaster, bytes, note};
    m_log.append(e);
    if (m_logFile) {
        m_logFile->write(e.text().toUtf8() + '\n');
        m_logFile->flush();
    }
    emit logged(e);
}

void Bus::ignored(const QByteArray &bytes, const QString &why)
{
    addLog(true, bytes, why);
}

void Bus::handleFrame(Transport *line, const QByteArray &frame, int masterBaud)
{
    const bool isShort = uint8_t(frame[0]) == 0x10;
    const uint8_t c = uint8_t(frame[isShort ? 1 : 4]);
    const uint8_t a = uint8_t(frame[isShort ? 2 : 5]);
    const uint8_t ci = isShort ? 0 : uint8_t(frame[6]);
    const QByteArray data = isShort ? QByteArray() : frame.mid(7, frame.size() - 9);
    const int fn = c & 0x0F;
    const bool fcv = c & 0x10;
    const int fcb = (c >> 5) & 1;

    if (!(c & 0x40)) {
        addLog(true, frame, QStringLiteral("ignored: not a master frame"));
        return;
    }

    // Who hears the frame: a device that listens at another rate does not.
    QList<Device *> hearing;
    for (const auto &d : m_devices)
        if (masterBaud <= 0 || d->baud == masterBaud)
            hearing << d.get();

    QList<Device *> targets;
    for (Device *d : hearing) {
        d->requestAddress = a;
        if ((a <= 250 && d->hasAddress(a)) || (a == 254 && d->answersTestAddress) || a == 255
            || (a == 253 && d->selected))
            targets << d;
    }
    const bool silent = a == 255;
    QList<QPair<Device *, QByteArray>> answers;
    QStringList notes; // what the answering devices did beyond answering
    const QByteArray ack(1, char(0xE5));

    if (isShort && fn == 0x0 && !fcv) {
        addLog(true, frame, QStringLiteral("SND_NKE A=%1").arg(a));
        for (Device *d : targets) {
            d->lastFcb = -1;
            d->lastAnswer.clear();
            if (d->failPattern)
                d->failPattern->startReadout();
            d->linkReset();
            if (!silent)
                answers.append({d, ack});
            if (a == 253)
                d->selected = false;
        }
    } else if (isShort && (fn == 0xB || fn == 0xA)) {
        const bool ud2 = fn == 0xB;
        addLog(true, frame, QStringLiteral("%1 A=%2 FCB=%3%4").arg(ud2 ? "REQ_UD2" : "REQ_UD1").arg(a).arg(fcb)
                                .arg(fcv ? "" : " (no FCV)"));
        for (Device *d : targets) {
            if (silent)
                continue;
            if (!ud2) {
                answers.append({d, ack});
                continue;
            }
            QByteArray answer;
            if (fcv && d->lastFcb == fcb && !d->lastAnswer.isEmpty()) {
                answer = d->lastAnswer; // the master missed it: same answer again
                notes << QStringLiteral("%1 repeats its last answer (FCB not toggled)").arg(d->address);
            } else {
                answer = d->answerUD2();
                d->accessNo = uint8_t(d->accessNo + 1);
                d->lastAnswer = answer;
            }
            d->lastFcb = fcv ? fcb : -1;
            answers.append({d, answer});
        }
    } else if (!isShort && fn == 0x3) {
        addLog(true, frame, QStringLiteral("SND_UD A=%1 CI=%2 FCB=%3").arg(a).arg(QString::number(ci, 16).toUpper().rightJustified(2, QLatin1Char('0'))).arg(fcb));
        if (a == 253 && ci == 0x52) {
            // Selection: every device compares; a non-matching one is deselected.
            for (Device *d : hearing) {
                d->selected = d->matchesSelection(data);
                if (d->selected) {
                    d->lastFcb = -1;
                    if (d->failPattern)
                        d->failPattern->startReadout();
                    answers.append({d, ack});
                }
            }
        } else {
            for (Device *d : targets) {
                d->lastFcb = -1;
                if (const int rate = BaudFromCI(ci)) {
                    if (!silent)
                        answers.append({d, ack}); // acknowledged at the old rate
                    d->baud = rate;
                    notes << QStringLiteral("%1 now at %2 bit/s").arg(d->address).arg(rate);
                } else if (d->applyData(ci, data) && !silent) {
                    answers.append({d, ack});
                }
            }
        }
    } else {
        addLog(true, frame, QStringLiteral("ignored: C=%1 not served").arg(QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'))));
        return;
    }
    answer(line, answers, masterBaud, notes.isEmpty() ? QString() : QStringLiteral("; ") + notes.join(QLatin1String("; ")));
}

namespace {

bool FitsLongFrame(Fault f)
{
    return f == Fault::Checksum || f == Fault::StopByte || f == Fault::LengthBytes
        || f == Fault::SecondStart || f == Fault::Truncated;
}

QByteArray ApplyFault(Fault f, const QByteArray &in)
{
    QByteArray out = in;
    switch (f) {
    case Fault::None:
        break;
    case Fault::Silence:
        out.clear();
        break;
    case Fault::Noise:
        out.prepend(char(0xFF));
        break;
    case Fault::Checksum:
        out[out.size() - 2] = char(uint8_t(out[out.size() - 2]) + 1);
        break;
    case Fault::StopByte:
        out[out.size() - 1] = char(0x17);
        break;
    case Fault::LengthBytes:
        out[2] = char(uint8_t(out[2]) + 1);
        break;
    case Fault::SecondStart:
        out[3] = char(0x6A);
        break;
    case Fault::Truncated:
        out.truncate(out.size() / 2);
        break;
    case Fault::Garbage: {
        // Bytes that start no frame: neither 0x68 nor 0xE5 nor 0x10.
        const int n = std::max<int>(3, int(in.size()));
        out.clear();
        uint8_t x = 0x3C;
        for (int i = 0; i < n; ++i) {
            x = uint8_t(x * 73 + 41);
            out += char(x == 0x68 || x == 0xE5 || x == 0x10 ? 0x55 : x);
        }
        break;
    }
    }
    return out;
}

} // namespace

void Bus::answer(Transport *line, const QList<QPair<Device *, QByteArray>> &answers, int masterBaud,
                 const QString &extraNote)
{
    if (answers.isEmpty())
        return;
    bool busFaultUsed = false;
    QList<QByteArray> streams;
    QStringList from;
    int delay = answerDelayMs;
    int paceBaud = masterBaud;
    for (const auto &[d, bytes] : answers) {
        const bool isLong = bytes.size() >= 9 && uint8_t(bytes[0]) == 0x68;
        FaultSetting *fs = d->fault.fault != Fault::None ? &d->fault : &fault;
        FaultSetting failing{d->failPattern ? d->failPattern->fault : Fault::None, false};
        if (d->failPattern && d->failPattern->failing)
            fs = &failing; // a readout failing on purpose
        QByteArray out = bytes;
        QString note;
        if (fs->fault != Fault::None && (isLong || !FitsLongFrame(fs->fault))) {
            out = ApplyFault(fs->fault, bytes);
            note = QStringLiteral(" (fault: %1)").arg(FaultName(fs->fault));
            if (fs->once) {
                if (fs == &fault)
                    busFaultUsed = true;
                else
                    *fs = {};
            }
        }
        delay = std::max(delay, answerDelayMs + d->answerDelayMs);
        if (paceBaud <= 0)
            paceBaud = d->baud;
        from << QString::number(d->address) + note;
        if (!out.isEmpty())
            streams << out;
    }
    if (busFaultUsed)
        fault = {};

    QByteArray merged;
    int errorMask = 0;
    if (streams.size() == 1) {
        merged = streams.first();
    } else if (!streams.isEmpty()) {
        // Collision: a space (0) sent by any device wins on the bus, so the
        // master receives the bitwise AND; the parity bits are AND-ed as well.
        qsizetype n = 0;
        for (const QByteArray &s : streams)
            n = std::max(n, s.size());
        for (qsizetype i = 0; i < n; ++i) {
            uint8_t b = 0xFF;
            int parity = 1;
            for (const QByteArray &s : streams) {
                if (i < s.size()) {
                    b &= uint8_t(s[i]);
                    parity &= ParityBit(uint8_t(s[i]));
                }
            }
            if (ParityBit(b) != parity)
                errorMask = kParityError;
            merged += char(b);
        }
    }
    const QString who = answers.size() > 1 ? QStringLiteral("collision of %1").arg(from.join(QLatin1String(", ")))
                                           : QStringLiteral("from %1").arg(from.first());
    if (merged.isEmpty()) {
        addLog(false, {}, QStringLiteral("silent, %1").arg(who) + extraNote);
        return;
    }
    addLog(false, merged, who + (errorMask ? QStringLiteral(", parity error") : QString()) + extraNote);
    line->queue(merged, delay, pace ? (paceBaud > 0 ? paceBaud : defaultBaud) : 0, errorMask);
}

} // namespace sim
