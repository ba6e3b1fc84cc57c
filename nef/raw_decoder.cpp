// Decode: the strips of the raw directory, through the layout's
// decompressor, into the raw image.

#include "core/fail.h"
#include "core/memory.h"
#include "decompress/raw_sink.h"
#include "decompress/uncompressed.h"
#include "nef/huffman_raw.h"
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

// Where the decoded slots of one file go: straight into the image, when
// the scaling only doubles and nothing is cropped or padded (the slots
// are then the image's samples, unpacked doubled), or else through a
// scratch buffer into the sink, which crops, scales and stores them.
bool Slots_Go_Direct(const nefRawDescription& raw)
{
    return Is_Identity(raw.scaling) && raw.cropColumns == 0 && raw.cropRows == 0 &&
        Slots_Per_Row(raw.layout, raw.width) == raw.width;
}

class slotWriter {
public:
    slotWriter(const nefRawDescription& raw, nefImageData& image)
        : raw(raw), image(image), slotsPerRow(Slots_Per_Row(raw.layout, raw.width)), direct(Slots_Go_Direct(raw))
    {
        if (!direct) {
            sink.emplace(image, sinkGeometry{raw.width, slotsPerRow, raw.cropColumns, raw.cropRows}, raw.scaling);
            scratch.reset(new uint16_t[scratchSlots]());
        }
    }

    bool Direct() const { return direct; }

    // Slots of the whole picture.
    uint64_t Total() const { return slotsPerRow * raw.height; }

    // Unpacks up to `count` slots from the bytes, the first of them slot
    // `first`; returns how many the bytes held.
    uint64_t Unpack(const uint8_t* bytes, uint64_t byteCount, uint64_t first, uint64_t count)
    {
        if (direct)
            return Unpack_Uncompressed(raw.layout, raw.bigEndian, bytes, byteCount,
                                       reinterpret_cast<uint16_t*>(image.data) + first, count, 1);
        // Whole groups at a time, so that each piece starts a group.
        const groupShape group = Group_Shape(raw.layout);
        const uint64_t piece = scratchSlots / group.samples * group.samples;
        uint64_t done = 0;
        while (done < count) {
            uint64_t at = done / group.samples * group.bytes;
            uint64_t wanted = std::min(piece, count - done);
            uint64_t got = at < byteCount
                ? Unpack_Uncompressed(raw.layout, raw.bigEndian, bytes + at, byteCount - at, scratch.get(), wanted, 0)
                : 0;
            sink->Put(first + done, scratch.get(), got);
            done += got;
            if (got < wanted)
                break;
        }
        return done;
    }

    // Slots that no byte delivered: 0 wherever they land (0 scales to 0).
    void Zero(uint64_t first, uint64_t count)
    {
        if (direct) {
            std::fill(image.data + first, image.data + first + count, int16_t{0});
            return;
        }
        std::fill(scratch.get(), scratch.get() + scratchSlots, uint16_t{0});
        for (uint64_t done = 0; done < count; done += scratchSlots)
            sink->Put(first + done, scratch.get(), std::min<uint64_t>(scratchSlots, count - done));
    }

private:
    const nefRawDescription& raw;
    nefImageData& image;
    const uint64_t slotsPerRow;
    const bool direct;
    std::optional<rawSink> sink;
    std::unique_ptr<uint16_t[]> scratch;
};

// Bytes of a strip that the scratch path reads at a time: a whole number
// of every layout's group (3, 2 and 16 bytes), small enough to stay in
// the cache while it is decoded.
const uint64_t pieceBytes = 48 * 4096;

// Reads the strips into the raw image.
//
// The strips are one stream of sample slots (rows of Slots_Per_Row slots)
// in file order. Strip s covers the slots from where strip s - 1's
// declared byte count ended, one group's slots for every whole group of
// its declared bytes. Only the part of that range that lies inside the
// picture is read, and only as far as the file holds it: one seek per
// strip, and one bulk read into a buffer of at most those bytes (when the
// slots go straight into the image) or reads of at most pieceBytes into
// one reused buffer (when they go through the sink). Slots a strip should
// have delivered but the file did not hold are 0 and make the data
// incomplete; slots beyond the last strip are 0. Every slot is written
// once, so every sample of the image is.
void Read_Strips(std::istream& stream, const nefRawDescription& raw, nefImageData& image)
{
    const groupShape group = Group_Shape(raw.layout);
    slotWriter writer(raw, image);
    const uint64_t total = writer.Total();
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
        const uint64_t piece = writer.Direct() ? bytes : std::min(bytes, pieceBytes);
        if (piece > bufferSize) {
            buffer.reset();
            buffer.reset(new (std::nothrow) uint8_t[piece]);
            if (buffer == nullptr)
                Fail_Out_Of_Memory(image.width, image.height);
            bufferSize = piece;
        }
        uint64_t written = 0;
        if (bytes > 0) {
            stream.clear();
            stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        }
        for (uint64_t at = 0; at < bytes && written < wanted;) {
            uint64_t length = std::min(piece, bytes - at);
            stream.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(length));
            uint64_t got = static_cast<uint64_t>(stream.gcount());
            // A piece that is not the strip's last holds whole groups.
            uint64_t room = at + length < bytes ? length / group.bytes * group.samples : wanted - written;
            room = std::min(room, wanted - written);
            uint64_t unpacked = writer.Unpack(buffer.get(), got, position + written, room);
            written += unpacked;
            at += length;
            if (got < length || unpacked < room)
                break;
        }
        if (written < wanted) {
            writer.Zero(position + written, wanted - written);
            incomplete = true;
        }
        position += declared;
    }
    if (position < total)
        writer.Zero(position, total - position);
    stream.clear();
    if (incomplete)
        std::cerr << "WARNING: NEF data is incomplete, missing samples are 0" << std::endl;
}

}  // namespace

uint64_t Decode_Working_Bytes(const nefRawDescription& raw, int64_t fileSize)
{
    // The maker note's linearization table (at most 64 KiB) stays in the
    // description while the data is decoded.
    const uint64_t table = raw.note.linearization.size();
    if (raw.layout == rawLayout::huffman)
        return Saturating_Sum(table, Huffman_Working_Bytes(raw, fileSize));
    const groupShape group = Group_Shape(raw.layout);
    if (group.samples == 0)
        return table;
    // Read_Strips' buffer: a whole strip when the slots go straight into
    // the image (no more than all the slots' bytes, nor than the file
    // holds), else pieces of pieceBytes and the scratch slots.
    if (!Slots_Go_Direct(raw))
        return table + pieceBytes + scratchSlots * sizeof(uint16_t);
    const uint64_t slots = Saturating_Product(Slots_Per_Row(raw.layout, raw.width), raw.height);
    const uint64_t stripBytes = Saturating_Product(slots / group.samples + 1, group.bytes);
    return Saturating_Sum(table,
                          fileSize < 0 ? stripBytes : std::min<uint64_t>(stripBytes, static_cast<uint64_t>(fileSize)));
}

nefImageData* Decode_NEF_Raw(std::istream& input, const nefRawDescription& raw, const rawImageCheck& check)
{
    const uint32_t width = raw.Raw_Width();
    const uint32_t height = raw.Raw_Height();
    if (check)
        check(width, height, Decode_Working_Bytes(raw, Stream_Size(input)));
    std::unique_ptr<int16_t[]> samples(new (std::nothrow) int16_t[uint64_t{width} * height]);
    if (samples == nullptr)
        Fail_Out_Of_Memory(width, height);
    nefImageData filled{static_cast<int32_t>(width), static_cast<int32_t>(height), samples.get()};
    if (raw.layout == rawLayout::huffman)
        Decode_Huffman_Raw(input, raw, filled);
    else
        Read_Strips(input, raw, filled);
    nefImageData* image = new nefImageData(filled);
    samples.release();
    return image;
}
