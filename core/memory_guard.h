#ifndef KELVO_CORE_MEMORY_GUARD_H
#define KELVO_CORE_MEMORY_GUARD_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

// The memory guard: before a conversion allocates anything whose size
// comes from the file, the bytes it will hold at its peak are compared
// with what the system can give. On an overcommitting system a too large
// allocation rarely fails; its pages are touched later and the kernel
// kills the process. Refusing beforehand keeps the failure ours.

// Byte counts in 64 bits that stick at the largest value instead of
// wrapping, so that an overflowing size is simply too large.
uint64_t Saturating_Sum(uint64_t a, uint64_t b);
uint64_t Saturating_Product(uint64_t a, uint64_t b);

class memoryGuard {
public:
    // What is added to every peak for what no table counts: the program
    // itself, thread stacks, stream buffers, the allocator's own records.
    static constexpr uint64_t Margin_Bytes = uint64_t{32} << 20;

    // A guard with a fixed limit in bytes; none: nothing is refused.
    explicit memoryGuard(std::optional<uint64_t> limitBytes) : limit(limitBytes) { }

    // A guard that leaves each peak to someone who knows what else runs
    // beside this process (a batch converting several files at once).
    using decision = std::function<bool(uint64_t peakBytes)>;
    explicit memoryGuard(decision decide) : decide(std::move(decide)) { }

    // A guard with the limit this system and process have right now.
    static memoryGuard For_This_Process();

    std::optional<uint64_t> Limit() const { return limit; }

    // True when peakBytes and the margin fit the limit (or the decision
    // says so).
    bool Allows(uint64_t peakBytes) const;

private:
    std::optional<uint64_t> limit;
    decision decide;
};

// The pieces of the limit, exposed for tests.

// The value of a "Name:   1234 kB" line of /proc/meminfo or
// /proc/self/status, in bytes; none when the field is missing or malformed.
std::optional<uint64_t> Kernel_Field_Bytes(const std::string& text, const std::string& field);

// The smaller of two limits, where none stands for no limit.
std::optional<uint64_t> Smaller_Limit(std::optional<uint64_t> a, std::optional<uint64_t> b);

// Room left under a resource limit when `used` bytes are mapped already
// (0 when they exceed it); none for an infinite limit.
std::optional<uint64_t> Room_Under(std::optional<uint64_t> resourceLimit, uint64_t used);

// The memory the system reports as available (Linux: MemAvailable;
// elsewhere the available physical pages), or none when it cannot tell.
std::optional<uint64_t> System_Available_Memory();

// The room left under every finite RLIMIT_AS and RLIMIT_DATA, less what
// the process already maps, or none when neither is finite.
std::optional<uint64_t> Process_Address_Room();

// A loader calls this before it allocates a raw image of width x height
// samples, telling it the bytes of its own working buffers beside that
// image and the file's Orientation (1 to 8, 1 when it records none); the
// check ends the run when the conversion would not fit. An empty check
// lets everything through.
using rawImageCheck = std::function<void(uint32_t width, uint32_t height, uint64_t loaderBytes, int orientation)>;

#endif
