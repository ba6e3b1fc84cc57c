/*
 * Keeps one reservation per file and tests a new peak against what the reservations leave free.
 */
#include "cli/batch_memory.h"

#include "core/memory_guard.h"

bool Fits_Beside(uint64_t peakBytes, std::optional<uint64_t> freeBytes, uint64_t reservedBytes,
                 std::optional<uint64_t> roomBytes)
{
    std::optional<uint64_t> left;
    // Stops at 0: with 3 free and 5 reserved, the unsigned difference would wrap to a huge number.
    if (freeBytes)
        left = *freeBytes > reservedBytes ? *freeBytes - reservedBytes : 0;
    return memoryGuard(Smaller_Limit(left, roomBytes)).Allows(peakBytes);
}

void memoryLedger::Reserve(std::size_t file, uint64_t peakBytes)
{
    // Assigning replaces an earlier reservation of the same file instead of adding to it.
    reserved[file] = Saturating_Sum(peakBytes, memoryGuard::Margin_Bytes);
}

void memoryLedger::Release(std::size_t file) { reserved.erase(file); }

uint64_t memoryLedger::Reserved_Beside(std::size_t file) const
{
    uint64_t sum = 0;
    for (const auto& entry : reserved)
        if (entry.first != file)
            sum = Saturating_Sum(sum, entry.second);
    return sum;
}
