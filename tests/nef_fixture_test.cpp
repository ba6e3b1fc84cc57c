// The fixture writer that other tests, benchmarks and tools build their
// files with: its bytes are checked by hand here, independently of the
// reader.

#include "tests/support/nef_writer.h"
#include "tests/support/tiff_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(tiffBuilderTest, HeaderInBothOrders)
{
    tiffBuilder little(tiffOrder::II);
    little.Add_Directory();
    EXPECT_EQ(little.Build(), Bytes_Of({0x49, 0x49, 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    tiffBuilder big(tiffOrder::MM);
    big.Add_Directory();
    EXPECT_EQ(big.Build(), Bytes_Of({0x4D, 0x4D, 0, 0x2A, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}));
}

TEST(tiffBuilderTest, EntriesInlineAndOutOfLine)
{
    tiffBuilder builder(tiffOrder::MM);
    int directory = builder.Add_Directory();
    builder.Add_Entry(directory, Entry(0x0100, tiffType::SHORT, {5, 7}));
    builder.Add_Entry(directory, Entry(0x0111, tiffType::LONG, {1, 2}));
    builder.Add_Entry(directory, Entry_Field(0x0112, 13, 0xFFFFFFFF, 0xDEADBEEF));
    std::string expected =
        Bytes_Of({0x4D, 0x4D, 0, 0x2A, 0,    0,    0,    8,    0,    3,               // three entries at 8
                  0x01, 0x00, 0, 3,    0,    0,    0,    2,    0,    5,    0,    7,   // inline
                  0x01, 0x11, 0, 4,    0,    0,    0,    2,    0,    0,    0,    50,  // at 8 + 2 + 36 + 4
                  0x01, 0x12, 0, 13,   0xFF, 0xFF, 0xFF, 0xFF, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0,  // no next directory
                  0,    0,    0, 1,    0,    0,    0,    2});
    EXPECT_EQ(builder.Build(), expected);
}

TEST(tiffBuilderTest, OffsetsAreResolvedAndEven)
{
    tiffBuilder builder(tiffOrder::II);
    int first = builder.Add_Directory();
    int second = builder.Add_Directory();
    int blob = builder.Add_Blob("abc");
    int other = builder.Add_Blob("xy");
    builder.Add_Entry(first, Entry(1, tiffType::LONG, {tiffValue::Directory(second), tiffValue::Blob(other, 1)}));
    builder.Set_Next(first, tiffValue::Directory(second));
    builder.Add_Entry(second, Entry(2, tiffType::LONG, {tiffValue::Blob(blob)}));
    std::string bytes = builder.Build();
    // first at 8: 2 + 12 + 4 = 18 bytes, values (8 bytes) at 26; second at
    // 34: 18 bytes; blob at 52 ("abc"), other at 56.
    EXPECT_EQ(bytes.size(), 58u);
    EXPECT_EQ(bytes.substr(18, 4), Bytes_Of({26, 0, 0, 0}));
    EXPECT_EQ(bytes.substr(22, 4), Bytes_Of({34, 0, 0, 0}));
    EXPECT_EQ(bytes.substr(26, 8), Bytes_Of({34, 0, 0, 0, 57, 0, 0, 0}));
    EXPECT_EQ(bytes.substr(44, 4), Bytes_Of({52, 0, 0, 0}));
    EXPECT_EQ(bytes.substr(52, 3), "abc");
    EXPECT_EQ(bytes.substr(56, 2), "xy");
}

TEST(tiffBuilderTest, SetAndRemoveEntries)
{
    tiffBuilder builder(tiffOrder::II);
    int directory = builder.Add_Directory();
    builder.Add_Entry(directory, Entry(10, tiffType::SHORT, {1}));
    builder.Add_Entry(directory, Entry(30, tiffType::SHORT, {3}));
    builder.Set_Entry(directory, Entry(20, tiffType::SHORT, {2}));
    builder.Set_Entry(directory, Entry(30, tiffType::SHORT, {4}));
    builder.Remove_Entry(directory, 10);
    std::string bytes = builder.Build();
    EXPECT_EQ(bytes.substr(8, 2), Bytes_Of({2, 0}));
    EXPECT_EQ(bytes.substr(10, 2), Bytes_Of({20, 0}));
    EXPECT_EQ(bytes.substr(22, 2), Bytes_Of({30, 0}));
    EXPECT_EQ(bytes.substr(30, 2), Bytes_Of({4, 0}));
}

TEST(nefWriterTest, PacksTwoSamplesToThreeBytes)
{
    EXPECT_EQ(Pack_12Bit({0xABC, 0xDEF}), Bytes_Of({0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(Pack_12Bit({0xFFF, 0xFFF, 0x123}), Bytes_Of({0xFF, 0xFF, 0xFF, 0x12, 0x30, 0x00}));
    EXPECT_EQ(Pack_12Bit({0xF123}), Bytes_Of({0x12, 0x30, 0x00}));
    EXPECT_EQ(Pack_12Bit({}), "");
    EXPECT_EQ(Doubled({0xABC, 0xFFF, 0}), (std::vector<int16_t>{0x1578, 8190, 0}));
}

TEST(nefWriterTest, DeterministicOutput)
{
    // The pattern is xorshift32 (shifts 13, 17, 5) from the state
    // seed * 2654435761 + 1, each sample the low 12 bits of the next state;
    // these first samples were worked out apart from the fixture code, so
    // that files made from the pattern are the same on every machine.
    const std::vector<uint16_t> first = Pattern_Samples(3, 2);
    EXPECT_EQ(first, (std::vector<uint16_t>{1906, 3893, 3412, 2182, 2136, 3272}));
    EXPECT_EQ(Pattern_Samples(3, 2, 3), (std::vector<uint16_t>{1110, 1855, 589, 3025, 282, 3141}));
    for (uint16_t sample : Pattern_Samples(64, 64))
        EXPECT_LE(sample, 0xFFF);

    // A file depends on its fixture alone, not on what was built before.
    const std::string once = Build_NEF(Pattern_Fixture(9, 4, tiffOrder::MM, 3));
    const std::string other = Build_NEF(Pattern_Fixture(12, 7, tiffOrder::II, 2));
    EXPECT_NE(once, other);
    EXPECT_EQ(Build_NEF(Pattern_Fixture(9, 4, tiffOrder::MM, 3)), once);
}

TEST(nefWriterTest, StripsAreWholeGroupsCoveringThePackedBytes)
{
    struct split {
        uint32_t width, height, strips, rowsPerStrip;
        std::vector<uint32_t> sizes;
    };
    // 6 x 4 samples: 36 bytes, 12 groups.
    for (const split& c : {split{6, 4, 1, 0, {36}}, split{6, 4, 5, 0, {6, 6, 9, 6, 9}}, split{6, 4, 0, 1, {9, 9, 9, 9}},
                           split{6, 4, 0, 3, {27, 9}}, split{5, 2, 0, 1, {6, 9}}, split{2, 1, 3, 0, {0, 0, 3}}}) {
        nefFixture fixture = Pattern_Fixture(c.width, c.height, tiffOrder::II, c.strips);
        fixture.rowsPerStrip = c.rowsPerStrip;
        EXPECT_EQ(Make_NEF(fixture).stripSizes, c.sizes)
            << c.width << "x" << c.height << " " << c.strips << " " << c.rowsPerStrip;
    }
}

}  // namespace
