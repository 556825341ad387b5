// Telegrams decoded a second over the golden set (tests/data/en13757), as a
// batch decode does it (tessam-cli decode --lines): hex text parsed, decoded
// without the byte-by-byte spans, printed as one JSON line. Also the decode
// alone, and with the spans the inspector uses. Figures are per second of CPU
// time, so a busy machine does not lower them.
//
//   bench_decode [seconds per figure, default 2]
#include "mbus/export.h"
#include "mbus/telegram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace {

QString DataDir()
{
    const QByteArray src = qgetenv("TESSAM_SRC");
    return QString::fromLocal8Bit(src.isEmpty() ? QByteArray(TESSAM_SOURCE_DIR) : src) + QStringLiteral("/tests/data/en13757");
}

// CPU time of this process in seconds: the figure does not depend on what
// else the machine runs.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs `one` over the set until `seconds` of CPU time have passed; telegrams
// a CPU second.
double Rate(const QList<QByteArray> &set, double seconds, const std::function<qsizetype(const QByteArray &)> &one)
{
    const double start = CpuSeconds();
    qint64 n = 0;
    qsizetype sink = 0;
    while (CpuSeconds() - start < seconds) {
        for (const QByteArray &t : set)
            sink += one(t);
        n += set.size();
    }
    const double rate = double(n) / (CpuSeconds() - start);
    if (sink == 42) // keeps the work from being optimised away
        std::puts("");
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    QList<QByteArray> texts;
    QList<QByteArray> frames;
    const QDir dir(DataDir());
    for (const QString &f : dir.entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(f));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        const std::optional<QByteArray> bytes = mbus::ParseHexText(text);
        if (!bytes)
            continue;
        frames << *bytes;
        QByteArray line = mbus::HexSpaced(*bytes).toLatin1(); // one line, as --lines reads it
        texts << line;
    }
    if (frames.isEmpty()) {
        std::fprintf(stderr, "bench_decode: no telegrams in %s\n", qPrintable(DataDir()));
        return 1;
    }
    qsizetype bytes = 0;
    for (const QByteArray &f : frames)
        bytes += f.size();
    std::printf("golden set: %d telegrams, %.0f bytes on average\n", int(frames.size()), double(bytes) / frames.size());

    const mbus::DecodeOptions batch{.spans = false};
    const double lines = Rate(texts, seconds, [&](const QByteArray &text) {
        const std::optional<QByteArray> b = mbus::ParseHexText(text);
        return mbus::ToJsonLine(mbus::Decode(*b, batch), QStringLiteral("-:1")).size();
    });
    const double decodeOnly = Rate(frames, seconds, [&](const QByteArray &f) { return mbus::Decode(f, batch).records.size(); });
    const double withSpans = Rate(frames, seconds, [&](const QByteArray &f) { return mbus::Decode(f).spans.size(); });
    std::printf("batch (hex line -> JSON line): %.0f telegrams a CPU second (target over 100000)\n", lines);
    std::printf("decode alone:                  %.0f telegrams a CPU second\n", decodeOnly);
    std::printf("decode with inspector spans:   %.0f telegrams a CPU second\n", withSpans);
    return 0;
}
