// The fast v^0.45 gives pow's double, bit for bit, on a sample of the
// values the verification program (bench/power_verify) runs by the
// billion: a picture's range, random bit patterns, runs of neighbouring
// doubles around powers of two and around 1, and every special value.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "core/double_bits.h"
#include "tone/color_tone.h"
#include "tone/loose_power_wide.h"
#include "tone/power.h"

namespace {

std::vector<double> Special_Values()
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,
                                  -0.0,
                                  inf,
                                  -inf,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  Double_From_Bits(0x7ff0000000000001ull),  // signalling NaN
                                  Double_From_Bits(0x7ff8dead0000beefull),  // NaN with a payload
                                  std::numeric_limits<double>::denorm_min(),
                                  Double_From_Bits(0x000fffffffffffffull),  // largest subnormal
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::min(),
                                  -1.0,
                                  -0.5,
                                  1.0,
                                  0.018,
                                  0.0180001,
                                  Gamma_Straight_Stand_In};
    // v = 2^(20 m) has a power just above 2^(9 m): the double 0.45 is a
    // little more than 9/20.
    for (int m = -50; m <= 51; ++m)
        values.push_back(std::ldexp(1.0, 20 * m));
    return values;
}

std::vector<double> Sample_Values()
{
    std::vector<double> values = Special_Values();
    std::mt19937_64 random(20261224);
    std::uniform_real_distribution<double> picture(0.018, 2.6);
    for (int i = 0; i < 400000; ++i)
        values.push_back(picture(random));
    for (int i = 0; i < 200000; ++i)
        values.push_back(Double_From_Bits(random()));
    // Runs of neighbouring doubles around powers of two, 1 among them.
    for (int exponent = -1022; exponent <= 1023; exponent += 7) {
        const double centre = std::ldexp(1.0, exponent);
        double below = centre;
        double above = centre;
        for (int step = 0; step < 40; ++step) {
            values.push_back(below);
            values.push_back(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, std::numeric_limits<double>::infinity());
        }
    }
    double below = 1.0;
    double above = 1.0;
    for (int step = 0; step < 50000; ++step) {
        values.push_back(below = std::nextafter(below, 0.0));
        values.push_back(above = std::nextafter(above, 2.0));
    }
    return values;
}

TEST(Power045, EqualsPowBitForBit)
{
    const std::vector<double> values = Sample_Values();
    for (bool fast : {true, false}) {
        power_detail::Use_Fast_Power(fast);
        SCOPED_TRACE(fast ? "fast evaluation allowed" : "pow alone");
        // Batches whose length is no multiple of the kernel's lanes, in place.
        std::vector<double> batch = values;
        for (std::size_t begin = 0; begin < batch.size(); begin += 1001)
            Power_045_Values(batch.data() + begin, batch.data() + begin,
                             std::min<std::size_t>(1001, batch.size() - begin));
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const uint64_t expected = Double_Bits(std::pow(values[i], 0.45));
            if (Double_Bits(batch[i]) != expected || Double_Bits(Power_045(values[i])) != expected) {
                if (++mismatches <= 10)
                    ADD_FAILURE() << std::hexfloat << values[i] << ": pow " << std::pow(values[i], 0.45) << ", batch "
                                  << batch[i] << ", single " << Power_045(values[i]);
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
    power_detail::Use_Fast_Power(true);
}

TEST(Power045, FastEvaluationDecidesMostPictureValuesAndNoSpecialOnes)
{
    if (!Fast_Power_In_Use())
        GTEST_SKIP() << "pow alone on this system";
    // About one value in nine lies too near a midpoint to be decided.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> picture(0.018, 2.6);
    std::vector<double> in(100000);
    for (double& value : in)
        value = picture(random);
    std::vector<double> out(in.size(), 0.0);
    std::vector<uint8_t> decided(in.size(), 2);
    power_detail::Fast_Power_045_Values(in.data(), out.data(), decided.data(), in.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_LE(decided[i], 1);
        if (decided[i] == 1) {
            ++count;
            ASSERT_EQ(Double_Bits(out[i]), Double_Bits(std::pow(in[i], 0.45))) << std::hexfloat << in[i];
        }
    }
    EXPECT_GT(count, in.size() * 85 / 100);
    EXPECT_LT(count, in.size() * 93 / 100);

    // Outside the analysed range, and where the nearest double is a power
    // of two: 1 itself, and its neighbours, whose powers lie within 0.45
    // of a spacing of 1.
    const double inf = std::numeric_limits<double>::infinity();
    for (double value : {0.0, -0.0, -1.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::denorm_min(), Double_From_Bits(0x000fffffffffffffull), 1.0,
                         std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0)}) {
        double result = 12345.0;
        EXPECT_FALSE(power_detail::Fast_Power_045(value, result)) << std::hexfloat << value;
        EXPECT_EQ(result, 12345.0);
    }
    // The stand-in of the gamma curve's batches never needs pow.
    double standIn = 0.0;
    EXPECT_TRUE(power_detail::Fast_Power_045(Gamma_Straight_Stand_In, standIn));
    // The smallest and the largest positive normal doubles are analysed.
    for (double value : {std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), 0.3, 1.7}) {
        double result = 0.0;
        if (power_detail::Fast_Power_045(value, result)) {
            EXPECT_EQ(Double_Bits(result), Double_Bits(std::pow(value, 0.45))) << std::hexfloat << value;
        }
    }
}

TEST(Power045, LooseEvaluationStaysWithinItsBound)
{
    if (!Fast_Power_In_Use())
        GTEST_SKIP() << "pow alone on this system";
    std::mt19937_64 random(11);
    std::vector<double> in;
    std::uniform_real_distribution<double> picture(0.018, 2.6);
    for (int i = 0; i < 200000; ++i)
        in.push_back(picture(random));
    // Random exponents over the loose range, and its two ends.
    for (int i = 0; i < 100000; ++i)
        in.push_back(Double_From_Bits(((959 + random() % 128) << 52) | (random() & 0x000fffffffffffffull)));
    in.push_back(std::ldexp(1.0, -64));
    in.push_back(std::ldexp(1.0, 64));
    std::vector<double> out(in.size());
    std::vector<uint8_t> valid(in.size());
    Loose_Power_045_Values(in.data(), out.data(), valid.data(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(valid[i], 1) << std::hexfloat << in[i];
        const double exact = std::pow(in[i], 0.45);
        ASSERT_LE(std::fabs(out[i] - exact), Loose_Power_Error * exact) << std::hexfloat << in[i];
    }
    // Outside its range it declines.
    const double outside[] = {0.0,
                              -1.0,
                              std::ldexp(1.0, -65),
                              std::ldexp(1.1, 64),
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    uint8_t declined[6];
    double ignored[6];
    Loose_Power_045_Values(outside, ignored, declined, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(declined[i], 0) << outside[i];
}

// The loose evaluation keeps the error its analysis states (2^-35.5, well
// inside Loose_Power_Error) where its reductions turn: mantissas around
// sqrt(1/2) and sqrt(2), where the exponent taken out changes; powers
// whose 0.45 log2 v is near n + 1/2, the ends of 2^f's interval; both ends
// of its range; and powers of two. Values past the multiples of twelve go
// one by one through lane 0 and give the same results.
TEST(Power045, LooseEvaluationKeepsItsAnalysedErrorWhereItsReductionsTurn)
{
    if (!Fast_Power_In_Use())
        GTEST_SKIP() << "pow alone on this system";
    std::vector<double> in;
    const auto run_around = [&in](double centre) {
        double below = centre;
        double above = centre;
        for (int step = 0; step < 50; ++step) {
            in.push_back(below = std::nextafter(below, 0.0));
            in.push_back(above = std::nextafter(above, std::numeric_limits<double>::infinity()));
        }
        for (int j = -200; j <= 200; ++j)
            in.push_back(centre * (1.0 + j * 0x1p-20));
    };
    for (int e = -63; e <= 63; e += 9) {
        run_around(std::ldexp(std::sqrt(0.5), e));
        run_around(std::ldexp(std::sqrt(2.0), e));
        run_around(std::ldexp(1.0, e));
    }
    for (int n = -28; n <= 28; ++n)
        run_around(std::exp2((n + 0.5) / 0.45));
    in.push_back(std::ldexp(1.0, -64));
    in.push_back(std::ldexp(1.0, 64));
    std::vector<double> out(in.size());
    std::vector<uint8_t> valid(in.size());
    Loose_Power_045_Values(in.data(), out.data(), valid.data(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(valid[i], 1) << std::hexfloat << in[i];
        const double exact = std::pow(in[i], 0.45);
        ASSERT_LE(std::fabs(out[i] - exact), (0x1.6a09e667f3bcdp-36 + 0x1p-52) * exact) << std::hexfloat << in[i];
    }
    // From every offset, so that each value goes through a vector lane and
    // through lane 0 alone.
    for (std::size_t offset = 1; offset < 12; ++offset) {
        std::vector<double> alone(in.size() - offset);
        std::vector<uint8_t> aloneValid(alone.size());
        Loose_Power_045_Values(in.data() + offset, alone.data(), aloneValid.data(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i)
            ASSERT_EQ(std::memcmp(&alone[i], &out[i + offset], sizeof(double)), 0) << std::hexfloat << in[i + offset];
    }
}

#if defined(KELVO_LOOSE_POWER_WIDE)
bool Wide_Vectors_Here() { return Cpu_Has_Avx512(); }

// The eight-lane loose power over n values (n a multiple of 8), with a
// validity flag per value. GCC 12's AVX-512 headers start the unmasked
// forms from a deliberately undefined vector, which its flow analysis
// takes for a variable read before it is set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
KELVO_WIDE_TARGET void Wide_Loose_Values(const double* in, double* out, uint8_t* valid, std::size_t n)
{
    for (std::size_t index = 0; index < n; index += 8) {
        const __m512d v[1] = {_mm512_loadu_pd(in + index)};
        __m512d result[1];
        __mmask8 mask[1];
        Loose_Power_Wide(v, result, mask);
        _mm512_storeu_pd(out + index, result[0]);
        for (int lane = 0; lane < 8; ++lane)
            valid[index + static_cast<std::size_t>(lane)] = static_cast<uint8_t>((mask[0] >> lane) & 1);
    }
}
#pragma GCC diagnostic pop
#endif

// The eight-lane loose power gives, lane by lane, the double and the
// validity of the four-lane one: over the sample values (special values,
// subnormals, NaNs, random bit patterns, runs around powers of two) and
// around the ends of its range.
TEST(Power045, WideLooseEvaluationGivesTheFourLaneResults)
{
#if defined(KELVO_LOOSE_POWER_WIDE)
    if (!Fast_Power_In_Use() || !Wide_Vectors_Here())
        GTEST_SKIP() << "no fast power or no AVX-512 here";
    std::vector<double> in = Sample_Values();
    for (double end : {std::ldexp(1.0, -64), std::ldexp(1.0, 64)}) {
        double below = end;
        double above = end;
        for (int step = 0; step < 20; ++step) {
            in.push_back(below = std::nextafter(below, 0.0));
            in.push_back(above = std::nextafter(above, std::numeric_limits<double>::infinity()));
        }
    }
    while (in.size() % 8 != 0)
        in.push_back(0.5);
    std::vector<double> four(in.size());
    std::vector<uint8_t> fourValid(in.size());
    Loose_Power_045_Values(in.data(), four.data(), fourValid.data(), in.size());
    std::vector<double> eight(in.size());
    std::vector<uint8_t> eightValid(in.size());
    Wide_Loose_Values(in.data(), eight.data(), eightValid.data(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(eightValid[i], fourValid[i]) << std::hexfloat << in[i];
        if (fourValid[i] != 0) {
            ASSERT_EQ(std::memcmp(&eight[i], &four[i], sizeof(double)), 0) << std::hexfloat << in[i];
        }
    }
#else
    GTEST_SKIP() << "no AVX-512 loose power in this build";
#endif
}

TEST(Power045, OnlyGlibc228AndLaterQualify)
{
    struct versionCase {
        const char* text;
        bool qualifies;
    };
    const std::vector<versionCase> cases = {
        {"2.28", true},  {"2.36", true},  {"2.40.9000", true}, {"3.0", true}, {"10.1", true},
        {"2.27", false}, {"2.3", false},  {"1.99", false},     {"2", false},  {"2.", false},
        {"", false},     {"x.28", false}, {".28", false},
    };
    for (const versionCase& c : cases)
        EXPECT_EQ(power_detail::Version_At_Least_2_28(c.text), c.qualifies) << '"' << c.text << '"';
}

TEST(Power045, SwitchedOffMeansPowAlone)
{
    power_detail::Use_Fast_Power(false);
    EXPECT_FALSE(Fast_Power_In_Use());
    power_detail::Use_Fast_Power(true);
}

}  // namespace
