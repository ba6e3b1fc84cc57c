#ifndef KELVO_CORE_PARALLEL_H
#define KELVO_CORE_PARALLEL_H

#include <cstddef>
#include <functional>

// Work cut into contiguous chunks that threads take as they become free.
// The cuts depend only on the count and the number of workers, so that a
// stage can make its results independent of which thread ran which chunk.

// How many chunks Parallel_For cuts [0, count) into for the given number
// of workers: 8 per worker, but never more than count (0 when count is 0).
int Chunk_Count(std::size_t count, int workers);

// Start of chunk `chunk` of [0, count) cut into `chunks` contiguous
// pieces whose sizes differ by at most one; chunk `chunks` starts at count.
std::size_t Chunk_Begin(std::size_t count, int chunks, int chunk);

// Calls body(chunk, begin, end) once for each of the Chunk_Count(count,
// workers) chunks of [0, count), on up to `workers` threads (the calling
// one among them), and returns when all chunks have finished. The chunks
// are taken in increasing order, each by a thread that runs it to its end,
// so a chunk may wait for one below it without risk of deadlock. The
// threads are kept between calls. When the system gives no more threads,
// the calling thread does the rest; a call made from inside a body runs
// all its chunks on the calling thread.
void Parallel_For(std::size_t count, int workers,
                  const std::function<void(int chunk, std::size_t begin, std::size_t end)>& body);

#endif
