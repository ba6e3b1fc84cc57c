// Decode: the strips of the raw directory, through the layout's
// decompressor, into the raw image.

#include "core/fail.h"
#include "core/memory.h"
#include "decompress/raw_sink.h"
#include "decompress/uncompressed.h"
#include "nef/raw_description.h"
#include "nef/stream_size.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <new>
#include <optional>

namespace {

// Decoded slots pass through a buffer of this many slots on their way to
// the sink, small enough to stay in the cache between decode and store.
const size_t scratchSlots = 16380;

// Reads the strips into the raw image.
//
// The strips are one stream of sample slots (rows of Slots_Per_Row slots)
// in file order. Strip s covers the slots from where strip s - 1's
// declared byte count ended, one group's slots for every whole group of
// its declared bytes. Only the part of that range that lies inside the
// picture is read, and only as far as the file holds it: one seek and one
// bulk read per strip into a buffer of at most those bytes. Slots a strip
// should have delivered but the file did not hold are 0 and make the data
// incomplete; slots beyond the last strip are 0.
//
// When the scaling only doubles and nothing is cropped or padded, the
// slots are the image's samples and are unpacked doubled straight into
// it. Otherwise they are unpacked as decoded into a scratch buffer and
// the sink crops, scales and stores them.
void Read_Strips(std::istream& stream, const nefRawDescription& raw, nefImageData& image)
{
    const groupShape group = Group_Shape(raw.layout);
    const uint64_t slotsPerRow = Slots_Per_Row(raw.layout, raw.width);
    const uint64_t total = slotsPerRow * raw.height;
    const uint64_t samples = uint64_t(image.width) * uint64_t(image.height);
    const bool direct =
        Is_Identity(raw.scaling) && raw.cropColumns == 0 && raw.cropRows == 0 && slotsPerRow == raw.width;
    uint16_t* const slots = reinterpret_cast<uint16_t*>(image.data);

    std::optional<rawSink> sink;
    std::unique_ptr<uint16_t[]> scratch;
    if (!direct) {
        std::fill(image.data, image.data + samples, int16_t{0});
        sinkGeometry geometry{raw.width, slotsPerRow, raw.cropColumns, raw.cropRows};
        sink.emplace(image, geometry, raw.scaling);
        scratch.reset(new uint16_t[scratchSlots]);
    }

    int64_t fileSize = Stream_Size(stream);
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t bufferSize = 0;
    bool incomplete = false;
    uint64_t position = 0;
    size_t strips = std::min(raw.stripOffsets.size(), raw.stripByteCounts.size());
    for (size_t s = 0; s < strips && position < total; ++s) {
        const uint64_t offset = raw.stripOffsets[s];
        uint64_t declared = uint64_t{group.samples} * (uint64_t{raw.stripByteCounts[s]} / group.bytes);
        uint64_t wanted = std::min(declared, total - position);
        uint64_t bytes = (wanted + group.samples - 1) / group.samples * group.bytes;
        if (fileSize >= 0)
            bytes = offset < uint64_t(fileSize) ? std::min<uint64_t>(bytes, fileSize - offset) : 0;
        uint64_t got = 0;
        if (bytes > 0) {
            if (bytes > bufferSize) {
                buffer.reset();
                buffer.reset(new (std::nothrow) uint8_t[bytes]);
                if (buffer == nullptr)
                    Fail_Out_Of_Memory(image.width, image.height);
                bufferSize = bytes;
            }
            stream.clear();
            stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
            stream.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(bytes));
            got = static_cast<uint64_t>(stream.gcount());
        }
        if (direct) {
            size_t written =
                Unpack_Uncompressed(raw.layout, raw.bigEndian, buffer.get(), got, slots + position, wanted, 1);
            if (written < wanted) {
                std::fill(image.data + position + written, image.data + position + wanted, int16_t{0});
                incomplete = true;
            }
        } else {
            // Whole groups at a time, so that each piece starts a group.
            const uint64_t piece = scratchSlots / group.samples * group.samples;
            for (uint64_t done = 0; done < wanted; done += piece) {
                uint64_t at = done / group.samples * group.bytes;
                uint64_t count = std::min(piece, wanted - done);
                size_t written = at < got ? Unpack_Uncompressed(raw.layout, raw.bigEndian, buffer.get() + at, got - at,
                                                                scratch.get(), count, 0)
                                          : 0;
                sink->Put(position + done, scratch.get(), written);
                if (written < count) {
                    incomplete = true;
                    break;
                }
            }
        }
        position += declared;
    }
    if (direct && position < total)
        std::fill(image.data + position, image.data + total, int16_t{0});
    stream.clear();
    if (incomplete)
        std::cerr << "WARNING: NEF data is incomplete, missing samples are 0" << std::endl;
}

}  // namespace

nefImageData* Decode_NEF_Raw(std::istream& input, const nefRawDescription& raw)
{
    // The prefix-coded layout has no decompressor yet.
    if (raw.layout == rawLayout::huffman)
        Fail("Unsupported NEF compression 34713");

    const uint32_t width = raw.Raw_Width();
    const uint32_t height = raw.Raw_Height();
    std::unique_ptr<int16_t[]> samples(new (std::nothrow) int16_t[uint64_t{width} * height]);
    if (samples == nullptr)
        Fail_Out_Of_Memory(width, height);
    nefImageData filled{static_cast<int32_t>(width), static_cast<int32_t>(height), samples.get()};
    Read_Strips(input, raw, filled);
    nefImageData* image = new nefImageData(filled);
    samples.release();
    return image;
}
