// The dithering kernels on one row or a pair of rows: against the rules
// step by step (bytes and the shares carried to the row below), and with
// their steps cut into segments at every awkward place against the steps
// in one call, which must give the same bytes, shares and state.

#include "output/dither_dispatch.h"
#include "output/dither_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The rules as written, over `height` rows with the shares `incoming`
// (three per column) carried into the first; returns the bytes and leaves
// in `next` the shares carried into the row after the last.
std::string Reference_Rows(const std::vector<double>& values, int width, int height, std::vector<int> incoming,
                           std::vector<int>& next)
{
    std::string bytes;
    std::vector<int> current = std::move(incoming);
    for (int y = 0; y < height; ++y) {
        // One column more on either side, which the edges drop.
        std::vector<int> below(3 * static_cast<std::size_t>(width + 2), 0);
        std::vector<int> right(3, 0);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = values[(static_cast<std::size_t>(y) * width + x) * 3 + c];
                if (!(v > 0))  // NaN and below 0
                    v = 0;
                if (v > 1)
                    v = 1;
                const int a = std::min(static_cast<int>(v * 256000 + 0.5), 255999);
                const int s = a + current[3 * x + c] + right[c];
                const int q = std::min(std::max(s / 1000, 0), 255);
                int e = s - std::min(q * 1000 + q * 1000 / 255, 255999);
                const int e1 = 7 * e / 16;
                e -= e1;
                const int e2 = e / 3;
                e -= e2;
                const int e3 = 5 * e / 6;
                e -= e3;
                right[c] = e1;
                below[3 * x + c] += e2;        // column x - 1
                below[3 * (x + 1) + c] += e3;  // column x
                below[3 * (x + 2) + c] += e;   // column x + 1
                bytes += static_cast<char>(q);
            }
        current.assign(below.begin() + 3, below.begin() + 3 + 3 * width);
    }
    next = current;
    return bytes;
}

std::vector<double> Random_Values(std::size_t count, std::mt19937& random)
{
    std::uniform_real_distribution<double> spread(-0.2, 1.2);
    std::vector<double> values(count);
    for (double& value : values)
        value = spread(random);
    if (count > 4) {
        values[count / 2] = std::numeric_limits<double>::quiet_NaN();
        values[count / 3] = std::numeric_limits<double>::infinity();
    }
    return values;
}

// A pair of rows (or one) with its shares rows and byte rows, laid out as
// the kernels want them.
struct rowsUnderTest {
    int width;
    bool two;
    std::vector<double> values;  // two rows
    std::vector<int16_t> incoming;
    std::vector<int16_t> outgoing;
    std::vector<unsigned char> upperBytes;
    std::vector<unsigned char> lowerBytes;

    rowsUnderTest(int width, bool two, const std::vector<double>& values, const std::vector<int>& carried)
        : width(width), two(two), values(values), incoming(Dither_Error_Row_Length(width), 0),
          outgoing(Dither_Error_Row_Length(width), 0), upperBytes(Dither_Byte_Row_Length(width), 0),
          lowerBytes(Dither_Byte_Row_Length(width), 0)
    {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                incoming[4 + 4 * x + c] = static_cast<int16_t>(carried[3 * x + c]);
    }

    ditherRows Rows()
    {
        const double* upper = values.data();
        return ditherRows{upper,
                          two ? upper + 3 * width : nullptr,
                          width,
                          incoming.data() + 4,
                          outgoing.data() + 4,
                          upperBytes.data(),
                          lowerBytes.data()};
    }

    std::string Bytes() const
    {
        std::string bytes(upperBytes.begin(), upperBytes.begin() + 3 * width);
        if (two)
            bytes.append(lowerBytes.begin(), lowerBytes.begin() + 3 * width);
        return bytes;
    }
};

// Rows of random values with shares carried in from a random row above.
rowsUnderTest Random_Rows(int width, bool two, unsigned seed)
{
    std::mt19937 random(seed);
    const std::vector<double> above = Random_Values(3 * static_cast<std::size_t>(width), random);
    std::vector<int> carried;
    Reference_Rows(above, width, 1, std::vector<int>(3 * static_cast<std::size_t>(width), 0), carried);
    return rowsUnderTest(width, two, Random_Values(6 * static_cast<std::size_t>(width), random), carried);
}

const std::vector<int> widths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 130, 301};

TEST(DitherKernels, WholeRowsFollowTheRules)
{
    unsigned seed = 11;
    for (const namedDitherKernel& kernel : Usable_Dither_Kernels())
        for (int width : widths)
            for (bool two : {true, false}) {
                SCOPED_TRACE(std::string(kernel.name) + ", width " + std::to_string(width) + (two ? ", two rows" : ""));
                rowsUnderTest rows = Random_Rows(width, two, seed++);
                std::vector<int> carried(3 * static_cast<std::size_t>(width));
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        carried[3 * x + c] = rows.incoming[4 + 4 * x + c];
                std::vector<int> next;
                const std::string expected = Reference_Rows(rows.values, width, two ? 2 : 1, carried, next);
                Dither_Whole_Rows(kernel.rows, rows.Rows());
                EXPECT_EQ(rows.Bytes(), expected);
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(rows.outgoing[4 + 4 * x + c], two ? next[3 * x + c] : 0) << x << " " << c;
                // Nothing beyond the last column; one row writes no shares.
                for (std::size_t i = 4 + 4 * static_cast<std::size_t>(width); i < rows.outgoing.size(); ++i)
                    ASSERT_EQ(rows.outgoing[i], 0) << i;
                if (!two) {
                    EXPECT_TRUE(
                        std::all_of(rows.outgoing.begin(), rows.outgoing.end(), [](int16_t v) { return v == 0; }));
                }
            }
}

// Runs the steps cut at `cuts` (in order, each within the steps; repeats
// make empty segments) and returns the rows.
rowsUnderTest Segmented(ditherKernel kernel, rowsUnderTest rows, const std::vector<int>& cuts, ditherPairState& state)
{
    const int steps = Dither_Step_Count(rows.width, rows.two);
    int begin = 0;
    for (int cut : cuts) {
        kernel(rows.Rows(), state, begin, cut);
        begin = cut;
    }
    kernel(rows.Rows(), state, begin, steps);
    return rows;
}

TEST(DitherKernels, SegmentsGiveTheWholeRowsBytesSharesAndState)
{
    unsigned seed = 500;
    for (const namedDitherKernel& kernel : Usable_Dither_Kernels())
        for (int width : {1, 2, 3, 4, 5, 9, 130})
            for (bool two : {true, false}) {
                const rowsUnderTest start = Random_Rows(width, two, seed++);
                rowsUnderTest whole = start;
                ditherPairState wholeState;
                kernel.rows(whole.Rows(), wholeState, 0, Dither_Step_Count(width, two));

                const int steps = Dither_Step_Count(width, two);
                const int lag = Dither_Outgoing_Lag;
                std::vector<std::vector<int>> cutSets = {
                    {0},     {1},           {lag},        {width - 1},
                    {width}, {width + lag}, {0, 0, 1, 1}, {1, lag, width - 1, width, width + lag},
                };
                std::vector<int> everyStep;
                for (int t = 0; t <= steps; ++t)
                    everyStep.push_back(t);
                cutSets.push_back(everyStep);
                std::mt19937 random(seed);
                for (int r = 0; r < 4; ++r) {
                    std::vector<int> cuts;
                    for (int i = 0; i < 5; ++i)
                        cuts.push_back(static_cast<int>(random() % static_cast<unsigned>(steps + 1)));
                    cutSets.push_back(cuts);
                }
                for (std::vector<int> cuts : cutSets) {
                    for (int& cut : cuts)
                        cut = std::min(std::max(cut, 0), steps);
                    std::sort(cuts.begin(), cuts.end());
                    std::string name;
                    for (int cut : cuts)
                        name += " " + std::to_string(cut);
                    SCOPED_TRACE(std::string(kernel.name) + ", width " + std::to_string(width) +
                                 (two ? ", two rows" : "") + ", cut at" + name);
                    ditherPairState state;
                    const rowsUnderTest cut = Segmented(kernel.rows, start, cuts, state);
                    EXPECT_EQ(cut.Bytes(), whole.Bytes());
                    EXPECT_EQ(cut.outgoing, whole.outgoing);
                    EXPECT_EQ(std::memcmp(&state, &wholeState, sizeof state), 0);
                }
            }
}

// Steps before t read no incoming column from t on, and the outgoing
// columns up to t - 1 - Dither_Outgoing_Lag are final after them (those
// after it untouched): what lets the pair below follow close behind.
TEST(DitherKernels, StepsReadAndWriteOnlyTheirColumns)
{
    const int width = 40;
    unsigned seed = 900;
    for (const namedDitherKernel& kernel : Usable_Dither_Kernels())
        for (int stop : {1, 4, 5, 6, 20, width - 1, width, width + 2, width + 3}) {
            SCOPED_TRACE(std::string(kernel.name) + ", steps before " + std::to_string(stop));
            const rowsUnderTest start = Random_Rows(width, true, seed++);
            rowsUnderTest whole = start;
            Dither_Whole_Rows(kernel.rows, whole.Rows());

            rowsUnderTest part = start;
            const int16_t poison = 0x2aaa;
            for (std::size_t i = 4 + 4 * static_cast<std::size_t>(stop); i < part.incoming.size(); ++i)
                part.incoming[i] = poison;
            std::fill(part.outgoing.begin(), part.outgoing.end(), poison);
            ditherPairState state;
            kernel.rows(part.Rows(), state, 0, stop);
            // Columns -1 up to before this one are written.
            const int written = std::max(stop - Dither_Outgoing_Lag, -1);
            for (int column = -1; column < width + Dither_Lower_Lag + 1; ++column)
                for (int c = 0; c < 3; ++c) {
                    const std::size_t at = 4 + 4 * static_cast<std::ptrdiff_t>(column) + c;
                    if (column < written)
                        ASSERT_EQ(part.outgoing[at], whole.outgoing[at]) << column;
                    else
                        ASSERT_EQ(part.outgoing[at], poison) << column;
                }
            // The rest with the true incoming shares: as in one call.
            part.incoming = start.incoming;
            for (int column = written; column < width + Dither_Lower_Lag + 1; ++column)
                for (int c = 0; c < 4; ++c)
                    part.outgoing[4 + 4 * static_cast<std::ptrdiff_t>(column) + c] = 0;
            kernel.rows(part.Rows(), state, stop, Dither_Step_Count(width, true));
            EXPECT_EQ(part.Bytes(), whole.Bytes());
            for (int column = -1; column < width; ++column)
                for (int c = 0; c < 3; ++c) {
                    const std::size_t at = 4 + 4 * static_cast<std::ptrdiff_t>(column) + c;
                    ASSERT_EQ(part.outgoing[at], whole.outgoing[at]) << column;
                }
        }
}

}  // namespace
