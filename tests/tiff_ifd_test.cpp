// Image file directories: construction, the fit test of the value field,
// tag bases, deep copies and assignment, and index bounds.

#include "tests/support/open_tiff.h"
#include "tests/support/tiff_builder.h"
#include "tiff/ifd.h"
#include "tiff/tifffile.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

TEST(ifdTest, EmptyDirectoryOfOffsetZero)
{
    // With offset 0 the IFD constructor returns before it seeks, so the count and next offset keep
    // their initial zeros and nothing is read. Walking a chain relies on this, because the end of
    // a chain is a next offset of 0.
    openTiff tiff(tiffBuilder().Build());
    IFD empty = tiff.file.Get_IFD(0, 0);
    EXPECT_EQ(empty.Offset(), 0u);
    EXPECT_EQ(empty.Entry_Count(), 0);
    EXPECT_EQ(empty.Next_Offset(), 0u);
    EXPECT_EQ(&empty.File(), &tiff.file);
}

TEST(ifdDeathTest, IndexingTheEmptyDirectoryIsABoundsViolation)
{
    openTiff tiff(tiffBuilder().Build());
    IFD empty = tiff.file.Get_IFD(0, 0);
    // With an entry count of 0 the bounds test 0 >= 0 already holds for index 0, so the empty
    // directory has no valid index.
    EXPECT_EXIT(empty[0], ::testing::ExitedWithCode(2), "^IFD Array Bounds Violated\n$");
}

TEST(ifdTest, DirectoryWithNoEntriesTakesItsNextOffset)
{
    tiffBuilder builder(tiffOrder::MM);
    int first = builder.Add_Directory();
    // The constructor stores the next offset without following it, so it may point far past the
    // end of this small file. Its four bytes differ, so a value read in the wrong byte order would
    // show.
    builder.Set_Next(first, 0x12345678);
    openTiff tiff(builder.Build());
    IFD directory = tiff.file.Get_IFD();
    EXPECT_EQ(directory.Offset(), 8u);
    EXPECT_EQ(directory.Entry_Count(), 0);
    // With no entries the next offset follows the count directly, at 8 + 2 = 10.
    EXPECT_EQ(directory.Next_Offset(), 0x12345678u);
}

TEST(ifdTest, ChainIsWalkedThroughNextOffsets)
{
    tiffBuilder builder(tiffOrder::II);
    int first = builder.Add_Directory();
    int second = builder.Add_Directory();
    builder.Add_Entry(first, Entry(1, tiffType::SHORT, {11}));
    builder.Add_Entry(second, Entry(2, tiffType::SHORT, {22}));
    builder.Set_Next(first, tiffValue::Directory(second));
    openTiff tiff(builder.Build());
    IFD directory = tiff.file.Get_IFD();
    EXPECT_EQ(directory[0].tag, 1u);
    // The argument is read from the old directory before the assignment replaces it. The
    // assignment is allowed because the new directory comes from the same tiffFile object.
    directory = directory.File().Get_IFD(directory.Next_Offset(), 0);
    EXPECT_EQ(directory[0].tag, 2u);
    EXPECT_EQ(directory.Next_Offset(), 0u);
    // The last next offset is 0, so this step yields the empty directory instead of failing; an
    // entry count of 0 tells the walker to stop.
    directory = directory.File().Get_IFD(directory.Next_Offset(), 0);
    EXPECT_EQ(directory.Entry_Count(), 0);
}

// Where the values of an entry are: in its own value field when
// count x length is at most 4 bytes, else at the offset the field holds.
struct fitCase {
    const char* name;
    uint16_t type;
    uint32_t count;
    // True also for unknown type codes, whose length counts as 0 whatever the count.
    bool fits;
};

class ifdFitTest : public ::testing::TestWithParam<fitCase> { };

TEST_P(ifdFitTest, ValueOffsetIsTheFieldOrItsContent)
{
    const fitCase& c = GetParam();
    // Differs from 30, the offset expected when the values fit, so the two outcomes cannot be
    // confused. It is never sought, since building a directory does not read the values.
    const uint32_t field = 0x00ABCDEF;
    for (tiffOrder order : {tiffOrder::II, tiffOrder::MM}) {
        tiffBuilder builder(order);
        int directory = builder.Add_Directory();
        // Puts the tested entry at index 1. At index 0 the term 12 x i is zero, and a wrong entry
        // stride would go unnoticed.
        builder.Add_Entry(directory, Entry_Field(100, tiffType::LONG, 1, 0));
        builder.Add_Entry(directory, Entry_Field(200, c.type, c.count, field));
        openTiff tiff(builder.Build());
        ::testing::internal::CaptureStderr();
        // The warning for an unknown type is written while the directory is built, not when values
        // are read, so the capture has to surround this call.
        IFD ifd = tiff.file.Get_IFD();
        std::string err = ::testing::internal::GetCapturedStderr();
        bool known = c.type >= 1 && c.type <= 12;
        EXPECT_EQ(err, known ? "" : "WARNING: Unknown field type " + std::to_string(c.type) + "\n");
        // Must stop the test on failure: indexing a shorter directory would end the whole test
        // program.
        ASSERT_EQ(ifd.Entry_Count(), 2);
        const IFDEntry& entry = ifd[1];
        EXPECT_EQ(entry.tag, 200u);
        EXPECT_EQ(entry.type, c.type);
        EXPECT_EQ(entry.count, c.count);
        EXPECT_EQ(entry.file, &tiff.file);
        // D = 8, entry 1: D + 10 + 12.
        EXPECT_EQ(entry.valueOffset, c.fits ? 8u + 10u + 12u : field);
    }
}

// The rows lie on both sides of the 4-byte limit: SHORT x 2 is 4 bytes and fits, SHORT x 3 is 6
// and ASCII x 5 is 5, which do not. A count of 0 gives 0 bytes and so points at the field itself.
// The row names become test names, so they must be unique and valid as such.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ifdFitTest,
    ::testing::Values(fitCase{"Short2", tiffType::SHORT, 2, true}, fitCase{"Long1", tiffType::LONG, 1, true},
                      fitCase{"Byte4", tiffType::BYTE, 4, true}, fitCase{"Long0", tiffType::LONG, 0, true},
                      fitCase{"Ascii4", tiffType::ASCII, 4, true}, fitCase{"Short3", tiffType::SHORT, 3, false},
                      fitCase{"Ascii5", tiffType::ASCII, 5, false}, fitCase{"Rational1", tiffType::RATIONAL, 1, false},
                      fitCase{"Double1", tiffType::DOUBLE, 1, false}, fitCase{"Float1", tiffType::FLOAT, 1, true},
                      // count x length passes 32 bits: 4 x 0x40000001 would
                      // wrap to 4, 8 x 0x20000000 to 0, 2 x 0x80000002 to 4.
                      fitCase{"LongHugeCount", tiffType::LONG, 0x40000001u, false},
                      fitCase{"DoubleHugeCount", tiffType::DOUBLE, 0x20000000u, false},
                      fitCase{"ShortHugeCount", tiffType::SHORT, 0x80000002u, false},
                      fitCase{"ByteMaxCount", tiffType::BYTE, 0xFFFFFFFFu, false}, fitCase{"Unknown13", 13, 1000, true},
                      fitCase{"Unknown0", 0, 0xFFFFFFFFu, true}),
    [](const ::testing::TestParamInfo<fitCase>& info) { return std::string(info.param.name); });

TEST(ifdTest, UnknownTypeWarnsOncePerEntry)
{
    tiffBuilder builder;
    int directory = builder.Add_Directory();
    builder.Add_Entry(directory, Entry_Field(1, 13, 1000, 0));
    builder.Add_Entry(directory, Entry_Field(2, tiffType::SHORT, 1, 0));
    // The unknown type has length 0, so even this count gives 0 bytes and the entry points at its
    // own field.
    builder.Add_Entry(directory, Entry_Field(3, 64515, 16777216, 0));
    openTiff tiff(builder.Build());
    ::testing::internal::CaptureStderr();
    IFD ifd = tiff.file.Get_IFD();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "WARNING: Unknown field type 13\nWARNING: Unknown field type 64515\n");
    EXPECT_EQ(ifd.Entry_Count(), 3);
    // Entry 2 lies at 8 + 2 + 24, its field 8 bytes further, at 42. The unknown type before it
    // shifts nothing, because the constructor consumes the 4-byte field whether or not the values
    // fit.
    EXPECT_EQ(ifd[2].valueOffset, 8u + 10u + 24u);
}

TEST(ifdTest, TagBaseShiftsEveryTag)
{
    tiffBuilder builder;
    int directory = builder.Add_Directory();
    builder.Add_Entry(directory, Entry(tiffTag::ImageWidth, tiffType::SHORT, {1}));
    builder.Add_Entry(directory, Entry(65535, tiffType::SHORT, {2}));
    openTiff tiff(builder.Build());
    IFD plain = tiff.file.Get_IFD(8, 0);
    EXPECT_EQ(plain[0].tag, 256u);
    EXPECT_EQ(plain[1].tag, 65535u);
    // The tag is widened to 32 bits before the base is added: 65536 + 65535 = 131071 would not fit
    // in 16 bits.
    IFD shifted = tiff.file.Get_IFD(8, 65536);
    EXPECT_EQ(shifted[0].tag, 65536u + 256u);
    EXPECT_EQ(shifted[1].tag, 65536u + 65535u);
}

TEST(ifdTest, EntriesKeepFileOrderAndDuplicates)
{
    tiffBuilder builder;
    int directory = builder.Add_Directory();
    // The two entries with tag 300 carry different values, 1 and 3, so the checks can tell them
    // apart and would notice sorting or merging.
    builder.Add_Entry(directory, Entry(300, tiffType::SHORT, {1}));
    builder.Add_Entry(directory, Entry(100, tiffType::SHORT, {2}));
    builder.Add_Entry(directory, Entry(300, tiffType::SHORT, {3}));
    openTiff tiff(builder.Build());
    IFD ifd = tiff.file.Get_IFD();
    ASSERT_EQ(ifd.Entry_Count(), 3);
    EXPECT_EQ(ifd[0].Get_UVALUES()[0], 1u);
    EXPECT_EQ(ifd[1].tag, 100u);
    EXPECT_EQ(ifd[2].Get_UVALUES()[0], 3u);
}

// The returned directory refers to tiff.file, so the openTiff must outlive it.
IFD Read_Two_Entries(openTiff& tiff) { return tiff.file.Get_IFD(); }

// Returns the bytes, not an open file, so that tests can cut them short or open them more than
// once. The width fits in its value field while the 16-character text does not, so both kinds of
// value offset are covered.
std::string Two_Entry_File()
{
    tiffBuilder builder(tiffOrder::MM);
    int directory = builder.Add_Directory();
    builder.Add_Entry(directory, Entry(tiffTag::ImageWidth, tiffType::LONG, {3000}));
    builder.Add_Entry(directory, Entry_Ascii(tiffTag::Make, "KELVO TEST MAKER"));
    builder.Set_Next(directory, 0x400);
    return builder.Build();
}

TEST(ifdTest, CopyIsDeepAndOutlivesTheSource)
{
    openTiff tiff(Two_Entry_File());
    // Held on the heap so that it can be destroyed while the copy is still in use.
    auto source = std::make_unique<IFD>(Read_Two_Entries(tiff));
    IFD copy(*source);
    const IFDEntry* sourceEntry = &(*source)[0];
    EXPECT_NE(&copy[0], sourceEntry);
    // Leaves sourceEntry dangling; it must not be used after this.
    source.reset();
    EXPECT_EQ(&copy.File(), &tiff.file);
    EXPECT_EQ(copy.Offset(), 8u);
    EXPECT_EQ(copy.Entry_Count(), 2);
    EXPECT_EQ(copy.Next_Offset(), 0x400u);
    // The value is read from the file only now. This works without the source because an entry
    // points to the tiffFile, not to its directory.
    EXPECT_EQ(copy[0].Get_UVALUES(), std::vector<uint32_t>{3000});
    EXPECT_EQ(copy[1].Get_STRINGS(), std::vector<std::string>{"KELVO TEST MAKER"});
}

TEST(ifdTest, AssignmentIsDeepAndOutlivesTheSource)
{
    openTiff tiff(Two_Entry_File());
    // The target must already belong to the same file, since assignment cannot rebind its file
    // reference.
    IFD target = tiff.file.Get_IFD(0, 0);
    {
        IFD source = Read_Two_Entries(tiff);
        target = source;
    }
    EXPECT_EQ(target.Offset(), 8u);
    EXPECT_EQ(target.Entry_Count(), 2);
    EXPECT_EQ(target.Next_Offset(), 0x400u);
    EXPECT_EQ(target[0].Get_UVALUES(), std::vector<uint32_t>{3000});
    EXPECT_EQ(target[1].Get_STRINGS(), std::vector<std::string>{"KELVO TEST MAKER"});
    // And back to empty: the entries go.
    target = tiff.file.Get_IFD(0, 0);
    EXPECT_EQ(target.Entry_Count(), 0);
    EXPECT_EQ(target.Next_Offset(), 0u);
}

TEST(ifdTest, SelfAssignmentChangesNothing)
{
    openTiff tiff(Two_Entry_File());
    IFD ifd = Read_Two_Entries(tiff);
    IFD& alias = ifd;
    // Goes through a reference because compilers may warn about a plain ifd = ifd. The operator
    // compares addresses and returns early.
    ifd = alias;
    EXPECT_EQ(ifd.Entry_Count(), 2);
    EXPECT_EQ(ifd[1].Get_STRINGS(), std::vector<std::string>{"KELVO TEST MAKER"});
}

TEST(ifdDeathTest, AssignmentFromAnotherFileIsFatal)
{
    // Both files read the same bytes from one stream, so the directories are equal in content; the
    // assignment still fails because the operator compares the addresses of the tiffFile objects.
    EXPECT_EXIT(
        {
            std::istringstream stream(Two_Entry_File());
            tiffFile one(stream, 0);
            tiffFile other(stream, 0);
            IFD target = one.Get_IFD();
            IFD source = other.Get_IFD();
            target = source;
        },
        ::testing::ExitedWithCode(2), "^Cannot change file!\n$");
}

TEST(ifdDeathTest, IndexOutOfBoundsIsFatal)
{
    openTiff tiff(Two_Entry_File());
    IFD ifd = Read_Two_Entries(tiff);
    EXPECT_EXIT(ifd[-1], ::testing::ExitedWithCode(2), "^IFD Array Bounds Violated\n$");
    EXPECT_EXIT(ifd[2], ::testing::ExitedWithCode(2), "^IFD Array Bounds Violated\n$");
    // The exits above happen in child processes, so the directory is still usable here, and 1 is
    // its last valid index.
    EXPECT_EQ(ifd[1].tag, 271u);
}

TEST(ifdDeathTest, TruncatedDirectoryIsAReadFailure)
{
    std::string bytes = Two_Entry_File();
    // The header and the entry count, then one entry and a half.
    std::string truncated = bytes.substr(0, 8 + 2 + 18);
    // The 28 bytes end inside entry 1, which starts at 22: its tag and type are there, but only
    // two of the four bytes of its count. The pattern has no end anchor, so the rest of the
    // message is left open.
    EXPECT_EXIT(
        {
            std::istringstream stream(truncated);
            tiffFile file(stream, 0);
            file.Get_IFD();
        },
        ::testing::ExitedWithCode(2), "^Read failed: ");
    // A directory offset past the end of the file.
    EXPECT_EXIT(
        {
            std::istringstream stream(bytes);
            tiffFile file(stream, 0);
            file.Get_IFD(24263984, 0);
        },
        ::testing::ExitedWithCode(2), "^Read failed: ");
    // A huge entry count fails at the end of the file, not before.
    tiffBuilder builder;
    builder.Add_Directory();
    std::string claimed = builder.Build();
    // The count is the two bytes at offset 8. Setting both to 0xFF gives 65535 in either byte
    // order, a claim of 65535 x 12 = 786420 bytes of entries.
    claimed[8] = static_cast<char>(0xFF);
    claimed[9] = static_cast<char>(0xFF);
    EXPECT_EXIT(
        {
            std::istringstream stream(claimed);
            tiffFile file(stream, 0);
            file.Get_IFD();
        },
        ::testing::ExitedWithCode(2), "^Read failed: ");
}

}  // namespace
