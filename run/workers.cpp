#include "run/workers.h"

#include <algorithm>
#include <thread>

#include "run/cpu_limit.h"

int Worker_Count()
{
    // The machine's count only when the mask cannot be read (0 when
    // unknown too); bounded so that chunk counts stay far from overflow.
    int cpus = Affinity_Cpu_Count();
    if (cpus <= 0)
        cpus = static_cast<int>(std::min(std::thread::hardware_concurrency(), 4096u));
    const int quota = Own_Cgroup_Cpu_Limit();
    if (quota > 0 && (cpus <= 0 || quota < cpus))
        cpus = quota;
    return std::min(std::max(cpus, 1), 4096);
}
