#ifndef KELVO_INTERP_INTERP_DIFFERENCE_H
#define KELVO_INTERP_INTERP_DIFFERENCE_H

#include "interp/interp_lanes.h"

// The five passes shared by the two colour-difference interpolators;
// `Directed` selects the gradient choices (gradlumin) instead of the
// plain four-value averages (lumin).
//
// The passes are interleaved row by row with a lag instead of sweeping
// the extended window five times: at step t the pipeline runs, in order,
//   pass 1 (and pass 2 at red and blue cells) on row t,
//   pass 2 at green cells on row t - 1,
//   pass 3 on row t - 2, pass 4 on row t - 3, pass 5 on row t - 4.
// Every value a pass reads lies in rows at most one away from its own
// (pass 2 at green cells reads rows t - 2 to t, pass 4 rows t - 4 and
// t - 2, pass 5 rows t - 5 to t - 3), so it is final when read; and the
// values that passes 3 and 4 replace on a row were read for the last
// time by pass 2 on the row below it, earlier in the same step (pass 3)
// or one step earlier (pass 4). Each cell therefore sees exactly the
// values of the sweeps one after the other. No pass reads a row older
// than t - 5, so the planes' rings of eight rows hold every row still to
// be read, and the rows in use stay in the first-level cache.
// The quads of interp_lanes.h pass through the passes' own inline
// functions and lambdas only, never through an interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace interp_difference {

using namespace interp_lanes;

template <bool Directed, class V>
inline V Axis_Of(V w, V e, V n, V s)
{
    if (Directed)
        return Axis_Choice_Of(w, e, n, s);
    return Four_Average_Of(w, e, n, s);
}

template <bool Directed, class V>
inline V Diagonal_Of(V nw, V se, V ne, V sw)
{
    if (Directed)
        return Diagonal_Choice_Of(nw, se, ne, sw);
    return Four_Average_Of(nw, se, ne, sw);
}

struct planeSet {
    interpPlane& luminance;
    interpPlane& red;
    interpPlane& blue;
};

// The axis rule of a plane's values at W, E, N, S of cell j of row i.
template <bool Directed, class V>
inline V Plane_Axis_Of(const interpPlane& plane, int i, int j)
{
    V w, c, e;
    Load_Around(plane.Row(i), j, w, c, e);
    return Axis_Of<Directed>(w, e, At<V>(plane.Row(i - 1), j), At<V>(plane.Row(i + 1), j));
}

// Pass 1 and pass 2 at the red and blue cells of row i of the extended
// window: own colour = s / 8192, the other = diagonal rule / 8192,
// Y = (0.2126 R + 0.7152 (axis rule / 8192)) + 0.0722 B.
template <bool Directed, int Lanes>
void Estimate_Row(const rawRows& rows, planeSet& p, int i, int width)
{
    const double* up = rows.Row(i - 1);
    const double* mid = rows.Row(i);
    const double* down = rows.Row(i + 1);
    const bool redRow = (i & 1) != 0;
    double* own = redRow ? p.red.Row(i) : p.blue.Row(i);
    double* lacking = redRow ? p.blue.Row(i) : p.red.Row(i);
    double* luminance = p.luminance.Row(i);
    For_Every_Other<Lanes>(redRow ? -1 : -2, width + 1, [&](auto lanes, int j) {
        using V = decltype(lanes);
        V nw, n, ne, w, c, e, sw, s, se;
        Load_Around(up, j, nw, n, ne);
        Load_Around(mid, j, w, c, e);
        Load_Around(down, j, sw, s, se);
        const V measured = Normalised_Of(c);
        const V other = Normalised_Of(Diagonal_Of<Directed>(nw, se, ne, sw));
        const V green = Normalised_Of(Axis_Of<Directed>(w, e, n, s));
        Put(own, j, measured);
        Put(lacking, j, other);
        Put(luminance, j, redRow ? Luminance_Of(measured, green, other) : Luminance_Of(other, green, measured));
    });
}

// Pass 2 at the green cells of window row i (green cells outside the
// window never reach a pixel): G = s / 8192, R and B = axis rule of the
// pass-1 plane values at W, E, N, S.
template <bool Directed, int Lanes>
void Green_Luminance_Row(const rawRows& rows, planeSet& p, int i, int width)
{
    const double* mid = rows.Row(i);
    double* luminance = p.luminance.Row(i);
    For_Every_Other<Lanes>(1 - (i & 1), width - 1, [&](auto lanes, int j) {
        using V = decltype(lanes);
        const V r = Plane_Axis_Of<Directed, V>(p.red, i, j);
        const V b = Plane_Axis_Of<Directed, V>(p.blue, i, j);
        Put(luminance, j, Luminance_Of(r, Normalised_Of(At<V>(mid, j)), b));
    });
}

// Pass 3 on row i of the extended window: own plane = s / 8192 - Y.
template <int Lanes>
void Difference_Row(const rawRows& rows, planeSet& p, int i, int width)
{
    const double* mid = rows.Row(i);
    const double* luminance = p.luminance.Row(i);
    double* own = (i & 1) ? p.red.Row(i) : p.blue.Row(i);
    For_Every_Other<Lanes>((i & 1) ? -1 : -2, width + 1, [&](auto lanes, int j) {
        using V = decltype(lanes);
        Put(own, j, Normalised_Of(At<V>(mid, j)) - At<V>(luminance, j));
    });
}

// Pass 4 on row i, within one cell of the window (the outermost ring
// never reaches a pixel): the plane of the colour the site lacks =
// diagonal rule of its pass-3 differences at NW, SE, NE, SW.
template <bool Directed, int Lanes>
void Complete_Row(planeSet& p, int i, int width)
{
    interpPlane& lackingPlane = (i & 1) ? p.blue : p.red;
    double* lacking = lackingPlane.Row(i);
    const double* up = lackingPlane.Row(i - 1);
    const double* down = lackingPlane.Row(i + 1);
    For_Every_Other<Lanes>((i & 1) ? -1 : 0, width, [&](auto lanes, int j) {
        using V = decltype(lanes);
        Put(lacking, j,
            Diagonal_Of<Directed>(At<V>(up, j - 1), At<V>(down, j + 1), At<V>(up, j + 1), At<V>(down, j - 1)));
    });
}

// Pass 5, the pixels of window row i: dR, dB are the planes at a red or
// blue site and the axis rule of the plane at W, E, N, S at a green site;
//   R = dR + Y, B = dB + Y, G = ((Y - 0.2126 R) - 0.0722 B) / 0.7152
template <bool Directed, int Lanes>
void Pixel_Row(planeSet& p, int i, int width, double* row)
{
    const double* luminance = p.luminance.Row(i);
    const double* red = p.red.Row(i);
    const double* blue = p.blue.Row(i);
    const auto nonGreen = [&](auto lanes, int j, auto& r, auto& g, auto& b) {
        using V = decltype(lanes);
        const V y = At<V>(luminance, j);
        r = At<V>(red, j) + y;
        b = At<V>(blue, j) + y;
        g = Green_From_Luminance_Of(y, r, b);
    };
    const auto green = [&](auto lanes, int j, auto& r, auto& g, auto& b) {
        using V = decltype(lanes);
        const V y = At<V>(luminance, j);
        r = Plane_Axis_Of<Directed, V>(p.red, i, j) + y;
        b = Plane_Axis_Of<Directed, V>(p.blue, i, j) + y;
        g = Green_From_Luminance_Of(y, r, b);
    };
    const auto pixel = [&](int j) {
        double r, g, b;
        if (((i ^ j) & 1) == 0)
            nonGreen(0.0, j, r, g, b);
        else
            green(0.0, j, r, g, b);
        Put_Pixel(row, j, r, g, b);
    };
    // Groups of pixels in the order they lie in memory: a pair (or quad)
    // of cells j, j + 2 (...) and the pair (or quad) j + 1, j + 3 (...).
    const auto group = [&](auto lanes, int j) {
        using V = decltype(lanes);
        V rFirst, gFirst, bFirst, rSecond, gSecond, bSecond;
        if (((i ^ j) & 1) == 0) {
            nonGreen(lanes, j, rFirst, gFirst, bFirst);
            green(lanes, j + 1, rSecond, gSecond, bSecond);
        } else {
            green(lanes, j, rFirst, gFirst, bFirst);
            nonGreen(lanes, j + 1, rSecond, gSecond, bSecond);
        }
        Put_Pixel_Group(row + 3 * j, rFirst, gFirst, bFirst, rSecond, gSecond, bSecond);
    };
    // Sixteen pixels at a time with octs, eight with quads, then four.
    int j = 0;
    if constexpr (Lanes >= 8)
        for (; j + 16 <= width; j += 16)
            group(f64x8{}, j);
    if constexpr (Lanes >= 4)
        for (; j + 8 <= width; j += 8)
            group(f64x4{}, j);
    for (; j + 4 <= width; j += 4)
        group(f64x2{}, j);
    for (; j < width; ++j)
        pixel(j);
}

template <bool Directed, int Lanes = 2>
void Interpolate_Differences(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out,
                             int outX, int outY, planeSet p)
{
    const rawWindow window{raw, x0, y0, width, height};
    rawRows rows(window);
    rows.Load_Row(-3);
    rows.Load_Row(-2);
    for (int t = -2; t <= height + 3; ++t) {
        if (t <= height + 1) {
            rows.Load_Row(t + 1);
            Estimate_Row<Directed, Lanes>(rows, p, t, width);
        }
        if (t - 1 >= 0 && t - 1 < height)
            Green_Luminance_Row<Directed, Lanes>(rows, p, t - 1, width);
        if (t - 2 >= -2 && t - 2 <= height + 1)
            Difference_Row<Lanes>(rows, p, t - 2, width);
        if (t - 3 >= -1 && t - 3 <= height)
            Complete_Row<Directed, Lanes>(p, t - 3, width);
        if (t - 4 >= 0)
            Pixel_Row<Directed, Lanes>(p, t - 4, width, Out_Pixel(out, outX, outY + t - 4));
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same passes with every call inside compiled for AVX2, four cells
// of a class at a time (quads) where four remain: the three-operand
// encodings drop the register copies of the two-operand SSE2 forms, and
// each operation does twice the cells. The operations and their order are those of the passes
// above (the generic vectors do lane by lane what the formulas say, and
// no multiply-add is formed), so the pixels are the same bit for bit.
template <bool Directed>
__attribute__((target("avx2"), flatten)) void Interpolate_Differences_Avx2(const nefImageData& raw, int x0, int y0,
                                                                           int width, int height, fullImageData& out,
                                                                           int outX, int outY, planeSet p)
{
    Interpolate_Differences<Directed, 4>(raw, x0, y0, width, height, out, outX, outY, p);
}

// The same compiled for AVX-512, eight cells of a class at a time (octs)
// where eight remain, then quads: again the same operations lane by lane.
// GCC only: clang does not carry the target into the passes' lambdas, and
// refuses their calls with octs.
#if !defined(__clang__)
#define KELVO_INTERP_OCTS 1
template <bool Directed>
__attribute__((target("avx512f,avx512dq,avx512vl,avx2"), flatten)) void
Interpolate_Differences_Avx512(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out,
                               int outX, int outY, planeSet p)
{
    Interpolate_Differences<Directed, 8>(raw, x0, y0, width, height, out, outX, outY, p);
}
#endif
#endif

// Whether the AVX2 build of the passes is used where the processor has
// it (on by default), and the AVX-512 build before it where the
// processor has that; tests compare the three.
void Use_Avx2_Passes(bool avx2);
bool Avx2_Passes_In_Use();
void Use_Avx512_Passes(bool avx512);
bool Avx512_Passes_In_Use();

template <bool Directed>
void Interpolate_Differences_Dispatched(const nefImageData& raw, int x0, int y0, int width, int height,
                                        fullImageData& out, int outX, int outY, planeSet p)
{
#if defined(__GNUC__) && defined(__x86_64__)
#if defined(KELVO_INTERP_OCTS)
    if (Avx512_Passes_In_Use()) {
        Interpolate_Differences_Avx512<Directed>(raw, x0, y0, width, height, out, outX, outY, p);
        return;
    }
#endif
    if (Avx2_Passes_In_Use()) {
        Interpolate_Differences_Avx2<Directed>(raw, x0, y0, width, height, out, outX, outY, p);
        return;
    }
#endif
    Interpolate_Differences<Directed>(raw, x0, y0, width, height, out, outX, outY, p);
}

}  // namespace interp_difference

#pragma GCC diagnostic pop

#endif
