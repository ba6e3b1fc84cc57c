#include "tone/power.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

#include "tone/loose_power_lanes.h"
#include "tone/power_tables.h"

// The fast v^0.45, and when its result may be returned instead of pow's.
//
// The rule. The exponent is the double b = 0.45 (0.45000000000000001110...),
// x = v^b exactly. glibc's pow (2.28 and later) states a worst-case error
// of 0.54 ULP in round-to-nearest, with and without FMA; take 0.55. If the
// double D nearest x is not a power of two, and |x - D| < 0.45 u, u the
// spacing of the doubles around D, then x lies in D's binade, and every
// other double is farther than 0.55 u from x: any pow within 0.55 ULP
// returns D. The fast evaluation gives E = H + L (two doubles, H = E
// rounded to nearest, |L| <= u/2) with |E - x| <= 2^-62 x, and returns H
// only when H is not a power of two and |L| <= 0.446 u: then
// |x - H| <= |L| + 2^-62 x < 0.446 u + 2^-62 * 2^53 u (1 + 2^-62)
// < 0.4461 u (x < 2^53 u since H < 2^53 u and x < H (1 + 2^-61)), so
// H = D and the condition above holds. Where |L| > 0.446 u (about one
// value in nine), H is a power of two, or v is not a positive normal
// double (zero, subnormal, negative, infinite, NaN), pow is called.
//
// The evaluation, and its error (relative to x unless said; sums of
// doubles marked exact are two-sum / two-product with fma, whose results
// are exact):
// 1. v = 2^e m, 1 <= m < 2, i = the top 7 bits of m's fraction. With
//    invC[i] ~ 1/(1 + (i + 0.5)/128), p = m invC[i] rounded, r = (p - 1)
//    + fma(m, invC[i], -p) = m invC[i] - 1 exactly (p - 1 is exact by
//    Sterbenz), |r| < 2^-8 (1 + 2^-40).
// 2. ln v = e ln 2 + logC[i] + ln(1 + r), logC[i] = -ln invC[i] exactly.
//    ln(1 + r) = r - r^2/2 + r^3 (1/3 - r/4 + r^2/5 - r^3/6 + r^4/7):
//    truncation |r|^8/8 < 2^-67; with r = rh + rl (|rl| <= 2^-53), the
//    rl terms are rl (1 - rh), off by < rl rh^2 < 2^-69; rh^2 is exact
//    (two-product); the cubic tail is below 2^-25, its rounding below
//    2^-76. e ln 2 = e ln2High (exact) + e ln2Low (|e| <= 1022, off by
//    < 2^-96 with ln 2's own error 2^-107 e); the tables' low parts are
//    within 2^-106 of the exact values. The high parts are summed with
//    two-sums, the small terms (each below 2^-42) in plain doubles, off
//    by < 2^-93. In all |ln v - (Lh + Ll)| < 2^-66.
// 3. y = b ln v: b Lh exact (two-product), b Ll off by < 2^-96:
//    |y - (yh + yl)| < 0.46 * 2^-66 + 2^-95 < 2^-67.
// 4. k = nearest integer to yh 128 / ln 2 (|k| < 2^16 since |y| < 320);
//    zh = yh - k ln2By128High is exact (k times the 36-bit high part is
//    exact, then Sterbenz for k != 0); zl = yl - k ln2By128Low (below
//    2^-29), off by < 2^-82 (with the constant's own error < 2^-80);
//    (zh, zl) renormalised, |zh| < 2^-8.47, |zl| <= 2^-62.
// 5. exp(z) = 1 + zh + q, q = zl + zh^2 (1/2 + zh/6 + zh^2/24 + zh^3/120
//    + zh^4/720): truncation < zh^7/5040 < 2^-71, the neglected zh zl
//    below 2^-70, rounding of q below 2^-69.
// 6. x = 2^(k >> 7) T (1 + zh + q), T = 2^((k & 127)/128) = Th + Tl:
//    Th zh exact (two-product), Th + that exact (two-sum), the small
//    terms Th q, Tl, Tl zh summed in doubles (below 2^-51 each, rounding
//    < 2^-104, Tl q < 2^-71 neglected); the final two-sum H + L is exact,
//    and the power of two scaling is exact (2^-460 < x < 2^462).
// The errors add to well below 2^-64 relative; 2^-62 leaves a margin of
// four. -ffp-contract=off keeps every other product and sum as written.

namespace {

using namespace power_tables;

bool fastWanted = true;

bool Fast_Possible()
{
#if defined(__GLIBC__) && defined(__GNUC__) && defined(__x86_64__)
    static const bool possible = power_detail::Version_At_Least_2_28(gnu_get_libc_version()) &&
        __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2");
    return possible;
#else
    return false;
#endif
}

#if defined(__GNUC__) && defined(__x86_64__)
#define KELVO_FAST_POWER 1

#define KELVO_FAST_TARGET __attribute__((target("avx2,fma")))
#define KELVO_FAST_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// Four lanes of doubles and of their bits. One kernel serves single
// values too (in lane 0), so there is one formula.
typedef double lanes __attribute__((vector_size(32)));
typedef uint64_t bitLanes __attribute__((vector_size(32)));
typedef int64_t maskLanes __attribute__((vector_size(32)));

KELVO_FAST_INLINE lanes Fma(lanes a, lanes b, lanes c)
{
    return reinterpret_cast<lanes>(
        _mm256_fmadd_pd(reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(b), reinterpret_cast<__m256d>(c)));
}

KELVO_FAST_INLINE lanes Gather(const double* table, bitLanes index)
{
    // Four loads: on processors that split 256-bit operations in two, a
    // little faster than a gather.
    return lanes{table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
}

KELVO_FAST_INLINE lanes Broadcast(double value) { return lanes{value, value, value, value}; }

// s + err = a + b exactly, whatever the magnitudes.
KELVO_FAST_INLINE void Two_Sum(lanes a, lanes b, lanes& s, lanes& err)
{
    s = a + b;
    const lanes bVirtual = s - a;
    err = (a - (s - bVirtual)) + (b - bVirtual);
}

// The kernel, steps as numbered above. A lane's mask is all ones where
// its result may be returned, zero where pow must be called.
KELVO_FAST_INLINE maskLanes Fast_Kernel(lanes v, lanes& result)
{
    const lanes b = Broadcast(0.45);
    const bitLanes bits = reinterpret_cast<bitLanes>(v);
    // Positive normal finite: the biased exponent in 1..2046, sign 0.
    const maskLanes inRange = (reinterpret_cast<maskLanes>(bits) > 0x000fffffffffffffll) &
        (reinterpret_cast<maskLanes>(bits) < 0x7ff0000000000000ll);

    // Step 1. e as a double: the biased exponent in the low bits of 2^52.
    const lanes ed = reinterpret_cast<lanes>((bits >> 52) | 0x4330000000000000ull) - Broadcast(0x1p52 + 1023);
    const bitLanes i = (bits >> 45) & 127;
    const lanes m = reinterpret_cast<lanes>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    const lanes inv = Gather(invC, i);
    const lanes p = m * inv;
    const lanes rh = p - 1.0;
    const lanes rl = Fma(m, inv, -p);

    // Step 2: ln(1 + r), then ln v as s2 + small.
    const lanes square = rh * rh;
    const lanes squareLow = Fma(rh, rh, -square);
    const lanes half = -0.5 * square;  // exact
    const lanes a = rh + half;
    const lanes aLow = (rh - a) + half;  // |rh| >= |half|: fast two-sum
    const lanes tail = rh * square *
        Fma(rh, Fma(rh, Fma(rh, Fma(rh, Broadcast(1.0 / 7), Broadcast(-1.0 / 6)), Broadcast(0.2)), Broadcast(-0.25)),
            Broadcast(1.0 / 3));
    const lanes t1 = ed * ln2High;
    const lanes t1Low = Fma(ed, Broadcast(ln2High), -t1);
    const lanes logHigh = Gather(&logC[0][0], i << 1);
    const lanes logLow = Gather(&logC[0][1], i << 1);
    lanes s1, s1Low, s2, s2Low;
    Two_Sum(t1, logHigh, s1, s1Low);
    Two_Sum(s1, a, s2, s2Low);
    const lanes small =
        ((((t1Low + ed * ln2Low) + logLow) + (s1Low + s2Low)) + ((aLow - 0.5 * squareLow) + tail)) + (rl - rl * rh);

    // Step 3: y = b (s2 + small) = yh + yl.
    const lanes yh = b * s2;
    const lanes yl = Fma(b, s2, -yh) + b * small;

    // Step 4. Adding 1.5 * 2^52 rounds to the nearest integer k, which
    // the low bits then hold (|k| < 2^16).
    const lanes shift = Broadcast(0x1.8p52);
    const lanes kShifted = yh * invLn2By128 + shift;
    const lanes kd = kShifted - shift;
    const lanes zh0 = yh - kd * ln2By128High;
    const lanes zl0 = yl - kd * ln2By128Low;
    lanes zh, zl;
    Two_Sum(zh0, zl0, zh, zl);

    // Step 5.
    const lanes z2 = zh * zh;
    const lanes q = zl +
        z2 *
            Fma(zh,
                Fma(zh, Fma(zh, Fma(zh, Broadcast(1.0 / 720), Broadcast(1.0 / 120)), Broadcast(1.0 / 24)),
                    Broadcast(1.0 / 6)),
                Broadcast(0.5));

    // Step 6.
    const bitLanes j = reinterpret_cast<bitLanes>(kShifted) & 127;
    const lanes th = Gather(&exp2J[0][0], j << 1);
    const lanes tl = Gather(&exp2J[0][1], j << 1);
    const lanes product = th * zh;
    const lanes productLow = Fma(th, zh, -product);
    const lanes h0 = th + product;  // th > |product|: fast two-sum
    const lanes h0Low = (th - h0) + product;
    const lanes lo = ((h0Low + productLow) + th * q) + (tl + tl * zh);
    const lanes h = h0 + lo;
    const lanes l = (h0 - h) + lo;

    // The decision, in h's own binade (scaling by 2^(k >> 7) keeps it).
    const bitLanes hBits = reinterpret_cast<bitLanes>(h);
    const maskLanes notPowerOfTwo = (hBits & 0x000fffffffffffffull) != 0;
    const lanes spacing = reinterpret_cast<lanes>((hBits & 0x7ff0000000000000ull) - (52ull << 52));
    const lanes distance = reinterpret_cast<lanes>(reinterpret_cast<bitLanes>(l) & 0x7fffffffffffffffull);
    const maskLanes clear = distance <= 0.446 * spacing;
    // 2^floor(k / 128): floor(k / 128) + 1023 in the low bits of 2^52.
    const lanes exponent = reinterpret_cast<lanes>(_mm256_floor_pd(reinterpret_cast<__m256d>(kd * (1.0 / 128)))) +
        Broadcast(0x1p52 + 1023);
    result = h * reinterpret_cast<lanes>(reinterpret_cast<bitLanes>(exponent) << 52);
    return inRange & notPowerOfTwo & clear;
}

KELVO_FAST_INLINE lanes Load_Lanes(const double* from) { return reinterpret_cast<lanes>(_mm256_loadu_pd(from)); }

KELVO_FAST_TARGET bool Fast_One(double v, double& result)
{
    lanes results;
    const maskLanes decided = Fast_Kernel(Broadcast(v), results);
    if (decided[0] == 0)
        return false;
    result = results[0];
    return true;
}

KELVO_FAST_TARGET void Fast_Values(const double* in, double* out, uint8_t* decided, std::size_t n)
{
    std::size_t index = 0;
    for (; index + 4 <= n; index += 4) {
        lanes results;
        const maskLanes mask = Fast_Kernel(Load_Lanes(in + index), results);
        for (int lane = 0; lane < 4; ++lane) {
            decided[index + lane] = mask[lane] != 0 ? 1 : 0;
            if (mask[lane] != 0)
                out[index + lane] = results[lane];
        }
    }
    for (; index < n; ++index) {
        double result = 0.0;
        decided[index] = Fast_One(in[index], result) ? 1 : 0;
        if (decided[index])
            out[index] = result;
    }
}

// The loose evaluation (loose_power_lanes.h), twelve values at a time and
// the rest one by one in lane 0.
KELVO_FAST_TARGET void Loose_Values(const double* in, double* out, uint8_t* valid, std::size_t n)
{
    std::size_t index = 0;
    for (; index + 12 <= n; index += 12) {
        __m256d v[3] = {_mm256_loadu_pd(in + index), _mm256_loadu_pd(in + index + 4), _mm256_loadu_pd(in + index + 8)};
        __m256d results[3];
        __m256d masks[3];
        Loose_Power_Lanes(v, results, masks);
        for (int part = 0; part < 3; ++part) {
            _mm256_storeu_pd(out + index + 4 * part, results[part]);
            const int signs = _mm256_movemask_pd(masks[part]);
            for (int lane = 0; lane < 4; ++lane)
                valid[index + 4 * part + lane] = static_cast<uint8_t>((signs >> lane) & 1);
        }
    }
    for (; index < n; ++index) {
        __m256d v[1] = {_mm256_set1_pd(in[index])};
        __m256d results[1];
        __m256d masks[1];
        Loose_Power_Lanes(v, results, masks);
        out[index] = _mm256_cvtsd_f64(results[0]);
        valid[index] = static_cast<uint8_t>(_mm256_movemask_pd(masks[0]) & 1);
    }
}

KELVO_FAST_TARGET void Values_With_Fallback(const double* in, double* out, std::size_t n)
{
    std::size_t index = 0;
    for (; index + 4 <= n; index += 4) {
        const lanes v = Load_Lanes(in + index);
        lanes results;
        const maskLanes mask = Fast_Kernel(v, results);
        for (int lane = 0; lane < 4; ++lane)
            out[index + lane] = mask[lane] != 0 ? results[lane] : std::pow(v[lane], 0.45);
    }
    for (; index < n; ++index) {
        const double v = in[index];
        double result;
        out[index] = Fast_One(v, result) ? result : std::pow(v, 0.45);
    }
}

#endif

}  // namespace

bool Fast_Power_In_Use() { return fastWanted && Fast_Possible(); }

double Power_045(double value)
{
#if defined(KELVO_FAST_POWER)
    double result;
    if (Fast_Power_In_Use() && Fast_One(value, result))
        return result;
#endif
    return std::pow(value, 0.45);
}

void Power_045_Values(const double* in, double* out, std::size_t n)
{
#if defined(KELVO_FAST_POWER)
    if (Fast_Power_In_Use()) {
        Values_With_Fallback(in, out, n);
        return;
    }
#endif
    for (std::size_t index = 0; index < n; ++index)
        out[index] = std::pow(in[index], 0.45);
}

void Loose_Power_045_Values(const double* in, double* out, uint8_t* valid, std::size_t n)
{
#if defined(KELVO_FAST_POWER)
    if (Fast_Power_In_Use()) {
        Loose_Values(in, out, valid, n);
        if (power_detail::loosePerturbation != 0.0)
            for (std::size_t index = 0; index < n; ++index)
                out[index] *=
                    1.0 + (index % 2 == 0 ? power_detail::loosePerturbation : -power_detail::loosePerturbation);
        return;
    }
#endif
    (void)in;
    (void)out;
    std::memset(valid, 0, n);
}

namespace power_detail {

double loosePerturbation = 0.0;

void Perturb_Loose_Power(double relative) { loosePerturbation = relative; }

bool Fast_Power_045(double value, double& result)
{
#if defined(KELVO_FAST_POWER)
    if (Fast_Possible())
        return Fast_One(value, result);
#endif
    (void)value;
    (void)result;
    return false;
}

void Fast_Power_045_Values(const double* in, double* out, uint8_t* decided, std::size_t n)
{
#if defined(KELVO_FAST_POWER)
    if (Fast_Possible()) {
        Fast_Values(in, out, decided, n);
        return;
    }
#endif
    (void)in;
    (void)out;
    std::memset(decided, 0, n);
}

bool Version_At_Least_2_28(const char* version)
{
    // "major.minor[.patch][-suffix]": both numbers must be there.
    char* end = nullptr;
    const long major = std::strtol(version, &end, 10);
    if (end == version || *end != '.')
        return false;
    const char* minorStart = end + 1;
    const long minor = std::strtol(minorStart, &end, 10);
    if (end == minorStart)
        return false;
    return major > 2 || (major == 2 && minor >= 28);
}

void Use_Fast_Power(bool fast) { fastWanted = fast; }

}  // namespace power_detail
