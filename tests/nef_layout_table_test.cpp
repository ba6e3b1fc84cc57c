// The layout decision, row by row, with the byte counts that separate
// the rows worked out by hand.

#include "nef/layout_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct decisionCase {
    const char* name;
    uint32_t compression, bits, samplesPerPixel;
    bool photometricPresent;
    uint32_t photometric;
    uint64_t width, height, bytes;
    rawLayout layout;     // when the refusal is empty
    const char* refusal;  // "" when the layout is read
};

class layoutTableTest : public ::testing::TestWithParam<decisionCase> { };

TEST_P(layoutTableTest, FirstMatchingRowDecides)
{
    const decisionCase& c = GetParam();
    layoutFields fields;
    fields.compression = c.compression;
    fields.bits = c.bits;
    fields.samplesPerPixel = c.samplesPerPixel;
    fields.photometricPresent = c.photometricPresent;
    fields.photometric = c.photometric;
    fields.width = c.width;
    fields.height = c.height;
    fields.bytes = c.bytes;
    layoutDecision decision = Decide_Layout(fields);
    EXPECT_EQ(decision.refusal, c.refusal);
    if (std::string(c.refusal).empty()) {
        EXPECT_EQ(int(decision.layout), int(c.layout));
    }
}

const rawLayout none = rawLayout::packed12;

// Sizes: 100 x 10 = 1000 samples; packed12 1500 bytes, words 2000, small
// raw 3000, padded12 ceil(100 / 10) * 16 * 10 = 1600.
INSTANTIATE_TEST_SUITE_P(
    Rows, layoutTableTest,
    ::testing::Values(
        decisionCase{"Packed12", 1, 12, 1, true, 32803, 100, 10, 1500, rawLayout::packed12, ""},
        decisionCase{"Packed12WithoutPhotometric", 1, 12, 1, false, 0, 100, 10, 1500, rawLayout::packed12, ""},
        decisionCase{"Packed12ShortStrip", 1, 12, 1, true, 32803, 100, 10, 900, rawLayout::packed12, ""},
        decisionCase{"Packed12LongStrip", 1, 12, 1, true, 32803, 100, 10, 2001, rawLayout::packed12, ""},
        decisionCase{"Packed12OddWidth", 1, 12, 1, true, 32803, 101, 10, 1515, rawLayout::packed12, ""},
        decisionCase{"TwelveBitWords", 1, 12, 1, true, 32803, 100, 10, 2000, none,
                     "Unsupported NEF layout (12-bit words)"},
        decisionCase{"Words14", 1, 14, 1, true, 32803, 100, 10, 2000, rawLayout::words14, ""},
        decisionCase{"Words14ShortStrip", 1, 14, 1, true, 32803, 100, 10, 1000, rawLayout::words14, ""},
        decisionCase{"Words14OddWidth", 1, 14, 1, true, 32803, 101, 10, 2020, rawLayout::words14, ""},
        // 1000 samples of 14 bits, 7 bytes to 4: 1750 bytes.
        decisionCase{"FourteenBitPacked", 1, 14, 1, true, 32803, 100, 10, 1750, none,
                     "Unsupported NEF layout (14-bit packed)"},
        decisionCase{"Uncompressed16Bits", 1, 16, 1, true, 32803, 100, 10, 2000, none,
                     "Unsupported NEF sample size 16 bits"},
        decisionCase{"Padded12", 34713, 12, 1, true, 32803, 100, 10, 1600, rawLayout::padded12, ""},
        // 154 wide: 16 groups of 16 bytes per row.
        decisionCase{"Padded12PartGroup", 34713, 12, 1, true, 32803, 154, 26, 6656, rawLayout::padded12, ""},
        decisionCase{"Packed12le", 34713, 12, 1, true, 32803, 100, 10, 1500, rawLayout::packed12le, ""},
        decisionCase{"Packed12leOddWidth", 34713, 12, 1, true, 32803, 99, 10, 1485, none,
                     "Unsupported NEF layout (odd width 99)"},
        decisionCase{"SmallRaw", 34713, 12, 1, true, 32803, 100, 10, 3000, none, "Unsupported NEF layout (small raw)"},
        decisionCase{"Words12", 34713, 12, 1, true, 32803, 100, 10, 2000, rawLayout::words12, ""},
        // Width 8: a padded12 row (16 bytes) is a words12 row too; padded12
        // comes first.
        decisionCase{"Padded12BeforeWords12", 34713, 12, 1, true, 32803, 8, 10, 160, rawLayout::padded12, ""},
        // The uncompressed sizes only for 12 bits: otherwise prefix-coded.
        decisionCase{"Words12SizeOf14Bits", 34713, 14, 1, true, 32803, 100, 10, 2000, rawLayout::huffman, ""},
        decisionCase{"Packed12leSizeOf14Bits", 34713, 14, 1, true, 32803, 100, 10, 1500, rawLayout::huffman, ""},
        decisionCase{"SmallRawOf14Bits", 34713, 14, 1, true, 32803, 100, 10, 3000, none,
                     "Unsupported NEF layout (small raw)"},
        decisionCase{"PrefixCoded12", 34713, 12, 1, true, 32803, 100, 10, 1234, rawLayout::huffman, ""},
        decisionCase{"PrefixCoded14", 34713, 14, 1, true, 32803, 100, 10, 1234, rawLayout::huffman, ""},
        decisionCase{"PrefixCodedOddWidth", 34713, 12, 1, true, 32803, 101, 10, 1234, none,
                     "Unsupported NEF layout (odd width 101)"},
        decisionCase{"PrefixCoded16Bits", 34713, 16, 1, true, 32803, 100, 10, 1234, none,
                     "Unsupported NEF sample size 16 bits"},
        decisionCase{"Jpeg", 7, 12, 1, true, 32803, 100, 10, 1500, none, "Unsupported NEF compression 7"},
        decisionCase{"Compression0", 0, 12, 1, true, 32803, 100, 10, 1500, none, "Unsupported NEF compression 0"},
        decisionCase{"ThreeSamples", 1, 16, 3, true, 2, 100, 10, 6000, none,
                     "NEF data is not a colour-filter image (3 samples per pixel)"},
        decisionCase{"NoSamples", 1, 12, 0, true, 32803, 100, 10, 1500, none,
                     "NEF data is not a colour-filter image (0 samples per pixel)"},
        decisionCase{"RgbPhotometric", 1, 12, 1, true, 2, 100, 10, 1500, none,
                     "NEF data is not a colour-filter image (photometric interpretation 2)"},
        decisionCase{"LinearRawPhotometric", 34713, 12, 1, true, 34892, 100, 10, 1500, none,
                     "NEF data is not a colour-filter image (photometric interpretation 34892)"},
        // Products in 64 bits and more: no overflow at the largest sizes.
        decisionCase{"HugeDeclaredSize", 1, 14, 1, true, 32803, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu,
                     rawLayout::words14, ""},
        decisionCase{"EmptyImage", 1, 12, 1, true, 32803, 0, 0, 12, rawLayout::packed12, ""}),
    [](const ::testing::TestParamInfo<decisionCase>& info) { return std::string(info.param.name); });

}  // namespace
