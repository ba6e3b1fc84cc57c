/*
 * Gives the group size and row length from which buffer sizes and slot positions of each layout
 * can be worked out.
 */
#include "decompress/raw_layout.h"

groupShape Group_Shape(rawLayout layout)
{
    switch (layout) {
    case rawLayout::packed12:
    case rawLayout::packed12le:
        return {3, 2};
    case rawLayout::padded12:
        return {16, 10};
    case rawLayout::words14:
    case rawLayout::words12:
        return {2, 1};
    case rawLayout::huffman:
        break;
    }
    return {0, 0};
}

uint64_t Slots_Per_Row(rawLayout layout, uint32_t width)
{
    // Width 4001 gives 4010 slots, the last 9 padding.
    if (layout == rawLayout::padded12)
        return (uint64_t{width} + 9) / 10 * 10;
    return width;
}
