// The two colour-difference interpolators ("lumin" plain, "gradlumin"
// gradient-directed): a plain reference written from the formulas and
// compared bit for bit, the luminance they reproduce, the measured colour
// at red and blue sites, and hand-worked gradient choices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "interp/interp_difference.h"
#include "interp/interp_gradlumin.h"
#include "interp/interp_lumin.h"
#include "tests/support/demosaic_reference.h"

namespace {

using reference::Choose;
using reference::Choose_Raw;
using reference::Odd;
using reference::Random_Samples;
using reference::Sample;

struct referenceResult {
    std::vector<double> pixels;
    std::vector<double> luminance;  // pass 2, window cells
};

// The five passes over every cell they name, including those whose
// values never reach a pixel; plane cells beyond the extended window
// hold NaN, so any use of them would show.
referenceResult Reference(bool directed, const nefImageData& raw, int x0, int y0, int width, int height)
{
    const int pw = width + 8;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> red(static_cast<size_t>(pw) * (height + 8), nan);
    std::vector<double> blue = red;
    std::vector<double> lum = red;
    auto at = [&](std::vector<double>& p, int i, int j) -> double& { return p[(i + 4) * pw + (j + 4)]; };
    auto s = [&](int i, int j) { return Sample(raw, x0, y0, i, j); };
    auto nonGreen = [](int i, int j) { return Odd(i) == Odd(j); };

    for (int i = -2; i <= height + 1; ++i)
        for (int j = -2; j <= width + 1; ++j)
            if (nonGreen(i, j)) {
                const double d =
                    Choose_Raw(directed, s(i - 1, j - 1), s(i + 1, j + 1), s(i - 1, j + 1), s(i + 1, j - 1)) / 8192.0;
                at(Odd(i) ? red : blue, i, j) = s(i, j) / 8192.0;
                at(Odd(i) ? blue : red, i, j) = d;
            }
    for (int i = -2; i <= height + 1; ++i)
        for (int j = -2; j <= width + 1; ++j) {
            double r, g, b;
            if (nonGreen(i, j)) {
                r = at(red, i, j);
                b = at(blue, i, j);
                g = Choose_Raw(directed, s(i, j - 1), s(i, j + 1), s(i - 1, j), s(i + 1, j));
            } else {
                g = s(i, j);
                r = Choose(directed, at(red, i, j - 1), at(red, i, j + 1), at(red, i - 1, j), at(red, i + 1, j));
                b = Choose(directed, at(blue, i, j - 1), at(blue, i, j + 1), at(blue, i - 1, j), at(blue, i + 1, j));
            }
            at(lum, i, j) = (0.2126 * r + 0.7152 * (g / 8192.0)) + 0.0722 * b;
        }
    for (int i = -2; i <= height + 1; ++i)
        for (int j = -2; j <= width + 1; ++j)
            if (nonGreen(i, j))
                at(Odd(i) ? red : blue, i, j) = s(i, j) / 8192.0 - at(lum, i, j);
    for (int i = -2; i <= height + 1; ++i)
        for (int j = -2; j <= width + 1; ++j)
            if (nonGreen(i, j)) {
                std::vector<double>& p = Odd(i) ? blue : red;
                at(p, i, j) = Choose(directed, at(p, i - 1, j - 1), at(p, i + 1, j + 1), at(p, i - 1, j + 1),
                                     at(p, i + 1, j - 1));
            }
    referenceResult result;
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const double y = at(lum, i, j);
            double dR, dB;
            if (nonGreen(i, j)) {
                dR = at(red, i, j);
                dB = at(blue, i, j);
            } else {
                dR = Choose(directed, at(red, i, j - 1), at(red, i, j + 1), at(red, i - 1, j), at(red, i + 1, j));
                dB = Choose(directed, at(blue, i, j - 1), at(blue, i, j + 1), at(blue, i - 1, j), at(blue, i + 1, j));
            }
            const double r = dR + y;
            const double b = dB + y;
            const double g = ((y - 0.2126 * r) - 0.0722 * b) / 0.7152;
            result.pixels.insert(result.pixels.end(), {r, g, b});
            result.luminance.push_back(y);
        }
    return result;
}

struct kind {
    const char* name;
    bool directed;
};

std::unique_ptr<ifInterpolator> Make(const kind& k)
{
    if (k.directed)
        return std::make_unique<gradientLuminanceInterpolator>();
    return std::make_unique<luminanceInterpolator>();
}

class luminanceKind : public ::testing::TestWithParam<kind> { };

struct windowCase {
    int rawWidth, rawHeight, x0, y0, width, height;
};

const windowCase Window_Cases[] = {
    {256, 256, 2, 2, 252, 252},                       // fills the planes, at the fringe on every side
    {40, 33, 5, 8, 31, 20},                           // odd origin, odd sizes, all reach inside the image
    {11, 9, 2, 2, 7, 5},                              // at the fringe on every side of a small image
    {5, 5, 2, 2, 1, 1},                               // one pixel, at the fringe on every side
    {6, 6, 2, 2, 2, 2},         {12, 7, 2, 2, 3, 1},  // one row; rows of three leave a pair and a single cell
    {24, 14, 3, 4, 17, 6},                            // odd origin, four-pixel groups and a tail of one
};

// The interpolator's pixels against the plain reference over the window
// cases, bit for bit.
void Expect_Reference_Pixels(const kind& k);

// The builds of the passes: for any processor, for AVX2 and for AVX-512
// (each where the processor has it).
struct passBuild {
    const char* name;
    bool avx2;
    bool avx512;
};

const passBuild Pass_Builds[] = {
    {"build for any processor", false, false},
    {"AVX2 build where the processor has it", true, false},
    {"AVX-512 build where the processor has it", true, true},
};

void Use_Build(const passBuild& build)
{
    interp_difference::Use_Avx2_Passes(build.avx2);
    interp_difference::Use_Avx512_Passes(build.avx512);
}

TEST_P(luminanceKind, MatchesThePlainReferenceBitForBit)
{
    for (const passBuild& build : Pass_Builds) {
        Use_Build(build);
        SCOPED_TRACE(build.name);
        Expect_Reference_Pixels(GetParam());
    }
    Use_Build(Pass_Builds[2]);
}

// Samples at the ends of the sensor's range, alone and next to each other,
// through every build: the same pixels bit for bit.
TEST_P(luminanceKind, EveryBuildGivesTheSamePixelsOnExtremeSamples)
{
    std::mt19937 random(77);
    for (const windowCase& c : Window_Cases) {
        std::vector<int16_t> samples(static_cast<size_t>(c.rawWidth) * c.rawHeight);
        for (int16_t& sample : samples)
            sample = static_cast<int16_t>(2 * (random() % 3 == 0 ? 0 : random() % 2 == 0 ? 4095 : random() % 4096));
        const nefImageData raw{c.rawWidth, c.rawHeight, samples.data()};
        std::vector<double> outputs[3];
        for (int b = 0; b < 3; ++b) {
            Use_Build(Pass_Builds[b]);
            const std::unique_ptr<ifInterpolator> interpolator = Make(GetParam());
            std::vector<double>& out = outputs[b];
            out.assign(static_cast<size_t>(c.width) * c.height * 3, 0.0);
            fullImageData image{c.width, c.height, out.data()};
            interpolator->Interpolate(raw, c.x0, c.y0, c.width, c.height, image, 0, 0);
        }
        Use_Build(Pass_Builds[2]);
        for (int b = 1; b < 3; ++b)
            ASSERT_EQ(0, std::memcmp(outputs[0].data(), outputs[b].data(), outputs[0].size() * sizeof(double)))
                << Pass_Builds[b].name << ", " << c.width << "x" << c.height << " at " << c.x0 << "," << c.y0;
        const referenceResult expected = Reference(GetParam().directed, raw, c.x0, c.y0, c.width, c.height);
        ASSERT_EQ(0, std::memcmp(outputs[2].data(), expected.pixels.data(), outputs[2].size() * sizeof(double)));
    }
}

void Expect_Reference_Pixels(const kind& k)
{
    unsigned seed = 5;
    for (const windowCase& c : Window_Cases) {
        std::vector<int16_t> samples = Random_Samples(c.rawWidth, c.rawHeight, seed++);
        const nefImageData raw{c.rawWidth, c.rawHeight, samples.data()};
        const std::unique_ptr<ifInterpolator> interpolator = Make(k);
        std::vector<double> out(static_cast<size_t>(c.width) * c.height * 3);
        fullImageData image{c.width, c.height, out.data()};
        interpolator->Interpolate(raw, c.x0, c.y0, c.width, c.height, image, 0, 0);
        const referenceResult expected = Reference(k.directed, raw, c.x0, c.y0, c.width, c.height);
        ASSERT_EQ(0, std::memcmp(out.data(), expected.pixels.data(), out.size() * sizeof(double)))
            << c.width << "x" << c.height << " at " << c.x0 << "," << c.y0;
    }
}

// Each output pixel reproduces the pass-2 luminance within 2 ulp. At a
// red site red is (a - Y) + Y with a = s / 8192, and that is a itself:
// a has at most 12 significant bits and Y >= 0, so either Y >= a / 2 and
// the difference is exact, or its rounding error is below half an ulp
// of a and adding Y back rounds to a (ties to a's even last bit). Blue
// at a blue site likewise.
TEST_P(luminanceKind, ReproducesLuminanceAndTheMeasuredColour)
{
    std::vector<int16_t> samples = Random_Samples(60, 50, 17);
    const nefImageData raw{60, 50, samples.data()};
    const int width = 56, height = 46;
    const std::unique_ptr<ifInterpolator> interpolator = Make(GetParam());
    std::vector<double> out(static_cast<size_t>(width) * height * 3);
    fullImageData image{width, height, out.data()};
    interpolator->Interpolate(raw, 2, 2, width, height, image, 0, 0);
    const referenceResult expected = Reference(GetParam().directed, raw, 2, 2, width, height);

    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const size_t p = static_cast<size_t>(i) * width + j;
            const double* pixel = &out[p * 3];
            const double y = expected.luminance[p];
            const double ulp = std::nextafter(std::fabs(y), 2.0) - std::fabs(y);
            EXPECT_NEAR(0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2], y, 2 * ulp) << i << "," << j;
            if (Odd(i) != Odd(j))
                continue;
            const double measured = samples[(i + 2) * 60 + j + 2] / 8192.0;
            const double written = (measured - y) + y;
            EXPECT_EQ(pixel[Odd(i) ? 0 : 2], written) << i << "," << j;
            EXPECT_EQ(pixel[Odd(i) ? 0 : 2], measured) << i << "," << j;
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, luminanceKind, ::testing::Values(kind{"lumin", false}, kind{"gradlumin", true}),
                         [](const ::testing::TestParamInfo<kind>& info) { return std::string(info.param.name); });

// The luminance of a blue site depends only on its 3 x 3 neighbourhood:
// Y = (0.2126 R + 0.7152 G / 8192) + 0.0722 B with R the diagonal
// estimate and G the green estimate, and the pixel reproduces it. With a
// 9 x 9 image of 1000s and the blue site at raw (4, 4) with sample 1000,
// R = 1000 / 8192 and only the axis neighbours vary (sample units):
TEST(GradientLuminanceInterpolator, GreenChoiceAtABlueSite)
{
    struct choiceCase {
        const char* what;
        int w, e, n, s;
        double gradientGreen;  // gradlumin: the axis choice
        double plainGreen;     // lumin: the four-value average
    };
    const choiceCase cases[] = {
        {"first gradient larger", 100, 500, 300, 302, 301, 300.5},   // 400 > 2 * 2: N, S
        {"second gradient larger", 300, 302, 100, 500, 301, 300.5},  // W, E
        {"ratio exactly two", 100, 500, 600, 800, 500, 500},         // all four
        {"ratio just above two", 100, 502, 600, 800, 700, 500.5},    // N, S
        {"both zero", 100, 100, 700, 700, 400, 400},                 // all four
    };
    for (const choiceCase& c : cases) {
        std::vector<int16_t> samples(81, 1000);
        samples[4 * 9 + 3] = static_cast<int16_t>(c.w);
        samples[4 * 9 + 5] = static_cast<int16_t>(c.e);
        samples[3 * 9 + 4] = static_cast<int16_t>(c.n);
        samples[5 * 9 + 4] = static_cast<int16_t>(c.s);
        const nefImageData raw{9, 9, samples.data()};
        for (bool directed : {true, false}) {
            const std::unique_ptr<ifInterpolator> interpolator = Make(kind{"", directed});
            double pixel[3];
            fullImageData image{1, 1, pixel};
            interpolator->Interpolate(raw, 4, 4, 1, 1, image, 0, 0);
            const double g = directed ? c.gradientGreen : c.plainGreen;
            const double y = (0.2126 * (1000 / 8192.0) + 0.7152 * (g / 8192.0)) + 0.0722 * (1000 / 8192.0);
            const double ulp = std::nextafter(y, 2.0) - y;
            EXPECT_NEAR(0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2], y, 2 * ulp)
                << c.what << (directed ? " gradlumin" : " lumin");
        }
    }
}

// Samples constant down every column: at a blue site gV = 0, so where
// W and E differ its green is its own column's value; its red estimate is
// the four-value average of the columns beside it (gD = gA). Constant
// along rows: green from its own row, red from the rows above and below.
TEST(GradientLuminanceInterpolator, EdgePatternsTakeGreenAlongTheEdge)
{
    const int size = reference::edgeSize;
    const int* level = reference::edgeLevels;
    for (bool vertical : {true, false}) {
        std::vector<int16_t> samples = reference::Edge_Samples(vertical);
        const nefImageData raw{size, size, samples.data()};
        gradientLuminanceInterpolator interpolator;
        const int n = size - 4;
        std::vector<double> out(n * n * 3);
        fullImageData image{n, n, out.data()};
        interpolator.Interpolate(raw, 2, 2, n, n, image, 0, 0);
        for (int i = 0; i < n; i += 2) {
            for (int j = 0; j < n; j += 2) {
                const int at = vertical ? j + 2 : i + 2;
                const int before = level[at - 1];
                const int after = level[at + 1];
                const double g =
                    before != after ? (level[at] + level[at]) * 0.5 : (before + after + level[at] + level[at]) * 0.25;
                const double r = (before + after + before + after) * 0.25 / 8192.0;
                const double b = level[at] / 8192.0;
                const double y = (0.2126 * r + 0.7152 * (g / 8192.0)) + 0.0722 * b;
                const double ulp = std::nextafter(y, 2.0) - y;
                const double* pixel = &out[(i * n + j) * 3];
                EXPECT_NEAR(0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2], y, 2 * ulp)
                    << (vertical ? "columns " : "rows ") << i << "," << j;
            }
        }
    }
}

}  // namespace
