/*
 * Slave side of the simulated M-Bus. A transport hands each master frame to handleFrame, which
 * decodes it into a Request, finds the devices that hear and are addressed, and dispatches to the
 * SND_NKE, REQ_UD or SND_UD handler. Each handler collects answers and notes in an Exchange.
 * answer then applies faults, merges two or more answers by AND as a collision, logs the result
 * and queues it on the line. Frames in both directions go through addLog, which keeps the
 * in-memory log, appends to the optional file and emits logged.
 */
#include "sim/bus.h"

#include "sim/failpattern.h"
#include "sim/registry.h"
#include "sim/transport.h"

#include <QFile>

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

// Parity bit of the master backend's line-error mask.
constexpr int kParityError = 4;

} // namespace

QString LogEntry::text() const
{
    // M>S marks master frames and S>M answers; the note follows after two blanks.
    QString line = time.toString(QStringLiteral("hh:mm:ss.zzz"))
        + (fromMaster ? QStringLiteral(" M>S ") : QStringLiteral(" S>M ")) + Hex(bytes);
    if (!note.isEmpty())
        line += QStringLiteral("  ") + note;
    return line;
}

Bus::Bus(QObject *parent) : QObject(parent) {}

Bus::~Bus()
{
    m_lines.clear();
    m_devices.clear();
}

Device *Bus::addDevice(std::unique_ptr<Device> device)
{
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards; it stays
    // valid until removeDevice or the Bus is destroyed.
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
    // Erasing destroys the device, so the caller's pointer dangles afterwards; a pointer not on
    // the bus is ignored.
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
        // Flushed per entry, so the file holds every frame up to the last one even if the program
        // stops.
        m_logFile->write(e.text().toUtf8() + '\n');
        m_logFile->flush();
    }
    emit logged(e);
}

void Bus::ignored(const QByteArray &bytes, const QString &why)
{
    addLog(true, bytes, why);
}

namespace {

QString Hex2(int byte)
{
    return QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QByteArray Ack()
{
    return QByteArray(1, char(0xE5));
}

// A master frame taken apart.
struct Request {
    // Expects a complete frame: short 10 C A CS 16 or long 68 L L 68 C A CI data CS 16. data drops
    // the seven header bytes and the checksum and stop byte, so a 12-byte long frame gives 3 data
    // bytes.
    explicit Request(const QByteArray &frame)
        : isShort(uint8_t(frame[0]) == 0x10),
          c(uint8_t(frame[isShort ? 1 : 4])),
          a(uint8_t(frame[isShort ? 2 : 5])),
          ci(isShort ? 0 : uint8_t(frame[6])),
          data(isShort ? QByteArray() : frame.mid(7, frame.size() - 9)),
          fn(c & 0x0F),
          fcv(c & 0x10),
          fcb((c >> 5) & 1)
    {
    }
    bool isShort;
    uint8_t c;
    uint8_t a;
    uint8_t ci;         // long frames only
    QByteArray data;    // user data after the CI
    int fn;             // function code
    bool fcv;           // frame count bit valid
    int fcb;            // frame count bit
    // A broadcast (255): the devices act on it but keep silent.
    bool silent() const { return a == 255; }
};

// One request on its way through the devices: who hears and who is
// addressed, the answers, and notes on what the devices did beyond answering.
struct Exchange {
    const Request &rq;
    QList<Device *> hearing;    // devices listening at the master's rate
    QList<Device *> targets;    // those the address reaches
    QList<QPair<Device *, QByteArray>> answers;
    QStringList notes;
};

// SND_NKE: each target forgets its frame count state; at 253 it is also
// deselected.
void ServeNke(Exchange &x)
{
    // The last answer is dropped, so a following REQ_UD2 is answered afresh whatever its FCB;
    // linkReset lets the model restart, e.g. the cma10 log sequence.
    for (Device *d : x.targets) {
        d->lastFcb = -1;
        d->lastAnswer.clear();
        if (d->failPattern)
            d->failPattern->startReadout();
        d->linkReset();
        if (!x.rq.silent())
            x.answers.append({d, Ack()});
        // Deselection comes after the acknowledgement, so a device addressed at 253 still answers
        // this SND_NKE.
        if (x.rq.a == 253)
            d->selected = false;
    }
}

// REQ_UD2: the device's RSP_UD, or its last answer again when the frame
// count bit did not toggle. REQ_UD1: acknowledged.
void ServeRequest(Exchange &x, bool ud2)
{
    const Request &rq = x.rq;
    for (Device *d : x.targets) {
        if (rq.silent())
            continue;
        if (!ud2) {
            x.answers.append({d, Ack()});
            continue;
        }
        QByteArray answer;
        // Repeat only when FCV is set, the FCB equals the one last answered and an answer exists;
        // e.g. after an answer to FCB=1, another FCB=1 repeats it and FCB=0 gets a new one.
        if (rq.fcv && d->lastFcb == rq.fcb && !d->lastAnswer.isEmpty()) {
            answer = d->lastAnswer; // the master missed it: same answer again
            x.notes << QStringLiteral("%1 repeats its last answer (FCB not toggled)").arg(d->address);
        } else {
            answer = d->answerUD2();
            d->accessNo = uint8_t(d->accessNo + 1);
            d->lastAnswer = answer;
        }
        // Without FCV the state is cleared, so the next request is answered afresh.
        d->lastFcb = rq.fcv ? rq.fcb : -1;
        x.answers.append({d, answer});
    }
}

int BaudFromCI(uint8_t ci)
{
    static const int rates[8] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    // CI 0xB8..0xBF maps to 300..38400 bit/s, e.g. 0xBB gives 2400; any other CI gives 0, which
    // the caller reads as no baud switch.
    return (ci >= 0xB8 && ci <= 0xBF) ? rates[ci - 0xB8] : 0;
}

// SND_UD: a selection (CI 0x52 to 253), a baud switch (acknowledged at the
// old rate, then taken over), or data the model applies.
void ServeSndUD(Exchange &x)
{
    const Request &rq = x.rq;
    if (rq.a == 253 && rq.ci == 0x52) {
        // Selection: every device compares; a non-matching one is deselected.
        for (Device *d : x.hearing) {
            // Uses hearing rather than targets: every device at the master's rate compares, so a
            // non-matching selected device is deselected; only matching ones acknowledge, so two
            // matches collide.
            d->selected = d->matchesSelection(rq.data);
            if (d->selected) {
                d->lastFcb = -1;
                if (d->failPattern)
                    d->failPattern->startReadout();
                x.answers.append({d, Ack()});
            }
        }
        return;
    }
    for (Device *d : x.targets) {
        // Any SND_UD ends a pending repeat, so the next REQ_UD2 is answered afresh.
        d->lastFcb = -1;
        if (const int rate = BaudFromCI(rq.ci)) {
            if (!rq.silent())
                x.answers.append({d, Ack()}); // acknowledged at the old rate
            d->baud = rate;
            x.notes << QStringLiteral("%1 now at %2 bit/s").arg(d->address).arg(rate);
        } else if (d->readOnly && rq.ci == 0x51) {
            x.notes << QStringLiteral("%1 refuses the write").arg(d->address);
        } else if (d->ignoresWrites && rq.ci == 0x51) {
            x.notes << QStringLiteral("%1 acknowledges the write but keeps its values").arg(d->address);
            if (!rq.silent())
                x.answers.append({d, Ack()});
        } else if (d->applyData(rq.ci, rq.data) && !rq.silent()) {
            x.answers.append({d, Ack()});
        }
    }
}

} // namespace

void Bus::handleFrame(Transport *line, const QByteArray &frame, int masterBaud)
{
    const Request rq(frame);
    // Only frames with bit 0x40 of C set are served; others are logged and get no answer.
    if (!(rq.c & 0x40)) {
        addLog(true, frame, QStringLiteral("ignored: not a master frame"));
        return;
    }

    Exchange x{rq, {}, {}, {}, {}};
    // Who hears the frame: a device that listens at another rate does not.
    for (const auto &d : m_devices)
        if ((masterBaud <= 0 || d->baud == masterBaud) && d->vanishAfter != 0)
            x.hearing << d.get();
    for (Device *d : x.hearing) {
        d->requestAddress = rq.a;
        // Primary addresses reach only up to 250; 254 reaches devices with answersTestAddress, 255
        // all hearing devices, 253 the selected ones.
        if ((rq.a <= 250 && d->hasAddress(rq.a)) || (rq.a == 254 && d->answersTestAddress) || rq.a == 255
            || (rq.a == 253 && d->selected))
            x.targets << d;
    }

    if (rq.isShort && rq.fn == 0x0 && !rq.fcv) {
        addLog(true, frame, QStringLiteral("SND_NKE A=%1").arg(rq.a));
        ServeNke(x);
    } else if (rq.isShort && (rq.fn == 0xB || rq.fn == 0xA)) {
        const bool ud2 = rq.fn == 0xB;
        addLog(true, frame, QStringLiteral("%1 A=%2 FCB=%3%4").arg(ud2 ? "REQ_UD2" : "REQ_UD1").arg(rq.a).arg(rq.fcb)
                                .arg(rq.fcv ? "" : " (no FCV)"));
        ServeRequest(x, ud2);
    } else if (!rq.isShort && rq.fn == 0x3) {
        addLog(true, frame, QStringLiteral("SND_UD A=%1 CI=%2 FCB=%3").arg(rq.a).arg(Hex2(rq.ci)).arg(rq.fcb));
        ServeSndUD(x);
    } else {
        addLog(true, frame, QStringLiteral("ignored: C=%1 not served").arg(Hex2(rq.c)));
        return;
    }
    // Only positive counts run down, once per answer; e.g. vanishAfter 2 answers twice and then
    // stops hearing. A negative count never runs down.
    for (const auto &[d, bytes] : x.answers)
        if (d->vanishAfter > 0 && --d->vanishAfter == 0)
            x.notes << QStringLiteral("%1 leaves the bus").arg(d->address);
    answer(line, x.answers, masterBaud,
           x.notes.isEmpty() ? QString() : QStringLiteral("; ") + x.notes.join(QLatin1String("; ")));
}

namespace {

bool FitsLongFrame(Fault f)
{
    // These faults touch long-frame positions (length, second start, checksum, stop byte, or half
    // the length), so answer applies them only to long answers; a single 0xE5 goes out unchanged.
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
        // Only the second L byte changes, so the two length bytes disagree.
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

// Collision: a space (0) sent by any device wins on the bus, so the master
// receives the bitwise AND; the parity bits are AND-ed as well. *errorMask
// gets the parity error when a merged byte's parity no longer fits.
QByteArray Collide(const QList<QByteArray> &streams, int *errorMask)
{
    QByteArray merged;
    // The merged stream is as long as the longest; past a shorter stream's end only the others
    // count.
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
        // E.g. 0x68 and 0xE5 both have parity 1, but their AND 0x60 has parity 0, so the error is
        // set. The mask is only ever set; the caller starts it at 0.
        if (ParityBit(b) != parity)
            *errorMask = kParityError;
        merged += char(b);
    }
    return merged;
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
        // A device's own fault wins over the bus fault; a failing readout pattern overrides both.
        FaultSetting *fs = d->fault.fault != Fault::None ? &d->fault : &fault;
        FaultSetting failing{d->failPattern ? d->failPattern->fault : Fault::None, false};
        if (d->failPattern && d->failPattern->failing)
            fs = &failing; // a readout failing on purpose
        QByteArray out = bytes;
        QString note;
        if (fs->fault != Fault::None && (isLong || !FitsLongFrame(fs->fault))) {
            out = ApplyFault(fs->fault, bytes);
            note = QStringLiteral(" (fault: %1)").arg(FaultName(fs->fault));
            // A one-shot device fault is cleared at once; the bus fault only after the loop, so
            // every device in the same collision still gets it.
            if (fs->once) {
                if (fs == &fault)
                    busFaultUsed = true;
                else
                    *fs = {};
            }
        }
        // The longest delay among the answering devices sets when the merged answer goes out.
        delay = std::max(delay, answerDelayMs + d->answerDelayMs);
        // Without a master rate the first answering device's rate paces, falling back to
        // defaultBaud when queued.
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
    if (streams.size() == 1)
        merged = streams.first();
    else if (!streams.isEmpty())
        merged = Collide(streams, &errorMask);
    // Counted over answers, not streams, so a collision is reported even when all but one answer
    // were silenced.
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
