#ifndef KELVO_DECOMPRESS_NEF_HUFFMAN_PARALLEL_H
#define KELVO_DECOMPRESS_NEF_HUFFMAN_PARALLEL_H

#include "decompress/linearization_table.h"
#include "decompress/nef_huffman.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The Huffman-coded layout decoded on several threads, to exactly the
// samples of Decompress_NEF_Huffman.
//
// A prefix-coded stream cannot be cut where codes begin, but a decoder
// started at any bit soon falls onto the true boundaries, and from the
// first it shares with the true decoding on it decodes the same codes. So
// the stream is cut into pieces, one thread decodes each from its first
// bit, keeping the differences and the positions where its first codes
// begin; the decoding of a piece then runs on past its end until it meets
// one of those positions of the next piece, from where the next piece's
// work is the true one. Code counts summed in order give each piece its
// first sample; the four running sums of the predictors are then added up
// row by row, on all threads again. A piece that is never met, or whose
// room ran out, is decoded by the join itself; when that grows beyond an
// eighth of the part, the part is decoded on one thread instead: the same
// samples, in at most about twice the time.

// Bytes of the stream that arrive while it is decoded: each thread asks
// for the bytes it is about to read, so that reading the stream spreads
// over the threads with the decoding instead of coming before it.
class huffmanStreamLoader {
public:
    // Returns once bytes [begin, end) of the stream are in place; safe to
    // call from several threads at once.
    virtual void Load(uint64_t begin, uint64_t end) = 0;

protected:
    ~huffmanStreamLoader() = default;
};

struct huffmanParallelPlan {
    int workers = 1;                // 1: the one-thread decoding as it stands
    size_t pieceBytes = 64 * 1024;  // the least bytes of stream a piece gets
    // nullptr: all the stream's bytes are in place from the start.
    huffmanStreamLoader* loader = nullptr;
};

// What the decoding did, for tests and measurements.
struct huffmanParallelReport {
    int pieces = 0;                  // pieces of the last part decoded on several threads
    int extended = 0;                // parts whose first pieces stopped short of their end
    bool oneThread = false;          // some part was decoded on one thread
    int carried = 0;                 // pieces the join decoded past, never meeting them
    int outOfRoom = 0;               // pieces whose room ran out, finished by the join
    std::vector<uint64_t> syncBits;  // per piece met: its bits before the meeting point
};

// Where decoded rows go, from several threads at once, each row once.
class huffmanRows {
public:
    // The place row `row` is decoded into: `scratch` (width samples the
    // calling thread holds until Row_Done) or one of the target's own.
    virtual uint16_t* Row(uint32_t row, uint16_t* scratch) = 0;
    // The row is there, at `samples` (what Row gave).
    virtual void Row_Done(uint32_t row, const uint16_t* samples) = 0;

protected:
    ~huffmanRows() = default;
};

// As Decompress_NEF_Huffman, on up to plan.workers threads; the rows are
// handed over in no set order, but the outcome, the samples and the rows
// handed over (up to the one the stream ends in) are the same.
huffmanOutcome Decompress_NEF_Huffman_Parallel(const uint8_t* stream, size_t size, uint32_t width, uint32_t height,
                                               int bits, const linearizationTable& table,
                                               const huffmanParallelPlan& plan, huffmanRows& rows,
                                               huffmanParallelReport* report = nullptr);

// The same into one width x height array; the samples after an early end
// are all 0.
huffmanOutcome Decompress_NEF_Huffman_Parallel(const uint8_t* stream, size_t size, uint32_t width, uint32_t height,
                                               int bits, const linearizationTable& table,
                                               const huffmanParallelPlan& plan, uint16_t* samples,
                                               huffmanParallelReport* report = nullptr);

// The most the decoding holds beside the stream and the rows' target, for
// a stream of `streamBytes` bytes: the differences, the recorded
// positions, the predictors of each row and a row per thread.
uint64_t Huffman_Parallel_Working_Bytes(uint32_t width, uint32_t height, uint64_t streamBytes,
                                        const huffmanParallelPlan& plan);

#endif
