// The row ditherer, on one thread and as a wavefront of row pairs over
// several: the bytes of the rules step by step, whatever the workers, the
// segment length, the width (down to one pixel, and just above a segment)
// and the way the rows come in calls (odd counts last, as the bands of
// the streaming pass give them).

#include "output/dither_dispatch.h"
#include "output/row_dithering.h"
#include "tests/support/dither_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Dithered(const std::vector<double>& values, int width, int height, ditherKernel kernel, int workers,
                     int segment, const std::vector<int>& calls)
{
    std::vector<unsigned char> bytes(3 * static_cast<std::size_t>(width) * height);
    rowDitherer dither(width, kernel, workers, segment);
    const std::size_t rowValues = 3 * static_cast<std::size_t>(width);
    int row = 0;
    for (int count : calls) {
        const int end = std::min(height, row + count);
        dither.Rows(values.data() + rowValues * row, end - row, bytes.data() + rowValues * row);
        row = end;
    }
    dither.Rows(values.data() + rowValues * row, height - row, bytes.data() + rowValues * row);
    return std::string(bytes.begin(), bytes.end());
}

struct wavefrontCase {
    int width;
    int height;
    int segment;
    std::vector<int> calls;
};

TEST(RowDithering, EveryWayOfRunningGivesTheRulesBytes)
{
    const std::vector<wavefrontCase> cases = {
        // Widths from one pixel, segments shorter than a pair's steps.
        {1, 9, 1, {}},
        {2, 8, 1, {4}},
        {3, 7, 2, {2, 2}},
        {4, 11, 3, {6}},
        {5, 10, 1, {2, 4}},
        {5, 13, 4, {}},
        // Just above a segment, and several segments a pair.
        {125, 9, 128, {}},
        {129, 7, 128, {4}},
        {133, 12, 128, {2, 6}},
        {300, 33, 16, {8, 8, 8}},
        {301, 64, 5, {}},
        // A lone pair, a lone row, and more workers than pairs.
        {40, 2, 4, {}},
        {40, 1, 4, {}},
        {40, 3, 4, {}},
        {40, 5, 7, {2, 2}},
    };
    unsigned seed = 3;
    for (const wavefrontCase& c : cases) {
        const std::vector<double> values = Random_Dither_Values(c.width, c.height, seed++);
        const std::string expected = Reference_Dither(values, c.width, c.height);
        for (const namedDitherKernel& kernel : Usable_Dither_Kernels())
            for (int workers : {1, 2, 3, 8, 16}) {
                SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", segments of " +
                             std::to_string(c.segment) + ", " + std::to_string(workers) + " workers, " + kernel.name);
                EXPECT_TRUE(Dithered(values, c.width, c.height, kernel.rows, workers, c.segment, c.calls) == expected);
            }
    }
}

// Many more threads than processors, short segments, many calls: a race
// between a pair and the one above it, or on the ring of shares, would
// show as wrong bytes sooner or later.
TEST(RowDithering, CrowdedWavefrontsGiveTheRulesBytes)
{
    const int width = 517;
    const int height = 97;
    const std::vector<double> values = Random_Dither_Values(width, height, 77);
    const std::string expected = Reference_Dither(values, width, height);
    for (int workers : {5, 32, 64})
        for (int segment : {1, 7, 64}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, segments of " + std::to_string(segment));
            for (int run = 0; run < 3; ++run)
                ASSERT_TRUE(Dithered(values, width, height, Fastest_Dither_Kernel(), workers, segment,
                                     {10, 20, 2, 30}) == expected);
        }
}

}  // namespace
