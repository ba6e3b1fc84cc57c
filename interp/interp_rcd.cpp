#include "interp/interp_rcd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "interp/interp_mirror.h"
#include "interp/interp_rcd_formulas.h"

using namespace interp_rcd;

namespace {

constexpr int Radius = Rcd_Support_Radius;

// How far each step reaches, counted from the mosaic: a step with the
// margin m is computed on the cells at least m - Radius inside the
// window's edges (rows and columns alike), and in the row pipeline it
// runs m rows behind the row of the mosaic being loaded. Each step's
// margin is that of its inputs plus the reach of its stencil on them.
enum stepMargin : int {
    mosaicMargin = 0,
    lowPassMargin = 1,     // mosaic at +-1
    differenceMargin = 2,  // mosaic at +-2 along the line
    highPassMargin = 3,    // mosaic at +-3
    statisticMargin = 4,   // high-pass filters at +-1 (the row's own at +-4 of the mosaic)
    refinedMargin = 5,     // statistics at the diagonal neighbours
    smoothedMargin = differenceMargin + Smoothing_Reach,
    // The smoothed and the plain differences at +-4 along the line (the
    // ratio-corrected green's mosaic at +-4, low-pass at +-2 and refined
    // statistic are nearer).
    greenMargin = smoothedMargin + Statistics_Reach,
    diagonalMargin = greenMargin + 2,  // green at +-2 diagonally (the mosaic at +-3, P/Q nearer)
    axisMargin = diagonalMargin + 3,   // red and blue of the step before at +-3
};
static_assert(axisMargin == Radius, "the pixels are the last step's");

// The heaviest loops as functions of restrict-qualified rows, so that
// the compiler knows the rows apart and vectorises them. Those of the
// steps at every other cell visit the cells from, from + 2, ... up to
// last of one row and store the k-th of them at k of `estimates`,
// `result` or the compact plane's row, side by side: a vector of values
// one cell apart is stored whole, one of values two apart a value at a
// time.

// The high-pass filter along NW-SE and along NE-SW, from the mosaic's
// rows i - 3 (m3) to i + 3 (p3), at every cell from `from` to `last`,
// though only the red and blue cells are read: on whole vectors that is
// less work than every other cell.
void Diagonal_High_Pass_Cells(const double* __restrict m3, const double* __restrict m2, const double* __restrict m1,
                              const double* __restrict c0, const double* __restrict p1, const double* __restrict p2,
                              const double* __restrict p3, double* __restrict first, double* __restrict second,
                              int from, int last)
{
    for (int j = from; j <= last; ++j) {
        first[j] = High_Pass(m3[j - 3], m2[j - 2], m1[j - 1], c0[j], p1[j + 1], p2[j + 2], p3[j + 3]);
        second[j] = High_Pass(m3[j + 3], m2[j + 2], m1[j + 1], c0[j], p1[j - 1], p2[j - 2], p3[j - 3]);
    }
}

// The line differences c(0) - t (Line_Difference) at every cell from
// `from` to `last`, of the mosaic's values two before (m2) to two after
// (p2) each cell: rows above and below, or the same row shifted.
void Difference_Cells(const double* __restrict m2, const double* __restrict m1, const double* __restrict c0,
                      const double* __restrict p1, const double* __restrict p2, double* __restrict d, int from,
                      int last)
{
    for (int j = from; j <= last; ++j)
        d[j] = Line_Difference(m2[j], m1[j], c0[j], p1[j], p2[j]);
}

// The 9 sites k = -4 ... 4 of a line through each cell j: line[offsets[k
// + 4] + j], the offsets those of the rows above and below or of the
// columns before and after.
using lineOffsets = int[2 * Statistics_Reach + 1];
static_assert(Statistics_Reach == Smoothing_Reach, "one line of sites for both");

// s = sum_k w_k d(k) / 128 at every cell from `from` to `last`, the taps
// added from k = -4 on.
void Smoothed_Cells(const double* __restrict line, const lineOffsets& offsets, double* __restrict s, int from, int last)
{
    lineOffsets at;
    std::copy(offsets, offsets + 2 * Smoothing_Reach + 1, at);
    for (int j = from; j <= last; ++j) {
        double sum = 0.0;
        for (int k = 0; k < 2 * Smoothing_Reach + 1; ++k)
            sum += Smoothing_Weights[k] * line[at[k] + j];
        s[j] = sum / Smoothing_Sum;
    }
}

// The LMMSE statistics S1 = sum s, S2 = sum s^2 and Rn = sum (s - d)^2 of
// the smoothed values s and the plain d along the line at every cell,
// added from k = -4 on.
void Statistics_Cells(const double* __restrict smoothed, const double* __restrict plain, const lineOffsets& offsets,
                      double* __restrict s1, double* __restrict s2, double* __restrict rn, int from, int last)
{
    lineOffsets at;
    std::copy(offsets, offsets + 2 * Statistics_Reach + 1, at);
    for (int j = from; j <= last; ++j) {
        double sum = 0.0, squares = 0.0, residual = 0.0;
        for (int k = 0; k < 2 * Statistics_Reach + 1; ++k) {
            const double s = smoothed[at[k] + j];
            const double d = plain[at[k] + j];
            sum += s;
            squares += s * s;
            residual += (s - d) * (s - d);
        }
        s1[j] = sum;
        s2[j] = squares;
        rn[j] = residual;
    }
}

// The LMMSE statistics of one direction at the cells of a row.
struct lineStatistics {
    const double* __restrict sum;
    const double* __restrict squares;
    const double* __restrict residual;
    const double* __restrict difference;  // the plain difference at the cell
};

// Green at red and blue cells: the mosaic's rows i - 4 (n4) to i + 4
// (s4), the low-pass at rows i - 2, i and i + 2, the refined V/H
// statistic of row i for the ratio-corrected green; the LMMSE statistics
// along the row and down the columns for the other.
void Green_Cells(const double* __restrict n4, const double* __restrict n3, const double* __restrict n2,
                 const double* __restrict n1, const double* __restrict mid, const double* __restrict s1,
                 const double* __restrict s2, const double* __restrict s3, const double* __restrict s4,
                 const double* __restrict lUp, const double* __restrict lMid, const double* __restrict lDown,
                 const double* __restrict vh, lineStatistics across, lineStatistics down, double* __restrict g,
                 int from, int last)
{
    const int count = (last - from) / 2 + 1;
    for (int k = 0; k < count; ++k) {
        const int j = from + 2 * k;
        double gradientN, estimateN, gradientS, estimateS, gradientW, estimateW, gradientE, estimateE;
        Directional_Green(n1[j], s1[j], mid[j], n2[j], n3[j], n4[j], lMid[j], lUp[j], gradientN, estimateN);
        Directional_Green(s1[j], n1[j], mid[j], s2[j], s3[j], s4[j], lMid[j], lDown[j], gradientS, estimateS);
        Directional_Green(mid[j - 1], mid[j + 1], mid[j], mid[j - 2], mid[j - 3], mid[j - 4], lMid[j], lMid[j - 2],
                          gradientW, estimateW);
        Directional_Green(mid[j + 1], mid[j - 1], mid[j], mid[j + 2], mid[j + 3], mid[j + 4], lMid[j], lMid[j + 2],
                          gradientE, estimateE);
        const double v = Blend(estimateN, gradientN, estimateS, gradientS);
        const double h = Blend(estimateW, gradientW, estimateE, gradientE);
        const double ratioGreen = Clip(vh[j] * h + (1.0 - vh[j]) * v);
        double xh, eh, xv, ev;
        Lmmse(across.sum[j], across.squares[j], across.residual[j], across.difference[j], xh, eh);
        Lmmse(down.sum[j], down.squares[j], down.residual[j], down.difference[j], xv, ev);
        g[k] = Switched_Green(ratioGreen, Lmmse_Green(mid[j], xh, eh, xv, ev), v, h, eh, ev);
    }
}

// Red and blue at red and blue cells: the mosaic's rows i - 3, i - 1, i,
// i + 1, i + 3 (c3, c1, c0, d1, d3), green's rows i - 2 to i + 2 (g2, g1,
// g0, h1, h2) and the refined P/Q statistic of row i (compact: pq[k] is
// that of cell from + 2k).
void Diagonal_Colour_Cells(const double* __restrict c3, const double* __restrict c1, const double* __restrict c0,
                           const double* __restrict d1, const double* __restrict d3, const double* __restrict g2,
                           const double* __restrict g1, const double* __restrict g0, const double* __restrict h1,
                           const double* __restrict h2, const double* __restrict pq, double* __restrict own,
                           double* __restrict other, int from, int last)
{
    const int count = (last - from) / 2 + 1;
    for (int k = 0; k < count; ++k) {
        const int j = from + 2 * k;
        double gradientNW, estimateNW, gradientSE, estimateSE, gradientNE, estimateNE, gradientSW, estimateSW;
        Colour_Difference_Across(c1[j - 1], d1[j + 1], c3[j - 3], g0[j], g2[j - 2], g1[j - 1], gradientNW, estimateNW);
        Colour_Difference_Across(d1[j + 1], c1[j - 1], d3[j + 3], g0[j], h2[j + 2], h1[j + 1], gradientSE, estimateSE);
        Colour_Difference_Across(c1[j + 1], d1[j - 1], c3[j + 3], g0[j], g2[j + 2], g1[j + 1], gradientNE, estimateNE);
        Colour_Difference_Across(d1[j - 1], c1[j + 1], d3[j - 3], g0[j], h2[j - 2], h1[j - 1], gradientSW, estimateSW);
        const double first = Blend(estimateNW, gradientNW, estimateSE, gradientSE);
        const double second = Blend(estimateNE, gradientNE, estimateSW, gradientSW);
        own[j] = c0[j];
        other[j] = Clip((g0[j] + (1.0 - pq[k]) * first) + pq[k] * second);
    }
}

// One of red and blue at green cells: green's rows i - 2 to i + 2 (g2,
// g1, g0, h1, h2), the colour's rows i - 3, i - 1, i, i + 1, i + 3 (x3,
// x1, x0, y1, y3; of row i only the red and blue cells are read, and only
// its green cells written, through `result`), the refined V/H statistic.
void Axis_Colour_Cells(const double* __restrict g2, const double* __restrict g1, const double* __restrict g0,
                       const double* __restrict h1, const double* __restrict h2, const double* __restrict x3,
                       const double* __restrict x1, const double* __restrict x0, const double* __restrict y1,
                       const double* __restrict y3, const double* __restrict vh, double* __restrict result, int from,
                       int last)
{
    const int count = (last - from) / 2 + 1;
    for (int k = 0; k < count; ++k) {
        const int j = from + 2 * k;
        double gradientN, estimateN, gradientS, estimateS, gradientW, estimateW, gradientE, estimateE;
        Colour_Difference_Along(g0[j], g2[j], x1[j], y1[j], x3[j], g1[j], gradientN, estimateN);
        Colour_Difference_Along(g0[j], h2[j], y1[j], x1[j], y3[j], h1[j], gradientS, estimateS);
        Colour_Difference_Along(g0[j], g0[j - 2], x0[j - 1], x0[j + 1], x0[j - 3], g0[j - 1], gradientW, estimateW);
        Colour_Difference_Along(g0[j], g0[j + 2], x0[j + 1], x0[j - 1], x0[j + 3], g0[j + 1], gradientE, estimateE);
        const double v = Blend(estimateN, gradientN, estimateS, gradientS);
        const double h = Blend(estimateW, gradientW, estimateE, gradientE);
        result[k] = Clip((g0[j] + (1.0 - vh[j]) * v) + vh[j] * h);
    }
}

// Pixels 0 to width - 1 from the three planes, white 1 taken to kelvo's
// 8190 / 8192.
void Scaled_Pixels(const double* __restrict red, const double* __restrict green, const double* __restrict blue,
                   double* __restrict pixels, int width)
{
    for (int j = 0; j < width; ++j) {
        pixels[3 * j] = red[j] * Output_Scale;
        pixels[3 * j + 1] = green[j] * Output_Scale;
        pixels[3 * j + 2] = blue[j] * Output_Scale;
    }
}

// Cells from, from + 1, ... of a row, two by two: the first of each pair
// from `even` at the same cell, the second the next value of `odd`.
// Whole pairs, so that the stores are those of whole vectors.
void Interleave(double* __restrict row, const double* __restrict even, const double* __restrict odd, int from,
                int pairs)
{
    for (int k = 0; k < pairs; ++k) {
        row[from + 2 * k] = even[from + 2 * k];
        row[from + 2 * k + 1] = odd[k];
    }
}

class rcdPipeline {
public:
    rcdPipeline(rcdPlanes& p, const nefImageData& raw, int x0, int y0, int width, int height)
        : p(p), raw(raw), x0(x0), y0(y0), width(width), height(height)
    {
    }

    // Whether the planes hold what the run over the rows above this
    // window left in them: then the first rows of every step are there
    // already, computed from the mosaic's rows -Radius to Radius - 1 alone
    // (each step's rows that a later one still reads reach no farther),
    // and the run may start where a fresh one would have warmed up, with
    // the same values. Those mosaic rows are checked against the raw
    // image, so planes left by another image or window are never taken.
    bool Carries_On() const
    {
        const int first = First_Column(mosaicMargin);
        const int count = Last_Column(mosaicMargin) - first + 1;
        double loaded[rcdRing<32>::Length];
        for (int i = -Radius; i < Radius; ++i) {
            Load_Row(i, loaded - first);
            if (std::memcmp(loaded, p.mosaic.Row(y0 + i) + first, static_cast<std::size_t>(count) * sizeof(double)) !=
                0)
                return false;
        }
        return true;
    }

    // The pixels of the window, from the start or, carrying on, from the
    // rows the run above left.
    void Run(fullImageData& out, int outX, int outY, bool carryOn)
    {
        for (int t = carryOn ? Radius : -Radius; t <= height - 1 + Radius; ++t) {
            if (Computed(t, mosaicMargin))
                Load_Row(t, p.mosaic.Row(y0 + t));
            if (Computed(t - lowPassMargin, lowPassMargin))
                Low_Pass_Row(t - lowPassMargin);
            if (Computed(t - differenceMargin, differenceMargin))
                Column_Difference_Row(t - differenceMargin);
            if (Computed(t - highPassMargin, highPassMargin)) {
                Column_High_Pass_Row(t - highPassMargin);
                Diagonal_High_Pass_Row(t - highPassMargin);
            }
            if (Computed(t - statisticMargin, statisticMargin)) {
                Vertical_Row(t - statisticMargin);
                Diagonal_Row(t - statisticMargin);
            }
            if (Computed(t - refinedMargin, refinedMargin)) {
                Refined_Row(t - refinedMargin);
                Refined_Diagonal_Row(t - refinedMargin);
            }
            if (Computed(t - smoothedMargin, smoothedMargin))
                Smoothed_Column_Row(t - smoothedMargin);
            if (Computed(t - greenMargin, greenMargin))
                Green_Row(t - greenMargin);
            if (Computed(t - diagonalMargin, diagonalMargin))
                Diagonal_Colour_Row(t - diagonalMargin);
            if (Computed(t - axisMargin, axisMargin)) {
                Axis_Colour_Row(t - axisMargin);
                Pixel_Row(t - axisMargin, Out_Pixel(out, outX, outY + t - axisMargin));
            }
        }
    }

private:
    // Whether row i is one of the step's.
    bool Computed(int i, int margin) const { return i >= margin - Radius && i <= height - 1 + Radius - margin; }
    int First_Column(int margin) const { return margin - Radius; }
    int Last_Column(int margin) const { return width - 1 + Radius - margin; }
    // The first red or blue cell of row i from column j on: cell (i, j)
    // is red or blue where i + j is even.
    static int First_Non_Green(int i, int j) { return j + ((i + j) & 1); }
    static int First_Green(int i, int j) { return j + ((i + j + 1) & 1); }
    // The planes of values at red and blue cells alone keep a row's cells
    // side by side, cell j at Compact(j) from the row's start: the loops
    // over them load and store whole vectors.
    template <int Rows>
    double* Compact_Row(rcdRing<Rows>& plane, int i)
    {
        return plane.Row(y0 + i) - Radius;
    }
    static int Compact(int j) { return (j + Radius) >> 1; }

    // The mosaic over the white level, mirrored about the edge sites
    // beyond the raw image.
    void Load_Row(int i, double* row) const
    {
        const int y = Mirrored_Index(y0 + i, raw.height);
        const int16_t* source = Raw_Site(raw, 0, y);
        const int first = First_Column(mosaicMargin);
        const int last = Last_Column(mosaicMargin);
        const int inFirst = std::max(first, -x0);
        const int inLast = std::min(last, raw.width - 1 - x0);
        for (int j = first; j < std::min(inFirst, last + 1); ++j)
            row[j] = source[Mirrored_Index(x0 + j, raw.width)] / Raw_White;
        for (int j = inFirst; j <= inLast; ++j)
            row[j] = source[x0 + j] / Raw_White;
        for (int j = std::max(inLast + 1, first); j <= last; ++j)
            row[j] = source[Mirrored_Index(x0 + j, raw.width)] / Raw_White;
    }

    // L = [4 c + 2 (N + S + W + E) + (NW + NE + SW + SE)] / 16.
    void Low_Pass_Row(int i)
    {
        const double* up = p.mosaic.Row(y0 + i - 1);
        const double* mid = p.mosaic.Row(y0 + i);
        const double* down = p.mosaic.Row(y0 + i + 1);
        double* low = p.lowPass.Row(y0 + i);
        // At every cell, though only those of red and blue are read: on
        // whole vectors that is less work than every other cell.
        for (int j = First_Column(lowPassMargin); j <= Last_Column(lowPassMargin); ++j)
            low[j] = Low_Pass(mid[j], up[j], down[j], mid[j - 1], mid[j + 1], up[j - 1], up[j + 1], down[j - 1],
                              down[j + 1]);
    }

    // The high-pass filter down each column and along both diagonals, at
    // every cell.
    void Column_High_Pass_Row(int i)
    {
        const double* c[7];
        for (int k = 0; k < 7; ++k)
            c[k] = p.mosaic.Row(y0 + i + k - 3);
        double* h = p.columnHighPass.Row(y0 + i);
        for (int j = First_Column(highPassMargin); j <= Last_Column(highPassMargin); ++j)
            h[j] = High_Pass(c[0][j], c[1][j], c[2][j], c[3][j], c[4][j], c[5][j], c[6][j]);
    }

    void Diagonal_High_Pass_Row(int i)
    {
        rcdRing<32>& m = p.mosaic;
        Diagonal_High_Pass_Cells(m.Row(y0 + i - 3), m.Row(y0 + i - 2), m.Row(y0 + i - 1), m.Row(y0 + i),
                                 m.Row(y0 + i + 1), m.Row(y0 + i + 2), m.Row(y0 + i + 3), p.firstHighPass.Row(y0 + i),
                                 p.secondHighPass.Row(y0 + i), First_Column(highPassMargin),
                                 Last_Column(highPassMargin));
    }

    // D = S_v / (S_v + S_h) at every cell; S_h from the row's own filter,
    // kept for the row in `across`.
    void Vertical_Row(int i)
    {
        const double* mid = p.mosaic.Row(y0 + i);
        const int first = First_Column(statisticMargin);
        const int last = Last_Column(statisticMargin);
        double* hRow = p.across.Row(0);
        for (int j = first - 1; j <= last + 1; ++j)
            hRow[j] = High_Pass(mid[j - 3], mid[j - 2], mid[j - 1], mid[j], mid[j + 1], mid[j + 2], mid[j + 3]);
        const double* hUp = p.columnHighPass.Row(y0 + i - 1);
        const double* hMid = p.columnHighPass.Row(y0 + i);
        const double* hDown = p.columnHighPass.Row(y0 + i + 1);
        double* d = p.vertical.Row(y0 + i);
        for (int j = first; j <= last; ++j)
            d[j] = Share(Energy(hUp[j], hMid[j], hDown[j]), Energy(hRow[j - 1], hRow[j], hRow[j + 1]));
    }

    // Dpq = S_P / (S_P + S_Q) at red and blue cells, side by side.
    void Diagonal_Row(int i)
    {
        const double* firstUp = p.firstHighPass.Row(y0 + i - 1);
        const double* firstMid = p.firstHighPass.Row(y0 + i);
        const double* firstDown = p.firstHighPass.Row(y0 + i + 1);
        const double* secondUp = p.secondHighPass.Row(y0 + i - 1);
        const double* secondMid = p.secondHighPass.Row(y0 + i);
        const double* secondDown = p.secondHighPass.Row(y0 + i + 1);
        const int from = First_Non_Green(i, First_Column(statisticMargin));
        const int count = (Last_Column(statisticMargin) - from) / 2 + 1;
        double* d = Compact_Row(p.diagonal, i) + Compact(from);
        for (int k = 0; k < count; ++k) {
            const int j = from + 2 * k;
            d[k] = Share(Energy(firstUp[j - 1], firstMid[j], firstDown[j + 1]),
                         Energy(secondUp[j + 1], secondMid[j], secondDown[j - 1]));
        }
    }

    // The statistic, or the mean of its four diagonal neighbours where
    // that is farther from 1/2: V/H at every cell, P/Q at red and blue
    // cells, side by side.
    void Refined_Row(int i)
    {
        const double* up = p.vertical.Row(y0 + i - 1);
        const double* mid = p.vertical.Row(y0 + i);
        const double* down = p.vertical.Row(y0 + i + 1);
        double* r = p.verticalRefined.Row(y0 + i);
        for (int j = First_Column(refinedMargin); j <= Last_Column(refinedMargin); ++j)
            r[j] = Refined(mid[j], up[j - 1], up[j + 1], down[j - 1], down[j + 1]);
    }

    void Refined_Diagonal_Row(int i)
    {
        const int from = First_Non_Green(i, First_Column(refinedMargin));
        const int count = (Last_Column(refinedMargin) - from) / 2 + 1;
        // The neighbours j - 1 and j + 1 in the rows above and below.
        const double* up = Compact_Row(p.diagonal, i - 1) + Compact(from - 1);
        const double* mid = Compact_Row(p.diagonal, i) + Compact(from);
        const double* down = Compact_Row(p.diagonal, i + 1) + Compact(from - 1);
        double* r = Compact_Row(p.diagonalRefined, i) + Compact(from);
        for (int k = 0; k < count; ++k)
            r[k] = Refined(mid[k], up[k], up[k + 1], down[k], down[k + 1]);
    }

    // The differences G - C down each column: c(0) - t at green cells,
    // t - c(0) at red and blue ones, t the column's estimate of the other
    // colour.
    void Column_Difference_Row(int i)
    {
        rcdRing<32>& m = p.mosaic;
        double* d = p.columnDifference.Row(y0 + i);
        const int first = First_Column(differenceMargin);
        const int last = Last_Column(differenceMargin);
        Difference_Cells(m.Row(y0 + i - 2), m.Row(y0 + i - 1), m.Row(y0 + i), m.Row(y0 + i + 1), m.Row(y0 + i + 2), d,
                         first, last);
        Negate_Non_Green(i, d, first, last);
    }

    // The same along row i, into the working row.
    double* Row_Difference(int i)
    {
        const double* mid = p.mosaic.Row(y0 + i);
        double* d = p.rowDifference.Row(0);
        const int first = First_Column(differenceMargin);
        const int last = Last_Column(differenceMargin);
        Difference_Cells(mid - 2, mid - 1, mid, mid + 1, mid + 2, d, first, last);
        Negate_Non_Green(i, d, first, last);
        return d;
    }

    static void Negate_Non_Green(int i, double* d, int first, int last)
    {
        for (int j = First_Non_Green(i, first); j <= last; j += 2)
            d[j] = -d[j];
    }

    // The offsets of the rows i - 4 ... i + 4 of a ring from row i, and
    // of the columns j - 4 ... j + 4 of a row from column j.
    template <int Rows>
    lineOffsets& Column_Offsets(const rcdRing<Rows>&, int i)
    {
        for (int k = -Statistics_Reach; k <= Statistics_Reach; ++k)
            offsets[k + Statistics_Reach] = rcdRing<Rows>::Offset(y0 + i + k) - rcdRing<Rows>::Offset(y0 + i);
        return offsets;
    }

    lineOffsets& Row_Offsets()
    {
        for (int k = -Statistics_Reach; k <= Statistics_Reach; ++k)
            offsets[k + Statistics_Reach] = k;
        return offsets;
    }

    // The differences down the columns smoothed by the 9-tap kernel.
    void Smoothed_Column_Row(int i)
    {
        Smoothed_Cells(p.columnDifference.Row(y0 + i), Column_Offsets(p.columnDifference, i),
                       p.smoothedDifference.Row(y0 + i), First_Column(smoothedMargin), Last_Column(smoothedMargin));
    }

    // Green: measured at green cells; at red and blue cells the
    // ratio-corrected blend of the one-sided estimates from N, S (V) and
    // W, E (H), weighted by the refined V/H statistic, switched towards
    // the LMMSE green where V and H disagree.
    void Green_Row(int i)
    {
        const double* rowDifference = Row_Difference(i);
        double* rowSmoothed = p.rowSmoothed.Row(0);
        Smoothed_Cells(rowDifference, Row_Offsets(), rowSmoothed, First_Column(smoothedMargin),
                       Last_Column(smoothedMargin));
        const int first = First_Column(greenMargin);
        const int last = Last_Column(greenMargin);
        Statistics_Cells(rowSmoothed, rowDifference, Row_Offsets(), p.rowSum.Row(0), p.rowSquares.Row(0),
                         p.rowResidual.Row(0), first, last);
        const lineStatistics along{p.rowSum.Row(0), p.rowSquares.Row(0), p.rowResidual.Row(0), rowDifference};
        static_assert(std::is_same<decltype(p.smoothedDifference), decltype(p.columnDifference)>::value,
                      "the two rings share their offsets");
        Statistics_Cells(p.smoothedDifference.Row(y0 + i), p.columnDifference.Row(y0 + i),
                         Column_Offsets(p.columnDifference, i), p.columnSum.Row(0), p.columnSquares.Row(0),
                         p.columnResidual.Row(0), first, last);
        const lineStatistics down{p.columnSum.Row(0), p.columnSquares.Row(0), p.columnResidual.Row(0),
                                  p.columnDifference.Row(y0 + i)};
        const double* n4 = p.mosaic.Row(y0 + i - 4);
        const double* n3 = p.mosaic.Row(y0 + i - 3);
        const double* n2 = p.mosaic.Row(y0 + i - 2);
        const double* n1 = p.mosaic.Row(y0 + i - 1);
        const double* mid = p.mosaic.Row(y0 + i);
        const double* s1 = p.mosaic.Row(y0 + i + 1);
        const double* s2 = p.mosaic.Row(y0 + i + 2);
        const double* s3 = p.mosaic.Row(y0 + i + 3);
        const double* s4 = p.mosaic.Row(y0 + i + 4);
        const double* lUp = p.lowPass.Row(y0 + i - 2);
        const double* lMid = p.lowPass.Row(y0 + i);
        const double* lDown = p.lowPass.Row(y0 + i + 2);
        const double* vh = p.verticalRefined.Row(y0 + i);
        double* g = p.green.Row(y0 + i);
        const int from = First_Non_Green(i, first);
        double* estimates = p.estimates.Row(0);
        Green_Cells(n4, n3, n2, n1, mid, s1, s2, s3, s4, lUp, lMid, lDown, vh, along, down, estimates, from, last);
        Interleave(g, mid, estimates, from - 1, (last - from) / 2 + 1);
    }

    // Red and blue at red and blue cells: the measured colour, and the
    // other one from the colour differences along the two diagonals,
    // weighted by the refined P/Q statistic.
    void Diagonal_Colour_Row(int i)
    {
        rcdRing<8>& greenPlane = p.green;
        const double* c3 = p.mosaic.Row(y0 + i - 3);
        const double* c1 = p.mosaic.Row(y0 + i - 1);
        const double* c0 = p.mosaic.Row(y0 + i);
        const double* d1 = p.mosaic.Row(y0 + i + 1);
        const double* d3 = p.mosaic.Row(y0 + i + 3);
        const double* g2 = greenPlane.Row(y0 + i - 2);
        const double* g1 = greenPlane.Row(y0 + i - 1);
        const double* g0Row = greenPlane.Row(y0 + i);
        const double* h1 = greenPlane.Row(y0 + i + 1);
        const double* h2 = greenPlane.Row(y0 + i + 2);
        const bool redRow = (i & 1) != 0;
        double* own = redRow ? p.red.Row(y0 + i) : p.blue.Row(y0 + i);
        double* other = redRow ? p.blue.Row(y0 + i) : p.red.Row(y0 + i);
        const int from = First_Non_Green(i, First_Column(diagonalMargin));
        Diagonal_Colour_Cells(c3, c1, c0, d1, d3, g2, g1, g0Row, h1, h2,
                              Compact_Row(p.diagonalRefined, i) + Compact(from), own, other, from,
                              Last_Column(diagonalMargin));
    }

    // Red and blue at green cells, each from the colour differences at
    // the four axial neighbours, weighted by the refined V/H statistic.
    void Axis_Colour_Row(int i)
    {
        rcdRing<8>& greenPlane = p.green;
        const int from = First_Green(i, First_Column(axisMargin));
        const int last = Last_Column(axisMargin);
        const int count = (last - from) / 2 + 1;
        double* estimates = p.estimates.Row(0);
        for (rcdRing<8>* plane : {&p.red, &p.blue}) {
            double* row = plane->Row(y0 + i);
            Axis_Colour_Cells(greenPlane.Row(y0 + i - 2), greenPlane.Row(y0 + i - 1), greenPlane.Row(y0 + i),
                              greenPlane.Row(y0 + i + 1), greenPlane.Row(y0 + i + 2), plane->Row(y0 + i - 3),
                              plane->Row(y0 + i - 1), row, plane->Row(y0 + i + 1), plane->Row(y0 + i + 3),
                              p.verticalRefined.Row(y0 + i), estimates, from, last);
            // The red and blue cells as the step before left them, between
            // the new values.
            double* kept = p.across.Row(0);
            std::copy(row + from - 1, row + from - 1 + 2 * count, kept + from - 1);
            Interleave(row, kept, estimates, from - 1, count);
        }
    }

    // The pixels of window row i: the measured sample in its own channel,
    // exactly s / 8192; the others estimated, white 1 taken back to
    // 8190 / 8192.
    void Pixel_Row(int i, double* pixels)
    {
        const int16_t* samples = Raw_Site(raw, x0, y0 + i);
        const double* green = p.green.Row(y0 + i);
        const double* red = p.red.Row(y0 + i);
        const double* blue = p.blue.Row(y0 + i);
        // Every plane holds a value at every cell (the measured one over the
        // white level at its own sites): all three first, then the measured
        // samples over their channels.
        Scaled_Pixels(red, green, blue, pixels, width);
        const int own = (i & 1) != 0 ? 0 : 2;
        for (int j = First_Green(i, 0); j < width; j += 2)
            pixels[3 * j + 1] = Normalised(samples[j]);
        for (int j = First_Non_Green(i, 0); j < width; j += 2)
            pixels[3 * j + own] = Normalised(samples[j]);
    }

    rcdPlanes& p;
    const nefImageData& raw;
    const int x0;
    // Rows are kept in the rings by their raw row (y0 + i), so that a run
    // carrying on from the one above finds them where it left them.
    const int y0;
    const int width;
    const int height;
    lineOffsets offsets;
};

// The whole pipeline in one function, everything inlined into it, built
// with GCC on x86-64 once for the processors with wider vectors and once
// for all others: the same operations in the same order lane by lane (no
// fused multiply-add: the build forbids contraction), so the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KELVO_RCD_CLONES __attribute__((flatten, target_clones("avx512f", "avx2", "default")))
#else
#define KELVO_RCD_CLONES
#endif

KELVO_RCD_CLONES void Run_Pipeline(rcdPlanes& planes, const nefImageData& raw, int x0, int y0, int width, int height,
                                   fullImageData& out, int outX, int outY, bool mayCarryOn)
{
    rcdPipeline pipeline(planes, raw, x0, y0, width, height);
    pipeline.Run(out, outX, outY, mayCarryOn && pipeline.Carries_On());
}

}  // namespace

void ratioCorrectedInterpolator::Interpolate(const nefImageData& raw, int x0, int y0, int width, int height,
                                             fullImageData& out, int outX, int outY)
{
    // The window right below the last one, as the run's bands follow one
    // another down a column of tiles, of an even height, so that the
    // planes' rows keep their colours.
    const bool below = raw.data == last.data && raw.width == last.rawWidth && raw.height == last.rawHeight &&
        x0 == last.x0 && width == last.width && y0 == last.nextY0 && last.evenHeight;
    Run_Pipeline(planes, raw, x0, y0, width, height, out, outX, outY, below);
    last = lastWindow{raw.data, raw.width, raw.height, x0, width, y0 + height, height % 2 == 0};
}
