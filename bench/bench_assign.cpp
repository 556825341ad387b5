// Commissioning figure: twelve devices at address 0 (hex-digit IDs) get the
// addresses 1..12 from a plan of IDs only, on the simulator behind a
// pseudo-terminal paced at 11 bits a character (2400 bit/s by default).
// Prints the run's wall time against the sum of the wire times of every frame
// sent and answered (the run should be close to it: the link waits for
// answers only as long as they take, and no fixed pauses are added).
// Usage: bench_assign [baud]
#include "link/mb_sio.h"
#include "shell/core/assign.h"
#include "sim/bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int baud = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2400;
    sim::Bus bus;
    bus.pace = true;
    QString plan = QStringLiteral("id,new_address\n");
    for (int i = 1; i <= 12; ++i) {
        const QString id = QStringLiteral("1A2B3C%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
        QString error;
        sim::Device *d = bus.addDevice(QStringLiteral("en13757:address=0,id=%1,man=ABC,version=1,medium=7").arg(id), &error);
        if (!d) {
            std::fprintf(stderr, "bench_assign: %s\n", qPrintable(error));
            return 1;
        }
        d->baud = baud;
        plan += QStringLiteral("%1,%2\n").arg(id).arg(i);
    }
    QString error;
    const QString pty = bus.openPty(&error);
    if (pty.isEmpty()) {
        std::fprintf(stderr, "bench_assign: %s\n", qPrintable(error));
        return 1;
    }
    TAddressPlan p;
    PlanFromCsv(plan, &p, &error);
    TMB_Sio link;
    link.ClosePauseMs = 0;
    link.SetCommandDelay(0);
    link.SetKeepOpen(true);
    link.SetDeviceName(pty);
    const TVaBaudrate rates[] = {br300, br600, br1200, br2400, br4800, br9600, br19200, br38400};
    const int values[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    for (int i = 0; i < 8; ++i)
        if (values[i] == baud)
            link.SetBaudrate(rates[i]);
    TAddressAssigner assigner(link);
    QElapsedTimer clock;
    clock.start();
    const bool ok = assigner.Run(&p, {}, &error);
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    link.Close();

    double wire = 0;
    int frames = 0;
    for (const sim::LogEntry &e : bus.log()) {
        wire += double(e.bytes.size()) * 11.0 / baud;
        ++frames;
    }
    std::printf("bench_assign: 12 devices at %d bit/s: %s, %d done, %d failed\n", baud, ok ? "completed" : "stopped",
                assigner.Done(), assigner.Failed());
    std::printf("  run %.2f s, wire time of its %d frames %.2f s, ratio %.2f\n", wall, frames, wire,
                wire > 0 ? wall / wire : 0.0);
    return ok && assigner.Done() == 12 ? 0 : 1;
}
