/*
 * Holds helpers for the poll command. They parse durations, the settings file and the broker URL,
 * and turn readouts into output. A readout becomes one JSON line headed by a time stamp, which
 * AppendLine adds to a per-meter day file, repairing a cut-off last line and syncing to disk. Each
 * record also becomes an MQTT payload under a key from RecordKeys, and Discovery builds Home
 * Assistant sensor configs from the same keys, so their state topics match. FailureCount turns a
 * run of failed polls into a single report and a single recovery event.
 */
#include "cli/poll.h"

#include "mbus/export.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli::poll {

// Accepts a whole number of up to nine digits with an optional unit ms, s, m or h; no unit means
// seconds, case does not matter and spaces are allowed around. Examples: "900" and "15m" both give
// 900000, while "500ms" is refused as under 1 s.
std::optional<qint64> ParseDuration(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,9})\\s*(ms|s|m|h|)\\s*$"));
    const QRegularExpressionMatch m = re.match(text.toLower());
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    const QString unit = m.captured(2);
    const qint64 ms = unit == QLatin1String("ms") ? n
        : unit == QLatin1String("m")              ? n * 60000
        : unit == QLatin1String("h")              ? n * 3600000
                                                  : n * 1000;
    // The upper limit is 31 days, 2678400000 ms.
    if (ms < 1000 || ms > qint64(31) * 24 * 3600000)
        return std::nullopt;
    return ms;
}

// Reads an INI-like text: blank lines and lines starting with # or ; are skipped, section names
// and keys are case-insensitive, and values are trimmed. Keys not given keep c's previous values,
// and a repeated key takes its last value. It stops at the first bad line with "line N: " and the
// reason, and fields set before that line stay changed in c.
bool ParseSettings(const QString &text, Config *c, QString *error)
{
    enum class Section { None, Poll, Mqtt } section = Section::None;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        auto fail = [&](const QString &why) {
            if (error)
                *error = where + why;
            return false;
        };
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const QString name = line.toLower();
            if (name == QLatin1String("[poll]"))
                section = Section::Poll;
            else if (name == QLatin1String("[mqtt]"))
                section = Section::Mqtt;
            else
                return fail(QStringLiteral("unknown section %1 (known: [poll], [mqtt])").arg(line));
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is 0 for an empty key and -1 when there is no '='; both fail. Only the first '='
        // splits, so a value may itself contain '='.
        if (eq <= 0)
            return fail(QStringLiteral("not key=value"));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        // Parses value as a decimal int within lo..hi inclusive; *out is left unchanged when it
        // fails.
        auto number = [&](int lo, int hi, int *out) {
            bool ok = false;
            const int v = value.toInt(&ok);
            if (!ok || v < lo || v > hi)
                return false;
            *out = v;
            return true;
        };
        if (section == Section::Poll) {
            if (key == QLatin1String("site")) {
                c->site = value;
            } else if (key == QLatin1String("port")) {
                c->port = value;
            } else if (key == QLatin1String("baud")) {
                if (!number(300, 38400, &c->baud))
                    return fail(QStringLiteral("baud must be a rate in bit/s"));
            } else if (key == QLatin1String("interval")) {
                const auto ms = ParseDuration(value);
                if (!ms)
                    return fail(QStringLiteral("interval must be a time such as 15m, 900s or 1h (at least 1 s)"));
                c->intervalMs = *ms;
            } else if (key == QLatin1String("out")) {
                c->out = value;
            } else if (key == QLatin1String("retries")) {
                if (!number(1, 9, &c->retries))
                    return fail(QStringLiteral("retries must be 1..9"));
            } else if (key == QLatin1String("timeout")) {
                if (!number(0, 65535, &c->timeoutMs))
                    return fail(QStringLiteral("timeout must be 0..65535 ms"));
            } else if (key == QLatin1String("failreport")) {
                if (!number(1, 1000, &c->failReport))
                    return fail(QStringLiteral("failreport must be 1..1000"));
            } else if (key == QLatin1String("name")) {
                c->name = value;
            } else {
                // The message quotes the key as written, not lower-cased.
                return fail(QStringLiteral("unknown key %1 in [poll]").arg(line.left(eq).trimmed()));
            }
        } else if (section == Section::Mqtt) {
            if (key == QLatin1String("url")) {
                c->mqttUrl = value;
            } else if (key == QLatin1String("user")) {
                c->mqttUser = value;
            } else if (key == QLatin1String("password")) {
                c->mqttPassword = value;
            } else if (key == QLatin1String("cafile")) {
                c->caFile = value;
            } else if (key == QLatin1String("capath")) {
                c->caPath = value;
            } else if (key == QLatin1String("certfile")) {
                c->certFile = value;
            } else if (key == QLatin1String("keyfile")) {
                c->keyFile = value;
            } else if (key == QLatin1String("prefix")) {
                // SafeName(value) equals value only when every character is already an ASCII
                // letter, digit, - or _.
                if (value.isEmpty() || SafeName(value) != value)
                    return fail(QStringLiteral("prefix must be letters, digits, - or _"));
                c->prefix = value;
            } else if (key == QLatin1String("discovery")) {
                if (!value.isEmpty() && SafeName(value) != value)
                    return fail(QStringLiteral("discovery must be letters, digits, - or _ (empty: no discovery)"));
                c->discoveryPrefix = value;
            } else {
                return fail(QStringLiteral("unknown key %1 in [mqtt]").arg(line.left(eq).trimmed()));
            }
        } else {
            return fail(QStringLiteral("key outside a section ([poll] or [mqtt])"));
        }
    }
    return true;
}

bool ParseMqttUrl(const QString &text, MqttUrl *out, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) || url.host().isEmpty())
        return fail(QStringLiteral("the MQTT broker must be given as mqtt://host[:port] or mqtts://host[:port]"));
    if (!url.password().isEmpty())
        return fail(QStringLiteral("no password in the MQTT URL (anyone can read the process list): put it in the settings file, [mqtt] password="));
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return fail(QStringLiteral("the MQTT URL takes no path"));
    MqttUrl u;
    u.tls = scheme == QLatin1String("mqtts");
    u.host = url.host();
    // The port given in the URL wins; otherwise 8883 for mqtts and 1883 for mqtt.
    u.port = url.port(u.tls ? 8883 : 1883);
    u.user = url.userName();
    *out = u;
    return true;
}

// Replaces each character outside ASCII letters, digits, - and _ with _, one for one: "a.b c"
// gives "a_b_c".
QString SafeName(const QString &text)
{
    QString s;
    for (QChar c : text) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        s += ok ? c : QLatin1Char('_');
    }
    return s;
}

namespace {

QString TimeText(const QDateTime &time)
{
    // Converting to a fixed offset equal to the time's own makes the ISO text carry that offset
    // explicitly.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The read --json text on one line: its line breaks stand between values
// only (strings escape theirs), so they go with the indentation after them.
QString OneLine(const QString &json)
{
    // Example: "{\n    \"a\": 1\n}" becomes "{\"a\": 1}"; spaces inside a line are kept.
    QString s;
    s.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        if (json.at(i) == QLatin1Char('\n')) {
            while (i + 1 < json.size() && json.at(i + 1) == QLatin1Char(' '))
                ++i;
            continue;
        }
        s += json.at(i);
    }
    return s;
}

// Lower-cases the text and keeps ASCII letters and digits. Each run of other characters between
// them becomes one _, with none at the start or end: "Flow temperature" gives flow_temperature and
// " (x) " gives x.
QString Slug(const QString &text)
{
    QString s;
    bool gap = false;
    for (QChar c : text.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            if (gap && !s.isEmpty())
                s += QLatin1Char('_');
            s += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return s;
}

} // namespace

QByteArray ReadoutLine(const QDateTime &time, const QList<mbus::Telegram> &readout)
{
    // ToJson's opening brace is dropped and replaced by a time member, so the line is the readout
    // object with "time" first, ended by a newline as one JSON Lines record.
    const QString json = OneLine(mbus::ToJson(readout)); // {"header":...}
    return (QStringLiteral("{\"time\":\"%1\",").arg(TimeText(time)) + json.mid(1) + QLatin1Char('\n')).toUtf8();
}

QString DayFileName(const QString &id, const QDate &day)
{
    // Example: id "1234/5" gives "1234_5_" followed by the ISO date and ".jsonl".
    return SafeName(id) + QLatin1Char('_') + day.toString(Qt::ISODate) + QStringLiteral(".jsonl");
}

namespace {

bool WriteAll(int fd, const char *data, qint64 size)
{
    // write() may write fewer bytes than asked, so it loops until all are written; EINTR is
    // retried, and any other error returns false with errno left set.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Length of the file up to and including its last line break (0 if none).
qint64 WholeLinesEnd(int fd, qint64 size)
{
    // Scans backwards from size in blocks of 4096 bytes. Example: for a 10000-byte file whose last
    // newline is at offset 5000, it reads 5904..9999, then 1808..5903, and returns 5001. A failed
    // or empty read returns 0.
    char buf[4096];
    qint64 end = size;
    while (end > 0) {
        const qint64 from = std::max<qint64>(0, end - qint64(sizeof buf));
        const ssize_t n = ::pread(fd, buf, size_t(end - from), from);
        if (n <= 0)
            return 0;
        for (qint64 i = n - 1; i >= 0; --i)
            if (buf[i] == '\n')
                return from + i + 1;
        end = from;
    }
    return 0;
}

} // namespace

// Opening first without O_CREAT makes created true only when this call made the file, and that
// alone decides the folder sync at the end. Each failure keeps the errno of the failing call for
// the message. *dropped gets the number of bytes cut from an unfinished last line, 0 otherwise.
bool AppendLine(const QString &path, const QByteArray &line, QString *error, qint64 *dropped)
{
    auto fail = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (dropped)
        *dropped = 0;
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        created = fd >= 0;
    }
    if (fd < 0)
        return fail(QStringLiteral("cannot open"));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return fail(QStringLiteral("cannot read the size of"));
    }
    if (st.st_size > 0) {
        // A last line without its line break was cut off: it goes, or the
        // next line would be glued to it. Reading needs a descriptor of its own.
        const int rfd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        char last = '\n';
        // If the read descriptor cannot be opened or the last byte cannot be read, last stays '\n'
        // and nothing is cut.
        if (rfd >= 0 && ::pread(rfd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
            // Example: "a\nbc" (4 bytes) is cut to 2, dropping 2 bytes; a file with no newline at
            // all is cut to 0.
            const qint64 keep = WholeLinesEnd(rfd, st.st_size);
            if (::ftruncate(fd, keep) == 0 && dropped)
                *dropped = st.st_size - keep;
        }
        if (rfd >= 0)
            ::close(rfd);
    }
    // One write() of the whole line: appended in one piece.
    if (!WriteAll(fd, line.constData(), line.size()) || ::fdatasync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return fail(QStringLiteral("cannot write"));
    }
    if (::close(fd) != 0)
        return fail(QStringLiteral("cannot write"));
    if (created) {
        // The new file's entry in the folder must survive a power cut too.
        const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

// Gives each record of the whole readout, across all its telegrams, a key. The key is the
// quantity's slug plus the function (unless instantaneous) and the storage, tariff and subunit
// suffixes; trailers are manufacturer_specific. Example: Volume, maximum, storage 1, tariff 2 give
// volume_maximum_storage1_tariff2. The record pointers refer into readout, which must outlive the
// list.
QList<RecordKey> RecordKeys(const QList<mbus::Telegram> &readout)
{
    QList<RecordKey> keys;
    QHash<QString, int> seen;
    int index = 0;
    for (const mbus::Telegram &t : readout) {
        for (const mbus::Record &r : t.records) {
            ++index;
            QString key;
            if (r.trailer) {
                key = QStringLiteral("manufacturer_specific");
            } else {
                key = Slug(r.quantity);
                if (key.isEmpty())
                    key = QStringLiteral("record");
                if (r.function != QLatin1String("instantaneous") && !r.function.isEmpty())
                    key += QLatin1Char('_') + Slug(r.function);
                if (r.storage)
                    key += QStringLiteral("_storage%1").arg(r.storage);
                if (r.tariff)
                    key += QStringLiteral("_tariff%1").arg(r.tariff);
                if (r.subunit)
                    key += QStringLiteral("_subunit%1").arg(r.subunit);
            }
            // Repeats get a counter: two plain Energy records give energy and energy_2, in readout
            // order.
            const int n = ++seen[key];
            if (n > 1)
                key += QStringLiteral("_%1").arg(n);
            keys.append({key, &r});
        }
    }
    return keys;
}

QByteArray RecordPayload(const QDateTime &time, const mbus::Record &r)
{
    // Same brace replacement as ReadoutLine, with no trailing newline.
    return (QStringLiteral("{\"time\":\"%1\",").arg(TimeText(time)) + mbus::RecordToJson(r).mid(1)).toUtf8();
}

SensorClass MainRecordClass(const mbus::Record &r, int medium)
{
    // Only current numeric values outside storage and trailers qualify. An empty result has no
    // unit, which Discovery takes as "no sensor".
    if (r.trailer || r.storage != 0 || r.function != QLatin1String("instantaneous") || r.kind != mbus::ValueKind::Number)
        return {};
    const QString &q = r.quantity;
    // Quantity and unit must match exactly, case and symbol included.
    auto is = [&](const char *quantity, const char *unit) {
        return q == QLatin1String(quantity) && r.unit == QString::fromUtf8(unit);
    };
    const QString measurement = QStringLiteral("measurement");
    if (is("Energy", "Wh"))
        return {QStringLiteral("energy"), QStringLiteral("total_increasing"), r.unit};
    if (is("Volume", "m³")) {
        // Gas meters count gas; heat, cooling and water meters the water passed.
        const QString cls = medium == 0x03 ? QStringLiteral("gas") : QStringLiteral("water");
        return {cls, QStringLiteral("total_increasing"), r.unit};
    }
    if (is("Power", "W"))
        return {QStringLiteral("power"), measurement, r.unit};
    if (is("Volume flow", "m³/h"))
        return {QStringLiteral("volume_flow_rate"), measurement, r.unit};
    if (is("Flow temperature", "°C") || is("Return temperature", "°C") || is("External temperature", "°C"))
        return {QStringLiteral("temperature"), measurement, r.unit};
    // A difference in kelvin is no temperature: Home Assistant would convert
    // it as an absolute one (10 K shown as -263 °C), so it has no class.
    if (is("Temperature difference", "K"))
        return {QString(), measurement, r.unit};
    return {};
}

// Returns nothing when the discovery prefix is empty. Otherwise there is one config per record
// that MainRecordClass accepts, on topic prefix/sensor/node/key/config. The node is built from id
// and manufacturer through SafeName, so unique ids stay the same across runs as long as RecordKeys
// gives the same keys. With availability_mode all, a sensor counts as available only while both
// the bridge topic and the meter topic say so.
QList<DiscoveryMessage> Discovery(const Topics &topics, const MeterIdentity &m, const QList<mbus::Telegram> &readout)
{
    QList<DiscoveryMessage> out;
    if (topics.discoveryPrefix.isEmpty())
        return out;
    using mbus::JsonString;
    const QString node = SafeName(QStringLiteral("tessam_%1_%2").arg(m.id, m.manufacturer));
    const QString device = QStringLiteral("{\"identifiers\":[%1],\"name\":%2,\"manufacturer\":%3,\"model\":%4,\"sw_version\":%5,\"serial_number\":%6}")
                               .arg(JsonString(node),
                                    JsonString(QStringLiteral("%1 %2").arg(m.mediumText.isEmpty() ? QStringLiteral("Meter") : m.mediumText, m.id)),
                                    JsonString(m.manufacturer),
                                    JsonString(QStringLiteral("M-Bus %1 meter").arg(m.mediumText.isEmpty() ? QStringLiteral("medium %1").arg(m.medium) : m.mediumText)),
                                    JsonString(QString::number(m.version)), JsonString(m.id));
    const QString availability = QStringLiteral("[{\"topic\":%1},{\"topic\":%2}]")
                                     .arg(JsonString(topics.bridgeAvailability()), JsonString(topics.availability(m.id)));
    for (const RecordKey &k : RecordKeys(readout)) {
        const SensorClass cls = MainRecordClass(*k.record, m.medium);
        // Records with a class but no device class, such as a temperature difference, have a unit
        // and are kept.
        if (cls.unit.isEmpty())
            continue;
        QString name = k.record->quantity;
        if (k.record->tariff)
            name += QStringLiteral(" tariff %1").arg(k.record->tariff);
        if (k.record->subunit)
            name += QStringLiteral(" subunit %1").arg(k.record->subunit);
        const QString uniqueId = node + QLatin1Char('_') + k.key;
        QString json = QStringLiteral("{\"name\":%1,\"unique_id\":%2,\"object_id\":%3,\"state_topic\":%4,"
                                      "\"value_template\":\"{{ value_json.value }}\",\"unit_of_measurement\":%5,")
                           .arg(JsonString(name), JsonString(uniqueId), JsonString(uniqueId),
                                JsonString(topics.record(m.id, k.key)), JsonString(cls.unit));
        if (!cls.deviceClass.isEmpty())
            json += QStringLiteral("\"device_class\":%1,").arg(JsonString(cls.deviceClass));
        json += QStringLiteral("\"state_class\":%1,\"availability\":%2,\"availability_mode\":\"all\",\"device\":%3}")
                    .arg(JsonString(cls.stateClass), availability, device);
        out.append({topics.discoveryPrefix + QStringLiteral("/sensor/") + node + QLatin1Char('/') + k.key + QStringLiteral("/config"),
                    json.toUtf8()});
    }
    return out;
}

// Report is returned once, on the failure that brings the count up to the limit; later failures
// return None until a success. Example with limit 3: None, None, Report, None.
FailureCount::Event FailureCount::failed()
{
    ++m_count;
    if (m_count >= m_limit && !m_reported) {
        m_reported = true;
        return Event::Report;
    }
    return Event::None;
}

// Any success resets the count, and Recovered is returned only when a report had been given.
FailureCount::Event FailureCount::succeeded()
{
    m_count = 0;
    if (m_reported) {
        m_reported = false;
        return Event::Recovered;
    }
    return Event::None;
}

} // namespace cli::poll
