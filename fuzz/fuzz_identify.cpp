// Identification of a device from the fixed header of an answer: the bytes
// go through the answer assembler as a REQ_UD2 answer would (so the header
// fields are those the link extracts), then through the table and the rules.
// The identification number must stay within 0..31.
#include "link/frameassembler.h"
#include "shell/core/identify.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    // Header fields straight from the input: manufacturer letters, version, L.
    const QString manuf = QString::fromLatin1(reinterpret_cast<const char *>(data), 3);
    const uint8_t version = size > 3 ? data[3] : 0;
    const uint8_t l = size > 4 ? data[4] : 0;
    const int byTable = IdentifyByTable(manuf, version, l);
    const int device = IdentifyDevice(manuf, version, l);
    if (byTable < 0 || byTable > 31 || device < 0 || device > 31)
        std::abort();

    // The whole input as the answer of a REQ_UD2.
    FrameAssembler a;
    a.TxFrame = QByteArray::fromHex("107BFE7916");
    a.ExpectLong = true;
    for (size_t i = 0; i < size; ++i) {
        if (a.Feed(data[i]).status == 0) {
            const int n = IdentifyDevice(a.ManufText, a.Version, uint8_t(a.Answer[1]));
            if (n < 0 || n > 31)
                std::abort();
            a.ExpectLong = true;
        }
    }
    return 0;
}
