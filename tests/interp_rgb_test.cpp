// The rgb interpolator: hand-worked gradient choices, edge patterns, and
// a plain reference written from the formulas, compared bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "interp/interp_rgb.h"
#include "tests/support/demosaic_reference.h"

namespace {

using reference::Odd;
using reference::Sample;

double Raw_Axis(int w, int e, int n, int s) { return reference::Choose_Raw(true, w, e, n, s) / 8192.0; }

double Raw_Diagonal(int nw, int se, int ne, int sw) { return reference::Choose_Raw(true, nw, se, ne, sw) / 8192.0; }

double Plane_Axis(double w, double e, double n, double s) { return reference::Choose(true, w, e, n, s); }

// Both passes over every cell they name, the whole extended window in
// pass 1; plane cells beyond it hold NaN.
std::vector<double> Reference_Rgb(const nefImageData& raw, int x0, int y0, int width, int height)
{
    const int pw = width + 8;
    std::vector<double> red(static_cast<size_t>(pw) * (height + 8), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> blue = red;
    auto at = [&](std::vector<double>& p, int i, int j) -> double& { return p[(i + 4) * pw + (j + 4)]; };
    auto s = [&](int i, int j) { return Sample(raw, x0, y0, i, j); };
    for (int i = -2; i <= height + 1; ++i) {
        for (int j = -2; j <= width + 1; ++j) {
            if (Odd(i) != Odd(j))
                continue;
            const double d = Raw_Diagonal(s(i - 1, j - 1), s(i + 1, j + 1), s(i - 1, j + 1), s(i + 1, j - 1));
            at(Odd(i) ? red : blue, i, j) = s(i, j) / 8192.0;
            at(Odd(i) ? blue : red, i, j) = d;
        }
    }
    std::vector<double> out(static_cast<size_t>(width) * height * 3);
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            double* pixel = &out[(static_cast<size_t>(i) * width + j) * 3];
            if (Odd(i) == Odd(j)) {
                pixel[0] = at(red, i, j);
                pixel[1] = Raw_Axis(s(i, j - 1), s(i, j + 1), s(i - 1, j), s(i + 1, j));
                pixel[2] = at(blue, i, j);
            } else {
                pixel[0] = Plane_Axis(at(red, i, j - 1), at(red, i, j + 1), at(red, i - 1, j), at(red, i + 1, j));
                pixel[1] = s(i, j) / 8192.0;
                pixel[2] = Plane_Axis(at(blue, i, j - 1), at(blue, i, j + 1), at(blue, i - 1, j), at(blue, i + 1, j));
            }
        }
    }
    return out;
}

struct windowCase {
    int rawWidth, rawHeight, x0, y0, width, height;
};

TEST(RgbInterpolator, MatchesThePlainReferenceBitForBit)
{
    const windowCase cases[] = {
        {256, 256, 2, 2, 252, 252},  // fills the planes, at the fringe on every side
        {40, 33, 5, 8, 31, 20},      // odd origin, odd sizes, inside the image
        {11, 9, 2, 2, 7, 5},         // at the fringe on every side of a small image
        {5, 5, 2, 2, 1, 1},          // one pixel
    };
    std::mt19937 generator(99);
    std::uniform_int_distribution<int> sensor(0, 4095);
    for (const windowCase& c : cases) {
        std::vector<int16_t> samples(static_cast<size_t>(c.rawWidth) * c.rawHeight);
        for (int16_t& s : samples)
            s = static_cast<int16_t>(2 * sensor(generator));
        const nefImageData raw{c.rawWidth, c.rawHeight, samples.data()};
        rgbInterpolator interpolator;
        std::vector<double> out(static_cast<size_t>(c.width) * c.height * 3);
        fullImageData image{c.width, c.height, out.data()};
        interpolator.Interpolate(raw, c.x0, c.y0, c.width, c.height, image, 0, 0);
        const std::vector<double> expected = Reference_Rgb(raw, c.x0, c.y0, c.width, c.height);
        ASSERT_EQ(0, std::memcmp(out.data(), expected.data(), out.size() * sizeof(double)))
            << c.width << "x" << c.height << " at " << c.x0 << "," << c.y0;
    }
}

// One blue pixel at raw (4, 4) of a 9 x 9 image of 1000s: its green is the
// axis choice of W, E, N, S and its red the diagonal choice of NW, SE,
// NE, SW, worked out by hand (sample units).
TEST(RgbInterpolator, GradientChoicesAtABlueSite)
{
    struct choiceCase {
        const char* what;
        int w, e, n, s;  // also NW, SE, NE, SW for the diagonal
        double expected;
    };
    const choiceCase cases[] = {
        {"first gradient larger", 100, 500, 300, 302, 301},   // 400 > 2 * 2: second pair
        {"second gradient larger", 300, 302, 100, 500, 301},  // first pair
        {"ratio exactly two", 100, 500, 600, 800, 500},       // 400 = 2 * 200: all four
        {"ratio exactly two, reversed", 600, 800, 100, 500, 500},
        {"ratio just above two", 100, 502, 600, 800, 700},  // 402 > 400: second pair
        {"both zero", 100, 100, 700, 700, 400},             // all four
        {"equal", 100, 300, 500, 700, 400},
    };
    for (const choiceCase& c : cases) {
        std::vector<int16_t> samples(81, 1000);
        auto set = [&](int x, int y, int v) { samples[y * 9 + x] = static_cast<int16_t>(v); };
        set(3, 4, c.w);
        set(5, 4, c.e);
        set(4, 3, c.n);
        set(4, 5, c.s);
        set(3, 3, c.w);  // NW
        set(5, 5, c.e);  // SE
        set(5, 3, c.n);  // NE
        set(3, 5, c.s);  // SW
        const nefImageData raw{9, 9, samples.data()};
        rgbInterpolator interpolator;
        double pixel[3];
        fullImageData image{1, 1, pixel};
        interpolator.Interpolate(raw, 4, 4, 1, 1, image, 0, 0);
        EXPECT_EQ(pixel[0], c.expected / 8192.0) << c.what;
        EXPECT_EQ(pixel[1], c.expected / 8192.0) << c.what;
        EXPECT_EQ(pixel[2], 1000 / 8192.0) << c.what;
    }
}

// Red at a green site on a blue row chooses on the planes: with the
// window at raw (4, 4) in 1000s, N = (5, 3) = 200 and S = (5, 5) = 1400
// are measured reds; W = (4, 4) is the diagonal choice of 1000, 1400,
// 200, 1000 (gradients 400 and 800: all four, 900), E = (6, 4) that of
// 200, 1000, 1000, 1400 (800 and 400: all four, 900). gH = 0 < gV, so
// red = (W + E) / 2 = 900, where all four would give 850.
TEST(RgbInterpolator, PlaneAxisChoiceAtAGreenSite)
{
    std::vector<int16_t> samples(100, 1000);
    samples[3 * 10 + 5] = 200;
    samples[5 * 10 + 5] = 1400;
    const nefImageData raw{10, 10, samples.data()};
    rgbInterpolator interpolator;
    double pixels[6];
    fullImageData image{2, 1, pixels};
    interpolator.Interpolate(raw, 4, 4, 2, 1, image, 0, 0);
    EXPECT_EQ(pixels[3], 900 / 8192.0);
    EXPECT_EQ(pixels[4], 1000 / 8192.0);
    EXPECT_EQ(pixels[5], 1000 / 8192.0);
}

// Samples constant down every column (vertical edges): at a red or blue
// site gV = 0, so green is its own column's value where W and E differ,
// and the four-value average where they agree. Constant along rows gives
// the mirror result.
TEST(RgbInterpolator, EdgePatternsTakeGreenAlongTheEdge)
{
    const int size = reference::edgeSize;
    const int* level = reference::edgeLevels;
    for (bool vertical : {true, false}) {
        std::vector<int16_t> samples = reference::Edge_Samples(vertical);
        const nefImageData raw{size, size, samples.data()};
        rgbInterpolator interpolator;
        std::vector<double> out((size - 4) * (size - 4) * 3);
        fullImageData image{size - 4, size - 4, out.data()};
        interpolator.Interpolate(raw, 2, 2, size - 4, size - 4, image, 0, 0);
        for (int i = 0; i < size - 4; ++i) {
            for (int j = (i & 1); j < size - 4; j += 2) {
                const int at = vertical ? j + 2 : i + 2;
                const int before = level[at - 1];
                const int after = level[at + 1];
                const double expected = before != after ? (level[at] + level[at]) * 0.5 / 8192.0
                                                        : (before + after + level[at] + level[at]) * 0.25 / 8192.0;
                EXPECT_EQ(out[(i * (size - 4) + j) * 3 + 1], expected)
                    << (vertical ? "columns " : "rows ") << i << "," << j;
            }
        }
    }
}

}  // namespace
