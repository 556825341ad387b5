// Slow lines, baud rates and bus diagnostics against the simulated bus on the
// in-memory line: the line's delay, --timeout auto through a gateway with
// latency, finding a meter's rate, scanning at several rates, the line report.
#include "link/linedelay.h"
#include "link/mb_sio.h"
#include "link/memport.h"
#include "shell/core/busscan.h"
#include "shell/core/linecheck.h"
#include "sim/bus.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace {

int g_lineNo = 0;

TVaBaudrate RateEnum(int baud)
{
    switch (baud) {
    case 300: return br300;
    case 9600: return br9600;
    case 38400: return br38400;
    default: return br2400;
    }
}

// A simulated bus on the in-memory line, devices at their own rates.
struct Line {
    sim::Bus bus;
    TMB_Sio link;
    explicit Line(const QStringList &devices, int linkBaud = 38400)
    {
        for (const QString &d : devices) {
            QString error;
            if (!bus.addDevice(d, &error))
                qFatal("%s", qPrintable(error));
        }
        link.ClosePauseMs = 0;
        link.SetBaudrate(RateEnum(linkBaud));
        const QString name = QStringLiteral("diag%1").arg(++g_lineNo);
        bus.publishMem(name);
        link.SetDeviceName(QStringLiteral("mem:") + name);
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const sim::LogEntry &e : bus.log())
            n += e.fromMaster && e.note.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

QString Joined(const QStringList &findings) { return findings.join(QLatin1Char('\n')); }

} // namespace

class TstLinkDiag : public QObject {
    Q_OBJECT

private slots:
    void percentile_data()
    {
        QTest::addColumn<QList<int>>("samples");
        QTest::addColumn<int>("estimate");
        QTest::addColumn<int>("max");
        QTest::newRow("none") << QList<int>{} << 0 << 0;
        QTest::newRow("one") << QList<int>{120} << 120 << 120;
        // Ten samples: the 9th smallest; one outlier does not count.
        QTest::newRow("outlier") << QList<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, 900} << 108 << 900;
        // Only the last 16 samples count.
        QTest::newRow("window") << (QList<int>(10, 500) + QList<int>(16, 50)) << 50 << 50;
        QTest::newRow("negative") << QList<int>{-5} << 0 << 0;
    }
    void percentile()
    {
        QFETCH(QList<int>, samples);
        QFETCH(int, estimate);
        QFETCH(int, max);
        TLineDelay d;
        for (int s : samples)
            d.Add(s);
        QCOMPARE(d.EstimateMs(), estimate);
        QCOMPARE(d.MaxMs(), max);
    }

    // The link measures the delay of a gateway from its answers, beyond the
    // frames' own time, and reports each new estimate.
    void linkMeasuresLineDelay()
    {
        Line line({QStringLiteral("en13757:address=5,baud=38400")});
        line.bus.latency.ms = 200;
        line.link.SetCommandDelay(0);
        line.link.SetKeepOpen(true);
        line.link.SetTimeout(1000);
        QSignalSpy changed(&line.link, &TMB_Sio::lineDelayChanged);
        QCOMPARE(line.link.LineDelayMs(), 0);
        line.link.ReqUD2(5);
        QCOMPARE(int(line.link.Status()), 0);
        QCOMPARE(changed.count(), 1);
        QVERIFY2(line.link.LineDelayMs() >= 195, qPrintable(QString::number(line.link.LineDelayMs())));
        QVERIFY(line.link.LineDelayMs() < 1200);
        line.link.Close();
    }

    // Through a gateway whose answers come 300 ms late (give or take 50 ms):
    // auto finds every device, and after the first answer the windows shrink
    // from the generous start to the delay and a margin. A fixed window is
    // too short: the late answers come in later addresses' windows, where
    // they are told by their A field, listed at their own address and warned
    // about, never listed at the wrong address.
    void gatewayScan_data()
    {
        QTest::addColumn<bool>("autoTimeout");
        QTest::newRow("auto") << true;
        QTest::newRow("fixed 0 ms") << false;
    }
    void gatewayScan()
    {
        QFETCH(bool, autoTimeout);
        Line line({QStringLiteral("en13757:address=1,id=00000001,baud=38400"),
                   QStringLiteral("en13757:address=4,id=00000004,baud=38400"),
                   QStringLiteral("en13757:address=9,id=00000009,baud=38400")});
        line.bus.latency = {300, 50, 7};
        TBusScanner scan(line.link);
        scan.AutoTimeout = autoTimeout;
        QVERIFY(scan.ScanPrimary(0, 9));
        for (const TFoundDevice &d : scan.Found()) {
            QVERIFY2(!d.collision, qPrintable(QString::number(d.address)));
            QCOMPARE(d.id, QStringLiteral("0000000%1").arg(d.address));
        }
        if (autoTimeout) {
            QCOMPARE(scan.Found().size(), 3);
            QCOMPARE(line.count(QStringLiteral("REQ_UD2")), 10); // nothing asked twice
            QVERIFY2(scan.Warnings().isEmpty(), qPrintable(scan.Warnings().join(QLatin1Char('\n'))));
            QVERIFY(scan.Delay().Count() >= 3);
            QVERIFY2(scan.CurrentExtraMs() >= 250 && scan.CurrentExtraMs() < scan.AutoStartMs,
                     qPrintable(QString::number(scan.CurrentExtraMs())));
            const TLineReport r = scan.LineReport();
            QCOMPARE(r.answered, 3);
            QCOMPARE(r.silent, 7);
            QVERIFY(r.delayMs >= 250);
        } else {
            QVERIFY(scan.Found().size() < 3);
            QVERIFY(!scan.Warnings().isEmpty());
            QVERIFY(scan.Warnings().first().contains(QStringLiteral("use a longer time-out")));
        }
    }

    // Auto with a start window too short for the gateway: the first late
    // answer widens the window and its address is asked again.
    void gatewayScanWidens()
    {
        Line line({QStringLiteral("en13757:address=2,id=00000002,baud=38400"),
                   QStringLiteral("en13757:address=12,id=00000012,baud=38400")});
        line.bus.latency = {250, 0, 1};
        TBusScanner scan(line.link);
        scan.AutoTimeout = true;
        scan.AutoStartMs = 20;
        QVERIFY(scan.ScanPrimary(0, 14));
        QCOMPARE(scan.Found().size(), 2);
        for (const TFoundDevice &d : scan.Found())
            QCOMPARE(d.id, QStringLiteral("%1").arg(d.address, 8, 10, QLatin1Char('0')));
        QVERIFY(scan.Warnings().join(QLatin1Char(' ')).contains(QStringLiteral("Address 2 answered")));
        QVERIFY(scan.CurrentExtraMs() >= 250);
    }

    // The secondary search through the same gateway finds every device.
    void gatewaySearch()
    {
        QStringList devices;
        const QStringList ids = {QStringLiteral("1234ABCD"), QStringLiteral("12345678"), QStringLiteral("9E000001"),
                                 QStringLiteral("00000042")};
        for (const QString &id : ids)
            devices << QStringLiteral("en13757:address=0,id=%1,baud=38400").arg(id);
        Line line(devices);
        line.bus.latency = {300, 50, 11};
        TBusScanner scan(line.link);
        scan.AutoTimeout = true;
        QVERIFY(scan.SearchSecondary());
        QStringList found;
        for (const TFoundDevice &d : scan.Found())
            found << d.id;
        found.sort();
        QStringList want = ids;
        want.sort();
        QCOMPARE(found, want);
    }

    // A meter is found at its own rate whichever it is; the rates are tried
    // in the order 2400, 9600, 300, ... and the search stops at the first answer.
    void findBaud_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("tried"); // REQ_UD2 sent: one per rate up to the right one
        QTest::newRow("300") << 300 << 3;
        QTest::newRow("2400") << 2400 << 1;
        QTest::newRow("9600") << 9600 << 2;
        QTest::newRow("38400") << 38400 << 7;
    }
    void findBaud()
    {
        QFETCH(int, baud);
        QFETCH(int, tried);
        Line line({QStringLiteral("en13757:address=7,id=77777777,baud=%1").arg(baud)}, 2400);
        TBusScanner scan(line.link);
        QCOMPARE(scan.FindBaud(7), baud);
        QCOMPARE(scan.Found().size(), 1);
        QCOMPARE(scan.Found().first().id, QStringLiteral("77777777"));
        QCOMPARE(scan.Found().first().baud, baud);
        // In the order 2400, 9600, 300, 1200, 4800, 19200, 38400, stopping at the answer.
        QCOMPARE(line.count(QStringLiteral("REQ_UD2")), tried);
        QCOMPARE(line.count(QStringLiteral("SND_NKE A=7")), tried);
        QVERIFY(!line.link.IsOpen());
    }

    void findBaudNone()
    {
        Line line({QStringLiteral("en13757:address=7,baud=9600")}, 2400);
        TBusScanner scan(line.link);
        QCOMPARE(scan.FindBaud(8, {2400, 9600}), 0);
        QVERIFY(scan.Found().isEmpty());
    }

    // A bus with devices at three rates: each is listed with its own rate.
    void scanSeveralRates()
    {
        Line line({QStringLiteral("en13757:address=1,id=00002400,baud=2400"),
                   QStringLiteral("en13757:address=2,id=00009600,baud=9600"),
                   QStringLiteral("en13757:address=3,id=00038400,baud=38400")});
        TBusScanner scan(line.link);
        QVERIFY(scan.ScanPrimaryRates(0, 4, {2400, 9600, 38400}));
        QCOMPARE(scan.Found().size(), 3);
        QMap<QString, int> rates;
        for (const TFoundDevice &d : scan.Found())
            rates[d.id] = d.baud;
        QCOMPARE(rates.value(QStringLiteral("00002400")), 2400);
        QCOMPARE(rates.value(QStringLiteral("00009600")), 9600);
        QCOMPARE(rates.value(QStringLiteral("00038400")), 38400);
        QCOMPARE(line.count(QStringLiteral("SND_NKE A=255")), 3);
    }

    // The line check tells each fault in words.
    void lineCheck_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("expected"); // a finding containing this
        QTest::addColumn<QString>("absent");   // no finding contains this
        const QStringList one = {QStringLiteral("en13757:address=5,baud=38400")};
        QTest::newRow("clean") << one << false << "none" << 5 << "No problems found." << "Noise";
        QTest::newRow("echo") << one << true << "none" << 5 << "Echo: the converter sends every request back (5 of 5)"
                              << "Collision";
        QTest::newRow("8N1") << one << false << "8n1" << 5 << "runs 8N1 instead of 8E1" << "Collision";
        QTest::newRow("babbling device") << one << false << "babble" << 5 << "A device babbles" << "8N1";
        QTest::newRow("noise bytes") << one << false << "noise" << 5 << "single stray" << "Collision";
        QTest::newRow("line held low") << one << false << "low" << 5 << "held low" << "babbles";
        QTest::newRow("collision")
            << QStringList{QStringLiteral("en13757:address=5,id=11111111,baud=38400"),
                           QStringLiteral("en13757:address=5,id=22222222,medium=7,energy=9,baud=38400")}
            << false << "none" << 5 << "Collision: 5 requests were answered by several devices" << "Noise";
        QTest::newRow("silent") << one << false << "none" << 6 << "No answer at all" << "Collision";
    }
    void lineCheck()
    {
        QFETCH(QStringList, devices);
        QFETCH(bool, echo);
        QFETCH(QString, fault);
        QFETCH(int, address);
        QFETCH(QString, expected);
        QFETCH(QString, absent);
        Line line(devices);
        line.bus.echo = echo;
        sim::LineFault f = sim::LineFault::None;
        QVERIFY(sim::LineFaultFromName(fault, &f));
        line.bus.setLineFault(f);
        TBusScanner scan(line.link);
        QVERIFY(scan.CheckLine(address, 5, 600));
        const TLineReport r = scan.LineReport();
        const QString findings = Joined(r.Findings());
        QVERIFY2(findings.contains(expected), qPrintable(findings));
        QVERIFY2(!findings.contains(absent), qPrintable(findings));
        QCOMPARE(r.requests, 5);
        QVERIFY(QJsonDocument::fromJson(r.ToJson().toUtf8()).isObject());
        QVERIFY(!line.link.IsOpen());
    }

    // One exchange at a time: the classification behind the report.
    void classify_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("collision");
        QTest::addColumn<bool>("noise");
        // A valid answer: 68 03 03 68 08 05 72 7F 16.
        const QByteArray ok = QByteArray::fromHex("680303680805727F16");
        QTest::newRow("answer") << ok << 0 << int(THeardKind::Answered) << false << false;
        QTest::newRow("echo and answer") << QByteArray::fromHex("107B058016") + ok << 0 << int(THeardKind::Answered)
                                         << false << false;
        QTest::newRow("silent") << QByteArray() << 0 << int(THeardKind::Silent) << false << false;
        QTest::newRow("echo only") << QByteArray::fromHex("107B058016") << 0 << int(THeardKind::Silent) << false << false;
        QTest::newRow("checksum broken") << QByteArray::fromHex("680303680805727E16") << 4 << int(THeardKind::Garbled)
                                         << true << false;
        QTest::newRow("length bytes differ") << QByteArray::fromHex("6803076808") << 0 << int(THeardKind::Garbled)
                                             << true << false;
        QTest::newRow("answer and more") << ok + QByteArray::fromHex("6803") << 0 << int(THeardKind::Garbled) << true
                                         << false;
        QTest::newRow("single stray byte") << QByteArray::fromHex("5B") << 0 << int(THeardKind::Garbled) << false << true;
        QTest::newRow("zeros") << QByteArray(6, '\0') << 8 << int(THeardKind::Garbled) << false << true;
        QTest::newRow("stray byte before answer") << QByteArray::fromHex("5B") + ok << 0 << int(THeardKind::Answered)
                                                  << false << true;
    }
    void classify()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, errors);
        QFETCH(int, kind);
        QFETCH(bool, collision);
        QFETCH(bool, noise);
        TExchangeRecord r;
        r.sent = QByteArray::fromHex("107B058016");
        r.raw = raw;
        r.errorMask = errors;
        r.firstByteMs = raw.isEmpty() ? -1 : 5;
        const TExchangeVerdict v = ClassifyExchange(r);
        QCOMPARE(int(v.kind), kind);
        QCOMPARE(v.collision, collision);
        QCOMPARE(v.noise, noise);
    }

    // Late answers are told, and by how much (beyond 330 bit times + 50 ms).
    void lateAnswerReported()
    {
        TExchangeRecord r;
        r.baud = 2400;
        r.sent = QByteArray::fromHex("107B058016");
        r.raw = QByteArray::fromHex("680303680805727F16");
        // Request 22.9 ms, first byte 4.6 ms, window 137.5 + 50 ms: 400 ms is 185 ms late.
        r.firstByteMs = 400;
        const TLineReport rep = Summarize({r});
        QCOMPARE(rep.late, 1);
        QVERIFY2(qAbs(rep.maxLateMs - 185) <= 1, qPrintable(QString::number(rep.maxLateMs)));
        QVERIFY(Joined(rep.Findings()).contains(QStringLiteral("up to %1 ms late").arg(rep.maxLateMs)));
    }
};

QTEST_MAIN(TstLinkDiag)
#include "tst_linkdiag.moc"
