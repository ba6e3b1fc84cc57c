#ifndef KELVO_INTERP_INTERP_RCD_PLANES_H
#define KELVO_INTERP_INTERP_RCD_PLANES_H

#include <cstddef>

#include "interp/interp.h"

// The farthest raw site, in rows or columns, whose sample can change a
// pixel of the ratio-corrected interpolator: green 5, red and blue 10,
// the second green 11, the second red and blue 16.
constexpr int Rcd_Support_Radius = 16;

// A working plane of that interpolator: a ring of its last Rows rows,
// each of the window's columns and Rcd_Support_Radius more on both
// sides. The steps run as a row pipeline (interp_rcd.cpp), so only the
// rows a later step still reads are kept.
template <int Rows>
class rcdRing {
public:
    static_assert((Rows & (Rows - 1)) == 0, "a power of two, so that a row's slot is a mask");
    static constexpr int Margin = Rcd_Support_Radius;
    static constexpr int Length = Plane_Window_Size + 2 * Margin + 4;  // a multiple of four doubles

    rcdRing() : cells() { }

    // Cell (i, 0) of row i; index it with j from -Margin to
    // Plane_Window_Size - 1 + Margin.
    double* Row(int i) { return cells[i & (Rows - 1)] + Margin; }

private:
    alignas(64) double cells[Rows][Length];
};

// The planes, in the units of the method: a sample over the white level
// (8190), so that white is 1.
struct rcdPlanes {
    rcdRing<32> mosaic;           // every sample; read 16 rows after it is loaded
    rcdRing<16> columnHighPass;   // the 7-tap high-pass filter down each column, every site
    rcdRing<16> vertical;         // V/H statistic S_v / (S_v + S_h), every site
    rcdRing<16> verticalRefined;  // the same, or its diagonal neighbours' mean where more decided
    rcdRing<16> lowPass;          // 3 x 3 binomial, every site (read at red and blue sites)
    rcdRing<16> green;            // measured at green sites, estimated at the others
    rcdRing<16> firstHighPass;    // the high-pass filter along NW-SE, every site (read at red and blue sites)
    rcdRing<16> secondHighPass;   // along NE-SW
    rcdRing<16> diagonal;         // P/Q statistic S_P / (S_P + S_Q), red and blue sites side by side
    rcdRing<16> diagonalRefined;
    rcdRing<16> red;  // measured or estimated from the first green
    rcdRing<16> blue;
    rcdRing<16> secondGreen;  // measured, or estimated again from the colour differences
    rcdRing<16> secondRed;    // measured or estimated from the second green
    rcdRing<16> secondBlue;
};

#endif
