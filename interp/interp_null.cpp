#include "interp/interp_null.h"

namespace {

// Writes the sample's normalised value to channel `channel` of a pixel
// and 0.0 to the other two.
inline void Put_Measured(double* pixel, int channel, int sample)
{
    pixel[0] = 0.0;
    pixel[1] = 0.0;
    pixel[2] = 0.0;
    pixel[channel] = Normalised(sample);
}

}  // namespace

void nullInterpolator::Interpolate(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out,
                                   int outX, int outY)
{
    for (int i = 0; i < height; ++i) {
        const int16_t* s = Raw_Site(raw, x0, y0 + i);
        double* pixel = Out_Pixel(out, outX, outY + i);
        // Blue row: blue, green, blue, ...; red row: green, red, green, ...
        const int evenChannel = (i & 1) ? 1 : 2;
        const int oddChannel = (i & 1) ? 0 : 1;
        int j = 0;
        for (; j + 1 < width; j += 2, pixel += 6) {
            Put_Measured(pixel, evenChannel, s[j]);
            Put_Measured(pixel + 3, oddChannel, s[j + 1]);
        }
        if (j < width)
            Put_Measured(pixel, evenChannel, s[j]);
    }
}
