#include "core/memory.h"

#include "core/fail.h"

#include <cstdlib>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, advice);
}
#endif

}  // namespace

void* Allocate_Large(std::size_t bytes)
{
    if (bytes < Huge_Page)
        return std::malloc(bytes == 0 ? 1 : bytes);
    void* block = nullptr;
    if (posix_memalign(&block, Huge_Page, bytes) != 0)
        return nullptr;
    Advise_Huge_Pages(block, bytes);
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

void Free_Large(void* block) { std::free(block); }

void Release_Pages(void* begin, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    Advise_Whole_Pages(begin, bytes, 4096, MADV_DONTNEED);
#else
    (void)begin;
    (void)bytes;
#endif
}
