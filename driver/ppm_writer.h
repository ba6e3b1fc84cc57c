#ifndef KELVO_DRIVER_PPM_WRITER_H
#define KELVO_DRIVER_PPM_WRITER_H

#include <cstdint>

#include "core/imagedata.h"

// Writes the image as a binary PPM file ("P6", maxval 255), each channel
// brought to a byte with integer Floyd-Steinberg error diffusion. Ends the
// run (status 2) when the file cannot be opened or written.
void Write_PPM(const char* fileName, const fullImageData& image);

// The same file, byte for byte; with workers > 1 one extra thread dithers
// bands of rows while the calling thread writes the file. workers <= 1 is
// the two-argument form.
void Write_PPM(const char* fileName, const fullImageData& image, int workers);

// The integer steps of the dithering kernel, eight lanes at a time, exposed
// so that tests can hold them against plain division over every value that
// can occur. They run the kernel's own code.
namespace dither_detail {

// a in 0..255999 (the scaled channel value): quotient and remainder by 1000.
void Split_Scaled_Lanes(const int32_t (&a)[8], int16_t (&quotient)[8], int16_t (&remainder)[8]);

// With s = 1000 * quotient + u, quotient in 0..255 and u in -999..1998: the
// output byte q = clamp(s / 1000, 0, 255) and the error s - level(q).
void Quantise_Lanes(const int16_t (&quotient)[8], const int16_t (&u)[8], int16_t (&q)[8], int16_t (&error)[8]);

// The four shares of an error in -999..999: 7e/16 right, then of the rest
// /3 below left, then of the rest 5/6 below, the remainder below right.
void Share_Lanes(const int16_t (&error)[8], int16_t (&right)[8], int16_t (&belowLeft)[8], int16_t (&below)[8],
                 int16_t (&belowRight)[8]);

// Lets tests run the baseline kernel on processors that would take the
// wider one, so that both are checked on the same machine.
void Use_Baseline_Kernel(bool baseline);

}  // namespace dither_detail

#endif
