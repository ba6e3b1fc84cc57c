#include "interp/interp_lumin.h"

// The five passes, each a function of one row; Interpolate sweeps each
// over its rows before the next begins.
namespace {

struct planes {
    interpPlane& luminance;
    interpPlane& red;
    interpPlane& blue;
};

// Passes 1 and 2 at the red and blue cells of row i of the extended window:
//   own colour = s / 8192, the other = Diagonal_Average(NW, SE, NE, SW) / 8192
//   Y = (0.2126 R + 0.7152 Axis_Average(W, E, N, S) / 8192) + 0.0722 B
// Cells on the outermost ring read their neighbours through the
// reflecting accessor, since those may lie one step outside the image.
void Estimate_Row(const rawWindow& window, planes& p, int i)
{
    double* red = p.red.Row(i);
    double* blue = p.blue.Row(i);
    double* luminance = p.luminance.Row(i);
    const bool redRow = (i & 1) != 0;
    double* own = redRow ? red : blue;
    double* lacking = redRow ? blue : red;

    const auto edgeCell = [&](int j) {
        own[j] = Normalised(window.Edge_Sample(i, j));
        lacking[j] = Diagonal_Average(window.Edge_Sample(i - 1, j - 1), window.Edge_Sample(i + 1, j + 1),
                                     window.Edge_Sample(i - 1, j + 1), window.Edge_Sample(i + 1, j - 1));
        const double green = Axis_Average(window.Edge_Sample(i, j - 1), window.Edge_Sample(i, j + 1),
                                         window.Edge_Sample(i - 1, j), window.Edge_Sample(i + 1, j));
        luminance[j] = Luminance(red[j], green, blue[j]);
    };
    const int first = redRow ? -1 : -2;
    if (i == -2 || i == window.height + 1) {
        for (int j = first; j <= window.width + 1; j += 2)
            edgeCell(j);
        return;
    }

    const int16_t* mid = window.Row(i);
    const int16_t* up = mid - window.Stride();
    const int16_t* down = mid + window.Stride();
    if (redRow) {
        for (int j = -1; j <= window.width; j += 2) {
            const double r = Normalised(mid[j]);
            const double b = Diagonal_Average(up[j - 1], down[j + 1], up[j + 1], down[j - 1]);
            red[j] = r;
            blue[j] = b;
            luminance[j] = Luminance(r, Axis_Average(mid[j - 1], mid[j + 1], up[j], down[j]), b);
        }
    } else {
        for (int j = 0; j <= window.width; j += 2) {
            const double r = Diagonal_Average(up[j - 1], down[j + 1], up[j + 1], down[j - 1]);
            const double b = Normalised(mid[j]);
            red[j] = r;
            blue[j] = b;
            luminance[j] = Luminance(r, Axis_Average(mid[j - 1], mid[j + 1], up[j], down[j]), b);
        }
    }
    if (first == -2)
        edgeCell(-2);
    if (((i + window.width + 1) & 1) == 0)
        edgeCell(window.width + 1);
}

// Pass 2 at the green cells of window row i (green cells outside the
// window never reach a pixel): G = s / 8192, R and B = Axis_Average of
// the pass-1 plane values at W, E, N, S.
void Green_Luminance_Row(const rawWindow& window, planes& p, int i)
{
    const int16_t* mid = window.Row(i);
    const double* red = p.red.Row(i);
    const double* redUp = p.red.Row(i - 1);
    const double* redDown = p.red.Row(i + 1);
    const double* blue = p.blue.Row(i);
    const double* blueUp = p.blue.Row(i - 1);
    const double* blueDown = p.blue.Row(i + 1);
    double* luminance = p.luminance.Row(i);
    for (int j = 1 - (i & 1); j < window.width; j += 2) {
        const double r = Axis_Average(red[j - 1], red[j + 1], redUp[j], redDown[j]);
        const double b = Axis_Average(blue[j - 1], blue[j + 1], blueUp[j], blueDown[j]);
        luminance[j] = Luminance(r, Normalised(mid[j]), b);
    }
}

// Pass 3 on row i of the extended window: at a measured site,
// own plane = s / 8192 - Y.
void Difference_Row(const rawWindow& window, planes& p, int i)
{
    const int16_t* mid = window.Row(i);
    const double* luminance = p.luminance.Row(i);
    double* own = (i & 1) ? p.red.Row(i) : p.blue.Row(i);
    for (int j = (i & 1) ? -1 : -2; j <= window.width + 1; j += 2)
        own[j] = Normalised(mid[j]) - luminance[j];
}

// Pass 4 on row i, within one cell of the window (the outermost ring
// never reaches a pixel): the plane of the colour the site lacks =
// Diagonal_Average of its pass-3 differences at NW, SE, NE, SW.
void Complete_Row(const rawWindow& window, planes& p, int i)
{
    interpPlane& lackingPlane = (i & 1) ? p.blue : p.red;
    double* lacking = lackingPlane.Row(i);
    const double* up = lackingPlane.Row(i - 1);
    const double* down = lackingPlane.Row(i + 1);
    for (int j = (i & 1) ? -1 : 0; j <= window.width; j += 2)
        lacking[j] = Diagonal_Average(up[j - 1], down[j + 1], up[j + 1], down[j - 1]);
}

// Pass 5, the pixels of window row i: dR, dB are the planes at a red or
// blue site and Axis_Average of the plane at W, E, N, S at a green site;
//   R = dR + Y, B = dB + Y, G = ((Y - 0.2126 R) - 0.0722 B) / 0.7152
void Pixel_Row(planes& p, int i, int width, double* row)
{
    const double* luminance = p.luminance.Row(i);
    const double* red = p.red.Row(i);
    const double* redUp = p.red.Row(i - 1);
    const double* redDown = p.red.Row(i + 1);
    const double* blue = p.blue.Row(i);
    const double* blueUp = p.blue.Row(i - 1);
    const double* blueDown = p.blue.Row(i + 1);
    const int firstNonGreen = i & 1;
    for (int j = firstNonGreen; j < width; j += 2) {
        const double y = luminance[j];
        const double r = red[j] + y;
        const double b = blue[j] + y;
        double* pixel = row + 3 * j;
        pixel[0] = r;
        pixel[1] = Green_From_Luminance(y, r, b);
        pixel[2] = b;
    }
    for (int j = 1 - firstNonGreen; j < width; j += 2) {
        const double y = luminance[j];
        const double r = Axis_Average(red[j - 1], red[j + 1], redUp[j], redDown[j]) + y;
        const double b = Axis_Average(blue[j - 1], blue[j + 1], blueUp[j], blueDown[j]) + y;
        double* pixel = row + 3 * j;
        pixel[0] = r;
        pixel[1] = Green_From_Luminance(y, r, b);
        pixel[2] = b;
    }
}

}  // namespace

void luminanceInterpolator::Interpolate(const nefImageData& raw, int x0, int y0, int width, int height,
                                                fullImageData& out, int outX, int outY)
{
    const rawWindow window{raw, x0, y0, width, height};
    planes p{luminancePlane, redPlane, bluePlane};
    for (int i = -2; i <= height + 1; ++i)
        Estimate_Row(window, p, i);
    // Before pass 3 replaces the measured values that it reads.
    for (int i = 0; i < height; ++i)
        Green_Luminance_Row(window, p, i);
    for (int i = -2; i <= height + 1; ++i)
        Difference_Row(window, p, i);
    for (int i = -1; i <= height; ++i)
        Complete_Row(window, p, i);
    for (int i = 0; i < height; ++i)
        Pixel_Row(p, i, width, Out_Pixel(out, outX, outY + i));
}
