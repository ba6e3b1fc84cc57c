#ifndef KELVO_TONE_SIXTEEN_BITS_H
#define KELVO_TONE_SIXTEEN_BITS_H

#include <cstddef>
#include <cstdint>

// The 16-bit pictures: each channel is the exact value of the conversion
// (no dithering), limited to [0, 1] as the dithering limits it (NaN as 0),
// then n = min(65535, trunc(v * 65535 + 0.5)). Non-decreasing in v.
inline uint16_t Sixteen_Bit_Value(double v)
{
    v = v > 0.0 ? v : 0.0;  // NaN to 0
    v = v < 1.0 ? v : 1.0;
    const int n = static_cast<int>(v * 65535.0 + 0.5);
    return static_cast<uint16_t>(n < 65535 ? n : 65535);
}

// out[k] = Sixteen_Bit_Value of each value of the pixels [beginPixel,
// endPixel) of data, as they stand; out holds the range's values from 0.
void Sixteen_Bit_Pixels(const double* data, std::size_t beginPixel, std::size_t endPixel, uint16_t* out);

// The same for the gamma curve of factor * v, data left as it is: the
// loose power's bracket (power.h) settles most values, through the curve
// and the 16-bit rounding, both non-decreasing; the exact power is taken
// where the bracket holds two 16-bit values, or where the loose power is
// not valid. So every value is that of gammaCorrect(factor * v).
void Sixteen_Bit_Gamma_Pixels(const double* data, std::size_t beginPixel, std::size_t endPixel, double factor,
                              uint16_t* out);

// Puts count 16-bit values into the order most significant byte first,
// in place (nothing to do on a big-endian machine).
void Store_Big_Endian(uint16_t* values, std::size_t count);

#endif
