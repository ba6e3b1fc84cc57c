#include "nef/strip_reader.h"

#include "core/memory.h"
#include "core/memory_guard.h"
#include "core/parallel.h"
#include "core/positional_source.h"
#include "decompress/raw_sink.h"
#include "decompress/uncompressed.h"
#include "nef/stream_size.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace {

// Bytes of the file in one piece at most: a whole number of every
// layout's group (3, 2 and 16 bytes), small enough to stay in the cache
// between the read and the unpacking.
const uint64_t pieceBytes = 48 * 2048;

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
    uint64_t offset = 0;     // of its first byte in the file
    uint64_t bytes = 0;      // to read: what its slots need, as far as the file holds them
    uint64_t firstSlot = 0;  // of the picture's slots
    uint64_t slots = 0;
    uint64_t at = 0;   // where its bytes are in the piece's buffer
    uint64_t got = 0;  // how many of them the file gave
};

// A walk along the strips, part by part: strip s starts at slot
// `position`, and `taken` of its slots are in earlier parts. Every part
// starts at a whole group of its strip, since every strip does, and the
// parts follow each other without a gap.
class stripWalk {
public:
    stripWalk(const nefRawDescription& raw, int64_t fileSize)
        : raw(&raw), group(Group_Shape(raw.layout)), total(Picture_Slots(raw)), fileSize(fileSize),
          strips(std::min(raw.stripOffsets.size(), raw.stripByteCounts.size()))
    {
        Skip_Empty_Strips();
    }

    bool Done() const { return s >= strips || position >= total; }

    // The slot the next part starts at.
    uint64_t Slot() const { return position + taken; }

    // The next part of the current strip, of at most `room` slots (a whole
    // number of groups) when the file holds bytes of it.
    stripPart Next(uint64_t room)
    {
        const uint64_t wanted = Wanted();
        stripPart part;
        part.firstSlot = position + taken;
        const uint64_t start = taken / group.samples * group.bytes;
        part.offset = raw->stripOffsets[s] + start;
        const uint64_t held = Strip_Bytes(wanted);
        // Where the file holds none of the strip's bytes any more, the rest
        // of the strip is one part, whatever its size: it only takes zeros.
        part.slots = held <= start ? wanted - taken : std::min(room, wanted - taken);
        const uint64_t need = (part.slots + group.samples - 1) / group.samples * group.bytes;
        part.bytes = held <= start ? 0 : std::min(need, held - start);
        taken += part.slots;
        if (taken == wanted) {
            position += Declared();
            taken = 0;
            ++s;
            Skip_Empty_Strips();
        }
        return part;
    }

private:
    uint64_t Declared() const { return uint64_t{group.samples} * (uint64_t{raw->stripByteCounts[s]} / group.bytes); }
    uint64_t Wanted() const { return std::min(Declared(), total - position); }

    // The bytes of the strip's slots inside the picture that the file holds.
    uint64_t Strip_Bytes(uint64_t wanted) const
    {
        const uint64_t offset = raw->stripOffsets[s];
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

    const nefRawDescription* raw;
    groupShape group;
    uint64_t total;
    int64_t fileSize;
    size_t strips;
    size_t s = 0;
    uint64_t position = 0;
    uint64_t taken = 0;
};

uint64_t Slots_Per_Piece(const nefRawDescription& raw)
{
    const groupShape group = Group_Shape(raw.layout);
    return pieceBytes / group.bytes * group.samples;
}

// Takes the parts of one piece from the walk (into `parts`, when given):
// at most Slots_Per_Piece slots (more only in a last part that the file
// holds no byte of), and at most partsPerPiece strips. The parts' bytes
// follow each other in the piece's buffer, and all of them fit into
// pieceBytes.
void Cut_Piece(stripWalk& walk, uint64_t slotsPerPiece, std::vector<stripPart>* parts)
{
    uint64_t room = slotsPerPiece;
    uint64_t at = 0;
    for (size_t count = 0; !walk.Done() && room > 0 && count < partsPerPiece; ++count) {
        stripPart part = walk.Next(room);
        room -= std::min(room, part.slots);
        part.at = at;
        at += part.bytes;
        if (parts != nullptr)
            parts->push_back(part);
    }
}

// The picture's slots cut into pieces: first `stripPieces` that hold
// parts of strips (each starting where the walk stood, kept in `starts`
// when asked for), then, from the end of the last strip on, pieces of
// Slots_Per_Piece slots that only take zeros.
struct piecePlan {
    size_t stripPieces = 0;
    std::vector<stripWalk> starts;
    uint64_t covered = 0;  // where the strips' slots end
    uint64_t total = 0;
    uint64_t slotsPerPiece = 1;

    size_t Count() const { return stripPieces + (total - covered + slotsPerPiece - 1) / slotsPerPiece; }
};

piecePlan Plan_Pieces(const nefRawDescription& raw, int64_t fileSize, bool keepStarts)
{
    piecePlan plan;
    plan.total = Picture_Slots(raw);
    plan.slotsPerPiece = Slots_Per_Piece(raw);
    stripWalk walk(raw, fileSize);
    for (; !walk.Done(); ++plan.stripPieces) {
        if (keepStarts)
            plan.starts.push_back(walk);
        Cut_Piece(walk, plan.slotsPerPiece, nullptr);
    }
    plan.covered = std::min(walk.Slot(), plan.total);
    return plan;
}

// A piece buffer: no larger than every byte the strips have to give.
uint64_t Buffer_Bytes(const nefRawDescription& raw, int64_t fileSize)
{
    uint64_t sum = 0;
    for (stripWalk walk(raw, fileSize); !walk.Done() && sum < pieceBytes;)
        sum += walk.Next(std::numeric_limits<uint64_t>::max()).bytes;
    return std::max<uint64_t>(std::min(pieceBytes, sum), 1);
}

size_t Part_Capacity(const nefRawDescription& raw)
{
    return std::min(partsPerPiece, std::min(raw.stripOffsets.size(), raw.stripByteCounts.size()));
}

// Where the bytes come from: a source that any worker may read at any
// offset, or else the stream itself, one worker at a time.
class stripSource {
public:
    explicit stripSource(std::istream& stream)
        : stream(stream), positional(dynamic_cast<const positionalSource*>(&stream))
    {
    }

    uint64_t Read_At(uint64_t offset, uint8_t* bytes, uint64_t count)
    {
        if (positional != nullptr)
            return positional->Read_At(offset, bytes, count);
        std::lock_guard<std::mutex> lock(mutex);
        stream.clear();
        stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        stream.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
        return static_cast<uint64_t>(stream.gcount());
    }

private:
    std::istream& stream;
    const positionalSource* positional;
    std::mutex mutex;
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

// Unpacks the parts' slots, making 0 those their bytes did not hold;
// true when all were there.
bool Unpack_Parts(const std::vector<stripPart>& parts, const uint8_t* buffer, const slotWriter& writer)
{
    bool complete = true;
    for (const stripPart& part : parts) {
        const uint64_t unpacked = writer.Unpack(buffer + part.at, part.got, part.firstSlot, part.slots);
        if (unpacked < part.slots) {
            writer.Zero(part.firstSlot + unpacked, part.slots - unpacked);
            complete = false;
        }
    }
    return complete;
}

// What one worker holds while it takes a piece: the piece's bytes and
// its parts.
struct pieceSpace {
    std::unique_ptr<uint8_t[]> bytes;
    std::vector<stripPart> parts;
};

// As many spaces as workers, made before the workers start; a worker
// takes one for each run of pieces and gives it back after.
class pieceSpaces {
public:
    pieceSpaces(size_t count, uint64_t bufferBytes, size_t partCapacity) : spaces(count)
    {
        for (pieceSpace& space : spaces) {
            space.bytes.reset(new (std::nothrow) uint8_t[bufferBytes]);
            space.parts.reserve(partCapacity);
            free.push_back(&space);
        }
    }

    bool Allocated() const
    {
        return std::all_of(spaces.begin(), spaces.end(), [](const pieceSpace& s) { return s.bytes != nullptr; });
    }

    pieceSpace* Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        pieceSpace* space = free.back();
        free.pop_back();
        return space;
    }

    void Give_Back(pieceSpace* space)
    {
        std::lock_guard<std::mutex> lock(mutex);
        free.push_back(space);
    }

private:
    std::vector<pieceSpace> spaces;
    std::vector<pieceSpace*> free;
    std::mutex mutex;
};

size_t Space_Count(size_t pieces, int workers) { return std::min(pieces, static_cast<size_t>(std::max(workers, 1))); }

}  // namespace

uint64_t Strip_Reader_Bytes(const nefRawDescription& raw, int64_t fileSize, int workers)
{
    const piecePlan cut = Plan_Pieces(raw, fileSize, false);
    const size_t pieces = cut.Count();
    const uint64_t plan = Saturating_Product(cut.stripPieces, sizeof(stripWalk));
    const uint64_t space =
        Buffer_Bytes(raw, fileSize) + Part_Capacity(raw) * sizeof(stripPart) + sizeof(pieceSpace) + sizeof(pieceSpace*);
    uint64_t bytes = Saturating_Sum(plan, Saturating_Product(Space_Count(pieces, workers), space));
    if (!Slots_Go_Direct(raw))
        bytes = Saturating_Sum(bytes, Saturating_Product(std::max(workers, 1), scratchSlots * sizeof(uint16_t)));
    return bytes;
}

void Read_Strips(std::istream& stream, const nefRawDescription& raw, nefImageData& image, int workers)
{
    const int64_t fileSize = Stream_Size(stream);
    const piecePlan plan = Plan_Pieces(raw, fileSize, true);
    const size_t pieces = plan.Count();
    if (pieces > 0) {
        pieceSpaces spaces(Space_Count(pieces, workers), Buffer_Bytes(raw, fileSize), Part_Capacity(raw));
        if (!spaces.Allocated())
            Fail_Out_Of_Memory(image.width, image.height);
        stripSource source(stream);
        const slotWriter writer(raw, image);
        std::atomic<bool> complete{true};
        // Each piece is read and unpacked by one worker: its slots depend
        // only on its own bytes.
        Parallel_For(pieces, workers, [&](int, std::size_t begin, std::size_t end) {
            pieceSpace* space = spaces.Take();
            for (std::size_t j = begin; j < end; ++j) {
                if (j >= plan.starts.size()) {
                    const uint64_t first = plan.covered + (j - plan.starts.size()) * plan.slotsPerPiece;
                    writer.Zero(first, std::min(plan.total, first + plan.slotsPerPiece) - first);
                    continue;
                }
                stripWalk walk = plan.starts[j];
                space->parts.clear();
                Cut_Piece(walk, plan.slotsPerPiece, &space->parts);
                for (stripPart& part : space->parts)
                    part.got =
                        part.bytes > 0 ? source.Read_At(part.offset, space->bytes.get() + part.at, part.bytes) : 0;
                if (!Unpack_Parts(space->parts, space->bytes.get(), writer))
                    complete = false;
            }
            spaces.Give_Back(space);
        });
        if (!complete)
            Warn_Incomplete_Data();
    }
    stream.clear();
}
