/*
 * Derives a CPU count from two places the kernel keeps it: the scheduler's affinity mask and the
 * bandwidth quotas of the process's control groups. For the quotas, the group paths are taken from
 * one /proc text first, then each matching mount in the other is walked from the group's directory
 * up to the mount point. Quota_Cpus turns each quota and period met into whole CPUs. Zero stands
 * for "no limit known" throughout, so each minimum skips it, and a file that cannot be read simply
 * counts as no limit.
 */
#include "run/cpu_limit.h"

#include <fstream>
#include <limits>
#include <sched.h>
#include <sstream>
#include <vector>

namespace {

bool Read_File(const std::string& path, std::string& text)
{
    std::ifstream file(path);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

bool Has_Token(const std::string& list, const std::string& token)
{
    for (const std::string& part : Split(list, ','))
        if (part == token)
            return true;
    return false;
}

// A whole decimal number, nothing else but surrounding white space.
bool Parse_Number(const std::string& text, long long& number)
{
    std::istringstream stream(text);
    stream >> number;
    // Extraction also fails on a number too large for long long, so an overflowing value is
    // refused rather than clamped.
    if (!stream)
        return false;
    // The newline that ends a kernel file is skipped here; "100000\n" then stands at the end and
    // passes, while "100 5" does not.
    stream >> std::ws;
    return stream.eof();
}

// The quota of one cgroup2 directory: 0 for none or unreadable.
int Cgroup2_Limit(const std::string& directory)
{
    std::string text;
    if (!Read_File(directory + "/cpu.max", text))
        return 0;
    std::istringstream stream(text);
    // Read as text because the field may be the word "max". "150000 100000" gives 2 CPUs, "max
    // 100000" gives 0.
    std::string quota;
    long long period = 0;
    stream >> quota >> period;
    long long value = 0;
    if (!stream || quota == "max" || !Parse_Number(quota, value))
        return 0;
    return Quota_Cpus(value, period);
}

int Cgroup1_Limit(const std::string& directory)
{
    std::string quotaText;
    std::string periodText;
    long long quota = 0;
    long long period = 0;
    // An unlimited v1 group holds a quota of -1, which parses well and becomes 0 in Quota_Cpus.
    if (!Read_File(directory + "/cpu.cfs_quota_us", quotaText) ||
        !Read_File(directory + "/cpu.cfs_period_us", periodText) || !Parse_Number(quotaText, quota) ||
        !Parse_Number(periodText, period))
        return 0;
    return Quota_Cpus(quota, period);
}

// Mount point fields escape blanks and backslashes as octal \ooo.
std::string Unescape(const std::string& field)
{
    std::string plain;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&field](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        // The length is tested before the digits are indexed, and a first digit of at most 3 keeps
        // the value within a byte. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank; a backslash
        // without three such digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            plain += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            plain += field[i];
        }
    }
    return plain;
}

// The smallest non-zero limit of `limitOf` over the directory of the
// group `path` below a mount whose root is `mountRoot`, and its parents up
// to the mount point.
template <typename Limit>
int Smallest_On_Path(const std::string& mountPoint, const std::string& mountRoot, const std::string& path,
                     Limit limitOf)
{
    // The group's path as seen from the mount point. With root "/a", the path "/a/b" leaves "/b",
    // but "/ab" does not match, as a slash must follow the root. A root of "/" needs its own case:
    // in "/a" the character after it is no slash.
    std::string relative;
    if (mountRoot == "/")
        relative = path;
    else if (path.compare(0, mountRoot.size(), mountRoot) == 0 &&
             (path.size() == mountRoot.size() || path[mountRoot.size()] == '/'))
        relative = path.substr(mountRoot.size());
    // else the group lies outside what is mounted here (another
    // namespace's view): only the mount point itself is known.
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    int smallest = 0;
    // A parent's quota binds its children too, so each level counts. For "/a/b" the directories
    // tried are those of "/a/b", "/a" and the empty string, the mount point itself, which is why
    // the exit test comes after the reading.
    for (;;) {
        const int limit = limitOf(mountPoint + relative);
        if (limit > 0 && (smallest == 0 || limit < smallest))
            smallest = limit;
        if (relative.empty())
            break;
        relative.erase(relative.rfind('/'));
    }
    return smallest;
}

}  // namespace

int Affinity_Cpu_Count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails where the kernel's mask is larger than cpu_set_t, and the count is then
    // unknown.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

int Quota_Cpus(long long quota, long long period)
{
    if (quota < 0 || period <= 0)
        return 0;
    // Rounding up by the remainder cannot overflow, as adding period - 1 to a large quota could.
    // 250000 over 100000 gives 2 + 1 = 3.
    const long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
    // Only a quota of 0 gets here with no CPU, as any positive one has been rounded up to at least
    // 1.
    if (cpus < 1)
        return 1;
    return cpus > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(cpus);
}

int Cgroup_Cpu_Limit(const std::string& mountInfo, const std::string& selfCgroup)
{
    // /proc/self/cgroup: "id:controllers:path"; id 0 with no controllers
    // is the cgroup2 group.
    std::string unifiedPath;
    std::string cpuPath;
    bool haveUnified = false;
    bool haveCpu = false;
    for (const std::string& line : Split(selfCgroup, '\n')) {
        const std::size_t first = line.find(':');
        // Without a first colon the second is npos as well, so an empty or malformed line is
        // skipped below. Only two colons are searched for, so a path may hold more of them.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            unifiedPath = path;
            haveUnified = true;
        } else if (Has_Token(controllers, "cpu")) {
            cpuPath = path;
            haveCpu = true;
        }
    }

    int smallest = 0;
    const auto take = [&smallest](int limit) {
        if (limit > 0 && (smallest == 0 || limit < smallest))
            smallest = limit;
    };
    // mountinfo: "id parent major:minor root mountpoint options [tags] -
    // fstype source superoptions".
    for (const std::string& line : Split(mountInfo, '\n')) {
        std::istringstream stream(line);
        std::vector<std::string> fields;
        for (std::string field; stream >> field;)
            fields.push_back(field);
        std::size_t dash = 0;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        // The tags vary in number, so the type is found from the dash. Without a dash, the index
        // equals the field count and the line is skipped. The superoptions may be absent here; the
        // v1 case below tests for them itself.
        if (fields.size() < 5 || dash + 3 > fields.size())
            continue;
        // Unescaped only after the split, or a blank within a path would have cut it in two.
        const std::string root = Unescape(fields[3]);
        const std::string mountPoint = Unescape(fields[4]);
        const std::string& type = fields[dash + 1];
        if (type == "cgroup2" && haveUnified)
            take(Smallest_On_Path(mountPoint, root, unifiedPath, Cgroup2_Limit));
        else if (type == "cgroup" && haveCpu && dash + 3 < fields.size() && Has_Token(fields[dash + 3], "cpu"))
            take(Smallest_On_Path(mountPoint, root, cpuPath, Cgroup1_Limit));
    }
    return smallest;
}

int Own_Cgroup_Cpu_Limit()
{
    std::string mountInfo;
    std::string selfCgroup;
    if (!Read_File("/proc/self/mountinfo", mountInfo) || !Read_File("/proc/self/cgroup", selfCgroup))
        return 0;
    return Cgroup_Cpu_Limit(mountInfo, selfCgroup);
}
