#include "decompress/packed12.h"

#include <algorithm>

namespace {

// Unpacks min(2 * (byteCount / 3), sampleCount) samples of 3-byte groups.
// No branch per sample, so the compiler can widen the loop.
template <bool lsbFirst, unsigned shift>
size_t Unpack_Triples(const uint8_t* in, size_t byteCount, uint16_t* out, size_t sampleCount)
{
    size_t groups = std::min(byteCount / 3, sampleCount / 2);
    for (size_t g = 0; g < groups; ++g) {
        uint32_t b0 = in[3 * g], b1 = in[3 * g + 1], b2 = in[3 * g + 2];
        uint32_t first = lsbFirst ? b0 | (b1 & 15) << 8 : b0 << 4 | b1 >> 4;
        uint32_t second = lsbFirst ? b1 >> 4 | b2 << 4 : (b1 & 15) << 8 | b2;
        out[2 * g] = static_cast<uint16_t>(first << shift);
        out[2 * g + 1] = static_cast<uint16_t>(second << shift);
    }
    size_t written = 2 * groups;
    if (written < sampleCount && groups < byteCount / 3) {
        uint32_t b0 = in[3 * groups], b1 = in[3 * groups + 1];
        uint32_t first = lsbFirst ? b0 | (b1 & 15) << 8 : b0 << 4 | b1 >> 4;
        out[written++] = static_cast<uint16_t>(first << shift);
    }
    return written;
}

template <bool lsbFirst>
size_t Unpack_Triples(const uint8_t* in, size_t byteCount, uint16_t* out, size_t sampleCount, unsigned shift)
{
    return shift == 0 ? Unpack_Triples<lsbFirst, 0>(in, byteCount, out, sampleCount)
                      : Unpack_Triples<lsbFirst, 1>(in, byteCount, out, sampleCount);
}

}  // namespace

size_t Unpack_Packed12(const uint8_t* bytes, size_t byteCount, uint16_t* samples, size_t sampleCount, unsigned shift)
{
    return Unpack_Triples<false>(bytes, byteCount, samples, sampleCount, shift);
}

size_t Unpack_Packed12_LE(const uint8_t* bytes, size_t byteCount, uint16_t* samples, size_t sampleCount, unsigned shift)
{
    return Unpack_Triples<true>(bytes, byteCount, samples, sampleCount, shift);
}

namespace {

// Whole groups of 16 bytes (10 samples) as long as both bounds allow, then
// what is left through the triple unpacker.
template <unsigned shift>
size_t Unpack_Padded(const uint8_t* bytes, size_t byteCount, uint16_t* samples, size_t sampleCount)
{
    const size_t groups = std::min(byteCount / 16, sampleCount / 10);
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t* in = bytes + 16 * g;
        uint16_t* out = samples + 10 * g;
        for (int k = 0; k < 5; ++k) {
            uint32_t b0 = in[3 * k], b1 = in[3 * k + 1], b2 = in[3 * k + 2];
            out[2 * k] = static_cast<uint16_t>((b0 << 4 | b1 >> 4) << shift);
            out[2 * k + 1] = static_cast<uint16_t>(((b1 & 15) << 8 | b2) << shift);
        }
    }
    // The rest: a group cut short by either bound, its padding byte
    // perhaps missing.
    size_t written = 10 * groups;
    size_t at = 16 * groups;
    if (written < sampleCount && at < byteCount) {
        size_t data = std::min<size_t>(15, byteCount - at);
        written += Unpack_Triples<false, shift>(bytes + at, data, samples + written, sampleCount - written);
    }
    return written;
}

}  // namespace

size_t Unpack_Padded12(const uint8_t* bytes, size_t byteCount, uint16_t* samples, size_t sampleCount, unsigned shift)
{
    return shift == 0 ? Unpack_Padded<0>(bytes, byteCount, samples, sampleCount)
                      : Unpack_Padded<1>(bytes, byteCount, samples, sampleCount);
}

size_t Unpack_12Bit(const uint8_t* bytes, size_t byteCount, int16_t* samples, size_t sampleCount)
{
    // The doubled values stay below 2^15, so they read the same as int16_t.
    return Unpack_Triples<false, 1>(bytes, byteCount, reinterpret_cast<uint16_t*>(samples), sampleCount);
}
