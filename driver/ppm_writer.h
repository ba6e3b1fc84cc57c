#ifndef KELVO_DRIVER_PPM_WRITER_H
#define KELVO_DRIVER_PPM_WRITER_H

#include <algorithm>
#include <cstdint>

#include "driver/color_tone.h"
#include "driver/imagedata.h"

// Writes the image as a binary PPM file ("P6", maxval 255), each channel
// brought to a byte with integer Floyd-Steinberg error diffusion. Ends the
// run (status 2) when the file cannot be opened or written.
void Write_PPM(const char* fileName, const fullImageData& image);

// The same file, byte for byte, with the three channels dithered on up to
// min(workers, 3) threads besides the calling one, which writes the file;
// workers <= 1 is the two-argument form.
void Write_PPM(const char* fileName, const fullImageData& image, int workers);

// Error diffusion of one channel, in thousandths of an output step. The
// channels are independent: each has its own state and rows.
struct channelDither {
    const int32_t* current;  // errors carried into this row, [0, width)
    int32_t* next;           // errors for the row below; next[-1] takes the
                             // shares that fall off the left edge, next[width]
                             // those off the right edge (both never read)
    int32_t right;           // 7/16 share for the next pixel of this row
    int32_t belowLeft;       // shares collected so far for next[x - 1]
    int32_t below;           // shares collected so far for next[x]
};

// Resets the carried shares at the start of a row whose incoming errors
// are current and whose outgoing ones go to next.
inline void Start_Dither_Row(channelDither& state, const int32_t* current, int32_t* next)
{
    state.current = current;
    state.next = next;
    state.right = 0;
    state.belowLeft = 0;
    state.below = 0;
}

// Stores the shares still held for the last column of a row of width pixels.
inline void Finish_Dither_Row(channelDither& state, int width)
{
    state.next[width - 1] = state.belowLeft;
    state.next[width] = state.below;
}

namespace dither_detail {

// The value that byte q stands for on the same scale: q/255 of 256000,
// i.e. q * 1000 + q * 1000 / 255, at most 255999.
struct levelTable {
    int32_t value[256];
    constexpr levelTable() : value()
    {
        for (int q = 0; q < 256; ++q)
            value[q] = std::min(q * 1000 + q * 1000 / 255, 255999);
    }
};
constexpr levelTable levels{};

}  // namespace dither_detail

// Quantises one channel value at column x of the row and passes its error
// on: 7/16 right, 3/16 below left, 5/16 below, the rest below right.
// Only the first scaling is floating point.
inline unsigned char Dither_Value(channelDither& state, int x, double value)
{
    // Clamped (NaN to 0) before any conversion to integer.
    const double clamped = Clamp_Value(value, 0.0, 1.0);
    const int32_t scaled = std::min(static_cast<int32_t>(clamped * 256000.0 + 0.5), 255999);
    const int32_t sum = scaled + state.current[x] + state.right;
    // Truncating sum / 1000 and clamping to 0..255 is the same as
    // clamping sum to 0..255999 first and dividing.
    const uint32_t q = static_cast<uint32_t>(std::min(std::max(sum, 0), 255999)) / 1000u;
    int32_t error = sum - dither_detail::levels.value[q];

    const int32_t toRight = 7 * error / 16;
    error -= toRight;
    const int32_t toBelowLeft = error / 3;
    error -= toBelowLeft;
    const int32_t toBelow = 5 * error / 6;
    error -= toBelow;

    state.next[x - 1] = state.belowLeft + toBelowLeft;
    state.belowLeft = state.below + toBelow;
    state.below = error;
    state.right = toRight;
    return static_cast<unsigned char>(q);
}

// Dithers pixels [begin, end) of a row (three doubles per pixel) into
// out, three bytes per pixel, red, green, blue.
void Dither_Pixels(channelDither (&channels)[3], const double* row, int begin, int end, unsigned char* out);

#endif
