#include "nef/strip_reader.h"

#include "core/memory.h"
#include "core/memory_guard.h"
#include "core/parallel.h"
#include "decompress/raw_sink.h"
#include "decompress/uncompressed.h"
#include "nef/stream_size.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace {

// Bytes of the file in one piece at most: a whole number of every
// layout's group (3, 2 and 16 bytes), small enough to stay in the cache
// between the read and the unpacking.
const uint64_t pieceBytes = 48 * 4096;

// Strips one piece takes at most, so that its list of parts stays small
// however short the strips are.
const size_t partsPerPiece = 1024;

// Slots a worker decodes at a time on their way through the sink: whole
// groups of every layout (2, 10 and 1 slots), on the worker's stack.
const size_t scratchSlots = 4090;

// Where the decoded slots of one file go: straight into the image, when
// the scaling only doubles and nothing is cropped or padded (the slots
// are then the image's samples, unpacked doubled), or else through
// scratch slots into the sink, which crops, scales and stores them.
bool Slots_Go_Direct(const nefRawDescription& raw)
{
    return Is_Identity(raw.scaling) && raw.cropColumns == 0 && raw.cropRows == 0 &&
        Slots_Per_Row(raw.layout, raw.width) == raw.width;
}

uint64_t Picture_Slots(const nefRawDescription& raw) { return Slots_Per_Row(raw.layout, raw.width) * raw.height; }

// The part of one strip that one piece holds.
struct stripPart {
    size_t strip = 0;
    uint64_t offset = 0;     // of its first byte in the file
    uint64_t bytes = 0;      // to read: what its slots need, as far as the file holds them
    uint64_t firstSlot = 0;  // of the picture's slots
    uint64_t slots = 0;
    uint64_t at = 0;   // where its bytes are in the piece's buffer
    uint64_t got = 0;  // how many of them the file gave
};

// The slots [firstSlot, endSlot): its parts hold [firstSlot, partsEnd),
// and the rest lie beyond the last strip.
struct piece {
    uint64_t firstSlot = 0;
    uint64_t partsEnd = 0;
    uint64_t endSlot = 0;
    std::vector<stripPart> parts;
};

// A walk along the strips, part by part: strip s starts at slot
// `position`, and `taken` of its slots are in earlier parts. Every part
// starts at a whole group of its strip, since every strip does.
class stripWalk {
public:
    stripWalk(const nefRawDescription& raw, int64_t fileSize)
        : raw(raw), group(Group_Shape(raw.layout)), total(Picture_Slots(raw)), fileSize(fileSize),
          strips(std::min(raw.stripOffsets.size(), raw.stripByteCounts.size()))
    {
        Skip_Empty_Strips();
    }

    bool Done() const { return s >= strips || position >= total; }

    // The next part of the current strip, of at most `room` slots (a whole
    // number of groups).
    stripPart Next(uint64_t room)
    {
        const uint64_t wanted = Wanted();
        stripPart part;
        part.strip = s;
        part.firstSlot = position + taken;
        part.slots = std::min(room, wanted - taken);
        const uint64_t start = taken / group.samples * group.bytes;
        part.offset = raw.stripOffsets[s] + start;
        const uint64_t need = (part.slots + group.samples - 1) / group.samples * group.bytes;
        const uint64_t held = Strip_Bytes(wanted);
        part.bytes = s == shortStrip || held <= start ? 0 : std::min(need, held - start);
        taken += part.slots;
        if (taken == wanted) {
            position += Declared();
            taken = 0;
            ++s;
            Skip_Empty_Strips();
        }
        return part;
    }

    // The file ended inside this strip: its later parts read nothing.
    void Short(size_t strip) { shortStrip = strip; }

private:
    uint64_t Declared() const { return uint64_t{group.samples} * (uint64_t{raw.stripByteCounts[s]} / group.bytes); }
    uint64_t Wanted() const { return std::min(Declared(), total - position); }

    // The bytes of the strip's slots inside the picture that the file holds.
    uint64_t Strip_Bytes(uint64_t wanted) const
    {
        const uint64_t offset = raw.stripOffsets[s];
        uint64_t bytes = (wanted + group.samples - 1) / group.samples * group.bytes;
        if (fileSize >= 0)
            bytes = offset < uint64_t(fileSize) ? std::min<uint64_t>(bytes, fileSize - offset) : 0;
        return bytes;
    }

    // Strips that declare no whole group hold no slot.
    void Skip_Empty_Strips()
    {
        while (!Done() && Wanted() == 0)
            ++s;
    }

    const nefRawDescription& raw;
    const groupShape group;
    const uint64_t total;
    const int64_t fileSize;
    const size_t strips;
    size_t s = 0;
    uint64_t position = 0;
    uint64_t taken = 0;
    size_t shortStrip = std::numeric_limits<size_t>::max();
};

// Reads the strips piece by piece into one of two buffers.
class pieceReader {
public:
    pieceReader(std::istream& stream, const nefRawDescription& raw, int64_t fileSize)
        : stream(stream), walk(raw, fileSize), total(Picture_Slots(raw)),
          slotsPerPiece(pieceBytes / Group_Shape(raw.layout).bytes * Group_Shape(raw.layout).samples)
    {
    }

    // Fills the piece that starts at slot `first` and its buffer. A piece
    // without slots is the end.
    void Fill(piece& p, uint64_t first, uint8_t* buffer)
    {
        p.parts.clear();
        p.firstSlot = first;
        uint64_t slot = first;
        uint64_t room = slotsPerPiece;
        uint64_t at = 0;
        while (!walk.Done() && room > 0 && p.parts.size() < partsPerPiece) {
            stripPart part = walk.Next(room);
            room -= part.slots;
            slot += part.slots;
            part.at = at;
            if (part.bytes > 0) {
                stream.clear();
                stream.seekg(static_cast<std::streamoff>(part.offset), std::ios::beg);
                stream.read(reinterpret_cast<char*>(buffer + at), static_cast<std::streamsize>(part.bytes));
                part.got = static_cast<uint64_t>(stream.gcount());
                if (part.got < part.bytes)
                    walk.Short(part.strip);
            }
            at += part.bytes;
            p.parts.push_back(part);
        }
        p.partsEnd = slot;
        p.endSlot = walk.Done() ? std::max(slot, total) : slot;
    }

private:
    std::istream& stream;
    stripWalk walk;
    const uint64_t total;
    const uint64_t slotsPerPiece;
};

// Puts decoded slots into the image, straight or through the sink.
class slotWriter {
public:
    slotWriter(const nefRawDescription& raw, nefImageData& image)
        : raw(raw), image(image), group(Group_Shape(raw.layout)), direct(Slots_Go_Direct(raw))
    {
        if (!direct)
            sink.emplace(image,
                         sinkGeometry{raw.width, Slots_Per_Row(raw.layout, raw.width), raw.cropColumns, raw.cropRows},
                         raw.scaling);
    }

    bool Direct() const { return direct; }

    // Unpacks up to `count` slots from the bytes (which start a group),
    // the first of them slot `first`; returns how many the bytes held.
    // Safe to call at once for disjoint slots.
    uint64_t Unpack(const uint8_t* bytes, uint64_t byteCount, uint64_t first, uint64_t count) const
    {
        if (direct)
            return Unpack_Uncompressed(raw.layout, raw.bigEndian, bytes, byteCount,
                                       reinterpret_cast<uint16_t*>(image.data) + first, count, 1);
        uint16_t scratch[scratchSlots];
        uint64_t done = 0;
        while (done < count) {
            const uint64_t at = done / group.samples * group.bytes;
            const uint64_t wanted = std::min<uint64_t>(scratchSlots, count - done);
            const uint64_t got = at < byteCount
                ? Unpack_Uncompressed(raw.layout, raw.bigEndian, bytes + at, byteCount - at, scratch, wanted, 0)
                : 0;
            sink->Put(first + done, scratch, got);
            done += got;
            if (got < wanted)
                break;
        }
        return done;
    }

    // Slots that no byte delivered: 0 wherever they land (0 scales to 0).
    void Zero(uint64_t first, uint64_t count) const
    {
        if (direct) {
            std::fill(image.data + first, image.data + first + count, int16_t{0});
            return;
        }
        const uint16_t zeros[scratchSlots] = {};
        for (uint64_t done = 0; done < count; done += scratchSlots)
            sink->Put(first + done, zeros, std::min<uint64_t>(scratchSlots, count - done));
    }

private:
    const nefRawDescription& raw;
    nefImageData& image;
    const groupShape group;
    const bool direct;
    // Put only reads the sink's tables, so the workers share it.
    mutable std::optional<rawSink> sink;
};

// Unpacks the piece's slots [from, to) (from a whole group of the piece)
// and makes 0 those its bytes did not hold; true when all were there.
bool Unpack_Slots(const piece& p, const uint8_t* buffer, const slotWriter& writer, groupShape group, uint64_t from,
                  uint64_t to)
{
    bool complete = true;
    auto part = std::upper_bound(p.parts.begin(), p.parts.end(), from,
                                 [](uint64_t slot, const stripPart& q) { return slot < q.firstSlot; });
    if (part != p.parts.begin())
        --part;
    for (; part != p.parts.end() && part->firstSlot < to; ++part) {
        const uint64_t begin = std::max(from, part->firstSlot);
        const uint64_t end = std::min(to, part->firstSlot + part->slots);
        if (begin >= end)
            continue;
        const uint64_t start = (begin - part->firstSlot) / group.samples * group.bytes;
        const uint64_t held = part->got > start ? part->got - start : 0;
        const uint64_t unpacked = writer.Unpack(buffer + part->at + start, held, begin, end - begin);
        if (unpacked < end - begin) {
            writer.Zero(begin + unpacked, end - begin - unpacked);
            complete = false;
        }
    }
    const uint64_t beyond = std::max(from, p.partsEnd);
    if (beyond < to)
        writer.Zero(beyond, to - beyond);
    return complete;
}

struct pieceBuffer {
    piece slots;
    std::unique_ptr<uint8_t[]> bytes;
};

// A piece buffer: no larger than every byte the strips have to give.
uint64_t Buffer_Bytes(const nefRawDescription& raw, int64_t fileSize)
{
    uint64_t sum = 0;
    for (stripWalk walk(raw, fileSize); !walk.Done() && sum < pieceBytes;)
        sum += walk.Next(std::numeric_limits<uint64_t>::max()).bytes;
    return std::min(pieceBytes, sum);
}

size_t Part_Capacity(const nefRawDescription& raw)
{
    return std::min(partsPerPiece, std::min(raw.stripOffsets.size(), raw.stripByteCounts.size()));
}

}  // namespace

uint64_t Strip_Reader_Bytes(const nefRawDescription& raw, int64_t fileSize, int workers)
{
    const uint64_t buffers = 2 * (Buffer_Bytes(raw, fileSize) + Part_Capacity(raw) * sizeof(stripPart));
    if (Slots_Go_Direct(raw))
        return buffers;
    return Saturating_Sum(buffers, Saturating_Product(std::max(workers, 1), scratchSlots * sizeof(uint16_t)));
}

void Read_Strips(std::istream& stream, const nefRawDescription& raw, nefImageData& image, int workers)
{
    const groupShape group = Group_Shape(raw.layout);
    const int64_t fileSize = Stream_Size(stream);
    const uint64_t bufferBytes = Buffer_Bytes(raw, fileSize);
    pieceBuffer buffers[2];
    for (pieceBuffer& buffer : buffers) {
        buffer.bytes.reset(new (std::nothrow) uint8_t[std::max<uint64_t>(bufferBytes, 1)]);
        if (buffer.bytes == nullptr)
            Fail_Out_Of_Memory(image.width, image.height);
        buffer.slots.parts.reserve(Part_Capacity(raw));
    }
    const slotWriter writer(raw, image);
    pieceReader reader(stream, raw, fileSize);
    std::atomic<bool> complete{true};

    reader.Fill(buffers[0].slots, 0, buffers[0].bytes.get());
    for (int current = 0;; current = 1 - current) {
        const piece& p = buffers[current].slots;
        if (p.endSlot <= p.firstSlot)
            break;
        pieceBuffer& next = buffers[1 - current];
        // Work item 0 reads the next piece; item u > 0 unpacks the group
        // u - 1 of this one.
        const uint64_t groups = (p.endSlot - p.firstSlot + group.samples - 1) / group.samples;
        Parallel_For(groups + 1, workers, [&](int, std::size_t begin, std::size_t end) {
            if (begin == 0) {
                reader.Fill(next.slots, p.endSlot, next.bytes.get());
                begin = 1;
            }
            if (begin >= end)
                return;
            const uint64_t from = p.firstSlot + (begin - 1) * group.samples;
            const uint64_t to = std::min(p.endSlot, p.firstSlot + (end - 1) * group.samples);
            if (!Unpack_Slots(p, buffers[current].bytes.get(), writer, group, from, to))
                complete = false;
        });
    }
    stream.clear();
    if (!complete)
        std::cerr << "WARNING: NEF data is incomplete, missing samples are 0" << std::endl;
}
