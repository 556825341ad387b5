// Memory under a babbling line: a gateway on loopback TCP sends zeros without
// pause while the program holds the port open ("Com-Port exclusive") and sits
// idle, with one REQ_UD2 every 10 s. Prints the resident memory at the start,
// its peak and its value at the end.
//
//     bench_flood [seconds=60] [KiB/s=1024]
//
// The flooding gateway is a child process, so its buffers do not count.
#include "link/mb_sio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// VmRSS or VmHWM of this process in KiB.
long StatusKiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The flooding gateway: accepts one connection on 127.0.0.1 and writes zeros
// at the given rate until the time is up or the peer goes, then stays
// connected and silent until the peer closes. Writes the port to
// portPipe first and the number of bytes sent to countPipe at the end.
[[noreturn]] void Flooder(int seconds, long bytesPerSecond, int portPipe, int countPipe)
{
    std::signal(SIGPIPE, SIG_IGN);
    const int srv = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (srv < 0 || ::bind(srv, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(srv, 1) != 0
        || ::getsockname(srv, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        _exit(2);
    const int port = ntohs(a.sin_port);
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        _exit(2);
    const int c = ::accept(srv, nullptr, nullptr);
    if (c < 0)
        _exit(2);
    static char zeros[65536] = {};
    const long slice = std::max<long>(1, bytesPerSecond / 100); // every 10 ms
    long long sent = 0;
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long tick = 1;; ++tick) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double elapsed = double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
        if (elapsed >= seconds)
            break;
        long left = slice;
        bool gone = false;
        while (left > 0) {
            const ssize_t n = ::send(c, zeros, size_t(std::min<long>(left, long(sizeof zeros))), 0);
            if (n <= 0) {
                gone = true;
                break;
            }
            left -= long(n);
            sent += n;
        }
        if (gone)
            break;
        const double next = double(tick) * 0.01;
        if (next > elapsed) {
            const double wait = next - elapsed;
            timespec ts {time_t(wait), long((wait - double(time_t(wait))) * 1e9)};
            nanosleep(&ts, nullptr);
        }
    }
    if (::write(countPipe, &sent, sizeof sent) != sizeof sent)
        _exit(3);
    // Silent from now on; the connection stays until the program closes it.
    char sink[4096];
    while (::recv(c, sink, sizeof sink, 0) > 0) {
    }
    ::close(c);
    ::close(srv);
    _exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const long kibPerSecond = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024;

    int portPipe[2], countPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(countPipe) != 0)
        return 2;
    const pid_t child = ::fork();
    if (child < 0)
        return 2;
    if (child == 0)
        Flooder(seconds, kibPerSecond * 1024, portPipe[1], countPipe[1]);
    int port = 0;
    if (::read(portPipe[0], &port, sizeof port) != sizeof port)
        return 2;

    QCoreApplication app(argc, argv);
    const long rssStart = StatusKiB("VmRSS");
    TMB_Sio sio;
    sio.ClosePauseMs = 0;
    sio.SetCommandDelay(0);
    sio.SetRetries(1);
    sio.SetKeepOpen(true);
    sio.SetDeviceName(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    sio.Open();

    QMap<int, int> statuses;
    long rssPeakSampled = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        rssPeakSampled = std::max(rssPeakSampled, StatusKiB("VmRSS"));
    });
    sample.start(250);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000 + 500, &loop, &QEventLoop::quit);
    loop.exec();
    sample.stop();
    const long rssEnd = StatusKiB("VmRSS");
    const long rssPeak = StatusKiB("VmHWM");
    if (sio.IsOpen()) {
        sio.ReqUD2(5);
        ++statuses[Code(sio.Status())];
    }
    sio.Close();

    long long sent = 0;
    if (::read(countPipe[0], &sent, sizeof sent) != sizeof sent)
        sent = -1;
    int status = 0;
    ::waitpid(child, &status, 0);

    QString outcomes;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        outcomes += QStringLiteral(" %1x%2").arg(it.value()).arg(it.key());
    std::printf("flood: %d s of zeros at %ld KiB/s over loopback TCP, %.1f MiB sent, port held open\n", seconds,
                kibPerSecond, double(sent) / (1024.0 * 1024.0));
    std::printf("request after the flood, Status:%s\n", qPrintable(outcomes.isEmpty() ? QStringLiteral(" none") : outcomes));
    std::printf("RSS: start %.1f MiB, end %.1f MiB, peak %.1f MiB (VmHWM; sampled peak %.1f MiB)\n",
                double(rssStart) / 1024.0, double(rssEnd) / 1024.0, double(rssPeak) / 1024.0,
                double(rssPeakSampled) / 1024.0);
    return 0;
}
