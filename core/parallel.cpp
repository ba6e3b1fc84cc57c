#include "core/parallel.h"

#include "core/signal_free_thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// More chunks than workers, handed out as workers become free, so that a
// worker held up by the rest of the system delays the end less.
const std::size_t chunksPerWorker = 8;

using chunkBody = std::function<void(int chunk, std::size_t begin, std::size_t end)>;

// True on a thread while it runs chunks: a call from inside a body must
// not wait for threads that may be busy with the call around it.
thread_local bool insideChunks = false;

// The chunks of one call. Threads take them through `next`, so they are
// taken in increasing order.
struct chunkJob {
    const chunkBody* body = nullptr;
    std::size_t count = 0;
    int chunks = 0;
    std::atomic<int> next{0};

    void Work()
    {
        const bool was = insideChunks;
        insideChunks = true;
        for (int chunk = next++; chunk < chunks; chunk = next++)
            (*body)(chunk, Chunk_Begin(count, chunks, chunk), Chunk_Begin(count, chunks, chunk + 1));
        insideChunks = was;
    }
};

// Threads started once and kept: starting threads for every call costs
// more than many a stage's work (their stacks and per-thread heaps are
// set up and torn down each time).
class threadPool {
public:
    // Runs the job on the calling thread and on up to `helpers` threads of
    // the pool; returns once no helper is inside it any more. A body that
    // throws ends the process, as it would on any of the other threads.
    void Run(chunkJob& job, int helpers) noexcept
    {
        std::lock_guard<std::mutex> oneAtATime(calls);
        {
            std::lock_guard<std::mutex> lock(mutex);
            Start_Threads(helpers);
            current = &job;
            seats = std::min(helpers, static_cast<int>(threads.size()));
        }
        wake.notify_all();
        job.Work();
        std::unique_lock<std::mutex> lock(mutex);
        seats = 0;  // every chunk is taken: no helper joins any more
        left.wait(lock, [this] { return active == 0; });
        current = nullptr;
    }

private:
    void Start_Threads(int wanted)
    {
        while (!noMoreThreads && static_cast<int>(threads.size()) < wanted) {
            try {
                threads.push_back(Start_Signal_Free_Thread([this] { Help(); }));
                threads.back().detach();
            } catch (const std::system_error&) {
                noMoreThreads = true;  // the calling thread and those running share the work
            }
        }
    }

    void Help()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return seats > 0; });
            --seats;
            ++active;
            chunkJob& job = *current;
            lock.unlock();
            job.Work();
            lock.lock();
            if (--active == 0)
                left.notify_all();
        }
    }

    std::mutex calls;  // held by the thread whose call runs
    std::mutex mutex;  // guards what follows
    std::condition_variable wake;
    std::condition_variable left;
    std::vector<std::thread> threads;
    bool noMoreThreads = false;
    chunkJob* current = nullptr;
    int seats = 0;   // helpers that may still join the current job
    int active = 0;  // helpers inside it
};

std::atomic<threadPool*> pool{nullptr};

// A child made by fork() has none of the pool's threads: it starts a pool
// of its own. The parent's stays reachable, as memory still in use.
threadPool* forsakenPool = nullptr;

void Forget_Pool_In_Child() { forsakenPool = pool.exchange(nullptr); }

threadPool& Pool()
{
    threadPool* existing = pool.load();
    if (existing != nullptr)
        return *existing;
    static const bool registered = pthread_atfork(nullptr, nullptr, Forget_Pool_In_Child) == 0;
    (void)registered;
    // Kept until the process ends; its threads never stop. A pool made at
    // the same time by another thread has started no thread yet.
    threadPool* made = new threadPool();
    if (!pool.compare_exchange_strong(existing, made)) {
        delete made;
        return *existing;
    }
    return *made;
}

}  // namespace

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

void Parallel_For(std::size_t count, int workers, const chunkBody& body)
{
    const int chunks = Chunk_Count(count, workers);
    if (chunks == 0)
        return;
    chunkJob job;
    job.body = &body;
    job.count = count;
    job.chunks = chunks;
    const int threadCount = std::min(chunks, std::max(workers, 1));
    if (threadCount == 1 || insideChunks) {
        job.Work();
        return;
    }
    Pool().Run(job, threadCount - 1);
}
