/*
 * Plays a scripted M-Bus slave on a published MemPort. received() gathers the master's bytes, cuts
 * them into frames and records each one. answer() then replies to each frame from the script queue
 * or the responder, writing back through the same port.
 */
#include "fakeslave.h"

#include "support/telegrams.h"

FakeSlave::FakeSlave(const QString &name, QObject *parent) : QObject(parent), m_name(name)
{
    MemPort::publish(m_name, &m_port);
    connect(&m_port, &MemPort::fromMaster, this, &FakeSlave::received);
}

FakeSlave::~FakeSlave()
{
    // The name is withdrawn only while it still points to this port, so a slave that later
    // published the same name keeps it.
    if (MemPort::find(m_name) == &m_port)
        MemPort::withdraw(m_name);
}

QString FakeSlave::hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QByteArray FakeSlave::fromHex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

QStringList FakeSlave::hexFrames() const
{
    QStringList list;
    for (const QByteArray &f : frames)
        list << hex(f);
    return list;
}

QByteArray FakeSlave::longFrame(uint8_t c, uint8_t a, uint8_t ci, const QByteArray &payload)
{
    return tg::Frame(a, payload, ci, c);
}

void FakeSlave::received(const QByteArray &bytes)
{
    m_pending.append(bytes);
    for (;;) {
        if (m_pending.isEmpty())
            return;
        const auto first = uint8_t(m_pending.at(0));
        // The frame length comes from the first byte alone: E5 is one byte, 10 is five, and 68
        // waits for its L byte and then needs L + 6 bytes (L = 3 gives 9). When fewer bytes are
        // pending, the loop returns and keeps them for the next call.
        qsizetype need = 0;
        if (first == 0xE5)
            need = 1;
        else if (first == 0x10)
            need = 5;
        else if (first == 0x68)
            need = m_pending.size() >= 2 ? uint8_t(m_pending.at(1)) + 6 : 2;
        // Any other first byte is counted and dropped one at a time, so a 0x55 burst before a
        // frame is skipped byte by byte.
        if (need == 0) {
            ++strayBytes;
            m_pending.remove(0, 1);
            continue;
        }
        if (m_pending.size() < need)
            return;
        const QByteArray frame = m_pending.left(need);
        m_pending.remove(0, need);
        frames.append(frame);
        answer(frame);
    }
}

void FakeSlave::answer(const QByteArray &frame)
{
    // A scripted Reply is used up even when it is empty. With queueSilence it gives no bytes,
    // unless echoAll echoes the request.
    Reply reply;
    if (!replies.isEmpty())
        reply = replies.takeFirst();
    else if (responder)
        reply = responder(frame);
    else
        return;
    QByteArray out;
    if (reply.echo || echoAll)
        out = frame;
    out += reply.bytes;
    // The echo comes before the reply bytes, and the line error is raised only after both are
    // written.
    if (!out.isEmpty())
        m_port.slaveWrite(out);
    if (reply.lineError)
        m_port.slaveLineError(reply.lineError);
}
