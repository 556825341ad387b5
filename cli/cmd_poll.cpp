// tessam-cli poll: the service mode. Reads every meter of a site list once an
// interval (all telegrams of each readout) and writes each readout to a JSON
// Lines file per meter and day and/or publishes it over MQTT, with Home
// Assistant discovery. One process serves one bus (port); the readouts run one
// after the other on one link object, so no two transactions ever overlap.
#include "cli/commands.h"
#include "cli/mqtt.h"
#include "cli/poll.h"

#include "link/mb_sio.h"
#include "mbus/export.h"
#include "shell/core/sitelist.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

using namespace cli::poll;

// Caps the loop in readMeter: when 64 telegrams are decoded and the last one still says more
// records follow, the readout ends there and that telegram carries the error text.
constexpr int kMaxTelegrams = 64; // as tessam-cli read

// Returns the whole help text as one string; CmdPoll prints it on --help or -h wherever that
// appears among the arguments.
QString Usage()
{
    return QStringLiteral(
        "Usage: tessam-cli poll --site FILE [--port PORT] [--interval 15m] [--out DIR] [--mqtt URL]\n"
        "                       [--config FILE] [options]\n"
        "Reads every device of a site list once an interval (SND_NKE and REQ_UD2 at its\n"
        "primary address, or its selection by secondary address where the list says\n"
        "found_by=id, then all its telegrams) and keeps each readout:\n"
        "  files: DIR/<ID>_<yyyy-mm-dd>.jsonl, one line a readout: {\"time\":...} followed\n"
        "         by header, telegrams, records and error as tessam-cli read --json\n"
        "  MQTT:  <prefix>/<ID>/state (the same line), <prefix>/<ID>/record/<key> (each\n"
        "         record), availability and status topics, Home Assistant discovery.\n"
        "A meter that fails --fail-report times in a row is reported on stderr and on\n"
        "<prefix>/<ID>/status, and read again at every interval. Runs until SIGTERM or\n"
        "Ctrl+C: the current transaction ends, the port is closed, the bridge goes offline.\n"
        "\n"
        "  --site FILE        site list CSV (Scan bus window \"Save list...\")\n"
        "  --port PORT        serial port or tcp://host:port (default: the site list's)\n"
        "  --baud RATE        300..38400 (default: the site list's)\n"
        "  --interval TIME    time between readouts of a meter: 900, 90s, 15m, 1h (default 15m)\n"
        "  --out DIR          folder of the JSON Lines files (created when missing)\n"
        "  --mqtt URL         mqtt://[user@]host[:port] or mqtts://... (TLS); no password\n"
        "                     here: it goes in the settings file\n"
        "  --config FILE      settings file ([poll] and [mqtt] sections; options win)\n"
        "  --name NAME        instance name for the MQTT client and bridge topics\n"
        "                     (default: the settings file's name, else the port's)\n"
        "  --retries N        attempts per request 1..9 (default 3)\n"
        "  --timeout MS       extra answer time in ms (default 0)\n"
        "  --fail-report N    failures in a row before a meter is reported (default 3)\n"
        "  --duration TIME    stop after this time (default: run until stopped)\n"
        "\n"
        "Exit codes: 0 stopped, 2 bad arguments, settings or site list.\n");
}

// Self-pipe between the signal handler and the event loop: OnStopSignal writes one byte to the
// write end [1], and a QSocketNotifier on the read end [0] calls requestStop from the event loop.
// The value -1 marks an end that is not open.
int g_stopPipe[2] = {-1, -1};

// Does nothing but write() one byte, which may be called from a signal handler, and ignores its
// result. The stop itself is left to the notifier slot in CmdPoll.
void OnStopSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &b, 1);
}

// State of one site-list device, kept across all cycles of a run.
struct Meter {
    TFoundDevice site;            // as the site list has it
    QString label;                // "address 5" / "ID 12345678"
    // Counts failed readouts in a row. handleFailure and handleReadout ask it when a meter is to
    // be reported as failing or as answering again.
    FailureCount fails;
    QString id;                   // the ID of its topics and files (the answer's once read)
    QList<DiscoveryMessage> discovery; // of its last readout
    bool discoverySent = false;   // on the current MQTT connection
    // Set by the first successful readout. onConnected skips meters that were never read and are
    // not reported, since they have nothing to announce yet.
    bool everRead = false;
    // Compared in setAvailability, so an unchanged state is not published again. Cleared on each
    // new connection and on an ID change, so the next state always goes out.
    QByteArray availability;      // last published on the current connection
};

// Runs the polling cycles. It owns the link object and the MQTT client, and keeps a Meter per
// device in site-list order.
class Poller {
public:
    // Keeps a copy of the settings. The Io reference must outlive the Poller.
    Poller(const Config &config, Io &io) : m_cfg(config), m_io(io) {}

    int run(const QList<TFoundDevice> &devices, const QString &port, int baud);
    // Called from the stop notifier in the event loop. The flag is checked between transactions,
    // and quitting the current wait ends the interval sleep at once instead of at its end.
    void requestStop()
    {
        m_stop = true;
        if (m_wait)
            m_wait->quit();
    }

private:
    // Ok: a complete readout. Failed: a link status error on this meter, counted against it.
    // Stopped: a stop was requested. PortError: the link threw, the port was closed and the rest
    // of the cycle is skipped without counting any meter as failed.
    enum class Outcome { Ok, Failed, Stopped, PortError };
    Outcome readMeter(const Meter &m, QList<mbus::Telegram> *readout, QString *why);
    void handleReadout(Meter &m, const QDateTime &time, const QList<mbus::Telegram> &readout);
    void handleFailure(Meter &m, const QString &why);
    void publishStatus(Meter &m, const QString &state, const QString &error);
    void sendDiscovery(Meter &m);
    void setAvailability(Meter &m, const QByteArray &state);
    void onConnected();
    void log(const QString &text);
    void waitMs(qint64 ms);

    Config m_cfg;
    Io &m_io;
    Topics m_topics;
    TMB_Sio m_sio;
    std::unique_ptr<TMqttClient> m_mqtt;
    QList<Meter> m_meters;
    bool m_stop = false;
    // Points to the local loop of waitMs only while it runs, so requestStop can quit it. It is
    // null at all other times.
    QEventLoop *m_wait = nullptr;
    // Last file error logged. The same error repeated on every readout is logged once, until an
    // append succeeds again.
    QString m_lastFileError;
};

// Stamps each line with local ISO time. Flushing at once keeps the lines in order and visible when
// stderr goes to a file or a journal.
void Poller::log(const QString &text)
{
    m_io.err << QDateTime::currentDateTime().toString(Qt::ISODate) << " poll: " << text << '\n';
    m_io.err.flush();
}

// Sleeps in a nested event loop, so MQTT traffic and the stop notifier keep being served during
// the interval. It returns at once if a stop is pending or there is nothing to wait.
void Poller::waitMs(qint64 ms)
{
    if (m_stop || ms <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // QTimer takes int milliseconds. The cap of 86,400,000 ms keeps the value in range.
    timer.start(int(std::min<qint64>(ms, 24 * 3600 * 1000)));
    // Set only around exec(). A stop that arrives before this point was already caught by the
    // m_stop check above.
    m_wait = &loop;
    loop.exec();
    m_wait = nullptr;
}

// Clears the readout, then either selects the meter by its secondary address and reads at 253, or
// sends SND_NKE at its primary address. It then sends REQ_UD2 and decodes each answer until a
// telegram no longer says more records follow, or 64 telegrams were read. Link status errors give
// Failed with a reason. A thrown EVaCommError closes the port and gives PortError.
Poller::Outcome Poller::readMeter(const Meter &m, QList<mbus::Telegram> *readout, QString *why)
{
    readout->clear();
    try {
        // The primary address from the site list. It is replaced by 253 after a selection.
        uint8_t a = uint8_t(m.site.address);
        if (m.site.bySelection) {
            // Selection by the whole secondary address: ID, manufacturer, version, medium.
            QByteArray sel;
            // The 8-digit ID goes out least significant byte first. k = 0 takes characters 6..7
            // and k = 3 takes characters 0..1, so "12345678" becomes 0x78 0x56 0x34 0x12.
            for (int k = 0; k < 4; ++k)
                sel += char(m.site.id.mid(6 - 2 * k, 2).toUInt(nullptr, 16));
            const QByteArray man = m.site.manufacturer.toLatin1();
            // Packs three letters at 5 bits each, with 'A' as 1. For example, "ABC" gives
            // (1<<10)|(2<<5)|3 = 0x0443. Any other length sends 0xFFFF instead.
            const uint16_t code = man.size() == 3
                ? uint16_t(((man[0] - 64) << 10) | ((man[1] - 64) << 5) | (man[2] - 64))
                : uint16_t(0xFFFF);
            // The manufacturer code goes out low byte first, as the ID does.
            sel += char(code & 0xFF);
            sel += char(code >> 8);
            sel += char(m.site.version);
            sel += char(m.site.medium);
            // SND_UD with CI 0x52 to address 253 carries the selection. The REQ_UD2 requests below
            // then go to 253, which reaches the selected meter.
            m_sio.SndUD(253, 0x52, sel);
            if (m_sio.Status() != LinkStatus::Ok) {
                *why = QStringLiteral("selection: %1").arg(LinkStatusText(m_sio.Status()).summary);
                // Stopped only when a stop was requested and the link itself reports Stopped. Any
                // other status counts as a failure of this meter.
                return m_stop && m_sio.Status() == LinkStatus::Stopped ? Outcome::Stopped : Outcome::Failed;
            }
            a = 253;
        } else {
            // Resets the frame count bit and the telegram sequence; a meter
            // that does not acknowledge it is read all the same.
            m_sio.SetRetries(1);
            m_sio.SndNKE(a);
            m_sio.SetRetries(uint8_t(m_cfg.retries));
        }
        for (;;) {
            // Checked before each request, so a stop ends the readout between telegrams and never
            // inside a transaction.
            if (m_stop)
                return Outcome::Stopped;
            m_sio.ReqUD2(a);
            if (m_sio.Status() != LinkStatus::Ok) {
                *why = QStringLiteral("telegram %1: %2").arg(readout->size() + 1).arg(LinkStatusText(m_sio.Status()).summary);
                return Outcome::Failed;
            }
            // Copies exactly AnswerLen bytes of the answer buffer before decoding.
            readout->append(mbus::Decode(QByteArray(reinterpret_cast<const char *>(m_sio.Answer.data()), m_sio.AnswerLen)));
            if (!readout->last().moreRecordsFollow)
                break;
            if (readout->size() >= kMaxTelegrams) {
                readout->last().error = QStringLiteral("still more records after %1 telegrams: reading stopped").arg(kMaxTelegrams);
                break;
            }
        }
    } catch (const EVaCommError &e) {
        *why = e.message();
        // The exception may have come between SetRetries(1) and its restore, so the configured
        // retries are set again here. A second error from closing the port is swallowed.
        m_sio.SetRetries(uint8_t(m_cfg.retries));
        try {
            m_sio.Close();
        } catch (const EVaCommError &) {
        }
        return Outcome::PortError;
    }
    return Outcome::Ok;
}

// Publishes retained, and only on a change. The state is remembered only when the publish
// succeeds, so a failed publish is tried again on the next call.
void Poller::setAvailability(Meter &m, const QByteArray &state)
{
    if (!m_mqtt || m.availability == state)
        return;
    if (m_mqtt->publish(m_topics.availability(m.id), state, true))
        m.availability = state;
}

// Publishes a retained JSON status with the time, state, label, failure count and error (null when
// empty). It then sets availability: online for "ok", offline for any other state.
void Poller::publishStatus(Meter &m, const QString &state, const QString &error)
{
    if (!m_mqtt)
        return;
    // Converting to the current UTC offset makes the ISO text carry a numeric offset.
    const QString json = QStringLiteral("{\"time\":\"%1\",\"state\":\"%2\",\"meter\":%3,\"failures\":%4,\"error\":%5}")
                             .arg(QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODateWithMs),
                                  state, mbus::JsonString(m.label))
                             .arg(m.fails.inARow())
                             .arg(error.isEmpty() ? QStringLiteral("null") : mbus::JsonString(error));
    m_mqtt->publish(m_topics.status(m.id), json.toUtf8(), true);
    setAvailability(m, state == QLatin1String("ok") ? "online" : "offline");
}

// Skipped while disconnected or after a full send. discoverySent becomes true only if every
// message was accepted, so a partial failure sends the whole set again next time.
void Poller::sendDiscovery(Meter &m)
{
    if (!m_mqtt || !m_mqtt->isConnected() || m.discoverySent)
        return;
    bool all = true;
    for (const DiscoveryMessage &d : m.discovery)
        all = m_mqtt->publish(d.topic, d.payload, true) && all;
    m.discoverySent = all;
}

// On each (re)connection the bridge goes online, overriding the retained will. The per-meter MQTT
// flags are reset because the earlier connection's sends no longer count.
void Poller::onConnected()
{
    log(QStringLiteral("MQTT connected to %1").arg(m_mqtt->where()));
    m_mqtt->publish(m_topics.bridgeAvailability(), "online", true);
    for (Meter &m : m_meters) {
        m.discoverySent = false;
        m.availability.clear();
        if (!m.everRead && !m.fails.reported())
            continue;
        sendDiscovery(m);
        // Meters reported as failing stay offline; the others are marked online.
        setAvailability(m, m.fails.reported() ? "offline" : "online");
    }
}

// Takes the ID from the first telegram's header, else the site list, else "address<N>", made
// topic- and file-safe. It appends the line to the day file, updates the failure count, and then
// publishes discovery, availability, the state and one topic per record.
void Poller::handleReadout(Meter &m, const QDateTime &time, const QList<mbus::Telegram> &readout)
{
    // The readout is never empty here: readMeter returns Ok only after at least one telegram was
    // appended.
    const mbus::Header &h = readout.first().header;
    QString id = h.id.value_or(m.site.id);
    if (id.isEmpty())
        id = QStringLiteral("address%1").arg(m.site.address);
    id = SafeName(id);
    // Logged only when the ID also differs from the previous one. For example, with site ID
    // 12345678 and an answer of 87654321, the first readout logs and sets m.id to 87654321; later
    // readouts stay silent.
    if (!m.site.id.isEmpty() && id != m.site.id && id != m.id)
        log(QStringLiteral("%1 answers with ID %2, the site list says %3: kept under %2").arg(m.label, id, m.site.id));
    // A new ID means new topics. Discovery and availability must go out again under it.
    if (id != m.id) {
        m.id = id;
        m.discoverySent = false;
        m.availability.clear();
    }
    m.everRead = true;

    // The same line is written to the file and, with its last byte removed by chopped(1),
    // published as the state.
    const QByteArray line = ReadoutLine(time, readout);
    if (!m_cfg.out.isEmpty()) {
        // One file per meter ID and day, where the day is the date of the readout time.
        const QString path = QDir(m_cfg.out).filePath(DayFileName(m.id, time.date()));
        QString error;
        qint64 dropped = 0;
        // AppendLine may also drop an incomplete last line before appending. Its size is returned
        // in dropped and logged after a success.
        if (!AppendLine(path, line, &error, &dropped)) {
            if (error != m_lastFileError)
                log(error);
            m_lastFileError = error;
        } else {
            m_lastFileError.clear();
            if (dropped)
                log(QStringLiteral("%1: removed an incomplete last line (%2 bytes, cut off by a crash or power cut)").arg(path).arg(dropped));
        }
    }
    // Only Recovered is acted on. The ok status also sets the meter's availability back to online.
    switch (m.fails.succeeded()) {
    case FailureCount::Event::Recovered:
        log(QStringLiteral("%1 (ID %2) answers again").arg(m.label, m.id));
        publishStatus(m, QStringLiteral("ok"), QString());
        break;
    default:
        break;
    }
    // Without a connection the file is still written. MQTT output of this readout is not kept for
    // later.
    if (!m_mqtt || !m_mqtt->isConnected())
        return;
    // Header values win, and the site list fills in what the header lacks.
    MeterIdentity identity;
    identity.id = m.id;
    identity.manufacturer = h.manufacturer.value_or(m.site.manufacturer);
    identity.version = h.version.value_or(m.site.version);
    identity.medium = h.medium.value_or(m.site.medium);
    identity.mediumText = h.mediumText.value_or(QString());
    const QList<DiscoveryMessage> discovery = Discovery(m_topics, identity, readout);
    // Discovery is rebuilt on every readout but sent again only when its topics or payloads
    // changed.
    if (discovery.size() != m.discovery.size()
        || !std::equal(discovery.begin(), discovery.end(), m.discovery.begin(),
                       [](const DiscoveryMessage &a, const DiscoveryMessage &b) { return a.topic == b.topic && a.payload == b.payload; })) {
        m.discovery = discovery;
        m.discoverySent = false;
    }
    sendDiscovery(m);
    setAvailability(m, "online");
    m_mqtt->publish(m_topics.state(m.id), line.chopped(1), true);
    for (const RecordKey &k : RecordKeys(readout))
        m_mqtt->publish(m_topics.record(m.id, k.key), RecordPayload(time, *k.record), true);
}

// Gives the meter an ID for its topics if it never answered. When failed() yields Report, it logs
// the failure and publishes "failing", which also marks the meter offline.
void Poller::handleFailure(Meter &m, const QString &why)
{
    if (m.id.isEmpty())
        m.id = m.site.id.isEmpty() ? QStringLiteral("address%1").arg(m.site.address) : m.site.id;
    if (m.fails.failed() == FailureCount::Event::Report) {
        log(QStringLiteral("%1 (ID %2) failed %3 %4 in a row (%5); read again at every interval")
                .arg(m.label, m.id)
                .arg(m.fails.inARow())
                .arg(m.fails.inARow() == 1 ? QStringLiteral("time") : QStringLiteral("times"), why));
        publishStatus(m, QStringLiteral("failing"), why);
    }
}

// Builds one Meter per device, sets up the link and the optional MQTT client, and runs cycles on a
// fixed interval grid until stopped or past --duration. It then closes the port and takes the
// bridge offline. It returns ExitUsage only when MQTT cannot be started.
int Poller::run(const QList<TFoundDevice> &devices, const QString &port, int baud)
{
    m_topics.prefix = m_cfg.prefix;
    m_topics.discoveryPrefix = m_cfg.discoveryPrefix;
    m_topics.bridge = SafeName(m_cfg.name);
    for (const TFoundDevice &d : devices) {
        Meter m;
        m.site = d;
        m.label = d.bySelection ? QStringLiteral("ID %1").arg(d.id) : QStringLiteral("address %1").arg(d.address);
        m.fails = FailureCount(m_cfg.failReport);
        // Starts as the site-list ID, possibly empty. The first readout replaces it with the
        // answer's ID.
        m.id = d.id;
        m_meters.append(m);
    }

    // The port stays open between meters and cycles, with no pause after closing and no delay
    // before commands.
    m_sio.ClosePauseMs = 0;
    m_sio.SetCommandDelay(0);
    m_sio.SetKeepOpen(true);
    m_sio.SetRetries(uint8_t(m_cfg.retries));
    m_sio.SetTimeout(uint16_t(m_cfg.timeoutMs));
    m_sio.SetDeviceName(port);
    // The baud rate was checked by BaudIndex in CmdPoll, so the index is not negative.
    m_sio.SetBaudrate(TVaBaudrate(br300 + BaudIndex(baud)));
    // Grows as the baud rate falls. For example, 2400 bit/s gives 3300000/2400 + 1000 = 2375 ms,
    // and 300 bit/s gives 12000 ms.
    m_sio.AnswerTimer()->setInterval(3300000 / baud + 1000);

    if (!m_cfg.mqttUrl.isEmpty()) {
        MqttUrl url;
        // The result is ignored because CmdPoll has already parsed this URL and rejected a bad
        // one.
        ParseMqttUrl(m_cfg.mqttUrl, &url, nullptr); // checked before
        TMqttClient::Options o;
        o.host = url.host;
        o.port = url.port;
        o.tls = url.tls;
        o.user = url.user.isEmpty() ? m_cfg.mqttUser : url.user;
        // The password comes only from the settings file; the URL carries none.
        o.password = m_cfg.mqttPassword;
        o.caFile = m_cfg.caFile;
        o.caPath = m_cfg.caPath;
        o.certFile = m_cfg.certFile;
        o.keyFile = m_cfg.keyFile;
        // Built from the bridge name, so instances with different names use different client IDs.
        o.clientId = QStringLiteral("tessam-poll-%1").arg(m_topics.bridge);
        // Last will: if the connection drops uncleanly, the broker publishes offline on the bridge
        // availability topic.
        o.willTopic = m_topics.bridgeAvailability();
        o.willPayload = "offline";
        m_mqtt = std::make_unique<TMqttClient>();
        // These slots run whenever the event loop runs: in waitMs and during link transactions
        // that wait on it.
        QObject::connect(m_mqtt.get(), &TMqttClient::connected, [this] { onConnected(); });
        QObject::connect(m_mqtt.get(), &TMqttClient::connectionLost, [this](const QString &why) {
            log(QStringLiteral("MQTT %1: %2; trying again").arg(m_mqtt->where(), why));
        });
        if (!m_topics.discoveryPrefix.isEmpty()) {
            // Home Assistant announces its start here: the discovery goes out again.
            QObject::connect(m_mqtt.get(), &TMqttClient::message, [this](const QString &topic, const QByteArray &payload, bool) {
                // Home Assistant publishes "online" here when it starts. Every meter's discovery
                // is then sent again, so it is not lost.
                if (topic == m_topics.discoveryPrefix + QStringLiteral("/status") && payload == "online")
                    for (Meter &m : m_meters) {
                        m.discoverySent = false;
                        sendDiscovery(m);
                    }
            });
        }
        QString error;
        // An MQTT client that cannot start ends the run with exit code 2, before any meter is
        // read.
        if (!m_mqtt->start(o, &error)) {
            log(error);
            return ExitUsage;
        }
        if (!m_topics.discoveryPrefix.isEmpty())
            m_mqtt->subscribe(m_topics.discoveryPrefix + QStringLiteral("/status"));
    }

    log(QStringLiteral("%1 meters on %2 at %3 bit/s, every %4 s%5%6")
            .arg(m_meters.size())
            .arg(port)
            .arg(baud)
            .arg(double(m_cfg.intervalMs) / 1000.0)
            .arg(m_cfg.out.isEmpty() ? QString() : QStringLiteral(", files in %1").arg(m_cfg.out),
                 m_mqtt ? QStringLiteral(", MQTT %1").arg(m_mqtt->where()) : QString()));

    // A monotonic clock from the start of the run. next is the planned start of the following
    // cycle, so cycle k starts at (k-1) intervals unless an earlier cycle overran.
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0;
    QString lastPortError;
    for (int cycle = 1; !m_stop; ++cycle) {
        const qint64 started = clock.elapsed();
        int ok = 0, failed = 0;
        bool portFailed = false;
        for (Meter &m : m_meters) {
            // Checked before each meter, so --duration can end a run in the middle of a cycle.
            if (m_stop || (m_cfg.runForMs > 0 && clock.elapsed() >= m_cfg.runForMs))
                break;
            QList<mbus::Telegram> readout;
            QString why;
            // Taken before the read, so files and records carry the start time of the readout.
            const QDateTime time = QDateTime::currentDateTime();
            const Outcome outcome = readMeter(m, &readout, &why);
            if (outcome == Outcome::Stopped)
                break;
            // A port error ends the cycle and leaves the failure counts alone. Its message is
            // logged only when it differs from the last one.
            if (outcome == Outcome::PortError) {
                if (why != lastPortError)
                    log(QStringLiteral("port %1: %2; tried again at the next interval").arg(port, why));
                lastPortError = why;
                portFailed = true;
                break;
            }
            // Cleared by any transaction that reached the line, so the same port error after a
            // recovery is logged again.
            lastPortError.clear();
            if (outcome == Outcome::Ok) {
                ++ok;
                handleReadout(m, time, readout);
            } else {
                ++failed;
                handleFailure(m, why);
            }
        }
        const qint64 took = clock.elapsed() - started;
        // The cycle summary is retained and sent only while connected.
        if (m_mqtt && m_mqtt->isConnected())
            m_mqtt->publish(m_topics.bridgeStatus(),
                            QStringLiteral("{\"time\":\"%1\",\"cycle\":%2,\"meters\":%3,\"read\":%4,\"failed\":%5,\"port_error\":%6,\"duration_ms\":%7}")
                                .arg(QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODateWithMs))
                                .arg(cycle)
                                .arg(m_meters.size())
                                .arg(ok)
                                .arg(failed)
                                .arg(portFailed ? QStringLiteral("true") : QStringLiteral("false"))
                                .arg(took)
                                .toUtf8(),
                            true);
        // For example, with a 900000 ms interval, next becomes 900000 after cycle 1. If the clock
        // then reads 1000000, the next cycle starts at once and the grid moves to start from that
        // moment.
        next += m_cfg.intervalMs;
        const qint64 now = clock.elapsed();
        if (now > next) {
            if (!m_stop)
                log(QStringLiteral("cycle %1 took %2 s, longer than the interval: the next one starts now").arg(cycle).arg(double(took) / 1000.0));
            next = now;
        }
        qint64 until = next;
        // With --duration, the wait is cut so it ends at the time limit. If the limit has already
        // passed, the loop ends without waiting.
        if (m_cfg.runForMs > 0) {
            if (now >= m_cfg.runForMs)
                break;
            until = std::min(until, m_cfg.runForMs);
        }
        waitMs(until - now);
        // Rechecked after the wait, so no cycle starts after the limit. A stop ends the loop
        // through its condition.
        if (m_cfg.runForMs > 0 && clock.elapsed() >= m_cfg.runForMs)
            break;
    }

    // Errors from closing the port do not stop the shutdown.
    try {
        m_sio.Close();
    } catch (const EVaCommError &) {
    }
    if (m_mqtt) {
        // Published explicitly and retained, because the will covers only unclean disconnects. The
        // flush allows up to 3000 ms for it to leave before the client stops.
        m_mqtt->publish(m_topics.bridgeAvailability(), "offline", true);
        m_mqtt->flush(3000);
        m_mqtt->stop();
    }
    log(QStringLiteral("stopped"));
    return ExitOk;
}

} // namespace

// Reads options in two passes so the settings file can be overridden. It then checks that the
// readouts have a destination, reads the site list and skips colliding addresses. Finally it sets
// up the stop pipe and runs the Poller.
int CmdPoll(const QStringList &args, Io &io)
{
    auto usage = [&](const QString &text) { return UsageError(io, QStringLiteral("poll"), text); };
    // The settings file first, so that options given beside it win.
    Config cfg;
    QString configFile;
    // First pass: --help returns at once wherever it is, and the last --config wins. All other
    // options are left for the second pass.
    for (int i = 0; i < args.size(); ++i) {
        QString v;
        bool ok = true;
        if (args.at(i) == QLatin1String("--help") || args.at(i) == QLatin1String("-h")) {
            io.out << Usage();
            io.out.flush();
            return ExitOk;
        }
        if (TakeOption(args, i, QStringLiteral("--config"), v, ok)) {
            if (!ok || v.isEmpty())
                return usage(QStringLiteral("--config needs a file"));
            configFile = v;
        }
    }
    if (!configFile.isEmpty()) {
        QFile f(configFile);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return usage(QStringLiteral("cannot read the settings file %1: %2").arg(configFile, f.errorString()));
        QString error;
        // At most 1 MiB of the settings file is read.
        if (!ParseSettings(QString::fromUtf8(f.read(1 << 20)), &cfg, &error))
            return usage(QStringLiteral("%1: %2").arg(configFile, error));
        // Only a warning: the run continues. No warning is given if stat fails or if the file
        // holds no password.
        if (!cfg.mqttPassword.isEmpty()) {
            struct stat st {};
            if (::stat(QFile::encodeName(configFile).constData(), &st) == 0 && (st.st_mode & S_IROTH))
                Error(io, QStringLiteral("poll: warning: %1 holds the MQTT password and can be read by every user (chmod 600 or 640)").arg(configFile));
        }
        // For example, /etc/tessam/boiler.conf gives the name "boiler".
        if (cfg.name.isEmpty())
            cfg.name = QFileInfo(configFile).completeBaseName();
        // Relative paths in the settings file are taken from its folder.
        const QDir base = QFileInfo(configFile).absoluteDir();
        // For example, out=data in /etc/tessam/x.conf becomes /etc/tessam/data. Paths given on the
        // command line are applied afterwards and are not changed.
        for (QString *path : {&cfg.site, &cfg.out, &cfg.caFile, &cfg.caPath, &cfg.certFile, &cfg.keyFile})
            if (!path->isEmpty())
                *path = base.absoluteFilePath(*path);
    }
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString v;
        bool ok = true;
        // Uses the v and ok of the current option. Missing, non-numeric or out-of-range values
        // leave *out untouched and return false.
        auto number = [&](int lo, int hi, int *out) {
            bool num = false;
            const int n = v.toInt(&num);
            if (!ok || !num || n < lo || n > hi)
                return false;
            *out = n;
            return true;
        };
        // Already applied in the first pass.
        if (TakeOption(args, i, QStringLiteral("--config"), v, ok)) {
            continue;
        } else if (TakeOption(args, i, QStringLiteral("--site"), v, ok)) {
            if (!ok || v.isEmpty())
                return usage(QStringLiteral("--site needs a site list file"));
            cfg.site = v;
        } else if (TakeOption(args, i, QStringLiteral("--port"), v, ok)) {
            if (!ok || v.trimmed().isEmpty())
                return usage(QStringLiteral("--port needs a port name"));
            cfg.port = v.trimmed();
        } else if (TakeOption(args, i, QStringLiteral("--baud"), v, ok)) {
            // The range test alone would let values such as 1000 through; BaudIndex rejects every
            // rate that is not standard.
            if (!number(300, 38400, &cfg.baud) || BaudIndex(cfg.baud) < 0)
                return usage(QStringLiteral("--baud must be 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400"));
        } else if (TakeOption(args, i, QStringLiteral("--interval"), v, ok)) {
            // A missing value (ok false) is handled as a bad time.
            const auto ms = ok ? ParseDuration(v) : std::nullopt;
            if (!ms)
                return usage(QStringLiteral("--interval must be a time such as 15m, 900s, 900 or 1h (at least 1 s)"));
            cfg.intervalMs = *ms;
        } else if (TakeOption(args, i, QStringLiteral("--duration"), v, ok)) {
            const auto ms = ok ? ParseDuration(v) : std::nullopt;
            if (!ms)
                return usage(QStringLiteral("--duration must be a time such as 60s or 1h (at least 1 s)"));
            cfg.runForMs = *ms;
        } else if (TakeOption(args, i, QStringLiteral("--out"), v, ok)) {
            if (!ok || v.isEmpty())
                return usage(QStringLiteral("--out needs a folder"));
            cfg.out = v;
        } else if (TakeOption(args, i, QStringLiteral("--mqtt"), v, ok)) {
            if (!ok || v.isEmpty())
                return usage(QStringLiteral("--mqtt needs mqtt://host[:port] or mqtts://host[:port]"));
            cfg.mqttUrl = v;
        } else if (TakeOption(args, i, QStringLiteral("--name"), v, ok)) {
            if (!ok || v.isEmpty())
                return usage(QStringLiteral("--name needs a name"));
            cfg.name = v;
        } else if (TakeOption(args, i, QStringLiteral("--retries"), v, ok)) {
            if (!number(1, 9, &cfg.retries))
                return usage(QStringLiteral("--retries must be 1..9"));
        } else if (TakeOption(args, i, QStringLiteral("--timeout"), v, ok)) {
            if (!number(0, 65535, &cfg.timeoutMs))
                return usage(QStringLiteral("--timeout must be 0..65535 ms"));
        } else if (TakeOption(args, i, QStringLiteral("--fail-report"), v, ok)) {
            if (!number(1, 1000, &cfg.failReport))
                return usage(QStringLiteral("--fail-report must be 1..1000"));
        } else {
            // Shows only the part before the first '=', so "--foo=bar" is reported as "--foo".
            return usage(QStringLiteral("unknown argument '%1'").arg(a.section(QLatin1Char('='), 0, 0)));
        }
    }
    // Checked only after both passes, because the settings file may supply these values.
    if (cfg.site.isEmpty())
        return usage(QStringLiteral("--site is required (a site list saved by Scan bus)"));
    if (cfg.out.isEmpty() && cfg.mqttUrl.isEmpty())
        return usage(QStringLiteral("give --out DIR, --mqtt URL or both: the readouts must go somewhere"));
    if (!cfg.mqttUrl.isEmpty()) {
        MqttUrl url;
        QString error;
        // Checked here so that a bad URL is a usage error, and run() can ignore the parse result.
        if (!ParseMqttUrl(cfg.mqttUrl, &url, &error))
            return usage(error);
    }

    QFile siteFile(cfg.site);
    if (!siteFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return usage(QStringLiteral("cannot read the site list %1: %2").arg(cfg.site, siteFile.errorString()));
    TSiteList site;
    QString error;
    // At most 16 MiB of the site list is read.
    if (!SiteListFromCsv(QString::fromUtf8(siteFile.read(16 << 20)), &site, &error))
        return usage(QStringLiteral("%1: %2").arg(cfg.site, error));
    QList<TFoundDevice> devices;
    for (const TFoundDevice &d : site.devices) {
        // Colliding addresses are skipped and the others are still polled. If no device is left,
        // the run ends with exit code 2.
        if (d.collision) {
            Error(io, QStringLiteral("poll: %1: several devices answer at address %2; not read (search them by ID and save the list again)")
                          .arg(cfg.site)
                          .arg(d.address));
            continue;
        }
        devices << d;
    }
    if (devices.isEmpty())
        return usage(QStringLiteral("%1 lists no device to read").arg(cfg.site));
    // The port from the options or settings wins over the site list's.
    const QString port = cfg.port.isEmpty() ? site.port : cfg.port;
    if (port.isEmpty())
        return usage(QStringLiteral("no port: give --port (the site list names none)"));
    // A baud rate of 0 means none was given, so the site list's is used.
    const int baud = cfg.baud ? cfg.baud : site.baud;
    if (BaudIndex(baud) < 0)
        return usage(QStringLiteral("baud rate %1 is not one of 300..38400").arg(baud));
    if (cfg.name.isEmpty())
        cfg.name = port.section(QLatin1Char('/'), -1);
    // mkpath also creates missing parent folders, and succeeds if the folder already exists.
    if (!cfg.out.isEmpty() && !QDir().mkpath(cfg.out))
        return usage(QStringLiteral("cannot create the folder %1").arg(cfg.out));

    Poller poller(cfg, io);
    std::unique_ptr<QSocketNotifier> notifier;
    // The handlers are installed only if the pipe exists. Without it, SIGINT and SIGTERM keep
    // their default action.
    if (::pipe(g_stopPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
            char b;
            [[maybe_unused]] const ssize_t n = ::read(g_stopPipe[0], &b, 1);
            poller.requestStop();
        });
        std::signal(SIGINT, OnStopSignal);
        std::signal(SIGTERM, OnStopSignal);
    }
    // A write to a closed socket then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    const int rc = poller.run(devices, port, baud);
    // The handlers are reset before the pipe is closed, and the notifier is destroyed before its
    // descriptor is closed.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    notifier.reset();
    for (int &fd : g_stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    return rc;
}

} // namespace cli
