#ifndef KELVO_FUZZ_HUFFMAN_FUZZ_INPUT_H
#define KELVO_FUZZ_HUFFMAN_FUZZ_INPUT_H

// The input of the Huffman decompressor's fuzz target, so that the seeds
// and the target agree on it:
//
//   byte 0      flags: bit 0 set = 14 bits (else 12), bit 1 set = the
//               table is little-endian, bit 2 set = 16 bits (refused)
//   bytes 1-2   width, little-endian, taken modulo 513
//   bytes 3-4   height, little-endian, taken modulo 513
//   bytes 5-6   n, little-endian: the table's size
//   n bytes     the linearization table (fewer when the input ends)
//   the rest    the stream

#include <cstddef>
#include <cstdint>
#include <string>

struct huffmanFuzzInput {
    int bits = 12;
    bool littleEndianTable = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string table;
    std::string stream;
};

const uint32_t huffmanFuzzSizeLimit = 513;

huffmanFuzzInput Parse_Huffman_Fuzz_Input(const uint8_t* data, size_t size);
std::string Huffman_Fuzz_Bytes(const huffmanFuzzInput& input);

#endif
