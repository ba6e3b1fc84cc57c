/*
 * Cuts each run of decoded slots at row ends, clips every piece to the kept picture area and
 * scales it straight into the image. A run may start or stop in mid-row, since position comes from
 * firstSlot alone.
 */
#include "decompress/raw_sink.h"

#include <algorithm>

rawSink::rawSink(nefImageData& image, const sinkGeometry& geometry, const rawScaling& scaling)
    : image(image), geometry(geometry), scaler(scaling)
{
}

void rawSink::Put(uint64_t firstSlot, const uint16_t* slots, size_t count)
{
    const uint64_t spr = geometry.slotsPerRow;
    if (spr == 0)
        return;
    uint64_t slot = firstSlot;
    const uint64_t end = firstSlot + count;
    while (slot < end) {
        uint64_t row = slot / spr;
        uint64_t column = slot % spr;
        uint64_t rowEnd = std::min(end, slot - column + spr);
        // The picture columns of this row that survive the alignment.
        uint64_t from = std::max<uint64_t>(column, geometry.cropColumns);
        uint64_t to = std::min<uint64_t>(column + (rowEnd - slot), geometry.width);
        if (row >= geometry.cropRows && row - geometry.cropRows < uint64_t(image.height) && from < to) {
            int16_t* out =
                image.data + (row - geometry.cropRows) * uint64_t(image.width) + (from - geometry.cropColumns);
            // Row and column are passed uncropped because the scaler picks black level and
            // multiplier by their parity in the file.
            scaler.Scale_Row(slots + (row * spr + from - firstSlot), to - from, row, from, out);
        }
        slot = rowEnd;
    }
}
