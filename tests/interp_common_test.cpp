// Behaviour every interpolator shares: construction by name, constant
// images, independence of the split into windows and of earlier calls,
// and writing exactly the window.
#include <gtest/gtest.h>

#include "tests/support/demosaic_reference.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interp/interp.h"

namespace {

struct rawImage {
    std::vector<int16_t> samples;
    nefImageData image;
    rawImage(int width, int height, int16_t value = 0)
        : samples(static_cast<size_t>(width) * height, value), image{width, height, samples.data()}
    {
    }
};

rawImage Random_Raw(int width, int height, unsigned seed)
{
    rawImage raw(width, height);
    raw.samples = reference::Random_Samples(width, height, seed);
    raw.image.data = raw.samples.data();
    return raw;
}

struct fullImage {
    std::vector<double> values;
    fullImageData image;
    fullImage(int width, int height, double fill = -7.0)
        : values(static_cast<size_t>(width) * height * 3, fill), image{width, height, values.data()}
    {
    }
    double At(int x, int y, int k) const { return values[(static_cast<size_t>(y) * image.width + x) * 3 + k]; }
};

std::unique_ptr<ifInterpolator> Make(const std::string& name)
{
    return std::unique_ptr<ifInterpolator>(Create_Interpolator(name.c_str()));
}

struct nameCase {
    const char* name;
    int fringe;
    int maxSize;
};

const nameCase Name_Cases[] = {
    {"null", 0, 10000000}, {"basic", 2, 10000000}, {"rgb", 2, 252},
    {"lumin", 2, 252},     {"gradlumin", 2, 252},  {"rcd", 2, 252},
};

class everyInterpolator : public ::testing::TestWithParam<nameCase> { };

TEST_P(everyInterpolator, IsCreatedByItsNameWithItsConstants)
{
    const std::unique_ptr<ifInterpolator> interpolator = Make(GetParam().name);
    ASSERT_NE(interpolator, nullptr);
    EXPECT_EQ(interpolator->Fringe(), GetParam().fringe);
    EXPECT_EQ(interpolator->Max_Width(), GetParam().maxSize);
    EXPECT_EQ(interpolator->Max_Height(), GetParam().maxSize);
}

// A constant raw image: v / 8192 in every channel ("null": the measured
// channel only, the others exactly 0.0). The luminance interpolators go
// through Y = (0.2126 a + 0.7152 a) + 0.0722 a and back, which rounds:
// each of those few operations is off by at most half an ulp of a value
// below 1, so the result stays within 4 ulp of a.
TEST_P(everyInterpolator, ConstantImageGivesTheSampleEverywhere)
{
    const std::string name = GetParam().name;
    const bool luminance = name == "lumin" || name == "gradlumin";
    for (int v : {0, 2, 1234, 4096, 8190}) {
        const rawImage raw(12, 10, static_cast<int16_t>(v));
        const std::unique_ptr<ifInterpolator> interpolator = Make(name);
        const int f = interpolator->Fringe();
        const int width = 12 - 2 * f;
        const int height = 10 - 2 * f;
        fullImage out(width, height);
        interpolator->Interpolate(raw.image, f, f, width, height, out.image, 0, 0);
        const double a = v / 8192.0;
        // rcd: its estimates are weighted means of equal values and zero
        // colour differences (the LMMSE green's too, and its two greens
        // agree), some thirty roundings from a sample to a pixel, each
        // within half an ulp of a.
        const double ulp = std::nextafter(a, 2.0) - a;
        const double tolerance = luminance ? 4 * ulp : name == "rcd" ? 16 * ulp : 0.0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < 3; ++k) {
                    double expected = a;
                    if (name == "null") {
                        const int measured = (y & 1) ? ((x & 1) ? 0 : 1) : ((x & 1) ? 1 : 2);
                        expected = k == measured ? a : 0.0;
                    }
                    if (tolerance == 0.0)
                        EXPECT_EQ(out.At(x, y, k), expected) << name << " v=" << v << " at " << x << "," << y;
                    else
                        EXPECT_NEAR(out.At(x, y, k), expected, tolerance) << name << " v=" << v;
                }
            }
        }
    }
}

struct tile {
    int x, y, width, height;
};

// The same 252 x 252 window, at the fringe on every side of a 256 x 256
// raw image (so the edge substitute is in play too), in one call and in
// tiles whose origins lie at even offsets (some overlapping, some of odd
// size).
TEST_P(everyInterpolator, SplittingTheWindowChangesNothing)
{
    const rawImage raw = Random_Raw(256, 256, 7);
    const std::vector<std::vector<tile>> splits = {
        {{0, 0, 100, 252}, {100, 0, 52, 252}, {152, 0, 100, 252}},
        {{0, 0, 2, 2}, {2, 0, 250, 2}, {0, 2, 2, 250}, {2, 2, 250, 130}, {2, 132, 250, 120}},
        {{0, 0, 126, 125}, {0, 126, 126, 126}, {126, 0, 126, 126}, {126, 126, 126, 126}, {0, 124, 126, 2}},
        {{0, 0, 252, 251}, {0, 250, 1, 1}, {0, 250, 2, 2}, {2, 250, 250, 2}},
    };
    const std::unique_ptr<ifInterpolator> whole = Make(GetParam().name);
    fullImage expected(252, 252);
    whole->Interpolate(raw.image, 2, 2, 252, 252, expected.image, 0, 0);
    for (size_t s = 0; s < splits.size(); ++s) {
        const std::unique_ptr<ifInterpolator> tiled = Make(GetParam().name);
        fullImage out(252, 252);
        for (const tile& t : splits[s])
            tiled->Interpolate(raw.image, 2 + t.x, 2 + t.y, t.width, t.height, out.image, t.x, t.y);
        // Bitwise: identical doubles, not merely equal ones.
        EXPECT_EQ(0, std::memcmp(out.values.data(), expected.values.data(), out.values.size() * sizeof(double)))
            << GetParam().name << " split " << s;
    }
}

// The instance's planes keep the last call's values; a call must not
// depend on them. Also: only the window's pixels of out are written.
TEST_P(everyInterpolator, DependsOnNeitherEarlierCallsNorWritesOutsideTheWindow)
{
    const rawImage first = Random_Raw(40, 30, 1);
    const rawImage second = Random_Raw(40, 30, 2);
    const std::unique_ptr<ifInterpolator> used = Make(GetParam().name);
    const std::unique_ptr<ifInterpolator> fresh = Make(GetParam().name);
    fullImage scratch(36, 26);
    used->Interpolate(first.image, 2, 2, 36, 26, scratch.image, 0, 0);
    used->Interpolate(first.image, 4, 6, 13, 9, scratch.image, 0, 0);

    fullImage a(20, 16, -7.0);
    fullImage b(20, 16, -7.0);
    used->Interpolate(second.image, 6, 4, 11, 7, a.image, 3, 5);
    fresh->Interpolate(second.image, 6, 4, 11, 7, b.image, 3, 5);
    EXPECT_EQ(0, std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 3 && x < 14 && y >= 5 && y < 12;
            for (int k = 0; k < 3; ++k) {
                if (inside)
                    EXPECT_NE(a.At(x, y, k), -7.0) << x << "," << y;
                else
                    EXPECT_EQ(a.At(x, y, k), -7.0) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, everyInterpolator, ::testing::ValuesIn(Name_Cases),
                         [](const ::testing::TestParamInfo<nameCase>& info) { return std::string(info.param.name); });

TEST(CreateInterpolator, RejectsEveryOtherNameExactly)
{
    for (const char* name : {"", "Null", "NULL", "gradlumin ", " rgb", "gradLumin", "lum", "luminance", "bas"})
        EXPECT_EQ(Create_Interpolator(name), nullptr) << "'" << name << "'";
    EXPECT_EQ(Create_Interpolator(nullptr), nullptr);
}

}  // namespace
