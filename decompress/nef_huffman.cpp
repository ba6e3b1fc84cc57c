/*
 * Decodes Huffman-coded NEF samples on the calling thread and holds the code tables that decoding
 * uses. The row-target overload checks the layout, picks a sample map for the linearization table
 * and runs the decoding loop; the array overload wraps its buffer as such a target and clears what
 * an early end leaves. Tables are built on first use and then shared by later callers.
 */
#include "decompress/nef_huffman.h"

#include "decompress/huffman_checks.h"
#include "decompress/huffman_rows.h"

#include <algorithm>
#include <memory>
#include <mutex>

const differenceTable& Difference_Table(nefCodeTable which)
{
    // The enumerator's value is the index, so the entries must stay in the enumeration's order.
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

const wideDifferenceTable& Wide_Difference_Table(nefCodeTable which)
{
    // Each wide table is built at the first request for it. Simultaneous first callers wait for
    // the one building it, and if building throws, the flag stays unset and the next call tries
    // again.
    static std::once_flag built[6];
    static std::unique_ptr<const wideDifferenceTable> tables[6];
    const int index = static_cast<int>(which);
    std::call_once(built[index],
                   [&] { tables[index] = std::make_unique<const wideDifferenceTable>(Nef_Code_Lengths(which)); });
    return *tables[index];
}

namespace {

template <bool withCurve>
huffmanOutcome Decode(const uint8_t* stream, size_t size, uint32_t width, uint32_t height, int bits,
                      const linearizationTable& table, const sampleMap<withCurve>& map, huffmanRowTarget& target)
{
    huffmanStart s = Start_Of(bits, table, height);
    const uint64_t streamBits = 8 * static_cast<uint64_t>(size);
    bitReader reader(stream, size);

    huffmanOutcome outcome;
    // An image without samples asks for no row: however many rows of no
    // width it declares, there is nothing to decode.
    if (width == 0 || height == 0) {
        outcome.complete = true;
        return outcome;
    }
    outcome.decoded = Decode_Rows(reader, streamBits, s.before, s.p, 0, s.split, width, map, target);
    // The second code goes on with the same reader and predictors, so it may start only when the
    // rows above the split are whole: with a split at row 10 and width 100, after exactly 1000
    // samples.
    if (outcome.decoded == static_cast<uint64_t>(s.split) * width)
        outcome.decoded += Decode_Rows(reader, streamBits, s.after, s.p, s.split, height, width, map, target);
    outcome.complete = outcome.decoded == static_cast<uint64_t>(width) * height;
    return outcome;
}

// Rows decoded in place into one width x height array.
class wholeImage : public huffmanRowTarget {
public:
    wholeImage(uint16_t* samples, uint32_t width) : samples(samples), width(width) { }
    // Widened before multiplying, since row times width can pass 32 bits.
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
    return With_Sample_Map(
        table, bits, [&](const auto& map) { return Decode(stream, size, width, height, bits, table, map, target); });
}

huffmanOutcome Decompress_NEF_Huffman(const uint8_t* stream, size_t size, uint32_t width, uint32_t height, int bits,
                                      const linearizationTable& table, uint16_t* samples)
{
    wholeImage target(samples, width);
    const huffmanOutcome outcome = Decompress_NEF_Huffman(stream, size, width, height, bits, table, target);
    const uint64_t total = static_cast<uint64_t>(width) * height;
    // Covers both the broken row's tail and the rows never asked for: at 6 x 4 with 15 decoded,
    // samples 15 to 23 become 0.
    if (!outcome.complete)
        std::fill(samples + outcome.decoded, samples + total, uint16_t{0});
    return outcome;
}
