// The value codecs and the answer view on arbitrary input: the bytes as a
// field text (UTF-8 and UTF-16, so superscripts, full-width and other
// scripts' digits come up) for every encoder, as an answer for every
// reading of the view, and as bytes for the decoders of dates, BCD and the
// medium and unit tables. The view is read at every position on a sample of
// inputs (fuzz/sample.h), at its edges on the others.
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/tables.h"
#include "fuzz/sample.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void Encoders(const QString &text)
{
    for (int n : {2, 8}) {
        const QByteArray b = DigitsToBcd(text, n);
        if (!b.isEmpty() && b.size() != n / 2)
            std::abort();
    }
    if (const auto h = HexByte(text.left(2)); h && text.left(2).size() != 2)
        std::abort();
    const QByteArray d = DateTextToMBus(text);
    if (!d.isEmpty() && d.size() != 2 && d.size() != 4)
        std::abort();
    if (!d.isEmpty() && MBusDateToText(d).isEmpty())
        std::abort();
    (void)ManufCodeFromText(text);
    (void)ManufCodeBytes(text);
    const auto m = ManufCodeFromLetters(text);
    if (m.has_value() != !ManufCodeBytesFromLetters(text).isEmpty())
        std::abort();
}

void Read(const AnswerView &a, int pos)
{
    if (a.at(pos).has_value() != a.has(pos))
        std::abort();
    (void)a.bytes(pos, 3);
    (void)a.u16(pos);
    (void)a.u24(pos);
    (void)a.u32(pos);
    (void)a.s16(pos);
    (void)a.s32(pos);
    (void)a.decimal(pos);
    (void)a.fromL(pos);
    (void)a.bcd(pos, 4);
    (void)a.bcd(pos, 1);
    (void)a.hex(pos);
    (void)a.dateG(pos);
    (void)a.dateF(pos);
}

// Every reading at the edges of the answer (where a read runs past either
// end); at every position on a sample of inputs.
void View(const uint8_t *data, int len, bool everyPosition)
{
    const AnswerView a(data, len);
    if (everyPosition) {
        for (int pos = -2; pos < len + 3; ++pos)
            Read(a, pos);
    } else {
        for (int pos = -2; pos < std::min(len + 3, 3); ++pos)
            Read(a, pos);
        for (int pos = std::max(3, len - 5); pos < len + 3; ++pos)
            Read(a, pos);
    }
    (void)a.L();
    (void)a.C();
    (void)a.A();
    (void)a.CI();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 600) // an answer holds 512 bytes; a field far fewer characters
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Encoders(QString::fromUtf8(bytes));
    Encoders(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2));
    Encoders(QString::fromLatin1(bytes));
    const QString digits = BcdToDigits(bytes.left(8));
    for (uint8_t b : bytes.left(16)) {
        (void)MediumListLong().at(MediumIndexLong(b));
        (void)MediumListShort().at(MediumIndexShort(b));
        const int unit = VifToUnitIndex(b);
        if (unit != kNoUnit)
            (void)CounterUnitList().at(unit);
        (void)VifUnit(b);
        (void)VifValueText(digits, b);
        (void)VifNumberText(QString::fromLatin1(bytes.left(12)), b);
    }
    (void)MBusDateToText(bytes.left(2));
    (void)MBusDateToText(bytes.left(4));
    View(data, int(size), fuzz::Sampled(data, size, 256));
    return 0;
}
