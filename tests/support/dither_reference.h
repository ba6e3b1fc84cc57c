#ifndef KELVO_TESTS_SUPPORT_DITHER_REFERENCE_H
#define KELVO_TESTS_SUPPORT_DITHER_REFERENCE_H

#include <string>
#include <vector>

// The error-diffusion rules step by step over a whole image of three
// doubles per pixel, with one full-size error array per channel and no
// buffering: the bytes every dithering path must give. largestError,
// when given, receives the largest |e| met.
std::string Reference_Dither(const std::vector<double>& values, int width, int height, int* largestError = nullptr);

// width x height pixels of values spread over -0.2 to 1.2, with a NaN in
// the middle.
std::vector<double> Random_Dither_Values(int width, int height, unsigned seed);

#endif
