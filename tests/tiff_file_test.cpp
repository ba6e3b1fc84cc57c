// The TIFF stream reader: header test, byte order of the primitives,
// positioned reads and the directory factory.

#include "tests/support/capture_stream.h"
#include "tests/support/fail_hook.h"
#include "tests/support/tiff_builder.h"
#include "tiff/ifd.h"
#include "tiff/tifffile.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Byte order mark, the number 42 and a first-directory offset of 8, in each order. At 8 bytes
// long, whatever a test appends starts at TIFF offset 8.
const std::string headerII = Bytes_Of({0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00});
const std::string headerMM = Bytes_Of({0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08});

// Lets a table row pick which of the six primitive reads it exercises; Read_One maps it to the
// call.
enum class reader { UByte, SByte, UShort, SShort, ULong, SLong };

struct primitiveCase {
    const char* name;
    bool bigEndian;
    std::string bytes;  // at TIFF offset 8
    reader read;
    // 64 bits wide so that one column can hold both the unsigned 0xF0000001 and the negative
    // INT32_MIN without wrapping.
    int64_t expected;
};

// Each result is widened from its own return type, so a reader with the wrong signedness shows up
// as a different number: byte 0x80 gives 128 from UByte but -128 from SByte.
int64_t Read_One(tiffFile& file, reader read)
{
    switch (read) {
    case reader::UByte:
        return file.Get_UByte();
    case reader::SByte:
        return file.Get_SByte();
    case reader::UShort:
        return file.Get_UShort();
    case reader::SShort:
        return file.Get_SShort();
    case reader::ULong:
        return file.Get_ULong();
    case reader::SLong:
        return file.Get_SLong();
    }
    // Reached only for a value outside the enumerators, as each of them returns from the switch.
    return 0;
}

class primitiveTest : public ::testing::TestWithParam<primitiveCase> { };

TEST_P(primitiveTest, DecodesInTheFilesByteOrder)
{
    const primitiveCase& c = GetParam();
    std::istringstream stream((c.bigEndian ? headerMM : headerII) + c.bytes);
    tiffFile file(stream, 0);
    EXPECT_EQ(file.Big_Endian(), c.bigEndian);
    // Needed because the constructor stops at offset 4, in front of the first-directory offset.
    file.Seek(8);
    // For example, bytes FF FE are 0xFFFE big-endian, so -2 as a signed short; little-endian they
    // are 0xFEFF = 65279, which is 65279 - 65536 = -257 when signed.
    EXPECT_EQ(Read_One(file, c.read), c.expected);
}

// Expected values worked out by hand from the bytes.
INSTANTIATE_TEST_SUITE_P(
    BothOrders, primitiveTest,
    ::testing::Values(primitiveCase{"SShortFFFE_MM", true, Bytes_Of({0xFF, 0xFE}), reader::SShort, -2},
                      primitiveCase{"SShortFFFE_II", false, Bytes_Of({0xFF, 0xFE}), reader::SShort, -257},
                      primitiveCase{"UShortFFFE_MM", true, Bytes_Of({0xFF, 0xFE}), reader::UShort, 65534},
                      primitiveCase{"UShortFFFE_II", false, Bytes_Of({0xFF, 0xFE}), reader::UShort, 65279},
                      primitiveCase{"ULong01020304_MM", true, Bytes_Of({1, 2, 3, 4}), reader::ULong, 0x01020304},
                      primitiveCase{"ULong01020304_II", false, Bytes_Of({1, 2, 3, 4}), reader::ULong, 0x04030201},
                      primitiveCase{"ULongHighBit_MM", true, Bytes_Of({0xF0, 0, 0, 1}), reader::ULong, 0xF0000001u},
                      primitiveCase{"SLongFFFFFFFE_MM", true, Bytes_Of({0xFF, 0xFF, 0xFF, 0xFE}), reader::SLong, -2},
                      primitiveCase{"SLongFFFFFFFE_II", false, Bytes_Of({0xFF, 0xFF, 0xFF, 0xFE}), reader::SLong,
                                    -16777217},
                      primitiveCase{"SLong80000000_MM", true, Bytes_Of({0x80, 0, 0, 0}), reader::SLong, INT32_MIN},
                      primitiveCase{"SByte80_II", false, Bytes_Of({0x80}), reader::SByte, -128},
                      primitiveCase{"SByte80_MM", true, Bytes_Of({0x80}), reader::SByte, -128},
                      primitiveCase{"UByte80_II", false, Bytes_Of({0x80}), reader::UByte, 128},
                      primitiveCase{"UByte80_MM", true, Bytes_Of({0x80}), reader::UByte, 128},
                      primitiveCase{"SShort7FFF_II", false, Bytes_Of({0xFF, 0x7F}), reader::SShort, 32767}),
    [](const ::testing::TestParamInfo<primitiveCase>& info) { return std::string(info.param.name); });

TEST(tiffFileTest, ConsecutiveReadsReadConsecutiveValues)
{
    // Two shorts, a byte and a long, 9 bytes in all. The long starts at the odd offset 13, so
    // reads must not align or skip.
    std::istringstream stream(headerMM + Bytes_Of({0x00, 0x05, 0x00, 0x07, 0xAA, 0, 0, 0, 9}));
    tiffFile file(stream, 0);
    file.Seek(8);
    EXPECT_EQ(file.Get_UShort(), 5);
    EXPECT_EQ(file.Get_UShort(), 7);
    EXPECT_EQ(file.Get_UByte(), 0xAA);
    EXPECT_EQ(file.Get_ULong(), 9u);
}

TEST(tiffFileTest, ConstructorLeavesTheStreamAtOffsetFour)
{
    std::istringstream stream(headerII);
    tiffFile file(stream, 0);
    // The four bytes at offset 4 are the first-directory offset, 8 in this header. Reading them
    // without a seek shows where the constructor stopped.
    EXPECT_EQ(file.Get_ULong(), 8u);
}

TEST(tiffFileTest, BothMinimalHeadersPass)
{
    // Four bytes are enough for the constructor, which checks the mark and the number but does not
    // read the directory offset. A file cut off here fails only when something more is read.
    std::istringstream little(Bytes_Of({0x49, 0x49, 0x2A, 0x00}));
    tiffFile littleFile(little, 0);
    EXPECT_FALSE(littleFile.Big_Endian());
    std::istringstream big(Bytes_Of({0x4D, 0x4D, 0x00, 0x2A}));
    tiffFile bigFile(big, 0);
    EXPECT_TRUE(bigFile.Big_Endian());
}

TEST(tiffFileTest, GetDataReadsTheRequestedBytes)
{
    std::istringstream stream(headerII + "payload");
    tiffFile file(stream, 0);
    // 'p' is at offset 8, so offset 9 begins at "ayl".
    file.Seek(9);
    char buffer[4] = {};
    file.Get_Data(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "ayl");
}

TEST(tiffFileTest, ZeroByteReadAlwaysSucceeds)
{
    std::istringstream stream(headerII);
    tiffFile file(stream, 0);
    // Beyond the end the stream has failed; a read of nothing still passes,
    // and the next real read is the one that fails.
    file.Seek(1000);
    char buffer[1];
    // With the hook in place a failed read surfaces as a failedRun exception rather than ending
    // the process, so the passing and the failing read can share one test.
    failHook hook;
    streamCapture err(std::cerr);
    EXPECT_NO_THROW(file.Get_Data(buffer, 0));
    EXPECT_EQ(err.Text(), "");
    EXPECT_THROW(file.Get_Data(buffer, 1), failedRun);
    // rfind with position 0 can match only at the very start, so this is a prefix test; the cause
    // that follows is left open.
    EXPECT_EQ(err.Text().rfind("Read failed: ", 0), 0u) << err.Text();
}

TEST(tiffFileTest, BaseOffsetShiftsEveryPosition)
{
    // Six junk bytes before the header; the first directory offset 8 is at
    // stream position 6 + 4, and TIFF offset 8 at stream position 14.
    tiffBuilder tiff(tiffOrder::II);
    int directory = tiff.Add_Directory();
    tiff.Add_Entry(directory, Entry(300, tiffType::SHORT, {77}));
    // The builder knows nothing of the prefix: the offsets it writes count from the header, and
    // the base offset of 6 passed below makes up the difference.
    std::istringstream stream("junk!!" + tiff.Build());
    tiffFile file(stream, 6);
    EXPECT_EQ(file.Base_Offset(), 6u);
    file.Seek(0);
    // Seek takes TIFF offsets, so 0 is stream position 6, where the byte order mark begins.
    EXPECT_EQ(file.Get_UByte(), 'I');
    IFD first = file.Get_IFD();
    EXPECT_EQ(first.Offset(), 8u);
    ASSERT_EQ(first.Entry_Count(), 1);
    EXPECT_EQ(first[0].tag, 300u);
    // The directory is at 8, its entry count takes 2 bytes, and the tag, type and count take 8
    // more, giving 18. The SHORT is inline, so this is the value field itself, still counted from
    // the header and not from the start of the stream.
    EXPECT_EQ(first[0].valueOffset, 8u + 10u);
    EXPECT_EQ(first[0].Get_UVALUES(), std::vector<uint32_t>{77});
}

TEST(tiffFileTest, GetIFDOfOffsetZeroReadsNothing)
{
    std::istringstream stream(headerII);
    tiffFile file(stream, 0);
    // The position is 4 here, where the constructor stopped. Finding it unchanged afterwards rules
    // out a seek as well as a read, and a failed stream would report -1.
    std::streampos before = stream.tellg();
    IFD empty = file.Get_IFD(0, 5);
    EXPECT_EQ(empty.Entry_Count(), 0);
    // 0 means that no directory follows, so code walking the chain stops here.
    EXPECT_EQ(empty.Next_Offset(), 0u);
    EXPECT_EQ(stream.tellg(), before);
}

TEST(tiffFileTest, GetIFDReadsTheHeadersOffsetEachTime)
{
    tiffBuilder tiff(tiffOrder::MM);
    int directory = tiff.Add_Directory();
    tiff.Add_Entry(directory, Entry(tiffTag::ImageWidth, tiffType::LONG, {4000}));
    std::istringstream stream(tiff.Build());
    tiffFile file(stream, 0);
    // The first round leaves the stream somewhere behind the header, so the second succeeds only
    // if Get_IFD goes back to offset 4 by itself.
    for (int round = 0; round < 2; ++round) {
        IFD first = file.Get_IFD();
        ASSERT_EQ(first.Entry_Count(), 1);
        EXPECT_EQ(first[0].Get_UVALUES(), std::vector<uint32_t>{4000});
    }
}

// Every header failure: its line on standard error and status 2.
struct headerFailure {
    const char* name;
    std::string bytes;
    // A regular expression matched against standard error. Most rows anchor both ends, so the
    // message must be the only output; the read failures fix just its start.
    const char* message;
};

class headerFailureTest : public ::testing::TestWithParam<headerFailure> { };

TEST_P(headerFailureTest, EndsTheRunWithItsMessage)
{
    const headerFailure& c = GetParam();
    // The statement runs in a child process, and constructing the file is all it does, so the
    // header check alone must end the run.
    EXPECT_EXIT(
        {
            std::istringstream stream(c.bytes);
            tiffFile file(stream, 0);
        },
        ::testing::ExitedWithCode(2), c.message);
}

// The number is decoded in the order the mark names: 00 2A after II and 2A 00 after MM are both
// 0x2A00 = 10752. "III" has a good mark but only half a number, so it is a read failure. The
// MarkXX literal ends at its NUL and holds three bytes, yet the mark is what gets reported: it is
// judged before the number is read.
INSTANTIATE_TEST_SUITE_P(
    Header, headerFailureTest,
    ::testing::Values(
        headerFailure{"EmptyFile", "", "^Read failed: "}, headerFailure{"OneByte", "I", "^Read failed: "},
        headerFailure{"ThreeBytes", "III", "^Read failed: "},
        headerFailure{"MarkIM", Bytes_Of({0x49, 0x4D, 0x2A, 0x00}), "^Unknown byte ordering - aborting\n$"},
        headerFailure{"MarkMI", Bytes_Of({0x4D, 0x49, 0x00, 0x2A}), "^Unknown byte ordering - aborting\n$"},
        headerFailure{"MarkXX", "XX*\0", "^Unknown byte ordering - aborting\n$"},
        headerFailure{"II002A", Bytes_Of({0x49, 0x49, 0x00, 0x2A}), "^Bad checknum: 10752\n$"},
        headerFailure{"MM2A00", Bytes_Of({0x4D, 0x4D, 0x2A, 0x00}), "^Bad checknum: 10752\n$"},
        headerFailure{"BigTiff43", Bytes_Of({0x49, 0x49, 0x2B, 0x00}), "^Bad checknum: 43\n$"},
        headerFailure{"Zero", Bytes_Of({0x4D, 0x4D, 0x00, 0x00}), "^Bad checknum: 0\n$"}),
    [](const ::testing::TestParamInfo<headerFailure>& info) { return std::string(info.param.name); });

// A stream of no bytes whose reads end with an error number, as a read
// from a failing disk does, or with none at all (0), as at the end of a
// file.
class failingBuffer : public std::streambuf {
public:
    explicit failingBuffer(int error) : error(error) { }

protected:
    // No get area is ever set up, so each attempt to read a byte lands here and ends in eof. errno
    // is touched only for a nonzero error, which leaves an older value in place for the
    // end-of-file rows.
    int_type underflow() override
    {
        if (error != 0)
            errno = error;
        return traits_type::eof();
    }
    // The base class version reports failure. This one accepts any offset, so a seek of this kind
    // does not fail the stream before a read gets to do so.
    pos_type seekoff(off_type offset, std::ios_base::seekdir, std::ios_base::openmode) override
    {
        return pos_type(offset);
    }

private:
    int error;
};

TEST(tiffFileDeathTest, ReadFailedNamesTheCause)
{
    struct row {
        const char* label;
        int staleErrno;  // left over from before the read
        int readErrno;   // set by the read itself, 0 for none
        // The text expected after "Read failed: ". As a std::string it holds its own copy, which
        // matters because a later strerror call may reuse the buffer of an earlier one.
        std::string cause;
    };
    // The system messages come from strerror and are not spelled out, since their wording differs
    // between platforms.
    const row rows[] = {
        {"end of file", 0, 0, "unexpected end of file"},
        // An error number from before the read says nothing about it.
        {"end of file after an old error", ENOENT, 0, "unexpected end of file"},
        {"a read that fails", 0, EIO, std::strerror(EIO)},
        {"a read that fails after an old error", ENOENT, EISDIR, std::strerror(EISDIR)},
    };
    for (const row& r : rows) {
        // errno is set last before the constructor, so building the buffer and the stream cannot
        // disturb the stale value. The pattern runs to the end of the line, so a wrong or
        // additional cause fails.
        EXPECT_EXIT(
            {
                failingBuffer buffer(r.readErrno);
                std::istream stream(&buffer);
                errno = r.staleErrno;
                tiffFile file(stream, 0);
            },
            ::testing::ExitedWithCode(2), "^Read failed: " + r.cause + "\n$")
            << r.label;
    }
    // The same at a read past the header of a real stream.
    EXPECT_EXIT(
        {
            std::istringstream stream(headerII);
            tiffFile file(stream, 0);
            file.Seek(6);
            errno = ENOENT;
            file.Get_ULong();
        },
        ::testing::ExitedWithCode(2), "^Read failed: unexpected end of file\n$");
}

TEST(tiffFileDeathTest, SeekBeyondTheEndFailsAtTheNextRead)
{
    // An offset this close to the 32-bit limit would be -16 if taken as signed. Only the start of
    // the message is fixed here, not the cause.
    EXPECT_EXIT(
        {
            std::istringstream stream(headerII);
            tiffFile file(stream, 0);
            file.Seek(0xFFFFFFF0u);
            file.Get_UShort();
        },
        ::testing::ExitedWithCode(2), "^Read failed: ");
}

}  // namespace
