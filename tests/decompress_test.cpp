// The decompressors of the uncompressed layouts, the scaling to the raw
// image's one scale and the sink that crops and stores decoded slots:
// bytes and values worked out by hand.

#include "decompress/packed12.h"
#include "decompress/raw_layout.h"
#include "decompress/raw_sink.h"
#include "decompress/sample_scale.h"
#include "decompress/uncompressed.h"
#include "decompress/words16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Chosen so that an unwanted write shows: no expected sample in the table below equals 0xBEEF
// (48879), and doubled 12-bit samples reach only 8190. A write that happened to store this very
// value would go unnoticed.
const uint16_t sentinel = 0xBEEF;

// Runs an unpacker into room for `room` samples plus a guard of sentinels
// and returns what it wrote; the guard and the unwritten room must stay.
struct unpacked {
    // The unpacker's own return value, kept unclamped so that a wrong count fails the size
    // comparison.
    size_t written = 0;
    std::vector<uint16_t> samples;
    // Covers each slot from the returned count to the end of the buffer, so a write past the room
    // and a write that was not counted both clear it.
    bool guardIntact = true;
};

// Takes any callable with the four arguments bytes, count, out and room, so a lambda can bind the
// layout, byte order and shift beforehand.
template <class unpacker>
unpacked Run_Unpacker(unpacker unpack, const std::vector<uint8_t>& bytes, size_t room)
{
    // The unpacker is told only `room`, while the buffer is four slots longer: a small overrun
    // then lands in memory the test owns and can inspect, instead of being undefined behaviour.
    std::vector<uint16_t> out(room + 4, sentinel);
    unpacked result;
    result.written = unpack(bytes.data(), bytes.size(), out.data(), room);
    // The clamp keeps a returned count larger than the buffer from forming an iterator past its
    // end; the loop below then runs zero times, and the count comparison reports the failure.
    result.samples.assign(out.begin(), out.begin() + std::min(result.written, out.size()));
    for (size_t i = result.written; i < out.size(); ++i)
        result.guardIntact = result.guardIntact && out[i] == sentinel;
    return result;
}

struct unpackCase {
    const char* name;
    rawLayout layout;
    // Decides the byte order of the words14 cases: 12 34 with true and 34 12 with false both give
    // 0x1234.
    bool bigEndianFile;
    // Left shift applied to each stored sample; 1 stores doubled values, as in 0xABC << 1 =
    // 0x1578.
    unsigned shift;
    std::vector<uint8_t> bytes;
    // Counted in samples and binding even inside a group: AB CD EF holds two packed12le samples,
    // but a room of 1 must give 0xDAB alone. Room beyond what the bytes fill must stay untouched.
    size_t room;
    // Its size is also the expected return value, so an empty list demands a return of 0 and no
    // writes.
    std::vector<uint16_t> expected;
};

class unpackLayoutTest : public ::testing::TestWithParam<unpackCase> { };

TEST_P(unpackLayoutTest, WritesTheHandWorkedSamples)
{
    const unpackCase& c = GetParam();
    unpacked result = Run_Unpacker(
        [&c](const uint8_t* bytes, size_t count, uint16_t* out, size_t room) {
            // The shift comes last here, after the room, unlike its place in unpackCase.
            return Unpack_Uncompressed(c.layout, c.bigEndianFile, bytes, count, out, room, c.shift);
        },
        c.bytes, c.room);
    EXPECT_EQ(result.written, c.expected.size());
    EXPECT_EQ(result.samples, c.expected);
    EXPECT_TRUE(result.guardIntact);
}

// Sixteen bytes of a padded12 group: five triples 12 34 56 (0x123, 0x456)
// and a padding byte, which is skipped whatever it holds.
std::vector<uint8_t> Padded_Group(uint8_t padding)
{
    std::vector<uint8_t> group;
    for (int i = 0; i < 5; ++i)
        group.insert(group.end(), {0x12, 0x34, 0x56});
    group.push_back(padding);
    return group;
}

// Fifteen bytes, for data that ends right after the fifth triple: the ten samples are still
// expected, so the final padding byte must not be required.
std::vector<uint8_t> Padded_Group_Without_Its_Padding()
{
    std::vector<uint8_t> group = Padded_Group(0);
    group.pop_back();
    return group;
}

std::vector<uint8_t> Two_Padded_Groups()
{
    // The padding is 0xFF so that decoding it would show: FF AB CD would give 0xFFA and 0xBCD
    // where the next group has to begin with 0xABC and 0xDEF.
    std::vector<uint8_t> bytes = Padded_Group(0xFF);
    bytes.insert(bytes.end(), {0xAB, 0xCD, 0xEF});
    return bytes;
}

const std::vector<uint16_t> tenSamples{0x123, 0x456, 0x123, 0x456, 0x123, 0x456, 0x123, 0x456, 0x123, 0x456};

// Takes `first` by value, so appending changes a copy and the shared tenSamples keeps its ten
// entries for the other cases.
std::vector<uint16_t> Then(std::vector<uint16_t> first, std::initializer_list<uint16_t> more)
{
    first.insert(first.end(), more);
    return first;
}

// The lambda at the end turns each case's name into part of the test's name, so names must be
// unique and made of letters and digits. Padded12Doubled also shows a partial group: one triple of
// the five, with room for ten, gives two samples.
INSTANTIATE_TEST_SUITE_P(
    Layouts, unpackLayoutTest,
    ::testing::Values(
        unpackCase{"Packed12", rawLayout::packed12, false, 0, {0xAB, 0xCD, 0xEF}, 2, {0xABC, 0xDEF}},
        unpackCase{"Packed12Doubled", rawLayout::packed12, true, 1, {0xAB, 0xCD, 0xEF}, 2, {0x1578, 0x1BDE}},
        // AB CD EF least significant first: 0xAB | 0xD << 8 and 0xC | 0xEF << 4.
        unpackCase{"Packed12le", rawLayout::packed12le, false, 0, {0xAB, 0xCD, 0xEF}, 2, {0xDAB, 0xEFC}},
        unpackCase{"Packed12leDoubled", rawLayout::packed12le, true, 1, {0xFF, 0xFF, 0xFF}, 2, {8190, 8190}},
        unpackCase{"Packed12leRoomOfOne", rawLayout::packed12le, false, 0, {0xAB, 0xCD, 0xEF}, 1, {0xDAB}},
        unpackCase{"Packed12leIncompleteGroup", rawLayout::packed12le, false, 0, {0xAB, 0xCD}, 2, {}},
        unpackCase{"Padded12Group", rawLayout::padded12, true, 0, Padded_Group(0), 10, tenSamples},
        unpackCase{"Padded12SkipsThePaddingByte", rawLayout::padded12, true, 0, Two_Padded_Groups(), 12,
                   Then(tenSamples, {0xABC, 0xDEF})},
        unpackCase{"Padded12RoomEndsInAGroup", rawLayout::padded12, true, 0, Padded_Group(0), 3, {0x123, 0x456, 0x123}},
        unpackCase{"Padded12WithoutItsPaddingByte", rawLayout::padded12, true, 0, Padded_Group_Without_Its_Padding(),
                   10, tenSamples},
        unpackCase{"Padded12Doubled", rawLayout::padded12, true, 1, {0xFF, 0xFF, 0xFF}, 10, {8190, 8190}},
        unpackCase{"Words14BigEndian", rawLayout::words14, true, 0, {0x12, 0x34, 0x3F, 0xFF}, 2, {0x1234, 0x3FFF}},
        unpackCase{"Words14LittleEndian", rawLayout::words14, false, 0, {0x34, 0x12, 0xFF, 0x3F}, 2, {0x1234, 0x3FFF}},
        unpackCase{"Words14KeepAllSixteenBits", rawLayout::words14, true, 0, {0xFF, 0xFF}, 1, {0xFFFF}},
        unpackCase{"Words14OddByteIgnored", rawLayout::words14, true, 0, {0x00, 0x07, 0x01}, 4, {7}},
        // Big-endian even in a little-endian file; the low 4 bits dropped.
        unpackCase{"Words12", rawLayout::words12, false, 0, {0xAB, 0xCF, 0x00, 0x1F}, 2, {0xABC, 0x001}},
        unpackCase{"Words12Doubled", rawLayout::words12, true, 1, {0xFF, 0xF0}, 1, {8190}},
        unpackCase{"Words12RoomOfNone", rawLayout::words12, true, 0, {0xFF, 0xF0}, 0, {}},
        unpackCase{"PrefixCodedIsNotUnpackedHere", rawLayout::huffman, true, 0, {1, 2, 3}, 2, {}}),
    [](const ::testing::TestParamInfo<unpackCase>& info) { return std::string(info.param.name); });

TEST(wordsTest, UncommonShiftsAreTakenApartToo)
{
    // Value shift 2, stored doubled: 0x0FFC >> 2 = 0x3FF, times 2.
    const uint8_t bytes[] = {0x0F, 0xFC, 0x0F, 0xFC};
    uint16_t out[2] = {0, 0};
    EXPECT_EQ(Unpack_Words(bytes, 4, out, 2, true, 2, 1), 2u);
    EXPECT_EQ(out[0], 0x7FE);
    EXPECT_EQ(out[1], 0x7FE);
    // The same bytes with the order flag false, a right shift of 4 and no doubling. `out` is
    // reused, so the first call's values have to be checked before this one.
    EXPECT_EQ(Unpack_Words(bytes, 4, out, 2, false, 4, 0), 2u);
    EXPECT_EQ(out[0], 0xFC0);  // 0xFC0F >> 4
}

TEST(groupShapeTest, BytesAndSlotsOfEachLayout)
{
    EXPECT_EQ(Group_Shape(rawLayout::packed12).bytes, 3u);
    EXPECT_EQ(Group_Shape(rawLayout::packed12).samples, 2u);
    EXPECT_EQ(Group_Shape(rawLayout::packed12le).bytes, 3u);
    EXPECT_EQ(Group_Shape(rawLayout::padded12).bytes, 16u);
    EXPECT_EQ(Group_Shape(rawLayout::padded12).samples, 10u);
    EXPECT_EQ(Group_Shape(rawLayout::words14).bytes, 2u);
    EXPECT_EQ(Group_Shape(rawLayout::words12).samples, 1u);
    // A padded row is made of whole groups of ten: 154 samples need 16 groups, so 160 slots, while
    // 150 fill 15 groups exactly and even one sample takes ten slots. A words14 group is one
    // sample, so 155 stays 155.
    EXPECT_EQ(Slots_Per_Row(rawLayout::padded12, 154), 160u);
    EXPECT_EQ(Slots_Per_Row(rawLayout::padded12, 150), 150u);
    EXPECT_EQ(Slots_Per_Row(rawLayout::padded12, 1), 10u);
    EXPECT_EQ(Slots_Per_Row(rawLayout::words14, 155), 155u);
}

// The scaling.

struct valueCase {
    uint32_t sample, black, white, expected;
    const char* why;
};

// The expected value is (sample - black) * 4095 / (white - black), halves rounded up and the
// result held within 0 to 4095. When white is not above black the division has no meaning, and the
// sample is compared with black alone.
TEST(sampleScaleTest, NormalisedValuesByHand)
{
    const valueCase cases[] = {
        {0, 0, 16383, 0, "nothing"},
        {16383, 0, 16383, 4095, "white"},
        {20000, 0, 16383, 4095, "above white"},
        {8192, 0, 16383, 2048, "8192 * 4095 / 16383 = 2047.62"},
        {2, 0, 16383, 0, "0.4999"},
        {4, 0, 16383, 1, "0.9998"},
        {1, 0, 8190, 1, "exactly 0.5 rounds up"},
        {3, 0, 8190, 2, "exactly 1.5 rounds up"},
        {600, 600, 16383, 0, "at black"},
        {601, 600, 16383, 0, "4095 / 15783 = 0.26"},
        {1000, 600, 16383, 104, "400 * 4095 / 15783 = 103.78"},
        {16382, 600, 16383, 4095, "15782 * 4095 / 15783 = 4094.74"},
        {5, 10, 8, 0, "white below black, at or below black"},
        {12, 10, 8, 4095, "white below black, above black"},
        {4095, 0, 4095, 4095, "12-bit white"},
    };
    for (const valueCase& c : cases)
        EXPECT_EQ(Normalised_Value(c.sample, c.black, c.white), c.expected) << c.why;
    for (uint32_t s = 0; s <= 4095; ++s)
        ASSERT_EQ(Normalised_Value(s, 0, 4095), s) << "12 bits without black is the identity";
}

TEST(sampleScaleTest, IdentityOnlyForPlainTwelveBits)
{
    EXPECT_TRUE(Is_Identity(Plain_Scaling(12)));
    EXPECT_FALSE(Is_Identity(Plain_Scaling(14)));
    EXPECT_EQ(Plain_Scaling(14).white, 16383u);
    // From here each scaling departs from the plain 12-bit one in a single field, so a failure
    // names the condition that was missed. One site's black or multiplier is enough to rule the
    // identity out.
    rawScaling black = Plain_Scaling(12);
    black.black[1][0] = 1;
    EXPECT_FALSE(Is_Identity(black));
    rawScaling balanced = Plain_Scaling(12);
    balanced.multiplier[0][0] = 1.5;
    EXPECT_FALSE(Is_Identity(balanced));
    rawScaling curve = Plain_Scaling(12);
    curve.white = 3880;
    EXPECT_FALSE(Is_Identity(curve));
}

// `row` and `column` place the first sample; later ones follow along the row. The scaler needs
// them because black and multiplier depend on the site.
std::vector<int16_t> Scale(const sampleScaler& scaler, const std::vector<uint16_t>& samples, uint64_t row,
                           uint64_t column)
{
    // Stored values run from 0 to 8190, so a -1 left in the result marks a sample that was not
    // written.
    std::vector<int16_t> out(samples.size(), -1);
    scaler.Scale_Row(samples.data(), samples.size(), row, column, out.data());
    return out;
}

TEST(sampleScaleTest, ScalerStoresTwiceTheValue)
{
    sampleScaler scaler(Plain_Scaling(14));
    // 8192 -> 2048, 4 -> 1; 16383 and every word beyond 14 bits are white.
    EXPECT_EQ(Scale(scaler, {0, 8192, 16383, 65535, 4, 16384}, 0, 0),
              (std::vector<int16_t>{0, 4096, 8190, 8190, 2, 8190}));
}

TEST(sampleScaleTest, BlackPerSiteFollowsRowAndColumn)
{
    rawScaling scaling = Plain_Scaling(14);
    scaling.black[0][0] = 600;
    scaling.black[0][1] = 400;
    scaling.black[1][0] = 500;
    scaling.black[1][1] = 800;
    sampleScaler scaler(scaling);
    // 1000 over each black: 400 * 4095 / 15783 = 103.78 -> 104;
    // 600 * 4095 / 15983 = 153.72 -> 154; 500 * 4095 / 15883 = 128.91 ->
    // 129; 200 * 4095 / 15583 = 52.56 -> 53.
    EXPECT_EQ(Scale(scaler, {1000, 1000, 1000}, 0, 0), (std::vector<int16_t>{208, 308, 208}));
    // The sites repeat every two rows and columns: row 2, column 1 is site (0, 1), so the blacks
    // run 400, 600, 400. A scaler that took the parity from the position within the call would
    // start with 208.
    EXPECT_EQ(Scale(scaler, {1000, 1000, 1000}, 2, 1), (std::vector<int16_t>{308, 208, 308}));
    EXPECT_EQ(Scale(scaler, {1000, 1000}, 1, 0), (std::vector<int16_t>{258, 106}));
    EXPECT_EQ(Scale(scaler, {1000, 1000}, 3, 3), (std::vector<int16_t>{106, 258}));
}

TEST(sampleScaleTest, WhiteBalanceMultipliesTheValueAndKeepsClippedSitesWhite)
{
    rawScaling scaling = Plain_Scaling(12);
    // The first index is the row's parity, the second the column's. Site (1, 0) keeps its
    // multiplier of 1, so every other sample of the first call shows the plain doubled value.
    scaling.multiplier[1][1] = 1.5;
    scaling.multiplier[0][0] = 0.75;
    sampleScaler scaler(scaling);
    // Site (1, 1): 1000 * 1.5 = 1500; 3000 * 1.5 = 4500 -> 4095; 4095 is
    // white. Site (1, 0): unchanged.
    EXPECT_EQ(Scale(scaler, {1000, 1000, 3000, 3000, 4095}, 1, 1),
              (std::vector<int16_t>{3000, 2000, 8190, 6000, 8190}));
    // Site (0, 0): 1001 * 0.75 = 750.75 -> 751, 2 * 0.75 = 1.5 -> 2; white
    // stays white rather than becoming 3071.
    EXPECT_EQ(Scale(scaler, {1001, 7, 2, 7, 4095}, 0, 0), (std::vector<int16_t>{1502, 14, 4, 14, 8190}));
}

TEST(sampleScaleTest, MultipliersThatCannotBalanceLeaveTheValue)
{
    // NaN needs its own case because it compares false with everything: a check such as multiplier
    // <= 0 would let it through.
    for (double multiplier :
         {0.0, -2.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        rawScaling scaling = Plain_Scaling(12);
        scaling.multiplier[0][0] = multiplier;
        sampleScaler scaler(scaling);
        // The second sample lies on site (0, 1), whose multiplier is untouched, so both sites must
        // give the same 2 * 1000.
        EXPECT_EQ(Scale(scaler, {1000, 1000}, 0, 0), (std::vector<int16_t>{2000, 2000})) << multiplier;
    }
}

TEST(sampleScaleTest, CurveWhiteLevelBelowTheTop)
{
    rawScaling scaling = Plain_Scaling(12);
    scaling.white = 3880;
    sampleScaler scaler(scaling);
    // 1940 * 4095 / 3880 = 2047.5 -> 2048; 3880 and above are white.
    EXPECT_EQ(Scale(scaler, {1940, 3880, 4000}, 0, 0), (std::vector<int16_t>{4096, 8190, 8190}));
}

// The sink.

TEST(rawSinkTest, DropsPaddingAndCroppedSitesAndScales)
{
    // Picture 5 x 3 in rows of 10 slots, cropped by one column and one row:
    // a 4 x 2 image. Slot value = 100 * row + column.
    int16_t data[8];
    // No stored value is negative, so a pixel the sink misses stays recognisable.
    std::fill(data, data + 8, int16_t{-1});
    nefImageData image{4, 2, data};
    sinkGeometry geometry;
    // Of the ten slots in a row, column 0 is cropped, columns 1 to 4 are kept and 5 to 9 are
    // padding.
    geometry.width = 5;
    geometry.slotsPerRow = 10;
    geometry.cropColumns = 1;
    geometry.cropRows = 1;
    rawSink sink(image, geometry, Plain_Scaling(12));
    std::vector<uint16_t> slots;
    for (uint16_t row = 0; row < 3; ++row)
        for (uint16_t column = 0; column < 10; ++column)
            slots.push_back(static_cast<uint16_t>(100 * row + column));
    // In three pieces that start and end inside rows.
    sink.Put(0, slots.data(), 13);
    // The first argument counts slots from the start of the picture, padding included: slot 13 is
    // row 1, column 3. This piece finishes row 1 and ends at slot 21, row 2, column 1, so both
    // image rows are put together from two pieces.
    sink.Put(13, slots.data() + 13, 9);
    sink.Put(22, slots.data() + 22, 8);
    const int16_t expected[8] = {202, 204, 206, 208, 402, 404, 406, 408};
    EXPECT_EQ(std::vector<int16_t>(data, data + 8), std::vector<int16_t>(expected, expected + 8));
}

TEST(rawSinkTest, SlotsBeyondTheImageAreDropped)
{
    int16_t data[4] = {-1, -1, -1, -1};
    nefImageData image{2, 2, data};
    sinkGeometry geometry;
    geometry.width = 2;
    geometry.slotsPerRow = 2;
    rawSink sink(image, geometry, Plain_Scaling(12));
    const uint16_t slots[6] = {1, 2, 3, 4, 5, 6};
    // Slot 2 starts row 1, so row 0 keeps its -1. The values 1 and 2 are stored doubled, and the
    // other four would fall in rows 2 and 3, past the end of `data`.
    sink.Put(2, slots, 6);
    EXPECT_EQ(std::vector<int16_t>(data, data + 4), (std::vector<int16_t>{-1, -1, 2, 4}));
}

}  // namespace
