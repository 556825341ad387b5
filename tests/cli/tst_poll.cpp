// tessam-cli poll without bus or broker: durations, settings, MQTT URLs, the
// JSON Lines line and its durable append, record topics, Home Assistant
// discovery and the failure count.
#include "cli/poll.h"
#include "mbus/export.h"
#include "mbus/telegram.h"
#include "support/hadiscovery.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace cli::poll;

namespace {

// A heat meter telegram from CI 72 on, laid out by hand: ID 12345678,
// manufacturer ABC, version 1, medium 04 (heat, outlet), then
//   04 06 .. energy 12345 kWh        04 13 .. volume 678.901 m³
//   44 06 .. energy at storage 1     84 10 06 .. energy, tariff 1
//   04 06 .. energy again            14 2B .. maximum power
//   02 5B 50 00 flow 80 °C           02 5F 3C 00 return 60 °C
//   02 63 14 00 difference 20 K      04 3B 10 27 00 00 flow 10 m³/h
//   04 2B DC 05 00 00 power 1500 W   0F 01 02 manufacturer data
QByteArray HeatTelegram()
{
    return QByteArray::fromHex("72 78563412 4304 01 04 00 00 0000"
                               "04 06 39300000"
                               "04 13 F55B0A00"
                               "44 06 10270000"
                               "84 10 06 20030000"
                               "04 06 01000000"
                               "14 2B 70170000"
                               "02 5B 5000"
                               "02 5F 3C00"
                               "02 63 1400"
                               "04 3B 10270000"
                               "04 2B DC050000"
                               "0F 01 02");
}

} // namespace

class TestPoll : public QObject {
    Q_OBJECT
private slots:
    void duration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms"); // -1: refused
        QTest::newRow("plain seconds") << "900" << qint64(900000);
        QTest::newRow("seconds") << "90s" << qint64(90000);
        QTest::newRow("minutes") << "15m" << qint64(900000);
        QTest::newRow("hours") << "1h" << qint64(3600000);
        QTest::newRow("milliseconds") << "1500ms" << qint64(1500);
        QTest::newRow("upper case, blanks") << " 5 S " << qint64(5000);
        QTest::newRow("below a second") << "500ms" << qint64(-1);
        QTest::newRow("zero") << "0" << qint64(-1);
        QTest::newRow("negative") << "-5m" << qint64(-1);
        QTest::newRow("unit only") << "m" << qint64(-1);
        QTest::newRow("two units") << "1h30m" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void duration()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto got = ParseDuration(text);
        QCOMPARE(got.value_or(-1), ms);
    }

    void settings()
    {
        const QString text = QStringLiteral("# bus 1\n[poll]\nsite = site.csv\nport=tcp://gw:10001\nbaud=9600\ninterval=5m\n"
                                            "out=/var/lib/x\nretries=2\ntimeout=100\nfailreport=5\nname=bus1\n"
                                            "; broker\n[MQTT]\nurl=mqtts://broker:8883\nuser=tessam\npassword= a=b;c \n"
                                            "cafile=ca.pem\nprefix=meters\ndiscovery=\n");
        Config c;
        QString error;
        QVERIFY2(ParseSettings(text, &c, &error), qPrintable(error));
        QCOMPARE(c.site, QStringLiteral("site.csv"));
        QCOMPARE(c.port, QStringLiteral("tcp://gw:10001"));
        QCOMPARE(c.baud, 9600);
        QCOMPARE(c.intervalMs, qint64(300000));
        QCOMPARE(c.out, QStringLiteral("/var/lib/x"));
        QCOMPARE(c.retries, 2);
        QCOMPARE(c.timeoutMs, 100);
        QCOMPARE(c.failReport, 5);
        QCOMPARE(c.name, QStringLiteral("bus1"));
        QCOMPARE(c.mqttUrl, QStringLiteral("mqtts://broker:8883"));
        QCOMPARE(c.mqttUser, QStringLiteral("tessam"));
        QCOMPARE(c.mqttPassword, QStringLiteral("a=b;c")); // everything after the first '='
        QCOMPARE(c.caFile, QStringLiteral("ca.pem"));
        QCOMPARE(c.prefix, QStringLiteral("meters"));
        QVERIFY(c.discoveryPrefix.isEmpty());
    }

    void settingsErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("outside a section") << "site=a.csv\n" << "line 1: key outside a section ([poll] or [mqtt])";
        QTest::newRow("unknown section") << "[data]\n" << "line 1: unknown section [data] (known: [poll], [mqtt])";
        QTest::newRow("unknown key") << "[poll]\nsite=a\nspeed=3\n" << "line 3: unknown key speed in [poll]";
        QTest::newRow("bad interval") << "[poll]\ninterval=soon\n" << "line 2: interval must be a time such as 15m, 900s or 1h (at least 1 s)";
        QTest::newRow("retries") << "[poll]\nretries=0\n" << "line 2: retries must be 1..9";
        QTest::newRow("not key=value") << "[mqtt]\npassword\n" << "line 2: not key=value";
        QTest::newRow("prefix with a wildcard") << "[mqtt]\nprefix=a/#\n" << "line 2: prefix must be letters, digits, - or _";
        QTest::newRow("key after the password") << "[mqtt]\npassword=Geheim99\npasword=Geheim99\n" << "line 3: unknown key pasword in [mqtt]";
    }
    void settingsErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        Config c;
        QString got;
        QVERIFY(!ParseSettings(text, &c, &got));
        QCOMPARE(got, error);
        QVERIFY(!got.contains(QLatin1String("Geheim99")));
    }

    void mqttUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("user");
        QTest::newRow("plain") << "mqtt://broker" << true << "broker" << 1883 << false << "";
        QTest::newRow("tls default port") << "mqtts://broker.example.net" << true << "broker.example.net" << 8883 << true << "";
        QTest::newRow("user and port") << "mqtt://tessam@127.0.0.1:1884" << true << "127.0.0.1" << 1884 << false << "tessam";
        QTest::newRow("password refused") << "mqtt://tessam:Geheim99@broker" << false << "" << 0 << false << "";
        QTest::newRow("other scheme") << "http://broker" << false << "" << 0 << false << "";
        QTest::newRow("no host") << "mqtt://" << false << "" << 0 << false << "";
        QTest::newRow("path") << "mqtt://broker/x" << false << "" << 0 << false << "";
    }
    void mqttUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        MqttUrl u;
        QString error;
        QCOMPARE(ParseMqttUrl(url, &u, &error), ok);
        QVERIFY(!error.contains(QLatin1String("Geheim99")));
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QTEST(u.host, "host");
        QTEST(u.port, "port");
        QTEST(u.tls, "tls");
        QTEST(u.user, "user");
    }

    // One line, the read --json content after the time, values unchanged.
    void readoutLine()
    {
        const QList<mbus::Telegram> readout = {mbus::Decode(HeatTelegram())};
        QVERIFY2(readout.first().error.isEmpty(), qPrintable(readout.first().error));
        const QDateTime time(QDate(2026, 3, 1), QTime(10, 15, 30, 250), Qt::OffsetFromUTC, 3600);
        const QByteArray line = ReadoutLine(time, readout);
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.startsWith("{\"time\":\"2026-03-01T10:15:30.250+01:00\",\"header\":{"));
        QJsonParseError pe;
        QJsonObject o = QJsonDocument::fromJson(line, &pe).object();
        QCOMPARE(pe.error, QJsonParseError::NoError);
        o.remove(QStringLiteral("time"));
        const QJsonObject read = QJsonDocument::fromJson(mbus::ToJson(readout).toUtf8()).object();
        QCOMPARE(o, read);
        QCOMPARE(o.value("header").toObject().value("id").toString(), QStringLiteral("12345678"));
        QCOMPARE(o.value("records").toArray().first().toObject().value("value").toDouble(), 12345000.0);
        QCOMPARE(DayFileName(QStringLiteral("12345678"), time.date()), QStringLiteral("12345678_2026-03-01.jsonl"));
        QCOMPARE(DayFileName(QStringLiteral("../x"), time.date()), QStringLiteral("___x_2026-03-01.jsonl"));
    }

    void appendLine_data()
    {
        QTest::addColumn<QByteArray>("before");   // file content before; "-" no file
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<qint64>("dropped");
        QTest::newRow("new file") << QByteArray("-") << QByteArray("{\"n\":3}\n") << qint64(0);
        QTest::newRow("whole lines") << QByteArray("{\"n\":1}\n{\"n\":2}\n") << QByteArray("{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n") << qint64(0);
        QTest::newRow("last line cut off") << QByteArray("{\"n\":1}\n{\"n\"") << QByteArray("{\"n\":1}\n{\"n\":3}\n") << qint64(4);
        QTest::newRow("only a cut-off line") << QByteArray("{\"n\":1") << QByteArray("{\"n\":3}\n") << qint64(6);
        QTest::newRow("empty file") << QByteArray("") << QByteArray("{\"n\":3}\n") << qint64(0);
        QByteArray big(10000, 'x');
        QTest::newRow("cut-off line longer than a read") << QByteArray("{\"n\":1}\n") + big
                                                         << QByteArray("{\"n\":1}\n{\"n\":3}\n") << qint64(10000);
    }
    void appendLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(qint64, dropped);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("12345678_2026-03-01.jsonl"));
        if (before != "-") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        QString error;
        qint64 got = -1;
        QVERIFY2(AppendLine(path, "{\"n\":3}\n", &error, &got), qPrintable(error));
        QCOMPARE(got, dropped);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), after);
    }
    void appendLineError()
    {
        QString error;
        QVERIFY(!AppendLine(QStringLiteral("/nonexistent-folder/x.jsonl"), "{}\n", &error));
        QVERIFY(error.startsWith(QLatin1String("cannot open /nonexistent-folder/x.jsonl: ")));
    }

    void recordKeys()
    {
        const QList<mbus::Telegram> readout = {mbus::Decode(HeatTelegram())};
        QStringList keys;
        for (const RecordKey &k : RecordKeys(readout))
            keys << k.key;
        QCOMPARE(keys, QStringList({"energy", "volume", "energy_storage1", "energy_tariff1", "energy_2", "power_maximum",
                                    "flow_temperature", "return_temperature", "temperature_difference", "volume_flow",
                                    "power", "manufacturer_specific"}));
        // Keys stay apart over the telegrams of one readout.
        const QList<mbus::Telegram> two = {mbus::Decode(HeatTelegram()), mbus::Decode(HeatTelegram())};
        QSet<QString> unique;
        for (const RecordKey &k : RecordKeys(two))
            unique << k.key;
        QCOMPARE(unique.size(), 24);
        const QByteArray payload = RecordPayload(QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC), *RecordKeys(readout).first().record);
        const QJsonObject o = QJsonDocument::fromJson(payload).object();
        QCOMPARE(o.value("time").toString(), QStringLiteral("2026-03-01T10:00:00.000Z"));
        QCOMPARE(o.value("value").toDouble(), 12345000.0);
        QCOMPARE(o.value("unit").toString(), QStringLiteral("Wh"));
    }

    // The main records get a discovery message each, valid for Home Assistant.
    void discovery()
    {
        const QList<mbus::Telegram> readout = {mbus::Decode(HeatTelegram())};
        Topics t{QStringLiteral("tessam"), QStringLiteral("homeassistant"), QStringLiteral("bus1")};
        const MeterIdentity m{QStringLiteral("12345678"), QStringLiteral("ABC"), 1, 4, QStringLiteral("Heat (outlet)")};
        const QList<DiscoveryMessage> msgs = Discovery(t, m, readout);
        QHash<QString, QJsonObject> byKey;
        QSet<QString> uniqueIds;
        for (const DiscoveryMessage &d : msgs) {
            const QString why = CheckSensorDiscovery(d.topic, d.payload);
            QVERIFY2(why.isEmpty(), qPrintable(d.topic + QStringLiteral(": ") + why));
            const QJsonObject o = QJsonDocument::fromJson(d.payload).object();
            uniqueIds << o.value("unique_id").toString();
            byKey.insert(d.topic.section(QLatin1Char('/'), 3, 3), o);
        }
        QCOMPARE(uniqueIds.size(), msgs.size());
        QStringList keys = byKey.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"energy", "energy_2", "energy_tariff1", "flow_temperature", "power", "return_temperature",
                                    "temperature_difference", "volume", "volume_flow"}));
        auto check = [&](const char *key, const char *cls, const char *stateClass, const char *unit) {
            const QJsonObject o = byKey.value(QString::fromLatin1(key));
            QCOMPARE(o.value("device_class").toString(), QString::fromUtf8(cls));
            QCOMPARE(o.value("state_class").toString(), QString::fromUtf8(stateClass));
            QCOMPARE(o.value("unit_of_measurement").toString(), QString::fromUtf8(unit));
        };
        check("energy", "energy", "total_increasing", "Wh");
        check("volume", "water", "total_increasing", "m³");
        check("power", "power", "measurement", "W");
        check("volume_flow", "volume_flow_rate", "measurement", "m³/h");
        check("flow_temperature", "temperature", "measurement", "°C");
        check("temperature_difference", "", "measurement", "K");
        QVERIFY(!byKey.value("temperature_difference").contains("device_class"));
        const QJsonObject e = byKey.value("energy");
        QCOMPARE(msgs.first().topic, QStringLiteral("homeassistant/sensor/tessam_12345678_ABC/energy/config"));
        QCOMPARE(e.value("state_topic").toString(), QStringLiteral("tessam/12345678/record/energy"));
        QCOMPARE(e.value("unique_id").toString(), QStringLiteral("tessam_12345678_ABC_energy"));
        QCOMPARE(e.value("value_template").toString(), QStringLiteral("{{ value_json.value }}"));
        QCOMPARE(e.value("device").toObject().value("identifiers").toArray().first().toString(), QStringLiteral("tessam_12345678_ABC"));
        QCOMPARE(e.value("device").toObject().value("manufacturer").toString(), QStringLiteral("ABC"));
        const QJsonArray av = e.value("availability").toArray();
        QCOMPARE(av.size(), 2);
        QCOMPARE(av.at(0).toObject().value("topic").toString(), QStringLiteral("tessam/bridge/bus1/availability"));
        QCOMPARE(av.at(1).toObject().value("topic").toString(), QStringLiteral("tessam/12345678/availability"));
        QCOMPARE(e.value("availability_mode").toString(), QStringLiteral("all"));

        // A gas meter's volume is gas; no discovery prefix, no messages.
        const MeterIdentity gas{QStringLiteral("87654321"), QStringLiteral("ABC"), 1, 3, QStringLiteral("Gas")};
        for (const DiscoveryMessage &d : Discovery(t, gas, readout))
            if (d.topic.endsWith(QLatin1String("/volume/config")))
                QCOMPARE(QJsonDocument::fromJson(d.payload).object().value("device_class").toString(), QStringLiteral("gas"));
        t.discoveryPrefix.clear();
        QVERIFY(Discovery(t, m, readout).isEmpty());
    }

    // The checker itself refuses what Home Assistant refuses.
    void discoveryChecker_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("error");
        const QByteArray dev = R"("device":{"identifiers":["x"]})";
        QTest::newRow("valid") << "homeassistant/sensor/n/o/config"
                               << QByteArray(R"({"state_topic":"a/b","unique_id":"u","unit_of_measurement":"Wh","device_class":"energy","state_class":"total_increasing",)" + dev + "}")
                               << "";
        QTest::newRow("bad topic") << "homeassistant/sensor/n/o/state"
                                   << QByteArray("{}") << "topic homeassistant/sensor/n/o/state is not <prefix>/sensor/[<node_id>/]<object_id>/config";
        QTest::newRow("no device") << "homeassistant/sensor/o/config"
                                   << QByteArray(R"({"state_topic":"a","unique_id":"u","unit_of_measurement":"W","state_class":"measurement"})")
                                   << "device missing (needed with unique_id to group the entities)";
        QTest::newRow("energy in W") << "homeassistant/sensor/o/config"
                                     << QByteArray(R"({"state_topic":"a","unique_id":"u","unit_of_measurement":"W","device_class":"energy","state_class":"total_increasing",)" + dev + "}")
                                     << "unit W is not accepted for device_class energy";
        QTest::newRow("energy as measurement") << "homeassistant/sensor/o/config"
                                               << QByteArray(R"({"state_topic":"a","unique_id":"u","unit_of_measurement":"Wh","device_class":"energy","state_class":"measurement",)" + dev + "}")
                                               << "device_class energy needs state_class total or total_increasing";
    }
    void discoveryChecker()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QTEST(CheckSensorDiscovery(topic, payload), "error");
    }

    void failureCount_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("outcomes"); // F failed, S succeeded
        QTest::addColumn<QString>("events");   // - none, R report, B back (recovered)
        QTest::newRow("three in a row") << 3 << "FFFFFS" << "--R--B";
        QTest::newRow("interrupted runs") << 3 << "FFSFFSFFF" << "--------R";
        QTest::newRow("limit 1, every other") << 1 << "SFSFS" << "-RBRB";
        QTest::newRow("reported once, then back") << 2 << "FFFFSFF" << "-R--B-R";
    }
    void failureCount()
    {
        QFETCH(int, limit);
        QFETCH(QString, outcomes);
        QFETCH(QString, events);
        FailureCount c(limit);
        QString got;
        for (QChar o : outcomes) {
            const FailureCount::Event e = o == QLatin1Char('F') ? c.failed() : c.succeeded();
            got += e == FailureCount::Event::Report ? QLatin1Char('R') : e == FailureCount::Event::Recovered ? QLatin1Char('B') : QLatin1Char('-');
        }
        QCOMPARE(got, events);
    }
};

QTEST_GUILESS_MAIN(TestPoll)
#include "tst_poll.moc"
