#ifndef KELVO_DECOMPRESS_DIFFERENCE_TABLE_H
#define KELVO_DECOMPRESS_DIFFERENCE_TABLE_H

#include "decompress/bit_reader.h"
#include "decompress/prefix_code.h"

#include <cstdint>
#include <vector>

// The difference a symbol and its extra bits stand for. The symbol gives
// len = s & 15 and shl = s >> 4; the len - shl extra bits v give
//   d = ((2v + 1) << shl) >> 1, less 2^len (- 1 when shl is 0) when bit
//   len - 1 of d is 0; d = 0 when len is 0.
// With shl = 0 this is JPEG's rule; shl > 0 quantises the difference.
inline int32_t Nef_Difference(uint32_t symbol, uint32_t extra)
{
    const int len = symbol & 15, shl = symbol >> 4;
    if (len == 0)
        return 0;
    int32_t d = static_cast<int32_t>(((2 * extra + 1) << shl) >> 1);
    if ((d & (int32_t{1} << (len - 1))) == 0)
        d -= (int32_t{1} << len) - (shl == 0 ? 1 : 0);
    return d;
}

// Decodes one difference, code and extra bits, with one look-up of the
// next IndexBits bits. Where the code and its extra bits fit in them, the
// look-up gives the bits to consume and the difference itself; otherwise
// the code's length and symbol, and the extra bits are read after it.
// Lengths and differences sit in two small tables so that the fast case
// is a handful of instructions.
template <int IndexBits>
class basicDifferenceTable {
public:
    static constexpr int indexBits = IndexBits;

    // The code must be complete, with codes of at most indexBits bits and
    // no symbol of more implied zeros than bits (std::logic_error).
    explicit basicDifferenceTable(const prefixCodeLengths& codeLengths);

    // The most bits one difference can take: a code and its extra bits.
    int Max_Bits() const { return maxBits; }

    // The largest number that divides the bits of every difference: codes
    // start only at bits that many apart (the after-split codes take an
    // even number of bits each).
    int Step() const { return step; }

    // Needs Max_Bits() available bits in the reader.
    int32_t Decode(bitReader& bits) const { return Finish(Look_Up(bits.Window()), bits); }

    // The two halves of Decode, for a caller that looks up the next
    // difference before the reader is refilled: the look-up for a window
    // whose first indexBits bits are the stream's...
    static uint32_t Look_Up(uint64_t window) { return static_cast<uint32_t>(window >> (64 - indexBits)); }

    // ...and the difference, consuming its bits (Max_Bits() available).
    int32_t Finish(uint32_t index, bitReader& bits) const
    {
        const uint32_t length = lengths[index];
        if (__builtin_expect(length < symbolOnly, 1)) {
            bits.Skip(static_cast<int>(length));
            return differences[index];
        }
        bits.Skip(static_cast<int>(length - symbolOnly));
        const uint32_t symbol = static_cast<uint16_t>(differences[index]);
        return Nef_Difference(symbol, bits.Take(static_cast<int>((symbol & 15) - (symbol >> 4))));
    }

private:
    // lengths[i]: the bits of code and extra bits; or, with symbolOnly
    // added, of the code alone, whose symbol is then differences[i].
    static constexpr uint32_t symbolOnly = 128;

    std::vector<uint8_t> lengths;
    std::vector<int16_t> differences;
    int maxBits = 0;
    int step = 0;
};

// The table for codes of at most 12 bits, small enough to stay in the
// nearest cache beside everything else a decoder touches.
using differenceTable = basicDifferenceTable<12>;

// The same code looked up 14 bits at a time: four times the size, but
// where many a code with its extra bits takes 13 or 14 bits (noisy
// pictures), it decodes those in one look-up too, and the branch between
// the two cases is rarely mispredicted.
using wideDifferenceTable = basicDifferenceTable<14>;

#endif
