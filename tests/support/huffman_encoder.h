#ifndef KELVO_TESTS_SUPPORT_HUFFMAN_ENCODER_H
#define KELVO_TESTS_SUPPORT_HUFFMAN_ENCODER_H

// Writes Huffman-coded NEF streams and linearization tables, so that tests
// can make compressed files of any values. The encoder works from the
// code-length tables alone: it assigns the canonical codes itself and, for
// each difference, spends the fewest bits that reproduce it exactly.

#include "decompress/linearization_table.h"
#include "decompress/nef_code_tables.h"

#include <cstdint>
#include <string>
#include <vector>

// Bits appended most significant first; the last byte is padded with 0.
class huffmanBitWriter {
public:
    void Put(uint32_t value, int count);
    uint64_t Bit_Count() const { return bitCount; }
    std::string Bytes() const;

private:
    std::string bytes;
    uint32_t pending = 0;
    int pendingBits = 0;
    uint64_t bitCount = 0;
};

// One of the six codes, ready to write differences.
class huffmanDifferenceCoder {
public:
    explicit huffmanDifferenceCoder(nefCodeTable table);

    // True when some symbol and extra bits give exactly `difference`.
    bool Reachable(int32_t difference) const;
    // The reachable difference nearest to `difference` (the smaller one
    // of two equally near).
    int32_t Nearest(int32_t difference) const;
    // Code and extra bits of a reachable difference (std::invalid_argument
    // when it is not).
    void Put(int32_t difference, huffmanBitWriter& out) const;
    // Writes the code of `symbol` and `extra` as its extra bits, unchecked:
    // for streams that no well-behaved writer would make.
    void Put_Symbol(uint8_t symbol, uint32_t extra, huffmanBitWriter& out) const;
    // Bits a reachable difference takes.
    int Cost(int32_t difference) const;

private:
    struct choice {
        uint8_t symbol = 0;
        uint32_t extra = 0;
        int cost = 0;  // 0: unreachable
    };
    static const int32_t range = 1 << 16;  // differences -range ... range - 1
    const choice& Choice(int32_t difference) const;

    std::vector<choice> choices;         // by difference + range
    std::vector<uint32_t> codeOfSymbol;  // 256 entries, by symbol
    std::vector<int> lengthOfSymbol;     // 0: symbol not in the code
};

struct huffmanStreamPlan {
    int bits = 14;
    bool lossless = true;
    uint16_t seeds[4] = {0, 0, 0, 0};
    uint32_t splitRow = 0;  // lossy: rows from here on use the after-split code
};

// Encodes width x height stream values (the predictor values the decoder
// is to reach, 0 ... 16383) as the decoder predicts them. Where the code
// cannot reach a difference (after the split row, whose code quantises
// them, or from a seed too far from the first values), the value is
// replaced by the nearest the stream can reach, in `values` too.
std::string Encode_Huffman_Stream(std::vector<uint16_t>& values, uint32_t width, uint32_t height,
                                  const huffmanStreamPlan& plan);

// Where each value's bits end in the stream Encode_Huffman_Stream makes
// of them (values as coded): the bit position after value i.
std::vector<uint64_t> Huffman_End_Bits(const std::vector<uint16_t>& values, uint32_t width, uint32_t height,
                                       const huffmanStreamPlan& plan);

// The bytes of a linearization table: version, seeds, csize and curve
// values, in the given order; with `withSplit` padded to 564 bytes and the
// split row at offset 562. Versions with v0 0x49 or v1 0x58 get their 2110
// bytes of zeros after the version.
std::string Linearization_Table_Bytes(uint8_t v0, uint8_t v1, const uint16_t seeds[4],
                                      const std::vector<uint16_t>& curve, byteOrder order, bool withSplit = false,
                                      uint16_t splitRow = 0);

#endif
