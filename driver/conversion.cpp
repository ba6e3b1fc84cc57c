/*
 * Turns an open NEF stream into a PPM file and then ends the process. The requested window is
 * fitted to the raw size and the interpolator's fringe, and tiles are interpolated into one array
 * of doubles, three per pixel. Colour correction, gamma and scaling change that array in place, so
 * the range report, histogram and PPM writer run after them.
 */
#include "driver/conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#include "driver/color_tone.h"
#include "driver/fail.h"
#include "driver/memory.h"
#include "driver/ppm_writer.h"
#include "driver/reports.h"
#include "driver/settings.h"
#include "driver/window.h"
#include "interp/interp.h"
#include "nef/nefdata.h"

namespace {

fullImageData* Create_Full_Image(int width, int height)
{
    // Widened before multiplying: 30000 x 30000 x 3 is 2700000000, more than a 32-bit int holds.
    const size_t values = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // The values start uninitialised, so the tiles have to cover the whole window.
    double* data = new (std::nothrow) double[values];
    if (data == nullptr)
        Fail_Out_Of_Memory(width, height);
    return new fullImageData{width, height, data};
}

// Column strip by column strip from the left, top to bottom within a
// strip; one dot per tile, written just before the tile is computed.
void Interpolate_Tiles(ifInterpolator& interpolator, const nefImageData& raw, const outputWindow& window,
                       fullImageData& image)
{
    std::cerr << "Interpolating [" << window.startX << "," << window.startY << "] - [" << window.width << "x"
              << window.height << "] (" << opt_interp << "): ";
    for (int tx = 0; tx < window.width; tx += interpolator.Max_Width()) {
        // The last strip takes what is left: a window 100 wide with tiles of at most 64 gives
        // strips of 64 and 36.
        const int tileWidth = std::min(window.width - tx, interpolator.Max_Width());
        for (int ty = 0; ty < window.height; ty += interpolator.Max_Height()) {
            const int tileHeight = std::min(window.height - ty, interpolator.Max_Height());
            std::cerr << "." << std::flush;
            // Raw positions are shifted by 6 from the window's; tx and ty alone place the tile in
            // the output.
            interpolator.Interpolate(raw, window.startX + 6 + tx, window.startY + 6 + ty, tileWidth, tileHeight,
                                     image, tx, ty);
        }
    }
    std::cerr << std::endl;
}

void Post_Process(fullImageData& image)
{
    // The matrix needs linear values, so it runs before the gamma curve.
    if (opt_cc) {
        std::cerr << "Color correcting to sRGB..." << std::endl;
        sRGB_Color_Correct(&image);
    }
    if (opt_gc) {
        std::cerr << "Applying gamma/scaling..." << std::endl;
        // The factor is applied inside the gamma step, so the separate scaling below must not run
        // as well.
        Gamma_Correct(&image, opt_scale);
    } else if (opt_scale != 1.0) {
        std::cerr << "Scaling..." << std::endl;
        Scale_Data(&image, opt_scale);
    }
}

}  // namespace

void Run_Conversion(std::ifstream& input)
{
    std::cerr << "Reading NEF Data" << std::endl;
    nefImageData* raw = Load_NEF_Data(input);
    input.close();
    if (raw == nullptr)
        Exit_Failure();  // the loader has said why

    ifInterpolator* interpolator = Create_Interpolator(opt_interp);
    if (interpolator == nullptr)
        Fail(std::string("Invalid interpolator '") + opt_interp + "'");

    const outputWindow window = Resolve_Window(opt_x, opt_y, opt_width, opt_height, raw->width, raw->height,
                                               interpolator->Fringe());
    // From here on the settings hold the window as resolved, not as requested.
    opt_x = window.startX;
    opt_y = window.startY;
    opt_width = window.width;
    opt_height = window.height;

    fullImageData* image = Create_Full_Image(window.width, window.height);
    Interpolate_Tiles(*interpolator, *raw, window, *image);
    delete interpolator;

    Post_Process(*image);

    Report_Data_Range(*image);
    int counts[256];
    Build_Histogram(*image, counts);
    if (opt_hist)
        Write_Histogram(opt_histfile, counts, window.width * window.height);
    Write_PPM(opt_outfile, *image);
    std::exit(0);
}
