/*
 * Ends the run through Fail for streams the decoder does not take, so that code after a call can
 * count on 12 or 14 bits.
 */
#include "decompress/huffman_checks.h"

#include "core/fail.h"

#include <string>

void Check_Huffman_Bits(int bits)
{
    if (bits != 12 && bits != 14)
        Fail("Unsupported NEF sample size " + std::to_string(bits) + " bits");
}

void Check_Huffman_Layout(const uint8_t* stream, size_t size, uint32_t width, int bits)
{
    static const uint8_t highEfficiency[4] = {0xff, 0x10, 0xff, 0x50};
    // The size test comes first, so a stream under four bytes is not read and goes on to the other
    // checks.
    if (size >= 4 && stream[0] == highEfficiency[0] && stream[1] == highEfficiency[1] &&
        stream[2] == highEfficiency[2] && stream[3] == highEfficiency[3])
        Fail("Unsupported NEF compression 34713 (high efficiency)");
    Check_Huffman_Bits(bits);
    if (width % 2 != 0)
        Fail("Unsupported NEF layout (odd width " + std::to_string(width) + ")");
}
