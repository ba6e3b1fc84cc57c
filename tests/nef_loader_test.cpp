// The NEF raw loader: from a TIFF stream through the first directory and
// its SubIFDs to the raw directory and its strips, and every guard on the
// way (truncated strips, huge byte counts, invalid sizes, short lists).

#include "core/memory.h"
#include "nef/nefdata.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tests/support/sanitizer.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>

// The replacement operators pair malloc with free on purpose; the
// compiler cannot see that they replace the global pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation of this program is counted, so that a test can tell how
// much the loader asked for.
namespace {
// Off except around the loader call in Load(), so the allocations of googletest and of the
// fixtures do not count. The three atomics are constant-initialized, so an operator new that runs
// during another static initialization already finds them usable.
std::atomic<bool> tracking{false};
std::atomic<size_t> largestTracked{0};
std::atomic<size_t> secondTracked{0};

// Keeps the two largest sizes asked for while tracking is on. Sizes 10, 30, 20 leave 30 and 20:
// the 30 pushes the 10 down to second place, then the 20 replaces it. A second request as large as
// the largest goes to second place, so two equal blocks show up in both counters.
void* Tracked_Allocation(size_t size)
{
    if (tracking.load()) {
        size_t largest = largestTracked.load();
        if (size > largest) {
            secondTracked = largest;
            largestTracked = size;
        } else if (size > secondTracked.load()) {
            secondTracked = size;
        }
    }
    // malloc(0) may return null, which operator new would take for a failure and turn into
    // bad_alloc. One byte gives every successful request a real address.
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(size_t size)
{
    void* memory = Tracked_Allocation(size);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}
// Goes through the single-object form, so an array is counted once and a failure throws in the
// same way.
void* operator new[](size_t size) { return operator new(size); }
// The nothrow forms report failure by returning null, so they hand on the result of malloc as it
// is. They are counted like the throwing forms.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Tracked_Allocation(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Tracked_Allocation(size); }
// Each form of new above takes its memory from malloc, so each form of delete has to end in free.
// The sized forms ignore the size, which free does not need.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

// Compared with the whole captured text, not searched for in it, so a second copy of the warning
// or any other output fails the test.
const char* const incompleteWarning = "WARNING: NEF data is incomplete, missing samples are 0\n";

using imagePtr = nefImagePtr;

// What one load left: the image (or null) and its standard error.
struct loaded {
    imagePtr image;
    std::string err;
    size_t largestAllocation = 0;
    size_t secondAllocation = 0;

    // Copies the samples out row by row. The image must not be null, so tests assert that first.
    // Both sides are widened before the multiplication so that the product is formed in size_t; a
    // side of 0 gives an empty vector.
    std::vector<int16_t> Samples() const
    {
        return std::vector<int16_t>(image->data, image->data + size_t(image->width) * size_t(image->height));
    }
};

// Runs the loader once on bytes held in memory, with standard error captured and allocations
// measured. Use it for input the loader returns from: where it ends the process, the tests call
// Load_NEF_Data inside EXPECT_EXIT instead.
loaded Load(const std::string& bytes)
{
    std::istringstream stream(bytes);
    loaded result;
    ::testing::internal::CaptureStderr();
    // The counters are cleared before tracking starts, and the stream has already copied the bytes
    // by then, so the figures cover the loader call and nothing from an earlier Load().
    largestTracked = 0;
    secondTracked = 0;
    tracking = true;
    result.image.reset(Load_NEF_Data(stream));
    // Tracking stops before the captured text is fetched, since building that string allocates
    // too.
    tracking = false;
    result.largestAllocation = largestTracked;
    result.secondAllocation = secondTracked;
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

nefFixture Small_Fixture(uint32_t width, uint32_t height, tiffOrder order = tiffOrder::II)
{
    return Pattern_Fixture(width, height, order, 1);
}

// Values that fill the first `count` samples and leave the rest 0.
std::vector<int16_t> Padded(std::vector<int16_t> samples, size_t total)
{
    // This also cuts: when total is smaller than the number of samples, the surplus is dropped.
    // The cases with a missing size rely on it, as their total is 0 and the expected vector must
    // be empty.
    samples.resize(total, 0);
    return samples;
}

// The plain case: one strip, no warning, and each 12-bit sample stored as twice its value, so 4095
// becomes 8190.
TEST(nefLoaderTest, ReadsTheSamplesOfOneStrip)
{
    nefFixture fixture = Small_Fixture(6, 4);
    loaded result = Load(Build_NEF(fixture));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.image->width, 6);
    EXPECT_EQ(result.image->height, 4);
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));
}

// Two samples share three bytes, high bits first: in AB CD EF the middle byte gives C to the first
// sample and D to the second. The packed bytes are checked as well, so a mistake made alike by the
// fixture writer and the loader cannot cancel out. 0xABC is 2748 and is expected as 5496.
TEST(nefLoaderTest, ABCDEFGivesABCAndDEF)
{
    nefFixture fixture;
    fixture.width = 2;
    fixture.height = 2;
    fixture.samples = {0xABC, 0xDEF, 0xFFF, 0xFFF};
    std::string bytes = Build_NEF(fixture);
    // The strip holds the bytes AB CD EF FF FF FF.
    EXPECT_EQ(Pack_12Bit(fixture.samples), Bytes_Of({0xAB, 0xCD, 0xEF, 0xFF, 0xFF, 0xFF}));
    loaded result = Load(bytes);
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), (std::vector<int16_t>{0xABC * 2, 0xDEF * 2, 8190, 8190}));
}

// One way to divide the same image. Each case sets either strips or rowsPerStrip and leaves the
// other 0.
struct stripSplit {
    // Becomes the end of the test's name, so it must be unique within the suite and hold nothing
    // but letters, digits and underscores.
    const char* name;
    uint32_t strips;
    uint32_t rowsPerStrip;
    tiffOrder order;
};

class stripSplitTest : public ::testing::TestWithParam<stripSplit> { };

// The 12 x 10 image has 120 samples, which pack into 180 bytes or 60 groups of three. Sixty strips
// therefore hold one group each, while seven strips cannot be equal in size.
TEST_P(stripSplitTest, ManyStripsGiveTheImageOfOne)
{
    const stripSplit& c = GetParam();
    nefFixture one = Pattern_Fixture(12, 10, c.order, 1);
    nefFixture many = one;
    many.strips = c.strips;
    many.rowsPerStrip = c.rowsPerStrip;
    nefBuild build = Make_NEF(many);
    // A strip has to hold whole groups of three bytes. The loader drops an incomplete group at the
    // end of a strip, so a split inside a group would lose samples and the comparison below would
    // fail for the wrong reason.
    for (uint32_t size : build.stripSizes)
        EXPECT_EQ(size % 3, 0u);
    loaded fromOne = Load(Build_NEF(one));
    loaded fromMany = Load(build.Build());
    ASSERT_NE(fromMany.image, nullptr);
    EXPECT_EQ(fromMany.err, "");
    EXPECT_EQ(fromMany.Samples(), fromOne.Samples());
    // Checked against the fixture too, since two loads that are wrong in the same way would still
    // equal each other.
    EXPECT_EQ(fromMany.Samples(), Doubled(one.samples));
}

INSTANTIATE_TEST_SUITE_P(Splits, stripSplitTest,
                         ::testing::Values(stripSplit{"TwoStrips", 2, 0, tiffOrder::II},
                                           stripSplit{"SevenStrips", 7, 0, tiffOrder::MM},
                                           stripSplit{"StripPerGroup", 60, 0, tiffOrder::II},
                                           stripSplit{"RowPerStrip", 0, 1, tiffOrder::MM},
                                           stripSplit{"ThreeRowsPerStrip", 0, 3, tiffOrder::II}),
                         [](const ::testing::TestParamInfo<stripSplit>& info) { return std::string(info.param.name); });

// Takes the fixture by value and returns the changed copy, so a case can be written as one
// expression inside the parameter list.
nefFixture Changed_Fixture(nefFixture fixture, const std::function<void(nefFixture&)>& change)
{
    change(fixture);
    return fixture;
}

// Files the loader reads in full: the image has the size given and the
// fixture's samples, doubled, and nothing is written to standard error.
struct readCase {
    const char* name;
    nefFixture fixture;
    std::function<void(nefBuild&)> change;  // of the built file, or empty
    // The size the loader should report, kept apart from the fixture's own: where an entry is
    // missing it is 0 although the fixture still has a width and samples.
    int32_t width;
    int32_t height;
};

class readTest : public ::testing::TestWithParam<readCase> { };

// Builds the file in two steps, Make_NEF and then Build(), so that a case can alter directory
// entries before the offsets are turned into bytes.
TEST_P(readTest, GivesTheSizeAndTheSamples)
{
    const readCase& c = GetParam();
    nefBuild nef = Make_NEF(c.fixture);
    // A case that passes nullptr holds an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (c.change)
        c.change(nef);
    const std::string bytes = nef.Build();
    // Makes sure the file really has the byte order the case names; otherwise the big-endian case
    // could pass on a little-endian file.
    ASSERT_EQ(bytes.substr(0, 2), c.fixture.order == tiffOrder::II ? "II" : "MM");
    loaded result = Load(bytes);
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.image->width, c.width);
    EXPECT_EQ(result.image->height, c.height);
    // For a width or height of 0 the total is 0, so Padded cuts the expected samples to none.
    EXPECT_EQ(result.Samples(), Padded(Doubled(c.fixture.samples), size_t(c.width) * size_t(c.height)));
}

INSTANTIATE_TEST_SUITE_P(
    Files, readTest,
    ::testing::Values(
        readCase{"LittleEndian", Small_Fixture(10, 6, tiffOrder::II), nullptr, 10, 6},
        readCase{"BigEndian", Small_Fixture(10, 6, tiffOrder::MM), nullptr, 10, 6},
        // Width 5: strips of 9 bytes (6 samples) start in the middle of rows.
        readCase{"StripsStartAndEndInsideRows", Pattern_Fixture(5, 6, tiffOrder::II, 5), nullptr, 5, 6},
        readCase{"WidthAsShortHeightAsLong",
                 Changed_Fixture(Small_Fixture(8, 3),
                                 [](nefFixture& f) {
                                     // The two sizes get different types, so the loader has to
                                     // look at the type of each entry by itself and cannot take
                                     // one type for both.
                                     f.widthType = tiffType::SHORT;
                                     f.heightType = tiffType::LONG;
                                 }),
                 nullptr, 8, 3},
        // A SHORT ImageWidth of 999 and, after it, a LONG one of 4: the LONG
        // one is used.
        readCase{"LongSizeIsPreferredOverShort",
                 Changed_Fixture(Small_Fixture(4, 2), [](nefFixture& f) { f.widthType = tiffType::SHORT; }),
                 [](nefBuild& nef) {
                     // Set_Entry puts 999 in place of the fixture's width, and Add_Entry then adds
                     // a second entry with the same tag. Taking the SHORT one would give a 999 x 2
                     // image with 1998 samples instead of 8.
                     nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageWidth, tiffType::SHORT, {999}));
                     nef.tiff.Add_Entry(nef.rawDirectory, Entry(tiffTag::ImageWidth, tiffType::LONG, {4}));
                 },
                 4, 2},
        readCase{"MissingWidthIsZero", Changed_Fixture(Small_Fixture(4, 2), [](nefFixture& f) { f.widthType = 0; }),
                 nullptr, 0, 2},
        readCase{"MissingSizesAreZero",
                 Changed_Fixture(Small_Fixture(4, 2),
                                 [](nefFixture& f) {
                                     // Type 0 leaves the entry out of the directory. The strip
                                     // still holds eight samples, but the result must be an empty
                                     // 0 x 0 image, neither null nor a warning.
                                     f.widthType = 0;
                                     f.heightType = 0;
                                 }),
                 nullptr, 0, 0},
        // A LONG ImageWidth without values counts as absent: the SHORT one is used.
        readCase{
            "SizeEntryWithoutValuesIsAbsent",
            Changed_Fixture(Small_Fixture(4, 2), [](nefFixture& f) { f.widthType = tiffType::SHORT; }),
            [](nefBuild& nef) { nef.tiff.Add_Entry(nef.rawDirectory, Entry(tiffTag::ImageWidth, tiffType::LONG, {})); },
            4, 2},
        readCase{"SubIFDsWithSeveralValuesUsesTheFirst",
                 Changed_Fixture(Small_Fixture(4, 2),
                                 [](nefFixture& f) {
                                     // These follow the raw directory's offset in the list. One
                                     // points far past the end of this small file and the other is
                                     // 0, so following either of them would not lead to the image.
                                     f.moreSubIFDs = {tiffValue(0xFFFFFF00), tiffValue(0)};
                                 }),
                 nullptr, 4, 2}),
    [](const ::testing::TestParamInfo<readCase>& info) { return std::string(info.param.name); });

// The first directory's Orientation: one SHORT from 1 to 8 is passed on,
// anything else (and the tag in the raw directory only) counts as 1.
TEST(nefLoaderTest, OrientationOfTheFirstDirectory)
{
    // The label is printed when an expectation fails, because the cases run in one loop and share
    // a test name. The entries in first go to the first directory and those in raw to the raw
    // directory.
    struct orientationCase {
        const char* label;
        tiffOrder order;
        std::vector<tiffEntryPlan> first;
        std::vector<tiffEntryPlan> raw;
        int32_t orientation;
    };
    const uint16_t tag = tiffTag::Orientation;
    // Byte order matters for the SHORT cases: the value sits in the first two bytes of a four-byte
    // field. In a big-endian file, reading the field as one 32-bit number would give 6 * 65536 =
    // 393216 instead of 6.
    std::vector<orientationCase> cases = {
        {"absent", tiffOrder::II, {}, {}, 1},
        {"SHORT 6, big-endian", tiffOrder::MM, {Entry(tag, tiffType::SHORT, {6})}, {}, 6},
        {"SHORT 8, big-endian", tiffOrder::MM, {Entry(tag, tiffType::SHORT, {8})}, {}, 8},
        {"SHORT 0", tiffOrder::II, {Entry(tag, tiffType::SHORT, {0})}, {}, 1},
        {"SHORT 9", tiffOrder::II, {Entry(tag, tiffType::SHORT, {9})}, {}, 1},
        {"SHORT 65535", tiffOrder::II, {Entry(tag, tiffType::SHORT, {65535})}, {}, 1},
        {"LONG 6", tiffOrder::II, {Entry(tag, tiffType::LONG, {6})}, {}, 1},
        {"BYTE 6", tiffOrder::II, {Entry(tag, tiffType::BYTE, {6})}, {}, 1},
        {"two SHORTs", tiffOrder::II, {Entry(tag, tiffType::SHORT, {6, 6})}, {}, 1},
        {"no value", tiffOrder::II, {Entry_Bytes(tag, tiffType::SHORT, 0, "")}, {}, 1},
        // A count far beyond the file is refused before anything is read.
        {"a huge count", tiffOrder::II, {Entry_Field(tag, tiffType::SHORT, 0x40000000, 8)}, {}, 1},
        {"in the raw directory only", tiffOrder::II, {}, {Entry(tag, tiffType::SHORT, {6})}, 1},
    };
    // Adds each accepted value once, so both ends of the range, 1 and 8, are covered next to the
    // rejected 0 and 9.
    for (int value = 1; value <= 8; ++value)
        cases.push_back({"SHORT 1 to 8", tiffOrder::II, {Entry(tag, tiffType::SHORT, {value})}, {}, value});
    for (const orientationCase& c : cases) {
        nefFixture fixture = Small_Fixture(6, 4, c.order);
        fixture.firstEntries = c.first;
        fixture.rawEntries = c.raw;
        loaded result = Load(Build_NEF(fixture));
        ASSERT_NE(result.image, nullptr) << c.label;
        // An orientation that cannot be used is replaced by 1 without a message.
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_EQ(result.image->orientation, c.orientation) << c.label;
        // The samples stay in stored order whatever the orientation is: the loader reports the
        // value and does not turn the image.
        EXPECT_EQ(result.Samples(), Doubled(fixture.samples)) << c.label;
    }
}

TEST(nefLoaderTest, FirstDirectoryDescribingAnImageIsNotEnough)
{
    // The first directory has strips of its own but no SubIFDs.
    nefFixture fixture = Small_Fixture(4, 2);
    // The raw directory can now not be reached from the first one, although the strip data is
    // still in the file.
    fixture.withSubIFDs = false;
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Add_Entry(nef.firstDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(0)}));
    // 12 bytes are exactly the 4 x 2 samples at one and a half bytes each, so the first directory
    // points at complete data. The refusal is therefore due to the absent SubIFDs and not to bad
    // strips.
    nef.tiff.Add_Entry(nef.firstDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {12}));
    loaded result = Load(nef.Build());
    EXPECT_EQ(result.image, nullptr);
    EXPECT_EQ(result.err, "Couldn't locate NEF IFD\n");
}

struct missingCase {
    const char* name;
    std::function<void(nefBuild&)> change;
    const char* message;
};

class missingTest : public ::testing::TestWithParam<missingCase> { };

// Each case makes its change to a 4 x 2 file that is otherwise valid, so the null result and the
// message come from that change.
TEST_P(missingTest, ReportsAndReturnsNull)
{
    const missingCase& c = GetParam();
    nefBuild nef = Make_NEF(Small_Fixture(4, 2));
    c.change(nef);
    loaded result = Load(nef.Build());
    EXPECT_EQ(result.image, nullptr);
    EXPECT_EQ(result.err, c.message);
}

// The two messages separate two stages: this one means no raw directory was reached through
// SubIFDs, the next one that the directory was reached but one of its strip lists could not be
// used.
const char* const noIFD = "Couldn't locate NEF IFD\n";
const char* const noData = "Couldn't locate NEF Data\n";

INSTANTIATE_TEST_SUITE_P(
    Missing, missingTest,
    ::testing::Values(
        missingCase{"NoSubIFDs", [](nefBuild& nef) { nef.tiff.Remove_Entry(nef.firstDirectory, tiffTag::SubIFDs); },
                    noIFD},
        missingCase{
            "SubIFDsZero",
            [](nefBuild& nef) { nef.tiff.Set_Entry(nef.firstDirectory, Entry(tiffTag::SubIFDs, tiffType::LONG, {0})); },
            noIFD},
        missingCase{
            "SubIFDsWithoutValues",
            [](nefBuild& nef) { nef.tiff.Set_Entry(nef.firstDirectory, Entry(tiffTag::SubIFDs, tiffType::LONG, {})); },
            noIFD},
        missingCase{"SubIFDsAsShort",
                    [](nefBuild& nef) {
                        // The value still refers to the real raw directory, so the SHORT type is
                        // the one thing that makes the entry unusable.
                        nef.tiff.Set_Entry(
                            nef.firstDirectory,
                            Entry(tiffTag::SubIFDs, tiffType::SHORT, {tiffValue::Directory(nef.rawDirectory)}));
                    },
                    noIFD},
        missingCase{"NoStripOffsets",
                    [](nefBuild& nef) { nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::StripOffsets); }, noData},
        missingCase{"NoStripByteCounts",
                    [](nefBuild& nef) { nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::StripByteCounts); }, noData},
        missingCase{"NeitherList",
                    [](nefBuild& nef) {
                        nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::StripOffsets);
                        nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::StripByteCounts);
                    },
                    noData},
        missingCase{"StripOffsetsAsShort",
                    [](nefBuild& nef) {
                        // The offset is still that of the real strip; the type alone is wrong.
                        nef.tiff.Set_Entry(nef.rawDirectory,
                                           Entry(tiffTag::StripOffsets, tiffType::SHORT, {tiffValue::Blob(0)}));
                    },
                    noData},
        missingCase{"StripByteCountsAsShort",
                    [](nefBuild& nef) {
                        // 12 is the true byte count of the strip, so here too the type decides.
                        nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::SHORT, {12}));
                    },
                    noData},
        missingCase{"StripOffsetsWithoutValues",
                    [](nefBuild& nef) {
                        nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {}));
                    },
                    noData}),
    [](const ::testing::TestParamInfo<missingCase>& info) { return std::string(info.param.name); });

// The cases above change one list at a time. Here both are SHORT and agree with each other, and
// the loader still refuses them.
TEST(nefLoaderTest, StripListsAsShortAreNotAccepted)
{
    nefFixture fixture = Small_Fixture(4, 2);
    fixture.stripListType = tiffType::SHORT;
    loaded result = Load(Build_NEF(fixture));
    EXPECT_EQ(result.image, nullptr);
    EXPECT_EQ(result.err, noData);
}

// The loader must clear the stream's state before it seeks, because seekg does nothing while
// failbit is set.
TEST(nefLoaderTest, StreamPositionedAnywhere)
{
    nefFixture fixture = Small_Fixture(4, 2);
    std::istringstream stream(Build_NEF(fixture));
    // Reading to the end this way sets eofbit alone. The get() that follows finds nothing to read
    // and adds failbit, so the stream is in both states.
    stream.ignore(std::numeric_limits<std::streamsize>::max());
    stream.get();
    ASSERT_TRUE(stream.eof());
    ASSERT_TRUE(stream.fail());
    imagePtr image(Load_NEF_Data(stream));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<int16_t>(image->data, image->data + 8), Doubled(fixture.samples));
}

// A block kept from the run before (in a batch, the last file's picture)
// is given back before the next file's image is checked and allocated.
TEST(nefLoaderTest, GivesBackWhatTheRunBeforeKept)
{
    // Leaves an 8 MiB block behind as an earlier run would. The assertion on Kept_Large_Bytes()
    // proves the block is really held before the load; without it the final check for 0 could pass
    // with nothing to give back.
    void* picture = Allocate_Large(std::size_t{8} << 20);
    ASSERT_NE(picture, nullptr);
    Free_Large(picture);
    ASSERT_EQ(Kept_Large_Bytes(), std::size_t{8} << 20);
    // Uncompressed: nothing else in its loading takes a large block.
    std::istringstream input(Build_NEF(Pattern_Fixture(64, 16)));
    std::unique_ptr<nefImageData> image(Load_NEF_Data(input));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Kept_Large_Bytes(), 0u);
    delete[] image->data;
}

// The same load through a file stream: 30 x 20 samples make 600, packed into 900 bytes over four
// strips.
TEST(nefLoaderTest, ReadsFromAFile)
{
    std::string directory = Make_Temp_Dir();
    std::string path = directory + "/fixture.nef";
    nefFixture fixture = Pattern_Fixture(30, 20, tiffOrder::MM, 4);
    Write_File(path, Build_NEF(fixture));
    std::ifstream file(path, std::ios::binary);
    imagePtr image(Load_NEF_Data(file));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<int16_t>(image->data, image->data + 600), Doubled(fixture.samples));
    std::remove(path.c_str());
    // The directory goes last, because it can be removed only when it is empty.
    std::remove(directory.c_str());
}

// The guards.

TEST(nefGuardTest, StripsHoldingMoreThanTheImageStopAtItsEnd)
{
    nefFixture fixture = Pattern_Fixture(6, 4, tiffOrder::II, 3);
    std::vector<int16_t> expected = Doubled(fixture.samples);
    // Leaves room for 12 of the 24 samples. Each strip carries 8, so the image ends in the middle
    // of the second strip and the third one has nowhere to go. Nothing of the image is missing,
    // hence no warning.
    fixture.height = 2;  // half the samples fit
    loaded result = Load(Build_NEF(fixture));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    expected.resize(12);
    EXPECT_EQ(result.Samples(), expected);
}

// The strips hold 24 samples but the image has room for none, so there is no buffer position that
// may be written. The load still succeeds without a warning.
TEST(nefGuardTest, ImageOfZeroSamplesTakesNothingFromTheStrips)
{
    nefFixture fixture = Pattern_Fixture(6, 4, tiffOrder::II, 3);
    fixture.widthType = 0;
    fixture.heightType = 0;
    loaded result = Load(Build_NEF(fixture));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.image->width, 0);
    EXPECT_EQ(result.err, "");
}

TEST(nefGuardTest, IncompleteLastGroupIsNotUnpacked)
{
    // Width 4, two rows: strip 1 holds 5 bytes (one whole group and two
    // bytes), strip 2 three bytes. Strip 2 starts a new group at sample 2;
    // the second row is reached by no strip. (With one row the 8 bytes
    // would be two bytes per sample, the 16-bit-word layout, refused.)
    nefFixture fixture;
    fixture.width = 4;
    fixture.height = 2;
    nefBuild nef = Make_NEF(fixture);
    // The bytes 12 34 are the incomplete group. If the strips were joined before unpacking, 12 34
    // 56 would come out as 0x123 and 0x456 in place of the 0x567 and 0x89A expected below.
    int first = nef.tiff.Add_Blob(Bytes_Of({0xAB, 0xCD, 0xEF, 0x12, 0x34}));
    int second = nef.tiff.Add_Blob(Bytes_Of({0x56, 0x78, 0x9A}));
    nef.tiff.Set_Entry(nef.rawDirectory,
                       Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(first), tiffValue::Blob(second)}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {5, 3}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), (std::vector<int16_t>{0xABC * 2, 0xDEF * 2, 0x567 * 2, 0x89A * 2, 0, 0, 0, 0}));
}

// The strips arrive in full and just cover fewer rows than the image has: 24 samples of 42. The
// rest is 0 and there is no warning, unlike a strip whose bytes are missing from the file.
TEST(nefGuardTest, SamplesNoStripReachesAreZero)
{
    nefFixture fixture = Pattern_Fixture(6, 4, tiffOrder::MM, 2);
    std::vector<int16_t> expected = Doubled(fixture.samples);
    fixture.height = 7;
    loaded result = Load(Build_NEF(fixture));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.Samples(), Padded(expected, 42));
}

TEST(nefGuardTest, ShortCountListUsesOnlyThePairs)
{
    nefFixture fixture = Pattern_Fixture(6, 4, tiffOrder::II, 3);
    nefBuild nef = Make_NEF(fixture);
    // Three offsets, two counts: the third strip is not read.
    nef.tiff.Set_Entry(nef.rawDirectory,
                       Entry(tiffTag::StripByteCounts, tiffType::LONG, {nef.stripSizes[0], nef.stripSizes[1]}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    std::vector<int16_t> expected = Doubled(fixture.samples);
    // Three bytes give two samples, so the two strips of 12 bytes give 24 / 3 * 2 = 16 samples;
    // the last 8 stay 0.
    std::vector<int16_t> firstTwo(expected.begin(), expected.begin() + (nef.stripSizes[0] + nef.stripSizes[1]) / 3 * 2);
    EXPECT_EQ(result.Samples(), Padded(firstTwo, 24));
}

// The reverse of the test above: one offset against three counts. The first strip gives 12 / 3 * 2
// = 8 samples and the other 16 are 0.
TEST(nefGuardTest, ShortOffsetListUsesOnlyThePairs)
{
    nefFixture fixture = Pattern_Fixture(6, 4, tiffOrder::II, 3);
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Set_Entry(nef.rawDirectory,
                       Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(nef.stripBlobs[0])}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    std::vector<int16_t> expected = Doubled(fixture.samples);
    std::vector<int16_t> first(expected.begin(), expected.begin() + nef.stripSizes[0] / 3 * 2);
    EXPECT_EQ(result.Samples(), Padded(first, 24));
}

TEST(nefGuardTest, TruncatedStripKeepsWhatArrivedAndWarnsOnce)
{
    // 8 x 2 samples in two strips of 12 bytes. The first strip in sample
    // order is stored last and loses its last 5 bytes to the truncation:
    // its first 2 groups arrive, and the second strip still starts at
    // sample 8.
    nefFixture fixture = Pattern_Fixture(8, 2, tiffOrder::MM, 1);
    std::string packed = Pack_12Bit(fixture.samples);
    nefBuild nef = Make_NEF(nefFixture{});
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageWidth, tiffType::LONG, {8}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageLength, tiffType::LONG, {2}));
    // Added before the first strip so that it lies ahead of it in the file. The cut at the end
    // then hits the strip that comes first in sample order.
    int second = nef.tiff.Add_Blob(packed.substr(12));
    int first = nef.tiff.Add_Blob(packed.substr(0, 12));
    nef.tiff.Set_Entry(nef.rawDirectory,
                       Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(first), tiffValue::Blob(second)}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {12, 12}));
    std::string bytes = nef.Build();
    // 7 of the last strip's 12 bytes remain: two whole groups, which are samples 0 to 3, and one
    // byte that is dropped. Samples 4 to 7 are therefore expected as 0.
    bytes.resize(bytes.size() - 5);
    loaded result = Load(bytes);
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, incompleteWarning);
    std::vector<int16_t> expected = Doubled(fixture.samples);
    for (size_t i = 4; i < 8; ++i)
        expected[i] = 0;
    EXPECT_EQ(result.Samples(), expected);
}

TEST(nefGuardTest, SeveralMissingStripsWarnOnce)
{
    nefFixture fixture = Pattern_Fixture(10, 10, tiffOrder::II, 5);
    std::string bytes = Build_NEF(fixture);
    // The last two and a half strips are gone.
    size_t cut = 3 * 10 * 10 / 2 * 5 / 10;
    // The 150 bytes lie in five strips of 30, and cut is 150 * 5 / 10 = 75. The third strip keeps
    // 15 bytes and the last two lie wholly past the end, so three strips come up short but one
    // warning is expected. The 75 bytes left give 50 samples.
    bytes.resize(bytes.size() - cut);
    loaded result = Load(bytes);
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, incompleteWarning);
    std::vector<int16_t> expected = Doubled(fixture.samples);
    size_t kept = (150 - cut) / 3 * 2;
    EXPECT_EQ(result.Samples(), Padded(std::vector<int16_t>(expected.begin(), expected.begin() + kept), 100));
}

// The first strip's offset is far past the end, the second strip is intact. The failed read must
// neither stop the loader nor shift what follows: samples 0 to 7 are 0 and the second strip still
// starts at sample 8.
TEST(nefGuardTest, StripBeyondTheEndOfTheFile)
{
    nefFixture fixture = Pattern_Fixture(4, 4, tiffOrder::MM, 2);
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Set_Entry(nef.rawDirectory,
                       Entry(tiffTag::StripOffsets, tiffType::LONG, {0x7FFFFFF0, tiffValue::Blob(nef.stripBlobs[1])}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, incompleteWarning);
    std::vector<int16_t> expected = Doubled(fixture.samples);
    std::fill(expected.begin(), expected.begin() + nef.stripSizes[0] / 3 * 2, int16_t{0});
    EXPECT_EQ(result.Samples(), expected);
}

TEST(nefGuardTest, StripBeyondTheEndOfARealFile)
{
    std::string directory = Make_Temp_Dir();
    std::string path = directory + "/truncated.nef";
    nefFixture fixture = Pattern_Fixture(20, 10, tiffOrder::II, 1);
    std::string bytes = Build_NEF(fixture);
    bytes.resize(bytes.size() - 100);
    Write_File(path, bytes);
    std::ifstream file(path, std::ios::binary);
    ::testing::internal::CaptureStderr();
    imagePtr image(Load_NEF_Data(file));
    // Fetched before the null check, so the capture is ended even if the assertion below leaves
    // the test.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), incompleteWarning);
    ASSERT_NE(image, nullptr);
    std::vector<int16_t> expected = Doubled(fixture.samples);
    // Of the 300 packed bytes 200 remain: 66 whole groups, so 132 samples, and two bytes left over
    // that are not unpacked.
    size_t kept = (300 - 100) / 3 * 2;
    EXPECT_EQ(std::vector<int16_t>(image->data, image->data + 200),
              Padded(std::vector<int16_t>(expected.begin(), expected.begin() + kept), 200));
    std::remove(path.c_str());
    std::remove(directory.c_str());
}

TEST(nefGuardTest, HugeByteCountDoesNotAllocateIt)
{
    nefFixture fixture = Pattern_Fixture(8, 4, tiffOrder::II, 1);
    nefBuild nef = Make_NEF(fixture);
    // The strip claims 4294967295 bytes while 8 x 4 samples need 48. The loader has to limit what
    // it asks for by what the image can take, and the limit of 4096 bytes below would show a
    // buffer sized from the claim.
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {0xFFFFFFFF}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    // The image is all there, so nothing is missing.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));
    EXPECT_LT(result.largestAllocation, 4096u);
}

TEST(nefGuardTest, ScaledLayoutsReadTheirStripInPieces)
{
    // A 14-bit file of 1000 x 600 samples holds one strip of 1.2 MB; it is
    // read 192 KiB at a time, so nothing but the image takes more.
    nefFixture fixture = Pattern_Fixture(1000, 600, tiffOrder::MM, 1);
    fixture.layout = nefLayout::words14;
    // Shifts each sample up by two bits and fills the low bits with 0 to 3 in turn, so the values
    // use the 14-bit range and do not all scale back without rounding.
    for (size_t i = 0; i < fixture.samples.size(); ++i)
        fixture.samples[i] = static_cast<uint16_t>(fixture.samples[i] << 2 | (i & 3));
    loaded result = Load(Build_NEF(fixture));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    // The largest request must be exactly the image, 1,200,000 bytes. The second largest is then
    // the biggest working buffer, which may be at most 48 * 4096 = 196608 bytes.
    EXPECT_EQ(result.largestAllocation, 1000u * 600u * 2u);
    EXPECT_LE(result.secondAllocation, 48u * 4096u);
    // Each value s scaled from 14 bits: (s * 4095 / 16383) rounded half up.
    std::vector<int16_t> expected;
    // Both sides of the fraction are doubled so that half the divisor, 16383, is a whole number.
    // For s = 3: 3 * 8190 + 16383 = 40953, divided by 32766 gives 1, stored as 2. For s = 2 the
    // sum is 32763, which gives 0. The largest, 16383, gives 4095 and is stored as 8190.
    for (uint16_t s : fixture.samples)
        expected.push_back(static_cast<int16_t>(2 * ((uint32_t{s} * 8190 + 16383) / 32766)));
    EXPECT_EQ(result.Samples(), expected);
}

TEST(nefGuardTest, HugeByteCountOfALargeImageIsBoundedByTheFile)
{
    // 10000 x 10000 samples (a 200 MB image) from a file of a few hundred
    // bytes whose one strip claims 4 GB: the strip buffer is bounded by
    // what the file holds.
    nefFixture fixture = Pattern_Fixture(10, 10, tiffOrder::MM, 1);
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageWidth, tiffType::LONG, {10000}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageLength, tiffType::LONG, {10000}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {0xFFFFFFFF}));
    std::string bytes = nef.Build();
    loaded result = Load(bytes);
    ASSERT_NE(result.image, nullptr);
    // Here the warning is due, unlike for the small image with the same claim: the file ends long
    // before the image is full.
    EXPECT_EQ(result.err, incompleteWarning);
    EXPECT_EQ(result.largestAllocation, 10000u * 10000u * 2u);
    // With the image as the largest request, this is the biggest other one. It must stay near the
    // file's own size, with 64 bytes allowed on top.
    EXPECT_LT(result.secondAllocation, bytes.size() + 64);
    std::vector<int16_t> expected = Doubled(fixture.samples);
    // The 100 samples land at the start of the first row, since the samples run on without regard
    // to the fixture's old width. The next sample and the very last one are then checked for 0.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), result.image->data));
    EXPECT_EQ(result.image->data[100], 0);
    EXPECT_EQ(result.image->data[10000u * 10000u - 1], 0);
}

// The sides are unsigned 32-bit, as a LONG entry holds them, so that values past the int32_t range
// can be written to the file.
struct invalidSize {
    const char* name;
    uint32_t width;
    uint32_t height;
};

// googletest runs suites whose names end in DeathTest before the others, so the ending of this
// name should stay.
class invalidSizeDeathTest : public ::testing::TestWithParam<invalidSize> { };

// The statement runs in a child process, since the loader ends the process with code 2. Should it
// return instead, the expectation fails.
TEST_P(invalidSizeDeathTest, EndsTheRunWithTheSize)
{
    const invalidSize& c = GetParam();
    nefFixture fixture = Small_Fixture(2, 2);
    fixture.width = c.width;
    fixture.height = c.height;
    std::string bytes = Build_NEF(fixture);
    // The anchors make the message the whole of standard error. The sizes are expected as unsigned
    // numbers, so 0x80000000 must appear as 2147483648 and not as a negative value.
    std::string message = "^Invalid NEF image size " + std::to_string(c.width) + "x" + std::to_string(c.height) + "\n$";
    EXPECT_EXIT(
        {
            std::istringstream stream(bytes);
            Load_NEF_Data(stream);
        },
        ::testing::ExitedWithCode(2), message);
}

// Some products are chosen for how they overflow: 65536 x 65536 is 2^32, which would wrap to 0 in
// 32 bits, and 46341 x 46341 = 2147488281 is the first square past 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Sizes, invalidSizeDeathTest,
    ::testing::Values(invalidSize{"WidthPastInt32", 0x80000000u, 1}, invalidSize{"HeightPastInt32", 1, 0xFFFFFFFFu},
                      invalidSize{"ProductPastInt32", 65536, 65536}, invalidSize{"JustPast", 46341, 46341},
                      invalidSize{"BothHuge", 0xFFFFFFFFu, 0xFFFFFFFFu}, invalidSize{"LongRow", 0x7FFFFFFFu, 2},
                      // A side of 65536 or more, however few sites in all.
                      invalidSize{"WidthPastTheSide", 65536, 1}, invalidSize{"HeightPastTheSide", 1, 65536},
                      invalidSize{"LongRowOfNothing", 0x7FFFFFFFu, 0},
                      // Both sides within, the product not: 65535 x 32769 =
                      // 2147516415 > 2^31 - 1 = 2147483647.
                      invalidSize{"ProductPastInt32WithinTheSides", 65535, 32769}),
    [](const ::testing::TestParamInfo<invalidSize>& info) { return std::string(info.param.name); });

// The counterpart of the refused sizes: 65535 is the longest side accepted, and a product of 0 is
// no reason to refuse.
TEST(nefGuardTest, LargestValidShapesPassTheSizeTest)
{
    // 65535 x 0 and 0 x 65535 hold no samples: valid and empty.
    const uint32_t shapes[2][2] = {{65535, 0}, {0, 65535}};
    for (const auto& shape : shapes) {
        nefFixture fixture = Small_Fixture(2, 2);
        fixture.width = shape[0];
        fixture.height = shape[1];
        loaded result = Load(Build_NEF(fixture));
        ASSERT_NE(result.image, nullptr) << shape[0] << "x" << shape[1];
        EXPECT_EQ(result.image->width, static_cast<int32_t>(shape[0]));
        EXPECT_EQ(result.image->height, static_cast<int32_t>(shape[1]));
    }
}

// Calls the failure path directly, so its text and exit code are checked without having to run out
// of memory.
TEST(nefGuardDeathTest, FailedAllocationEndsTheRunWithItsMessage)
{
    EXPECT_EXIT(Fail_Out_Of_Memory(40000, 30000), ::testing::ExitedWithCode(2),
                "^Not enough memory for a 40000x30000 image\n$");
}

TEST(nefGuardDeathTest, ImageTooLargeForTheMemoryIsReported)
{
#ifdef KELVO_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit does not mix with the sanitizer's shadow memory";
#else
    // 40000 x 40000 samples need 3.2 GB; the address space is cut to 1 GB
    // more than the test already uses.
    nefFixture fixture = Small_Fixture(2, 2);
    // This size has to pass the size test to reach the allocation: both sides are below 65536 and
    // the product, 1,600,000,000, is below 2^31 - 1. The limit is set inside the EXPECT_EXIT
    // statement, so it holds for the child process and not for the tests that follow.
    fixture.width = 40000;
    fixture.height = 40000;
    std::string bytes = Build_NEF(fixture);
    EXPECT_EXIT(
        {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            std::ifstream status("/proc/self/statm");
            size_t pages = 0;
            status >> pages;
            limit.rlim_cur = pages * 4096 + (size_t{1} << 30);
            setrlimit(RLIMIT_AS, &limit);
            std::istringstream stream(bytes);
            Load_NEF_Data(stream);
        },
        ::testing::ExitedWithCode(2), "^Not enough memory for a 40000x40000 image\n$");
#endif
}

TEST(testNefDataTest, FixedSyntheticImage)
{
    imagePtr image(Test_NEF_Data());
    ASSERT_EQ(image->width, 100);
    ASSERT_EQ(image->height, 100);
    // Rows lie one after another with a stride of 100, which the size assertions above have just
    // confirmed.
    auto at = [&](int x, int y) { return image->data[y * 100 + x]; };
    // The points checked fit one pattern: x where x + y is even, y where it is odd, so (10, 20)
    // gives 10 and (11, 20) gives 20. The points in columns 49 and 50 are exceptions: the pattern
    // would give 10 and 99, but 0 is expected.
    EXPECT_EQ(at(49, 10), 0);
    EXPECT_EQ(at(10, 20), 10);
    EXPECT_EQ(at(11, 20), 20);
    EXPECT_EQ(at(50, 99), 0);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(99, 98), 98);
    EXPECT_EQ(at(99, 99), 99);
    EXPECT_EQ(at(48, 0), 48);
    EXPECT_EQ(at(51, 0), 0);
    EXPECT_EQ(at(51, 1), 51);
}

}  // namespace
