// The record decoder (EN 13757-3 telegrams) on any bytes: every span must lie
// inside the bytes given, and the exports must not fail on what it decoded.
// The hex-text parser gets the same bytes as text. The span lookup is asked
// at the edges of the telegram and of its spans on every input, and at every
// byte position on a sample of inputs (fuzz/sample.h): asked for every
// position of every input it cost nearly all of the run time.
#include "fuzz/sample.h"
#include "mbus/export.h"
#include "mbus/telegram.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const mbus::Telegram t = mbus::Decode(bytes);
    for (const mbus::Span &s : t.spans)
        if (s.pos < 0 || s.len < 0 || s.pos + s.len > int(size) || s.record >= int(t.records.size()))
            std::abort();
    if (fuzz::Sampled(data, size, 64)) {
        for (int pos = -1; pos <= int(size); ++pos)
            (void)t.spanAt(pos);
    } else {
        for (int pos : {-1, 0, int(size) - 1, int(size)})
            (void)t.spanAt(pos);
        if (!t.spans.isEmpty()) {
            for (const mbus::Span *s : {&t.spans.first(), &t.spans[t.spans.size() / 2], &t.spans.last()}) {
                (void)t.spanAt(s->pos);
                (void)t.spanAt(s->pos + s->len - 1);
            }
        }
    }
    (void)mbus::ToJson(t);
    const QList<mbus::Telegram> readout{t};
    (void)mbus::ToCsv(readout);
    (void)mbus::ToText(readout);
    (void)mbus::ToXml(readout);
    QString error;
    if (const auto parsed = mbus::ParseHexText(bytes, &error))
        (void)mbus::Decode(*parsed);
    return 0;
}
