// tessam-cli poll end to end: the executables tessam-sim (20 simulated
// devices on loopback TCP) and tessam-cli poll against a real mosquitto broker
// on a free loopback port, with a subscriber in this process. Skipped when the
// broker is not installed.
//
// Kept short: readouts every 2 s until four cycles are done (the service
// default is 15 min, the acceptance run 5 s for a minute); what it shows does
// not depend on the interval.
#include "cli/mqtt.h"
#include "support/hadiscovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {

struct Message {
    QString topic;
    QByteArray payload;
};

QString Exe(const char *name) { return QCoreApplication::applicationDirPath() + QStringLiteral("/../") + QLatin1String(name); }

quint16 FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QString Mosquitto()
{
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin")});
}

// A mosquitto broker on 127.0.0.1:port with extra configuration lines.
class Broker {
public:
    bool start(const QString &dir, quint16 port, const QString &extra = QString())
    {
        m_port = port;
        const QString conf = dir + QStringLiteral("/mosquitto-%1.conf").arg(port);
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        const passwd *pw = ::getpwuid(::getuid());
        f.write(QStringLiteral("listener %1 127.0.0.1\npersistence false\nuser %2\n%3\n")
                    .arg(port)
                    .arg(QString::fromLocal8Bit(pw ? pw->pw_name : "root"))
                    .arg(extra.isEmpty() ? QStringLiteral("allow_anonymous true") : extra)
                    .toUtf8());
        f.close();
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(Mosquitto(), {QStringLiteral("-c"), conf});
        if (!m_proc.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (s.waitForConnected(100))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            m_proc.waitForFinished(5000);
        }
    }
    ~Broker() { stop(); }
    quint16 port() const { return m_port; }
    QString output() { return QString::fromLocal8Bit(m_proc.readAll()); }

private:
    QProcess m_proc;
    quint16 m_port = 0;
};

class Subscriber {
public:
    bool start(quint16 port, const TMqttClient::Options &extra = {})
    {
        TMqttClient::Options o = extra;
        if (o.host == QLatin1String("localhost") && !o.tls)
            o.host = QStringLiteral("127.0.0.1");
        o.port = port;
        o.clientId = QStringLiteral("tst-poll-sub-%1").arg(::getpid());
        QObject::connect(&client, &TMqttClient::message, &client,
                         [this](const QString &t, const QByteArray &p, bool) { messages.append({t, p}); });
        client.subscribe(QStringLiteral("tessam/#"));
        client.subscribe(QStringLiteral("homeassistant/#"));
        QString error;
        if (!client.start(o, &error))
            return false;
        client.subscribe(QStringLiteral("tessam/#"));
        client.subscribe(QStringLiteral("homeassistant/#"));
        return QTest::qWaitFor([&] { return client.isConnected(); }, 10000);
    }
    QList<Message> on(const QString &topic) const
    {
        QList<Message> out;
        for (const Message &m : messages)
            if (m.topic == topic)
                out << m;
        return out;
    }
    QByteArray last(const QString &topic) const
    {
        const QList<Message> l = on(topic);
        return l.isEmpty() ? QByteArray() : l.last().payload;
    }
    TMqttClient client;
    QList<Message> messages;
};

// The twenty devices: mixed families, a meter with three telegrams (3), one
// that fails every other readout (19) and one read by secondary address.
const QStringList kDevices = {
    "en13757:address=1,id=10000001",      "en13757:address=2,id=10000002,energy=5000",
    "multitel:address=3,id=10000003,telegrams=3,records=4",
    "wzm:address=4,id=10000004",          "ehz:address=5,id=10000005",
    "modularis:address=6,id=10000006",    "mbusw:address=7,id=10000007",
    "evo:address=8,id=10000008",          "cma10:address=9,id=10000009",
    "sx642:address=10,id=10000010",       "g20:address=11,id=10000011",
    "ndwh:address=12,id=10000012",        "u118x:address=13,id=10000013",
    "u1213:address=14,id=10000014",       "falcon:address=15,id=10000015",
    "endysan:address=16,id=10000016",     "quenta4:address=17,id=10000017",
    "m1:address=18,id=10000018",          "en13757:address=19,id=10000019,fail=01:checksum",
    "en13757:address=0,id=20000020,man=DEF,version=7,medium=7",
};

QString SiteList(int count)
{
    QString csv = QStringLiteral("address,id,manufacturer,version,medium,medium_name,type,found_by,port,baud\r\n");
    for (int i = 0; i < count; ++i) {
        const QString d = kDevices.at(i);
        const QString id = d.section(QStringLiteral("id="), 1).section(QLatin1Char(','), 0, 0);
        const QString addr = d.section(QStringLiteral("address="), 1).section(QLatin1Char(','), 0, 0);
        if (d.contains(QLatin1String("man=DEF")))
            csv += QStringLiteral("%1,%2,DEF,07,07,Water,EN1434,id,,2400\r\n").arg(addr, id);
        else
            csv += QStringLiteral("%1,%2,ABC,01,04,Heat (outlet),EN1434,address,,2400\r\n").arg(addr, id);
    }
    return csv;
}

// Every line of every .jsonl file of the folder, by file name; false (with
// the reason) when a file holds a line that is not whole JSON.
bool ReadFiles(const QString &dir, QHash<QString, QList<QByteArray>> *files, QString *why)
{
    files->clear();
    for (const QString &name : QDir(dir).entryList({QStringLiteral("*.jsonl")}, QDir::Files)) {
        QFile f(dir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray all = f.readAll();
        if (!all.isEmpty() && !all.endsWith('\n')) {
            *why = name + QStringLiteral(": last line not whole");
            return false;
        }
        QList<QByteArray> lines = all.split('\n');
        lines.removeLast();
        for (const QByteArray &l : lines) {
            QJsonParseError pe;
            QJsonDocument::fromJson(l, &pe);
            if (pe.error != QJsonParseError::NoError) {
                *why = name + QStringLiteral(": line is no JSON: ") + QString::fromUtf8(l.left(80));
                return false;
            }
        }
        files->insert(name, lines);
    }
    return true;
}

} // namespace

class TestPollE2E : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QProcess sim;
    QString gateway;

    bool startSim(int count)
    {
        QStringList args = {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--log"), tmp.filePath(QStringLiteral("sim.log"))};
        for (int i = 0; i < count; ++i)
            args << QStringLiteral("--device") << kDevices.at(i);
        sim.start(Exe("tessam-sim"), args);
        if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(10000))
            return false;
        gateway = QStringLiteral("tcp://") + QString::fromLatin1(sim.readLine()).trimmed();
        QFile f(tmp.filePath(QStringLiteral("site.csv")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(SiteList(count).toUtf8());
        return gateway.startsWith(QLatin1String("tcp://127.0.0.1:"));
    }

private slots:
    void initTestCase()
    {
        if (Mosquitto().isEmpty())
            QSKIP("the mosquitto broker is not installed (scripts/setup.sh installs it)");
        QVERIFY(tmp.isValid());
    }
    void cleanup()
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(5000);
        }
    }

    // Every successful readout in the files and on the broker with the same
    // values; the failing meter reported and back; discovery valid; SIGTERM
    // ends cleanly with the bridge offline.
    void endToEnd()
    {
        QVERIFY(startSim(20));
        Broker broker;
        QVERIFY(broker.start(tmp.path(), FreePort()));
        Subscriber sub;
        QVERIFY(sub.start(broker.port()));
        const QString out = tmp.filePath(QStringLiteral("e2e"));
        QProcess poll;
        poll.start(Exe("tessam-cli"), {QStringLiteral("poll"), QStringLiteral("--site"), tmp.filePath(QStringLiteral("site.csv")),
                                       QStringLiteral("--port"), gateway, QStringLiteral("--interval"), QStringLiteral("2s"),
                                       QStringLiteral("--out"), out, QStringLiteral("--mqtt"),
                                       QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), QStringLiteral("--name"),
                                       QStringLiteral("bus1"), QStringLiteral("--fail-report"), QStringLiteral("1")});
        QVERIFY(poll.waitForStarted(5000));
        const QString bridge = QStringLiteral("tessam/bridge/bus1/");
        auto cycles = [&] {
            return QJsonDocument::fromJson(sub.last(bridge + QStringLiteral("status"))).object().value("cycle").toInt();
        };
        QVERIFY(QTest::qWaitFor([&] { return cycles() >= 4; }, 120000));
        // Home Assistant starting again gets the discovery again.
        auto discoveryCount = [&] {
            int n = 0;
            for (const Message &m : sub.messages)
                n += m.topic.startsWith(QLatin1String("homeassistant/sensor/")) ? 1 : 0;
            return n;
        };
        const int discoveryBefore = discoveryCount();
        QVERIFY(discoveryBefore > 0);
        QVERIFY(sub.client.publish(QStringLiteral("homeassistant/status"), "online", false));
        QVERIFY(QTest::qWaitFor([&] { return discoveryCount() >= 2 * discoveryBefore; }, 10000));
        poll.terminate(); // SIGTERM
        QVERIFY(poll.waitForFinished(15000));
        QCOMPARE(poll.exitStatus(), QProcess::NormalExit);
        QCOMPARE(poll.exitCode(), 0);
        const QString log = QString::fromLocal8Bit(poll.readAllStandardError());
        QVERIFY2(log.contains(QLatin1String(" poll: stopped")), qPrintable(log));
        QVERIFY(QTest::qWaitFor([&] { return sub.last(bridge + QStringLiteral("availability")) == "offline"; }, 5000));
        QCOMPARE(sub.on(bridge + QStringLiteral("availability")).first().payload, QByteArray("online"));

        // Files: whole JSON lines; the same lines as the state messages.
        QHash<QString, QList<QByteArray>> files;
        QString why;
        QVERIFY2(ReadFiles(out, &files, &why), qPrintable(why));
        QSet<QByteArray> fileLines, stateLines;
        QHash<QString, int> linesById;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            for (const QByteArray &l : it.value())
                fileLines << l;
            linesById[it.key().section(QLatin1Char('_'), 0, 0)] += int(it.value().size());
        }
        for (const Message &m : sub.messages)
            if (m.topic.endsWith(QLatin1String("/state")))
                stateLines << m.payload;
        QCOMPARE(stateLines, fileLines);
        QCOMPARE(linesById.size(), 20);
        for (auto it = linesById.cbegin(); it != linesById.cend(); ++it) {
            if (it.key() == QLatin1String("10000019"))
                QVERIFY2(it.value() >= 2, qPrintable(it.key()));
            else
                QVERIFY2(it.value() >= 4, qPrintable(it.key()));
        }

        // The three-telegram meter: one line a readout with all telegrams.
        const QJsonObject multi = QJsonDocument::fromJson(files.value(files.keys().filter(QStringLiteral("10000003")).first()).first()).object();
        QCOMPARE(multi.value("telegrams").toInt(), 3);
        QCOMPARE(multi.value("records").toArray().size() > 8, true);

        // The record topics of meter 1 hold the values of its last line.
        const QByteArray lastLine = files.value(files.keys().filter(QStringLiteral("10000001")).first()).last();
        const QJsonObject line = QJsonDocument::fromJson(lastLine).object();
        const QJsonObject energy = QJsonDocument::fromJson(sub.last(QStringLiteral("tessam/10000001/record/energy"))).object();
        QCOMPARE(energy.value("time"), line.value("time"));
        QCOMPARE(energy.value("value"), line.value("records").toArray().first().toObject().value("value"));
        QCOMPARE(energy.value("quantity").toString(), QStringLiteral("Energy"));

        // The meter read by secondary address.
        QVERIFY(linesById.contains(QStringLiteral("20000020")));

        // The meter failing every other readout: reported, then back.
        const QList<Message> status = sub.on(QStringLiteral("tessam/10000019/status"));
        QVERIFY(status.size() >= 2);
        QCOMPARE(QJsonDocument::fromJson(status.at(0).payload).object().value("state").toString(), QStringLiteral("failing"));
        QCOMPARE(QJsonDocument::fromJson(status.at(0).payload).object().value("error").toString(),
                 QStringLiteral("telegram 1: checksum error in the answer"));
        QCOMPARE(QJsonDocument::fromJson(status.at(1).payload).object().value("state").toString(), QStringLiteral("ok"));
        QVERIFY2(log.contains(QLatin1String("address 19 (ID 10000019) failed 1 time in a row (telegram 1: checksum error in the answer)")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("address 19 (ID 10000019) answers again")), qPrintable(log));
        QStringList avail;
        for (const Message &m : sub.on(QStringLiteral("tessam/10000019/availability")))
            avail << QString::fromUtf8(m.payload);
        QVERIFY2(avail.join(QLatin1Char(',')).contains(QLatin1String("online,offline,online")), qPrintable(avail.join(QLatin1Char(','))));
        // No other meter failed.
        QCOMPARE(log.count(QLatin1String("in a row")), log.count(QLatin1String("address 19 (ID 10000019) failed")));

        // Discovery: valid, and every state topic it names was published.
        QSet<QString> topics;
        for (const Message &m : sub.messages)
            topics << m.topic;
        int discovery = 0;
        for (const Message &m : sub.messages) {
            if (!m.topic.startsWith(QLatin1String("homeassistant/")) || m.topic == QLatin1String("homeassistant/status"))
                continue;
            ++discovery;
            const QString problem = CheckSensorDiscovery(m.topic, m.payload);
            QVERIFY2(problem.isEmpty(), qPrintable(m.topic + QStringLiteral(": ") + problem));
            const QString state = QJsonDocument::fromJson(m.payload).object().value("state_topic").toString();
            QVERIFY2(topics.contains(state), qPrintable(state));
        }
        QVERIFY(discovery > 0);
        QVERIFY(topics.contains(QStringLiteral("homeassistant/sensor/tessam_10000001_SIM/energy/config")));
    }

    // SIGKILL in the middle of a run: only whole lines in the files, the broker
    // sends the last will; a new run goes on in the same files.
    void killedMidRun()
    {
        QVERIFY(startSim(20));
        Broker broker;
        QVERIFY(broker.start(tmp.path(), FreePort()));
        Subscriber sub;
        QVERIFY(sub.start(broker.port()));
        const QString out = tmp.filePath(QStringLiteral("kill"));
        const QStringList args = {QStringLiteral("poll"), QStringLiteral("--site"), tmp.filePath(QStringLiteral("site.csv")),
                                  QStringLiteral("--port"), gateway, QStringLiteral("--interval"), QStringLiteral("1s"),
                                  QStringLiteral("--out"), out, QStringLiteral("--mqtt"),
                                  QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), QStringLiteral("--name"), QStringLiteral("k")};
        QProcess poll;
        poll.start(Exe("tessam-cli"), args);
        QVERIFY(poll.waitForStarted(5000));
        auto lines = [&] {
            int n = 0;
            QHash<QString, QList<QByteArray>> files;
            QString why;
            ReadFiles(out, &files, &why);
            for (const auto &l : files)
                n += int(l.size());
            return n;
        };
        // In the second cycle, while lines are being written.
        QVERIFY(QTest::qWaitFor([&] { return lines() >= 27; }, 60000));
        poll.kill(); // SIGKILL
        QVERIFY(poll.waitForFinished(5000));
        QHash<QString, QList<QByteArray>> files;
        QString why;
        QVERIFY2(ReadFiles(out, &files, &why), qPrintable(why));
        const int before = lines();
        QVERIFY(QTest::qWaitFor([&] { return sub.last(QStringLiteral("tessam/bridge/k/availability")) == "offline"; }, 10000));

        QProcess again;
        again.start(Exe("tessam-cli"), QStringList(args) << QStringLiteral("--duration") << QStringLiteral("3s"));
        QVERIFY(again.waitForFinished(60000));
        QCOMPARE(again.exitCode(), 0);
        QVERIFY2(ReadFiles(out, &files, &why), qPrintable(why));
        QVERIFY(lines() > before);
        QCOMPARE(sub.last(QStringLiteral("tessam/bridge/k/availability")), QByteArray("offline"));
    }

    // The broker comes later and goes away for a while: the poll connects and
    // reconnects by itself.
    void reconnect()
    {
        QVERIFY(startSim(3));
        const quint16 port = FreePort();
        QProcess poll;
        poll.start(Exe("tessam-cli"), {QStringLiteral("poll"), QStringLiteral("--site"), tmp.filePath(QStringLiteral("site.csv")),
                                       QStringLiteral("--port"), gateway, QStringLiteral("--interval"), QStringLiteral("1s"),
                                       QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1").arg(port),
                                       QStringLiteral("--name"), QStringLiteral("r")});
        QVERIFY(poll.waitForStarted(5000));
        QTest::qWait(1500);
        {
            Broker broker;
            QVERIFY(broker.start(tmp.path(), port));
            Subscriber sub;
            QVERIFY(sub.start(port));
            QVERIFY(QTest::qWaitFor([&] { return !sub.on(QStringLiteral("tessam/10000001/state")).isEmpty(); }, 30000));
            broker.stop();
        }
        QTest::qWait(1000);
        Broker broker;
        QVERIFY(broker.start(tmp.path(), port));
        Subscriber sub;
        QVERIFY(sub.start(port));
        // Only a new connection publishes "online" again; a state follows.
        sub.messages.clear();
        QVERIFY(QTest::qWaitFor([&] { return !sub.on(QStringLiteral("tessam/10000002/state")).isEmpty(); }, 30000));
        poll.terminate();
        QVERIFY(poll.waitForFinished(15000));
        const QString log = QString::fromLocal8Bit(poll.readAllStandardError());
        QVERIFY2(log.count(QLatin1String("MQTT connected to 127.0.0.1:")) >= 2, qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("trying again")), qPrintable(log));
    }

    // TLS with user and password from the settings file; the password is
    // never in the output, also when the broker refuses it.
    void tlsAndPassword()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        const QString passwd = QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd"));
        if (openssl.isEmpty() || passwd.isEmpty())
            QSKIP("openssl or mosquitto_passwd missing");
        QVERIFY(startSim(2));
        const QString d = tmp.path();
        auto run = [&](const QString &prog, const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(d);
            p.start(prog, args);
            return p.waitForFinished(30000) && p.exitCode() == 0;
        };
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        QVERIFY(run(openssl, QStringList{"req", "-x509", "-days", "2", "-subj", "/CN=Tessam test CA", "-keyout", "ca.key", "-out", "ca.crt"} + ec));
        QVERIFY(run(openssl, QStringList{"req", "-subj", "/CN=localhost", "-keyout", "server.key", "-out", "server.csr"} + ec));
        QFile ext(tmp.filePath(QStringLiteral("ext.cnf")));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        QVERIFY(run(openssl, {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                              "-days", "2", "-extfile", "ext.cnf", "-out", "server.crt"}));
        const QString secret = QStringLiteral("Sup3r$ecret=pw");
        QVERIFY(run(passwd, {"-b", "-c", "pw.txt", "tessam", secret}));
        Broker broker;
        QVERIFY(broker.start(d, FreePort(),
                             QStringLiteral("allow_anonymous false\npassword_file %1/pw.txt\ncafile %1/ca.crt\ncertfile %1/server.crt\nkeyfile %1/server.key\n").arg(d)));
        TMqttClient::Options o;
        o.host = QStringLiteral("localhost");
        o.tls = true;
        o.caFile = tmp.filePath(QStringLiteral("ca.crt"));
        o.user = QStringLiteral("tessam");
        o.password = secret;
        Subscriber sub;
        QVERIFY(sub.start(broker.port(), o));

        auto poll = [&](const QString &password) {
            QFile conf(tmp.filePath(QStringLiteral("bus-tls.conf")));
            conf.open(QIODevice::WriteOnly);
            conf.write(QStringLiteral("[poll]\nsite=site.csv\ninterval=1s\n[mqtt]\nurl=mqtts://localhost:%1\nuser=tessam\npassword=%2\ncafile=ca.crt\n")
                           .arg(broker.port())
                           .arg(password)
                           .toUtf8());
            conf.close();
            QProcess p;
            p.start(Exe("tessam-cli"), {QStringLiteral("poll"), QStringLiteral("--config"), conf.fileName(), QStringLiteral("--port"),
                                        gateway, QStringLiteral("--duration"), QStringLiteral("4s")});
            p.waitForFinished(60000);
            return QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
        };
        const QString good = poll(secret);
        QVERIFY2(!good.contains(QLatin1String("Sup3r")), qPrintable(good));
        QVERIFY2(good.contains(QStringLiteral("MQTT connected to localhost:%1 (TLS) as tessam").arg(int(broker.port()))), qPrintable(good));
        QVERIFY2(good.contains(QLatin1String("can be read by every user")), qPrintable(good));
        QVERIFY(QTest::qWaitFor([&] { return !sub.on(QStringLiteral("tessam/10000001/state")).isEmpty(); }, 5000));
        QCOMPARE(sub.last(QStringLiteral("tessam/bridge/bus-tls/availability")), QByteArray("offline"));

        const QString bad = poll(QStringLiteral("Wr0ngSup3r"));
        QVERIFY2(!bad.contains(QLatin1String("Sup3r")), qPrintable(bad));
        QVERIFY2(bad.contains(QLatin1String("the broker refused the connection")), qPrintable(bad));
    }
};

QTEST_GUILESS_MAIN(TestPollE2E)
#include "tst_poll_e2e.moc"
