#include "cli/batch_cpus.h"

#include <algorithm>
#include <sched.h>

#include "cli/jobs_option.h"

std::vector<int> Affinity_Cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

int Files_At_Once(int jobs, std::size_t files, int workers)
{
    const long long wanted = jobs == Auto_Jobs ? workers : jobs;
    const long long capped = std::min<long long>({wanted, static_cast<long long>(files), workers});
    return capped < 1 ? 1 : static_cast<int>(capped);
}

std::vector<cpuShare> Share_Cpus(const std::vector<int>& mask, int workers, int slots)
{
    const long long count = std::max(slots, 1);
    const long long cpus = static_cast<long long>(mask.size());
    std::vector<cpuShare> shares(static_cast<std::size_t>(count));
    for (long long slot = 0; slot < count; ++slot) {
        cpuShare& share = shares[static_cast<std::size_t>(slot)];
        share.workers = static_cast<int>(std::max(1LL, workers * (slot + 1) / count - workers * slot / count));
        if (cpus >= count)
            share.cpus.assign(mask.begin() + cpus * slot / count, mask.begin() + cpus * (slot + 1) / count);
    }
    return shares;
}

cpuShare Joined_Share(const std::vector<cpuShare>& shares, const std::vector<int>& slots)
{
    cpuShare joined;
    joined.workers = 0;
    for (int slot : slots) {
        const cpuShare& share = shares[static_cast<std::size_t>(slot)];
        joined.cpus.insert(joined.cpus.end(), share.cpus.begin(), share.cpus.end());
        joined.workers += share.workers;
    }
    std::sort(joined.cpus.begin(), joined.cpus.end());
    joined.workers = std::max(joined.workers, 1);
    return joined;
}
