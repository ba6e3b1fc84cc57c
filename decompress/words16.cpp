/*
 * Turns byte pairs into 16-bit samples, assembling each word from single bytes so that neither the
 * host's byte order nor the input's alignment matters.
 */
#include "decompress/words16.h"

#include <algorithm>

namespace {

// Order and shifts are template parameters, so they are constants inside the loop and cost no test
// per sample.
template <bool bigEndian, unsigned valueShift, unsigned shift>
size_t Unpack(const uint8_t* in, size_t byteCount, uint16_t* out, size_t sampleCount)
{
    // An odd last byte is left unread.
    size_t count = std::min(byteCount / 2, sampleCount);
    for (size_t i = 0; i < count; ++i) {
        uint32_t b0 = in[2 * i], b1 = in[2 * i + 1];
        uint32_t word = bigEndian ? b0 << 8 | b1 : b1 << 8 | b0;
        // The right shift must come first to clear the low bits: 0x1238 with shifts 4 and 1 gives
        // 0x246, while a single shift by 3 would give 0x247.
        out[i] = static_cast<uint16_t>((word >> valueShift) << shift);
    }
    return count;
}

}  // namespace

size_t Unpack_Words(const uint8_t* bytes, size_t byteCount, uint16_t* samples, size_t sampleCount, bool bigEndian,
                    unsigned valueShift, unsigned shift)
{
    // The combinations the layouts use get their own loops; any other is
    // taken apart step by step.
    if (valueShift == 0 && shift == 0)
        return bigEndian ? Unpack<true, 0, 0>(bytes, byteCount, samples, sampleCount)
                         : Unpack<false, 0, 0>(bytes, byteCount, samples, sampleCount);
    if (bigEndian && valueShift == 4 && shift == 0)
        return Unpack<true, 4, 0>(bytes, byteCount, samples, sampleCount);
    if (bigEndian && valueShift == 4 && shift == 1)
        return Unpack<true, 4, 1>(bytes, byteCount, samples, sampleCount);
    // Doubled words with no value shift come here, for example.
    size_t count = std::min(byteCount / 2, sampleCount);
    for (size_t i = 0; i < count; ++i) {
        uint32_t b0 = bytes[2 * i], b1 = bytes[2 * i + 1];
        uint32_t word = bigEndian ? b0 << 8 | b1 : b1 << 8 | b0;
        samples[i] = static_cast<uint16_t>((word >> valueShift) << shift);
    }
    return count;
}
