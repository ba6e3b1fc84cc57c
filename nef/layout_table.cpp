#include "nef/layout_table.h"

namespace {

// Wide enough for every product below: sizes of 32 bits, byte counts of 64.
using wide = unsigned __int128;

const uint32_t colourFilterArray = 32803;
const uint32_t uncompressed = 1;
const uint32_t nikonCompression = 34713;

layoutDecision Layout(rawLayout layout) { return layoutDecision{layout, ""}; }
layoutDecision Refuse(const std::string& line) { return layoutDecision{rawLayout::packed12, line}; }

layoutDecision Odd_Width(uint64_t width)
{
    return Refuse("Unsupported NEF layout (odd width " + std::to_string(width) + ")");
}

}  // namespace

// The rows are taken top to bottom; the first that matches decides. The
// byte-count tests use the declared size in 64-bit arithmetic.
layoutDecision Decide_Layout(const layoutFields& f)
{
    const wide samples = wide{f.width} * f.height;
    const wide bytes = f.bytes;
    const std::string bitsRefusal = "Unsupported NEF sample size " + std::to_string(f.bits) + " bits";

    // Not a colour-filter image at all (a film scanner's RGB file).
    if (f.samplesPerPixel != 1)
        return Refuse("NEF data is not a colour-filter image (" + std::to_string(f.samplesPerPixel) +
                      " samples per pixel)");
    if (f.photometricPresent && f.photometric != colourFilterArray)
        return Refuse("NEF data is not a colour-filter image (photometric interpretation " +
                      std::to_string(f.photometric) + ")");

    if (f.compression == uncompressed) {
        if (f.bits == 12 && bytes == 2 * samples)
            return Refuse("Unsupported NEF layout (12-bit words)");
        if (f.bits == 12)
            return Layout(rawLayout::packed12);  // a short strip is truncated data
        if (f.bits == 14 && 4 * bytes == 7 * samples)
            return Refuse("Unsupported NEF layout (14-bit packed)");
        if (f.bits == 14)
            return Layout(rawLayout::words14);  // a short strip is truncated data
        return Refuse(bitsRefusal);
    }

    if (f.compression == nikonCompression) {
        // Four byte counts of this label are uncompressed layouts, tested in
        // this order (two can hold at once only for widths up to 32).
        if (f.bits == 12 && bytes == (wide{f.width} + 9) / 10 * 16 * f.height)
            return Layout(rawLayout::padded12);
        if (f.bits == 12 && 2 * bytes == 3 * samples)
            return f.width % 2 != 0 ? Odd_Width(f.width) : Layout(rawLayout::packed12le);
        if (bytes == 3 * samples)
            return Refuse("Unsupported NEF layout (small raw)");
        if (f.bits == 12 && bytes == 2 * samples)
            return Layout(rawLayout::words12);
        if (f.bits == 12 || f.bits == 14)
            return f.width % 2 != 0 ? Odd_Width(f.width) : Layout(rawLayout::huffman);
        return Refuse(bitsRefusal);
    }

    return Refuse("Unsupported NEF compression " + std::to_string(f.compression));
}
