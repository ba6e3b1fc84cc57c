/*
 * Turns sample values into a Huffman-coded bit stream and builds the linearization table that goes
 * with it. The coder first tabulates the cheapest symbol and extra bits for each difference; the
 * stream encoder then predicts each value, looks up the difference and hands code and extra bits
 * to the bit writer. Huffman_End_Bits repeats the same prediction but only adds up costs, so the
 * two loops must stay in step.
 */
#include "tests/support/huffman_encoder.h"

#include <stdexcept>

// Gathers bits in pending and moves them to bytes whenever eight are there. A count of 0 writes
// nothing, and bits of value above count are ignored.
void huffmanBitWriter::Put(uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        pending = pending << 1 | ((value >> i) & 1);
        if (++pendingBits == 8) {
            bytes.push_back(static_cast<char>(pending));
            pending = 0;
            pendingBits = 0;
        }
    }
    bitCount += static_cast<uint64_t>(count);
}

std::string huffmanBitWriter::Bytes() const
{
    // Padding goes into a copy, so writing can continue afterwards. Pending bits 101 come out as
    // 10100000.
    std::string all = bytes;
    if (pendingBits != 0)
        all.push_back(static_cast<char>(pending << (8 - pendingBits)));
    return all;
}

namespace {

// The difference of a symbol and its extra bits, written out from the rule
// for this writer: len = s & 15 bits of which shl = s >> 4 are implied
// zeros; the extra bits v stand for ((2v + 1) << shl) >> 1, which is the
// difference when its bit len - 1 is set and else lies 2^len (less 1
// when shl is 0) above it.
int32_t Difference_Of(uint8_t symbol, uint32_t v)
{
    const int len = symbol & 15, shl = symbol >> 4;
    if (len == 0)
        return 0;
    // Symbol 0x05 with v = 22 gives 22, and with v = 3 gives 3 - 31 = -28. Symbol 0x35 has two
    // extra bits: v = 2 gives 20, v = 1 gives 12 - 32 = -20.
    const int64_t d = ((2 * int64_t{v} + 1) << shl) >> 1;
    if (d >= (int64_t{1} << (len - 1)))
        return static_cast<int32_t>(d);
    return static_cast<int32_t>(d - ((int64_t{1} << len) - (shl == 0 ? 1 : 0)));
}

}  // namespace

huffmanDifferenceCoder::huffmanDifferenceCoder(nefCodeTable table)
    : choices(2 * range), codeOfSymbol(256, 0), lengthOfSymbol(256, 0)
{
    const prefixCodeLengths& lengths = Nef_Code_Lengths(table);
    uint32_t code = 0;
    size_t index = 0;
    for (int length = 1; length <= 16; ++length) {
        // Codes of one length are consecutive, and the shift after each length moves on to the
        // next. With two codes of length 2, these are 00 and 01, and the first of length 3 is 100.
        // A repeated symbol still uses up a code.
        for (int i = 0; i < lengths.counts[length - 1]; ++i, ++code, ++index) {
            const uint8_t symbol = lengths.symbols[index];
            // A symbol listed twice keeps its first (shorter) code.
            if (lengthOfSymbol[symbol] == 0) {
                lengthOfSymbol[symbol] = length;
                codeOfSymbol[symbol] = code;
            }
        }
        code <<= 1;
    }
    for (int symbol = 0; symbol < 256; ++symbol) {
        if (lengthOfSymbol[symbol] == 0)
            continue;
        const int extraBits = (symbol & 15) - (symbol >> 4);
        const int cost = lengthOfSymbol[symbol] + extraBits;
        // Tries every pattern of the extra bits. Without extra bits the loop runs once, with v =
        // 0.
        for (uint32_t v = 0; v < (uint32_t{1} << extraBits); ++v) {
            const int32_t d = Difference_Of(static_cast<uint8_t>(symbol), v);
            choice& slot = choices[d + range];
            // A code has at least one bit, so a real cost is never 0 and 0 can mark an empty slot.
            // On equal cost the lower symbol stays.
            if (slot.cost == 0 || cost < slot.cost)
                slot = choice{static_cast<uint8_t>(symbol), v, cost};
        }
    }
}

const huffmanDifferenceCoder::choice& huffmanDifferenceCoder::Choice(int32_t difference) const
{
    // Shared answer for differences outside the table; its cost of 0 reads as unreachable, so
    // callers need no range check of their own.
    static const choice none;
    if (difference < -range || difference >= range)
        return none;
    return choices[difference + range];
}

bool huffmanDifferenceCoder::Reachable(int32_t difference) const { return Choice(difference).cost != 0; }

int32_t huffmanDifferenceCoder::Nearest(int32_t difference) const
{
    // Searches outward from distance 0, so a reachable difference comes back unchanged.
    for (int32_t distance = 0; distance < 2 * range; ++distance) {
        if (Reachable(difference - distance))
            return difference - distance;
        if (Reachable(difference + distance))
            return difference + distance;
    }
    throw std::invalid_argument("no reachable difference");
}

void huffmanDifferenceCoder::Put(int32_t difference, huffmanBitWriter& out) const
{
    const choice& c = Choice(difference);
    if (c.cost == 0)
        throw std::invalid_argument("difference " + std::to_string(difference) + " is not reachable");
    Put_Symbol(c.symbol, c.extra, out);
}

void huffmanDifferenceCoder::Put_Symbol(uint8_t symbol, uint32_t extra, huffmanBitWriter& out) const
{
    if (lengthOfSymbol[symbol] == 0)
        throw std::invalid_argument("symbol not in the code");
    out.Put(codeOfSymbol[symbol], lengthOfSymbol[symbol]);
    // Only the low len - shl bits of extra are written; higher ones are dropped.
    out.Put(extra, (symbol & 15) - (symbol >> 4));
}

int huffmanDifferenceCoder::Cost(int32_t difference) const { return Choice(difference).cost; }

std::string Encode_Huffman_Stream(std::vector<uint16_t>& values, uint32_t width, uint32_t height,
                                  const huffmanStreamPlan& plan)
{
    // Columns are predicted in pairs, even from even and odd from odd, hence the even width.
    if (values.size() != static_cast<size_t>(width) * height || width % 2 != 0)
        throw std::invalid_argument("Encode_Huffman_Stream: width x height values, even width");
    const huffmanDifferenceCoder before(Nef_Code_Table_For(plan.bits, plan.lossless, false));
    const huffmanDifferenceCoder after(Nef_Code_Table_For(plan.bits, plan.lossless, true));
    // With a lossless plan or a splitRow of 0 the split lies at height, so the second coder is
    // never used.
    const uint32_t split = !plan.lossless && plan.splitRow != 0 ? plan.splitRow : height;
    int32_t vertical[2][2] = {{plan.seeds[0], plan.seeds[1]}, {plan.seeds[2], plan.seeds[3]}};
    int32_t horizontal[2] = {0, 0};
    huffmanBitWriter out;
    for (uint32_t row = 0; row < height; ++row) {
        const huffmanDifferenceCoder& coder = row < split ? before : after;
        for (uint32_t c = 0; c < width; ++c) {
            uint16_t& value = values[static_cast<size_t>(row) * width + c];
            // The first two columns are predicted from the row two above (or the seeds), later
            // ones from two columns to the left. With seed 0, a first value of 100 codes 100, and
            // 103 in column 2 then codes 3.
            int32_t& predictor = c < 2 ? vertical[row & 1][c] : horizontal[c & 1];
            const int32_t d = coder.Nearest(int32_t{value} - predictor);
            coder.Put(d, out);
            // Moves by the difference actually coded, not the one wanted, so a replaced value does
            // not shift the ones after it.
            predictor += d;
            if (c < 2)
                horizontal[c] = predictor;
            value = static_cast<uint16_t>(predictor);
        }
    }
    return out.Bytes();
}

std::vector<uint64_t> Huffman_End_Bits(const std::vector<uint16_t>& values, uint32_t width, uint32_t height,
                                       const huffmanStreamPlan& plan)
{
    const huffmanDifferenceCoder before(Nef_Code_Table_For(plan.bits, plan.lossless, false));
    const huffmanDifferenceCoder after(Nef_Code_Table_For(plan.bits, plan.lossless, true));
    const uint32_t split = !plan.lossless && plan.splitRow != 0 ? plan.splitRow : height;
    int32_t vertical[2][2] = {{plan.seeds[0], plan.seeds[1]}, {plan.seeds[2], plan.seeds[3]}};
    int32_t horizontal[2] = {0, 0};
    std::vector<uint64_t> ends;
    uint64_t bits = 0;
    for (uint32_t row = 0; row < height; ++row)
        for (uint32_t c = 0; c < width; ++c) {
            int32_t& predictor = c < 2 ? vertical[row & 1][c] : horizontal[c & 1];
            const int32_t value = values[static_cast<size_t>(row) * width + c];
            // An unreachable difference would add 0 bits, so the values must be those left by
            // Encode_Huffman_Stream under the same plan.
            bits += static_cast<uint64_t>((row < split ? before : after).Cost(value - predictor));
            predictor = value;
            if (c < 2)
                horizontal[c] = value;
            ends.push_back(bits);
        }
    return ends;
}

std::string Linearization_Table_Bytes(uint8_t v0, uint8_t v1, const uint16_t seeds[4],
                                      const std::vector<uint16_t>& curve, byteOrder order, bool withSplit,
                                      uint16_t splitRow)
{
    std::string bytes;
    auto put16 = [&bytes, order](uint32_t value) {
        const char high = static_cast<char>(value >> 8 & 0xff), low = static_cast<char>(value & 0xff);
        if (order == byteOrder::bigEndian) {
            bytes.push_back(high);
            bytes.push_back(low);
        } else {
            bytes.push_back(low);
            bytes.push_back(high);
        }
    };
    bytes.push_back(static_cast<char>(v0));
    bytes.push_back(static_cast<char>(v1));
    if (v0 == 0x49 || v1 == 0x58)
        bytes.append(2110, '\0');
    for (int i = 0; i < 4; ++i)
        put16(seeds[i]);
    put16(static_cast<uint32_t>(curve.size()));
    for (uint16_t value : curve)
        put16(value);
    if (withSplit) {
        // Version, seeds and csize take 12 bytes, so at most 275 curve values fit before offset
        // 562. A table with the 2110 zeros is already too long and throws.
        if (bytes.size() > 562)
            throw std::invalid_argument("curve reaches the split row's place");
        bytes.resize(562, '\0');
        put16(splitRow);
    }
    return bytes;
}
