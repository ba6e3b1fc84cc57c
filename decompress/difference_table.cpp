#include "decompress/difference_table.h"

#include <algorithm>
#include <stdexcept>

differenceTable::differenceTable(const prefixCodeLengths& lengths)
{
    const prefixCode code(lengths);
    if (!code.Complete() || code.Max_Length() > indexBits)
        throw std::logic_error("difference table: the code must be complete and at most 12 bits long");
    entries.resize(size_t{1} << indexBits);
    for (uint32_t bits = 0; bits < entries.size(); ++bits) {
        const prefixCode::entry found = code.Look_Up(bits >> (indexBits - code.Max_Length()));
        const int len = found.symbol & 15, shl = found.symbol >> 4;
        if (shl > len)
            throw std::logic_error("difference table: a symbol implies more zeros than it has bits");
        const int extra = len - shl, total = found.length + extra;
        maxBits = std::max(maxBits, total);
        if (total <= indexBits) {
            const uint32_t v = (bits >> (indexBits - total)) & ((uint32_t{1} << extra) - 1);
            const uint16_t d = static_cast<uint16_t>(Nef_Difference(found.symbol, v));
            entries[bits] = static_cast<uint32_t>(total) | uint32_t{d} << 16;
        } else {
            entries[bits] = found.length | symbolOnly | uint32_t{found.symbol} << 8;
        }
    }
}
