// The 16-bit values: each channel is the exact value of the conversion
// (the BT.709 curve of the scaled value, or the scaled value without the
// curve) limited to [0, 1], NaN as 0, then min(65535, trunc(v 65535 +
// 0.5)). The expected values are computed here from the doubles, with the
// C library's pow for the curve; the streaming pass's 16-bit values are
// held against the whole-image doubles of the same conversion, and its
// reports against those of the 8-bit pass.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "interp/interp.h"
#include "nef/body_colour.h"
#include "output/dither_dispatch.h"
#include "run/conversion.h"
#include "run/streaming_pass.h"
#include "run/tiling.h"
#include "tests/support/nef_writer.h"
#include "tone/color_tone.h"
#include "tone/power.h"
#include "tone/sixteen_bits.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The rule, written out again.
uint16_t Expected_Value(double v)
{
    // Written as a negated comparison because every comparison with NaN is false: NaN leaves here
    // with zero and the negatives, and never reaches the cast below, where converting it to an
    // integer would be undefined.
    if (!(v > 0.0))
        return 0;
    // Infinity has to leave here too, before the arithmetic and the cast.
    if (v >= 1.0)
        return 65535;
    // Adding a half and truncating rounds halves up: 0.5 gives 32767.5 + 0.5 = 32768, and 0.4999 /
    // 65535 gives 0.9999, so 0.
    const double n = std::trunc(v * 65535.0 + 0.5);
    // A v below 1 stays under 65535.5 before the truncation, so the limit changes nothing here; it
    // keeps the rule complete as stated.
    return static_cast<uint16_t>(n > 65535.0 ? 65535.0 : n);
}

// The BT.709 curve with the C library's pow.
double Curve(double v) { return v <= 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099; }

TEST(SixteenBitValue, FollowsTheRule)
{
    const struct {
        double v;
        uint16_t n;
    } cases[] = {
        {0.0, 0},
        {-0.25, 0},
        {nan, 0},
        {-inf, 0},
        {1.0, 65535},
        {1.5, 65535},
        {inf, 65535},
        {0.5, 32768},              // 32767.5 + 0.5
        {1.0 / 65535, 1},          // one step
        {0.5 / 65535, 1},          // half a step rounds up
        {0.4999 / 65535, 0},       // just below half a step
        {65534.5 / 65535, 65535},  // the last half step
        {65534.49 / 65535, 65534},
    };
    // The literal numbers are held against both the function under test and Expected_Value, since
    // the later tests rely on Expected_Value as their reference.
    for (const auto& c : cases) {
        EXPECT_EQ(Sixteen_Bit_Value(c.v), c.n) << c.v;
        EXPECT_EQ(Expected_Value(c.v), c.n) << c.v;
    }
}

// Values whose curve lands next to the edges between two 16-bit values,
// and the plain ones of a picture's range.
std::vector<double> Edge_Values(double factor)
{
    std::vector<double> values;
    // Every 97th edge is enough: 676 edges from n = 0 to 65475, with nine values around each.
    for (int n = 0; n < 65535; n += 97) {
        // At this value v * 65535 + 0.5 is exactly n + 1 on paper, so the result turns from n to n
        // + 1; for n = 0 the edge is 0.5 / 65535. The inverse below changes branch at 0.081, which
        // is 4.5 * 0.018, the height of the curve's joint.
        const double edge = (n + 0.5) / 65535;
        // The linear value whose curve is the edge, then its neighbours.
        const double linear = edge <= 0.081 ? edge / 4.5 : std::pow((edge + 0.099) / 1.099, 1 / 0.45);
        // The conversion multiplies by the factor before the curve, so it is divided out here to
        // land on the edge again.
        double v = linear / factor;
        // Four doubles down, then nine recorded going up: four below the computed value, the value
        // itself and four above, so that rounding in the inverse is unlikely to miss the edge.
        for (int step = 0; step < 4; ++step)
            v = std::nextafter(v, 0.0);
        for (int step = 0; step < 9; ++step) {
            values.push_back(v);
            v = std::nextafter(v, inf);
        }
    }
    for (double v = -0.05; v < 1.2; v += 0.000731)
        values.push_back(v);
    // The joint of the curve and the point that scales to 1, both with the factor divided out,
    // beside the special values.
    for (double v : {0.018 / factor, nan, inf, -inf, 0.0, 1.0 / factor})
        values.push_back(v);
    // Callers convert size / 3 whole pixels but compare every value, so a leftover one or two
    // would be checked against output that was never written.
    while (values.size() % 3 != 0)
        values.push_back(0.5);
    return values;
}

TEST(SixteenBitGamma, EqualsTheExactCurveWithTheLoosePowerAtEitherEdgeOfItsBound)
{
    for (double factor : {1.0, 1.6, 0.37}) {
        const std::vector<double> values = Edge_Values(factor);
        const std::size_t pixels = values.size() / 3;
        for (double perturbation : {0.0, Loose_Power_Error, -Loose_Power_Error}) {
            // The perturbation is global state, so it is set just around the call and put back to
            // 0 before anything else runs. The expected values use std::pow and do not depend on
            // it.
            power_detail::Perturb_Loose_Power(perturbation);
            std::vector<uint16_t> out(values.size());
            Sixteen_Bit_Gamma_Pixels(values.data(), 0, pixels, factor, out.data());
            power_detail::Perturb_Loose_Power(0.0);
            // Differences are counted and reported once for each factor and perturbation, instead
            // of one failure for each of thousands of values.
            std::size_t differences = 0;
            for (std::size_t i = 0; i < values.size(); ++i)
                if (out[i] != Expected_Value(Curve(factor * values[i])))
                    ++differences;
            EXPECT_EQ(differences, 0u) << "factor " << factor << ", perturbation " << perturbation;
        }
    }
}

TEST(SixteenBitGamma, LeavesTheDoublesAndTakesARangeOfPixels)
{
    std::vector<double> values = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
    const std::vector<double> before = values;
    // Six values for the two pixels 1 and 2, as the end of the range is exclusive. The output
    // starts at out[0] whatever the first pixel, hence values[3 + i] below; the filler 7 would
    // show a value left unwritten.
    std::vector<uint16_t> out(6, 7);
    Sixteen_Bit_Gamma_Pixels(values.data(), 1, 3, 1.0, out.data());
    EXPECT_EQ(values, before);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], Expected_Value(Curve(values[3 + i]))) << i;
}

TEST(SixteenBitOrder, BigEndianPutsTheHighByteFirst)
{
    std::vector<uint16_t> values = {0x1234, 0xff00, 0x0001};
    Store_Big_Endian(values.data(), values.size());
    // The bytes are read in memory order, so the check does not depend on the machine's own byte
    // order.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(values.data());
    const unsigned char expected[] = {0x12, 0x34, 0xff, 0x00, 0x00, 0x01};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;
}

// The raw image of a pattern, kept for the whole test program.
const nefImageData& Raw()
{
    // Static as well, because the image below only points into these samples.
    static const std::vector<int16_t> samples = Doubled(Pattern_Samples(301, 263, 11));
    static const nefImageData raw{301, 263, const_cast<int16_t*>(samples.data())};
    return raw;
}

// One run's outputs, copied out of the streamed image. Only the vector for the requested depth is
// filled: samples for 16 bits, bytes otherwise.
struct passResult {
    std::vector<uint16_t> samples;
    std::vector<unsigned char> bytes;
    double minimum;
    double maximum;
    std::vector<int> counts;
};

passResult Stream(const char* interp, const outputWindow& window, const toneSteps& steps, int bits, int workers,
                  int bandRows, bool bigEndian = false)
{
    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(interp));
    // Each run works on its own copy, so nothing done to these samples can reach the shared image
    // that the expected values are computed from.
    std::vector<int16_t> copy(Raw().data, Raw().data + static_cast<std::size_t>(Raw().width) * Raw().height);
    const nefImageData raw{Raw().width, Raw().height, copy.data()};
    std::ostringstream progress;
    streamedImage image;
    image.bits = bits;
    image.bigEndian = bigEndian;
    // The closing arguments size the bands by rows alone (0 sites) and leave the raw rows
    // unreleased.
    Stream_Window(*interpolator, interp, raw, window, steps, workers, progress, image, Fastest_Dither_Kernel(),
                  bandRows, 0, false);
    passResult result;
    const std::size_t values = 3 * static_cast<std::size_t>(window.width) * window.height;
    if (bits == 16)
        result.samples.assign(image.samples, image.samples + values);
    else
        result.bytes.assign(image.bytes, image.bytes + values);
    result.minimum = image.minimum;
    result.maximum = image.maximum;
    result.counts.assign(image.counts, image.counts + 256);
    return result;
}

// The doubles of the same conversion by the whole-image stages up to the
// colour matrix, then the scale and the curve as written above.
std::vector<uint16_t> Expected_Samples(const char* interp, const outputWindow& window, const toneSteps& steps)
{
    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(interp));
    std::ostringstream progress;
    fullImageData* image = Create_Full_Image(window.width, window.height, 1);
    Interpolate_Window(*interpolator, interp, Raw(), window, *image, 1, progress);
    if (steps.colorCorrect)
        sRGB_Color_Correct(image, 1, steps.matrix);
    const std::size_t values = 3 * static_cast<std::size_t>(window.width) * window.height;
    std::vector<uint16_t> expected(values);
    for (std::size_t i = 0; i < values; ++i) {
        const double v = image->data[i];
        // The curve takes precedence and already includes the factor; without it the factor
        // applies only if scaling is on. With scale 2 and no gamma, 0.25 becomes 0.5 and then
        // 32768. A NaN factor goes through the curve as NaN and ends as 0.
        const double scaled = steps.gamma ? Curve(steps.factor * v) : steps.scale ? steps.factor * v : v;
        expected[i] = Expected_Value(scaled);
    }
    // The pixel array and the image are separate allocations, both released here.
    delete[] image->data;
    delete image;
    return expected;
}

TEST(SixteenBitPass, ValuesAreThoseOfTheDoublesAndReportsThoseOfTheEightBitPass)
{
    // Raw positions are the output's plus 6, so this window starts at raw site (2, 2) and leaves
    // two sites free on every side of the 301 x 263 image.
    const outputWindow window{-4, -4, 297, 259};
    const struct {
        const char* name;
        toneSteps steps;
    } tones[] = {
        {"defaults", Tone_Steps(true, true, 1.6)},
        {"no gamma, scale 2", Tone_Steps(true, false, 2.0)},
        {"nothing", Tone_Steps(false, false, 1.0)},
        {"gamma, scale nan", Tone_Steps(true, true, nan)},
        {"D850 and scale 3", Tone_Steps(true, true, 3.0, Find_Body_Colour("NIKON D850")->matrix)},
    };
    for (const auto& tone : tones) {
        const std::vector<uint16_t> expected = Expected_Samples("gradlumin", window, tone.steps);
        // A single 8-bit run per tone, with its own worker count, is the reference for the
        // reports, so they must also agree across different splits of the work.
        const passResult eight = Stream("gradlumin", window, tone.steps, 8, 3, 6);
        for (int workers : {1, 4}) {
            for (int bandRows : {2, 6, 128}) {
                const passResult sixteen = Stream("gradlumin", window, tone.steps, 16, workers, bandRows);
                std::size_t differences = 0;
                for (std::size_t i = 0; i < expected.size(); ++i)
                    differences += sixteen.samples[i] != expected[i] ? 1 : 0;
                EXPECT_EQ(differences, 0u) << tone.name << ", " << workers << " workers, bands of " << bandRows;
                EXPECT_EQ(sixteen.counts, eight.counts) << tone.name;
                // NaN is unequal even to itself, so an equality check would fail on matching NaN
                // reports; that case is tested with isnan.
                if (!std::isnan(eight.minimum)) {
                    EXPECT_EQ(sixteen.minimum, eight.minimum) << tone.name;
                    EXPECT_EQ(sixteen.maximum, eight.maximum) << tone.name;
                } else {
                    EXPECT_TRUE(std::isnan(sixteen.minimum)) << tone.name;
                }
            }
        }
    }
}

TEST(SixteenBitPass, BigEndianStoresEachValueSwapped)
{
    const outputWindow window{-6, -6, 40, 30};
    const toneSteps steps = Tone_Steps(true, true, 1.6);
    const std::vector<uint16_t> expected = Expected_Samples("null", window, steps);
    const passResult big = Stream("null", window, steps, 16, 2, 4, true);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(big.samples.data());
    // Shifts and masks take the expected bytes from the number itself, whatever the host's order:
    // 0x1234 must be stored as 0x12, 0x34. ASSERT stops at the first wrong byte of the 3600
    // values.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(bytes[2 * i], expected[i] >> 8) << i;
        ASSERT_EQ(bytes[2 * i + 1], expected[i] & 0xff) << i;
    }
}

}  // namespace
