#include "output/dither_kernels.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

// Bounds, which let the kernel work in 16-bit lanes and replace every
// division by a multiply and shift checked exhaustively in the tests:
// the four shares of e all have the sign of e, sum to e, and each is a
// non-decreasing function of |e|. So if every earlier error has |e| <= 999,
// the shares reaching a pixel (one of each kind, from four neighbours)
// total at most e1 + e2 + e3 + remainder of e = 999, i.e. |carried| <= 999.
// Then e is bounded again: for 0 <= s <= 255999, e = s mod 1000 -
// trunc(1000 q / 255) (held at 999 for q = 255) lies in -999..999; for
// s < 0, q = 0 and e = s >= a - 999 >= -999; for s > 255999, q = 255 and
// e = s - 255999 <= a + 999 - 255999 <= 999. By induction |e| <= 999 for
// every pixel. With a = 1000 A + R (A = a / 1000, R = a mod 1000), the
// kernel uses u = R + carried, in -999..1998, and s = 1000 A + u.

#if defined(__SSE2__)

namespace {

#if defined(__GNUC__)
#define KELVO_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define KELVO_ALWAYS_INLINE inline
#endif

// A multiplier that the compiler may not turn into shifts and adds (which
// it does for constants, five dependent operations instead of one pmullw).
KELVO_ALWAYS_INLINE __m128i Opaque_16(short value)
{
    __m128i v = _mm_set1_epi16(value);
#if defined(__GNUC__)
    __asm__("" : "+x"(v));
#endif
    return v;
}

// L(q) = min(trunc(1000 q / 255), 999) = min(3q + trunc(235 q / 255), 999);
// trunc(235 q / 255) = q * 60396 >> 16 for 0 <= q <= 255 (60396 / 65536
// exceeds 235 / 255 by less than 1.2e-6, far below the smallest fraction
// 1/255 that could round up).
KELVO_ALWAYS_INLINE __m128i Level_Offset(__m128i q)
{
    const __m128i threeQ = _mm_add_epi16(_mm_add_epi16(q, q), q);
    const __m128i part = _mm_mulhi_epu16(q, _mm_set1_epi16(static_cast<short>(60396)));
    return _mm_min_epi16(_mm_add_epi16(threeQ, part), _mm_set1_epi16(999));
}

// a in 0..255999 in two vectors of four int32 lanes: A = a / 1000 and
// R = a mod 1000 in eight int16 lanes. a / 1000 = (a >> 3) / 125, and
// t / 125 = t * 33555 >> 22 for t < 59074 (here t <= 31999). R is computed
// modulo 2^16 from the low halves of a, exact since it fits.
KELVO_ALWAYS_INLINE void Split_Scaled(__m128i upper, __m128i lower, __m128i& quotient, __m128i& remainder)
{
    const __m128i eighths = _mm_packs_epi32(_mm_srai_epi32(upper, 3), _mm_srai_epi32(lower, 3));
    const __m128i low =
        _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(upper, 16), 16), _mm_srai_epi32(_mm_slli_epi32(lower, 16), 16));
    quotient = _mm_srli_epi16(_mm_mulhi_epu16(eighths, _mm_set1_epi16(static_cast<short>(33555))), 6);
    remainder = _mm_sub_epi16(low, _mm_mullo_epi16(quotient, Opaque_16(1000)));
}

// s = 1000 A + u, u in -999..1998: s / 1000 is A + d, d = -1, 0 or 1 as
// u is below 0, in 0..999 or above 999 (A = 0 with u < 0 gives s in
// -999..-1, which truncates to 0 as the clamp does), so q = clamp(A + d,
// 0, 255) and s - level(q) = u - O(d), O(d) = 1000 (q - A) + L(q). The
// three offsets depend on A alone and are worked out before the shares
// carried into the pixel are known; from u on, the error is a comparison
// and a choice away, which shortens the chain of steps along a row.
struct quantiseOffsets {
    __m128i quotient;
    __m128i same;    // O(0) = L(A)
    __m128i lower;   // O(-1) - O(0)
    __m128i higher;  // O(1) - O(0)
};

KELVO_ALWAYS_INLINE __m128i Offset_Of(__m128i q, __m128i quotient)
{
    return _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(q, quotient), Opaque_16(1000)), Level_Offset(q));
}

KELVO_ALWAYS_INLINE quantiseOffsets Quantise_Offsets(__m128i quotient)
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i same = Level_Offset(quotient);
    const __m128i lowerQ = _mm_max_epi16(_mm_sub_epi16(quotient, one), _mm_setzero_si128());
    const __m128i higherQ = _mm_min_epi16(_mm_add_epi16(quotient, one), _mm_set1_epi16(255));
    return quantiseOffsets{quotient, same, _mm_sub_epi16(Offset_Of(lowerQ, quotient), same),
                           _mm_sub_epi16(Offset_Of(higherQ, quotient), same)};
}

KELVO_ALWAYS_INLINE __m128i Quantise_From(const quantiseOffsets& offsets, __m128i u, __m128i& error)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i up = _mm_cmpgt_epi16(u, _mm_set1_epi16(999));
    const __m128i down = _mm_cmpgt_epi16(zero, u);
    // up and down never both hold: one of the two differences, or none.
    const __m128i step = _mm_or_si128(_mm_and_si128(down, offsets.lower), _mm_and_si128(up, offsets.higher));
    error = _mm_sub_epi16(_mm_sub_epi16(u, offsets.same), step);
    const __m128i stepped = _mm_sub_epi16(_mm_add_epi16(offsets.quotient, down), up);
    return _mm_min_epi16(_mm_max_epi16(stepped, zero), _mm_set1_epi16(255));
}

// The same in the order of the rule: q first, then its level. Inside a
// step that scales its own doubles this goes faster than the offsets,
// whose extra work the processor then has no room for.
KELVO_ALWAYS_INLINE __m128i Quantise(__m128i quotient, __m128i u, __m128i& error)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i up = _mm_cmpgt_epi16(u, _mm_set1_epi16(999));
    const __m128i down = _mm_cmpgt_epi16(zero, u);
    const __m128i stepped = _mm_sub_epi16(_mm_add_epi16(quotient, down), up);
    const __m128i q = _mm_min_epi16(_mm_max_epi16(stepped, zero), _mm_set1_epi16(255));
    const __m128i thousands = _mm_mullo_epi16(_mm_sub_epi16(q, quotient), Opaque_16(1000));
    error = _mm_sub_epi16(_mm_sub_epi16(u, thousands), Level_Offset(q));
    return q;
}

// The shares of e, |e| <= 999. Every intermediate has the sign of e, so
// m = e >> 15 turns floor into truncation: 7e/16 = (7e + (m & 15)) >> 4;
// x/3 = (x * 21846 >> 16) - m for |x| <= 562 and x/6 = (x * 10923 >> 16)
// - m for |x| <= 1875, the multipliers being 2^16/3 and 2^16/6 rounded up
// (errors below 0.006 and 0.01, under the 1/3 and 1/6 that could round).
KELVO_ALWAYS_INLINE void Shares(__m128i error, __m128i& right, __m128i& belowLeft, __m128i& below, __m128i& belowRight)
{
    const __m128i sign = _mm_srai_epi16(error, 15);
    const __m128i seven = _mm_sub_epi16(_mm_slli_epi16(error, 3), error);
    right = _mm_srai_epi16(_mm_add_epi16(seven, _mm_and_si128(sign, _mm_set1_epi16(15))), 4);
    const __m128i rest = _mm_sub_epi16(error, right);
    belowLeft = _mm_sub_epi16(_mm_mulhi_epi16(rest, _mm_set1_epi16(21846)), sign);
    const __m128i last = _mm_sub_epi16(rest, belowLeft);
    const __m128i five = _mm_add_epi16(_mm_slli_epi16(last, 2), last);
    below = _mm_sub_epi16(_mm_mulhi_epi16(five, _mm_set1_epi16(10923)), sign);
    belowRight = _mm_sub_epi16(last, below);
}

// Two channel values (doubles) to a, in int32 lanes 0 and 1. maxpd gives
// its second operand for NaN; values above 1 exceed 256000.5 before the
// last bound, so bounding at 255999.5 before truncating equals clamping v
// to 1 and a to 255999.
KELVO_ALWAYS_INLINE __m128i Scale_Pair(__m128d value)
{
    const __m128d raised = _mm_max_pd(value, _mm_setzero_pd());
    const __m128d scaled = _mm_add_pd(_mm_mul_pd(raised, _mm_set1_pd(256000.0)), _mm_set1_pd(0.5));
    return _mm_cvttpd_epi32(_mm_min_pd(scaled, _mm_set1_pd(255999.5)));
}

KELVO_ALWAYS_INLINE void Store_4(unsigned char* out, __m128i bytes)
{
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &word, sizeof word);
}

// The shares carried between steps. Lanes 0-3 are the upper row's red,
// green, blue and spare, lanes 4-7 the lower row's.
struct pairState {
    __m128i right;
    __m128i belowLeft;  // collected for next[x - 1]
    __m128i below;      // collected for next[x]
    __m128i finished;   // next[x - 1] complete, from the previous step
    __m128i older;      // the same from two steps back
};

// The output bytes of the three channels of a pixel of the upper row
// (lanes 0-2) and of one of the lower row (lanes 4-6), from their doubles,
// with u = (R + carried) + right, and their errors.
KELVO_ALWAYS_INLINE __m128i Quantise_Pixels(const double* upperPixel, const double* lowerPixel, __m128i carried,
                                            __m128i right, __m128i& error)
{
    const __m128i upperRG = Scale_Pair(_mm_loadu_pd(upperPixel));
    const __m128i lowerRG = Scale_Pair(_mm_loadu_pd(lowerPixel));
    const __m128i blues = Scale_Pair(_mm_loadh_pd(_mm_load_sd(upperPixel + 2), lowerPixel + 2));
    __m128i quotient;
    __m128i remainder;
    Split_Scaled(_mm_unpacklo_epi64(upperRG, blues), _mm_unpacklo_epi64(lowerRG, _mm_srli_si128(blues, 4)), quotient,
                 remainder);
    const __m128i u = _mm_add_epi16(_mm_add_epi16(remainder, carried), right);
    return Quantise(quotient, u, error);
}

// The same from pixels split beforehand (Split_Row_Pixels): eight int16
// a pixel, A of the three channels and 0, then R of the three and 0. The
// error is then worked out through the offsets of A, off the chain of
// steps, which the scaling left too little room for inside each step.
KELVO_ALWAYS_INLINE __m128i Quantise_Pixels(const int16_t* upperPixel, const int16_t* lowerPixel, __m128i carried,
                                            __m128i right, __m128i& error)
{
    const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upperPixel));
    const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lowerPixel));
    const quantiseOffsets offsets = Quantise_Offsets(_mm_unpacklo_epi64(upper, lower));
    const __m128i u = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi64(upper, lower), carried), right);
    return Quantise_From(offsets, u, error);
}

// Step t: pixel t of the upper row and pixel t - Dither_Lower_Lag of the lower
// one, all three channels of both in one vector. The lower row's carried
// shares are the upper row's finished ones from two steps back (complete
// once the upper row has passed the next column; the lag of 3 rather than
// 2 keeps that hand-over off the critical path). Edge steps blank the
// error of a row outside its columns, so its shares stay zero.
template <bool Edge, class Pixel>
KELVO_ALWAYS_INLINE void Dither_Step(pairState& state, const Pixel* upperPixel, const Pixel* lowerPixel,
                                     const int16_t* incoming, __m128i valid, unsigned char* upperOut,
                                     unsigned char* lowerOut, int16_t* outgoing)
{
    const __m128i carried =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(incoming)), state.older);
    __m128i error;
    const __m128i q = Quantise_Pixels(upperPixel, lowerPixel, carried, state.right, error);
    if (Edge)
        error = _mm_and_si128(error, valid);
    __m128i toBelowLeft;
    __m128i toBelow;
    __m128i toBelowRight;
    Shares(error, state.right, toBelowLeft, toBelow, toBelowRight);
    const __m128i finished = _mm_add_epi16(state.belowLeft, toBelowLeft);
    state.belowLeft = _mm_add_epi16(state.below, toBelow);
    state.below = toBelowRight;
    state.older = state.finished;
    state.finished = finished;

    const __m128i bytes = _mm_packus_epi16(q, q);
    if (!Edge || upperOut != nullptr)
        Store_4(upperOut, bytes);
    if (!Edge || lowerOut != nullptr)
        Store_4(lowerOut, _mm_srli_si128(bytes, 4));
    if (!Edge || outgoing != nullptr)
        _mm_storeh_pd(reinterpret_cast<double*>(outgoing), _mm_castsi128_pd(finished));
}

KELVO_ALWAYS_INLINE pairState Load_State(const ditherPairState& saved)
{
    const auto lane = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(saved.lanes[i])); };
    return pairState{lane(0), lane(1), lane(2), lane(3), lane(4)};
}

KELVO_ALWAYS_INLINE void Save_State(const pairState& state, ditherPairState& saved)
{
    const __m128i lanes[5] = {state.right, state.belowLeft, state.below, state.finished, state.older};
    for (int i = 0; i < 5; ++i)
        _mm_store_si128(reinterpret_cast<__m128i*>(saved.lanes[i]), lanes[i]);
}

// Where a kernel finds the pixels of its steps: the rows' doubles as
// they stand.
struct doublePixels {
    static constexpr int Chunk_Steps = INT_MAX;
    const double* upper;
    const double* lower;

    doublePixels(const ditherRows& rows) : upper(rows.upper), lower(rows.lower) { }
    void Prepare(int, int, int) { }
    const double* Upper(std::ptrdiff_t x) const { return upper + 3 * x; }
    const double* Lower(std::ptrdiff_t x) const { return lower + 3 * x; }
    static const double* Outside()
    {
        static const double outside[3] = {0.0, 0.0, 0.0};
        return outside;
    }
};

// The steps [begin, end) of one row (lower == nullptr) or two consecutive
// ones. incoming holds the shares carried into the upper row (column 0 at
// incoming), outgoing receives those of the lower row for the row after it.
// The steps go in chunks of Pixels::Chunk_Steps, each prepared first.
template <class Pixels>
KELVO_ALWAYS_INLINE void Dither_Rows_Body(const ditherRows& rows, ditherPairState& saved, int begin, int end)
{
    const int width = rows.width;
    const int16_t* const incoming = rows.incoming;
    int16_t* const outgoing = rows.outgoing;
    unsigned char* const upperBytes = rows.upperBytes;
    unsigned char* const lowerBytes = rows.lowerBytes;
    const __m128i zero = _mm_setzero_si128();
    pairState state = Load_State(saved);
    const __m128i upperLanes = _mm_set_epi32(0, 0, -1, -1);
    const __m128i lowerLanes = _mm_set_epi32(-1, -1, 0, 0);
    const bool two = rows.lower != nullptr;
    Pixels pixels(rows);
    const auto edge = [&](int t) {
        const bool up = t < width;
        const bool down = two && t >= Dither_Lower_Lag && t < width + Dither_Lower_Lag;
        const __m128i valid = _mm_or_si128(up ? upperLanes : zero, down ? lowerLanes : zero);
        const std::ptrdiff_t x = t;
        const std::ptrdiff_t xLow = x - Dither_Lower_Lag;
        Dither_Step<true>(state, up ? pixels.Upper(x) : Pixels::Outside(),
                          down ? pixels.Lower(xLow) : Pixels::Outside(), incoming + 4 * x, valid,
                          up ? upperBytes + 3 * x : nullptr, down ? lowerBytes + 3 * xLow : nullptr,
                          two && t >= Dither_Lower_Lag ? outgoing + 4 * (xLow - 1) : nullptr);
    };
    end = std::min(end, Dither_Step_Count(width, two));
    for (int chunk = begin; chunk < end;) {
        const int chunkEnd = end - chunk > Pixels::Chunk_Steps ? chunk + Pixels::Chunk_Steps : end;
        pixels.Prepare(chunk, chunkEnd, width);
        int t = chunk;
        if (!two) {
            for (; t < chunkEnd; ++t)
                edge(t);
        } else {
            // Both rows are inside their columns from step Dither_Lower_Lag
            // to width; the steps before and after blank the row that is
            // outside.
            for (const int lagged = std::min(chunkEnd, Dither_Lower_Lag); t < lagged; ++t)
                edge(t);
            for (const int inside = std::min(chunkEnd, width); t < inside; ++t) {
                const std::ptrdiff_t x = t;
                const std::ptrdiff_t xLow = x - Dither_Lower_Lag;
                Dither_Step<false>(state, pixels.Upper(x), pixels.Lower(xLow), incoming + 4 * x, zero,
                                   upperBytes + 3 * x, lowerBytes + 3 * xLow, outgoing + 4 * (xLow - 1));
            }
            for (; t < chunkEnd; ++t)
                edge(t);
        }
        chunk = chunkEnd;
    }
    Save_State(state, saved);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define KELVO_DITHER_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2")))

// GCC 12's AVX-512 headers start the unmasked forms from a deliberately
// undefined vector, which its flow analysis takes for a variable read
// before it is set.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Output lane k of pixel p (of four, in each half of eight pixels): A of
// value 3p + k for k < 3, R of value 3p + k - 4 for 4 <= k < 7, zero for
// k = 3 and 7. A of value j is lane j of the first source; R of value j
// lane 24 + j, past the first source's 32 lanes into the second for j >= 8.
struct splitIndex {
    alignas(64) int16_t lanes[2][32];

    constexpr splitIndex() : lanes{}
    {
        for (int half = 0; half < 2; ++half)
            for (int p = 0; p < 4; ++p)
                for (int k = 0; k < 8; ++k) {
                    const int j = 3 * (4 * half + p) + (k & 3);
                    lanes[half][8 * p + k] = static_cast<int16_t>(k < 4 ? j : 24 + j);
                }
    }
};

constexpr splitIndex Split_Index{};

// A and R of the pixels [0, count) of a row of doubles, eight pixels at a
// time (out has room for whole eights): eight int16 a pixel, as
// Quantise_Pixels reads them, each value scaled as Scale_Pair scales it and
// split as Split_Scaled splits it (a / 1000 = (a >> 3) * 33555 >> 22 in
// 32 bits is Split_Scaled's multiply-high and shift).
KELVO_DITHER_WIDE_TARGET void Split_Row_Pixels(const double* values, int count, int16_t* out)
{
    const __m512i firstIndex = _mm512_load_si512(Split_Index.lanes[0]);
    const __m512i secondIndex = _mm512_load_si512(Split_Index.lanes[1]);
    const __mmask32 used = 0x77777777u;
    const __m512d zero = _mm512_setzero_pd();
    const __m512d scale = _mm512_set1_pd(256000.0);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d top = _mm512_set1_pd(255999.5);
    for (int pixel = 0; pixel < count; pixel += 8) {
        const int values3 = 3 * std::min(8, count - pixel);
        __m128i a16[3];
        __m128i r16[3];
        for (int part = 0; part < 3; ++part) {
            const int left = values3 - 8 * part;
            const __mmask8 lanes = left >= 8 ? 0xff : left <= 0 ? 0 : static_cast<__mmask8>((1u << left) - 1);
            const __m512d v = _mm512_maskz_loadu_pd(lanes, values + 3 * static_cast<std::ptrdiff_t>(pixel) + 8 * part);
            const __m512d scaled = _mm512_add_pd(_mm512_mul_pd(_mm512_max_pd(v, zero), scale), half);
            const __m256i a = _mm512_cvttpd_epi32(_mm512_min_pd(scaled, top));
            const __m256i quotient =
                _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(a, 3), _mm256_set1_epi32(33555)), 22);
            const __m256i remainder = _mm256_sub_epi32(a, _mm256_mullo_epi32(quotient, _mm256_set1_epi32(1000)));
            a16[part] = _mm256_cvtepi32_epi16(quotient);
            r16[part] = _mm256_cvtepi32_epi16(remainder);
        }
        const __m512i first = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(a16[0]), a16[1], 1)),
            _mm256_inserti128_si256(_mm256_castsi128_si256(a16[2]), r16[0], 1), 1);
        const __m512i second =
            _mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(r16[1]), r16[2], 1));
        int16_t* const to = out + 8 * static_cast<std::ptrdiff_t>(pixel);
        _mm512_storeu_si512(to, _mm512_maskz_permutex2var_epi16(used, first, firstIndex, second));
        _mm512_storeu_si512(to + 32, _mm512_maskz_permutex2var_epi16(used, first, secondIndex, second));
    }
}

#pragma GCC diagnostic pop

// Asks for the cache lines of pixels [from, to) of a row, within its width.
inline void Prefetch_Pixels(const double* row, int from, int to, int width)
{
    from = std::max(from, 0);
    to = std::min(to, width);
    if (from >= to)
        return;
    const char* const first = reinterpret_cast<const char*>(row + 3 * static_cast<std::ptrdiff_t>(from));
    const char* const last = reinterpret_cast<const char*>(row + 3 * static_cast<std::ptrdiff_t>(to)) - 1;
    for (const char* line = first; line <= last; line += 64)
        __builtin_prefetch(line);
    __builtin_prefetch(last);
}

// Where the wide kernel finds the pixels of its steps: split beforehand,
// a chunk of steps at a time, into buffers of its own.
struct splitPixels {
    static constexpr int Chunk_Steps = 64;
    const double* upper;
    const double* lower;
    std::ptrdiff_t upperFirst = 0;  // the pixels the buffers begin with
    std::ptrdiff_t lowerFirst = 0;
    alignas(64) int16_t upperSplit[8 * (Chunk_Steps + 8)];
    alignas(64) int16_t lowerSplit[8 * (Chunk_Steps + 8)];

    splitPixels(const ditherRows& rows) : upper(rows.upper), lower(rows.lower) { }

    // The upper row's pixels of steps [begin, end), and the lower row's.
    void Prepare(int begin, int end, int width)
    {
        // The next chunk's pixels are fetched while this one is dithered,
        // so that its splitting does not wait for memory.
        Prefetch_Pixels(upper, end, end + Chunk_Steps, width);
        if (lower != nullptr)
            Prefetch_Pixels(lower, end - Dither_Lower_Lag, end + Chunk_Steps - Dither_Lower_Lag, width);
        upperFirst = begin;
        if (begin < width)
            Split_Row_Pixels(upper + 3 * upperFirst, std::min(end, width) - begin, upperSplit);
        if (lower == nullptr)
            return;
        lowerFirst = std::max(begin - Dither_Lower_Lag, 0);
        const int lowerEnd = std::min(end - Dither_Lower_Lag, width);
        if (lowerEnd > lowerFirst)
            Split_Row_Pixels(lower + 3 * lowerFirst, lowerEnd - static_cast<int>(lowerFirst), lowerSplit);
    }
    const int16_t* Upper(std::ptrdiff_t x) const { return upperSplit + 8 * (x - upperFirst); }
    const int16_t* Lower(std::ptrdiff_t x) const { return lowerSplit + 8 * (x - lowerFirst); }
    static const int16_t* Outside()
    {
        static const int16_t outside[8] = {};
        return outside;
    }
};
#endif

}  // namespace

void Dither_Rows_Sse2(const ditherRows& rows, ditherPairState& state, int begin, int end)
{
    Dither_Rows_Body<doublePixels>(rows, state, begin, end);
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same code compiled for AVX2 where the processor has it: the
// three-operand encodings drop the register copies that the two-operand
// SSE2 forms need, about a third of the kernel's instructions.
__attribute__((target("avx2"))) void Dither_Rows_Avx2(const ditherRows& rows, ditherPairState& state, int begin,
                                                      int end)
{
    Dither_Rows_Body<doublePixels>(rows, state, begin, end);
}

// The AVX2 kernel's steps with each chunk's pixels scaled and split
// beforehand, eight pixels at a time in 512-bit vectors, instead of two
// at a time inside every step.
KELVO_DITHER_WIDE_TARGET void Dither_Rows_Avx512(const ditherRows& rows, ditherPairState& state, int begin, int end)
{
    Dither_Rows_Body<splitPixels>(rows, state, begin, end);
}

void Split_Pixels_Wide(const double* values, int count, int16_t* out) { Split_Row_Pixels(values, count, out); }
#endif

// The steps one by one, for the tests.

void Split_Scaled_Lanes(const int32_t (&a)[8], int16_t (&quotient)[8], int16_t (&remainder)[8])
{
    __m128i q;
    __m128i r;
    Split_Scaled(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4)), q, r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(quotient), q);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), r);
}

void Quantise_Lanes(const int16_t (&quotient)[8], const int16_t (&u)[8], int16_t (&q)[8], int16_t (&error)[8])
{
    __m128i e;
    const __m128i bytes = Quantise(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quotient)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(u)), e);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(error), e);
}

void Quantise_Through_Offsets_Lanes(const int16_t (&quotient)[8], const int16_t (&u)[8], int16_t (&q)[8],
                                    int16_t (&error)[8])
{
    __m128i e;
    const __m128i bytes = Quantise_From(Quantise_Offsets(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quotient))),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(u)), e);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(error), e);
}

void Share_Lanes(const int16_t (&error)[8], int16_t (&right)[8], int16_t (&belowLeft)[8], int16_t (&below)[8],
                 int16_t (&belowRight)[8])
{
    __m128i shares[4];
    Shares(_mm_loadu_si128(reinterpret_cast<const __m128i*>(error)), shares[0], shares[1], shares[2], shares[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(right), shares[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(belowLeft), shares[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(below), shares[2]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(belowRight), shares[3]);
}

#endif  // __SSE2__

namespace {

// The shares of an error: 7e/16 right, of the rest a third below left,
// of that rest 5/6 below, the remainder below right.
struct errorShares {
    int right;
    int belowLeft;
    int below;
    int belowRight;
};

errorShares Share_Error(int e)
{
    errorShares shares{};
    shares.right = 7 * e / 16;
    e -= shares.right;
    shares.belowLeft = e / 3;
    e -= shares.belowLeft;
    shares.below = 5 * e / 6;
    shares.belowRight = e - shares.below;
    return shares;
}

}  // namespace

// The steps of the vector kernels, one channel at a time, with the same
// meaning of the state's lanes: 0-2 the upper row's red, green and blue,
// 4-6 the lower row's (the spare lanes stay zero here).
void Dither_Rows_Scalar(const ditherRows& rows, ditherPairState& state, int begin, int end)
{
    int16_t* const right = state.lanes[0];
    int16_t* const belowLeft = state.lanes[1];  // collected for next[x - 1]
    int16_t* const below = state.lanes[2];      // collected for next[x]
    int16_t* const finished = state.lanes[3];   // next[x - 1] complete, from the previous step
    int16_t* const older = state.lanes[4];      // the same from two steps back
    const bool two = rows.lower != nullptr;
    const int width = rows.width;
    end = std::min(end, Dither_Step_Count(width, two));
    for (int t = begin; t < end; ++t) {
        const std::ptrdiff_t x = t;
        const std::ptrdiff_t xLow = x - Dither_Lower_Lag;
        const bool valid[2] = {t < width, two && t >= Dither_Lower_Lag && t < width + Dither_Lower_Lag};
        // The lower row takes the upper row's shares complete two steps ago.
        int carried[8] = {};
        for (int c = 0; c < 3; ++c) {
            carried[c] = rows.incoming[4 * x + c];
            carried[4 + c] = older[c];
        }
        for (int row = 0; row < 2; ++row)
            for (int c = 0; c < 3; ++c) {
                const int lane = 4 * row + c;
                int e = 0;
                if (valid[row]) {
                    const std::ptrdiff_t at = 3 * (row == 0 ? x : xLow) + c;
                    const double value = row == 0 ? rows.upper[at] : rows.lower[at];
                    const int s = Dither_Scaled_Value(value) + carried[lane] + right[lane];
                    const int q = std::min(std::max(s, 0), 255999) / 1000;
                    e = s - std::min(q * 1000 + q * 1000 / 255, 255999);
                    (row == 0 ? rows.upperBytes : rows.lowerBytes)[at] = static_cast<unsigned char>(q);
                }
                const errorShares shares = Share_Error(e);
                right[lane] = static_cast<int16_t>(shares.right);
                older[lane] = finished[lane];
                finished[lane] = static_cast<int16_t>(belowLeft[lane] + shares.belowLeft);
                belowLeft[lane] = static_cast<int16_t>(below[lane] + shares.below);
                below[lane] = static_cast<int16_t>(shares.belowRight);
            }
        if (two && t >= Dither_Lower_Lag)
            for (int c = 0; c < 3; ++c)
                rows.outgoing[4 * (xLow - 1) + c] = finished[4 + c];
    }
}
