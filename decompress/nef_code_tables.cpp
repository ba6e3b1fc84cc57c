/*
 * Holds the prefix codes for 12 and 14 bit streams and picks one by sample size, losslessness and
 * side of the split row. Nef_Code_Table_For gives the choice, Nef_Code_Lengths the constant data
 * behind it, returned by reference without a copy.
 */
#include "decompress/nef_code_tables.h"

namespace {

// Counts of codes of length 1 to 16, then the symbols in code order.
const prefixCodeLengths lossy12 = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0},
                                   // The last code (ten 1 bits) comes without a symbol of its own; it
                                   // decodes as 0x00, a difference of 0.
                                   {5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0}};
// Symbol 0x5a means len 10 with 5 implied zeros, so only 5 extra bits follow its 3-bit code. The
// repeated 12 fills the last code, since differenceTable refuses an incomplete one.
const prefixCodeLengths lossyAfterSplit12 = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0},
                                             {0x39, 0x5a, 0x38, 0x27, 0x16, 5, 4, 3, 2, 1, 0, 11, 12, 12}};
const prefixCodeLengths lossless12 = {{0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                      {5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12}};
const prefixCodeLengths lossy14 = {{0, 1, 4, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0},
                                   {5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12, 13, 14}};
// The longest difference is an 11-bit code with 14 extra bits, 25 in all, so a refill's 56 bits
// cover two.
const prefixCodeLengths lossyAfterSplit14 = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0},
                                             {8, 0x5c, 0x4b, 0x3a, 0x29, 7, 6, 5, 4, 3, 2, 1, 0, 13, 14}};
const prefixCodeLengths lossless14 = {{0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0},
                                      {7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14}};

}  // namespace

const prefixCodeLengths& Nef_Code_Lengths(nefCodeTable table)
{
    switch (table) {
    case nefCodeTable::lossy12:
        return lossy12;
    case nefCodeTable::lossyAfterSplit12:
        return lossyAfterSplit12;
    case nefCodeTable::lossless12:
        return lossless12;
    case nefCodeTable::lossy14:
        return lossy14;
    case nefCodeTable::lossyAfterSplit14:
        return lossyAfterSplit14;
    case nefCodeTable::lossless14:
        break;
    }
    return lossless14;
}

nefCodeTable Nef_Code_Table_For(int bits, bool lossless, bool afterSplit)
{
    // Sizes other than 14 get the 12-bit tables, so bits must be checked beforehand. Lossless is
    // tested first, which makes afterSplit irrelevant there.
    if (bits == 14)
        return lossless  ? nefCodeTable::lossless14
            : afterSplit ? nefCodeTable::lossyAfterSplit14
                         : nefCodeTable::lossy14;
    return lossless ? nefCodeTable::lossless12 : afterSplit ? nefCodeTable::lossyAfterSplit12 : nefCodeTable::lossy12;
}
