// A simulated M-Bus: devices (sim/device.h) behind one level converter.
//
// The bus is the slave side of the link layer. For every frame the master
// sends it
//   - echoes the bytes when the converter echoes (the echo member),
//   - ignores the frame when its checksum, stop byte, length or second start
//     byte is wrong, or when the master's baud rate differs from the device's,
//   - finds the addressed devices: the primary address; 254 every device;
//     253 the devices selected by secondary address; 255 every device, which
//     then keeps silent,
//   - answers SND_NKE with 0xE5 (frame count state reset; at 253 it also
//     deselects); REQ_UD2 with the device's RSP_UD, or with the last one
//     again when the frame count bit did not toggle (any other frame to the
//     device ends that); SND_UD with 0xE5 when the model accepts it (applied
//     every time, also with an untoggled bit); a selection (CI 0x52 to 253)
//     selects matching devices and deselects the others; a baud switch
//     (CI 0xB8..0xBF) is acknowledged at the old rate and then taken over,
//   - merges the answers of two or more devices into one garbled stream (a
//     collision: a space bit from any device wins, i.e. the bytes are AND-ed;
//     over the in-memory line a parity error is reported where the merged
//     byte's parity no longer fits),
//   - delivers the answer after the answer delay, paced at 11 bits a
//     character when pacing is on, with the configured fault applied,
//   - logs every frame received and sent with its time.
//
// Transports (any number at once; each has its own receive state; they live in
// sim/transport.cpp):
//   attachMemPort(port)   in-memory line of link/memport.h (tests, demo)
//   publishMem(name)      creates a MemPort, publishes it as "mem:NAME", attaches
//   openPty()             pseudo-terminal; returns the slave path to open
//   listenTcp(port)       TCP listener on 127.0.0.1; every connection is a line
// The master's baud rate is known over the in-memory line (masterBaud) and on
// the pty (the line settings the program applied to the slave side); over TCP
// there is none and baud rates are not checked.
#pragma once

#include "sim/device.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class MemPort;
class QFile;

namespace sim {

class Transport; // one line to a master; internal (sim/transport.h)

// One log entry: a frame (or ignored bytes) on the line.
struct LogEntry {
    QDateTime time;
    bool fromMaster = false;  // true: master -> slaves, false: slaves -> master
    QByteArray bytes;
    QString note;             // e.g. "REQ_UD2 A=5 FCB=1", "ignored: checksum"
    QString text() const;     // "hh:mm:ss.zzz M>S 10 7B 05 80 16  REQ_UD2 ..."
};

class Bus : public QObject {
    Q_OBJECT
public:
    explicit Bus(QObject *parent = nullptr);
    ~Bus() override;

    // ---- Devices ----------------------------------------------------------
    // The bus owns its devices. Returns the device for further setup.
    Device *addDevice(std::unique_ptr<Device> device);
    // Creates a device from "KIND:key=value,..." (sim/registry.h) and adds it.
    // Returns nullptr with a message in *error on a bad text.
    Device *addDevice(const QString &text, QString *error);
    void removeDevice(Device *device);
    QList<Device *> devices() const;
    Device *deviceAt(uint8_t primaryAddress) const; // first device with that address
    // Forgets every device's frame count state and selection, as after a
    // power cycle: the next REQ_UD2 is answered afresh whatever its FCB.
    // Useful between tests that share a bus but start a new master.
    void resetLinkState();

    // ---- Line behaviour (whole bus) ---------------------------------------
    bool echo = false;          // the converter echoes every master byte
    bool pace = false;          // deliver answers at 11 bits a character
    int defaultBaud = 2400;     // pacing rate when the line has no baud (TCP)
    int answerDelayMs = 0;      // delay between the end of a request and the answer
    FaultSetting fault;         // applies to every answer (a device's own fault wins)

    // ---- Transports -------------------------------------------------------
    void attachMemPort(MemPort *port);
    MemPort *publishMem(const QString &name);       // owned by the bus
    // Opens a pseudo-terminal; returns its slave path ("/dev/pts/N"), or an
    // empty string with the reason in *error.
    QString openPty(QString *error = nullptr);
    // Listens on 127.0.0.1:port (0 picks a free one). Returns the port, or 0
    // with the reason in *error.
    quint16 listenTcp(quint16 port, QString *error = nullptr);

    // Feeds master bytes as from a line without baud information and returns
    // nothing; answers go to the signal rawAnswer. For tests without a port.
    void feed(const QByteArray &bytes);

    // ---- Log --------------------------------------------------------------
    QList<LogEntry> log() const { return m_log; }
    QStringList logText() const;            // one line per entry
    void clearLog() { m_log.clear(); }
    // Also append every entry to this file (empty: stop). False if it cannot
    // be opened.
    bool setLogFile(const QString &path, QString *error = nullptr);

signals:
    void logged(const sim::LogEntry &entry);
    void rawAnswer(const QByteArray &bytes); // answers to feed()

private:
    friend class Transport;
    void handleFrame(Transport *line, const QByteArray &frame, int masterBaud);
    void ignored(const QByteArray &bytes, const QString &why);
    void addLog(bool fromMaster, const QByteArray &bytes, const QString &note);
    void answer(Transport *line, const QList<QPair<Device *, QByteArray>> &answers, int masterBaud,
                const QString &extraNote);

    std::vector<std::unique_ptr<Device>> m_devices;
    std::vector<std::unique_ptr<Transport>> m_lines;
    QList<LogEntry> m_log;
    std::unique_ptr<QFile> m_logFile;
};

} // namespace sim
