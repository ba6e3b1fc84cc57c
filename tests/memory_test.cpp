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
