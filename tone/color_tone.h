#ifndef KELVO_TONE_COLOR_TONE_H
#define KELVO_TONE_COLOR_TONE_H

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/colour_matrix.h"
#include "core/imagedata.h"

// Colour and tone stages, applied in place to the full-colour image after
// demosaicing. None of them clamps: values outside 0 to 1 are left to the
// output writers. The whole-image stages share the pixels out among
// `workers` threads in whole blocks of Pixels_Per_Block at fixed positions;
// each pixel's result depends on that pixel alone, so the image comes out
// the same, bit for bit, for any number of workers.

constexpr std::size_t Pixels_Per_Block = 1024;

// The BT.709 transfer curve: 4.5 v up to 0.018, 1.099 v^0.45 - 0.099 above.
double gammaCorrect(double value);

// The curve, given v^0.45 where it is needed (power is ignored up to
// 0.018). Negative values take the straight segment; NaN fails the test
// and stays NaN through the power segment. Above 0.018 it does not
// decrease as power grows.
inline double Gamma_Of(double value, double power) { return value <= 0.018 ? 4.5 * value : 1.099 * power - 0.099; }

// Stands in for the values of the straight segment in a batch of powers:
// its own power is found without calling pow, and the curve ignores it.
constexpr double Gamma_Straight_Stand_In = 0.5;

// Camera colours to sRGB primaries with a body's 3 x 3 matrix.
void sRGB_Color_Correct(fullImageData* image, int workers = 1, const colourMatrix& matrix = D1_Family_Matrix);

// Every value v becomes gammaCorrect(factor * v).
void Gamma_Correct(fullImageData* image, double factor, int workers = 1);

// Every value v becomes factor * v.
void Scale_Data(fullImageData* image, double factor, int workers = 1);

// The same stages over the pixels [beginPixel, endPixel) of a pixel array
// (three doubles per pixel), so that callers can split an image into
// chunks. Each pixel's result depends on that pixel alone.
void sRGB_Color_Correct_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, const colourMatrix& matrix);
void Gamma_Correct_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor);
void Scale_Data_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor);

// The stages a run applies, in this order: the colour matrix (the file's
// body's) when asked for, then gamma with the factor, or else the factor
// alone when it is not exactly 1.
struct toneSteps {
    bool colorCorrect;
    bool gamma;
    bool scale;
    double factor;
    colourMatrix matrix;
};

toneSteps Tone_Steps(bool colorCorrect, bool gamma, double factor, const colourMatrix& matrix = D1_Family_Matrix);

// The steps over the pixels [beginPixel, endPixel) of a pixel array, each
// stage over the whole range before the next.
void Tone_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, const toneSteps& steps);

// Width times height, or 0 when either size is not positive.
std::size_t Pixel_Count(const fullImageData& image);

// value limited to [low, high], NaN becoming low; safe to convert to an
// integer afterwards. The output stages call it once per value, so it must
// not branch: compilers turn the plain comparisons into data-dependent
// jumps, which mispredict on image data.
inline double Clamp_Value(double value, double low, double high)
{
#if defined(__SSE2__)
    // maxsd returns its second operand when the first is NaN.
    const __m128d raised = _mm_max_sd(_mm_set_sd(value), _mm_set_sd(low));
    return _mm_cvtsd_f64(_mm_min_sd(raised, _mm_set_sd(high)));
#else
    const double raised = value > low ? value : low;
    return raised < high ? raised : high;
#endif
}

#endif
