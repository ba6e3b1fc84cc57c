#include "nef/huffman_raw.h"

#include "core/memory.h"
#include "core/memory_guard.h"
#include "core/parallel.h"
#include "core/positional_source.h"
#include "decompress/huffman_checks.h"
#include "decompress/nef_huffman_parallel.h"
#include "decompress/raw_sink.h"
#include "nef/stream_chunks.h"
#include "nef/stream_size.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

// The stream's place in the file: the first strip's offset, and the
// declared bytes of every strip, cut to what the file holds.
struct streamRange {
    uint64_t offset = 0;
    uint64_t bytes = 0;
};

streamRange Stream_Range(const nefRawDescription& raw, int64_t fileSize)
{
    streamRange range;
    range.offset = raw.stripOffsets.empty() ? 0 : raw.stripOffsets[0];
    for (uint32_t count : raw.stripByteCounts)
        range.bytes += count;
    if (fileSize >= 0)
        range.bytes = range.offset < uint64_t(fileSize) ? std::min<uint64_t>(range.bytes, fileSize - range.offset) : 0;
    return range;
}

// A stream of more than this is read by several workers at once.
constexpr uint64_t streamPieceBytes = uint64_t{1} << 20;

// Reads up to `count` bytes at `offset`; returns how many there were.
uint64_t Read_At(std::istream& input, uint64_t offset, uint8_t* bytes, uint64_t count)
{
    if (count == 0)
        return 0;
    input.clear();
    input.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    input.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    const uint64_t got = static_cast<uint64_t>(input.gcount());
    input.clear();
    return got;
}

// Reads the stream on the workers when the input can be read at any offset
// by several at once (the input file): in pieces of 1 MiB, each read where
// it lies. Returns the bytes there were up to the first piece cut short.
uint64_t Read_Stream(std::istream& input, const streamRange& range, uint8_t* bytes, int workers)
{
    const positionalSource* positional = dynamic_cast<const positionalSource*>(&input);
    const uint64_t pieceBytes = streamPieceBytes;
    if (positional == nullptr || workers <= 1 || range.bytes <= pieceBytes)
        return Read_At(input, range.offset, bytes, range.bytes);
    const uint64_t pieces = (range.bytes + pieceBytes - 1) / pieceBytes;
    std::vector<uint64_t> got(pieces, 0);
    Parallel_For(pieces, workers, [&](int, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const uint64_t at = i * pieceBytes, count = std::min(pieceBytes, range.bytes - at);
            got[i] = positional->Read_At(range.offset + at, bytes + at, count);
        }
    });
    uint64_t total = 0;
    for (uint64_t i = 0; i < pieces; ++i) {
        total += got[i];
        if (got[i] < std::min(pieceBytes, range.bytes - i * pieceBytes))
            break;
    }
    return total;
}

// Each decoded row goes through the sink (alignment and scaling) into the
// raw image; rows are disjoint, so threads put theirs at once.
class sinkRows : public huffmanRows {
public:
    sinkRows(rawSink& sink, uint32_t width) : sink(sink), width(width) { }
    uint16_t* Row(uint32_t, uint16_t* scratch) override { return scratch; }
    void Row_Done(uint32_t row, const uint16_t* samples) override { sink.Put(uint64_t{row} * width, samples, width); }

private:
    rawSink& sink;
    uint32_t width;
};

}  // namespace

void Prepare_Huffman_Raw(std::istream& input, nefRawDescription& raw)
{
    uint8_t head[4] = {0, 0, 0, 0};
    const streamRange range = Stream_Range(raw, Stream_Size(input));
    const uint64_t got = Read_At(input, range.offset, head, std::min<uint64_t>(range.bytes, sizeof head));
    Check_Huffman_Layout(head, got, raw.width, static_cast<int>(raw.bits));
    const std::vector<uint8_t>& bytes = raw.note.linearization;
    raw.linearization = Read_Linearization_Table(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                                                 raw.note.bigEndian ? byteOrder::bigEndian : byteOrder::littleEndian,
                                                 static_cast<int>(raw.bits));
    raw.scaling.white = raw.linearization.whiteLevel;
}

uint64_t Huffman_Working_Bytes(const nefRawDescription& raw, int64_t fileSize, int workers)
{
    const uint64_t streamBytes = Stream_Range(raw, fileSize).bytes;
    const uint64_t stream = streamBytes + 1;
    huffmanParallelPlan plan;
    plan.workers = workers;
    const uint64_t decoding = Huffman_Parallel_Working_Bytes(raw.width, raw.height, streamBytes, plan);
    // Up to four tables of one 16-bit entry per sample value, to the larger
    // of 2^bits - 1 and the white level.
    const uint64_t values = uint64_t{std::max(raw.linearization.whiteLevel, (1u << raw.bits) - 1)} + 1;
    const uint64_t curve = sizeof(uint16_t) * raw.linearization.curve.size();
    return Saturating_Sum(Saturating_Sum(stream, decoding), 4 * sizeof(int16_t) * values + curve);
}

void Decode_Huffman_Raw(std::istream& input, const nefRawDescription& raw, nefImageData& image, int workers)
{
    const streamRange range = Stream_Range(raw, Stream_Size(input));
    // Aligned to whole huge pages, so that the workers reading it fault
    // once per 2 MiB all through.
    std::unique_ptr<uint8_t[], largeDeleter> stream(static_cast<uint8_t*>(Allocate_Large(range.bytes + 1)));
    if (stream == nullptr)
        Fail_Out_Of_Memory(image.width, image.height);

    rawSink sink(image, sinkGeometry{raw.width, raw.width, raw.cropColumns, raw.cropRows}, raw.scaling);
    sinkRows rows(sink, raw.width);
    huffmanParallelPlan plan;
    plan.workers = workers;
    auto decode = [&](uint64_t size) {
        return Decompress_NEF_Huffman_Parallel(stream.get(), size, raw.width, raw.height, static_cast<int>(raw.bits),
                                               raw.linearization, plan, rows);
    };
    huffmanOutcome outcome;
    bool decoded = false;
    const positionalSource* positional = dynamic_cast<const positionalSource*>(&input);
    if (positional != nullptr && workers > 1 && range.bytes > streamPieceBytes) {
        // The workers read the stream as they decode it. Should the file
        // come back short, the stream ends where it does and is decoded
        // again, as if it had been read whole first.
        streamChunks chunks(*positional, range.offset, stream.get(), range.bytes);
        plan.loader = &chunks;
        outcome = decode(range.bytes);
        plan.loader = nullptr;
        decoded = !chunks.Came_Short();
    }
    if (!decoded)
        outcome = decode(Read_Stream(input, range, stream.get(), workers));
    if (outcome.complete)
        return;
    // The row the stream ended in was handed over completed with 0; the
    // rows after it are 0 wherever they land. (An incomplete image has
    // samples, so its width is not 0.)
    const std::vector<uint16_t> zeros(raw.width, 0);
    for (uint64_t row = outcome.decoded / raw.width + 1; row < raw.height; ++row)
        sink.Put(row * raw.width, zeros.data(), raw.width);
    Warn_Incomplete_Data();
}
