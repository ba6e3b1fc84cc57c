#ifndef KELVO_NEF_STREAM_CHUNKS_H
#define KELVO_NEF_STREAM_CHUNKS_H

#include "core/positional_source.h"
#include "decompress/nef_huffman_parallel.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A stream read from the input file in chunks, each by the first thread
// that needs it while the others that need it wait: the reading spreads
// over the decoding threads and overlaps their decoding. A thread reading
// a chunk waits for nothing else, so no wait lasts longer than a read.
class streamChunks : public huffmanStreamLoader {
public:
    static constexpr uint64_t chunkBytes = 64 * 1024;

    // Bytes [0, size) of the stream, at `offset` in the source, go to
    // `bytes` as they are loaded.
    streamChunks(const positionalSource& source, uint64_t offset, uint8_t* bytes, uint64_t size);

    void Load(uint64_t begin, uint64_t end) override;

    // True once a chunk read came back short (the file shrank, or could
    // not be read): its missing bytes were left 0, and the stream as
    // loaded is not the file's.
    bool Came_Short() const { return cameShort.load(std::memory_order_acquire); }

private:
    void Load_Chunk(uint64_t chunk);

    const positionalSource& source;
    uint64_t offset;
    uint8_t* bytes;
    uint64_t size;
    // Per chunk: 0 not read, 1 being read, 2 in place.
    std::unique_ptr<std::atomic<int>[]> state;
    std::atomic<int> sleepers{0};
    std::atomic<bool> cameShort{false};
};

#endif
