#ifndef KELVO_OUTPUT_DITHER_KERNELS_H
#define KELVO_OUTPUT_DITHER_KERNELS_H

#include <cstddef>
#include <cstdint>

// Integer Floyd-Steinberg error diffusion of image rows into bytes, in
// thousandths of an output step, per channel:
//   a = min(trunc(clamp(v, 0, 1) * 256000 + 0.5), 255999)
//   s = a + the shares carried into the pixel
//   q = clamp(trunc(s / 1000), 0, 255), the output byte
//   e = s - level(q), level(q) = min(1000 q + trunc(1000 q / 255), 255999)
//   e1 = 7e/16 right, e2 = (e - e1)/3 below left, e3 = 5 (e - e1 - e2)/6
//   below, the remainder below right; every division truncates toward 0.
//
// A kernel dithers one row (lower == nullptr) or two consecutive ones,
// upper and lower, of `width` pixels of three doubles. The carried shares
// are rows of four int16_t per column (red, green, blue, a spare lane):
// `incoming` (column 0 at incoming[0]) holds those carried into the upper
// row; of two rows, the kernel writes those it carries out of the lower
// one into `outgoing`, columns -1 to width - 1 (column -1 is scratch). Both
// rows are Dither_Error_Row_Length(width) long with column 0 four values
// in; the columns from width on stay zero. The bytes of each row go to
// upperBytes and lowerBytes, Dither_Byte_Row_Length(width) long each.
struct ditherRows {
    const double* upper;
    const double* lower;
    int width;
    const int16_t* incoming;
    int16_t* outgoing;
    unsigned char* upperBytes;
    unsigned char* lowerBytes;
};

// The shares a kernel carries from one step to the next, so that the
// steps of a row can be run in several calls. Zero before the first step.
struct ditherPairState {
    alignas(16) int16_t lanes[5][8] = {};
};

// The kernels go in steps: step t dithers pixel t of the upper row and
// pixel t - Dither_Lower_Lag of the lower one. A call runs the steps
// [begin, end) of Dither_Step_Count(width, lower != nullptr), carrying
// `state` from the call before; the steps in one call or in many give the
// same bytes and shares. Step t reads incoming column t alone, and column
// c of outgoing is written, final, at step c + Dither_Outgoing_Lag; so the
// rows below may run their steps before t once these have run theirs
// before t + Dither_Outgoing_Lag, or all of them. Every kernel gives
// the same bytes and shares (the spare lanes aside).
using ditherKernel = void (*)(const ditherRows& rows, ditherPairState& state, int begin, int end);

// a of a channel value, as every kernel scales it: NaN and values below 0
// give 0, values from 1 up give 255999. Non-decreasing in v.
inline int Dither_Scaled_Value(double v)
{
    v = v > 0.0 ? v : 0.0;  // NaN to 0
    v = v < 1.0 ? v : 1.0;
    const int a = static_cast<int>(v * 256000.0 + 0.5);
    return a < 255999 ? a : 255999;
}

// The columns a row of carried shares keeps after the last pixel: the
// lower row's lag behind the upper one, in pixels.
constexpr int Dither_Lower_Lag = 3;

// Steps from the one that reads an incoming column to the one that writes
// the outgoing column under it.
constexpr int Dither_Outgoing_Lag = Dither_Lower_Lag + 1;

// The steps of one row, or of two (the last ones only hand on the lower
// row's final shares).
inline int Dither_Step_Count(int width, bool twoRows) { return twoRows ? width + Dither_Lower_Lag + 1 : width; }

// All the steps of the rows in one call.
inline void Dither_Whole_Rows(ditherKernel kernel, const ditherRows& rows)
{
    ditherPairState state;
    kernel(rows, state, 0, Dither_Step_Count(rows.width, rows.lower != nullptr));
}

inline std::size_t Dither_Error_Row_Length(int width)
{
    return 4 * (static_cast<std::size_t>(width) + Dither_Lower_Lag + 2);
}

// Bytes of one row, with room for the vector kernels' 4-byte stores.
inline std::size_t Dither_Byte_Row_Length(int width) { return 3 * static_cast<std::size_t>(width) + 4; }

// One channel and one value at a time: the rules as written, for any
// processor.
void Dither_Rows_Scalar(const ditherRows& rows, ditherPairState& state, int begin, int end);

#if defined(__SSE2__)
#define KELVO_DITHER_SSE2 1

// Both rows at once, the lower one three pixels behind, all channels of a
// pixel pair in one 16-bit vector.
void Dither_Rows_Sse2(const ditherRows& rows, ditherPairState& state, int begin, int end);

#if defined(__GNUC__) && defined(__x86_64__)
#define KELVO_DITHER_AVX2 1
// The same code compiled for AVX2; only for processors that have it.
void Dither_Rows_Avx2(const ditherRows& rows, ditherPairState& state, int begin, int end);
#define KELVO_DITHER_AVX512 1
// The same steps with the pixels scaled in 512-bit vectors a chunk ahead;
// only for processors with AVX-512 (F, BW, VL and DQ).
void Dither_Rows_Avx512(const ditherRows& rows, ditherPairState& state, int begin, int end);
#endif

// The integer steps of the vector kernels, eight lanes at a time, so that
// tests can hold them against plain division over every value that can
// occur. They run the kernels' own code.

#if defined(KELVO_DITHER_AVX512)
// What the AVX-512 kernel splits a row's pixels into, for the pixels
// [0, count) of `values` (three doubles each): per pixel eight int16, the
// quotients by 1000 of the three scaled channel values and 0, then their
// remainders and 0. out has room for whole groups of eight pixels. Only
// where the processor has the kernel's AVX-512.
void Split_Pixels_Wide(const double* values, int count, int16_t* out);
#endif

// a in 0..255999 (the scaled channel value): quotient and remainder by 1000.
void Split_Scaled_Lanes(const int32_t (&a)[8], int16_t (&quotient)[8], int16_t (&remainder)[8]);

// With s = 1000 * quotient + u, quotient in 0..255 and u in -999..1998: the
// output byte q = clamp(s / 1000, 0, 255) and the error s - level(q).
void Quantise_Lanes(const int16_t (&quotient)[8], const int16_t (&u)[8], int16_t (&q)[8], int16_t (&error)[8]);

// The same through the offsets of the quotient worked out first, as the
// AVX-512 kernel takes it.
void Quantise_Through_Offsets_Lanes(const int16_t (&quotient)[8], const int16_t (&u)[8], int16_t (&q)[8],
                                    int16_t (&error)[8]);

// The four shares of an error in -999..999: 7e/16 right, then of the rest
// /3 below left, then of the rest 5/6 below, the remainder below right.
void Share_Lanes(const int16_t (&error)[8], int16_t (&right)[8], int16_t (&belowLeft)[8], int16_t (&below)[8],
                 int16_t (&belowRight)[8]);

#endif

#endif
