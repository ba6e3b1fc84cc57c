#include "driver/workers.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/cpu_limit.h"

namespace {

// More chunks than workers, handed out as workers become free, so that a
// worker held up by the rest of the system delays the end less.
const std::size_t chunksPerWorker = 8;

}  // namespace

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

int Chunk_Count(std::size_t count, int workers)
{
    const std::size_t most = static_cast<std::size_t>(std::max(workers, 1)) * chunksPerWorker;
    return static_cast<int>(std::min(count, most));
}

std::size_t Chunk_Begin(std::size_t count, int chunks, int chunk)
{
    // The first count % chunks chunks are one longer; no product can overflow.
    const std::size_t index = static_cast<std::size_t>(chunk);
    const std::size_t each = count / static_cast<std::size_t>(chunks);
    const std::size_t longer = count % static_cast<std::size_t>(chunks);
    return each * index + std::min(index, longer);
}

void Parallel_For(std::size_t count, int workers,
                  const std::function<void(int chunk, std::size_t begin, std::size_t end)>& body)
{
    const int chunks = Chunk_Count(count, workers);
    if (chunks == 0)
        return;
    const int threadCount = std::min(chunks, std::max(workers, 1));
    std::atomic<int> next{0};
    auto run = [&] {
        for (int chunk = next++; chunk < chunks; chunk = next++)
            body(chunk, Chunk_Begin(count, chunks, chunk), Chunk_Begin(count, chunks, chunk + 1));
    };

    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(threadCount - 1));
    try {
        for (int started = 1; started < threadCount; ++started)
            threads.emplace_back(run);
    } catch (const std::system_error&) {
        // The system gives no more threads: the remaining chunks run here.
    }
    run();
    for (std::thread& thread : threads)
        thread.join();
}
