#ifndef KELVO_DECOMPRESS_RAW_SINK_H
#define KELVO_DECOMPRESS_RAW_SINK_H

#include "core/imagedata.h"
#include "decompress/sample_scale.h"

#include <cstddef>
#include <cstdint>

// Where decoded samples go. A decompressor produces sample slots in file
// order: rows of `slotsPerRow` slots, of which the first `width` are
// picture columns (the rest are padding). The sink drops the padding and
// the first `cropRows` rows and `cropColumns` columns (the colour-pattern
// alignment), scales what is left and stores it in the raw image, which
// is (width - cropColumns) x (height - cropRows).
struct sinkGeometry {
    uint32_t width = 0;
    uint64_t slotsPerRow = 0;
    uint32_t cropColumns = 0;
    uint32_t cropRows = 0;
};

class rawSink {
public:
    rawSink(nefImageData& image, const sinkGeometry& geometry, const rawScaling& scaling);

    // Places `count` decoded slots, the first of them slot `firstSlot` of
    // the file's order. Slots outside the image are dropped.
    void Put(uint64_t firstSlot, const uint16_t* slots, size_t count);

private:
    nefImageData& image;
    sinkGeometry geometry;
    sampleScaler scaler;
};

#endif
