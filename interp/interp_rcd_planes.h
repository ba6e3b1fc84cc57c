#ifndef KELVO_INTERP_INTERP_RCD_PLANES_H
#define KELVO_INTERP_INTERP_RCD_PLANES_H

#include <cstddef>

#include "interp/interp.h"

// The farthest raw site, in rows or columns, whose sample can change a
// pixel of the ratio-corrected interpolator: green 10 (the LMMSE
// statistics of the smoothed differences), red and blue at red and blue
// sites 12, at green sites 15.
constexpr int Rcd_Support_Radius = 15;

// A working plane of that interpolator: a ring of its last Rows rows,
// each of the window's columns and Rcd_Support_Radius more on both
// sides. The steps run as a row pipeline (interp_rcd.cpp), so only the
// rows a later step still reads are kept.
template <int Rows>
class rcdRing {
public:
    static_assert((Rows & (Rows - 1)) == 0, "a power of two, so that a row's slot is a mask");
    static constexpr int Margin = Rcd_Support_Radius;
    // Four cells to spare, rounded up to a multiple of four doubles.
    static constexpr int Length = (Plane_Window_Size + 2 * Margin + 4 + 3) / 4 * 4;

    rcdRing() : cells() { }

    // Cell (i, 0) of row i; index it with j from -Margin to
    // Plane_Window_Size - 1 + Margin.
    double* Row(int i) { return cells + Offset(i) + Margin; }
    // Row(i) is Row(k) + Offset(i) - Offset(k): the steps that read several
    // rows at once take one row and the others' offsets from it.
    static int Offset(int i) { return (i & (Rows - 1)) * Length; }

private:
    alignas(64) double cells[Rows * Length];
};

// The planes, in the units of the method: a sample over the white level
// (8190), so that white is 1.
// Each ring holds the rows from the one its step computes last back to
// the oldest a later step still reads: a step of margin m read at +-d by
// one of margin m' needs m' + d - m + 1 rows.
struct rcdPlanes {
    rcdRing<32> mosaic;              // every sample; 16 rows in use, 30 checked when a window carries on
    rcdRing<4> columnHighPass;       // the 7-tap high-pass filter down each column, every site
    rcdRing<4> vertical;             // V/H statistic S_v / (S_v + S_h), every site
    rcdRing<16> verticalRefined;     // the same, or its diagonal neighbours' mean where more decided (11 rows)
    rcdRing<16> lowPass;             // 3 x 3 binomial, every site, read at red and blue sites (12)
    rcdRing<16> columnDifference;    // G - C down each column, every site (13)
    rcdRing<16> smoothedDifference;  // the same smoothed down the column by the 9-tap kernel (9)
    rcdRing<8> green;                // measured at green sites, estimated at the others
    rcdRing<4> firstHighPass;        // the high-pass filter along NW-SE, every site (read at red and blue sites)
    rcdRing<4> secondHighPass;       // along NE-SW
    rcdRing<4> diagonal;             // P/Q statistic S_P / (S_P + S_Q), red and blue sites side by side
    rcdRing<8> diagonalRefined;
    rcdRing<8> red;  // measured or estimated from the green
    rcdRing<8> blue;
    // Rows the steps work in, one of each: the row's differences along
    // it, smoothed, and the sums of the LMMSE statistics along the row and
    // down the columns.
    rcdRing<1> rowDifference;
    rcdRing<1> rowSmoothed;
    rcdRing<1> rowSum, rowSquares, rowResidual;
    rcdRing<1> columnSum, columnSquares, columnResidual;
    rcdRing<1> across;     // a row's own high-pass values, or the red and blue a step keeps
    rcdRing<1> estimates;  // a step's values at every other cell of a row, in turn
};

#endif
