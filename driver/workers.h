#ifndef KELVO_DRIVER_WORKERS_H
#define KELVO_DRIVER_WORKERS_H

#include <cstddef>
#include <functional>

// The threads of a run. Every stage that uses them splits its work so that
// the results, and the order of everything it prints, do not depend on the
// number of workers.

// The number of workers a run uses: one per CPU the process may run on
// (its affinity mask, limited by a CPU quota of its control group), at
// least 1.
int Worker_Count();

// How many chunks Parallel_For cuts [0, count) into for the given number
// of workers: 8 per worker, but never more than count (0 when count is 0).
int Chunk_Count(std::size_t count, int workers);

// Start of chunk `chunk` of [0, count) cut into `chunks` contiguous
// pieces whose sizes differ by at most one; chunk `chunks` starts at count.
std::size_t Chunk_Begin(std::size_t count, int chunks, int chunk);

// Calls body(chunk, begin, end) once for each of the Chunk_Count(count,
// workers) chunks of [0, count), in no particular order, on up to
// `workers` threads (the calling one among them) that take the next chunk
// as they become free, and returns when all chunks have finished. When
// the system gives no more threads, the calling thread does the rest.
void Parallel_For(std::size_t count, int workers,
                  const std::function<void(int chunk, std::size_t begin, std::size_t end)>& body);

#endif
