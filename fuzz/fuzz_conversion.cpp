// Fuzz target: a whole conversion of a small image, stage by stage as
// the driver runs it, with the settings taken from the first bytes:
//
//   byte 0     interpolator: null, basic, rgb, lumin, gradlumin, or all
//              five in turn
//   byte 1     bit 0 --cc, bit 1 --gc, bit 2 --hist
//   byte 2     scale, from a table that includes 0, inf, nan and 1e300
//   bytes 3-6  startx, starty, width, height: unset, small, or extreme
//
// The rest of the bytes is the NEF file. Output files go to scratch
// files of this process. Everything allocated is released, on the fatal
// paths too, so that the leak checker sees only the program's own leaks.

#include "driver/conversion.h"
#include "core/fail.h"
#include "driver/ppm_writer.h"
#include "driver/reports.h"
#include "driver/settings.h"
#include "driver/tiling.h"
#include "driver/window.h"
#include "fuzz/fuzz_support.h"
#include "interp/interp.h"
#include "nef/nefdata.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace {

const size_t settingsBytes = 7;

// Keeps each execution small (see the loader target): the window, and
// with it the interpolation and output work, grows with the raw image.
const uint64_t maxSamples = 1u << 16;

const char* const interpolators[] = {"null", "basic", "rgb", "lumin", "gradlumin"};
const int interpolatorCount = 5;

const double scales[] = {1.6,
                         1.0,
                         0.0,
                         -1.0,
                         0.5,
                         4.0,
                         1e300,
                         -1e300,
                         1e-300,
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::denorm_min(),
                         std::numeric_limits<double>::max()};

const int extremes[] = {INT_MIN,
                        INT_MAX,
                        INT_MIN + 1,
                        INT_MAX - 1,
                        UNSET_WINDOW_VALUE - 1,
                        UNSET_WINDOW_VALUE + 1,
                        0,
                        1,
                        -1,
                        -4,
                        -6,
                        -7,
                        251,
                        252,
                        253,
                        256,
                        1 << 30,
                        -(1 << 30)};

// Below 64: unset; below 240: -64 to 111; else one of the extremes.
int Window_Setting(uint8_t byte)
{
    if (byte < 64)
        return UNSET_WINDOW_VALUE;
    if (byte < 240)
        return byte - 128;
    return extremes[(byte - 240) % (sizeof extremes / sizeof extremes[0])];
}

struct rawDeleter {
    void operator()(nefImageData* image) const
    {
        delete[] image->data;
        delete image;
    }
};

struct fullDeleter {
    void operator()(fullImageData* image) const
    {
        delete[] image->data;
        delete image;
    }
};

using rawImage = std::unique_ptr<nefImageData, rawDeleter>;
using fullImage = std::unique_ptr<fullImageData, fullDeleter>;

void Convert(const nefImageData& raw, const char* name, const int window[4])
{
    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(name));
    const outputWindow resolved =
        Resolve_Window(window[0], window[1], window[2], window[3], raw.width, raw.height, interpolator->Fringe());
    fullImage image(Create_Full_Image(resolved.width, resolved.height, 1));
    Interpolate_Window(*interpolator, raw, resolved, *image, 1);
    interpolator.reset();

    Post_Process(*image, 1);
    Report_Data_Range(*image);
    int counts[256];
    Build_Histogram(*image, counts);
    if (opt_hist)
        Write_Histogram(opt_histfile, counts, resolved.width * resolved.height);
    Write_PPM(opt_outfile, *image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Install_Fuzz_Hooks();
    static const char* const outFile = Scratch_File(".ppm");
    static const char* const histFile = Scratch_File(".pgm");
    if (size < settingsBytes)
        return 0;
    const uint8_t* nef = data + settingsBytes;
    const size_t nefSize = size - settingsBytes;
    if (Declared_Samples(nef, nefSize) > maxSamples)
        return 0;

    const int choice = data[0] % (interpolatorCount + 1);
    opt_cc = (data[1] & 1) != 0;
    opt_gc = (data[1] & 2) != 0;
    opt_hist = (data[1] & 4) != 0;
    opt_scale = scales[data[2] % (sizeof scales / sizeof scales[0])];
    opt_outfile = outFile;
    opt_histfile = histFile;
    const int window[4] = {Window_Setting(data[3]), Window_Setting(data[4]), Window_Setting(data[5]),
                           Window_Setting(data[6])};

    std::istringstream input(std::string(reinterpret_cast<const char*>(nef), nefSize));
    try {
        rawImage raw(Load_NEF_Data(input));
        if (raw == nullptr)
            return 0;
        for (int i = 0; i < interpolatorCount; ++i) {
            if (choice != interpolatorCount && choice != i)
                continue;
            opt_interp = interpolators[i];
            try {
                Convert(*raw, interpolators[i], window);
            } catch (const fuzzExit&) {
                // A window that cannot exist for this interpolator; the
                // next one may still have one.
            }
        }
    } catch (const fuzzExit&) {
    }
    return 0;
}
