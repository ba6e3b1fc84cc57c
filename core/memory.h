#ifndef KELVO_CORE_MEMORY_H
#define KELVO_CORE_MEMORY_H

#include <cstddef>
#include <cstdint>

// True when a × b does not exceed limit, decided without overflow. Every
// size that leads to an allocation is checked with it first.
bool Product_Within(uint64_t a, uint64_t b, uint64_t limit);

// Ends the run (status 2) with "Not enough memory for a <width>x<height>
// image": what an image allocation that came back empty reports.
[[noreturn]] void Fail_Out_Of_Memory(int64_t width, int64_t height);

// Memory for a large buffer that is written in full before it is read:
// not initialised, and from 2 MiB up aligned to 2 MiB and advised for
// transparent huge pages, which take one page fault per 2 MiB instead of
// 512. nullptr when it cannot be had; released with Free_Large.
//
// Free_Large keeps the largest block of 2 MiB or more it was given since
// the last Allocate_Large, and the next Allocate_Large takes it when it
// needs at least half of it: the pages the block's last user touched are
// used again as they are, instead of being given back to the system and
// faulted in afresh (a decoder's working memory becomes the picture's).
// Any other Allocate_Large gives the kept block back first, so that no
// more is held than the last user held.
void* Allocate_Large(std::size_t bytes);
void Free_Large(void* block);

// For a std::unique_ptr that owns a block of Allocate_Large.
struct largeDeleter {
    void operator()(void* block) const { Free_Large(block); }
};

// Gives back the block Free_Large keeps, if any: before memory is taken
// otherwise than with Allocate_Large, so that the kept block is not held
// beside it.
void Free_Kept_Large();

// The size of the block Free_Large keeps (0: none).
std::size_t Kept_Large_Bytes();

// Advises the whole 2 MiB pages within [begin, begin + bytes) for
// transparent huge pages, however the memory was allocated: for large
// buffers that must stay freeable as they were allocated.
void Advise_Huge_Pages(void* begin, std::size_t bytes);

// Gives the whole pages within [begin, begin + bytes) back to the system,
// which keeps the mapping: they read as zeros afterwards. For memory that
// will not be read again before it is freed.
void Release_Pages(void* begin, std::size_t bytes);

#endif
