// The 12-bit unpacker: three bytes to two doubled samples, whole groups
// only, never past either end.

#include "decompress/packed12.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table below. The length of expected is also the count that Unpack_12Bit has to
// return.
struct unpackCase {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t sampleRoom;              // samples the destination may take
    std::vector<int16_t> expected;  // the samples written, doubled
};

class unpackTest : public ::testing::TestWithParam<unpackCase> { };

// A group short of a byte yields nothing, but room that ends inside a group still takes that
// group's first sample: six bytes with room for 3 give three samples.
TEST_P(unpackTest, WritesOnlyWholeGroupsWithinBothBounds)
{
    const unpackCase& c = GetParam();
    // Doubled 12-bit samples are even and lie in 0 to 8190, so -7 cannot be mistaken for one.
    const int16_t sentinel = -7;
    // The call is told of sampleRoom only; the four extra elements catch a write just past it
    // inside memory the vector owns.
    std::vector<int16_t> out(c.sampleRoom + 4, sentinel);
    size_t written = Unpack_12Bit(c.bytes.data(), c.bytes.size(), out.data(), c.sampleRoom);
    // The first loop indexes both vectors up to written, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(written, c.expected.size());
    for (size_t i = 0; i < written; ++i)
        EXPECT_EQ(out[i], c.expected[i]) << "sample " << i;
    for (size_t i = written; i < out.size(); ++i)
        EXPECT_EQ(out[i], sentinel) << "sample " << i << " was touched";
}

// 0xABC * 2 = 0x1578, 0xDEF * 2 = 0x1BDE, 0xFFF * 2 = 8190.
INSTANTIATE_TEST_SUITE_P(
    Groups, unpackTest,
    ::testing::Values(
        unpackCase{"ABCDEF", {0xAB, 0xCD, 0xEF}, 2, {0x1578, 0x1BDE}},
        unpackCase{"AllOnes", {0xFF, 0xFF, 0xFF}, 2, {8190, 8190}}, unpackCase{"Zeros", {0, 0, 0}, 2, {0, 0}},
        unpackCase{"HighNibbleOnly", {0x00, 0xF0, 0x00}, 2, {30, 0}},
        unpackCase{"LowNibbleOnly", {0x00, 0x0F, 0x00}, 2, {0, 0xF00 * 2}},
        unpackCase{"TwoGroups", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 4, {0x123 * 2, 0x456 * 2, 0x789 * 2, 0xABC * 2}},
        unpackCase{"IncompleteGroupSkipped", {0xAB, 0xCD, 0xEF, 0x12, 0x34}, 4, {0x1578, 0x1BDE}},
        unpackCase{"OneByteOnly", {0xAB}, 4, {}}, unpackCase{"NoBytes", {}, 4, {}},
        unpackCase{"RoomEndsInsideAGroup", {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56}, 3, {0x1578, 0x1BDE, 0x123 * 2}},
        unpackCase{"RoomOfOne", {0xAB, 0xCD, 0xEF}, 1, {0x1578}}, unpackCase{"NoRoom", {0xAB, 0xCD, 0xEF}, 0, {}},
        unpackCase{"MoreBytesThanRoom", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, {0x010 * 2, 0x203 * 2}}),
    [](const ::testing::TestParamInfo<unpackCase>& info) { return std::string(info.param.name); });

TEST(unpackTest, LongRunMatchesTheFormula)
{
    std::vector<uint8_t> bytes(3 * 1001);
    // 37 is odd, so 256 steps in a row give each byte value once. The first group is 11, 48, 85
    // and unpacks to (11 * 16 + 3) * 2 = 358 and (0 * 256 + 85) * 2 = 170.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<int16_t> out(2002);
    ASSERT_EQ(Unpack_12Bit(bytes.data(), bytes.size(), out.data(), out.size()), out.size());
    for (size_t g = 0; g < 1001; ++g) {
        unsigned b0 = bytes[3 * g], b1 = bytes[3 * g + 1], b2 = bytes[3 * g + 2];
        EXPECT_EQ(out[2 * g], static_cast<int16_t>((b0 * 16 + (b1 >> 4)) * 2));
        EXPECT_EQ(out[2 * g + 1], static_cast<int16_t>(((b1 & 15) * 256 + b2) * 2));
    }
}

}  // namespace
