// Decode: the strips of the raw directory, through the layout's
// decompressor, into the raw image.

#include "core/memory.h"
#include "nef/huffman_raw.h"
#include "nef/raw_description.h"
#include "nef/stream_size.h"
#include "nef/strip_reader.h"

#include <memory>
#include <new>

uint64_t Decode_Working_Bytes(const nefRawDescription& raw, int64_t fileSize, int workers)
{
    // The maker note's linearization table (at most 64 KiB) stays in the
    // description while the data is decoded.
    const uint64_t table = raw.note.linearization.size();
    if (raw.layout == rawLayout::huffman)
        return Saturating_Sum(table, Huffman_Working_Bytes(raw, fileSize, workers));
    if (Group_Shape(raw.layout).samples == 0)
        return table;
    return Saturating_Sum(table, Strip_Reader_Bytes(raw, fileSize, workers));
}

nefImageData* Decode_NEF_Raw(std::istream& input, const nefRawDescription& raw, const rawImageCheck& check, int workers)
{
    const uint32_t width = raw.Raw_Width();
    const uint32_t height = raw.Raw_Height();
    // What the run before kept for its next buffer (in a batch, the last
    // file's picture) is neither held beside this image nor taken from
    // the memory the check finds.
    Free_Kept_Large();
    if (check)
        check(width, height, Decode_Working_Bytes(raw, Stream_Size(input), workers), raw.orientation);
    std::unique_ptr<int16_t[]> samples(new (std::nothrow) int16_t[uint64_t{width} * height]);
    if (samples == nullptr)
        Fail_Out_Of_Memory(width, height);
    // Written by all workers at once: with huge pages they fault once per
    // 2 MiB instead of contending for the page tables 4 KiB at a time, and
    // the interpolation reading it misses the translation caches less.
    Advise_Huge_Pages(samples.get(), uint64_t{width} * height * sizeof(int16_t));
    nefImageData filled{static_cast<int32_t>(width), static_cast<int32_t>(height), samples.get(), raw.colour};
    filled.orientation = raw.orientation;
    filled.texts = raw.texts;
    if (raw.layout == rawLayout::huffman)
        Decode_Huffman_Raw(input, raw, filled, workers);
    else
        Read_Strips(input, raw, filled, workers);
    nefImageData* image = new nefImageData(filled);
    samples.release();
    return image;
}
