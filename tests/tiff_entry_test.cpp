// Directory entries: the type length table and the six typed readers, on
// their own types and on others.

#include "tests/support/open_tiff.h"
#include "tests/support/tiff_builder.h"
#include "tiff/ifd.h"
#include "tiff/ifdentry.h"
#include "tiff/tifffile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// A file whose first directory holds the given entries, read.
struct openDirectory : openTiff {
    // The base is built first, so `file` is already open on the built bytes when the member
    // initialiser asks it for the first directory. An empty entry list still gives a valid file,
    // which some tests use merely as something to open.
    openDirectory(tiffOrder order, const std::vector<tiffEntryPlan>& entries)
        : openTiff(One_Directory(entries, order)), directory(file.Get_IFD())
    {
    }
    // The index counts entries from 0 in the order given, while the tests number their tags from
    // 1, so tag 1 is at index 0.
    const IFDEntry& operator[](int index) const { return directory[index]; }

    // Being a member of the derived struct, it is destroyed before the base's stream and file.
    IFD directory;
};

TEST(typeLengthTest, TableOfTheTwelveTypes)
{
    // Indexed directly by type code. Slot 0 is only padding, since 0 is not a known code, and the
    // loop therefore starts at 1.
    const uint32_t expected[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    for (uint16_t type = 1; type <= 12; ++type)
        EXPECT_EQ(IFDEntry::Type_Length(type), expected[type]) << "type " << type;
}

TEST(typeLengthTest, UnknownCodesWarnAndHaveLengthZero)
{
    // 0 and 13 are the nearest codes on either side of the known range 1 to 12, and 65535 is the
    // largest a 16-bit type field can hold.
    for (uint16_t type : {0, 13, 64515, 65535}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(IFDEntry::Type_Length(type), 0u);
        // The capture is opened anew in each round and compared whole, so exactly one warning per
        // call is accepted, with the code in decimal.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "WARNING: Unknown field type " + std::to_string(type) + "\n");
    }
    ::testing::internal::CaptureStderr();
    // A known code must stay silent: the warning belongs to the unknown branch alone.
    EXPECT_EQ(IFDEntry::Type_Length(12), 8u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(unsignedValuesTest, ShortPairInTheValueFieldInBothOrders)
{
    // The same four bytes go verbatim into both files. Big-endian they read 0x0005 and 0x0007;
    // little-endian 0x0500 = 1280 and 0x0700 = 1792. Four bytes just fit in the value field, so
    // nothing goes out of line.
    std::string field = Bytes_Of({0x00, 0x05, 0x00, 0x07});
    openDirectory mm(tiffOrder::MM, {Entry_Bytes(1, tiffType::SHORT, 2, field)});
    // The extra parentheses around the vector keep the commas in its braces from splitting the
    // macro's arguments.
    EXPECT_EQ(mm[0].Get_UVALUES(), (std::vector<uint32_t>{5, 7}));
    openDirectory ii(tiffOrder::II, {Entry_Bytes(1, tiffType::SHORT, 2, field)});
    EXPECT_EQ(ii[0].Get_UVALUES(), (std::vector<uint32_t>{1280, 1792}));
}

TEST(unsignedValuesTest, EachUnsignedTypeZeroExtends)
{
    for (tiffOrder order : {tiffOrder::II, tiffOrder::MM}) {
        // The lists take 5, 6 and 12 bytes, all more than the 4 that fit in the value field, so
        // these reads follow an offset. The leading values have their top bit set: 0xFF must come
        // back as 255, where sign extension would give 0xFFFFFFFF.
        openDirectory tiff(order,
                           {Entry(1, tiffType::BYTE, {0xFF, 0x80, 1, 0, 7}), Entry(2, tiffType::SHORT, {65535, 1, 2}),
                            Entry(3, tiffType::LONG, {0xFFFFFFFF, 0x80000000, 5})});
        EXPECT_EQ(tiff[0].Get_UVALUES(), (std::vector<uint32_t>{255, 128, 1, 0, 7}));
        EXPECT_EQ(tiff[1].Get_UVALUES(), (std::vector<uint32_t>{65535, 1, 2}));
        EXPECT_EQ(tiff[2].Get_UVALUES(), (std::vector<uint32_t>{0xFFFFFFFF, 0x80000000, 5}));
    }
}

TEST(unsignedValuesTest, ByteEntryReadsOnlyItsCount)
{
    // Three bytes at the very end of the file: a fourth read would fail.
    openDirectory tiff(tiffOrder::II, {});
    std::string bytes = tiff.stream.str();
    // The extra bytes land at TIFF offset `bytes.size()`, as the base offset is 0. The header in
    // front is unchanged, so the second tiffFile accepts the stream.
    std::istringstream stream(bytes + "xyz");
    tiffFile file(stream, 0);
    // The last argument is the position of the values themselves, even when they are few enough to
    // fit in the value field; for inline values a directory read sets it to the position of that
    // field.
    IFDEntry entry(&file, 1, tiffType::BYTE, 3, static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(entry.Get_UVALUES(), (std::vector<uint32_t>{'x', 'y', 'z'}));
}

TEST(unsignedValuesTest, CountZeroGivesAnEmptyList)
{
    openDirectory tiff(tiffOrder::II, {});
    // The offset lies far past the end of the file, so reading even one value would end the run
    // instead of returning a list.
    IFDEntry entry(&tiff.file, 1, tiffType::LONG, 0, 0xFFFFFF00u);
    EXPECT_TRUE(entry.Get_UVALUES().empty());
}

TEST(signedValuesTest, EachSignedTypeSignExtends)
{
    for (tiffOrder order : {tiffOrder::II, tiffOrder::MM}) {
        // The SBYTE values take 3 bytes and stay in the value field, while the SSHORT and SLONG
        // lists (6 and 12 bytes) go out of line, so both placements are covered. Each list
        // includes a negative number, and each type's minimum appears.
        openDirectory tiff(order,
                           {Entry(1, tiffType::SBYTE, {-128, 127, -1}), Entry(2, tiffType::SSHORT, {-1, -32768, 5}),
                            Entry(3, tiffType::SLONG, {-1, INT32_MIN, 100000})});
        EXPECT_EQ(tiff[0].Get_SVALUES(), (std::vector<int32_t>{-128, 127, -1}));
        EXPECT_EQ(tiff[1].Get_SVALUES(), (std::vector<int32_t>{-1, -32768, 5}));
        EXPECT_EQ(tiff[2].Get_SVALUES(), (std::vector<int32_t>{-1, INT32_MIN, 100000}));
    }
}

TEST(signedValuesTest, BytePatterns)
{
    // Raw bytes keep the builder's own encoding of negative numbers out of the test. 0xFFFF is
    // 65535 - 65536 = -1, and 0x80 is 128 - 256 = -128.
    openDirectory tiff(tiffOrder::MM,
                       {Entry_Bytes(1, tiffType::SSHORT, 1, Bytes_Of({0xFF, 0xFF})),
                        Entry_Bytes(2, tiffType::SBYTE, 1, Bytes_Of({0x80}))});
    EXPECT_EQ(tiff[0].Get_SVALUES(), std::vector<int32_t>{-1});
    EXPECT_EQ(tiff[1].Get_SVALUES(), std::vector<int32_t>{-128});
}

TEST(rationalsTest, NumeratorComesFirst)
{
    for (tiffOrder order : {tiffOrder::II, tiffOrder::MM}) {
        // Four numbers make a count of 2, because Entry counts a rational as two values. The
        // numerator 0xFFFFFFFF must stay unsigned, and the signed pair 5/-2 must keep its sign in
        // the denominator, not be normalised to -5/2.
        openDirectory tiff(
            order,
            {Entry(1, tiffType::RATIONAL, {300, 1, 0xFFFFFFFF, 7}), Entry(2, tiffType::SRATIONAL, {-1, 3, 5, -2})});
        std::vector<tiffRATIONAL> rationals = tiff[0].Get_RATIONALS();
        // ASSERT leaves the test here if the list is short, so the indexing below cannot run past
        // its end.
        ASSERT_EQ(rationals.size(), 2u);
        EXPECT_EQ(rationals[0].numerator, 300u);
        EXPECT_EQ(rationals[0].denominator, 1u);
        EXPECT_EQ(rationals[1].numerator, 0xFFFFFFFFu);
        EXPECT_EQ(rationals[1].denominator, 7u);
        std::vector<tiffSRATIONAL> signedRationals = tiff[1].Get_SRATIONALS();
        ASSERT_EQ(signedRationals.size(), 2u);
        EXPECT_EQ(signedRationals[0].numerator, -1);
        EXPECT_EQ(signedRationals[0].denominator, 3);
        EXPECT_EQ(signedRationals[1].numerator, 5);
        EXPECT_EQ(signedRationals[1].denominator, -2);
    }
}

TEST(rationalsTest, ZeroDenominatorIsKept)
{
    // The reader hands over the two halves without dividing, so 5/0 arrives intact and callers
    // that divide have to check the denominator themselves.
    openDirectory tiff(tiffOrder::II, {Entry(1, tiffType::RATIONAL, {5, 0})});
    std::vector<tiffRATIONAL> rationals = tiff[0].Get_RATIONALS();
    ASSERT_EQ(rationals.size(), 1u);
    EXPECT_EQ(rationals[0].numerator, 5u);
    EXPECT_EQ(rationals[0].denominator, 0u);
}

struct stringCase {
    const char* name;
    // Stated separately from `bytes` because it is written into the entry as given; the reader
    // goes by this number.
    uint32_t count;
    std::string bytes;
    std::string expected;
};

class stringsTest : public ::testing::TestWithParam<stringCase> { };

TEST_P(stringsTest, OneStringOfTheBytesBeforeTheFirstNul)
{
    const stringCase& c = GetParam();
    openDirectory tiff(tiffOrder::II, {Entry_Bytes(1, tiffType::ASCII, c.count, c.bytes)});
    // The list has exactly one element even for a count of 0, where it is an empty string. Only a
    // wrong type gives an empty list.
    EXPECT_EQ(tiff[0].Get_STRINGS(), std::vector<std::string>{c.expected});
}

// The alphabet repeats every 26 letters, and 1024 is 39 * 26 + 10, so a block of 1024 bytes
// repeated or skipped would shift the letters by ten and fail the comparison.
const std::string longText = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    return text;
}();

// Texts with an embedded NUL are built with an explicit length, since a plain literal would end at
// the first NUL. In the last case the NUL is at index 1500 of 3000 (1500 + 1 + 1499), so the 1499
// letters after it must be dropped.
INSTANTIATE_TEST_SUITE_P(
    Text, stringsTest,
    ::testing::Values(stringCase{"AbcInTheEntry", 4, std::string("abc\0", 4), "abc"},
                      stringCase{"TwoTexts", 8, std::string("one\0two\0", 8), "one"},
                      stringCase{"CountZero", 0, "", ""}, stringCase{"NoNul", 6, "abcdef", "abcdef"},
                      stringCase{"LeadingNul", 3, std::string("\0ab", 3), ""},
                      stringCase{"HighBytes", 3, "\xC3\xA9!", "\xC3\xA9!"},
                      // Long text is read in full: beyond 1023 bytes nothing is cut.
                      stringCase{"Exactly1023", 1023, longText.substr(0, 1023), longText.substr(0, 1023)},
                      stringCase{"Exactly1024", 1024, longText.substr(0, 1024), longText.substr(0, 1024)},
                      stringCase{"LongNoNul", 3000, longText, longText},
                      stringCase{"LongNulInSecondBlock", 3000,
                                 longText.substr(0, 1500) + std::string(1, '\0') + longText.substr(0, 1499),
                                 longText.substr(0, 1500)}),
    [](const ::testing::TestParamInfo<stringCase>& info) { return std::string(info.param.name); });

TEST(opaqueTest, AllBytesOverSeveralBlocks)
{
    // 2500 bytes in all. As 7 is odd, i * 7 % 256 runs through all 256 byte values, NUL included,
    // so the reader must not stop at a NUL as the string reader does.
    std::string bytes;
    for (int i = 0; i < 1024 * 2 + 452; ++i)
        bytes.push_back(static_cast<char>(i * 7 % 256));
    openDirectory tiff(tiffOrder::MM,
                       {Entry_Bytes(1, tiffType::UNDEFINED, static_cast<uint32_t>(bytes.size()), bytes)});
    std::vector<uint8_t> values = tiff[0].Get_OPAQUE();
    EXPECT_EQ(std::string(values.begin(), values.end()), bytes);
}

TEST(opaqueTest, SmallValueInTheEntry)
{
    // Only the 2 counted bytes may come back, although the value field is 4 bytes wide.
    openDirectory tiff(tiffOrder::II, {Entry_Bytes(1, tiffType::UNDEFINED, 2, Bytes_Of({0x0A, 0xFF}))});
    EXPECT_EQ(tiff[0].Get_OPAQUE(), (std::vector<uint8_t>{0x0A, 0xFF}));
}

// A reader asked for a type it does not read returns an empty list and
// reads nothing: the values lie past the end of the file, where any read
// would end the run.
TEST(wrongTypeTest, ReadersOfOtherTypesReturnEmptyLists)
{
    openDirectory tiff(tiffOrder::II, {});
    const uint32_t beyond = 0xFFFFFF00u;
    // Goes one step below and two above the known codes 1 to 12, so codes that no reader accepts
    // are covered too.
    for (uint16_t type = 0; type <= 14; ++type) {
        IFDEntry entry(&tiff.file, 1, type, 5, beyond);
        bool unsignedType = type == 1 || type == 3 || type == 4;
        bool signedType = type == 6 || type == 8 || type == 9;
        // A reader's own types are left out, because it would really read at `beyond` and end the
        // run.
        if (!unsignedType) {
            EXPECT_TRUE(entry.Get_UVALUES().empty()) << type;
        }
        if (!signedType) {
            EXPECT_TRUE(entry.Get_SVALUES().empty()) << type;
        }
        if (type != 5) {
            EXPECT_TRUE(entry.Get_RATIONALS().empty()) << type;
        }
        if (type != 10) {
            EXPECT_TRUE(entry.Get_SRATIONALS().empty()) << type;
        }
        if (type != 2) {
            EXPECT_TRUE(entry.Get_STRINGS().empty()) << type;
        }
        if (type != 7) {
            EXPECT_TRUE(entry.Get_OPAQUE().empty()) << type;
        }
    }
}

TEST(entryTest, ReadingTwiceReadsTheSameValues)
{
    openDirectory tiff(tiffOrder::MM, {Entry(1, tiffType::LONG, {1, 2, 3})});
    // The copy and the original read through the same stream, so each call has to seek to the
    // values itself and not rely on where the previous call stopped.
    IFDEntry copy = tiff[0];
    EXPECT_EQ(copy.Get_UVALUES(), tiff[0].Get_UVALUES());
    EXPECT_EQ(copy.Get_UVALUES(), (std::vector<uint32_t>{1, 2, 3}));
}

// Values beyond the end of the file, and counts far larger than the file:
// "Read failed", never an allocation of the count.
struct failingCase {
    const char* name;
    uint16_t type;
    uint32_t count;
    uint32_t offset;
};

class readFailureDeathTest : public ::testing::TestWithParam<failingCase> { };

TEST_P(readFailureDeathTest, EndsTheRunWithReadFailed)
{
    const failingCase& c = GetParam();
    openDirectory tiff(tiffOrder::II, {Entry(1, tiffType::SHORT, {1})});
    // Built by hand over a file of only 26 bytes (8 header, 18 directory), so type, count and
    // offset can be combined freely.
    IFDEntry entry(&tiff.file, 1, c.type, c.count, c.offset);
    // All six readers are called in the child process: those of other types return without reading
    // or printing, so only the matching one can end the run. The pattern is anchored, so nothing
    // may be printed before the message.
    EXPECT_EXIT(
        {
            entry.Get_UVALUES();
            entry.Get_SVALUES();
            entry.Get_RATIONALS();
            entry.Get_SRATIONALS();
            entry.Get_STRINGS();
            entry.Get_OPAQUE();
        },
        ::testing::ExitedWithCode(2), "^Read failed: ");
}

// With offset 0 the first bytes do exist, and the failure comes when the file runs out. The header
// has a NUL at offset 3, so the ASCII cases also show that the whole count is read, not just up to
// the NUL. Some byte sizes exceed 32 bits: 0xFFFFFFFF LONGs take 17179869180 bytes.
INSTANTIATE_TEST_SUITE_P(Values, readFailureDeathTest,
                         ::testing::Values(failingCase{"LongPastEnd", tiffType::LONG, 1, 808464432},
                                           failingCase{"SByteOffsetFar", tiffType::SBYTE, 48, 808464432},
                                           failingCase{"HugeLongCount", tiffType::LONG, 0xFFFFFFFFu, 8},
                                           failingCase{"HugeShortCount", tiffType::SHORT, 0x40000000u, 0},
                                           failingCase{"HugeRationalCount", tiffType::RATIONAL, 0xFFFFFFFFu, 0},
                                           failingCase{"HugeSRationalCount", tiffType::SRATIONAL, 0x10000000u, 0},
                                           failingCase{"HugeAsciiCount", tiffType::ASCII, 0xFFFFFFFFu, 0},
                                           failingCase{"LongAsciiPastEnd", tiffType::ASCII, 2000, 0},
                                           failingCase{"HugeOpaqueCount", tiffType::UNDEFINED, 0xFFFFFFFFu, 0},
                                           failingCase{"HugeSLongCount", tiffType::SLONG, 0xFFFFFFFFu, 0}),
                         [](const ::testing::TestParamInfo<failingCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
