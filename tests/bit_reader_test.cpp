// The bit reader: most significant bit first, refilled a word at a time,
// zeros past the end of its range, and a count of what it consumed.

#include "decompress/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Bit i of the bytes, the first bit the most significant of byte 0; 0
// past the end.
uint32_t Bit_At(const std::vector<uint8_t>& bytes, uint64_t i)
{
    if (i / 8 >= bytes.size())
        return 0;
    return (bytes[i / 8] >> (7 - i % 8)) & 1;
}

uint32_t Bits_At(const std::vector<uint8_t>& bytes, uint64_t first, int count)
{
    uint32_t value = 0;
    for (int k = 0; k < count; ++k)
        value = value << 1 | Bit_At(bytes, first + k);
    return value;
}

TEST(bitReaderTest, ReadsMostSignificantBitFirst)
{
    const std::vector<uint8_t> bytes = {0xA5, 0x3C, 0xFF, 0x01};
    bitReader reader(bytes.data(), bytes.size());
    reader.Refill();
    EXPECT_EQ(reader.Take(1), 1u);       // 1
    EXPECT_EQ(reader.Take(3), 0x2u);     // 010
    EXPECT_EQ(reader.Take(8), 0x53u);    // 0101 0011
    EXPECT_EQ(reader.Peek(4), 0xCu);     // 1100, not consumed
    EXPECT_EQ(reader.Take(12), 0xCFFu);  // 1100 1111 1111
    EXPECT_EQ(reader.Take(0), 0u);
    EXPECT_EQ(reader.Take(8), 0x01u);
    EXPECT_EQ(reader.Consumed(), 32u);
    EXPECT_FALSE(reader.Overran());
}

TEST(bitReaderTest, ReadsZerosPastTheEndAndRemembersIt)
{
    const std::vector<uint8_t> bytes = {0xFF, 0xFF};
    bitReader reader(bytes.data(), bytes.size());
    reader.Refill();
    EXPECT_EQ(reader.Take(16), 0xFFFFu);
    EXPECT_FALSE(reader.Overran());
    EXPECT_EQ(reader.Take(20), 0u);
    EXPECT_EQ(reader.Consumed(), 36u);
    EXPECT_TRUE(reader.Overran());
    reader.Refill();
    EXPECT_EQ(reader.Take(32), 0u);
    EXPECT_EQ(reader.Consumed(), 68u);
}

TEST(bitReaderTest, EmptyRangeGivesOnlyZeros)
{
    bitReader reader(nullptr, 0);
    reader.Refill();
    EXPECT_EQ(reader.Peek(32), 0u);
    EXPECT_FALSE(reader.Overran());
    reader.Skip(1);
    EXPECT_TRUE(reader.Overran());
}

// Reads of every width from 0 to 25 bits, refilled before each, over a
// range long enough to use the word-wide refill and ending in the
// byte-wise one, agree with a bit-by-bit reading of the same bytes.
TEST(bitReaderTest, AgreesWithABitByBitReadingAcrossBothRefills)
{
    std::vector<uint8_t> bytes(301);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    bitReader reader(bytes.data(), bytes.size());
    uint64_t position = 0;
    int width = 0;
    while (position < 8 * bytes.size() + 64) {
        reader.Refill();
        ASSERT_EQ(reader.Take(width), Bits_At(bytes, position, width)) << "at bit " << position;
        position += static_cast<uint64_t>(width);
        ASSERT_EQ(reader.Consumed(), position);
        ASSERT_EQ(reader.Overran(), position > 8 * bytes.size());
        width = (width + 7) % 26;
    }
}

TEST(bitReaderTest, BytesUnloadedShrinkAsRefillsLoad)
{
    const std::vector<uint8_t> bytes(40, 0x55);
    bitReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.Bytes_Unloaded(), 40u);
    reader.Refill();
    EXPECT_EQ(reader.Bytes_Unloaded(), 33u);  // 7 whole bytes: 56 bits
    reader.Skip(20);
    reader.Refill();
    EXPECT_EQ(reader.Bytes_Unloaded(), 30u);  // 36 bits left, 3 bytes more
}

}  // namespace
