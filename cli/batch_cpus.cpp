/*
 * Turns a worker count into a number of files converted at once and a worker share for each.
 */
#include "cli/batch_cpus.h"

#include <algorithm>

#include "cli/jobs_option.h"

int Files_At_Once(int jobs, std::size_t files, int workers)
{
    const long long wanted = jobs == Auto_Jobs ? workers : jobs;
    const long long capped = std::min<long long>({wanted, static_cast<long long>(files), workers});
    return capped < 1 ? 1 : static_cast<int>(capped);
}

std::vector<int> Share_Workers(int workers, int slots)
{
    const long long count = std::max(slots, 1);
    std::vector<int> shares(static_cast<std::size_t>(count));
    // Differences of rounded-down running totals lose no worker to rounding: 8 over 3 slots gives
    // 2, 3, 3.
    for (long long slot = 0; slot < count; ++slot)
        shares[static_cast<std::size_t>(slot)] =
            static_cast<int>(std::max(1LL, workers * (slot + 1) / count - workers * slot / count));
    return shares;
}
