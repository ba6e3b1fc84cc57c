// Prefix codes from code-length counts: the six codes of the Huffman NEF
// layout against their code lists, the look-up table against a slow
// canonical decoder written here, and the builder's refusals.

#include "decompress/bit_reader.h"
#include "decompress/difference_table.h"
#include "decompress/nef_code_tables.h"
#include "decompress/prefix_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct codeListCase {
    const char* name;
    nefCodeTable table;
    // "bits→symbol" pairs, as the format lists each code.
    const char* codes;
};

// The complete code lists of the six codes.
const codeListCase codeLists[] = {
    {"Lossy12", nefCodeTable::lossy12,
     "00 05 010 04 011 03 100 06 101 02 110 07 1110 01 11110 00 111110 08 1111110 09 11111110 0b 111111110 0a "
     "1111111110 0c 1111111111 00"},
    {"LossyAfterSplit12", nefCodeTable::lossyAfterSplit12,
     "00 39 010 5a 011 38 100 27 101 16 110 05 1110 04 11110 03 111110 02 1111110 01 11111110 00 111111110 0b "
     "1111111110 0c 1111111111 0c"},
    {"Lossless12", nefCodeTable::lossless12,
     "00 05 010 04 011 06 100 03 101 07 1100 02 1101 08 11100 01 11101 09 11110 00 111110 0a 1111110 0b 1111111 0c"},
    {"Lossy14", nefCodeTable::lossy14,
     "00 05 010 06 011 04 100 07 101 08 1100 03 1101 09 1110 02 11110 01 111110 00 1111110 0a 11111110 0b "
     "111111110 0c 1111111110 0d 1111111111 0e"},
    {"LossyAfterSplit14", nefCodeTable::lossyAfterSplit14,
     "00 08 010 5c 011 4b 100 3a 101 29 110 07 1110 06 11110 05 111110 04 1111110 03 11111110 02 111111110 01 "
     "1111111110 00 11111111110 0d 11111111111 0e"},
    {"Lossless14", nefCodeTable::lossless14,
     "00 07 010 06 011 08 100 05 101 09 1100 04 1101 0a 11100 03 11101 0b 111100 0c 111101 02 111110 00 1111110 01 "
     "11111110 0d 11111111 0e"},
};

class nefCodeListTest : public ::testing::TestWithParam<codeListCase> { };

TEST_P(nefCodeListTest, EveryCodeLooksUpToItsSymbol)
{
    const prefixCode code(Nef_Code_Lengths(GetParam().table));
    EXPECT_TRUE(code.Complete());
    std::istringstream list(GetParam().codes);
    std::string bits, symbol;
    uint64_t covered = 0;
    int longest = 0;
    while (list >> bits >> symbol) {
        const int length = static_cast<int>(bits.size());
        longest = std::max(longest, length);
        ASSERT_LE(length, code.Max_Length());
        const uint32_t prefix = static_cast<uint32_t>(std::stoul(bits, nullptr, 2));
        const uint32_t span = uint32_t{1} << (code.Max_Length() - length);
        for (uint32_t rest = 0; rest < span; ++rest) {
            const prefixCode::entry e = code.Look_Up(prefix << (code.Max_Length() - length) | rest);
            ASSERT_EQ(e.length, length) << bits;
            ASSERT_EQ(e.symbol, std::stoul(symbol, nullptr, 16)) << bits;
        }
        covered += span;
    }
    EXPECT_EQ(longest, code.Max_Length());
    EXPECT_EQ(covered, uint64_t{1} << code.Max_Length());  // the list is the whole code
}

INSTANTIATE_TEST_SUITE_P(SixCodes, nefCodeListTest, ::testing::ValuesIn(codeLists),
                         [](const ::testing::TestParamInfo<codeListCase>& info) { return info.param.name; });

TEST(prefixCodeTest, ShorterCodesComeFirstAndUnusedPatternsHaveNoCode)
{
    // One code of length 2 and two of length 3: 00, 010, 011; 1xx unused.
    prefixCodeLengths lengths{{0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {7, 8, 9}};
    const prefixCode code(lengths);
    EXPECT_EQ(code.Max_Length(), 3);
    EXPECT_FALSE(code.Complete());
    const int lengthsOf[8] = {2, 2, 3, 3, 0, 0, 0, 0};
    const int symbolsOf[8] = {7, 7, 8, 9, 0, 0, 0, 0};
    for (uint32_t bits = 0; bits < 8; ++bits) {
        EXPECT_EQ(code.Look_Up(bits).length, lengthsOf[bits]) << bits;
        if (lengthsOf[bits] != 0) {
            EXPECT_EQ(code.Look_Up(bits).symbol, symbolsOf[bits]) << bits;
        }
    }
}

TEST(prefixCodeTest, RefusesLengthsThatAreNoPrefixCode)
{
    // Three codes of one bit.
    EXPECT_THROW(prefixCode(prefixCodeLengths{{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3}}),
                 std::logic_error);
    // Two codes, one symbol.
    EXPECT_THROW(prefixCode(prefixCodeLengths{{0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1}}),
                 std::logic_error);
    // An incomplete code cannot decode every stream.
    EXPECT_THROW(differenceTable(prefixCodeLengths{{0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3}}),
                 std::logic_error);
}

struct differenceCase {
    uint8_t symbol;
    uint32_t extra;
    int32_t difference;
};

// Worked out from the rule: len = s & 15, shl = s >> 4, d = ((2v + 1) <<
// shl) >> 1, less 2^len (- 1 when shl = 0) when bit len - 1 of d is 0.
TEST(nefDifferenceTest, SymbolAndExtraBitsGiveTheDifference)
{
    const differenceCase cases[] = {
        {0x00, 0, 0},                                                                // no bits
        {0x03, 0b110, 6},      {0x03, 0b001, -6},                                    // JPEG: top bit 1 positive
        {0x01, 1, 1},          {0x01, 0, -1},                                        //
        {0x0e, 0x3fff, 16383}, {0x0e, 0, -16383},                                    // 14 bits, the widest
        {0x39, 0, -508},       {0x39, 31, -260},  {0x39, 32, 260}, {0x39, 63, 508},  // 8v + 4 (- 512)
        {0x16, 0, -63},        {0x16, 15, -33},   {0x16, 16, 33},  {0x16, 31, 63},   // odd, 33 to 63
        {0x5a, 0, -1008},      {0x5a, 31, 1008},   // len 10, 5 implied zeros: 32v + 16
        {0x5c, 0, -4080},      {0x5c, 127, 4080},  // len 12, shl 5, 7 bits
    };
    for (const differenceCase& c : cases)
        EXPECT_EQ(Nef_Difference(c.symbol, c.extra), c.difference)
            << "symbol " << int{c.symbol} << " extra " << c.extra;
}

// A slow decoder written from the counts alone: bits one at a time,
// walking the canonical codes length by length.
class slowDecoder {
public:
    slowDecoder(const prefixCodeLengths& lengths, const std::vector<uint8_t>& bytes)
        : lengths(lengths), bytes(bytes) { }

    uint32_t Bit()
    {
        const uint32_t bit = position / 8 < bytes.size() ? (bytes[position / 8] >> (7 - position % 8)) & 1 : 0;
        ++position;
        return bit;
    }

    int32_t Difference()
    {
        uint32_t code = 0, first = 0;
        size_t index = 0;
        for (int length = 1; length <= 16; ++length) {
            code = code << 1 | Bit();
            const uint32_t count = lengths.counts[length - 1];
            if (code - first < count) {
                const uint8_t symbol = lengths.symbols[index + (code - first)];
                const int len = symbol & 15, shl = symbol >> 4;
                uint32_t v = 0;
                for (int k = 0; k < len - shl; ++k)
                    v = v << 1 | Bit();
                if (len == 0)
                    return 0;
                // The extra bits and the implied zeros, then a one bit:
                // the top bit tells the sign, as in JPEG.
                int32_t d = static_cast<int32_t>(((v << 1) | 1) << shl) / 2;
                if (d < (1 << (len - 1)))
                    d = d - (1 << len) + (shl == 0 ? 1 : 0);
                return d;
            }
            index += count;
            first = (first + count) << 1;
        }
        throw std::runtime_error("no code");
    }

    uint64_t position = 0;

private:
    const prefixCodeLengths& lengths;
    const std::vector<uint8_t>& bytes;
};

class lookUpAgainstSlowTest : public ::testing::TestWithParam<codeListCase> { };

// Random bytes decode to random codes of every length (each code is
// complete); the table's decoding, and the wide table's, must agree with
// the slow one on every difference and every bit consumed.
TEST_P(lookUpAgainstSlowTest, DecodesRandomStreamsAsTheSlowDecoderDoes)
{
    const prefixCodeLengths& lengths = Nef_Code_Lengths(GetParam().table);
    const differenceTable table(lengths);
    const wideDifferenceTable wide(lengths);
    std::vector<uint8_t> bytes(40000);
    uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(GetParam().table);
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<uint8_t>(state >> 24);
    }
    slowDecoder slow(lengths, bytes);
    bitReader reader(bytes.data(), bytes.size());
    bitReader wideReader(bytes.data(), bytes.size());
    int decoded = 0;
    while (slow.position + 32 < 8 * bytes.size()) {
        reader.Refill();
        wideReader.Refill();
        const int32_t expected = slow.Difference();
        ASSERT_EQ(table.Decode(reader), expected) << "difference " << decoded;
        ASSERT_EQ(reader.Consumed(), slow.position) << "difference " << decoded;
        ASSERT_EQ(wide.Decode(wideReader), expected) << "wide, difference " << decoded;
        ASSERT_EQ(wideReader.Consumed(), slow.position) << "wide, difference " << decoded;
        ++decoded;
    }
    EXPECT_GT(decoded, 20000);
    EXPECT_EQ(wide.Max_Bits(), table.Max_Bits());
    EXPECT_EQ(wide.Step(), table.Step());
}

INSTANTIATE_TEST_SUITE_P(SixCodes, lookUpAgainstSlowTest, ::testing::ValuesIn(codeLists),
                         [](const ::testing::TestParamInfo<codeListCase>& info) { return info.param.name; });

TEST(differenceTableTest, LongestCodeAndExtraBits)
{
    // 11-bit code of symbol 0x0e (14 bits) after the 14-bit split; 8-bit
    // code of 0x0e in the 14-bit lossless code; 10 + 12 for 12-bit lossy.
    EXPECT_EQ(differenceTable(Nef_Code_Lengths(nefCodeTable::lossyAfterSplit14)).Max_Bits(), 25);
    EXPECT_EQ(differenceTable(Nef_Code_Lengths(nefCodeTable::lossless14)).Max_Bits(), 22);
    EXPECT_EQ(differenceTable(Nef_Code_Lengths(nefCodeTable::lossy12)).Max_Bits(), 22);
}

}  // namespace
