#ifndef KELVO_TONE_GAMMA_REPORTS_H
#define KELVO_TONE_GAMMA_REPORTS_H

#include <cstddef>

#include "core/colour_matrix.h"

// The gamma stage fused with the two reports, for a pass that keeps only
// what the outputs need of each value: the scaled value the dithering
// starts from (Dither_Scaled_Value), the histogram bin of the pixel's
// luminance and the luminance range. The loose v^0.45 (power.h) brackets
// the exact power; through the curve, the scaling of the dithering, the
// luminance sum and its bin, all non-decreasing, the bracket gives each
// output a bracket of its own. Where that holds a single value, the loose
// value stands in; where it does not, or where the pixel's luminance
// could reach or pass the running minimum or maximum, the exact power is
// taken. So every output is that of the exact doubles.

struct gammaReportCounts {
    std::size_t powers = 0;  // values above the curve's joint
    std::size_t exact = 0;   // of those, the ones that took the exact power
};

// For the pixels [beginPixel, endPixel) of data: every value v becomes the
// curve of factor * v, exactly or as a stand-in with the same scaled
// value for the dithering; the luminances are folded into (low, high) as
// Fold_Luminance_Range folds them and counted into counts. A pixel that
// comes to fold against the empty range (+inf, -inf) is always exact, so
// the first pixel of a run holds exact values. Where the processor has
// AVX2 four pixels go at a time, and a group with any value or pixel not
// settled goes through the one-value-at-a-time path, which gives the same
// doubles, counts and bounds. Where it also has AVX-512, eight pixels go
// at a time, each half of them as the four-pixel path would take it.
void Gamma_Report_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor, double& low,
                         double& high, int counts[256], gammaReportCounts& tally);

// The colour matrix and then Gamma_Report_Pixels over the same pixels,
// with the outputs of sRGB_Color_Correct_Pixels followed by
// Gamma_Report_Pixels; where the processor has AVX-512, in one pass over
// the pixels, eight at a time.
void Color_Gamma_Report_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, const colourMatrix& matrix,
                               double factor, double& low, double& high, int counts[256], gammaReportCounts& tally);

namespace gamma_reports_detail {

// Whether the four-pixel path is used where the processor allows it (on by
// default); tests compare the two paths.
void Use_Vector_Brackets(bool vector);
bool Vector_Brackets_In_Use();

// Whether the eight-pixel path (AVX-512) is used where the processor has
// it and the four-pixel path is in use (on by default).
void Use_Wide_Vectors(bool wide);
bool Wide_Vectors_In_Use();

}  // namespace gamma_reports_detail

#endif
