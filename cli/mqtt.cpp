/*
 * Wraps libmosquitto in a Qt object whose network loop runs on a thread of its own, started by
 * start() and ended by stop(). The object and that thread share one Shared block, which both hold
 * through shared_ptr. Its mutex guards the stop flag, the back-off reset flag, the two sets of QoS
 * 1 message ids and the subscription list. Library callbacks run on the network thread: they
 * update Shared under the mutex and pass the connected, connectionLost and message signals to the
 * client's thread as queued calls. publish(), subscribe() and flush() are called from the client's
 * side while the loop runs, and start() first stops any earlier session.
 */
#include "cli/mqtt.h"

#include <QMetaObject>

#include <mosquitto.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Makes sure mosquitto_lib_init runs once per process, however many clients are started.
std::once_flag g_libInit;

// MOSQ_ERR_ERRNO means the cause is in errno, so the system's message is used for it instead of
// the library's text.
QString LibError(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

struct TMqttClient::Shared {
    // Created in start() and destroyed either by stop() after the thread is joined or by start()'s
    // failure path before any thread exists; null otherwise.
    mosquitto *mosq = nullptr;
    // Runs the connect, loop and back-off cycle; stop() joins it before mosq is destroyed.
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;     // stop requests, acknowledgements
    // Set by stop() under the mutex; the network thread checks it between loop steps and while
    // waiting out a back-off.
    bool stopping = false;
    // Set by a successful connect so that the next pause() starts again from the minimum back-off.
    bool resetBackoff = false;
    std::set<int> unacked;            // QoS 1 messages the broker has not acknowledged
    std::set<int> ackedEarly;         // acknowledged before publish() noted them
    QStringList subscriptions;
    TMqttClient *client = nullptr;    // queued calls to it are dropped once it is gone
    // Points at the client's m_connected, which the network thread writes and which publish() and
    // subscribe() read.
    std::atomic<bool> *connected = nullptr;

    template <class F>
    void post(F f)
    {
        // Runs f on the client's thread; dropped when the client is gone.
        QMetaObject::invokeMethod(client, std::move(f), Qt::QueuedConnection);
    }
};

TMqttClient::TMqttClient(QObject *parent) : QObject(parent) {}

// stop() ends and joins the network thread before m_connected, which that thread writes through a
// pointer, is destroyed.
TMqttClient::~TMqttClient() { stop(); }

// Example: host broker, port 8883, TLS and user u give "broker:8883 (TLS) as u"; the password
// never appears in it.
QString TMqttClient::where() const
{
    QString s = QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
    if (m_options.tls)
        s += QStringLiteral(" (TLS)");
    if (!m_options.user.isEmpty())
        s += QStringLiteral(" as %1").arg(m_options.user);
    return s;
}

// True means only that the options were accepted, because connecting happens later on the thread.
// On any failure before the thread starts, fail() fills error, destroys the half-built handle and
// drops Shared, so the client is left unstarted.
bool TMqttClient::start(const Options &options, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        if (m_shared && m_shared->mosq) {
            mosquitto_destroy(m_shared->mosq);
            m_shared->mosq = nullptr;
        }
        m_shared.reset();
        return false;
    };
    stop();
    std::call_once(g_libInit, [] { mosquitto_lib_init(); });
    m_options = options;
    m_options.password.clear(); // kept by the library only
    m_shared = std::make_shared<Shared>();
    Shared *s = m_shared.get();
    s->client = this;
    s->connected = &m_connected;
    const QByteArray clientId = options.clientId.toUtf8();
    // An empty client id is passed as null so that the library picks one; clean session is on, and
    // Shared becomes the pointer that every callback receives as obj.
    s->mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, s);
    if (!s->mosq)
        return fail(QStringLiteral("cannot create an MQTT client: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    mosquitto_int_option(s->mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_threaded_set(s->mosq, true); // our own thread runs the network loop
    if (!options.willTopic.isEmpty()) {
        const QByteArray t = options.willTopic.toUtf8();
        // The will is sent with QoS 1 and retained.
        const int rc = mosquitto_will_set(s->mosq, t.constData(), int(options.willPayload.size()),
                                          options.willPayload.constData(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("MQTT last will: %1").arg(LibError(rc)));
    }
    if (!options.user.isEmpty()) {
        const QByteArray u = options.user.toUtf8();
        const QByteArray p = options.password.toUtf8();
        // An empty password is passed as null, so only the user name is sent.
        const int rc = mosquitto_username_pw_set(s->mosq, u.constData(), options.password.isEmpty() ? nullptr : p.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("MQTT user: %1").arg(LibError(rc)));
    }
    if (options.tls) {
        QByteArray caFile = options.caFile.toLocal8Bit();
        QByteArray caPath = options.caPath.toLocal8Bit();
        // With neither a CA file nor a CA folder given, the system folder is used so that the
        // broker's certificate can still be checked.
        if (caFile.isEmpty() && caPath.isEmpty())
            caPath = "/etc/ssl/certs";
        const QByteArray cert = options.certFile.toLocal8Bit();
        const QByteArray key = options.keyFile.toLocal8Bit();
        const int rc = mosquitto_tls_set(s->mosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                                         caPath.isEmpty() ? nullptr : caPath.constData(),
                                         cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("MQTT TLS set-up (CA, certificate or key file): %1").arg(LibError(rc)));
        // The broker's certificate is checked, host name included.
        mosquitto_tls_opts_set(s->mosq, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(s->mosq, false);
    }

    // On the network thread. A nonzero rc is the broker's refusal, reported as text. On success
    // the subscription list is copied under the mutex and subscribed outside it with QoS 1; only
    // then is connected set and the signal queued.
    mosquitto_connect_callback_set(s->mosq, [](mosquitto *m, void *obj, int rc) {
        auto *sh = static_cast<Shared *>(obj);
        if (rc != 0) {
            const QString why = QStringLiteral("the broker refused the connection: %1").arg(QString::fromUtf8(mosquitto_connack_string(rc)));
            sh->post([c = sh->client, why] { emit c->connectionLost(why); });
            return;
        }
        QStringList topics;
        {
            std::lock_guard<std::mutex> lock(sh->mutex);
            sh->resetBackoff = true;
            topics = sh->subscriptions;
        }
        for (const QString &t : topics)
            mosquitto_subscribe(m, nullptr, t.toUtf8().constData(), 1);
        sh->connected->store(true);
        sh->post([c = sh->client] { emit c->connected(); });
    });
    // Clearing both sets and waking the waiters lets a pending flush() return at once after a
    // disconnect instead of waiting out its time.
    mosquitto_disconnect_callback_set(s->mosq, [](mosquitto *, void *obj, int) {
        auto *sh = static_cast<Shared *>(obj);
        sh->connected->store(false);
        std::lock_guard<std::mutex> lock(sh->mutex);
        // Messages not acknowledged by now are not waited for any longer.
        sh->unacked.clear();
        sh->ackedEarly.clear();
        sh->wake.notify_all();
    });
    // mid is the id that mosquitto_publish returned. If publish() has not recorded it yet, it goes
    // into ackedEarly for publish() to match. Either way, flush() waiters are woken to check
    // again.
    mosquitto_publish_callback_set(s->mosq, [](mosquitto *, void *obj, int mid) {
        auto *sh = static_cast<Shared *>(obj);
        std::lock_guard<std::mutex> lock(sh->mutex);
        if (!sh->unacked.erase(mid))
            sh->ackedEarly.insert(mid);
        sh->wake.notify_all();
    });
    mosquitto_message_callback_set(s->mosq, [](mosquitto *, void *obj, const mosquitto_message *msg) {
        auto *sh = static_cast<Shared *>(obj);
        const QString topic = QString::fromUtf8(msg->topic);
        // The copies of topic and payload are captured by value, so the queued call does not
        // depend on msg after the callback returns.
        const QByteArray payload(static_cast<const char *>(msg->payload), msg->payloadlen);
        const bool retained = msg->retain;
        sh->post([c = sh->client, topic, payload, retained] { emit c->message(topic, payload, retained); });
    });

    const QByteArray host = options.host.toUtf8();
    const int port = options.port;
    const int keepAlive = options.keepAliveS;
    // Clamped so the back-off is at least 1 s and the maximum is never below the minimum: minimum
    // 0 and maximum 0 become 1 and 1.
    const int minS = std::max(1, options.reconnectMinS);
    const int maxS = std::max(minS, options.reconnectMaxS);
    // The thread holds its own reference, so Shared lives until the thread ends even after stop()
    // resets m_shared.
    std::shared_ptr<Shared> keep = m_shared;
    s->thread = std::thread([keep, host, port, keepAlive, minS, maxS] {
        Shared *sh = keep.get();
        int backoff = minS;
        // The first attempt connects with host and port; later attempts use mosquitto_reconnect
        // with the same settings.
        bool first = true;
        QString lastError;
        auto stopped = [sh] {
            std::lock_guard<std::mutex> lock(sh->mutex);
            return sh->stopping;
        };
        // Sleeps the back-off (ended early by stop()) and doubles it.
        auto pause = [&] {
            std::unique_lock<std::mutex> lock(sh->mutex);
            if (sh->resetBackoff) {
                backoff = minS;
                sh->resetBackoff = false;
            }
            sh->wake.wait_for(lock, std::chrono::seconds(backoff), [sh] { return sh->stopping; });
            // Example: minimum 1 and maximum 60 give waits of 1, 2, 4, 8, 16 and 32 s, then 60 s
            // for every later try.
            backoff = std::min(backoff * 2, maxS);
        };
        auto report = [&](const QString &why) {
            // The same failure again and again is reported once.
            if (why == lastError)
                return;
            lastError = why;
            sh->post([c = sh->client, why] { emit c->connectionLost(why); });
        };
        while (!stopped()) {
            const int rc = first ? mosquitto_connect(sh->mosq, host.constData(), port, keepAlive)
                                 : mosquitto_reconnect(sh->mosq);
            first = false;
            if (rc != MOSQ_ERR_SUCCESS) {
                report(QStringLiteral("cannot connect: %1").arg(LibError(rc)));
                pause();
                continue;
            }
            int loop = MOSQ_ERR_SUCCESS;
            while (!stopped()) {
                // Each step waits at most 200 ms for network activity, so a stop request is
                // noticed within about that time.
                loop = mosquitto_loop(sh->mosq, 200, 1);
                if (loop != MOSQ_ERR_SUCCESS)
                    break;
                // Clearing the last error once connected means that the same failure text after a
                // good connection is reported again.
                if (sh->connected->load())
                    lastError.clear();
            }
            if (stopped())
                break;
            sh->connected->store(false);
            report(QStringLiteral("connection lost: %1").arg(LibError(loop)));
            pause();
        }
        // DISCONNECT is sent only when connected.
        if (sh->connected->load()) {
            mosquitto_disconnect(sh->mosq);
            // Writes the DISCONNECT; the loop ends when the socket is closed.
            for (int i = 0; i < 10 && mosquitto_loop(sh->mosq, 100, 1) == MOSQ_ERR_SUCCESS; ++i) {
            }
        }
        sh->connected->store(false);
    });
    return true;
}

// Returns false without calling the library when there is no session or no connection. True means
// the message was handed to the library, not that it was acknowledged. An id already in ackedEarly
// is consumed rather than added to unacked, so each id sits in at most one set.
bool TMqttClient::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    if (!m_shared || !m_connected.load())
        return false;
    Shared *s = m_shared.get();
    const QByteArray t = topic.toUtf8();
    int mid = 0;
    const int rc = mosquitto_publish(s->mosq, &mid, t.constData(), int(payload.size()), payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    // The acknowledgement may have come already (the network thread runs on).
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->ackedEarly.erase(mid))
        s->unacked.insert(mid);
    return true;
}

// Before start() or after stop() this does nothing, so subscriptions must follow start(). The same
// topic given twice is stored and subscribed twice.
void TMqttClient::subscribe(const QString &topic)
{
    if (!m_shared)
        return;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->subscriptions << topic;
    }
    if (m_connected.load())
        mosquitto_subscribe(m_shared->mosq, nullptr, topic.toUtf8().constData(), 1);
}

// Without a session there is nothing to wait for. Otherwise it waits on the condition variable
// that the publish and disconnect callbacks notify, and returns false if unacked is still not
// empty after ms.
bool TMqttClient::flush(int ms)
{
    if (!m_shared)
        return true;
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_shared->unacked.empty(); });
}

// The order is needed: set the flag and wake the thread, join it, and only then destroy mosq,
// which the thread uses until it ends.
void TMqttClient::stop()
{
    if (!m_shared)
        return;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->wake.notify_all();
    }
    if (m_shared->thread.joinable())
        m_shared->thread.join();
    if (m_shared->mosq)
        mosquitto_destroy(m_shared->mosq);
    m_shared->mosq = nullptr;
    m_shared.reset();
    m_connected.store(false);
}
