// The linearization table of the Huffman NEF layout: versions, seeds in
// both byte orders, the two curve kinds, the split row, the valid range
// and the white level, and every table that must be refused.

#include "decompress/linearization_table.h"
#include "tests/support/huffman_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Builds linearization tables byte by byte with the encoder helper and checks how the reader takes
// them apart. Accepted tables are compared field by field with values worked out by hand; refused
// ones must end the process, so they run as death tests. The shared seeds differ from each other,
// so a seed read from the wrong place shows up. Each expectation rests on the layout of two
// version bytes, four 16-bit seeds and a 16-bit count, 12 bytes in all, before any curve values.
const uint16_t seeds[4] = {100, 2000, 3000, 4000};

// Passes the string's size along with its pointer, since the tables contain zero bytes and a
// terminator could not mark their end.
linearizationTable Read(const std::string& bytes, byteOrder order, int bits)
{
    return Read_Linearization_Table(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), order, bits);
}

TEST(linearizationTableTest, LosslessInBothByteOrders)
{
    for (byteOrder order : {byteOrder::bigEndian, byteOrder::littleEndian}) {
        const linearizationTable t = Read(Linearization_Table_Bytes(0x46, 0x30, seeds, {}, order), order, 14);
        EXPECT_EQ(t.kind, curveKind::none);
        EXPECT_TRUE(t.lossless);
        EXPECT_EQ(t.version[0], 0x46);
        EXPECT_EQ(t.version[1], 0x30);
        EXPECT_EQ(t.seeds[0], 100);
        EXPECT_EQ(t.seeds[1], 2000);
        EXPECT_EQ(t.seeds[2], 3000);
        EXPECT_EQ(t.seeds[3], 4000);
        EXPECT_TRUE(t.curve.empty());
        EXPECT_EQ(t.splitRow, 0u);
        // validMax is exclusive and whiteLevel inclusive: with no curve at 14 bits, values run
        // from 0 to 16383, so the two differ by one.
        EXPECT_EQ(t.validMax, 16384u);
        EXPECT_EQ(t.whiteLevel, 16383u);
    }
}

// The bytes are written out by hand, so this test does not depend on the encoder agreeing with the
// reader. The explicit length 12 matters: without it the string would end at the first zero byte,
// after four bytes.
TEST(linearizationTableTest, SeedsAreReadInTheGivenByteOrder)
{
    // 01 02 is 258 big-endian and 513 little-endian.
    const std::string bytes = std::string("\x46\x30\x01\x02\x00\x03\x00\x00\x00\x00\x00\x00", 12);
    EXPECT_EQ(Read(bytes, byteOrder::bigEndian, 12).seeds[0], 258);
    EXPECT_EQ(Read(bytes, byteOrder::bigEndian, 12).seeds[1], 3);
    EXPECT_EQ(Read(bytes, byteOrder::littleEndian, 12).seeds[0], 513);
    EXPECT_EQ(Read(bytes, byteOrder::littleEndian, 12).seeds[1], 768);
    EXPECT_EQ(Read(bytes, byteOrder::littleEndian, 12).whiteLevel, 4095u);
}

TEST(linearizationTableTest, VersionsWithTheLongSkipReadTheSeedsLater)
{
    // 46 58: lossless after 2110 bytes; 49 xx: a table after the skip.
    const linearizationTable lossless =
        Read(Linearization_Table_Bytes(0x46, 0x58, seeds, {}, byteOrder::bigEndian), byteOrder::bigEndian, 14);
    EXPECT_EQ(lossless.kind, curveKind::none);
    EXPECT_EQ(lossless.seeds[0], 100);
    EXPECT_EQ(lossless.seeds[3], 4000);

    // The three values follow the skip, the seeds and the count, so a reader that skipped for the
    // seeds but not for the curve would fail on the last check.
    const linearizationTable table =
        Read(Linearization_Table_Bytes(0x49, 0x10, seeds, {5, 7, 9}, byteOrder::bigEndian), byteOrder::bigEndian, 12);
    EXPECT_EQ(table.kind, curveKind::table);
    EXPECT_FALSE(table.lossless);
    EXPECT_EQ(table.seeds[2], 3000);
    EXPECT_EQ(table.curve, (std::vector<uint16_t>{5, 7, 9}));
}

TEST(linearizationTableTest, InterpolatedCurveBetweenItsPoints)
{
    // 12 bits, 257 points 16 apart; point i = 15 i, except the top three
    // points, all 3000: a flat tail from x = 4064 on.
    std::vector<uint16_t> points(257);
    for (int i = 0; i < 257; ++i)
        points[i] = static_cast<uint16_t>(i < 254 ? 15 * i : 3000);
    const linearizationTable t = Read(
        Linearization_Table_Bytes(0x44, 0x20, seeds, points, byteOrder::bigEndian, true, 21), byteOrder::bigEndian, 12);
    EXPECT_EQ(t.kind, curveKind::interpolated);
    EXPECT_FALSE(t.lossless);
    // csize stays the number of stored points, while the curve is expanded to one value for each
    // 12-bit input.
    EXPECT_EQ(t.csize, 257);
    // An assertion rather than an expectation, because the lines below index the curve up to 4095.
    ASSERT_EQ(t.curve.size(), 4096u);
    // x = 17: between points 1 (15) and 2 (30), r = 1: (15*15 + 30*1) / 16 = 15.
    EXPECT_EQ(t.curve[0], 0);
    EXPECT_EQ(t.curve[16], 15);
    EXPECT_EQ(t.curve[17], 15);
    EXPECT_EQ(t.curve[24], 22);  // (15*8 + 30*8) / 16 = 22.5
    EXPECT_EQ(t.curve[31], 29);  // (15*1 + 30*15) / 16 = 29.06
    // Between point 253 (3795) and 254 (3000), r = 8: (3795*8 + 3000*8) / 16.
    EXPECT_EQ(t.curve[253 * 16 + 8], 3397);
    // 4063 = 253 * 16 + 15, the last step before the flat tail: 48795 / 16 = 3049.7, cut to 3049.
    // It still differs from 3000, which is why the tail starts at 4064 and not earlier.
    EXPECT_EQ(t.curve[4063], (3795 * 1 + 3000 * 15) / 16);
    // This lies between points 255 and 256. The last point sits at x = 4096, just past the curve,
    // and serves only as the upper neighbour.
    EXPECT_EQ(t.curve[4095], 3000);
    EXPECT_EQ(t.splitRow, 21u);
    // Flat from x = 254 * 16 = 4064: valid values stop after it.
    EXPECT_EQ(t.validMax, 4065u);
    // The largest value is point 253's, not the tail's.
    EXPECT_EQ(t.whiteLevel, 3795u);
}

TEST(linearizationTableTest, InterpolatedCurveOfFewPointsAt14Bits)
{
    // 3 points 8192 apart: 0, 1000, 5000.
    const linearizationTable t =
        Read(Linearization_Table_Bytes(0x44, 0x20, seeds, {0, 1000, 5000}, byteOrder::littleEndian, true, 0),
             byteOrder::littleEndian, 14);
    ASSERT_EQ(t.curve.size(), 16384u);
    // Halfway between the first two points: (0 * 4096 + 1000 * 4096) / 8192 = 500.
    EXPECT_EQ(t.curve[4096], 500);
    EXPECT_EQ(t.curve[8192], 1000);
    // The product 5000 * 8191 = 40955000 is far beyond 16 bits, so the interpolation has to be
    // done in a wider type than the points.
    EXPECT_EQ(t.curve[16383], (1000 * 1 + 5000 * 8191) / 8192);
    EXPECT_EQ(t.splitRow, 0u);
    // x = 16382 and 16383 both give 4999 (4999.02, 4999.5), 16381 gives 4998.
    EXPECT_EQ(t.validMax, 16383u);
    // The last point, 5000, belongs to x = 16384, which no 14-bit value reaches, so the white
    // level stays one below it.
    EXPECT_EQ(t.whiteLevel, 4999u);
}

TEST(linearizationTableTest, TableCurveIsUsedAsItStands)
{
    // 44 10, and any other v0 but 46: the values are the curve.
    std::vector<uint16_t> values = {0, 10, 20, 30, 40, 40, 40};
    for (uint8_t v0 : {0x44, 0x45, 0x00}) {
        const linearizationTable t =
            Read(Linearization_Table_Bytes(v0, 0x10, seeds, values, byteOrder::bigEndian), byteOrder::bigEndian, 12);
        EXPECT_EQ(t.kind, curveKind::table);
        EXPECT_EQ(t.curve, values);
        // The trailing run of 40s starts at index 4, and validMax is one past that index: the
        // repeats add no new value.
        EXPECT_EQ(t.validMax, 5u);
        EXPECT_EQ(t.whiteLevel, 40u);
        EXPECT_EQ(t.splitRow, 0u);
    }
    // A table longer than a clamped stream value can reach keeps what it
    // can reach.
    std::vector<uint16_t> big(16385, 7);
    big[16383] = 9;      // the last reachable value
    big[16384] = 60000;  // beyond any clamped stream value
    const linearizationTable t =
        Read(Linearization_Table_Bytes(0x44, 0x10, seeds, big, byteOrder::bigEndian), byteOrder::bigEndian, 14);
    // The count of 16385 is accepted, but only 2^14 entries are kept. The white level must come
    // from those alone, or 60000 would win over 9.
    EXPECT_EQ(t.curve.size(), 16384u);
    EXPECT_EQ(t.whiteLevel, 9u);
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct refusalCase {
    const char* name;
    std::string bytes;
    int bits;
};

// substr clamps a size beyond the end, so a cut that is too large would hand back the whole table
// and the case would no longer test anything.
std::string Cut(const std::string& bytes, size_t size) { return bytes.substr(0, size); }

// The value 100 is arbitrary; the cases using it depend on the count alone.
std::vector<uint16_t> Points(size_t count) { return std::vector<uint16_t>(count, 100); }

std::vector<refusalCase> Refusals()
{
    const byteOrder be = byteOrder::bigEndian;
    const std::string lossless = Linearization_Table_Bytes(0x46, 0x30, seeds, {}, be);
    // The full table is 2 + 2110 + 8 + 2 = 2122 bytes, so the cut at 2121 takes half of the count.
    const std::string skipped = Linearization_Table_Bytes(0x46, 0x58, seeds, {}, be);
    // The points end at byte 12 + 2 * 257 = 526. A cut at 563 therefore keeps them all, and what
    // is missing is the split row behind them.
    const std::string curve = Linearization_Table_Bytes(0x44, 0x20, seeds, Points(257), be, true, 0);
    // 12 + 2 * 683 = 1378 bytes; dropping one leaves the last value half there.
    const std::string table = Linearization_Table_Bytes(0x44, 0x10, seeds, Points(683), be);
    // Version 44 40 is paired with 257 points at 14 bits, which are 64 apart and reach 16384, so
    // the version alone causes the refusal. With 258 points the spacing is 16384 / 257 = 63, and
    // 257 * 63 = 16191 falls short.
    return {
        {"Empty", "", 12},
        {"VersionOnly", "\x46\x30", 12},
        {"SeedsCutShort", Cut(lossless, 9), 12},
        {"NoCsize", Cut(lossless, 11), 14},
        {"SkipCutShort", Cut(skipped, 2121), 14},
        {"Version4440", Linearization_Table_Bytes(0x44, 0x40, seeds, Points(257), be, true, 0), 14},
        {"CurveWithoutSplitRow", Cut(curve, 563), 12},
        {"CurveCsize0", Linearization_Table_Bytes(0x44, 0x20, seeds, {}, be, true, 0), 12},
        {"CurveCsize1", Linearization_Table_Bytes(0x44, 0x20, seeds, Points(1), be, true, 0), 12},
        // 4096 / 3 = 1365 and 3 * 1365 = 4095: the points do not reach 4096.
        {"CurveCsize4", Linearization_Table_Bytes(0x44, 0x20, seeds, Points(4), be, true, 0), 12},
        {"CurveCsize258", Linearization_Table_Bytes(0x44, 0x20, seeds, Points(258), be, true, 0), 14},
        // 4097 points 1 apart would fit 12 bits; here they are not all there.
        {"CurvePointsCutShort", Cut(Linearization_Table_Bytes(0x44, 0x20, seeds, Points(4097), be), 8000), 12},
        {"TableCsize0", Linearization_Table_Bytes(0x44, 0x10, seeds, {}, be), 12},
        {"TableCsize16386", Linearization_Table_Bytes(0x44, 0x10, seeds, Points(16386), be), 14},
        {"TableCutShort", Cut(table, table.size() - 1), 12},
    };
}

class linearizationRefusalTest : public ::testing::TestWithParam<refusalCase> { };

// The reader exits instead of returning an error, so the call runs in a child process. The
// anchored pattern demands that the message be all that is written to stderr.
TEST_P(linearizationRefusalTest, EndsTheRunAsUnreadable)
{
    const refusalCase& c = GetParam();
    EXPECT_EXIT(Read(c.bytes, byteOrder::bigEndian, c.bits), ::testing::ExitedWithCode(2),
                "^Unreadable NEF linearization table\n$");
}

INSTANTIATE_TEST_SUITE_P(Tables, linearizationRefusalTest, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<refusalCase>& info) { return info.param.name; });

// Unlike the empty string among the refusals, whose data pointer is not null, this passes a null
// pointer.
TEST(linearizationTableTest, MissingBytesAreUnreadable)
{
    EXPECT_EXIT(Read_Linearization_Table(nullptr, 0, byteOrder::bigEndian, 12), ::testing::ExitedWithCode(2),
                "^Unreadable NEF linearization table\n$");
}

// The bytes are a valid lossless table, so only the sample size can be the cause, and it has its
// own message.
TEST(linearizationTableTest, SampleSizesOtherThan12And14AreRefused)
{
    const std::string lossless = Linearization_Table_Bytes(0x46, 0x30, seeds, {}, byteOrder::bigEndian);
    EXPECT_EXIT(Read(lossless, byteOrder::bigEndian, 16), ::testing::ExitedWithCode(2),
                "^Unsupported NEF sample size 16 bits\n$");
    EXPECT_EXIT(Read(lossless, byteOrder::bigEndian, 10), ::testing::ExitedWithCode(2),
                "^Unsupported NEF sample size 10 bits\n$");
}

TEST(linearizationTableTest, LargestAcceptedSizes)
{
    // A table of 16385 values and a 12-bit curve of 4097 points 1 apart.
    const byteOrder be = byteOrder::bigEndian;
    // One value more, 16386, is among the refusals.
    EXPECT_EQ(Read(Linearization_Table_Bytes(0x44, 0x10, seeds, Points(16385), be), be, 12).csize, 16385);
    // 4096 / (4097 - 1) = 1: each input has its own point, and the last point lies just past the
    // curve.
    EXPECT_EQ(Read(Linearization_Table_Bytes(0x44, 0x20, seeds, Points(4097), be), be, 12).curve.size(), 4096u);
    // 2 points 4096 apart.
    const linearizationTable two = Read(Linearization_Table_Bytes(0x44, 0x20, seeds, {0, 4096}, be, true, 0), be, 12);
    // With a single interval of 4096, (0 * 3096 + 4096 * 1000) / 4096 = 1000, so the curve maps
    // each input to itself.
    EXPECT_EQ(two.curve[1000], 1000);
}

}  // namespace
