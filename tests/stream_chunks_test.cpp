// The stream read in chunks by the threads that need them: each chunk is
// read once, whoever asks, and a read that comes back short is told and
// leaves the missing bytes 0.

#include "nef/stream_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A file's bytes, from which it can hand out only the first `holds`
// (fewer than it was said to have, as a file that shrank); the reads are
// counted by offset.
class countedSource : public positionalSource {
public:
    countedSource(std::vector<uint8_t> bytes, uint64_t holds) : bytes(std::move(bytes)), holds(holds) { }

    uint64_t Read_At(uint64_t offset, uint8_t* out, uint64_t count) const override
    {
        {
            std::lock_guard<std::mutex> one(lock);
            ++reads[offset];
        }
        if (offset >= holds)
            return 0;
        const uint64_t n = std::min(count, holds - offset);
        std::memcpy(out, bytes.data() + offset, n);
        return n;
    }

    std::vector<uint8_t> bytes;
    uint64_t holds;
    mutable std::mutex lock;
    mutable std::map<uint64_t, int> reads;
};

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(streamChunksTest, ThreadsAskingForOverlappingBytesReadEachChunkOnce)
{
    const uint64_t offset = 1000, size = 5 * streamChunks::chunkBytes + 1234;
    countedSource source(Pattern(offset + size), offset + size);
    std::vector<uint8_t> stream(size, 0xAA);
    streamChunks chunks(source, offset, stream.data(), size);
    // Eight threads each ask for a run of bytes overlapping its
    // neighbours', some reaching past the stream's end.
    std::vector<std::thread> threads;
    for (uint64_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { chunks.Load(t * size / 8, (t + 2) * size / 8 + 100); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(chunks.Came_Short());
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), source.bytes.begin() + offset));
    std::map<uint64_t, int> once;
    for (uint64_t at = 0; at < size; at += streamChunks::chunkBytes)
        once[offset + at] = 1;
    EXPECT_EQ(source.reads, once);
    // Asked again, nothing more is read.
    chunks.Load(0, size);
    EXPECT_EQ(source.reads, once);
}

TEST(streamChunksTest, AShortReadIsToldAndLeavesZeros)
{
    const uint64_t offset = 16, size = 3 * streamChunks::chunkBytes;
    const uint64_t holds = offset + streamChunks::chunkBytes + 500;  // inside the second chunk
    countedSource source(Pattern(offset + size), holds);
    std::vector<uint8_t> stream(size, 0xAA);
    streamChunks chunks(source, offset, stream.data(), size);
    chunks.Load(0, streamChunks::chunkBytes);
    EXPECT_FALSE(chunks.Came_Short());
    chunks.Load(0, size);
    EXPECT_TRUE(chunks.Came_Short());
    const uint64_t kept = holds - offset;
    EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + kept, source.bytes.begin() + offset));
    EXPECT_TRUE(std::all_of(stream.begin() + kept, stream.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
