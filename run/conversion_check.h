#ifndef KELVO_RUN_CONVERSION_CHECK_H
#define KELVO_RUN_CONVERSION_CHECK_H

#include "decompress/linearization_table.h"
#include "decompress/raw_layout.h"

#include <cstdint>
#include <string>

// What a default conversion of a file would read and make of it, found
// by running the conversion's own reading of the file (up to the raw data
// itself, which is not read) in a child process: whatever ends that
// reading ends only the child, and its line is the answer.

// The raw data as a conversion reads it.
struct rawFacts {
    uint32_t width = 0;  // the raw directory's size
    uint32_t height = 0;
    rawLayout layout = rawLayout::packed12;
    uint32_t bits = 12;
    curveKind curve = curveKind::none;         // for the Huffman-coded layout
    bool lossless = false;                     // likewise
    uint8_t pattern[2][2] = {{0, 0}, {0, 0}};  // 0 red, 1 green, 2 blue
    // Black levels as applied, on the file's scale: red, green on the rows
    // of red, green on the rows of blue, blue.
    uint32_t black[4] = {0, 0, 0, 0};
    uint32_t white = 0;
    // The white balance applied (red, green, blue multipliers); none for
    // the D1 family, a file without one or one that cannot be used.
    bool whiteBalance = false;
    double multipliers[3] = {1, 1, 1};
    uint16_t orientation = 1;
    // The picture a default conversion writes, turned as the camera was held.
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
};

struct conversionCheck {
    bool convertible = false;
    // The line that ends the conversion ("Couldn't locate NEF Data",
    // "Unsupported NEF compression 34713 (high efficiency)", ...): the
    // last line the reading wrote before it failed.
    std::string refusal;
    // Set when convertible; of a refused file, only the raw directory's
    // size, when the reading got that far (0 x 0 otherwise).
    rawFacts raw;
};

// Reads the named file as a conversion would (the same messages, the same
// refusals), then resolves the default window of the default interpolator.
// Nothing is written; the caller's streams are flushed first and the
// child's output is kept from them.
conversionCheck Check_Conversion(const char* name);

#endif
