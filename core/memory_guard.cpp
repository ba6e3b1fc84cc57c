/*
 * Works out how much memory the process may still take and answers whether a peak fits.
 * For_This_Process takes the smaller of the system's available memory and the room under the
 * process's own limits, and Allows compares later peaks with that one snapshot. A limit that is
 * infinite or unreadable travels as an empty optional, and if none is left at the end, nothing is
 * refused.
 */
#include "core/memory_guard.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const uint64_t Largest = std::numeric_limits<uint64_t>::max();

std::string Whole_File(const char* path)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in)
        return std::string();
    // Reads to the end of the stream instead of asking for a size, since files under /proc report
    // a size of 0.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The current limit of a resource in bytes; none when it is infinite or
// cannot be read.
std::optional<uint64_t> Resource_Limit(int resource)
{
    rlimit limit{};
    // rlim_cur is the soft limit, the one the kernel enforces.
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

uint64_t Saturating_Sum(uint64_t a, uint64_t b) { return a > Largest - b ? Largest : a + b; }

uint64_t Saturating_Product(uint64_t a, uint64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return a > Largest / b ? Largest : a * b;
}

bool memoryGuard::Allows(uint64_t peakBytes) const
{
    // A decision gets the bare peak: Margin_Bytes is not added for it.
    if (decide)
        return decide(peakBytes);
    // The first comparison keeps the subtraction from wrapping. Under a limit of 100 MiB a peak of
    // 68 MiB passes, leaving exactly the margin of 32, and 69 MiB does not.
    return !limit || (peakBytes <= *limit && *limit - peakBytes >= Margin_Bytes);
}

memoryGuard memoryGuard::For_This_Process()
{
    return memoryGuard(Smaller_Limit(System_Available_Memory(), Process_Address_Room()));
}

std::optional<uint64_t> Kernel_Field_Bytes(const std::string& text, const std::string& field)
{
    // The colon keeps a field from matching a longer name that begins with it.
    const std::string key = field + ":";
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const size_t lineEnd = end == std::string::npos ? text.size() : end;
        if (text.compare(at, key.size(), key) == 0) {
            size_t p = at + key.size();
            while (p < lineEnd && (text[p] == ' ' || text[p] == '\t'))
                ++p;
            uint64_t value = 0;
            size_t digits = 0;
            for (; p < lineEnd && std::isdigit(static_cast<unsigned char>(text[p])); ++p, ++digits) {
                const uint64_t digit = static_cast<uint64_t>(text[p] - '0');
                // Tested before the step, as value * 10 + digit could wrap and pass for a small
                // number.
                if (value > (Largest - digit) / 10)
                    return std::nullopt;
                value = value * 10 + digit;
            }
            // The line must end right after " kB"; another unit or trailing text makes the field
            // malformed.
            if (digits == 0 || text.compare(p, lineEnd - p, " kB") != 0)
                return std::nullopt;
            const uint64_t bytes = Saturating_Product(value, 1024);
            // Largest is odd and so no multiple of 1024: it can only mean that the product
            // saturated.
            return bytes == Largest ? std::nullopt : std::optional<uint64_t>(bytes);
        }
        at = lineEnd + 1;
    }
    return std::nullopt;
}

std::optional<uint64_t> Smaller_Limit(std::optional<uint64_t> a, std::optional<uint64_t> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return *a < *b ? a : b;
}

std::optional<uint64_t> Room_Under(std::optional<uint64_t> resourceLimit, uint64_t used)
{
    if (!resourceLimit)
        return std::nullopt;
    // A limit already used up gives 0, which refuses everything; none would refuse nothing.
    return *resourceLimit > used ? *resourceLimit - used : 0;
}

std::optional<uint64_t> System_Available_Memory()
{
    // MemAvailable counts the page cache that can be dropped, which the
    // free pages alone do not.
    if (std::optional<uint64_t> available = Kernel_Field_Bytes(Whole_File("/proc/meminfo"), "MemAvailable"))
        return available;
#if defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell, so the sign is tested before the casts.
    if (pages > 0 && pageSize > 0)
        return Saturating_Product(static_cast<uint64_t>(pages), static_cast<uint64_t>(pageSize));
#endif
    return std::nullopt;
}

std::optional<uint64_t> Process_Address_Room()
{
    // The kernel holds RLIMIT_AS against every mapping (VmSize) and
    // RLIMIT_DATA against the private writable ones (VmData). Where the
    // process cannot see its mappings, they count as nothing.
    const std::string status = Whole_File("/proc/self/status");
    const uint64_t mapped = Kernel_Field_Bytes(status, "VmSize").value_or(0);
    const uint64_t data = Kernel_Field_Bytes(status, "VmData").value_or(0);
    // Each limit is reduced by its own usage before the two are compared: 10 GiB with 9 mapped
    // leaves less than 4 GiB with 1 used.
    return Smaller_Limit(Room_Under(Resource_Limit(RLIMIT_AS), mapped), Room_Under(Resource_Limit(RLIMIT_DATA), data));
}
