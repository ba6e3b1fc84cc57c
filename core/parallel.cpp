#include "core/parallel.h"

#include "core/futex.h"
#include "core/signal_free_thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Waits until holds(value of `word`) is true: spinning first, as the
// stages of a pass follow one another within microseconds and a thread
// woken from sleep takes far longer than that to run again; then asleep
// on `word`, counted in `sleepers`.
template <class Holds>
void Spin_Then_Sleep(Holds holds, std::atomic<int>& word, std::atomic<int>& sleepers)
{
    constexpr std::chrono::microseconds Spin_For{200};
    const auto ready = [&] { return holds(word.load(std::memory_order_seq_cst)); };
    if (ready())
        return;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned tries = 1; !ready(); ++tries) {
        if (tries % 64 == 0 && std::chrono::steady_clock::now() - start >= Spin_For) {
            Futex_Sleep_Until(holds, word, sleepers);
            return;
        }
#if defined(__SSE2__)
        _mm_pause();
#endif
    }
}

// Threads started once and kept: starting threads for every call costs
// more than many a stage's work (their stacks and per-thread heaps are
// set up and torn down each time).
//
// A call publishes its job and a number of seats, and bumps `epoch`;
// helpers watching the epoch take a seat each. A helper counts itself in
// `active` before it tries for a seat and out when it leaves the job or
// finds no seat, so once the caller has taken the remaining seats away,
// `active` falling to zero means no helper is or will be inside the job.
class threadPool {
public:
    // Runs the job on the calling thread and on up to `helpers` threads of
    // the pool; returns once no helper is inside it any more. A body that
    // throws ends the process, as it would on any of the other threads.
    void Run(chunkJob& job, int helpers) noexcept
    {
        std::lock_guard<std::mutex> oneAtATime(calls);
        Start_Threads(helpers);
        current.store(&job, std::memory_order_relaxed);
        seats.store(std::min(helpers, static_cast<int>(threads.size())), std::memory_order_release);
        epoch.fetch_add(1, std::memory_order_seq_cst);
        if (sleepingHelpers.load(std::memory_order_seq_cst) > 0)
            Futex_Wake(epoch, helpers);
        job.Work();
        seats.store(0, std::memory_order_seq_cst);  // every chunk is taken: no helper joins any more
        Spin_Then_Sleep([](int helpersInside) { return helpersInside == 0; }, active, sleepingCallers);
    }

private:
    void Start_Threads(int wanted)
    {
        while (!noMoreThreads && static_cast<int>(threads.size()) < wanted) {
            try {
                // From the epoch before the job it is started for.
                const int before = epoch.load(std::memory_order_relaxed);
                threads.push_back(Start_Signal_Free_Thread([this, before] { Help(before); }));
                threads.back().detach();
            } catch (const std::system_error&) {
                noMoreThreads = true;  // the calling thread and those running share the work
            }
        }
    }

    void Help(int seen)
    {
        for (;;) {
            Spin_Then_Sleep([seen](int now) { return now != seen; }, epoch, sleepingHelpers);
            seen = epoch.load(std::memory_order_acquire);
            active.fetch_add(1, std::memory_order_seq_cst);
            int free = seats.load(std::memory_order_acquire);
            while (free > 0 && !seats.compare_exchange_weak(free, free - 1, std::memory_order_acq_rel))
                ;
            if (free > 0)
                current.load(std::memory_order_relaxed)->Work();
            if (active.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
                sleepingCallers.load(std::memory_order_seq_cst) > 0)
                Futex_Wake(active, 1);
        }
    }

    std::mutex calls;  // held by the thread whose call runs
    std::vector<std::thread> threads;
    bool noMoreThreads = false;
    std::atomic<chunkJob*> current{nullptr};
    std::atomic<int> epoch{0};   // bumped for every job
    std::atomic<int> seats{0};   // helpers that may still join the current job
    std::atomic<int> active{0};  // helpers inside it or trying for a seat
    std::atomic<int> sleepingHelpers{0};
    std::atomic<int> sleepingCallers{0};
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
