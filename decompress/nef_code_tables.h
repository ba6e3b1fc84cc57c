#ifndef KELVO_DECOMPRESS_NEF_CODE_TABLES_H
#define KELVO_DECOMPRESS_NEF_CODE_TABLES_H

#include "decompress/prefix_code.h"

// The six prefix codes of the Huffman-coded NEF layout. Each symbol s
// stands for a difference of s & 15 bits, of which s >> 4 are implied
// zeros (only the after-split codes have those).
enum class nefCodeTable {
    lossy12,
    lossyAfterSplit12,
    lossless12,
    lossy14,
    lossyAfterSplit14,
    lossless14,
};

const prefixCodeLengths& Nef_Code_Lengths(nefCodeTable table);

// The table for the sample size (12 or 14 bits): the lossless one, or the
// lossy one before or after the split row.
nefCodeTable Nef_Code_Table_For(int bits, bool lossless, bool afterSplit);

#endif
