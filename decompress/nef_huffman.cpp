#include "decompress/nef_huffman.h"

#include "decompress/bit_reader.h"
#include "decompress/difference_table.h"
#include "decompress/huffman_checks.h"
#include "decompress/nef_code_tables.h"

#include <algorithm>

namespace {

const differenceTable& Difference_Table(nefCodeTable which)
{
    static const differenceTable tables[] = {
        differenceTable(Nef_Code_Lengths(nefCodeTable::lossy12)),
        differenceTable(Nef_Code_Lengths(nefCodeTable::lossyAfterSplit12)),
        differenceTable(Nef_Code_Lengths(nefCodeTable::lossless12)),
        differenceTable(Nef_Code_Lengths(nefCodeTable::lossy14)),
        differenceTable(Nef_Code_Lengths(nefCodeTable::lossyAfterSplit14)),
        differenceTable(Nef_Code_Lengths(nefCodeTable::lossless14)),
    };
    return tables[static_cast<int>(which)];
}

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

struct predictors {
    uint16_t vertical[2][2];  // [row parity][column 0 or 1]
    uint16_t horizontal[2];   // [column parity]
};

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

template <bool withCurve>
huffmanOutcome Decode(const uint8_t* stream, size_t size, uint32_t width, uint32_t height, int bits,
                      const linearizationTable& table, const sampleMap<withCurve>& map, huffmanRowTarget& target)
{
    predictors p = {{{table.seeds[0], table.seeds[1]}, {table.seeds[2], table.seeds[3]}}, {0, 0}};
    const differenceTable& before = Difference_Table(Nef_Code_Table_For(bits, table.lossless, false));
    const differenceTable& after = Difference_Table(Nef_Code_Table_For(bits, table.lossless, true));
    const uint32_t split = table.splitRow != 0 && table.splitRow < height ? table.splitRow : height;
    const uint64_t streamBits = 8 * static_cast<uint64_t>(size);
    bitReader reader(stream, size);

    huffmanOutcome outcome;
    // An image without samples asks for no row: however many rows of no
    // width it declares, there is nothing to decode.
    if (width == 0 || height == 0) {
        outcome.complete = true;
        return outcome;
    }
    for (uint32_t row = 0; row < height; ++row) {
        const differenceTable& code = row < split ? before : after;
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
            outcome.decoded = static_cast<uint64_t>(row) * width + done;
            return outcome;
        }
        target.Row_Done(row);
    }
    outcome.decoded = static_cast<uint64_t>(width) * height;
    outcome.complete = true;
    return outcome;
}

// Rows decoded in place into one width x height array.
class wholeImage : public huffmanRowTarget {
public:
    wholeImage(uint16_t* samples, uint32_t width) : samples(samples), width(width) { }
    uint16_t* Row(uint32_t row) override { return samples + static_cast<uint64_t>(row) * width; }
    void Row_Done(uint32_t) override { }

private:
    uint16_t* samples;
    uint32_t width;
};

}  // namespace

huffmanOutcome Decompress_NEF_Huffman(const uint8_t* stream, size_t size, uint32_t width, uint32_t height, int bits,
                                      const linearizationTable& table, huffmanRowTarget& target)
{
    Check_Huffman_Layout(stream, size, width, bits);
    if (table.curve.empty()) {
        const sampleMap<false> map{nullptr, (uint32_t{1} << bits) - 1};
        return Decode(stream, size, width, height, bits, table, map, target);
    }
    const uint32_t last = static_cast<uint32_t>(std::min<size_t>(table.curve.size(), 16384)) - 1;
    const sampleMap<true> map{table.curve.data(), last};
    return Decode(stream, size, width, height, bits, table, map, target);
}

huffmanOutcome Decompress_NEF_Huffman(const uint8_t* stream, size_t size, uint32_t width, uint32_t height, int bits,
                                      const linearizationTable& table, uint16_t* samples)
{
    wholeImage target(samples, width);
    const huffmanOutcome outcome = Decompress_NEF_Huffman(stream, size, width, height, bits, table, target);
    const uint64_t total = static_cast<uint64_t>(width) * height;
    if (!outcome.complete)
        std::fill(samples + outcome.decoded, samples + total, uint16_t{0});
    return outcome;
}
