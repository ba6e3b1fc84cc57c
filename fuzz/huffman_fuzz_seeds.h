#ifndef KELVO_FUZZ_HUFFMAN_FUZZ_SEEDS_H
#define KELVO_FUZZ_HUFFMAN_FUZZ_SEEDS_H

#include <string>
#include <utility>
#include <vector>

// Seeds of the Huffman decompressor's target: each kind of table (lossless
// 12 and 14, interpolated curve with and without a split, a full table,
// the long skip, both byte orders) with a stream made by the tests'
// encoder, and a few inputs that must be refused or end early.
std::vector<std::pair<std::string, std::string>> Huffman_Fuzz_Seeds();

// Small compressed NEF files for the loader's target: each variant of the
// layout and table, a damaged stream and the high-efficiency signature.
std::vector<std::pair<std::string, std::string>> Huffman_Nef_Seeds();

#endif
