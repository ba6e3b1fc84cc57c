/*
 * Precomputes, for each possible run of index bits, the finished difference or, when its extra
 * bits do not fit, the bare symbol for Finish to complete.
 */
#include "decompress/difference_table.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

template <int IndexBits>
basicDifferenceTable<IndexBits>::basicDifferenceTable(const prefixCodeLengths& codeLengths)
{
    const prefixCode code(codeLengths);
    // The 12-bit limit keeps the shift in the look-up below from going negative at either table
    // width.
    if (!code.Complete() || code.Max_Length() > 12)
        throw std::logic_error("difference table: the code must be complete and at most 12 bits long");
    lengths.resize(size_t{1} << indexBits);
    differences.resize(size_t{1} << indexBits);
    for (uint32_t bits = 0; bits < lengths.size(); ++bits) {
        const prefixCode::entry found = code.Look_Up(bits >> (indexBits - code.Max_Length()));
        const int len = found.symbol & 15, shl = found.symbol >> 4;
        if (shl > len)
            throw std::logic_error("difference table: a symbol implies more zeros than it has bits");
        const int extra = len - shl, total = found.length + extra;
        maxBits = std::max(maxBits, total);
        // gcd(0, total) is total, so the first entry replaces the initial 0.
        step = std::gcd(step, total);
        if (total <= indexBits) {
            // With 12 index bits, a 3-bit code and 4 extra bits, total is 7: shift by 5, mask with
            // 15.
            const uint32_t v = (bits >> (indexBits - total)) & ((uint32_t{1} << extra) - 1);
            lengths[bits] = static_cast<uint8_t>(total);
            differences[bits] = static_cast<int16_t>(Nef_Difference(found.symbol, v));
        } else {
            // At most 12 + 128 = 140, which fits a byte; finished entries stay below 128.
            lengths[bits] = static_cast<uint8_t>(found.length + symbolOnly);
            differences[bits] = found.symbol;
        }
    }
}

template class basicDifferenceTable<12>;
template class basicDifferenceTable<14>;
