// A small MQTT client for tessam-cli poll, over Debian's libmosquitto.
//
//   TMqttClient mqtt;
//   TMqttClient::Options o; o.host = "broker"; o.will = {"tessam/bridge/x/availability", "offline"};
//   mqtt.start(o, &error);        // connects in the background
//   mqtt.publish("tessam/12345678/state", json, true);
//   mqtt.stop();                  // clean disconnect: the will is not sent
//
// The network runs on a thread of its own, so a slow or unreachable broker
// never holds up a bus transaction. A lost or refused connection is tried
// again with back-off (ReconnectMinS doubling up to ReconnectMaxS, back to the
// minimum after a successful connect). While not connected, publish() drops
// the message and returns false: nothing piles up in memory during a long
// outage. Subscriptions are renewed on every connect. The signals are emitted
// on the thread that owns the client. The password is handed to the library
// and never appears in a message of this class.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

struct mosquitto;

class TMqttClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString host = QStringLiteral("localhost");
        int port = 1883;
        bool tls = false;
        QString caFile, caPath;     // TLS: trusted CAs (default: the system's, /etc/ssl/certs)
        QString certFile, keyFile;  // TLS: client certificate (optional)
        QString user, password;     // empty user: anonymous
        QString clientId;
        int keepAliveS = 30;
        int reconnectMinS = 1;
        int reconnectMaxS = 60;
        QString willTopic;          // retained last will (empty: none)
        QByteArray willPayload;
    };

    explicit TMqttClient(QObject *parent = nullptr);
    ~TMqttClient() override;

    // Sets up the connection and starts connecting in the background. False
    // with a message when the options cannot be used (bad TLS files, ...).
    bool start(const Options &options, QString *error);
    // Publishes with QoS 1 when connected; false (dropped) otherwise.
    bool publish(const QString &topic, const QByteArray &payload, bool retain);
    // Subscribes now (when connected) and after every connect.
    void subscribe(const QString &topic);
    bool isConnected() const { return m_connected.load(); }
    // Waits up to ms for the broker to acknowledge every message published
    // so far. True when all were acknowledged.
    bool flush(int ms);
    // Disconnects cleanly (the broker does not send the will) and ends the
    // network thread. Also done by the destructor.
    void stop();
    // "host:port" (and "as USER"), for messages.
    QString where() const;

signals:
    void connected();
    void connectionLost(const QString &why);  // also: a connect attempt failed
    void message(const QString &topic, const QByteArray &payload, bool retained);

private:
    struct Shared; // state shared with the network thread (mqtt.cpp)
    std::shared_ptr<Shared> m_shared;
    std::atomic<bool> m_connected{false};
    Options m_options;
};
