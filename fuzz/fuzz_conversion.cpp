// Fuzz target: whole conversions of a small image through the program's
// own conversion run, with the settings taken from the first bytes:
//
//   byte 0     interpolator: null, basic, rgb, lumin, gradlumin, or all
//              five in turn
//   byte 1     bit 0 --cc, bit 1 --gc, bit 2 --hist
//   byte 2     scale, from a table that includes 0, inf, nan and 1e300
//   bytes 3-6  startx, starty, width, height: unset, small, or extreme
//
// The rest of the bytes is the NEF file, read afresh for each
// interpolator. Output files go to scratch files of this process. The run
// releases everything it allocates, on the fatal paths too, so the leak
// checker sees every leak.

#include "fuzz/fuzz_support.h"
#include "run/conversion.h"
#include "run/window.h"

#include <climits>
#include <cstddef>
#include <iostream>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace {

const size_t settingsBytes = 7;

// Keeps each execution small (see the loader target): the window, and
// with it the interpolation and output work, grows with the raw image.
const uint64_t maxSamples = 1u << 16;

// A fixed limit, the same on every machine: what maxSamples lets through
// fits it with room to spare.
const memoryGuard fuzzMemory(uint64_t{256} << 20);

const char* const interpolators[] = {"null", "basic", "rgb", "lumin", "gradlumin", "rcd"};
const int interpolatorCount = 6;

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
    conversionSettings settings;
    settings.cc = (data[1] & 1) != 0;
    settings.gc = (data[1] & 2) != 0;
    settings.hist = (data[1] & 4) != 0;
    settings.scale = scales[data[2] % (sizeof scales / sizeof scales[0])];
    settings.x = Window_Setting(data[3]);
    settings.y = Window_Setting(data[4]);
    settings.width = Window_Setting(data[5]);
    settings.height = Window_Setting(data[6]);

    const std::string nefBytes(reinterpret_cast<const char*>(nef), nefSize);
    for (int i = 0; i < interpolatorCount; ++i) {
        if (choice != interpolatorCount && choice != i)
            continue;
        settings.interp = interpolators[i];
        std::istringstream input(nefBytes);
        try {
            Run_Conversion(input, settings, conversionOutputs{std::cout, std::cerr, outFile, histFile}, 1, fuzzMemory);
        } catch (const fuzzExit&) {
            // A file the loader refuses, or a window that cannot exist for
            // this interpolator; the next one may still have one.
        }
    }
    return 0;
}
