// The entry value printer: one compact text form per field type.

#include "tests/support/tiff_builder.h"
#include "tiff/ifd.h"
#include "tiff/tifffile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// One entry and the exact text expected for it, which must be the same in both byte orders.
struct printCase {
    const char* name;
    tiffEntryPlan entry;
    std::string expected;
};

// The text Output_Value writes for the entry onto `out` (which may carry
// formatting flags of its own).
std::string Printed(tiffOrder order, const tiffEntryPlan& entry, std::ostringstream& out)
{
    tiffBuilder builder(order);
    int directory = builder.Add_Directory();
    builder.Add_Entry(directory, entry);
    std::istringstream stream(builder.Build());
    // The stream and the file must stay alive until the value is printed, because Output_Value
    // reads the values through them.
    tiffFile file(stream, 0);
    ::testing::internal::CaptureStderr();
    // Captured and dropped so that the warning for an unknown type does not clutter the test
    // output; the directory tests check its wording.
    IFD ifd = file.Get_IFD();
    ::testing::internal::GetCapturedStderr();
    ifd[0].Output_Value(out);
    // Returns everything in the stream, so the caller should pass one without text.
    return out.str();
}

// The parameterized tests run under the suite name Types/printerTest, which lets the plain tests
// below use printerTest as well.
class printerTest : public ::testing::TestWithParam<printCase> { };

TEST_P(printerTest, WritesTheValuesInTheFormOfTheType)
{
    const printCase& c = GetParam();
    for (tiffOrder order : {tiffOrder::II, tiffOrder::MM}) {
        // A new stream for each order, or the second result would begin with the text of the
        // first.
        std::ostringstream out;
        EXPECT_EQ(Printed(order, c.entry, out), c.expected);
    }
}

// An ASCII entry of count 0 still prints a pair of quotes, because Get_STRINGS returns one string,
// here empty; an UNDEFINED entry of count 0 returns no bytes and prints nothing. BYTE values are
// widened to 32 bits, so 7 prints as a number and not as a character. FLOAT, DOUBLE and unknown
// codes have no branch in the printer and write nothing.
INSTANTIATE_TEST_SUITE_P(
    Types, printerTest,
    ::testing::Values(printCase{"ShortOneTwo", Entry(1, tiffType::SHORT, {1, 2}), "1,2,"},
                      printCase{"LongCountZero", Entry(1, tiffType::LONG, {}), ""},
                      printCase{"LongLarge", Entry(1, tiffType::LONG, {4294967295}), "4294967295,"},
                      printCase{"Bytes", Entry(1, tiffType::BYTE, {7, 200, 0}), "7,200,0,"},
                      printCase{"AsciiAbc", Entry_Ascii(1, "abc"), "\"abc\","},
                      printCase{"AsciiCountZero", Entry_Bytes(1, tiffType::ASCII, 0, ""), "\"\","},
                      printCase{"AsciiQuoteUnchanged", Entry_Ascii(1, "a\"b"), "\"a\"b\","},
                      printCase{"Rational", Entry(1, tiffType::RATIONAL, {300, 1}), "300/1,"},
                      printCase{"TwoRationals", Entry(1, tiffType::RATIONAL, {1, 2, 3, 4}), "1/2,3/4,"},
                      printCase{"SShortMinusFive", Entry(1, tiffType::SSHORT, {-5}), "-5,"},
                      printCase{"SByte", Entry(1, tiffType::SBYTE, {-128, 127}), "-128,127,"},
                      printCase{"SLong", Entry(1, tiffType::SLONG, {-100000, 3}), "-100000,3,"},
                      printCase{"Undefined", Entry_Bytes(1, tiffType::UNDEFINED, 2, Bytes_Of({0x0A, 0xFF})), "0A FF "},
                      printCase{"UndefinedCountZero", Entry_Bytes(1, tiffType::UNDEFINED, 0, ""), ""},
                      printCase{"SRational", Entry(1, tiffType::SRATIONAL, {-1, 3}), "-1/3,"},
                      printCase{"Float", Entry(1, tiffType::FLOAT, {0x3F800000}), ""},
                      printCase{"Double", Entry(1, tiffType::DOUBLE, {0x3FF0000000000000}), ""},
                      printCase{"Unknown13", Entry_Bytes(1, 13, 1, "x"), ""},
                      printCase{"Unknown0", Entry_Bytes(1, 0, 1, "x"), ""}),
    [](const ::testing::TestParamInfo<printCase>& info) { return std::string(info.param.name); });

TEST(printerTest, OpaqueBytesDoNotFollowTheStreamsBase)
{
    std::ostringstream out;
    out << std::hex;
    // Each half of a byte picks its digit from a table: 0x5C gives 5 and 12, hence "5C". This
    // keeps the leading zero and the capitals whatever flags the stream has.
    EXPECT_EQ(Printed(tiffOrder::II, Entry_Bytes(1, tiffType::UNDEFINED, 3, Bytes_Of({0x00, 0xAB, 0x5C})), out),
              "00 AB 5C ");
}

TEST(printerTest, NumbersGoThroughTheStreamsOwnInsertion)
{
    std::ostringstream out;
    out << std::hex;
    // The printer does not reset the caller's flags, so 255 becomes ff and 16 becomes 10.
    EXPECT_EQ(Printed(tiffOrder::MM, Entry(1, tiffType::SHORT, {255, 16}), out), "ff,10,");
}

TEST(printerTest, ManyValuesAreAllWritten)
{
    std::vector<tiffValue> values;
    std::string expected;
    // 5000 LONG values take 20000 bytes, far beyond the value field, and the running numbers
    // reveal a lost or misplaced value.
    for (int i = 0; i < 5000; ++i) {
        values.push_back(i);
        expected += std::to_string(i) + ",";
    }
    std::ostringstream out;
    EXPECT_EQ(Printed(tiffOrder::II, Entry(1, tiffType::LONG, values), out), expected);
}

}  // namespace
