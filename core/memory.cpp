/*
 * Hands out large buffers and holds back at most one freed block for reuse. A map from address to
 * size lists the blocks of 2 MiB or more, in use or kept, and Free_Large tells them from small
 * ones by it. One mutex guards the map and the kept pointer; Free_Kept takes no lock itself and
 * relies on its caller holding it.
 */
#include "core/memory.h"

#include "core/fail.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Dividing rounds down without changing the answer: 3 x 4 fits 12 as 4 <= 4, but not 11, as 4 > 3.
bool Product_Within(uint64_t a, uint64_t b, uint64_t limit) { return a == 0 || b <= limit / a; }

void Fail_Out_Of_Memory(int64_t width, int64_t height)
{
    Fail("Not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " image");
}

namespace {

constexpr std::size_t Huge_Page = std::size_t{2} << 20;

#if defined(__linux__)
// Gives the advice to the whole pages of `page` bytes within
// [begin, begin + bytes), if there are any.
void Advise_Whole_Pages(void* begin, std::size_t bytes, std::uintptr_t page, int advice)
{
    // Rounds the start up and the end down, so that advice which discards pages never touches a
    // neighbour's bytes. With 4096-byte pages, 10000 bytes from 5000 give 8192 to 12288, one page.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, advice);
}
#endif

}  // namespace

namespace {

// The sizes of the blocks of 2 MiB or more given out, and the one kept.
struct largeBlocks {
    std::mutex lock;
    std::map<void*, std::size_t> sizes;
    void* kept = nullptr;

    void Free_Kept()
    {
        if (kept == nullptr)
            return;
        sizes.erase(kept);
        std::free(kept);
        kept = nullptr;
    }
};

largeBlocks& Large_Blocks()
{
    static largeBlocks* blocks = new largeBlocks();  // used until the process ends
    return *blocks;
}

}  // namespace

void* Allocate_Large(std::size_t bytes)
{
    largeBlocks& blocks = Large_Blocks();
    std::lock_guard<std::mutex> hold(blocks.lock);
    if (blocks.kept != nullptr && bytes >= Huge_Page) {
        const std::size_t size = blocks.sizes[blocks.kept];
        // A kept block of 8 MiB serves requests of 4 to 8 MiB. Its entry keeps the real size, not
        // the size asked for.
        if (size >= bytes && size / 2 <= bytes) {
            void* block = blocks.kept;
            blocks.kept = nullptr;
            return block;
        }
    }
    blocks.Free_Kept();
    // malloc(0) may return nullptr, which callers would take for a failure.
    if (bytes < Huge_Page)
        return std::malloc(bytes == 0 ? 1 : bytes);
    void* block = nullptr;
    if (posix_memalign(&block, Huge_Page, bytes) != 0)
        return nullptr;
    Advise_Huge_Pages(block, bytes);
    // Recording the block can itself run out of memory; that too is reported as nullptr, not
    // thrown.
    try {
        blocks.sizes[block] = bytes;
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void Advise_Huge_Pages(void* begin, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only advice: without transparent huge pages it changes nothing.
    Advise_Whole_Pages(begin, bytes, Huge_Page, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

void Free_Large(void* block)
{
    largeBlocks& blocks = Large_Blocks();
    std::lock_guard<std::mutex> hold(blocks.lock);
    const auto found = blocks.sizes.find(block);
    if (found == blocks.sizes.end()) {
        std::free(block);  // a small block, or nullptr
        return;
    }
    // The larger block stays; on a tie, the one already kept.
    if (blocks.kept != nullptr && blocks.sizes[blocks.kept] >= found->second) {
        blocks.sizes.erase(found);
        std::free(block);
        return;
    }
    blocks.Free_Kept();
    // The block's entry stays in sizes, where Allocate_Large and Kept_Large_Bytes look up its
    // size.
    blocks.kept = block;
}

void Free_Kept_Large()
{
    largeBlocks& blocks = Large_Blocks();
    std::lock_guard<std::mutex> hold(blocks.lock);
    blocks.Free_Kept();
}

void Release_Pages(void* begin, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    Advise_Whole_Pages(begin, bytes, 4096, MADV_DONTNEED);
#else
    (void)begin;
    (void)bytes;
#endif
}

std::size_t Kept_Large_Bytes()
{
    largeBlocks& blocks = Large_Blocks();
    std::lock_guard<std::mutex> hold(blocks.lock);
    return blocks.kept == nullptr ? 0 : blocks.sizes[blocks.kept];
}
