// Private to the serial channel: the interface each transport implements.
// A backend never calls the owner's handlers from inside its own calls; it
// hands received bytes and line errors to the owner from its signal handlers
// (on the GUI thread) and reports a lost port once, queued.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class TVaComm;

struct TVaLine {
    int baud = 1200;  // bit/s
    int parity = 0;   // TVaParity ordinal
    int databits = 8; // 4..8
    int stopbits = 0; // TVaStopbits ordinal
    bool hardwareFlow = false; // CTS/RTS handshake
    bool softwareFlow = false; // XON/XOFF
};

class TVaCommBackend : public QObject {
    Q_OBJECT
public:
    explicit TVaCommBackend(TVaComm *owner);

    // Opens the port; true when open. Throws EVaCommError on a real failure;
    // returns false silently when the device does not exist.
    virtual bool open(const TVaLine &line) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void applyLine(const TVaLine &line) = 0; // throws on failure
    virtual void setDTR(bool on) = 0;
    virtual void setRTS(bool on) = 0;
    virtual void purgeRx() = 0;
    virtual void purgeTx() = 0;
    virtual int write(const QByteArray &bytes) = 0; // bytes accepted or -1
    virtual qint64 pendingOutput() const { return 0; }

signals:
    void outputProgress();

protected:
    void deliver(const QByteArray &bytes, int errors);
    void lost(const QString &message); // queued; reported once per open
    bool m_lost = false;
    TVaComm *m_owner;
};

// Factories (one per transport).
TVaCommBackend *MakeMemBackend(TVaComm *owner, const QString &name);
TVaCommBackend *MakeSerialBackend(TVaComm *owner, const QString &path);
TVaCommBackend *MakeTcpBackend(TVaComm *owner, const QString &url);
