#ifndef KELVO_DECOMPRESS_HUFFMAN_CHECKS_H
#define KELVO_DECOMPRESS_HUFFMAN_CHECKS_H

#include <cstddef>
#include <cstdint>

// The refusals of the Huffman-coded layout that need no linearization
// table, each ending the run with its line:
//   a stream that begins ff 10 ff 50 (the high-efficiency codec)
//       "Unsupported NEF compression 34713 (high efficiency)"
//   bits other than 12 and 14   "Unsupported NEF sample size N bits"
//   an odd width W              "Unsupported NEF layout (odd width W)"
// in that order.
void Check_Huffman_Layout(const uint8_t* stream, size_t size, uint32_t width, int bits);

void Check_Huffman_Bits(int bits);

#endif
