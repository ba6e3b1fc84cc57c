// Large buffers: every size gives writable memory, from 2 MiB up aligned
// to 2 MiB for huge pages.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "tests/support/sanitizer.h"

namespace {

TEST(AllocateLarge, GivesWritableMemoryAlignedForHugePages)
{
    const std::size_t twoMiB = std::size_t{2} << 20;
    // The sizes straddle the 2 MiB threshold by one byte, and the last, 6291473, is not a multiple
    // of the alignment.
    for (std::size_t bytes : std::vector<std::size_t>{0, 1, 4095, twoMiB - 1, twoMiB, 3 * twoMiB + 17}) {
        SCOPED_TRACE(bytes);
        unsigned char* block = static_cast<unsigned char*>(Allocate_Large(bytes));
        // Even a request for 0 bytes must give a block, where malloc may return null.
        ASSERT_NE(block, nullptr);
        if (bytes >= twoMiB) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % twoMiB, 0u);
        }
        if (bytes > 0) {
            std::memset(block, 0xA5, bytes);
            EXPECT_EQ(block[0], 0xA5);
            EXPECT_EQ(block[bytes - 1], 0xA5);
        }
        Free_Large(block);
    }
}

// A freed block of 2 MiB or more is kept, the largest of those freed,
// for the next allocation that needs at least half of it; any other
// allocation, or Free_Kept_Large, gives it back.
TEST(AllocateLarge, TheLargestBlockFreedServesTheNextThatFitsIt)
{
    const std::size_t MiB = std::size_t{1} << 20;
    Free_Kept_Large();
    void* eight = Allocate_Large(8 * MiB);
    ASSERT_NE(eight, nullptr);
    Free_Large(eight);
    EXPECT_EQ(Kept_Large_Bytes(), 8 * MiB);
    void* five = Allocate_Large(5 * MiB);
    EXPECT_EQ(five, eight);
    EXPECT_EQ(Kept_Large_Bytes(), 0u);
    std::memset(five, 0x5A, 5 * MiB);
    Free_Large(five);
    EXPECT_EQ(Kept_Large_Bytes(), 8 * MiB);  // the block's own size
    // A smaller block freed goes back; a larger one is kept instead.
    Free_Large(Allocate_Large(4 * MiB));
    EXPECT_EQ(Kept_Large_Bytes(), 8 * MiB);
    void* ten = Allocate_Large(10 * MiB);
    EXPECT_EQ(Kept_Large_Bytes(), 0u);  // too small for 10 MiB: given back
    Free_Large(ten);
    EXPECT_EQ(Kept_Large_Bytes(), 10 * MiB);
    // Less than half of it, or a small block: given back.
    Free_Large(Allocate_Large(4 * MiB));
    EXPECT_EQ(Kept_Large_Bytes(), 4 * MiB);
    Free_Large(Allocate_Large(1000));
    EXPECT_EQ(Kept_Large_Bytes(), 0u);
    Free_Large(Allocate_Large(3 * MiB));
    EXPECT_EQ(Kept_Large_Bytes(), 3 * MiB);
    Free_Kept_Large();
    EXPECT_EQ(Kept_Large_Bytes(), 0u);
}

TEST(AllocateLarge, ImpossibleSizesGiveNothing)
{
#if defined(KELVO_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer ends the process on such a request";
#endif
    // Rounded up to a multiple of 2 MiB, this size would wrap around to 0, so null also rules out
    // a tiny block passed off as a huge one.
    EXPECT_EQ(Allocate_Large(SIZE_MAX - 4096), nullptr);
    Free_Large(nullptr);  // as free() allows
}

}  // namespace
