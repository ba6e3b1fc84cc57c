#ifndef KELVO_INTERP_INTERP_H
#define KELVO_INTERP_INTERP_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/imagedata.h"

// The demosaicing interface. One call turns a window of the raw image
// into full-colour pixels of `out`. Within a call, cell (i, j) is the
// raw site at row y0 + i, column x0 + j; its colour follows from the
// parity of i and j alone, counted from the window origin:
//   i even, j even: blue     i even, j odd: green on a blue row
//   i odd,  j even: green on a red row     i odd, j odd: red
class ifInterpolator {
public:
    virtual ~ifInterpolator();
    // Raw margin the caller keeps between the window and every raw edge.
    virtual int Fringe() const = 0;
    // The farthest raw site, in rows or columns from a window cell, whose
    // sample can change that cell's pixel: what the caller keeps of the
    // raw rows. Those beyond the fringe are read mirrored where they lie
    // outside the raw image; the luminance interpolators read one site
    // beyond it.
    virtual int Support_Radius() const { return Fringe() + 1; }
    // The bytes of working planes one interpolator holds, for the memory
    // check: by default Luminance_Plane_Bytes, which bounds the planes of
    // every interpolator but rcd.
    virtual std::size_t Plane_Bytes() const;
    // Largest window one Interpolate call accepts.
    virtual int Max_Width() const = 0;
    virtual int Max_Height() const = 0;
    // Writes all three channels of window pixel (i, j) to pixel
    // (outX + j, outY + i) of out, and nothing else.
    virtual void Interpolate(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out,
                             int outX, int outY) = 0;
};

// A new interpolator for the name "null", "basic", "rgb", "lumin",
// "gradlumin" or "rcd" (compared in that order, exactly and
// case-sensitively), or
// nullptr for any other name; the caller reports the failure, owns the
// object and deletes it through this interface.
ifInterpolator* Create_Interpolator(const char* name);

// ---- Shared pieces of the algorithms ----------------------------------
//
// Samples enter as exact integers; an average of samples is the integer
// sum times its weight (0.5 or 0.25), then divided by 8192.0. All of
// those steps are exact in double precision.

constexpr double Sample_Scale = 8192.0;

inline double Normalised(int sample) { return sample / Sample_Scale; }

// The gradient tests below decide on unpredictable data, so they select
// without branching. Pick returns one of its two values bit for bit.
inline double Pick(bool condition, double ifTrue, double ifFalse)
{
    std::uint64_t t;
    std::uint64_t f;
    std::memcpy(&t, &ifTrue, sizeof t);
    std::memcpy(&f, &ifFalse, sizeof f);
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(condition);
    const std::uint64_t bits = (t & mask) | (f & ~mask);
    double picked;
    std::memcpy(&picked, &bits, sizeof picked);
    return picked;
}

// Axis choice on raw samples W, E, N, S: the average along the pair with
// the smaller gradient, all four when neither gradient is more than
// twice the other; the first pair's gradient is tested first. Returns
// the normalised value.
//
// A pair is selected as twice its sum with the weight 0.25: the result
// is the pair sum times 0.5 bit for bit, since every step is exact.
inline double Axis_Choice(int w, int e, int n, int s)
{
    const int gH = std::abs(w - e);
    const int gV = std::abs(n - s);
    int scaledSum = ((w + e) + n) + s;
    scaledSum = gV > 2 * gH ? 2 * (w + e) : scaledSum;
    scaledSum = gH > 2 * gV ? 2 * (n + s) : scaledSum;
    return scaledSum * 0.25 / Sample_Scale;
}

// Diagonal choice on raw samples NW, SE, NE, SW, normalised. It is the
// axis choice with the pair NW, SE in the place of W, E and NE, SW in
// the place of N, S: the same gradients, tests and sums, in that order.
inline double Diagonal_Choice(int nw, int se, int ne, int sw) { return Axis_Choice(nw, se, ne, sw); }

// Plain averages of the same neighbours, for the interpolator that takes
// no gradient into account.
inline double Axis_Average(int w, int e, int n, int s) { return (((w + e) + n) + s) * 0.25 / Sample_Scale; }

inline double Diagonal_Average(int nw, int se, int ne, int sw) { return (((nw + se) + ne) + sw) * 0.25 / Sample_Scale; }

// ---- Addressing ------------------------------------------------------

// Pointer to raw sample (x, y); x and y must lie inside the image.
inline const int16_t* Raw_Site(const nefImageData& raw, int x, int y)
{
    return raw.data + static_cast<std::ptrdiff_t>(y) * raw.width + x;
}

// Pointer to the first channel of pixel (x, y) of out.
inline double* Out_Pixel(fullImageData& out, int x, int y)
{
    return out.data + (static_cast<std::ptrdiff_t>(y) * out.width + x) * 3;
}

// Raw sample (x, y) for a site at most one step outside the image: a
// site beyond an edge is replaced by the site two steps further inward,
// which has the same colour (column -1 by column 1, column W by W - 2,
// likewise for rows). Only the outermost ring of the extended window of
// the luminance interpolators reaches that far.
int Reflected_Sample(const nefImageData& raw, int x, int y);

// A working plane over the extended window (the window grown by two
// cells on every side), kept as a ring of its last eight rows: row i of
// the extended window lives in slot (i + 2) & 7, cell (i, j) at element
// j + 2 of its slot, 256 cells a row.
//
// The interpolators with planes run their passes as a row pipeline: at
// each step they start one new row and read no row more than five older
// than it, so at most six rows are alive at once. Eight is the smallest
// power of two that holds them, and a power of two turns the slot of a row
// into a mask. The rows are small (16 KiB a plane), stay in the caches
// nearest the core and are cheap to zero once, at construction.
class interpPlane {
public:
    static constexpr int Size = 256;  // cells of a row
    static constexpr int Halo = 2;
    static constexpr int Rows = 8;
    static_assert((Rows & (Rows - 1)) == 0 && Rows >= 6, "a power of two holding the six rows in use");

    interpPlane();

    // Cell (i, 0) of row i, i from -2; index it with j from -2 to 253.
    // Starting row i + 8 reuses the slot of row i.
    double* Row(int i) { return cells[(i + Halo) & (Rows - 1)] + Halo; }
    const double* Row(int i) const { return cells[(i + Halo) & (Rows - 1)] + Halo; }

private:
    alignas(64) double cells[Rows][Size];
};

// The largest window of the interpolators that work on planes: a plane's
// row less its halo on both sides, 252 cells, and as many rows, so that
// the tiles the run cuts stay square.
constexpr int Plane_Window_Size = interpPlane::Size - 2 * interpPlane::Halo;

// The working planes of a luminance interpolator (luminance, red and
// blue), the most any of the planes' interpolators holds.
constexpr std::size_t Luminance_Plane_Bytes = 3 * sizeof(double) * interpPlane::Rows * interpPlane::Size;

// The largest window of those that need no planes: in practice, any.
constexpr int Whole_Window_Size = 10000000;

// One Interpolate call's view of the raw image: cell (i, j) is raw site
// (x0 + j, y0 + i).
struct rawWindow {
    const nefImageData& raw;
    int x0;
    int y0;
    int width;
    int height;
};

#endif
