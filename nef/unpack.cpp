#include "nef/unpack.h"

#include <algorithm>

size_t Unpack_12Bit(const uint8_t* bytes, size_t byteCount, int16_t* samples, size_t sampleCount)
{
    size_t groups = std::min(byteCount / 3, sampleCount / 2);
    const uint8_t* in = bytes;
    int16_t* out = samples;
    // Three bytes give two samples; no branch per sample, so the compiler
    // can widen the loop.
    for (size_t g = 0; g < groups; ++g) {
        uint32_t b0 = in[3 * g], b1 = in[3 * g + 1], b2 = in[3 * g + 2];
        out[2 * g] = static_cast<int16_t>((b0 << 5) | ((b1 >> 4) << 1));
        out[2 * g + 1] = static_cast<int16_t>(((b1 & 15) << 9) | (b2 << 1));
    }
    size_t written = 2 * groups;
    if (written < sampleCount && groups < byteCount / 3) {
        uint32_t b0 = in[3 * groups], b1 = in[3 * groups + 1];
        out[written++] = static_cast<int16_t>((b0 << 5) | ((b1 >> 4) << 1));
    }
    return written;
}
