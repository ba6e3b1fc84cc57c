#ifndef KELVO_TONE_LOOSE_POWER_LANES_H
#define KELVO_TONE_LOOSE_POWER_LANES_H

// The loose v^0.45 of four values at a time, without tables, for the
// callers that only need the power within a relative bound (power.h):
// inline, so that a caller's own loop keeps it in registers. AVX2 and FMA
// code: call it only where the processor has both.

#if defined(__GNUC__) && defined(__x86_64__)
#define KELVO_LOOSE_POWER_LANES 1

#include <immintrin.h>

#include <cstdint>

#define KELVO_LOOSE_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// The evaluation, and its error relative to x = v^b, b the double 0.45:
// 1. v = 2^k z with z in [c, 2c), c the double nearest sqrt(1/2), both
//    taken from the bits (adding 2^52 * 1023 minus c's bits carries into
//    the exponent field exactly where z reaches 2c): exact.
// 2. s = (z - 1) / (z + 1): z - 1 is exact (Sterbenz), z + 1 and the
//    quotient are rounded, so s is within 2^-52 |s| of its exact value,
//    |s| < 0.17158, s^2 < 0.029438.
// 3. log2 z = (2 / ln 2) atanh(s) = sum over j of c_j s^(2j+1), c_j =
//    2 / ((2j + 1) ln 2), truncated after s^11: the rest is below
//    c_6 |s|^13 / (1 - s^2) < 2^-35.18. The error of s adds below
//    2.98 * 0.172 * 2^-52 < 2^-52.9; the roundings of the coefficients,
//    of P(w) = c1 + c3 w + ... (Estrin's scheme with fused multiply-adds:
//    P < 2.92, every partial sum but c1's below 0.03) and of s P below
//    2^-50 together: |L - log2 z| < 2^-35.18 + 2^-49.
// 4. t = (k + L) * 0.45, |k + L| <= 64.5: the sum rounds by at most
//    2^-47, the product by 2^-48.1, so |t - b log2 v| < 0.45 (2^-35.18 +
//    2^-49 + 2^-47) + 2^-48.1 < 2^-36.33 + 2^-46.9.
// 5. n = t rounded to the nearest integer (adding 1.5 * 2^52, |t| < 29),
//    f = t - n, exact, |f| <= 1/2.
// 6. 2^f = sum over i <= 9 of (ln 2)^i f^i / i!: truncation below
//    sqrt(2) (ln 2 / 2)^10 / 10! < 2^-36.57 relative, the roundings of
//    Estrin's scheme and of the coefficients below 2^-49 (each of the
//    eight roundings within 2^-53 of a partial sum below 1.5, relative to
//    2^f >= 0.7, and those of the powers of f damped by their
//    coefficients); 2^n exactly into the exponent bits.
// An error e of t is a relative error 2^e - 1 < 0.7 e of x. In all,
// |result - x| < (0.7 (2^-36.33 + 2^-46.9) + 2^-36.57 + 2^-49) x < 2^-35.5
// x, for 2^-64 <= v <= 2^64 (outside, the lane's mask is zero).
namespace loose_power {

constexpr double c1 = 0x1.71547652b82fep+1;  // 2 / ln 2
constexpr double c3 = 0x1.ec709dc3a03fdp-1;
constexpr double c5 = 0x1.2776c50ef9bfep-1;
constexpr double c7 = 0x1.a61762a7aded9p-2;
constexpr double c9 = 0x1.484b13d7c02a9p-2;
constexpr double c11 = 0x1.0c9a84994022dp-2;
constexpr double d1 = 0x1.62e42fefa39efp-1;  // ln 2
constexpr double d2 = 0x1.ebfbdff82c58fp-3;
constexpr double d3 = 0x1.c6b08d704a0c0p-5;
constexpr double d4 = 0x1.3b2ab6fba4e77p-7;
constexpr double d5 = 0x1.5d87fe78a6731p-10;
constexpr double d6 = 0x1.430912f86c787p-13;
constexpr double d7 = 0x1.ffcbfc588b0c7p-17;
constexpr double d8 = 0x1.62c0223a5c824p-20;
constexpr double d9 = 0x1.b5253d395e7c4p-24;

// The bits of 2^-64 and 2^64: the range the analysis covers.
constexpr int64_t Lowest_Bits = 0x3bf0000000000000ll;
constexpr int64_t Highest_Bits = 0x43f0000000000000ll;

}  // namespace loose_power

// v^0.45 of each lane of `count` vectors within 2^-35.5 relative, and in
// `valid` all ones for the lanes of 2^-64 <= v <= 2^64, zero for the
// others (negative, zero, smaller or larger values, infinities, NaN), whose
// results mean nothing. Each step runs over all the vectors before the
// next step, so that the processor has independent work while one step
// waits for the last: one chain at a time leaves the floating-point units
// idle most of the time on processors with a small scheduler.
template <int count>
KELVO_LOOSE_INLINE void Loose_Power_Lanes(const __m256d (&v)[count], __m256d (&result)[count], __m256d (&valid)[count])
{
    using namespace loose_power;
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d k[count];
    __m256d s[count];
#pragma GCC unroll 4
    for (int j = 0; j < count; ++j) {
        const __m256i bits = _mm256_castpd_si256(v[j]);
        // Positive doubles compare as their bits; negative ones have the
        // sign bit and so are negative integers.
        valid[j] =
            _mm256_castsi256_pd(_mm256_and_si256(_mm256_cmpgt_epi64(bits, _mm256_set1_epi64x(Lowest_Bits - 1)),
                                                 _mm256_cmpgt_epi64(_mm256_set1_epi64x(Highest_Bits + 1), bits)));
        // Step 1: q = k + 1023, and z = v with its exponent field less k.
        const __m256i q = _mm256_srli_epi64(_mm256_add_epi64(bits, _mm256_set1_epi64x(0x00095f619980c433ll)), 52);
        k[j] = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(q, _mm256_set1_epi64x(0x4330000000000000ll))),
                             _mm256_set1_pd(0x1p52 + 1023));
        const __m256d z = _mm256_castsi256_pd(
            _mm256_sub_epi64(bits, _mm256_slli_epi64(_mm256_sub_epi64(q, _mm256_set1_epi64x(1023)), 52)));
        // Step 2.
        s[j] = _mm256_div_pd(_mm256_sub_pd(z, one), _mm256_add_pd(z, one));
    }
    __m256d f[count];
    __m256d scale[count];
#pragma GCC unroll 4
    for (int j = 0; j < count; ++j) {
        // Step 3, with Estrin's scheme: c1 + c3 w + w^2 (c5 + c7 w + w^2 (c9 + c11 w)).
        const __m256d w = _mm256_mul_pd(s[j], s[j]);
        const __m256d w2 = _mm256_mul_pd(w, w);
        const __m256d low = _mm256_fmadd_pd(w, _mm256_set1_pd(c3), _mm256_set1_pd(c1));
        const __m256d middle = _mm256_fmadd_pd(w, _mm256_set1_pd(c7), _mm256_set1_pd(c5));
        const __m256d high = _mm256_fmadd_pd(w, _mm256_set1_pd(c11), _mm256_set1_pd(c9));
        const __m256d p = _mm256_fmadd_pd(w2, _mm256_fmadd_pd(w2, high, middle), low);
        const __m256d log2z = _mm256_mul_pd(s[j], p);
        // Steps 4 and 5.
        const __m256d t = _mm256_mul_pd(_mm256_add_pd(k[j], log2z), _mm256_set1_pd(0.45));
        const __m256d shift = _mm256_set1_pd(0x1.8p52);
        const __m256d shifted = _mm256_add_pd(t, shift);
        f[j] = _mm256_sub_pd(t, _mm256_sub_pd(shifted, shift));
        // The low bits of `shifted` hold n; n + 1023 shifted into the
        // exponent field makes 2^n.
        scale[j] = _mm256_castsi256_pd(
            _mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(shifted), _mm256_set1_epi64x(1023)), 52));
    }
#pragma GCC unroll 4
    for (int j = 0; j < count; ++j) {
        // Step 6, with Estrin's scheme.
        const __m256d x = f[j];
        const __m256d x2 = _mm256_mul_pd(x, x);
        const __m256d x4 = _mm256_mul_pd(x2, x2);
        const __m256d x8 = _mm256_mul_pd(x4, x4);
        const __m256d p01 = _mm256_fmadd_pd(x, _mm256_set1_pd(d1), one);
        const __m256d p23 = _mm256_fmadd_pd(x, _mm256_set1_pd(d3), _mm256_set1_pd(d2));
        const __m256d p45 = _mm256_fmadd_pd(x, _mm256_set1_pd(d5), _mm256_set1_pd(d4));
        const __m256d p67 = _mm256_fmadd_pd(x, _mm256_set1_pd(d7), _mm256_set1_pd(d6));
        const __m256d p89 = _mm256_fmadd_pd(x, _mm256_set1_pd(d9), _mm256_set1_pd(d8));
        const __m256d p03 = _mm256_fmadd_pd(x2, p23, p01);
        const __m256d p47 = _mm256_fmadd_pd(x2, p67, p45);
        const __m256d p07 = _mm256_fmadd_pd(x4, p47, p03);
        result[j] = _mm256_mul_pd(_mm256_fmadd_pd(x8, p89, p07), scale[j]);
    }
}

#endif

#endif
