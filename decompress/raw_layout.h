#ifndef KELVO_DECOMPRESS_RAW_LAYOUT_H
#define KELVO_DECOMPRESS_RAW_LAYOUT_H

#include <cstdint>

// The ways a NEF stores its colour-filter samples. Each uncompressed
// layout is a repetition of one group of bytes that holds a fixed number
// of sample slots.
enum class rawLayout {
    packed12,    // 12-bit, most significant bit first, 3 bytes to 2 samples
    words14,     // one 16-bit word per sample in the file's byte order
    padded12,    // packed12 with a zero byte after every 15 bytes
    packed12le,  // 12-bit, least significant bit first, 3 bytes to 2 samples
    words12,     // big-endian 16-bit words holding the sample in their top 12 bits
    huffman      // the prefix-coded layout
};

// Bytes and sample slots of one group of an uncompressed layout.
struct groupShape {
    uint32_t bytes;
    uint32_t samples;
};

// The group of an uncompressed layout (the Huffman layout has none: {0, 0}).
groupShape Group_Shape(rawLayout layout);

// Sample slots per row of a layout: the width itself, except in padded12,
// whose rows run on to a whole number of groups (ceil(width / 10) * 10).
uint64_t Slots_Per_Row(rawLayout layout, uint32_t width);

#endif
