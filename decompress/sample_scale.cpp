#include "decompress/sample_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

rawScaling Plain_Scaling(uint32_t bits)
{
    rawScaling scaling;
    scaling.bits = bits;
    scaling.white = bits >= 32 ? UINT32_MAX : (uint32_t{1} << bits) - 1;
    return scaling;
}

bool Is_Identity(const rawScaling& scaling)
{
    if (scaling.bits != 12 || scaling.white != 4095)
        return false;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (scaling.black[r][c] != 0 || scaling.multiplier[r][c] != 1.0)
                return false;
    return true;
}

uint32_t Normalised_Value(uint32_t sample, uint32_t black, uint32_t white)
{
    if (sample <= black)
        return 0;
    if (sample >= white)
        return 4095;
    uint64_t range = white - black;
    return static_cast<uint32_t>((uint64_t{sample - black} * 4095 * 2 + range) / (2 * range));
}

namespace {

// A multiplier that is not finite or not above 0 cannot balance anything:
// it leaves the value as it is.
uint32_t Balanced(uint32_t value, double multiplier)
{
    if (multiplier == 1.0 || !std::isfinite(multiplier) || !(multiplier > 0))
        return value;
    double balanced = std::floor(value * multiplier + 0.5);
    return balanced >= 4095 ? 4095 : static_cast<uint32_t>(balanced);
}

}  // namespace

sampleScaler::sampleScaler(const rawScaling& scaling) : identity(Is_Identity(scaling)), last(0), site{{0, 0}, {0, 0}}
{
    if (identity)
        return;
    uint32_t top = scaling.bits >= 16 ? 65535 : (uint32_t{1} << scaling.bits) - 1;
    last = std::max(top, std::min<uint32_t>(scaling.white, 65535));
    const size_t stride = size_t{last} + 1;
    // Sites of the same black and multiplier share a table: fewer and
    // smaller tables stay in the cache.
    for (int s = 0; s < 4; ++s) {
        const uint32_t black = scaling.black[s / 2][s % 2];
        const double multiplier = scaling.multiplier[s / 2][s % 2];
        int alike = 0;
        while (
            alike < s &&
            !(scaling.black[alike / 2][alike % 2] == black && scaling.multiplier[alike / 2][alike % 2] == multiplier))
            ++alike;
        if (alike < s) {
            site[s / 2][s % 2] = site[alike / 2][alike % 2];
            continue;
        }
        site[s / 2][s % 2] = table.size();
        table.resize(table.size() + stride);
        int16_t* entries = table.data() + site[s / 2][s % 2];
        for (uint32_t sample = 0; sample <= last; ++sample) {
            uint32_t v = Normalised_Value(sample, black, scaling.white);
            if (sample < scaling.white)
                v = Balanced(v, multiplier);
            entries[sample] = static_cast<int16_t>(2 * v);
        }
    }
}

void sampleScaler::Scale_Row(const uint16_t* samples, size_t count, uint64_t row, uint64_t column, int16_t* out) const
{
    if (identity) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(samples[i] << 1);
        return;
    }
    // Two sites alternate along a row: take them two at a time. The
    // looked-up values gather in a small block that is then copied out
    // whole: single 2-byte stores into the image, memory not yet in the
    // cache, would wait on each other.
    const int16_t* first = table.data() + site[row & 1][column & 1];
    const int16_t* second = table.data() + site[row & 1][(column + 1) & 1];
    const uint32_t top = last;
    const size_t blockSize = 1024;
    int16_t block[blockSize];
    for (size_t start = 0; start < count; start += blockSize) {
        const size_t n = std::min(blockSize, count - start);
        const uint16_t* in = samples + start;
        size_t i = 0;
        for (; i + 1 < n; i += 2) {
            uint32_t a = in[i], b = in[i + 1];
            block[i] = first[a < top ? a : top];
            block[i + 1] = second[b < top ? b : top];
        }
        if (i < n) {
            uint32_t a = in[i];
            block[i] = first[a < top ? a : top];
        }
        std::memcpy(out + start, block, n * sizeof(int16_t));
    }
}
