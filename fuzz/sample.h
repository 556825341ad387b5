// Which inputs get a fuzz target's expensive checks. A check that walks every
// byte position (or every decoder) costs far more than decoding the input once;
// made on every input it would bring a target down to a few dozen runs a
// second. It runs on one input in `every`, chosen by the input's bytes, so a
// replayed input is checked exactly as it was while fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline bool Sampled(const uint8_t *data, size_t size, unsigned every)
{
    uint32_t h = 2166136261u; // FNV-1a
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h % every == 0;
}

} // namespace fuzz
