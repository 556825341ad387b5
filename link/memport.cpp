/*
 * Keeps a name-keyed registry of in-memory lines and relays traffic between master and slave.
 * Registry values are QPointers, so a destroyed port reads as null; master state calls record and
 * emit at once, while writes, line errors and vanishing are queued.
 */
#include "link/memport.h"

#include <QHash>
#include <QPointer>

namespace {
QHash<QString, QPointer<MemPort>> &registry()
{
    static QHash<QString, QPointer<MemPort>> ports;
    return ports;
}
}

MemPort::MemPort(QObject *parent) : QObject(parent) {}

// Removes every entry naming this port, and any left dangling by another destroyed port.
MemPort::~MemPort()
{
    auto &ports = registry();
    for (auto it = ports.begin(); it != ports.end();) {
        if (it.value() == this || it.value().isNull())
            it = ports.erase(it);
        else
            ++it;
    }
}

void MemPort::publish(const QString &name, MemPort *port) { registry().insert(name, port); }
void MemPort::withdraw(const QString &name) { registry().remove(name); }
// Unknown names and destroyed ports both give nullptr.
MemPort *MemPort::find(const QString &name) { return registry().value(name).data(); }

void MemPort::masterOpened()
{
    m_open = true;
    emit masterOpenChanged(true);
}

void MemPort::masterClosed()
{
    m_open = false;
    emit masterOpenChanged(false);
}

void MemPort::masterSetLine(int baud, int parity, int databits)
{
    m_baud = baud;
    m_parity = parity;
    m_databits = databits;
    emit masterLineChanged(baud, parity, databits);
}

void MemPort::masterWrite(const QByteArray &bytes)
{
    // The bytes are captured by value in the queued call.
    QMetaObject::invokeMethod(this, [this, bytes] { emit fromMaster(bytes); }, Qt::QueuedConnection);
}

void MemPort::slaveWrite(const QByteArray &bytes)
{
    QMetaObject::invokeMethod(this, [this, bytes] { emit toMaster(bytes); }, Qt::QueuedConnection);
}

void MemPort::slaveLineError(int mask)
{
    QMetaObject::invokeMethod(this, [this, mask] { emit lineErrorToMaster(mask); }, Qt::QueuedConnection);
}

void MemPort::slaveVanish()
{
    QMetaObject::invokeMethod(this, [this] { emit vanished(); }, Qt::QueuedConnection);
}
