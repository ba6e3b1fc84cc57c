#include "interp/interp_basic.h"

namespace {

inline double Pair_Average(int a, int b) { return (a + b) * 0.5 / Sample_Scale; }

// A red or blue site: measured channel from the sample, green from the
// axis neighbours, the opposite colour from the diagonals.
inline void Put_Non_Green(double* pixel, int ownChannel, int otherChannel, const int16_t* up, const int16_t* mid,
                          const int16_t* down, int j)
{
    pixel[ownChannel] = Normalised(mid[j]);
    pixel[1] = Axis_Average(mid[j - 1], mid[j + 1], up[j], down[j]);
    pixel[otherChannel] = Diagonal_Average(up[j - 1], down[j + 1], up[j + 1], down[j - 1]);
}

// A green site: the colour of its row from W and E, the other from N and S.
inline void Put_Green(double* pixel, int rowChannel, int columnChannel, const int16_t* up, const int16_t* mid,
                      const int16_t* down, int j)
{
    pixel[rowChannel] = Pair_Average(mid[j - 1], mid[j + 1]);
    pixel[1] = Normalised(mid[j]);
    pixel[columnChannel] = Pair_Average(up[j], down[j]);
}

}  // namespace

void basicInterpolator::Interpolate(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out,
                                    int outX, int outY)
{
    const std::ptrdiff_t stride = raw.width;
    for (int i = 0; i < height; ++i) {
        const int16_t* mid = Raw_Site(raw, x0, y0 + i);
        const int16_t* up = mid - stride;
        const int16_t* down = mid + stride;
        double* pixel = Out_Pixel(out, outX, outY + i);
        int j = 0;
        if ((i & 1) == 0) {
            // Blue row: blue site, green site with blue at W and E.
            for (; j + 1 < width; j += 2, pixel += 6) {
                Put_Non_Green(pixel, 2, 0, up, mid, down, j);
                Put_Green(pixel + 3, 2, 0, up, mid, down, j + 1);
            }
            if (j < width)
                Put_Non_Green(pixel, 2, 0, up, mid, down, j);
        } else {
            // Red row: green site with red at W and E, red site.
            for (; j + 1 < width; j += 2, pixel += 6) {
                Put_Green(pixel, 0, 2, up, mid, down, j);
                Put_Non_Green(pixel + 3, 0, 2, up, mid, down, j + 1);
            }
            if (j < width)
                Put_Green(pixel, 0, 2, up, mid, down, j);
        }
    }
}
