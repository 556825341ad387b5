// Bus commissioning figures, on the simulator behind a pseudo-terminal with
// answers paced at 11 bits a character (as on a real line):
//  (a) primary scan 0..250 at 9600 bit/s with three devices, one of them
//      answering 70 ms late: wall time against the EN 13757-2 bound
//        251 x (REQ_UD2 frame time + 330 bit times + 50 ms) + each answer frame once,
//      and a check that no request went out while a device was still answering;
//  (b) secondary search of 20 devices with random IDs (some with hex digits
//      A-E) at 9600 bit/s: devices found, selections sent, wall time.
// Usage: bench_scan [seed]   (the seed of the random IDs, default 13757)
#include "link/mb_sio.h"
#include "shell/core/busscan.h"
#include "sim/bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <cstdio>

namespace {

constexpr int kBaud = 9600;

double FrameSeconds(qsizetype bytes) { return double(bytes) * 11.0 / kBaud; }

bool OpenLine(sim::Bus &bus, TMB_Sio &link)
{
    QString error;
    const QString pty = bus.openPty(&error);
    if (pty.isEmpty()) {
        std::fprintf(stderr, "bench_scan: %s\n", qPrintable(error));
        return false;
    }
    link.SetDeviceName(pty);
    link.SetBaudrate(br9600);
    return true;
}

sim::Device *Add(sim::Bus &bus, const QString &text)
{
    QString error;
    sim::Device *d = bus.addDevice(text, &error);
    if (!d) {
        std::fprintf(stderr, "bench_scan: %s\n", qPrintable(error));
        std::exit(1);
    }
    d->baud = kBaud;
    return d;
}

int PrimaryScan()
{
    sim::Bus bus;
    bus.pace = true;
    Add(bus, QStringLiteral("en13757:address=1,id=00000001"));
    Add(bus, QStringLiteral("en13757:address=125,id=00000125,delay=70"));
    Add(bus, QStringLiteral("en13757:address=250,id=00000250"));
    TMB_Sio link;
    if (!OpenLine(bus, link))
        return 1;
    TBusScanner scan(link);
    QElapsedTimer clock;
    clock.start();
    const bool ok = scan.ScanPrimary(0, 250);
    const double wall = double(clock.nsecsElapsed()) / 1e9;

    // The bound: every address once with its full answer window, plus each answer frame.
    double bound = 251.0 * (FrameSeconds(5) + 330.0 / kBaud + 0.050);
    // No request while an answer is on the line: an answer is on the line
    // from its log time plus the device's delay until its last character.
    int overlaps = 0;
    qint64 busyUntil = 0;
    int answers = 0;
    for (const sim::LogEntry &e : bus.log()) {
        const qint64 t = e.time.toMSecsSinceEpoch();
        if (e.fromMaster) {
            if (t < busyUntil)
                ++overlaps;
        } else if (!e.bytes.isEmpty()) {
            ++answers;
            bound += FrameSeconds(e.bytes.size());
            const int delay = e.note.contains(QLatin1String("from 125")) ? 70 : 0;
            busyUntil = t + delay + qint64(FrameSeconds(e.bytes.size()) * 1000.0);
        }
    }
    std::printf("Primary scan 0..250, %d bit/s, paced pty, 3 devices (one 70 ms late)\n", kBaud);
    std::printf("  devices found          %lld of 3%s\n", static_cast<long long>(scan.Found().size()),
                ok ? "" : " (scan failed)");
    std::printf("  requests sent          %d\n", scan.RequestsSent());
    std::printf("  wall time              %.2f s\n", wall);
    std::printf("  EN 13757-2 bound       %.2f s (251 windows + %d answer frames)\n", bound, answers);
    std::printf("  ratio                  %.3f x the bound (target <= 1.1)\n", wall / bound);
    std::printf("  requests sent while a device answered: %d\n", overlaps);
    return ok && scan.Found().size() == 3 && overlaps == 0 ? 0 : 1;
}

int SecondarySearch(quint32 seed)
{
    sim::Bus bus;
    bus.pace = true;
    QRandomGenerator rng(seed);
    QSet<QString> ids;
    int withHex = 0;
    while (ids.size() < 20) {
        QString id;
        // Every fourth device carries hex digits A-E somewhere in its ID.
        const bool hex = ids.size() % 4 == 3;
        for (int i = 0; i < 8; ++i)
            id += QStringLiteral("0123456789ABCDE").at(int(rng.bounded(hex ? 15 : 10)));
        if (ids.contains(id))
            continue;
        ids.insert(id);
        bool anyHex = false;
        for (QChar c : id)
            anyHex = anyHex || c > QLatin1Char('9');
        withHex += anyHex ? 1 : 0;
        // Meters on one bus: shared primary address 0, their own readings.
        Add(bus, QStringLiteral("en13757:address=0,id=%1,energy=%2").arg(id).arg(rng.bounded(1, 999999)));
    }
    TMB_Sio link;
    if (!OpenLine(bus, link))
        return 1;
    TBusScanner scan(link);
    QElapsedTimer clock;
    clock.start();
    const bool ok = scan.SearchSecondary();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    int found = 0;
    for (const TFoundDevice &d : scan.Found())
        found += ids.contains(d.id) ? 1 : 0;
    std::printf("Secondary search, %d bit/s, paced pty, 20 devices with random IDs (seed %u, %d with A-E)\n", kBaud,
                seed, withHex);
    std::printf("  devices found          %d of 20%s\n", found, ok ? "" : " (search failed)");
    std::printf("  reported, not on bus   %lld\n", static_cast<long long>(scan.Found().size() - found));
    std::printf("  selections sent        %d\n", scan.SelectionsSent());
    std::printf("  requests sent          %d\n", scan.RequestsSent());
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
    const int a = PrimaryScan();
    std::printf("\n");
    const int b = SecondarySearch(seed);
    return a | b;
}
