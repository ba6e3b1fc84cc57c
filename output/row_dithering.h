#ifndef KELVO_OUTPUT_ROW_DITHERING_H
#define KELVO_OUTPUT_ROW_DITHERING_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "output/dither_kernels.h"

// Steps of a row pair between two hand-overs to the pair below it.
constexpr int Dither_Segment_Steps = 256;

// Dithers the rows of an image in order into bytes (3 per pixel), two at
// a time, the last one alone when the count is odd, carrying the shares
// from one call to the next.
//
// With several workers the pairs of a call run at once as a wavefront:
// the workers claim the pairs in increasing order, and each pair runs its
// steps in segments of segmentSteps, publishing its progress after each
// and waiting (spinning a while, then yielding, then asleep), before
// each, until the pair above has run the steps that write the shares the
// segment reads (Dither_Outgoing_Lag further on). A
// pair waits only for pairs claimed before it, which are running or done,
// so the wavefront cannot stall whatever the number of threads. The
// segments of each pair end Dither_Outgoing_Lag steps before those of the
// pair above, so that a pair can follow one segment behind. Each pair's
// carried shares go to a row of a ring that holds one per pair in flight;
// the bytes, the same as one worker's, to rows of its worker's own (the
// kernels write a byte past a row's last pixel) and then to the image.
class rowDitherer {
public:
    rowDitherer(int width, ditherKernel kernel, int workers, int segmentSteps = Dither_Segment_Steps);

    // Dithers the next `count` rows, from `data` (rows of 3 * width
    // doubles) into `out` (rows of 3 * width bytes).
    void Rows(const double* data, int count, unsigned char* out);

    // The steps a pair has run, and the threads asleep waiting for more,
    // on a cache line of their own.
    struct alignas(64) pairProgress {
        std::atomic<int> steps{0};
        std::atomic<int> sleepers{0};
    };

private:
    int16_t* Shares_Row(std::size_t pair);
    void Rows_Here(const double* data, int count, unsigned char* out);
    void Rows_In_Wavefront(const double* data, int count, unsigned char* out, int pairs);

    const int width;
    const std::size_t rowLength;  // values of a row of doubles, and bytes of a row of bytes
    const ditherKernel kernel;
    const int workers;
    const int segmentSteps;
    const std::size_t errorLength;
    const std::size_t ringRows;
    std::vector<int16_t> errors;      // ringRows rows; pair n reads row n mod ringRows
    std::vector<unsigned char> rows;  // two byte rows per worker
    std::unique_ptr<pairProgress[]> progress;
    int progressCapacity = 0;
    std::size_t pairsDone = 0;  // by earlier calls
};

#endif
