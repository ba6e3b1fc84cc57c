/*
 * Fills a shared buffer with chunks of a stream on demand. Load maps a byte range to chunk
 * numbers, and Load_Chunk lets the thread that moves a chunk's state from notRead to reading do
 * the read, while others spin briefly, then sleep until it is inPlace.
 */
#include "nef/stream_chunks.h"

#include "core/futex.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int notRead = 0, reading = 1, inPlace = 2;

}  // namespace

streamChunks::streamChunks(const positionalSource& source, uint64_t offset, uint8_t* bytes, uint64_t size)
    : source(source), offset(offset), bytes(bytes), size(size),
      state(new std::atomic<int>[(size + chunkBytes - 1) / chunkBytes])
{
    for (uint64_t chunk = 0; chunk < (size + chunkBytes - 1) / chunkBytes; ++chunk)
        state[chunk].store(notRead, std::memory_order_relaxed);
}

void streamChunks::Load(uint64_t begin, uint64_t end)
{
    end = std::min(end, size);
    // Also keeps end - 1 below from wrapping when end is 0.
    if (begin >= end)
        return;
    for (uint64_t chunk = begin / chunkBytes; chunk <= (end - 1) / chunkBytes; ++chunk)
        Load_Chunk(chunk);
}

void streamChunks::Load_Chunk(uint64_t chunk)
{
    std::atomic<int>& word = state[chunk];
    int seen = word.load(std::memory_order_acquire);
    if (seen == inPlace)
        return;
    if (seen == notRead && word.compare_exchange_strong(seen, reading, std::memory_order_acquire)) {
        // The last chunk may be partial: with size 150000, chunk 2 starts at 131072 and takes
        // 18928 bytes.
        const uint64_t at = chunk * chunkBytes, count = std::min(chunkBytes, size - at);
        const uint64_t got = source.Read_At(offset + at, bytes + at, count);
        if (got < count) {
            std::memset(bytes + at + got, 0, count - got);
            // Set before inPlace is published, so whoever sees the chunk in place also sees the
            // flag.
            cameShort.store(true, std::memory_order_release);
        }
        // Sequentially consistent, like the load of sleepers, so that load cannot move ahead of
        // this store and miss a sleeper.
        word.store(inPlace, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) > 0)
            Futex_Wake(word, INT_MAX);
        return;
    }
    // Another thread is reading it: a read from the page cache takes tens
    // of microseconds, one from a disk may take far longer.
    for (int tries = 0; tries < 4096; ++tries) {
        if (word.load(std::memory_order_acquire) == inPlace)
            return;
#if defined(__SSE2__)
        _mm_pause();
#endif
    }
    Futex_Sleep_Until([](int now) { return now == inPlace; }, word, sleepers);
}
