// Start-up benchmark: starts the tessam program on the offscreen platform
// several times, each with a fresh settings file, and measures the time from
// process start until the main window is shown and answers its first
// automation command, and the peak resident memory of the process.
// Usage: bench_startup [path/to/tessam] [runs]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// Peak resident set size of a running process in KiB (VmHWM), or -1.
long PeakKiB(qint64 pid)
{
    // Reads /proc, so peak memory is only measured on Linux; where the file cannot be opened the
    // result is -1.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    // Without an argument the program is looked for in the parent of the benchmark's own
    // directory, so build/bench/bench_startup finds build/tessam.
    const QString program = QFileInfo(args.size() > 1 ? args[1] : app.applicationDirPath() + QStringLiteral("/../tessam")).absoluteFilePath();
    // A count below 1 or one that is not a number (toInt gives 0) becomes 1, so ms is never empty
    // and the median index below is valid.
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 10;
    if (!QFileInfo::exists(program)) {
        out << "bench_startup: program not found: " << program << "\n";
        return 1;
    }

    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QList<double> ms;
    QList<long> kib;
    for (int i = 0; i < runs; ++i) {
        // Each run gets its own settings file name, so no run starts from a file that an earlier
        // run wrote.
        const QString ini = dir.filePath(QStringLiteral("bench%1.ini").arg(i));
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(dir.path());
        QElapsedTimer clock;
        // The clock starts before start(), so the time includes creating the process.
        clock.start();
        proc.start(program, {QStringLiteral("--automation"), QStringLiteral("--settings"), ini});
        if (!proc.waitForStarted()) {
            out << "bench_startup: cannot start " << program << "\n";
            return 1;
        }
        // The request is written at once and waits in the pipe until the program reads its
        // automation input, so the answer marks the moment the program is ready.
        proc.write("{\"cmd\":\"state\",\"names\":[\"TForm1\"]}\n");
        QByteArray answer;
        // Reads until a whole line has arrived; after 30 s without output the loop ends with what
        // it has, and the check below then fails.
        while (!answer.contains('\n') && proc.waitForReadyRead(30000))
            answer += proc.readAllStandardOutput();
        const double elapsed = clock.nsecsElapsed() / 1e6;
        const QJsonObject state = QJsonDocument::fromJson(answer.left(answer.indexOf('\n'))).object();
        if (!state.value(QStringLiteral("state")).toObject().value(QStringLiteral("TForm1")).toObject()
                 .value(QStringLiteral("visible")).toBool()) {
            out << "bench_startup: unexpected answer: " << answer << "\n";
            return 1;
        }
        // Read while the process still runs, after its window has been reported visible.
        kib.append(PeakKiB(proc.processId()));
        proc.write("{\"cmd\":\"quit\"}\n");
        proc.closeWriteChannel();
        proc.waitForFinished(30000);
        ms.append(elapsed);
    }

    std::sort(ms.begin(), ms.end());
    std::sort(kib.begin(), kib.end());
    // The middle element of the sorted times: with 10 runs this is index 5, the upper of the two
    // middle values.
    const double median = ms[ms.size() / 2];
    // The largest peak of all runs, in MiB: 81920 KiB gives 80.0.
    const double peakMb = kib.last() / 1024.0;
    out << QStringLiteral("startup to shown main window (offscreen, %1 runs): median %2 ms, min %3 ms, max %4 ms (target < 100 ms)\n")
               .arg(runs)
               .arg(median, 0, 'f', 1)
               .arg(ms.first(), 0, 'f', 1)
               .arg(ms.last(), 0, 'f', 1);
    out << QStringLiteral("peak resident memory: %1 MB (target < 80 MB)\n").arg(peakMb, 0, 'f', 1);
    return 0;
}
