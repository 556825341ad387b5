// The record decoder (EN 13757-3 telegrams) on any bytes: every span must lie
// inside the bytes given, and the exports must not fail on what it decoded.
// The hex-text parser gets the same bytes as text.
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
    for (int pos = -1; pos <= int(size); ++pos)
        (void)t.spanAt(pos);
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
