#include "interp/interp_rgb.h"

#include "interp/interp_lanes.h"

using interp_lanes::Axis_Choice_Of;

namespace {

// Pass 1 on row i, at red and blue cells within one cell of the window
// (the outermost ring of the extended window never reaches a pixel):
//   own colour = s / 8192
//   the other  = Diagonal_Choice(NW, SE, NE, SW) / 8192
void Plane_Row(const nefImageData& raw, int x0, int y0, int width, int i, interpPlane& redPlane, interpPlane& bluePlane)
{
    const std::ptrdiff_t stride = raw.width;
    const int16_t* mid = Raw_Site(raw, x0, y0 + i);
    const int16_t* up = mid - stride;
    const int16_t* down = mid + stride;
    const bool redRow = (i & 1) != 0;
    double* own = redRow ? redPlane.Row(i) : bluePlane.Row(i);
    double* lacking = redRow ? bluePlane.Row(i) : redPlane.Row(i);
    for (int j = redRow ? -1 : 0; j <= width; j += 2) {
        own[j] = Normalised(mid[j]);
        lacking[j] = Diagonal_Choice(up[j - 1], down[j + 1], up[j + 1], down[j - 1]);
    }
}

// Pass 2, the pixels of window row i, from plane rows i - 1 to i + 1:
//   red or blue site: R, B from the planes, G = Axis_Choice(W, E, N, S) / 8192 on raw
//   green site: G = s / 8192, R and B = Axis_Choice of the plane at W, E, N, S
void Pixel_Row(const nefImageData& raw, int x0, int y0, int width, int i, const interpPlane& redPlane,
               const interpPlane& bluePlane, double* row)
{
    const std::ptrdiff_t stride = raw.width;
    const int16_t* mid = Raw_Site(raw, x0, y0 + i);
    const int16_t* up = mid - stride;
    const int16_t* down = mid + stride;
    const double* red = redPlane.Row(i);
    const double* redUp = redPlane.Row(i - 1);
    const double* redDown = redPlane.Row(i + 1);
    const double* blue = bluePlane.Row(i);
    const double* blueUp = bluePlane.Row(i - 1);
    const double* blueDown = bluePlane.Row(i + 1);
    const int firstNonGreen = i & 1;
    for (int j = firstNonGreen; j < width; j += 2) {
        double* pixel = row + 3 * j;
        pixel[0] = red[j];
        pixel[1] = Axis_Choice(mid[j - 1], mid[j + 1], up[j], down[j]);
        pixel[2] = blue[j];
    }
    for (int j = 1 - firstNonGreen; j < width; j += 2) {
        double* pixel = row + 3 * j;
        pixel[0] = Axis_Choice_Of(red[j - 1], red[j + 1], redUp[j], redDown[j]);
        pixel[1] = Normalised(mid[j]);
        pixel[2] = Axis_Choice_Of(blue[j - 1], blue[j + 1], blueUp[j], blueDown[j]);
    }
}

}  // namespace

// The two passes as a row pipeline: at step t, pass 1 on row t + 1, then
// pass 2 on row t. A pixel row reads the plane rows just above and below
// it, which are then complete, and no row older than t - 1, so the
// planes' rings hold every row still to be read. Pass 1 writes only
// plane values and pass 2 only pixels, so each value is what the two
// sweeps one after the other would give.
void rgbInterpolator::Interpolate(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out,
                                  int outX, int outY)
{
    Plane_Row(raw, x0, y0, width, -1, redPlane, bluePlane);
    Plane_Row(raw, x0, y0, width, 0, redPlane, bluePlane);
    for (int t = 0; t < height; ++t) {
        Plane_Row(raw, x0, y0, width, t + 1, redPlane, bluePlane);
        Pixel_Row(raw, x0, y0, width, t, redPlane, bluePlane, Out_Pixel(out, outX, outY + t));
    }
}
