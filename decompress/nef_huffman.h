#ifndef KELVO_DECOMPRESS_NEF_HUFFMAN_H
#define KELVO_DECOMPRESS_NEF_HUFFMAN_H

#include "decompress/linearization_table.h"

#include <cstddef>
#include <cstdint>

// Decompresses the Huffman-coded NEF layout: one bit stream, MSB first,
// without byte stuffing or alignment between rows, of one prefix-coded
// difference per sample. Each sample is predicted from the one two
// columns to its left, the first two of a row from the first two of the
// row two above (the seeds stand for rows -2 and -1). The predictor wraps
// at 16 bits; read as a signed number and clamped to the curve's domain,
// it is the stream value, and the curve turns it into the sample.

struct huffmanOutcome {
    uint64_t decoded = 0;   // samples decoded, in storage order
    bool complete = false;  // every sample's bits lay inside the stream
};

// Where decoded rows go: each row's width samples are decoded into the
// place Row gives, and Row_Done says the row is there.
class huffmanRowTarget {
public:
    virtual uint16_t* Row(uint32_t row) = 0;
    virtual void Row_Done(uint32_t row) = 0;

protected:
    ~huffmanRowTarget() = default;
};

// Decodes width x height samples, row by row into the target. The table
// must have been read for the same bits. A sample counts as decoded only
// when all its bits lie inside the stream's `size` bytes; when the stream
// ends before the last sample, the row it ends in is completed with 0 and
// handed over, and no later row is asked for; an image of no samples (a
// width or height of 0) asks for none at all. Refuses, ending the run,
// what Check_Huffman_Layout refuses.
huffmanOutcome Decompress_NEF_Huffman(const uint8_t* stream, size_t size, uint32_t width, uint32_t height, int bits,
                                      const linearizationTable& table, huffmanRowTarget& target);

// The same into one array of width x height samples, row-major; the
// samples after an early end are all 0.
huffmanOutcome Decompress_NEF_Huffman(const uint8_t* stream, size_t size, uint32_t width, uint32_t height, int bits,
                                      const linearizationTable& table, uint16_t* samples);

#endif
