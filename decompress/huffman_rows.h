#ifndef KELVO_DECOMPRESS_HUFFMAN_ROWS_H
#define KELVO_DECOMPRESS_HUFFMAN_ROWS_H

// The pieces of the Huffman NEF decoder that the one-thread and the
// many-thread decoding share: the code tables, the predictors, the map
// from stream value to sample and the row-by-row decoding itself.

#include "decompress/bit_reader.h"
#include "decompress/difference_table.h"
#include "decompress/nef_code_tables.h"
#include "decompress/nef_huffman.h"

#include <algorithm>
#include <cstdint>

// The difference table of one of the six codes, built once.
const differenceTable& Difference_Table(nefCodeTable which);

// Its wide form, built once when first asked for, by one thread while any
// other asking waits.
const wideDifferenceTable& Wide_Difference_Table(nefCodeTable which);

// Stream value to sample: the predictor read as a signed 16-bit number,
// clamped to 0 ... last, then through the curve when there is one. Only
// damaged streams leave the range (last is below 0x8000), so that case is
// a branch that well-formed files never take.
template <bool withCurve>
struct sampleMap {
    const uint16_t* curve;
    uint32_t last;

    uint16_t operator()(uint16_t predictor) const
    {
        uint32_t x = predictor;
        if (__builtin_expect(x > last, 0))
            x = x >= 0x8000 ? 0 : last;
        return withCurve ? curve[x] : static_cast<uint16_t>(x);
    }
};

// Four running sums: the first two columns from the row two above, the
// rest from two columns to the left. A difference adds modulo 2^16, and
// the clamp of sampleMap is never fed back, so any grouping of the sums
// gives the same samples.
struct predictors {
    uint16_t vertical[2][2];  // [row parity][column 0 or 1]
    uint16_t horizontal[2];   // [column parity]
};

// What a decoding of `height` rows starts from: the predictors seeded by
// the table, the code above the split row and the one from it on, and
// that row (height when the code never changes).
struct huffmanStart {
    predictors p;
    const differenceTable& before;
    const differenceTable& after;
    uint32_t split;
    nefCodeTable beforeCode;  // the codes of the two, for their wide tables
    nefCodeTable afterCode;
};

inline huffmanStart Start_Of(int bits, const linearizationTable& table, uint32_t height)
{
    const nefCodeTable before = Nef_Code_Table_For(bits, table.lossless, false);
    const nefCodeTable after = Nef_Code_Table_For(bits, table.lossless, true);
    return {{{{table.seeds[0], table.seeds[1]}, {table.seeds[2], table.seeds[3]}}, {0, 0}},
            Difference_Table(before),
            Difference_Table(after),
            table.splitRow != 0 && table.splitRow < height ? table.splitRow : height,
            before,
            after};
}

inline uint16_t Add(uint16_t predictor, int32_t difference) { return static_cast<uint16_t>(predictor + difference); }

// A row whose every bit, at the most a difference can take, lies well
// inside the stream: no check per sample. One refill gives at least 56
// bits, enough for two differences. The first difference of each pair is
// looked up before the refill whenever the window already holds its
// index bits, so that the refill stays off the chain of look-ups.
template <bool withCurve>
void Decode_Row_Fast(bitReader& bits, const differenceTable& code, predictors& p, uint32_t row, uint32_t width,
                     const sampleMap<withCurve>& map, uint16_t* line)
{
    uint16_t* vertical = p.vertical[row & 1];
    bits.Refill_Unchecked();
    uint16_t h0 = vertical[0] = Add(vertical[0], code.Decode(bits));
    uint16_t h1 = vertical[1] = Add(vertical[1], code.Decode(bits));
    line[0] = map(h0);
    line[1] = map(h1);
    for (uint16_t *out = line + 2, *end = line + width; out < end; out += 2) {
        uint32_t index = differenceTable::Look_Up(bits.Window());
        const bool early = bits.Available() >= differenceTable::indexBits;
        bits.Refill_Unchecked();
        if (__builtin_expect(!early, 0)) {
            index = differenceTable::Look_Up(bits.Window());
            // A branch, not a conditional move, which would put the
            // refill back on the chain.
            __asm__ volatile("" : "+r"(index));
        }
        h0 = Add(h0, code.Finish(index, bits));
        out[0] = map(h0);
        h1 = Add(h1, code.Decode(bits));
        out[1] = map(h1);
    }
    p.horizontal[0] = h0;
    p.horizontal[1] = h1;
}

// A row near the end of the stream: each sample is checked to lie inside.
// Returns the number of samples of the row decoded.
template <bool withCurve>
uint32_t Decode_Row_Careful(bitReader& bits, const differenceTable& code, predictors& p, uint32_t row, uint32_t width,
                            uint64_t streamBits, const sampleMap<withCurve>& map, uint16_t* line)
{
    for (uint32_t c = 0; c < width; ++c) {
        bits.Refill();
        const int32_t d = code.Decode(bits);
        if (bits.Consumed() > streamBits)
            return c;
        uint16_t& h = p.horizontal[c & 1];
        if (c < 2)
            h = p.vertical[row & 1][c] = Add(p.vertical[row & 1][c], d);
        else
            h = Add(h, d);
        line[c] = map(h);
    }
    return width;
}

// Decodes rows [firstRow, endRow) of `width` samples with one code, from
// where the reader stands, into the target; `streamBits` counts the bits
// of the reader's range. Returns the samples decoded; fewer than the rows
// hold when the stream ends, and then the row it ends in has been handed
// over completed with 0 and no later row has been asked for.
template <bool withCurve>
uint64_t Decode_Rows(bitReader& reader, uint64_t streamBits, const differenceTable& code, predictors& p,
                     uint32_t firstRow, uint32_t endRow, uint32_t width, const sampleMap<withCurve>& map,
                     huffmanRowTarget& target)
{
    for (uint32_t row = firstRow; row < endRow; ++row) {
        uint16_t* line = target.Row(row);
        // The row's bits at their most, and the 8 bytes a refill loads.
        const uint64_t rowBytes = (static_cast<uint64_t>(width) * code.Max_Bits() + 7) / 8 + 16;
        if (reader.Bytes_Unloaded() >= rowBytes) {
            Decode_Row_Fast(reader, code, p, row, width, map, line);
            target.Row_Done(row);
            continue;
        }
        const uint32_t done = Decode_Row_Careful(reader, code, p, row, width, streamBits, map, line);
        if (done < width) {
            std::fill(line + done, line + width, uint16_t{0});
            target.Row_Done(row);
            return static_cast<uint64_t>(row - firstRow) * width + done;
        }
        target.Row_Done(row);
    }
    return static_cast<uint64_t>(endRow - firstRow) * width;
}

// Calls decode(map) with the map of the table: through its curve, or the
// plain clamp to the sample size without one.
template <class Decode>
huffmanOutcome With_Sample_Map(const linearizationTable& table, int bits, Decode decode)
{
    if (table.curve.empty())
        return decode(sampleMap<false>{nullptr, (uint32_t{1} << bits) - 1});
    const uint32_t last = static_cast<uint32_t>(std::min<size_t>(table.curve.size(), 16384)) - 1;
    return decode(sampleMap<true>{table.curve.data(), last});
}

#endif
