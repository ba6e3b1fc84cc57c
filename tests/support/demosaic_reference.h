#ifndef KELVO_TESTS_SUPPORT_DEMOSAIC_REFERENCE_H
#define KELVO_TESTS_SUPPORT_DEMOSAIC_REFERENCE_H

// Plain pieces of the demosaicing rules, written straight from their
// definitions for the tests' reference interpolators: no speed, no
// cleverness, so that the optimised code has something to be held to.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/imagedata.h"

namespace reference {

inline bool Odd(int v) { return v % 2 != 0; }

// Sample of cell (i, j) of a window at (x0, y0); a site beyond an edge of
// the raw image is replaced by the site two steps further inward.
inline int Sample(const nefImageData& raw, int x0, int y0, int i, int j)
{
    int x = x0 + j;
    int y = y0 + i;
    if (x < 0)
        x = -x;
    if (x >= raw.width)
        x = 2 * raw.width - 2 - x;
    if (y < 0)
        y = -y;
    if (y >= raw.height)
        y = 2 * raw.height - 2 - y;
    return raw.data[y * raw.width + x];
}

// Four values of a cell, as the axis (W, E, N, S) or the diagonal (NW,
// SE, NE, SW): with `directed`, the pair across the smaller gradient when
// one gradient is more than twice the other (the first pair tested
// first), else — and always without `directed` — the four-value average.
inline double Choose(bool directed, double a1, double a2, double b1, double b2)
{
    if (directed) {
        const double g1 = std::fabs(a1 - a2);
        const double g2 = std::fabs(b1 - b2);
        if (g1 > 2 * g2)
            return (b1 + b2) * 0.5;
        if (g2 > 2 * g1)
            return (a1 + a2) * 0.5;
    }
    return (((a1 + a2) + b1) + b2) * 0.25;
}

// The same on raw samples: integer gradients and sums, the weighted sum
// not yet divided by 8192.
inline double Choose_Raw(bool directed, int a1, int a2, int b1, int b2)
{
    double r = (a1 + a2 + b1 + b2) * 0.25;
    if (directed) {
        const int g1 = std::abs(a1 - a2);
        const int g2 = std::abs(b1 - b2);
        if (g1 > 2 * g2)
            r = (b1 + b2) * 0.5;
        else if (g2 > 2 * g1)
            r = (a1 + a2) * 0.5;
    }
    return r;
}

// Random raw samples as the loader makes them: 12-bit values doubled.
inline std::vector<int16_t> Random_Samples(int width, int height, unsigned seed)
{
    std::vector<int16_t> samples(static_cast<std::size_t>(width) * height);
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> sensor(0, 4095);
    for (int16_t& s : samples)
        s = static_cast<int16_t>(2 * sensor(generator));
    return samples;
}

// The edge patterns: a square raw image of edgeSize sites whose samples
// are constant down every column (vertical: site (x, y) holds
// edgeLevels[x]) or along every row (edgeLevels[y]). Neighbouring levels
// differ, agree, and run three alike, so every gradient case occurs.
const int edgeSize = 14;
const int edgeLevels[edgeSize] = {100, 900, 300, 300, 2000, 40, 40, 40, 7000, 10, 8190, 500, 500, 600};

inline std::vector<int16_t> Edge_Samples(bool vertical)
{
    std::vector<int16_t> samples(edgeSize * edgeSize);
    for (int y = 0; y < edgeSize; ++y)
        for (int x = 0; x < edgeSize; ++x)
            samples[y * edgeSize + x] = static_cast<int16_t>(edgeLevels[vertical ? x : y]);
    return samples;
}

}  // namespace reference

#endif
