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

// Decodes one difference (code and extra bits) with one look-up of the
// next indexBits bits: where the code and its extra bits fit in them, the
// entry holds the difference itself; otherwise it holds the symbol and
// the extra bits are read after it.
class differenceTable {
public:
    static constexpr int indexBits = 12;

    // The code must be complete, with codes of at most indexBits bits and
    // no symbol of more implied zeros than bits (std::logic_error).
    explicit differenceTable(const prefixCodeLengths& lengths);

    // The most bits one difference can take: a code and its extra bits.
    int Max_Bits() const { return maxBits; }

    // Needs Max_Bits() available bits in the reader.
    int32_t Decode(bitReader& bits) const
    {
        const uint32_t entry = entries[bits.Peek(indexBits)];
        bits.Skip(static_cast<int>(entry & lengthMask));
        if (__builtin_expect((entry & symbolOnly) == 0, 1))
            return static_cast<int16_t>(entry >> 16);
        const uint32_t symbol = (entry >> 8) & 0xff;
        return Nef_Difference(symbol, bits.Take(static_cast<int>((symbol & 15) - (symbol >> 4))));
    }

private:
    // Entry: bits 0-5 the bits to consume; bit 6 set when only the code
    // is resolved, its symbol in bits 8-15; else the difference in bits
    // 16-31 (two's complement).
    static constexpr uint32_t lengthMask = 63;
    static constexpr uint32_t symbolOnly = 64;

    std::vector<uint32_t> entries;
    int maxBits = 0;
};

#endif
