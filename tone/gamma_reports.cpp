#include "tone/gamma_reports.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/double_bits.h"
#include "output/dither_kernels.h"
#include "tone/color_tone.h"
#include "tone/loose_power_lanes.h"
#include "tone/power.h"
#include "tone/reports.h"

namespace {

bool vectorWanted = true;

bool Same_Bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What one call carries from pixel to pixel.
struct fusedRun {
    double factor;
    double low;
    double high;
    int* counts;
    std::size_t powers;
    std::size_t exact;
    // The last exact value of each channel: flat areas repeat their
    // values, and a pixel as dark or as bright as the running bound asks
    // for exactness again and again. NaN bits that no product of doubles
    // gives: the memo starts empty.
    double lastScaled[3];
    double lastCurve[3];
};

// The exact curve of a scaled value of the given channel.
double Exact_Curve(fusedRun& run, std::size_t channel, double scaled)
{
    if (!Same_Bits(scaled, run.lastScaled[channel])) {
        run.lastScaled[channel] = scaled;
        run.lastCurve[channel] = Gamma_Of(scaled, Power_045(scaled));
        ++run.exact;
    }
    return run.lastCurve[channel];
}

constexpr std::size_t Batch_Pixels = 128;

// One value at a time: the pixels [0, pixels) at `value`, at most a batch,
// the first of them an even number of values after the call's first.
void Scalar_Pixels(fusedRun& run, double* value, std::size_t pixels)
{
    constexpr std::size_t Batch_Values = 3 * Batch_Pixels;
    double scaled[Batch_Values];
    double loose[Batch_Values];
    uint8_t valid[Batch_Values];
    double below[Batch_Values];  // brackets of the curve's value
    double above[Batch_Values];
    bool exact[Batch_Values];
    bool settled[Batch_Values];
    const std::size_t values = 3 * pixels;
    if (values == 0)
        return;
    for (std::size_t i = 0; i < values; ++i) {
        scaled[i] = run.factor * value[i];
        loose[i] = scaled[i] <= 0.018 ? Gamma_Straight_Stand_In : scaled[i];
    }
    Loose_Power_045_Values(loose, loose, valid, values);

    // The exact curve of value i, into the value and both brackets.
    const auto make_exact = [&](std::size_t i) {
        value[i] = below[i] = above[i] = Exact_Curve(run, i % 3, scaled[i]);
        exact[i] = true;
    };
    // On the straight segment (exact and cheap) both ends are the curve's
    // value; above it the ends come from the loose power's bracket.
    for (std::size_t i = 0; i < values; ++i) {
        below[i] = Gamma_Of(scaled[i], loose[i] * (1.0 - Loose_Power_Bracket));
        above[i] = Gamma_Of(scaled[i], loose[i] * (1.0 + Loose_Power_Bracket));
        value[i] = below[i];  // any value of the bracket gives the dithering the same
        const bool straight = scaled[i] <= 0.018;
        exact[i] = straight;
        settled[i] = straight || (valid[i] != 0 && Dither_Scaled_Value(below[i]) == Dither_Scaled_Value(above[i]));
        run.powers += straight ? 0 : 1;
    }
    for (std::size_t i = 0; i < values; ++i)
        if (!settled[i])
            make_exact(i);

    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const std::size_t i = 3 * pixel;
        double lowest = Pixel_Luminance(below + i);
        double highest = Pixel_Luminance(above + i);
        // Only a luminance that could reach the running bounds folds.
        const bool folds = !(lowest > run.low) || !(highest < run.high);
        if (folds || Luminance_Bin(lowest) != Luminance_Bin(highest)) {
            for (std::size_t k = i; k < i + 3; ++k)
                if (!exact[k])
                    make_exact(k);
            lowest = highest = Pixel_Luminance(value + i);
            run.high = lowest > run.high ? lowest : run.high;
            run.low = lowest < run.low ? lowest : run.low;
        }
        ++run.counts[Luminance_Bin(lowest)];
    }
}

void Scalar_Span(fusedRun& run, double* value, std::size_t pixels)
{
    for (std::size_t first = 0; first < pixels; first += Batch_Pixels)
        Scalar_Pixels(run, value + 3 * first, std::min(Batch_Pixels, pixels - first));
}

#if defined(KELVO_LOOSE_POWER_LANES)
#define KELVO_VECTOR_BRACKETS 1

#define KELVO_BRACKET_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// Where Dither_Scaled_Value of four values below is that of the values
// above them (each at least its own below), as the bits of a mask. The
// value is trunc(u) for u = v 256000 + 0.5 limited to [0.5, 255999.5],
// NaN to 0.5: Dither_Scaled_Value's limits moved past its scaling, which
// gives the same integers; with u below <= u above, the two truncate alike
// exactly when u above < trunc(u below) + 1.
KELVO_BRACKET_INLINE int Same_Dither_Values(__m256d below, __m256d above)
{
    const __m256d scale = _mm256_set1_pd(256000.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d top = _mm256_set1_pd(255999.5);
    // maxpd gives its second operand where the first is NaN.
    const __m256d low = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(_mm256_mul_pd(below, scale), half), half), top);
    const __m256d high = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(_mm256_mul_pd(above, scale), half), half), top);
    const __m256d next =
        _mm256_add_pd(_mm256_round_pd(low, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _mm256_set1_pd(1.0));
    return _mm256_movemask_pd(_mm256_cmp_pd(high, next, _CMP_LT_OQ));
}

// The luminance of four pixels of three values each (RGBR GBRG BRGB), the
// pixels in the lanes in the order 0, 3, 2, 1, summed as Pixel_Luminance
// sums.
KELVO_BRACKET_INLINE __m256d Luminance_Lanes(const __m256d part[3])
{
    const __m256d red = _mm256_blend_pd(_mm256_blend_pd(part[0], part[1], 0x4), part[2], 0x2);
    const __m256d green =
        _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(part[1], part[0], 0x2), part[2], 0x4), 0x39);
    const __m256d blue =
        _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(part[2], part[1], 0x2), part[0], 0x4), 0x4e);
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(Luminance_Red), red),
                                       _mm256_mul_pd(_mm256_set1_pd(Luminance_Green), green)),
                         _mm256_mul_pd(_mm256_set1_pd(Luminance_Blue), blue));
}

// Luminance_Bin of four luminances, as 32-bit integers.
KELVO_BRACKET_INLINE __m128i Bin_Lanes(__m256d luminance)
{
    const __m256d clamped = _mm256_min_pd(
        _mm256_max_pd(_mm256_mul_pd(luminance, _mm256_set1_pd(256.0)), _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(clamped);
}

// Four pixels at a time, the same steps as Scalar_Pixels with the same
// loose powers: a group whose twelve values are all settled, whose four
// pixels' luminance brackets each hold one bin and none of which could
// reach the running bounds takes the low ends, as the scalar path does
// (no pixel of such a group folds, so the bounds do not move within it);
// any other group goes through Scalar_Pixels. Both give the same.
__attribute__((target("avx2,fma"))) void Vector_Span(fusedRun& run, double* value, std::size_t pixels)
{
    const double perturbation = power_detail::loosePerturbation;
    // The perturbation of Loose_Power_045_Values: up for the even values,
    // down for the odd; every group starts on an even value.
    const __m256d nudge =
        _mm256_setr_pd(1.0 + perturbation, 1.0 - perturbation, 1.0 + perturbation, 1.0 - perturbation);
    const __m256d factor = _mm256_set1_pd(run.factor);
    const __m256d joint = _mm256_set1_pd(0.018);
    const __m256d standIn = _mm256_set1_pd(Gamma_Straight_Stand_In);
    const __m256d downward = _mm256_set1_pd(1.0 - Loose_Power_Bracket);
    const __m256d upward = _mm256_set1_pd(1.0 + Loose_Power_Bracket);
    const __m256d slope = _mm256_set1_pd(1.099);
    const __m256d offset = _mm256_set1_pd(0.099);
    const __m256d line = _mm256_set1_pd(4.5);
    std::size_t pixel = 0;
    for (; pixel + 4 <= pixels; pixel += 4) {
        double* const group = value + 3 * pixel;
        __m256d below[3];
        __m256d above[3];
        __m256d scaled[3];
        __m256d onLine[3];
        __m256d inputs[3];
        for (int part = 0; part < 3; ++part) {
            scaled[part] = _mm256_mul_pd(factor, _mm256_loadu_pd(group + 4 * part));
            onLine[part] = _mm256_cmp_pd(scaled[part], joint, _CMP_LE_OQ);
            inputs[part] = _mm256_blendv_pd(scaled[part], standIn, onLine[part]);
        }
        __m256d loose[3];
        __m256d valid[3];
        Loose_Power_Lanes(inputs, loose, valid);
        int settled = 0;   // a bit per value
        int straight = 0;  // a bit per value
        for (int part = 0; part < 3; ++part) {
            const __m256d nudged = _mm256_mul_pd(loose[part], nudge);
            const __m256d lineValue = _mm256_mul_pd(line, scaled[part]);
            below[part] = _mm256_blendv_pd(_mm256_sub_pd(_mm256_mul_pd(slope, _mm256_mul_pd(nudged, downward)), offset),
                                           lineValue, onLine[part]);
            above[part] = _mm256_blendv_pd(_mm256_sub_pd(_mm256_mul_pd(slope, _mm256_mul_pd(nudged, upward)), offset),
                                           lineValue, onLine[part]);
            const int same = Same_Dither_Values(below[part], above[part]);
            const int lineBits = _mm256_movemask_pd(onLine[part]);
            settled |= (lineBits | (_mm256_movemask_pd(valid[part]) & same)) << (4 * part);
            straight |= lineBits << (4 * part);
        }
        bool clean = settled == 0xfff;
        __m128i bins = _mm_setzero_si128();
        if (clean) {
            const __m256d lowest = Luminance_Lanes(below);
            const __m256d highest = Luminance_Lanes(above);
            bins = Bin_Lanes(lowest);
            const int inside =
                _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(lowest, _mm256_set1_pd(run.low), _CMP_GT_OQ),
                                                 _mm256_cmp_pd(highest, _mm256_set1_pd(run.high), _CMP_LT_OQ)));
            const int oneBin = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bins, Bin_Lanes(highest))));
            clean = (inside & oneBin) == 0xf;
        }
        if (!clean) {
            Scalar_Pixels(run, group, 4);
            continue;
        }
        for (int part = 0; part < 3; ++part)
            _mm256_storeu_pd(group + 4 * part, below[part]);
        // Neighbours often share a bin: one addition then, not a chain of
        // four increments of the same counter.
        const int first = _mm_cvtsi128_si32(bins);
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bins, _mm_set1_epi32(first)))) == 0xf) {
            run.counts[first] += 4;
        } else {
            ++run.counts[first];
            ++run.counts[_mm_extract_epi32(bins, 1)];
            ++run.counts[_mm_extract_epi32(bins, 2)];
            ++run.counts[_mm_extract_epi32(bins, 3)];
        }
        run.powers += static_cast<std::size_t>(12 - __builtin_popcount(static_cast<unsigned>(straight)));
    }
    if (pixel < pixels)
        Scalar_Pixels(run, value + 3 * pixel, pixels - pixel);
}

#endif

bool Vector_Possible()
{
#if defined(KELVO_VECTOR_BRACKETS)
    static const bool possible = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return possible;
#else
    return false;
#endif
}

}  // namespace

void Gamma_Report_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor, double& low,
                         double& high, int counts[256], gammaReportCounts& tally)
{
    fusedRun run{factor, low, high, counts, 0, 0, {}, {0.0, 0.0, 0.0}};
    for (double& last : run.lastScaled)
        last = Double_From_Bits(0x7ff4000000000badull);
    double* const value = data + 3 * beginPixel;
    const std::size_t pixels = endPixel > beginPixel ? endPixel - beginPixel : 0;
#if defined(KELVO_VECTOR_BRACKETS)
    // The loose powers are only valid with the fast evaluation in use;
    // without it the scalar path takes every power exactly.
    if (gamma_reports_detail::Vector_Brackets_In_Use() && Fast_Power_In_Use())
        Vector_Span(run, value, pixels);
    else
#endif
        Scalar_Span(run, value, pixels);
    tally.powers += run.powers;
    tally.exact += run.exact;
    low = run.low;
    high = run.high;
}

namespace gamma_reports_detail {

void Use_Vector_Brackets(bool vector) { vectorWanted = vector; }

bool Vector_Brackets_In_Use() { return vectorWanted && Vector_Possible(); }

}  // namespace gamma_reports_detail
