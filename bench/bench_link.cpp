// Link-layer figures:
//  (a) the program's own time for one REQ_UD2 and its answer on the in-memory
//      line (KeepOpen, CommandDelay 0), median over 1000 exchanges;
//  (b) CPU time the process uses while a request sits in a 2000 ms CommandDelay.
#include "link/mb_sio.h"
#include "link/memport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {
// Builds a long RSP_UD frame: the 4-byte head 68 L L 68, then C, A, CI and the fixed header, 40
// record bytes of 0x11, then checksum and stop byte 16. The two L bytes start as 00 and are filled
// in once the length is known.
QByteArray Answer()
{
    // RSP_UD with a 12-byte fixed header and 40 bytes of records.
    QByteArray f = QByteArray::fromHex("680000680805727856341243041107220000");
    f += QByteArray(40, char(0x11));
    // L counts from C up to the last record byte: 18 + 40 = 58 bytes so far, minus the 4-byte
    // head, gives 54. The whole frame comes to 60 bytes.
    const auto l = char(uint8_t(f.size() - 4));
    f[1] = l;
    f[2] = l;
    uint8_t cs = 0;
    // The checksum is the sum of the same bytes that L counts, modulo 256 through the uint8_t
    // wrap.
    for (int i = 4; i < f.size(); ++i)
        cs = uint8_t(cs + uint8_t(f.at(i)));
    return f + char(cs) + char(0x16);
}

// Adds user and system CPU time from getrusage. The microseconds are added before dividing, so a
// sum over one million still counts right.
double CpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MemPort port;
    // Registers the port under the name that "mem:bench" refers to. It is withdrawn again before
    // returning.
    MemPort::publish(QStringLiteral("bench"), &port);
    const QByteArray answer = Answer();
    // Answers every master frame at once with the same frame, whatever the request held.
    QObject::connect(&port, &MemPort::fromMaster, &port, [&](const QByteArray &) { port.slaveWrite(answer); });

    TMB_Sio sio;
    sio.ClosePauseMs = 0;
    sio.SetDeviceName(QStringLiteral("mem:bench"));

    // (a)
    sio.SetKeepOpen(true);
    sio.SetCommandDelay(0);
    const int n = 1000;
    std::vector<double> ms;
    ms.reserve(n);
    int failures = 0;
    // The warm-up exchanges are kept out of the timings.
    for (int i = 0; i < 10; ++i)
        sio.ReqUD2(5); // warm-up
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        sio.ReqUD2(5);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (sio.Status() != LinkStatus::Ok)
            ++failures;
    }
    // After sorting, ms[500] is the median and ms[900] the 90th percentile of the 1000 samples.
    std::sort(ms.begin(), ms.end());
    std::printf("bench_link (a) REQ_UD2 + %d-byte answer, in-memory line, KeepOpen, CommandDelay 0:\n"
                "    median %.3f ms, 90th percentile %.3f ms over %d exchanges (%d failed); target < 0.5 ms\n",
                int(answer.size()), ms[n / 2], ms[n * 9 / 10], n, failures);

    // (b)
    sio.Close();
    // With KeepOpen off the request has to open the line itself. The 2000 ms wait then dominates
    // the wall time, and cpuS / wallS shows how busy the process is during it.
    sio.SetKeepOpen(false);
    sio.SetCommandDelay(2000);
    QElapsedTimer wall;
    const double cpu0 = CpuSeconds();
    wall.start();
    sio.ReqUD2(5);
    const double wallS = double(wall.nsecsElapsed()) / 1e9;
    const double cpuS = CpuSeconds() - cpu0;
    std::printf("bench_link (b) one request with CommandDelay 2000 ms: %.0f ms wall, %.1f ms CPU = %.2f%% of one core"
                " (status %d); target < 1%%\n",
                wallS * 1000, cpuS * 1000, 100.0 * cpuS / wallS, int(sio.Status()));
    MemPort::withdraw(QStringLiteral("bench"));
    return 0;
}
