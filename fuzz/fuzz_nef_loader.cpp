// Fuzz target: the NEF loader over arbitrary bytes.
//
// Whatever the bytes, Load_NEF_Data returns an image or null, or ends the
// run through Fail; it never reads or writes out of bounds, and every
// sample of a returned image, whatever the layout, is a doubled 12-bit
// value.

#include "fuzz/fuzz_support.h"
#include "nef/nefdata.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// Keeps each execution small: a file may declare up to 2^31 - 1 samples
// over a few bytes, which the loader then allocates and zeroes. Those
// size guards are covered by the malformed-input table test; here only
// images the fuzzer can decode in milliseconds are loaded.
const uint64_t maxSamples = 4u << 20;

// Samples are doubled 12-bit values, even and 0 to 8190; a sample that
// no strip delivered is 0.
bool Samples_Valid(const nefImageData& image)
{
    const size_t total = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < total; ++i)
        if (image.data[i] < 0 || image.data[i] > 8190 || image.data[i] % 2 != 0)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Install_Fuzz_Hooks();
    if (Declared_Samples(data, size) > maxSamples)
        return 0;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    try {
        nefImageData* image = Load_NEF_Data(input);
        if (image != nullptr) {
            if (image->width < 0 || image->height < 0 || !Samples_Valid(*image))
                __builtin_trap();
            delete[] image->data;
            delete image;
        }
    } catch (const fuzzExit&) {
    }
    return 0;
}
