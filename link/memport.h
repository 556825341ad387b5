// MemPort: an in-memory serial line for tests and the in-process demo bus.
// The slave side (a simulator or a scripted test peer) publishes a port under a
// name; TVaComm opens it as "mem:NAME". Bytes cross in both directions through
// queued signals, so each side sees them on its next turn of the event loop,
// as with a real port.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class MemPort : public QObject {
    Q_OBJECT
public:
    explicit MemPort(QObject *parent = nullptr);
    ~MemPort() override;

    // Registry: the name is what follows "mem:" in a DeviceName.
    static void publish(const QString &name, MemPort *port);
    static void withdraw(const QString &name);
    static MemPort *find(const QString &name);

    // Line settings the master last applied (for baud checks by a simulator).
    int masterBaud() const { return m_baud; }
    int masterParity() const { return m_parity; }   // TVaParity ordinal
    int masterDatabits() const { return m_databits; } // bits, 4..8
    bool masterOpen() const { return m_open; }

    // Master side, used by TVaComm's memory backend.
    void masterOpened();
    void masterClosed();
    void masterSetLine(int baud, int parity, int databits);
    void masterWrite(const QByteArray &bytes);

    // Slave side.
    void slaveWrite(const QByteArray &bytes);
    void slaveLineError(int mask);
    // Test aids: make the master's writes fail (-1), or drop the line as a
    // pulled-out converter would (the master reports a read error and closes).
    void setRefuseWrites(bool refuse) { m_refuseWrites = refuse; }
    bool refusesWrites() const { return m_refuseWrites; }
    void slaveVanish();

signals:
    void fromMaster(const QByteArray &bytes);     // to the slave
    void toMaster(const QByteArray &bytes);       // to the master backend
    void lineErrorToMaster(int mask);             // to the master backend
    void masterOpenChanged(bool open);
    void masterLineChanged(int baud, int parity, int databits);
    void vanished();                              // to the master backend

private:
    int m_baud = 2400;
    int m_parity = 2;
    int m_databits = 8;
    bool m_open = false;
    bool m_refuseWrites = false;
};
