#ifndef KELVO_NEF_LAYOUT_TABLE_H
#define KELVO_NEF_LAYOUT_TABLE_H

#include "decompress/raw_layout.h"

#include <cstdint>
#include <string>

// What the raw directory says about its data, as the layout decision
// needs it (defaults already applied for absent fields).
struct layoutFields {
    uint32_t compression = 1;
    uint32_t bits = 12;
    uint32_t samplesPerPixel = 1;
    bool photometricPresent = false;
    uint32_t photometric = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t bytes = 0;  // the sum of the strip byte counts
};

// The layout the fields describe, or the line that refuses them.
struct layoutDecision {
    rawLayout layout = rawLayout::packed12;
    std::string refusal;  // empty when the layout can be read
};

layoutDecision Decide_Layout(const layoutFields& fields);

#endif
