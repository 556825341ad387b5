// tessam-cli poll: the parts of the unattended readout that need no bus and
// no broker (settings, file lines, topics, Home Assistant discovery, failure
// counting), kept apart from the loop in cmd_poll.cpp so they can be tested
// on their own.
#pragma once

#include "mbus/telegram.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace cli::poll {

// Everything a poll run needs; from the settings file, then the options.
struct Config {
    QString site;                  // site list (CSV of tessam-cli scan / Scan bus)
    QString port;                  // empty: the site list's
    int baud = 0;                  // 0: the site list's
    qint64 intervalMs = 15 * 60 * 1000;
    QString out;                   // JSON Lines folder; empty: no files
    int retries = 3;               // attempts per request
    int timeoutMs = 0;             // extra answer time
    int failReport = 3;            // failures in a row before a meter is reported
    qint64 runForMs = 0;           // stop after this time (0: until SIGTERM)
    QString name;                  // instance name (MQTT client and bridge topics)

    QString mqttUrl;               // mqtt://host[:port] or mqtts://host[:port]; empty: no MQTT
    QString mqttUser, mqttPassword;
    QString caFile, caPath, certFile, keyFile;
    QString prefix = QStringLiteral("tessam");
    QString discoveryPrefix = QStringLiteral("homeassistant"); // empty: no discovery
};

// "900", "900s", "15m", "1h", "500ms" (at least 1 s). Empty optional on a bad text.
std::optional<qint64> ParseDuration(const QString &text);

// Reads the settings file text ([poll] and [mqtt] sections, key=value, #/;
// comments) into *config. False with a message naming the line; the message
// never holds the value of the password.
bool ParseSettings(const QString &text, Config *config, QString *error);

// mqtt://[user@]host[:port] or mqtts://...: fills host, port, tls and the user
// (when given). A password in the URL is refused (it would be visible in the
// process list): it belongs in the settings file.
struct MqttUrl {
    QString host;
    int port = 1883;
    bool tls = false;
    QString user;
};
bool ParseMqttUrl(const QString &url, MqttUrl *out, QString *error);

// Letters, digits, '-' and '_' only (anything else becomes '_'): safe in
// topics, client ids, unique ids and file names.
QString SafeName(const QString &text);

// One JSON Lines line (ending in "\n"): the time of reading, then header,
// telegram count, records and error as tessam-cli read --json prints them.
QByteArray ReadoutLine(const QDateTime &time, const QList<mbus::Telegram> &readout);

// "<id>_<yyyy-MM-dd>.jsonl" (the meter's ID and the day of the reading).
QString DayFileName(const QString &id, const QDate &day);

// Appends one whole line to the file, created when missing, and makes it
// durable before returning (fdatasync; the folder entry too for a new file).
// A file whose last line was cut off (power cut during a write) is cut back to
// its last whole line first; *dropped gets the bytes removed.
bool AppendLine(const QString &path, const QByteArray &line, QString *error, qint64 *dropped = nullptr);

// The record topics of a readout: one key a record, stable while the meter's
// layout stays ("energy", "volume_storage1", "flow_temperature_maximum",
// "energy_tariff2", a "_2" suffix for a repeat, "manufacturer_specific").
struct RecordKey {
    QString key;
    const mbus::Record *record;
};
QList<RecordKey> RecordKeys(const QList<mbus::Telegram> &readout);

// One record as published on its topic: the record as in read --json plus
// the time of reading.
QByteArray RecordPayload(const QDateTime &time, const mbus::Record &r);

// Home Assistant sensor class of a main record (energy, volume, power, flow,
// temperatures); empty unit when the record is none of them.
struct SensorClass {
    QString deviceClass;  // "energy", "water", "gas", ... ; empty for a temperature difference
    QString stateClass;   // "total_increasing" or "measurement"
    QString unit;         // "Wh", "m³", "W", "m³/h", "°C", "K"
};
SensorClass MainRecordClass(const mbus::Record &r, int medium);

// Topics of one poll process.
struct Topics {
    QString prefix;           // "tessam"
    QString discoveryPrefix;  // "homeassistant"; empty: none
    QString bridge;           // instance name
    QString bridgeAvailability() const { return prefix + QStringLiteral("/bridge/") + bridge + QStringLiteral("/availability"); }
    QString bridgeStatus() const { return prefix + QStringLiteral("/bridge/") + bridge + QStringLiteral("/status"); }
    QString state(const QString &id) const { return prefix + QLatin1Char('/') + id + QStringLiteral("/state"); }
    QString record(const QString &id, const QString &key) const { return prefix + QLatin1Char('/') + id + QStringLiteral("/record/") + key; }
    QString availability(const QString &id) const { return prefix + QLatin1Char('/') + id + QStringLiteral("/availability"); }
    QString status(const QString &id) const { return prefix + QLatin1Char('/') + id + QStringLiteral("/status"); }
};

// The meter a readout came from, as discovery names it.
struct MeterIdentity {
    QString id;            // 8 hex digits
    QString manufacturer;  // three letters
    int version = 0;
    int medium = 0;
    QString mediumText;
};

struct DiscoveryMessage {
    QString topic;       // <discovery prefix>/sensor/tessam_<id>_<man>/<key>/config
    QByteArray payload;  // JSON config, published retained
};
// A discovery message for each main record of the readout.
QList<DiscoveryMessage> Discovery(const Topics &topics, const MeterIdentity &meter, const QList<mbus::Telegram> &readout);

// Failures in a row of one meter.
class FailureCount {
public:
    enum class Event { None, Report, Recovered };
    explicit FailureCount(int limit = 3) : m_limit(limit) {}
    // A readout failed: Report once when the count reaches the limit.
    Event failed();
    // A readout succeeded: Recovered when the meter had been reported.
    Event succeeded();
    int inARow() const { return m_count; }
    bool reported() const { return m_reported; }

private:
    int m_limit;
    int m_count = 0;
    bool m_reported = false;
};

} // namespace cli::poll
