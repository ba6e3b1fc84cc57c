#include "tone/gamma_reports.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/cpu_features.h"
#include "core/double_bits.h"
#include "output/dither_kernels.h"
#include "tone/color_tone.h"
#include "tone/loose_power_lanes.h"
#include "tone/loose_power_wide.h"
#include "tone/power.h"
#include "tone/reports.h"

namespace {

bool vectorWanted = true;
bool wideWanted = true;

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

#if defined(KELVO_LOOSE_POWER_WIDE)
#define KELVO_WIDE_BRACKETS 1

// GCC 12's AVX-512 headers start the unmasked forms from a deliberately
// undefined vector, which its flow analysis takes for a variable read
// before it is set.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The three channels of eight pixels from their 24 values in storage
// order (three vectors), pixel p in lane p, and back.
struct planarPixels {
    __m512d red;
    __m512d green;
    __m512d blue;
};

// Lanes of a and b by index 0 to 15, then the lanes of `fromC` from c.
KELVO_WIDE_INLINE __m512d Gather_Three(__m512d a, __m512d b, __m512d c, __m512i fromAB, __mmask8 fromC, __m512i indexC)
{
    return _mm512_mask_permutexvar_pd(_mm512_permutex2var_pd(a, fromAB, b), fromC, indexC, c);
}

KELVO_WIDE_INLINE planarPixels Planar_Of(const double* values)
{
    const __m512d first = _mm512_loadu_pd(values);
    const __m512d second = _mm512_loadu_pd(values + 8);
    const __m512d third = _mm512_loadu_pd(values + 16);
    return planarPixels{Gather_Three(first, second, third, _mm512_setr_epi64(0, 3, 6, 9, 12, 15, 0, 0), 0xc0,
                                     _mm512_setr_epi64(0, 0, 0, 0, 0, 0, 2, 5)),
                        Gather_Three(first, second, third, _mm512_setr_epi64(1, 4, 7, 10, 13, 0, 0, 0), 0xe0,
                                     _mm512_setr_epi64(0, 0, 0, 0, 0, 0, 3, 6)),
                        Gather_Three(first, second, third, _mm512_setr_epi64(2, 5, 8, 11, 14, 0, 0, 0), 0xe0,
                                     _mm512_setr_epi64(0, 0, 0, 0, 0, 1, 4, 7))};
}

// Red and green by index 0 to 15 (green from 8), blue into the rest.
KELVO_WIDE_INLINE void Store_Interleaved(double* values, const planarPixels& p)
{
    _mm512_storeu_pd(values,
                     Gather_Three(p.red, p.green, p.blue, _mm512_setr_epi64(0, 8, 0, 1, 9, 0, 2, 10), 0x24,
                                  _mm512_setr_epi64(0, 0, 0, 0, 0, 1, 0, 0)));
    _mm512_storeu_pd(values + 8,
                     Gather_Three(p.red, p.green, p.blue, _mm512_setr_epi64(0, 3, 11, 0, 4, 12, 0, 5), 0x49,
                                  _mm512_setr_epi64(2, 0, 0, 3, 0, 0, 4, 0)));
    _mm512_storeu_pd(values + 16,
                     Gather_Three(p.red, p.green, p.blue, _mm512_setr_epi64(13, 0, 6, 14, 0, 7, 15, 0), 0x92,
                                  _mm512_setr_epi64(0, 5, 0, 0, 6, 0, 0, 7)));
}

// (w0 red + w1 green) + w2 blue.
KELVO_WIDE_INLINE __m512d Weighted_Sum(const double (&w)[3], const planarPixels& p)
{
    return _mm512_add_pd(
        _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(w[0]), p.red), _mm512_mul_pd(_mm512_set1_pd(w[1]), p.green)),
        _mm512_mul_pd(_mm512_set1_pd(w[2]), p.blue));
}

// The colour matrix of eight pixels, each row summed as
// sRGB_Color_Correct_Pixels sums it.
KELVO_WIDE_INLINE planarPixels Matrix_Of(const colourMatrix& m, const planarPixels& p)
{
    return planarPixels{Weighted_Sum(m.m[0], p), Weighted_Sum(m.m[1], p), Weighted_Sum(m.m[2], p)};
}

// As Same_Dither_Values, eight values at a time.
KELVO_WIDE_INLINE __mmask8 Same_Dither_Wide(__m512d below, __m512d above)
{
    const __m512d scale = _mm512_set1_pd(256000.0);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d top = _mm512_set1_pd(255999.5);
    const __m512d low = _mm512_min_pd(_mm512_max_pd(_mm512_add_pd(_mm512_mul_pd(below, scale), half), half), top);
    const __m512d high = _mm512_min_pd(_mm512_max_pd(_mm512_add_pd(_mm512_mul_pd(above, scale), half), half), top);
    const __m512d next =
        _mm512_add_pd(_mm512_roundscale_pd(low, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _mm512_set1_pd(1.0));
    return _mm512_cmp_pd_mask(high, next, _CMP_LT_OQ);
}

KELVO_WIDE_INLINE __m512d Luminance_Wide(const planarPixels& p)
{
    static constexpr double weights[3] = {Luminance_Red, Luminance_Green, Luminance_Blue};
    return Weighted_Sum(weights, p);
}

// The pixels whose luminance brackets lie strictly inside the bounds.
KELVO_WIDE_INLINE __mmask8 Inside_Wide(__m512d lowest, __m512d highest, double low, double high)
{
    return _mm512_cmp_pd_mask(lowest, _mm512_set1_pd(low), _CMP_GT_OQ) &
        _mm512_cmp_pd_mask(highest, _mm512_set1_pd(high), _CMP_LT_OQ);
}

// The values above the curve's joint among the pixels of `lanes`.
inline std::size_t Powers_Of(const __mmask8 (&straight)[3], unsigned lanes)
{
    std::size_t count = 0;
    for (const __mmask8 mask : straight)
        count += static_cast<std::size_t>(__builtin_popcount(lanes & ~static_cast<unsigned>(mask)));
    return count;
}

KELVO_WIDE_INLINE __m256i Bin_Wide(__m512d luminance)
{
    const __m512d clamped = _mm512_min_pd(
        _mm512_max_pd(_mm512_mul_pd(luminance, _mm512_set1_pd(256.0)), _mm512_setzero_pd()), _mm512_set1_pd(255.0));
    return _mm512_cvttpd_epi32(clamped);
}

// One channel of eight pixels through the scale and the loose curve: its
// scaled values, the ends of each value's bracket and which values lie on
// the straight segment or are settled.
struct wideChannel {
    __m512d scaled;
    __m512d below;
    __m512d above;
    __mmask8 straight;
    __mmask8 settled;
};

// Eight pixels at a time, as Vector_Span goes four at a time: the groups
// of four pixels it would take are the halves of a group here, and each
// half goes as Vector_Span would take it (the stand-ins of a clean half,
// or Scalar_Pixels against the bounds as the half before left them), so
// that the doubles, counts, bounds and tallies are Vector_Span's. With a
// matrix, the colour matrix comes first, as sRGB_Color_Correct_Pixels
// gives it.
KELVO_WIDE_TARGET void Wide_Span(fusedRun& run, double* value, std::size_t pixels, const colourMatrix* matrix)
{
    const double perturbation = power_detail::loosePerturbation;
    // The perturbation of Loose_Power_045_Values, up for the even values
    // of the call and down for the odd: red and blue of pixel p are values
    // of p's parity, green of the other.
    const __m512d evenFirst =
        _mm512_setr_pd(1.0 + perturbation, 1.0 - perturbation, 1.0 + perturbation, 1.0 - perturbation,
                       1.0 + perturbation, 1.0 - perturbation, 1.0 + perturbation, 1.0 - perturbation);
    const __m512d oddFirst =
        _mm512_setr_pd(1.0 - perturbation, 1.0 + perturbation, 1.0 - perturbation, 1.0 + perturbation,
                       1.0 - perturbation, 1.0 + perturbation, 1.0 - perturbation, 1.0 + perturbation);
    const __m512d nudges[3] = {evenFirst, oddFirst, evenFirst};
    const __m512d factor = _mm512_set1_pd(run.factor);
    const __m512d joint = _mm512_set1_pd(0.018);
    const __m512d standIn = _mm512_set1_pd(Gamma_Straight_Stand_In);
    const __m512d downward = _mm512_set1_pd(1.0 - Loose_Power_Bracket);
    const __m512d upward = _mm512_set1_pd(1.0 + Loose_Power_Bracket);
    const __m512d slope = _mm512_set1_pd(1.099);
    const __m512d offset = _mm512_set1_pd(0.099);
    const __m512d line = _mm512_set1_pd(4.5);
    std::size_t pixel = 0;
    for (; pixel + 8 <= pixels; pixel += 8) {
        double* const group = value + 3 * pixel;
        planarPixels input = Planar_Of(group);
        if (matrix != nullptr)
            input = Matrix_Of(*matrix, input);
        const __m512d channels[3] = {input.red, input.green, input.blue};
        wideChannel c[3];
        __m512d inputs[3];
        for (int k = 0; k < 3; ++k) {
            c[k].scaled = _mm512_mul_pd(factor, channels[k]);
            c[k].straight = _mm512_cmp_pd_mask(c[k].scaled, joint, _CMP_LE_OQ);
            inputs[k] = _mm512_mask_blend_pd(c[k].straight, c[k].scaled, standIn);
        }
        __m512d loose[3];
        __mmask8 valid[3];
        Loose_Power_Wide(inputs, loose, valid);
        for (int k = 0; k < 3; ++k) {
            const __m512d nudged = _mm512_mul_pd(loose[k], nudges[k]);
            const __m512d lineValue = _mm512_mul_pd(line, c[k].scaled);
            c[k].below = _mm512_mask_blend_pd(
                c[k].straight, _mm512_sub_pd(_mm512_mul_pd(slope, _mm512_mul_pd(nudged, downward)), offset), lineValue);
            c[k].above = _mm512_mask_blend_pd(
                c[k].straight, _mm512_sub_pd(_mm512_mul_pd(slope, _mm512_mul_pd(nudged, upward)), offset), lineValue);
            c[k].settled = c[k].straight | (valid[k] & Same_Dither_Wide(c[k].below, c[k].above));
        }
        const planarPixels below{c[0].below, c[1].below, c[2].below};
        const __m512d lowest = Luminance_Wide(below);
        const __m512d highest = Luminance_Wide(planarPixels{c[0].above, c[1].above, c[2].above});
        const __m256i bins = Bin_Wide(lowest);
        const __mmask8 settled = c[0].settled & c[1].settled & c[2].settled;
        const __mmask8 oneBin = _mm256_cmpeq_epi32_mask(bins, Bin_Wide(highest));
        const __mmask8 straight[3] = {c[0].straight, c[1].straight, c[2].straight};
        alignas(32) int32_t binOf[8];
        const __mmask8 clean = settled & oneBin & Inside_Wide(lowest, highest, run.low, run.high);
        if (clean == 0xff) {
            Store_Interleaved(group, below);
            if (_mm256_cmpeq_epi32_mask(bins, _mm256_set1_epi32(_mm256_cvtsi256_si32(bins))) == 0xff) {
                run.counts[_mm256_cvtsi256_si32(bins)] += 8;
            } else {
                _mm256_store_si256(reinterpret_cast<__m256i*>(binOf), bins);
                for (int lane = 0; lane < 8; ++lane)
                    ++run.counts[binOf[lane]];
            }
            run.powers += Powers_Of(straight, 0xff);
            continue;
        }
        // Half by half, the second against the bounds the first leaves.
        alignas(64) double belowValues[24];
        alignas(64) double inputValues[24];
        Store_Interleaved(belowValues, below);
        if (matrix != nullptr)
            Store_Interleaved(inputValues, input);
        _mm256_store_si256(reinterpret_cast<__m256i*>(binOf), bins);
        for (int half = 0; half < 2; ++half) {
            const unsigned lanes = 0xfu << (4 * half);
            double* const part = group + 12 * half;
            if ((settled & oneBin & Inside_Wide(lowest, highest, run.low, run.high) & lanes) == lanes) {
                std::memcpy(part, belowValues + 12 * half, 12 * sizeof(double));
                for (int lane = 4 * half; lane < 4 * half + 4; ++lane)
                    ++run.counts[binOf[lane]];
                run.powers += Powers_Of(straight, lanes);
            } else {
                if (matrix != nullptr)
                    std::memcpy(part, inputValues + 12 * half, 12 * sizeof(double));
                Scalar_Pixels(run, part, 4);
            }
        }
    }
    if (pixel < pixels) {
        if (matrix != nullptr)
            sRGB_Color_Correct_Pixels(value, pixel, pixels, *matrix);
        Vector_Span(run, value + 3 * pixel, pixels - pixel);
    }
}

#pragma GCC diagnostic pop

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

bool Wide_Possible()
{
#if defined(KELVO_WIDE_BRACKETS)
    return Vector_Possible() && Cpu_Has_Avx512();
#else
    return false;
#endif
}

// The fused stage over the pixels, after the colour matrix when one is
// given.
void Fused_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, const colourMatrix* matrix, double factor,
                  double& low, double& high, int counts[256], gammaReportCounts& tally)
{
    fusedRun run{factor, low, high, counts, 0, 0, {}, {0.0, 0.0, 0.0}};
    for (double& last : run.lastScaled)
        last = Double_From_Bits(0x7ff4000000000badull);
    double* const value = data + 3 * beginPixel;
    const std::size_t pixels = endPixel > beginPixel ? endPixel - beginPixel : 0;
    // The loose powers are only valid with the fast evaluation in use;
    // without it the scalar path takes every power exactly.
    const bool loose = Fast_Power_In_Use();
#if defined(KELVO_WIDE_BRACKETS)
    if (loose && gamma_reports_detail::Wide_Vectors_In_Use()) {
        Wide_Span(run, value, pixels, matrix);
    } else
#endif
    {
        if (matrix != nullptr)
            sRGB_Color_Correct_Pixels(value, 0, pixels, *matrix);
#if defined(KELVO_VECTOR_BRACKETS)
        if (loose && gamma_reports_detail::Vector_Brackets_In_Use())
            Vector_Span(run, value, pixels);
        else
#endif
            Scalar_Span(run, value, pixels);
    }
    tally.powers += run.powers;
    tally.exact += run.exact;
    low = run.low;
    high = run.high;
}

}  // namespace

void Gamma_Report_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor, double& low,
                         double& high, int counts[256], gammaReportCounts& tally)
{
    Fused_Pixels(data, beginPixel, endPixel, nullptr, factor, low, high, counts, tally);
}

void Color_Gamma_Report_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, const colourMatrix& matrix,
                               double factor, double& low, double& high, int counts[256], gammaReportCounts& tally)
{
    Fused_Pixels(data, beginPixel, endPixel, &matrix, factor, low, high, counts, tally);
}

namespace gamma_reports_detail {

void Use_Vector_Brackets(bool vector) { vectorWanted = vector; }

bool Vector_Brackets_In_Use() { return vectorWanted && Vector_Possible(); }

void Use_Wide_Vectors(bool wide) { wideWanted = wide; }

bool Wide_Vectors_In_Use() { return wideWanted && Vector_Brackets_In_Use() && Wide_Possible(); }

}  // namespace gamma_reports_detail
