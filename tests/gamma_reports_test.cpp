// The fused gamma and report stage gives what the exact curve gives: the
// dithering's scaled value of every channel value, the histogram counts
// and the luminance range folded from the same starting bounds, bit for
// bit, on values chosen to sit on the edges of its brackets (near the
// dithering's and the histogram's boundaries, at the ends of the loose
// power's range, NaN, negative, infinite and huge values, pixels at the
// running bounds), with the loose power exact and moved to either edge of
// its bound, through the four-pixel path and the one-value-at-a-time path,
// which must also agree with each other double for double, and through
// the eight-pixel path, with the colour matrix in the same pass or before.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "output/dither_kernels.h"
#include "tone/color_tone.h"
#include "tone/gamma_reports.h"
#include "tone/power.h"
#include "tone/reports.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The value whose curve is g, near enough: the tests step around it.
double Inverse_Curve(double g) { return std::pow((g + 0.099) / 1.099, 1.0 / 0.45); }

// v moved by j steps of 2^-36 (relative): the loose bracket, 2^-32 of the
// power wide, spans a few dozen steps, so that steps from -80 to 80 reach
// values settled on both sides and unsettled ones between.
std::vector<double> Around(double v)
{
    std::vector<double> values;
    for (int j = -80; j <= 80; ++j)
        values.push_back(v * (1.0 + j * 0x1p-36));
    double below = v;
    double above = v;
    for (int step = 0; step < 8; ++step) {
        values.push_back(below = std::nextafter(below, 0.0));
        values.push_back(above = std::nextafter(above, inf));
    }
    return values;
}

// Grey pixels, one per value: their luminance is about the value's curve.
std::vector<double> Grey(const std::vector<double>& values)
{
    std::vector<double> pixels;
    for (double v : values)
        pixels.insert(pixels.end(), {v, v, v});
    return pixels;
}

struct stageCase {
    std::string name;
    std::vector<double> data;  // three values a pixel
    double factor;
    double low;  // the bounds the stage starts from
    double high;
};

std::vector<stageCase> Cases()
{
    std::vector<stageCase> cases;
    std::mt19937_64 random(20261224);
    std::uniform_real_distribution<double> lit(0.0, 1.2);

    // Channel values whose curve is at a boundary of the dithering's
    // scaled value a = trunc(v 256000 + 0.5), above the curve's joint
    // (a above 20736), among them the last one.
    std::vector<double> dither;
    for (int a : {30000, 128000, 200000, 255999})
        for (double v : Around(Inverse_Curve((a - 0.5) / 256000.0)))
            dither.insert(dither.end(), {v, lit(random), lit(random)});
    cases.push_back({"dithering boundaries", dither, 1.0, -inf, inf});
    cases.push_back({"dithering boundaries from the empty range", dither, 1.0, inf, -inf});

    // Grey pixels whose luminance is at a bin boundary.
    std::vector<double> bins;
    for (int bin : {32, 64, 128, 200, 255})
        for (double v : Around(Inverse_Curve(bin / 256.0)))
            bins.push_back(v);
    cases.push_back({"histogram boundaries", Grey(bins), 1.0, -inf, inf});

    // Values the loose power declines or that the curve takes straight,
    // the upper end of the loose power's range (2^64 and the next double)
    // and the curve's joint, each in a pixel of ordinary values.
    std::vector<double> odd;
    for (double v : {nan, -nan, inf, -inf, -1.0, -0.0, 0.0, 1e-300, 0.018, std::nextafter(0.018, 1.0), 0x1p64,
                     std::nextafter(0x1p64, inf), 0x1p63, 1e300, std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::denorm_min()})
        for (int position = 0; position < 3; ++position) {
            double pixel[3] = {lit(random), lit(random), lit(random)};
            pixel[position] = v;
            odd.insert(odd.end(), pixel, pixel + 3);
        }
    for (int i = 0; i < 3 * 13; ++i)
        odd.push_back(lit(random));
    cases.push_back({"special values", odd, 1.0, -inf, inf});
    cases.push_back({"special values from the empty range", odd, 1.0, inf, -inf});
    cases.push_back({"special values from NaN bounds", odd, 1.0, nan, nan});

    // A lit picture with a scale: pixels pass the running bounds now and
    // then, and repeat the extremes exactly.
    std::vector<double> picture;
    for (int i = 0; i < 3 * 3000; ++i)
        picture.push_back(lit(random));
    for (int at : {500, 1700, 2900})
        for (int k = 0; k < 6; ++k) {
            picture[3 * (at + k)] = picture[3 * (at + k) + 1] = picture[3 * (at + k) + 2] = k % 2 == 0 ? 0.0 : 1.3;
        }
    cases.push_back({"picture", picture, 1.6, inf, -inf});
    cases.push_back({"picture inside earlier bounds", picture, 1.6, 0.01, 1.9});
    // 1 to 7 pixels: the four-pixel path's remainder alone.
    for (std::size_t pixels = 1; pixels <= 7; ++pixels)
        cases.push_back({std::to_string(pixels) + " pixels",
                         std::vector<double>(picture.begin(), picture.begin() + 3 * pixels), 1.6, inf, -inf});
    cases.push_back({"huge scale", picture, 1e20, inf, -inf});
    // 8 to 17 pixels: the eight-pixel path's remainder, through the
    // four-pixel path and alone.
    for (std::size_t pixels = 8; pixels <= 17; ++pixels)
        cases.push_back({std::to_string(pixels) + " pixels",
                         std::vector<double>(picture.begin(), picture.begin() + 3 * pixels), 1.6, inf, -inf});
    // Extremes that pass the running bounds in the first half of a group
    // of eight, in the second, and in both, with the other half clean.
    std::vector<double> halves = picture;
    for (int at : {1000, 1204, 1403, 1407, 2000, 2007})
        halves[3 * at] = halves[3 * at + 1] = halves[3 * at + 2] = at % 2 == 0 ? 1.4 : -0.1;
    cases.push_back({"extremes in either half", halves, 1.6, 0.01, 1.9});
    // The same below a lower high bound, which the bright extremes pass,
    // with pixels between the old bound and the new one after them.
    for (int at : {1001, 1205, 2001})
        halves[3 * at] = halves[3 * at + 1] = halves[3 * at + 2] = 1.0;
    cases.push_back({"extremes in either half, lower bounds", halves, 1.6, 0.01, 1.0});
    return cases;
}

struct stageOutputs {
    std::vector<double> data;
    std::vector<int> scaled;  // Dither_Scaled_Value of each value
    std::vector<int> counts;
    double low;
    double high;
    gammaReportCounts tally;
};

// What the exact curve gives: every value through gammaCorrect, then the
// range folded and the bins counted as the whole-image reports do.
stageOutputs Exact_Outputs(const stageCase& c)
{
    stageOutputs result;
    result.data = c.data;
    for (double& v : result.data)
        v = gammaCorrect(c.factor * v);
    for (double v : result.data)
        result.scaled.push_back(Dither_Scaled_Value(v));
    const std::size_t pixels = c.data.size() / 3;
    result.low = c.low;
    result.high = c.high;
    Fold_Luminance_Range(result.data.data(), 0, pixels, result.low, result.high);
    result.counts.assign(256, 0);
    Count_Luminance_Bins(result.data.data(), 0, pixels, result.counts.data());
    return result;
}

// The fused stage, after the colour matrix when one is given, in one call
// (Color_Gamma_Report_Pixels) or in two (sRGB_Color_Correct_Pixels first).
stageOutputs Fused_Outputs(const stageCase& c, const colourMatrix* matrix = nullptr, bool oneCall = true)
{
    stageOutputs result;
    result.data = c.data;
    result.counts.assign(256, 0);
    result.low = c.low;
    result.high = c.high;
    const std::size_t pixels = c.data.size() / 3;
    if (matrix != nullptr && oneCall) {
        Color_Gamma_Report_Pixels(result.data.data(), 0, pixels, *matrix, c.factor, result.low, result.high,
                                  result.counts.data(), result.tally);
    } else {
        if (matrix != nullptr)
            sRGB_Color_Correct_Pixels(result.data.data(), 0, pixels, *matrix);
        Gamma_Report_Pixels(result.data.data(), 0, pixels, c.factor, result.low, result.high, result.counts.data(),
                            result.tally);
    }
    for (double v : result.data)
        result.scaled.push_back(Dither_Scaled_Value(v));
    return result;
}

bool Same_Bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void Expect_Same_Outputs(const stageOutputs& fused, const stageOutputs& expected)
{
    ASSERT_EQ(fused.scaled.size(), expected.scaled.size());
    for (std::size_t i = 0; i < fused.scaled.size(); ++i)
        ASSERT_EQ(fused.scaled[i], expected.scaled[i])
            << "value " << i << ": " << fused.data[i] << " against " << expected.data[i];
    EXPECT_EQ(fused.counts, expected.counts);
    EXPECT_TRUE(Same_Bits(fused.low, expected.low)) << fused.low << " against " << expected.low;
    EXPECT_TRUE(Same_Bits(fused.high, expected.high)) << fused.high << " against " << expected.high;
}

class gammaReportsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        power_detail::Perturb_Loose_Power(0.0);
        gamma_reports_detail::Use_Vector_Brackets(true);
        gamma_reports_detail::Use_Wide_Vectors(true);
    }
};

// The paths of the stage this processor can take: one value at a time,
// four pixels (AVX2) and eight (AVX-512).
enum class stagePath { scalar, four, eight };

std::vector<stagePath> Usable_Paths()
{
    std::vector<stagePath> paths = {stagePath::scalar};
    gamma_reports_detail::Use_Vector_Brackets(true);
    gamma_reports_detail::Use_Wide_Vectors(false);
    if (gamma_reports_detail::Vector_Brackets_In_Use())
        paths.push_back(stagePath::four);
    gamma_reports_detail::Use_Wide_Vectors(true);
    if (gamma_reports_detail::Wide_Vectors_In_Use())
        paths.push_back(stagePath::eight);
    return paths;
}

void Take_Path(stagePath path)
{
    gamma_reports_detail::Use_Vector_Brackets(path != stagePath::scalar);
    gamma_reports_detail::Use_Wide_Vectors(path == stagePath::eight);
}

const char* Path_Name(stagePath path)
{
    return path == stagePath::scalar ? "one value at a time" : path == stagePath::four ? "four pixels" : "eight pixels";
}

void Expect_Same_Doubles(const stageOutputs& path, const stageOutputs& reference)
{
    ASSERT_EQ(path.data.size(), reference.data.size());
    for (std::size_t i = 0; i < path.data.size(); ++i)
        ASSERT_TRUE(Same_Bits(path.data[i], reference.data[i]))
            << "value " << i << ": " << path.data[i] << " against " << reference.data[i];
    EXPECT_EQ(path.counts, reference.counts);
    EXPECT_TRUE(Same_Bits(path.low, reference.low)) << path.low << " against " << reference.low;
    EXPECT_TRUE(Same_Bits(path.high, reference.high)) << path.high << " against " << reference.high;
    EXPECT_EQ(path.tally.powers, reference.tally.powers);
    EXPECT_EQ(path.tally.exact, reference.tally.exact);
}

TEST_F(gammaReportsTest, BothPathsGiveTheExactOutputsWithTheLoosePowerAnywhereInItsBound)
{
    const bool vectorUsable = gamma_reports_detail::Vector_Brackets_In_Use();
    for (const stageCase& c : Cases()) {
        const stageOutputs expected = Exact_Outputs(c);
        for (double perturbation : {0.0, Loose_Power_Error, -Loose_Power_Error}) {
            SCOPED_TRACE(c.name + ", loose power moved by " + std::to_string(perturbation / Loose_Power_Error) +
                         " of its bound");
            power_detail::Perturb_Loose_Power(perturbation);
            gamma_reports_detail::Use_Vector_Brackets(false);
            const stageOutputs scalar = Fused_Outputs(c);
            Expect_Same_Outputs(scalar, expected);
            if (!vectorUsable)
                continue;
            gamma_reports_detail::Use_Vector_Brackets(true);
            const stageOutputs vector = Fused_Outputs(c);
            Expect_Same_Outputs(vector, expected);
            // The same doubles, and the same exact powers taken.
            for (std::size_t i = 0; i < c.data.size(); ++i)
                ASSERT_TRUE(Same_Bits(vector.data[i], scalar.data[i]))
                    << "value " << i << ": " << vector.data[i] << " against " << scalar.data[i];
            EXPECT_EQ(vector.tally.powers, scalar.tally.powers);
            EXPECT_EQ(vector.tally.exact, scalar.tally.exact);
        }
    }
}

// The first pixel folded against the empty range holds the exact curve, as
// the streaming pass needs for the range's first luminance; every value the
// curve takes straight is exact too.
TEST_F(gammaReportsTest, FirstPixelFromTheEmptyRangeAndStraightValuesAreExact)
{
    const std::vector<double> data = {0.4, 0.01, 0.9, 0.3, -0.2, 0.0, 0.012, 0.5, 0.7, 0.2, 0.3, 0.4};
    for (bool vector : {false, true}) {
        gamma_reports_detail::Use_Vector_Brackets(vector);
        const stageOutputs fused = Fused_Outputs({"", data, 1.0, inf, -inf});
        for (std::size_t i = 0; i < data.size(); ++i)
            if (i < 3 || data[i] <= 0.018) {
                EXPECT_TRUE(Same_Bits(fused.data[i], gammaCorrect(data[i]))) << i;
            }
    }
}

// Pixels before beginPixel and from endPixel on are left alone.
TEST_F(gammaReportsTest, OnlyThePixelsOfTheRangeChange)
{
    std::vector<double> data;
    for (int i = 0; i < 3 * 23; ++i)
        data.push_back(0.05 + 0.01 * i);
    for (bool vector : {false, true}) {
        gamma_reports_detail::Use_Vector_Brackets(vector);
        std::vector<double> changed = data;
        double low = inf;
        double high = -inf;
        int counts[256] = {};
        gammaReportCounts tally;
        Gamma_Report_Pixels(changed.data(), 3, 20, 1.0, low, high, counts, tally);
        for (std::size_t i = 0; i < data.size(); ++i) {
            const bool inside = i >= 9 && i < 60;
            if (inside)
                EXPECT_EQ(Dither_Scaled_Value(changed[i]), Dither_Scaled_Value(gammaCorrect(data[i]))) << i;
            else
                EXPECT_TRUE(Same_Bits(changed[i], data[i])) << i;
        }
        int counted = 0;
        for (int count : counts)
            counted += count;
        EXPECT_EQ(counted, 17);
        EXPECT_EQ(tally.powers, 51u);
    }
}

// The brackets settle nearly every value of a picture, so that the exact
// power is rare; values at a boundary need it.
TEST_F(gammaReportsTest, ExactPowersOnlyWhereABracketIsInDoubt)
{
    if (!Fast_Power_In_Use())
        GTEST_SKIP() << "pow alone on this system";
    for (const stageCase& c : Cases()) {
        if (c.name == "picture inside earlier bounds") {
            const stageOutputs fused = Fused_Outputs(c);
            std::size_t aboveJoint = 0;
            for (double v : c.data)
                aboveJoint += c.factor * v > 0.018 ? 1 : 0;
            EXPECT_EQ(fused.tally.powers, aboveJoint);
            EXPECT_LT(fused.tally.exact, fused.tally.powers / 100);
        }
        if (c.name == "dithering boundaries") {
            const stageOutputs fused = Fused_Outputs(c);
            EXPECT_GT(fused.tally.exact, 4u * 40);
            EXPECT_LT(fused.tally.exact, fused.tally.powers / 2);
        }
    }
}

// Every path gives the doubles, counts, bounds and tallies of the
// one-value-at-a-time path, with the loose power anywhere in its bound.
TEST_F(gammaReportsTest, EveryPathGivesTheScalarPathsDoubles)
{
    const std::vector<stagePath> paths = Usable_Paths();
    for (const stageCase& c : Cases())
        for (double perturbation : {0.0, Loose_Power_Error, -Loose_Power_Error}) {
            power_detail::Perturb_Loose_Power(perturbation);
            Take_Path(stagePath::scalar);
            const stageOutputs scalar = Fused_Outputs(c);
            for (stagePath path : paths) {
                SCOPED_TRACE(c.name + ", " + Path_Name(path) + ", loose power moved by " +
                             std::to_string(perturbation / Loose_Power_Error) + " of its bound");
                Take_Path(path);
                Expect_Same_Doubles(Fused_Outputs(c), scalar);
            }
        }
}

// The colour matrix fused with the stage gives on every path what the
// matrix and then the stage give, with the default matrix and one whose
// rows push values across the curve's joint and below zero.
TEST_F(gammaReportsTest, MatrixInTheSamePassGivesTheMatrixThenTheStage)
{
    const colourMatrix strong{{{1.9, -0.6, -0.3}, {-0.4, 1.7, -0.3}, {0.1, -0.8, 1.7}}};
    const std::vector<stagePath> paths = Usable_Paths();
    for (const colourMatrix* matrix : {&D1_Family_Matrix, &strong})
        for (const stageCase& c : Cases())
            for (stagePath path : paths) {
                SCOPED_TRACE(c.name + ", " + Path_Name(path) + (matrix == &strong ? ", strong matrix" : ""));
                Take_Path(path);
                const stageOutputs twoCalls = Fused_Outputs(c, matrix, false);
                Expect_Same_Doubles(Fused_Outputs(c, matrix, true), twoCalls);
                Take_Path(stagePath::scalar);
                Expect_Same_Doubles(twoCalls, Fused_Outputs(c, matrix, false));
            }
}

}  // namespace
