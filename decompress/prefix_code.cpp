/*
 * Expands per-length code counts into a flat table indexed by the next maxLength bits, so decoding
 * needs one look-up instead of a walk bit by bit.
 */
#include "decompress/prefix_code.h"

#include <stdexcept>

prefixCode::prefixCode(const prefixCodeLengths& lengths)
{
    size_t codes = 0;
    for (int length = 1; length <= 16; ++length)
        if (lengths.counts[length - 1] != 0) {
            maxLength = length;
            codes += lengths.counts[length - 1];
        }
    if (codes != lengths.symbols.size())
        throw std::logic_error("prefix code: symbol count differs from code count");

    // Patterns that no code begins keep length 0, which is how a look-up reports an invalid code.
    table.assign(size_t{1} << maxLength, entry{0, 0});
    uint32_t code = 0;
    size_t symbol = 0;
    for (int length = 1; length <= maxLength; ++length) {
        for (int i = 0; i < lengths.counts[length - 1]; ++i, ++code, ++symbol) {
            if (code >= (uint32_t{1} << length))
                throw std::logic_error("prefix code: more codes than the lengths allow");
            // Every pattern of maxLength bits that starts with this code.
            const uint32_t first = code << (maxLength - length);
            // With maxLength 4, the 2-bit code 10 fills entries 8 to 11.
            const uint32_t span = uint32_t{1} << (maxLength - length);
            for (uint32_t bits = first; bits < first + span; ++bits)
                table[bits] = entry{static_cast<uint8_t>(length), lengths.symbols[symbol]};
        }
        code <<= 1;
    }
    // The last pass shifted code once more, hence the + 1: lengths 1, 2, 2 end at 8 = 1 << 3.
    complete = maxLength > 0 && code == (uint32_t{1} << (maxLength + 1));
}
