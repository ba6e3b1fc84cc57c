#ifndef KELVO_INTERP_INTERP_LANES_H
#define KELVO_INTERP_INTERP_LANES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/luminance.h"
#include "interp/interp.h"

// Two-lane arithmetic for the passes that visit every other cell of a
// row. Lane k of a pair holds cell j + 2k, so a pair covers two cells of
// the same colour class. Each lane performs exactly the IEEE operations
// of the scalar formula, in the same order: the vector types below are
// the compiler's generic vectors (one SSE2 register on x86-64, plain
// element-wise code elsewhere), and every formula is a template written
// once for `double` and for the pair, so the single cells left over at a
// row end go through the same text.
//
// Raw samples enter these formulas as doubles. They are integers far
// below 2^53, so differences, doubled gradients, comparisons and sums of
// up to four of them are exact in double precision and agree with the
// integer arithmetic bit for bit; a pair sum times 0.5 equals twice the
// pair sum times 0.25 exactly. The choice on raw values is then divided
// by 8192.0 as on integers.

namespace interp_lanes {

typedef double f64x2 __attribute__((vector_size(16)));
typedef std::int64_t i64x2 __attribute__((vector_size(16)));
// A quad: lane k holds cell j + 2k, four cells of one colour class. One
// AVX register where the code is compiled for AVX2, two SSE2 registers
// elsewhere; the quads never cross a call that is not inlined, so the
// calling convention of such vectors does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's AVX-512 headers start the unmasked forms from a deliberately
// undefined vector, which its flow analysis takes for a variable read
// before it is set.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
typedef double f64x4 __attribute__((vector_size(32)));
typedef std::int64_t i64x4 __attribute__((vector_size(32)));
// An oct: eight cells of one colour class, lane k cell j + 2k. One
// register where the code is compiled for AVX-512, as quads are for AVX2.
typedef double f64x8 __attribute__((vector_size(64)));
typedef std::int64_t i64x8 __attribute__((vector_size(64)));

template <class V>
inline V Splat(double value);

template <>
inline double Splat<double>(double value)
{
    return value;
}

template <>
inline f64x2 Splat<f64x2>(double value)
{
    return f64x2{value, value};
}

template <>
inline f64x4 Splat<f64x4>(double value)
{
    return f64x4{value, value, value, value};
}

template <>
inline f64x8 Splat<f64x8>(double value)
{
    return f64x8{value, value, value, value, value, value, value, value};
}

// |v|: clears the sign bit, as fabs does.
inline double Abs(double v) { return std::fabs(v); }

inline f64x2 Abs(f64x2 v)
{
    const i64x2 magnitude = {INT64_MAX, INT64_MAX};
    return reinterpret_cast<f64x2>(reinterpret_cast<i64x2>(v) & magnitude);
}

inline f64x4 Abs(f64x4 v)
{
    const i64x4 magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    return reinterpret_cast<f64x4>(reinterpret_cast<i64x4>(v) & magnitude);
}

inline f64x8 Abs(f64x8 v)
{
    const i64x8 magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    return reinterpret_cast<f64x8>(reinterpret_cast<i64x8>(v) & magnitude);
}

// a > b ? ifTrue : ifFalse, lane by lane, without a branch; the value
// picked is returned bit for bit.
inline double Select_Greater(double a, double b, double ifTrue, double ifFalse) { return Pick(a > b, ifTrue, ifFalse); }

inline f64x2 Select_Greater(f64x2 a, f64x2 b, f64x2 ifTrue, f64x2 ifFalse)
{
    const i64x2 mask = a > b;
    return reinterpret_cast<f64x2>((reinterpret_cast<i64x2>(ifTrue) & mask) |
                                   (reinterpret_cast<i64x2>(ifFalse) & ~mask));
}

inline f64x4 Select_Greater(f64x4 a, f64x4 b, f64x4 ifTrue, f64x4 ifFalse)
{
    const i64x4 mask = a > b;
    return reinterpret_cast<f64x4>((reinterpret_cast<i64x4>(ifTrue) & mask) |
                                   (reinterpret_cast<i64x4>(ifFalse) & ~mask));
}

inline f64x8 Select_Greater(f64x8 a, f64x8 b, f64x8 ifTrue, f64x8 ifFalse)
{
    const i64x8 mask = a > b;
    return reinterpret_cast<f64x8>((reinterpret_cast<i64x8>(ifTrue) & mask) |
                                   (reinterpret_cast<i64x8>(ifFalse) & ~mask));
}

inline f64x4 Load_Quad(const double* p)
{
    f64x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline f64x8 Load_Oct(const double* p)
{
    f64x8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Picks four lanes of a and b (0 to 3 from a, 4 to 7 from b): a shuffle
// both compilers build, spelt as each of them takes it.
template <int P, int Q, int R, int S>
inline f64x4 Pick(f64x4 a, f64x4 b)
{
#if defined(__clang__)
    return __builtin_shufflevector(a, b, P, Q, R, S);
#else
    return __builtin_shuffle(a, b, i64x4{P, Q, R, S});
#endif
}

// Lanes First, First + 2, First + 4, First + 6 of a and Second, ...,
// Second + 6 of b (counted from 8).
template <int First, int Second>
inline f64x8 Pick_Every_Other(f64x8 a, f64x8 b)
{
#if defined(__clang__)
    return __builtin_shufflevector(a, b, First, First + 2, First + 4, First + 6, Second, Second + 2, Second + 4,
                                   Second + 6);
#else
    return __builtin_shuffle(a, b,
                             i64x8{First, First + 2, First + 4, First + 6, Second, Second + 2, Second + 4, Second + 6});
#endif
}

// Cells j (and j + 2 for a pair; j + 2, j + 4, j + 6 for a quad) of a row.
inline void Load(double& v, const double* row, int j) { v = row[j]; }

inline void Load(f64x2& v, const double* row, int j) { v = f64x2{row[j], row[j + 2]}; }

// From cells j to j + 3 and j + 3 to j + 6.
inline void Load(f64x4& v, const double* row, int j)
{
    v = Pick<0, 2, 5, 7>(Load_Quad(row + j), Load_Quad(row + j + 3));
}

// From cells j to j + 7 and j + 7 to j + 14.
inline void Load(f64x8& v, const double* row, int j)
{
    v = Pick_Every_Other<0, 9>(Load_Oct(row + j), Load_Oct(row + j + 7));
}

template <class V>
inline V At(const double* row, int j)
{
    V v;
    Load(v, row, j);
    return v;
}

// Cells j - 1, j and j + 1 (and j + 1, j + 2, j + 3 for a pair). A pair
// takes them apart from three whole vectors at j - 1, j + 1 and j + 3.
inline void Load_Around(const double* row, int j, double& w, double& c, double& e)
{
    w = row[j - 1];
    c = row[j];
    e = row[j + 1];
}

inline f64x2 Load_Vector(const double* p)
{
    f64x2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Load_Around(const double* row, int j, f64x2& w, f64x2& c, f64x2& e)
{
    const f64x2 low = Load_Vector(row + j - 1);
    const f64x2 middle = Load_Vector(row + j + 1);
    const f64x2 high = Load_Vector(row + j + 3);
    w = f64x2{low[0], middle[0]};
    c = f64x2{low[1], middle[1]};
    e = f64x2{middle[0], high[0]};
}

// Cells j - 1, j, j + 1 of a quad's four cells, from whole vectors at
// j - 1, j + 3 (west and own cells), j + 1 and j + 5 (east cells).
inline void Load_Around(const double* row, int j, f64x4& w, f64x4& c, f64x4& e)
{
    const f64x4 low = Load_Quad(row + j - 1);
    const f64x4 high = Load_Quad(row + j + 3);
    w = Pick<0, 2, 4, 6>(low, high);
    c = Pick<1, 3, 5, 7>(low, high);
    e = Pick<0, 2, 4, 6>(Load_Quad(row + j + 1), Load_Quad(row + j + 5));
}

// The same for an oct, from whole vectors at j - 1, j + 7 (west and own
// cells), j + 1 and j + 9 (east cells).
inline void Load_Around(const double* row, int j, f64x8& w, f64x8& c, f64x8& e)
{
    const f64x8 low = Load_Oct(row + j - 1);
    const f64x8 high = Load_Oct(row + j + 7);
    w = Pick_Every_Other<0, 8>(low, high);
    c = Pick_Every_Other<1, 9>(low, high);
    e = Pick_Every_Other<0, 8>(Load_Oct(row + j + 1), Load_Oct(row + j + 9));
}

inline void Put(double* row, int j, double v) { row[j] = v; }

inline void Put(double* row, int j, f64x4 v)
{
    row[j] = v[0];
    row[j + 2] = v[1];
    row[j + 4] = v[2];
    row[j + 6] = v[3];
}

inline void Put(double* row, int j, f64x2 v)
{
    row[j] = v[0];
    row[j + 2] = v[1];
}

// An oct's cells go out with two masked stores of the even lanes: the
// cells between them, of the other class, are left as they are. Octs are
// only made in code compiled for AVX-512.
#if defined(__x86_64__)
__attribute__((target("avx512f"))) inline void Put(double* row, int j, f64x8 v)
{
    const __m512d all = reinterpret_cast<__m512d>(v);
    const __m512d low = _mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3), all);
    const __m512d high = _mm512_permutexvar_pd(_mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7), all);
    _mm512_mask_storeu_pd(row + j, 0x55, low);
    _mm512_mask_storeu_pd(row + j + 8, 0x55, high);
}
#else
inline void Put(double* row, int j, f64x8 v)
{
    for (int k = 0; k < 8; ++k)
        row[j + 2 * k] = v[k];
}
#endif

// Pixel j (and j + 2) of an output row, three doubles per pixel.
inline void Put_Pixel(double* row, int j, double r, double g, double b)
{
    double* pixel = row + 3 * j;
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
}

inline void Put_Pixel(double* row, int j, f64x2 r, f64x2 g, f64x2 b)
{
    Put_Pixel(row, j, r[0], g[0], b[0]);
    Put_Pixel(row, j + 2, r[1], g[1], b[1]);
}

// Pixels 0 to 3 of an output row from the pairs of cells 0, 2 and 1, 3,
// stored in the order they lie in memory. Plain stores: on some machines
// streaming stores that bypass the cache halved the speed of the
// luminance interpolators.
inline void Put_Pixel_Group(double* pixels, f64x2 rEven, f64x2 gEven, f64x2 bEven, f64x2 rOdd, f64x2 gOdd, f64x2 bOdd)
{
    const f64x2 parts[6] = {
        f64x2{rEven[0], gEven[0]}, f64x2{bEven[0], rOdd[0]}, f64x2{gOdd[0], bOdd[0]},
        f64x2{rEven[1], gEven[1]}, f64x2{bEven[1], rOdd[1]}, f64x2{gOdd[1], bOdd[1]},
    };
    std::memcpy(pixels, parts, sizeof parts);
}

// Pixels 0 to 2 Lanes - 1 of an output row from the vectors of the even
// and the odd cells, stored in the order they lie in memory, a value at a
// time.
template <int Lanes, class V>
inline void Put_Pixel_Values(double* pixels, V rEven, V gEven, V bEven, V rOdd, V gOdd, V bOdd)
{
    double parts[6 * Lanes];
    for (int k = 0; k < Lanes; ++k) {
        double* pair = parts + 6 * k;
        pair[0] = rEven[k];
        pair[1] = gEven[k];
        pair[2] = bEven[k];
        pair[3] = rOdd[k];
        pair[4] = gOdd[k];
        pair[5] = bOdd[k];
    }
    std::memcpy(pixels, parts, sizeof parts);
}

// Pixels 0 to 7 of an output row from the quads of cells 0, 2, 4, 6 and
// 1, 3, 5, 7.
inline void Put_Pixel_Group(double* pixels, f64x4 rEven, f64x4 gEven, f64x4 bEven, f64x4 rOdd, f64x4 gOdd, f64x4 bOdd)
{
    Put_Pixel_Values<4>(pixels, rEven, gEven, bEven, rOdd, gOdd, bOdd);
}

// Pixels 0 to 15 from the octs of cells 0, 2, ..., 14 and 1, 3, ..., 15:
// the pairs (red, green) of even cells, (blue, red) across and (green,
// blue) of odd cells, then three of those pairs into each stored vector.
#if defined(__x86_64__)
__attribute__((target("avx512f"))) inline __m512d Three_Pairs(__m512d a, __m512d b, __m512d c, __m512i fromAB,
                                                              __mmask8 fromC, __m512i indexC)
{
    return _mm512_mask_permutexvar_pd(_mm512_permutex2var_pd(a, fromAB, b), fromC, indexC, c);
}

__attribute__((target("avx512f"))) inline __m512d Pairs(f64x8 first, f64x8 second, __m512i lanes)
{
    return _mm512_permutex2var_pd(reinterpret_cast<__m512d>(first), lanes, reinterpret_cast<__m512d>(second));
}

__attribute__((target("avx512f"))) inline void Put_Pixel_Group(double* pixels, f64x8 rEven, f64x8 gEven, f64x8 bEven,
                                                               f64x8 rOdd, f64x8 gOdd, f64x8 bOdd)
{
    const __m512i lowLanes = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
    const __m512i highLanes = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
    const __m512d first[2] = {Pairs(rEven, gEven, lowLanes), Pairs(rEven, gEven, highLanes)};
    const __m512d second[2] = {Pairs(bEven, rOdd, lowLanes), Pairs(bEven, rOdd, highLanes)};
    const __m512d third[2] = {Pairs(gOdd, bOdd, lowLanes), Pairs(gOdd, bOdd, highLanes)};
    for (int half = 0; half < 2; ++half) {
        double* const out = pixels + 24 * half;
        const __m512d a = first[half];
        const __m512d b = second[half];
        const __m512d c = third[half];
        _mm512_storeu_pd(out,
                         Three_Pairs(a, b, c, _mm512_setr_epi64(0, 1, 8, 9, 0, 0, 2, 3), 0x30,
                                     _mm512_setr_epi64(0, 0, 0, 0, 0, 1, 0, 0)));
        _mm512_storeu_pd(out + 8,
                         Three_Pairs(a, b, c, _mm512_setr_epi64(10, 11, 0, 0, 4, 5, 12, 13), 0x0c,
                                     _mm512_setr_epi64(0, 0, 2, 3, 0, 0, 0, 0)));
        _mm512_storeu_pd(out + 16,
                         Three_Pairs(a, b, c, _mm512_setr_epi64(0, 0, 6, 7, 14, 15, 0, 0), 0xc3,
                                     _mm512_setr_epi64(4, 5, 0, 0, 0, 0, 6, 7)));
    }
}
#else
inline void Put_Pixel_Group(double* pixels, f64x8 rEven, f64x8 gEven, f64x8 bEven, f64x8 rOdd, f64x8 gOdd, f64x8 bOdd)
{
    Put_Pixel_Values<8>(pixels, rEven, gEven, bEven, rOdd, gOdd, bOdd);
}
#endif

// Calls body(V{}, j) for the cells first, first + 2, ... up to last:
// with Lanes 8, octs while eight cells remain; with Lanes 4 or 8, quads
// while four remain; pairs while two remain; then the single cell left
// over. No cell of a pass depends on another of the same pass, so the
// grouping changes no value. Quads only pay where the code is compiled
// for AVX, octs for AVX-512: split into halves they are far slower.
template <int Lanes, class Body>
inline void For_Every_Other(int first, int last, Body body)
{
    int j = first;
    if constexpr (Lanes >= 8)
        for (; j + 14 <= last; j += 16)
            body(f64x8{}, j);
    if constexpr (Lanes >= 4)
        for (; j + 6 <= last; j += 8)
            body(f64x4{}, j);
    for (; j + 2 <= last; j += 4)
        body(f64x2{}, j);
    if (j <= last)
        body(0.0, j);
}

// Axis choice from W, E, N, S: (N + S) * 0.5 if gH > 2 gV, otherwise
// (W + E) * 0.5 if gV > 2 gH, otherwise (((W + E) + N) + S) * 0.25.
template <class V>
inline V Axis_Choice_Of(V w, V e, V n, V s)
{
    const V gH = Abs(w - e);
    const V gV = Abs(n - s);
    const V all = (((w + e) + n) + s) * Splat<V>(0.25);
    const V horizontal = (w + e) * Splat<V>(0.5);
    const V vertical = (n + s) * Splat<V>(0.5);
    return Select_Greater(gH, Splat<V>(2.0) * gV, vertical, Select_Greater(gV, Splat<V>(2.0) * gH, horizontal, all));
}

// Diagonal choice from NW, SE, NE, SW: (NE + SW) * 0.5 if gD > 2 gA,
// otherwise (NW + SE) * 0.5 if gA > 2 gD, otherwise the four-value
// average: the axis choice with NW, SE as the first pair.
template <class V>
inline V Diagonal_Choice_Of(V nw, V se, V ne, V sw)
{
    return Axis_Choice_Of(nw, se, ne, sw);
}

template <class V>
inline V Four_Average_Of(V a, V b, V c, V d)
{
    return (((a + b) + c) + d) * Splat<V>(0.25);
}

template <class V>
inline V Normalised_Of(V sample)
{
    return sample / Splat<V>(Sample_Scale);
}

template <class V>
inline V Luminance_Of(V r, V g, V b)
{
    return (Splat<V>(Luminance_Red) * r + Splat<V>(Luminance_Green) * g) + Splat<V>(Luminance_Blue) * b;
}

template <class V>
inline V Green_From_Luminance_Of(V y, V r, V b)
{
    return ((y - Splat<V>(Luminance_Red) * r) - Splat<V>(Luminance_Blue) * b) / Splat<V>(Luminance_Green);
}

// The raw samples of a window's rows as doubles, cells -3 to width + 2,
// a ring of the last eight rows loaded. A site one step beyond an edge
// of the image is the site two steps further inward (as
// Reflected_Sample); every other sample is read as it is.
class rawRows {
public:
    explicit rawRows(const rawWindow& window) : window(window) { }

    // Converts cell row i into its slot, replacing the row loaded eight
    // rows earlier.
    void Load_Row(int i)
    {
        const nefImageData& raw = window.raw;
        int y = window.y0 + i;
        if (y < 0)
            y = -y;
        else if (y >= raw.height)
            y = 2 * (raw.height - 1) - y;
        const int16_t* source = Raw_Site(raw, window.x0, y);
        double* row = Row_Slot(i);
        // Cells whose column lies inside the image: a plain conversion.
        const int inFirst = std::max(-3, -window.x0);
        const int inLast = std::min(window.width + 2, raw.width - 1 - window.x0);
        for (int j = inFirst; j <= inLast; ++j)
            row[j] = source[j];
        for (int j = -3; j < inFirst; ++j)
            row[j] = Reflected_Sample(raw, window.x0 + j, y);
        for (int j = inLast + 1; j <= window.width + 2; ++j)
            row[j] = Reflected_Sample(raw, window.x0 + j, y);
    }

    // Cell (i, 0) of a loaded row; index it with j from -3 to width + 2.
    const double* Row(int i) const { return rows[i & (Slots - 1)] + Offset; }

private:
    static constexpr int Slots = 8;
    static constexpr int Offset = 4;
    static constexpr int Length = 264;

    double* Row_Slot(int i) { return rows[i & (Slots - 1)] + Offset; }

    const rawWindow& window;
    double rows[Slots][Length];
};

}  // namespace interp_lanes

#pragma GCC diagnostic pop

#endif
