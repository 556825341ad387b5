// In-memory transport: the master side of a MemPort.
#include "link/commbackend.h"
#include "link/memport.h"

#include <QPointer>

namespace {
class MemBackend : public TVaCommBackend {
public:
    MemBackend(TVaComm *owner, const QString &name) : TVaCommBackend(owner), m_name(name) {}

    bool open(const TVaLine &line) override
    {
        MemPort *port = MemPort::find(m_name);
        if (!port)
            return false; // like a port that does not exist: stays closed
        m_port = port;
        // Each connection uses this backend as its context, and each handler checks isOpen()
        // first. Bytes, line errors or a vanish that arrive after the port is released or gone
        // reach nothing.
        connect(port, &MemPort::toMaster, this, [this](const QByteArray &bytes) {
            if (isOpen())
                deliver(bytes, 0);
        });
        connect(port, &MemPort::lineErrorToMaster, this, [this](int mask) {
            if (isOpen())
                deliver(QByteArray(), mask);
        });
        // A vanished port reports the loss in the same "Read error (n), text" form that the serial
        // backend uses.
        connect(port, &MemPort::vanished, this, [this] {
            if (isOpen())
                lost(QStringLiteral("Read error (%1), %2").arg(5).arg(QStringLiteral("Input/output error")));
        });
        port->masterOpened();
        applyLine(line);
        return true;
    }

    void close() override
    {
        if (!m_port)
            return;
        MemPort *port = m_port;
        m_port = nullptr;
        // m_port is cleared and the port's signals are cut before masterClosed(), so nothing that
        // call sets off reaches the owner.
        disconnect(port, nullptr, this, nullptr);
        port->masterClosed();
    }

    bool isOpen() const override { return !m_port.isNull(); }

    void applyLine(const TVaLine &line) override
    {
        if (m_port)
            m_port->masterSetLine(line.baud, line.parity, line.databits);
    }

    void setDTR(bool) override {}
    void setRTS(bool) override {}
    void purgeRx() override {}
    void purgeTx() override {}

    int write(const QByteArray &bytes) override
    {
        // A closed port gives 0 bytes accepted and a port that refuses writes gives -1; otherwise
        // the whole frame is taken at once.
        if (!m_port)
            return 0;
        if (m_port->refusesWrites())
            return -1;
        m_port->masterWrite(bytes);
        return int(bytes.size());
    }

private:
    QString m_name;
    // QPointer turns null when the MemPort is destroyed, so isOpen() then becomes false by itself.
    QPointer<MemPort> m_port;
};
}

TVaCommBackend *MakeMemBackend(TVaComm *owner, const QString &name)
{
    return new MemBackend(owner, name);
}
