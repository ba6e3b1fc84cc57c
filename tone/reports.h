#ifndef KELVO_TONE_REPORTS_H
#define KELVO_TONE_REPORTS_H

#include <cstddef>
#include <iostream>

#include "core/imagedata.h"
#include "core/luminance.h"
#include "tone/color_tone.h"

// Reports on the luminance L = 0.2126 R + 0.7152 G + 0.0722 B of the
// finished image (at least one pixel). The two passes over the image
// split it into contiguous chunks over `workers` threads and combine the
// chunks in image order, so that the numbers are those of a single pass
// for any number of workers.

// Writes "Determining data range: " to the progress stream (standard
// error) and the smallest and largest luminance ("min - max") to the
// report stream (standard output), after the label and ": " when a label
// is given.
void Report_Data_Range(const fullImageData& image, int workers = 1, std::ostream& report = std::cout,
                       std::ostream& progress = std::cerr, const char* label = nullptr);

// Counts the pixels into 256 luminance bins and writes the 1 % / 99 %
// levels to the progress stream after "Building histogram: ".
void Build_Histogram(const fullImageData& image, int counts[256], int workers = 1, std::ostream& progress = std::cerr);

// The luminance range of the pixels [beginPixel, endPixel), folded into a
// running minimum and maximum with strict comparisons (the whole-image
// report starts them at the first pixel's luminance).
void Fold_Luminance_Range(const double* data, std::size_t beginPixel, std::size_t endPixel, double& minimum,
                          double& maximum);

// Adds the pixels [beginPixel, endPixel) to the 256 bin counters.
void Count_Luminance_Bins(const double* data, std::size_t beginPixel, std::size_t endPixel, int counts[256]);

// L of a pixel of three doubles, summed in this order.
inline double Pixel_Luminance(const double* pixel)
{
    return Luminance_Red * pixel[0] + Luminance_Green * pixel[1] + Luminance_Blue * pixel[2];
}

// The range of a pass split into chunks: each chunk folded from the empty
// range (+inf, -inf) with Fold_Luminance_Range, the chunks in storage
// order, `first` the first pixel's luminance. The same bounds as one pass.
void Combine_Luminance_Ranges(double first, const double* lows, const double* highs, std::size_t chunks,
                              double& minimum, double& maximum);

// The report lines of Report_Data_Range and Build_Histogram from bounds
// and counts already found (pixels: the image's pixel count).
void Print_Data_Range(double minimum, double maximum, std::ostream& report, std::ostream& progress,
                      const char* label = nullptr);
void Print_Histogram_Levels(const int counts[256], std::size_t pixels, std::ostream& progress);

// The bin of a luminance: L x 256 truncated and clamped to 0 to 255, with
// NaN in bin 0 and infinities in the end bins. Clamped while still a
// double: NaN, infinities and values whose product does not fit an int
// never reach the conversion.
inline int Luminance_Bin(double luminance) { return static_cast<int>(Clamp_Value(luminance * 256.0, 0.0, 255.0)); }

#endif
