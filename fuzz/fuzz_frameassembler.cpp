// The answer assembler fed a byte stream as the link feeds it. The first byte
// chooses what is awaited and which request was sent (its echo can come
// back); a finished answer is awaited again, as by the next attempt. Checks
// that nothing is read or written outside the buffers and that every outcome
// is one of the link's status codes.
#include "link/frameassembler.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    static const char *const requests[] = {"107B057F16", "105BFE5916", "1040FE3E16",
                                           "6803036873015044016", "68050568530151010216A816"};
    FrameAssembler a;
    a.TxFrame = QByteArray::fromHex(requests[mode % 5]);
    const bool expectLong = (mode & 0x10) != 0;
    a.ExpectLong = expectLong;
    a.ExpectE5 = !expectLong || (mode & 0x20) != 0;
    a.FcbAfterNke = (mode & 0x40) != 0;
    for (size_t i = 1; i < size; ++i) {
        const FrameAssembler::Step step = a.Feed(data[i]);
        if (a.RxIndex < 0 || a.RxIndex > FrameAssembler::BufferSize || a.AnswerLen > a.Answer.size()
            || a.RxAllHex.size() > 3 * FrameAssembler::RawLimit || a.RxFrameHex.size() > 3 * FrameAssembler::BufferSize)
            std::abort();
        if (step.status >= 0) {
            if (step.status != 0 && (step.status < 244 || step.status > 247))
                std::abort();
            if (step.status == 0 && a.ExpectLong == false && expectLong && a.ManufText.size() != 3)
                std::abort();
            a.ExpectLong = expectLong;
            a.ExpectE5 = !expectLong || (mode & 0x20) != 0;
            a.EchoIndex = 1;
        }
    }
    (void)a.Assembled();
    return 0;
}
