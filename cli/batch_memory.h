#ifndef KELVO_CLI_BATCH_MEMORY_H
#define KELVO_CLI_BATCH_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

// The memory ledger of a batch that converts several files at once. What
// is free falls only as a conversion touches its pages, long after its
// check passed, so each conversion's planned peak (with the guard's
// margin) is reserved from its check to its end, and every check compares
// its peak with what is free less the others' reservations. The limits of
// RLIMIT_AS and RLIMIT_DATA are per process: each file has its own room.

// True when a peak of peakBytes fits what is free (none: unknown) less
// the reserved bytes, and the process's own room (none: no limit), with
// the guard's margin.
bool Fits_Beside(uint64_t peakBytes, std::optional<uint64_t> freeBytes, uint64_t reservedBytes,
                 std::optional<uint64_t> roomBytes);

class memoryLedger {
public:
    // Reserves the peak and the margin for the file.
    void Reserve(std::size_t file, uint64_t peakBytes);
    // Gives back what the file reserved (nothing when it reserved nothing).
    void Release(std::size_t file);
    // The bytes reserved by every file but this one.
    uint64_t Reserved_Beside(std::size_t file) const;

private:
    std::map<std::size_t, uint64_t> reserved;
};

#endif
