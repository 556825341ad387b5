// Commissioning through a gateway with latency: the simulator on loopback TCP
// (answers paced at 2400 bit/s) delaying every answer as a TCP gateway does,
// the scanner with the auto time-out learning that delay from the answers.
//  (a) primary scan 0..250 at 2400 bit/s, five devices, gateway latency
//      150 ms and then 300 ms, each with 50 ms jitter: devices found, the
//      measured delay, and the wall time against the EN 13757-2 bound with
//      the measured delay added to each window
//        251 x (REQ_UD2 frame + 330 bit times + 50 ms + measured delay) + each answer frame
//      (target at most 1.15 x);
//  (b) secondary search of 20 devices with random IDs (some with A-E) behind
//      a 300 ms gateway (jitter 50 ms).
// Usage: bench_gateway [seed]   (random IDs and jitter, default 13757)
#include "link/linedelay.h"
#include "link/mb_sio.h"
#include "shell/core/busscan.h"
#include "sim/bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <cstdio>

namespace {

constexpr int kBaud = 2400;

sim::Device *Add(sim::Bus &bus, const QString &text)
{
    QString error;
    sim::Device *d = bus.addDevice(text, &error);
    if (!d) {
        std::fprintf(stderr, "bench_gateway: %s\n", qPrintable(error));
        std::exit(1);
    }
    return d;
}

bool Open(sim::Bus &bus, TMB_Sio &link)
{
    QString error;
    const quint16 port = bus.listenTcp(0, &error);
    if (!port) {
        std::fprintf(stderr, "bench_gateway: %s\n", qPrintable(error));
        return false;
    }
    link.SetDeviceName(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    link.SetBaudrate(br2400);
    return true;
}

int PrimaryScan(int latency, quint32 seed)
{
    sim::Bus bus;
    bus.pace = true;
    bus.defaultBaud = kBaud;
    bus.latency = {latency, 50, seed};
    for (int a : {3, 60, 125, 190, 250})
        Add(bus, QStringLiteral("en13757:address=%1,id=%2").arg(a).arg(a, 8, 10, QLatin1Char('0')));
    TMB_Sio link;
    if (!Open(bus, link))
        return 1;
    TBusScanner scan(link);
    scan.AutoTimeout = true;
    QElapsedTimer clock;
    clock.start();
    const bool ok = scan.ScanPrimary(0, 250);
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const int measured = scan.Delay().EstimateMs();
    double frames = 0;
    int answers = 0;
    for (const sim::LogEntry &e : bus.log())
        if (!e.fromMaster && !e.bytes.isEmpty()) {
            frames += TLineDelay::FrameMs(int(e.bytes.size()), kBaud) / 1000.0;
            ++answers;
        }
    const double window = double(TBusScanner::AnswerWindowMs(kBaud, 5, 0)) / 1000.0;
    const double bound = 251.0 * (window + measured / 1000.0) + frames;
    std::printf("Primary scan 0..250, %d bit/s, gateway latency %d ms +- 50 ms, 5 devices, --timeout auto\n", kBaud,
                latency);
    std::printf("  devices found          %lld of 5%s\n", static_cast<long long>(scan.Found().size()),
                ok ? "" : " (scan failed)");
    std::printf("  measured line delay    %d ms (90th percentile; max %d ms)\n", measured, scan.Delay().MaxMs());
    std::printf("  final extra time       %d ms\n", scan.CurrentExtraMs());
    std::printf("  requests sent          %d\n", scan.RequestsSent());
    std::printf("  wall time              %.2f s\n", wall);
    std::printf("  bound                  %.2f s (251 x (%.0f ms + %d ms) + %d answer frames)\n", bound,
                window * 1000, measured, answers);
    std::printf("  ratio                  %.3f x the bound (target <= 1.15)\n", wall / bound);
    for (const QString &w : scan.Warnings())
        std::printf("  warning: %s\n", qPrintable(w));
    return ok && scan.Found().size() == 5 && wall / bound <= 1.15 ? 0 : 1;
}

int SecondarySearch(quint32 seed)
{
    sim::Bus bus;
    bus.pace = true;
    bus.defaultBaud = kBaud;
    bus.latency = {300, 50, seed};
    QRandomGenerator rng(seed);
    QSet<QString> ids;
    while (ids.size() < 20) {
        QString id;
        const bool hex = ids.size() % 4 == 3;
        for (int i = 0; i < 8; ++i)
            id += QStringLiteral("0123456789ABCDE").at(int(rng.bounded(hex ? 15 : 10)));
        if (ids.contains(id))
            continue;
        ids.insert(id);
        Add(bus, QStringLiteral("en13757:address=0,id=%1,energy=%2").arg(id).arg(rng.bounded(1, 999999)));
    }
    TMB_Sio link;
    if (!Open(bus, link))
        return 1;
    TBusScanner scan(link);
    scan.AutoTimeout = true;
    QElapsedTimer clock;
    clock.start();
    const bool ok = scan.SearchSecondary();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    int found = 0;
    for (const TFoundDevice &d : scan.Found())
        found += ids.contains(d.id) ? 1 : 0;
    std::printf("Secondary search, %d bit/s, gateway latency 300 ms +- 50 ms, 20 devices with random IDs (seed %u)\n",
                kBaud, seed);
    std::printf("  devices found          %d of 20%s\n", found, ok ? "" : " (search failed)");
    std::printf("  reported, not on bus   %lld\n", static_cast<long long>(scan.Found().size() - found));
    std::printf("  selections sent        %d\n", scan.SelectionsSent());
    std::printf("  measured line delay    %d ms\n", scan.Delay().EstimateMs());
    std::printf("  wall time              %.2f s\n", wall);
    for (const QString &w : scan.Warnings())
        std::printf("  warning: %s\n", qPrintable(w));
    return ok && found == 20 && scan.Found().size() == 20 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const quint32 seed = argc > 1 ? quint32(QByteArray(argv[1]).toUInt()) : 13757u;
    int rc = PrimaryScan(150, seed);
    std::printf("\n");
    rc |= PrimaryScan(300, seed);
    std::printf("\n");
    rc |= SecondarySearch(seed);
    return rc;
}
