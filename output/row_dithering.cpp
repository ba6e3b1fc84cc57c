#include "output/row_dithering.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/futex.h"
#include "core/parallel.h"

namespace {

// Waits until the pair's progress reaches `steps`: spinning for a while
// first, as the pair above is usually less than a segment away; then
// giving the processor up between looks; then asleep until the pair above
// publishes more, so that where there are more threads than processors
// (a busy machine) the waiting threads leave them to the ones they wait
// for, which may be waiting for a processor.
void Wait_For(rowDitherer::pairProgress& progress, int steps)
{
    constexpr std::chrono::microseconds Spin_For{50};
    constexpr std::chrono::microseconds Yield_For{2000};
    const auto ready = [&] { return progress.steps.load(std::memory_order_acquire) >= steps; };
    if (ready())
        return;
    const auto start = std::chrono::steady_clock::now();
    bool spinning = true;
    for (unsigned tries = 1; !ready(); ++tries) {
        if (tries % 16 == 0) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if (waited >= Yield_For)
                break;
            spinning = waited < Spin_For;
        }
        if (spinning) {
#if defined(__SSE2__)
            _mm_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
    Futex_Sleep_Until([steps](int done) { return done >= steps; }, progress.steps, progress.sleepers);
}

// Publishes the steps a pair has run, waking the threads asleep on it.
void Publish(rowDitherer::pairProgress& progress, int steps)
{
    progress.steps.store(steps, std::memory_order_seq_cst);
    if (progress.sleepers.load(std::memory_order_seq_cst) > 0)
        Futex_Wake(progress.steps, INT_MAX);
}

}  // namespace

rowDitherer::rowDitherer(int width, ditherKernel kernel, int workers, int segmentSteps)
    : width(width), rowLength(3 * static_cast<std::size_t>(width)), kernel(kernel), workers(std::max(workers, 1)),
      segmentSteps(std::max(segmentSteps, 1)), errorLength(Dither_Error_Row_Length(width)),
      // A pair finishes only after the one above it, so when a worker
      // claims a pair, the pair a worker count above it is done: a row
      // more than the workers, and a pair's outgoing row is always free.
      ringRows(static_cast<std::size_t>(this->workers + 1)), errors(ringRows * errorLength, 0)
{
}

int16_t* rowDitherer::Shares_Row(std::size_t pair) { return errors.data() + pair % ringRows * errorLength + 4; }

void rowDitherer::Rows(const double* data, int count, unsigned char* out)
{
    if (count <= 0)
        return;
    const int pairs = (count + 1) / 2;
    // Where a pair is no longer than a segment, each pair would wait for
    // the whole of the one above: no gain.
    if (workers > 1 && pairs > 1 && Dither_Step_Count(width, true) > segmentSteps)
        Rows_In_Wavefront(data, count, out, pairs);
    else
        Rows_Here(data, count, out);
    pairsDone += static_cast<std::size_t>(pairs);
}

void rowDitherer::Rows_Here(const double* data, int count, unsigned char* out)
{
    if (rows.size() < 2 * Dither_Byte_Row_Length(width))
        rows.resize(2 * Dither_Byte_Row_Length(width));
    unsigned char* upperBytes = rows.data();
    unsigned char* lowerBytes = upperBytes + Dither_Byte_Row_Length(width);
    const bool prefetch = width <= segmentSteps;
    for (int row = 0; row < count; row += 2, data += 2 * rowLength) {
        const std::size_t pair = pairsDone + static_cast<std::size_t>(row / 2);
        const double* lower = count - row >= 2 ? data + rowLength : nullptr;
        // Short rows: the next pair's values, written by other workers a
        // moment ago, are fetched while this pair is dithered instead of
        // waited for.
        if (prefetch && count - row >= 4) {
            const char* next = reinterpret_cast<const char*>(data + 2 * rowLength);
            for (std::size_t line = 0; line < 2 * rowLength * sizeof(double); line += 64)
                __builtin_prefetch(next + line);
        }
        int16_t* outgoing = Shares_Row(pair + 1);
        // The outgoing row is all zero beyond what the kernel writes.
        std::fill(outgoing - 4, outgoing - 4 + errorLength, int16_t{0});
        Dither_Whole_Rows(kernel, ditherRows{data, lower, width, Shares_Row(pair), outgoing, upperBytes, lowerBytes});
        std::memcpy(out + static_cast<std::size_t>(row) * rowLength, upperBytes, rowLength);
        if (lower != nullptr)
            std::memcpy(out + static_cast<std::size_t>(row + 1) * rowLength, lowerBytes, rowLength);
    }
}

void rowDitherer::Rows_In_Wavefront(const double* data, int count, unsigned char* out, int pairs)
{
    const int threads = std::min(workers, pairs);
    const std::size_t byteRow = Dither_Byte_Row_Length(width);
    if (rows.size() < 2 * byteRow * static_cast<std::size_t>(threads))
        rows.resize(2 * byteRow * static_cast<std::size_t>(threads));
    if (progressCapacity < pairs) {
        progress.reset(new pairProgress[static_cast<std::size_t>(pairs)]);
        progressCapacity = pairs;
    }
    for (int pair = 0; pair < pairs; ++pair) {
        progress[pair].steps.store(0, std::memory_order_relaxed);
        progress[pair].sleepers.store(0, std::memory_order_relaxed);
    }
    const int ring = static_cast<int>(ringRows);
    const int pairSteps = Dither_Step_Count(width, true);
    std::atomic<int> claimed{0};

    // Each chunk is a worker that claims pairs until none is left.
    Parallel_For(static_cast<std::size_t>(threads), threads, [&](int chunk, std::size_t, std::size_t) {
        unsigned char* const upperBytes = rows.data() + 2 * byteRow * static_cast<std::size_t>(chunk);
        unsigned char* const lowerBytes = upperBytes + byteRow;
        for (int pair = claimed.fetch_add(1); pair < pairs; pair = claimed.fetch_add(1)) {
            const int y = 2 * pair;
            const double* upper = data + 2 * static_cast<std::size_t>(pair) * rowLength;
            const double* lower = count - y >= 2 ? upper + rowLength : nullptr;
            const std::size_t number = pairsDone + static_cast<std::size_t>(pair);
            // The outgoing row was last read by the pair ringRows - 1 above
            // (done, as said; the pairs of earlier calls all are).
            if (pair + 1 - ring >= 0)
                Wait_For(progress[pair + 1 - ring], pairSteps);
            int16_t* outgoing = Shares_Row(number + 1);
            std::fill(outgoing - 4, outgoing - 4 + errorLength, int16_t{0});
            const ditherRows rowsOfPair{upper, lower, width, Shares_Row(number), outgoing, upperBytes, lowerBytes};

            // Segment ends at steps congruent to -lag * pair modulo the
            // segment length.
            const int steps = Dither_Step_Count(width, lower != nullptr);
            const int offset = (segmentSteps - pair % segmentSteps * Dither_Outgoing_Lag % segmentSteps) % segmentSteps;
            ditherPairState state;
            for (int begin = 0, next = offset > 0 ? offset : segmentSteps; begin < steps; next += segmentSteps) {
                const int stop = std::min(next, steps);
                if (pair > 0)
                    Wait_For(progress[pair - 1], std::min(stop + Dither_Outgoing_Lag, pairSteps));
                kernel(rowsOfPair, state, begin, stop);
                begin = stop;
                Publish(progress[pair], begin);
            }
            std::memcpy(out + static_cast<std::size_t>(y) * rowLength, upperBytes, rowLength);
            if (lower != nullptr)
                std::memcpy(out + static_cast<std::size_t>(y + 1) * rowLength, lowerBytes, rowLength);
        }
    });
}
