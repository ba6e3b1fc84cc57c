#include "decompress/sample_scale.h"

#include <algorithm>
#include <cmath>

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

sampleScaler::sampleScaler(const rawScaling& scaling)
{
    uint32_t top = scaling.bits >= 16 ? 65535 : (uint32_t{1} << scaling.bits) - 1;
    last = std::max(top, std::min<uint32_t>(scaling.white, 65535));
    table.resize(4 * (size_t{last} + 1));
    for (int site = 0; site < 4; ++site) {
        uint32_t black = scaling.black[site / 2][site % 2];
        double multiplier = scaling.multiplier[site / 2][site % 2];
        int16_t* entries = table.data() + site * (size_t{last} + 1);
        for (uint32_t s = 0; s <= last; ++s) {
            uint32_t v = Normalised_Value(s, black, scaling.white);
            if (s < scaling.white)
                v = Balanced(v, multiplier);
            entries[s] = static_cast<int16_t>(2 * v);
        }
    }
}

void sampleScaler::Scale_Row(const uint16_t* samples, size_t count, uint64_t row, uint64_t column, int16_t* out) const
{
    const size_t stride = size_t{last} + 1;
    const int16_t* site[2] = {table.data() + ((row & 1) * 2 + (column & 1)) * stride,
                              table.data() + ((row & 1) * 2 + ((column + 1) & 1)) * stride};
    for (size_t i = 0; i < count; ++i)
        out[i] = site[i & 1][std::min<uint32_t>(samples[i], last)];
}
