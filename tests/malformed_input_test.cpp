// Damaged and hostile input files, run through the program as a process:
// one row per kind of damage, with the line it must produce and the exit
// status. Whatever the damage, kelvo ends with status 0 or 2 and its own
// message, never by a signal; a file that declares a big image over a
// few bytes costs no more memory than that image.

#include "core/memory_guard.h"
#include "run/conversion.h"
#include "tests/support/capture_stream.h"
#include "tests/support/fail_hook.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tests/support/tiff_builder.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class expect {
    fatal,        // stderr is "Reading NEF Data", then exactly the line
    fatalPrefix,  // the same, the line being followed by the system's text
    warning,      // the line appears once; the run completes
};

struct damageCase {
    const char* name;
    std::function<std::string()> file;
    expect kind;
    std::string line;
    int status;
    std::vector<std::string> options = {};
    // For a completed run: the size of the written image.
    int outWidth = 0;
    int outHeight = 0;
    // Rows whose file declares a big image: the raw samples it declares
    // and the pixels of the full image; the run's peak memory must stay
    // within their bytes and 64 MiB.
    uint64_t declaredSamples = 0;
    uint64_t fullPixels = 0;
};

const uint64_t slackBytes = 64ull << 20;
const char* const readFailed = "Read failed: ";
const char* const noIFD = "Couldn't locate NEF IFD";
const char* const noData = "Couldn't locate NEF Data";
const char* const incomplete = "WARNING: NEF data is incomplete, missing samples are 0";

// The usual 16 x 16 file, and the same with one change.
nefFixture Intact(tiffOrder order = tiffOrder::II) { return Pattern_Fixture(16, 16, order); }

std::string Changed(const std::function<void(nefBuild&)>& change, const nefFixture& fixture = Intact())
{
    nefBuild nef = Make_NEF(fixture);
    change(nef);
    return nef.Build();
}

std::string Sized(uint32_t width, uint32_t height, uint16_t type = tiffType::LONG)
{
    return Changed([&](nefBuild& nef) {
        nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageWidth, type, {width}));
        nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageLength, type, {height}));
    });
}

// A file that declares width x height over one strip of six bytes, with
// the given byte count (3 for every 2 samples when it claims the image).
std::string Big_Over_Little(uint32_t width, uint32_t height, uint32_t byteCount)
{
    nefFixture fixture = Pattern_Fixture(2, 2);
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageWidth, tiffType::LONG, {width}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageLength, tiffType::LONG, {height}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {byteCount}));
    return nef.Build();
}

// A file of one directory, at offset 8, of one entry, whose entry count
// says 65535: the second entry runs into the end of the file.
std::string Count_Beyond_End()
{
    tiffBuilder tiff;
    tiff.Add_Entry(tiff.Add_Directory(), Entry(tiffTag::NewSubfileType, tiffType::LONG, {0}));
    std::string bytes = tiff.Build();
    bytes[8] = '\xFF';
    bytes[9] = '\xFF';
    return bytes;
}

std::string Truncated_Strip()
{
    std::string bytes = Build_NEF(Intact());
    return bytes.substr(0, bytes.size() - 100);  // the strip is the last 384 bytes
}

const std::vector<damageCase>& Cases()
{
    static const std::vector<damageCase> cases = {
        // The header.
        {"EmptyFile", [] { return std::string(); }, expect::fatalPrefix, readFailed, 2},
        {"ShortHeader",
         [] {
             return Bytes_Of({'I', 'I', 0x2A});
         },
         expect::fatalPrefix, readFailed, 2},
        {"MixedByteOrderMark",
         [] {
             return Bytes_Of({'I', 'M', 0x2A, 0, 8, 0, 0, 0});
         },
         expect::fatal, "Unknown byte ordering - aborting", 2},
        {"NoByteOrderMark",
         [] {
             return Bytes_Of({0, 0, 0x2A, 0, 8, 0, 0, 0});
         },
         expect::fatal, "Unknown byte ordering - aborting", 2},
        // 00 2A read least significant byte first is 0x2A00 = 10752.
        {"Bad42",
         [] {
             return Bytes_Of({'I', 'I', 0, 0x2A, 8, 0, 0, 0});
         },
         expect::fatal, "Bad checknum: 10752", 2},
        {"FirstDirectoryBeyondEnd", [] { return Changed([](nefBuild& nef) { nef.tiff.Set_First(0x10000000); }); },
         expect::fatalPrefix, readFailed, 2},
        {"FirstDirectoryAtLastByte",
         [] {
             std::string bytes = Build_NEF(Intact());
             return Changed([&](nefBuild& nef) { nef.tiff.Set_First(static_cast<int64_t>(bytes.size() - 1)); });
         },
         expect::fatalPrefix, readFailed, 2},
        {"EntryCountBeyondEnd", Count_Beyond_End, expect::fatalPrefix, readFailed, 2},

        // The way to the raw directory.
        {"SubIFDsMissing",
         [] {
             nefFixture fixture = Intact();
             fixture.withSubIFDs = false;
             return Build_NEF(fixture);
         },
         expect::fatal, noIFD, 2},
        {"SubIFDsZero",
         [] {
             return Changed([](nefBuild& nef) {
                 nef.tiff.Set_Entry(nef.firstDirectory, Entry(tiffTag::SubIFDs, tiffType::LONG, {0}));
             });
         },
         expect::fatal, noIFD, 2},
        {"SubIFDsWithoutValues",
         [] {
             return Changed([](nefBuild& nef) {
                 nef.tiff.Set_Entry(nef.firstDirectory, Entry(tiffTag::SubIFDs, tiffType::LONG, {}));
             });
         },
         expect::fatal, noIFD, 2},
        {"SubIFDsBeyondEnd",
         [] {
             return Changed([](nefBuild& nef) {
                 nef.tiff.Set_Entry(nef.firstDirectory, Entry(tiffTag::SubIFDs, tiffType::LONG, {0x7FFFFFF0}));
             });
         },
         expect::fatalPrefix, readFailed, 2},
        {"SubIFDsValuesBeyondEnd",
         [] {
             return Changed([](nefBuild& nef) {
                 nef.tiff.Set_Entry(nef.firstDirectory,
                                    Entry_Field(tiffTag::SubIFDs, tiffType::LONG, 2, tiffValue(0x7FFFFFF0)));
             });
         },
         expect::fatalPrefix, readFailed, 2},
        // The first directory has no strips of its own.
        {"SubIFDsNameTheFirstDirectory",
         [] {
             return Changed([](nefBuild& nef) {
                 nef.tiff.Set_Entry(
                     nef.firstDirectory,
                     Entry(tiffTag::SubIFDs, tiffType::LONG, {tiffValue::Directory(nef.firstDirectory)}));
             });
         },
         expect::fatal, noData, 2},

        // The strip lists.
        {"StripOffsetsMissing",
         [] { return Changed([](nefBuild& nef) { nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::StripOffsets); }); },
         expect::fatal, noData, 2},
        {"StripByteCountsMissing",
         [] {
             return Changed([](nefBuild& nef) { nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::StripByteCounts); });
         },
         expect::fatal, noData, 2},
        {"StripListsAsShort",
         [] {
             nefFixture fixture = Intact();
             fixture.stripListType = tiffType::SHORT;
             return Build_NEF(fixture);
         },
         expect::fatal, noData, 2},
        // 2^30 offsets from a 1 KiB file: the list ends at the end of the file.
        {"StripOffsetCountBeyondEnd",
         [] {
             return Changed([](nefBuild& nef) {
                 nef.tiff.Set_Entry(nef.rawDirectory,
                                    Entry_Field(tiffTag::StripOffsets, tiffType::LONG, 0x40000000, tiffValue::Blob(0)));
             });
         },
         expect::fatalPrefix, readFailed, 2},

        // The strips.
        {"StripBeyondEnd",
         [] {
             return Changed([](nefBuild& nef) {
                 nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {0x7FFFFFF0}));
             });
         },
         expect::warning,
         incomplete,
         0,
         {},
         12,
         12},
        {"StripCutShort", Truncated_Strip, expect::warning, incomplete, 0, {}, 12, 12},
        {"StripCutShortBigEndian",
         [] {
             std::string bytes = Build_NEF(Intact(tiffOrder::MM));
             return bytes.substr(0, bytes.size() - 1);
         },
         expect::warning,
         incomplete,
         0,
         {},
         12,
         12},
        // 4096 x 4096 declared over six bytes, whose count claims 2^32 - 1:
        // neither the strip buffer nor the image may grow beyond the image.
        {"ByteCountNear2p32",
         [] { return Big_Over_Little(4096, 4096, 0xFFFFFFFF); },
         expect::warning,
         incomplete,
         0,
         {"--width=64", "--height=64"},
         64,
         64,
         4096ull * 4096,
         64 * 64},
        {"BigImageOverLittleData",
         [] { return Big_Over_Little(3000, 2000, 3000 * 2000 / 2 * 3); },
         expect::warning,
         incomplete,
         0,
         {"--interp=null", "--startx=100", "--width=50", "--height=40"},
         50,
         40,
         3000ull * 2000,
         50 * 40},
        // A whole run over the zeros of a 1000 x 1000 image.
        {"WholeRunOverLittleData",
         [] { return Big_Over_Little(1000, 1000, 1000 * 1000 / 2 * 3); },
         expect::warning,
         incomplete,
         0,
         {},
         996,
         996,
         1000ull * 1000,
         996ull * 996},

        // The image size. With 0 the window has no room: for the default
        // interpolator (fringe 2) the start is -4 and the room 0 - 4.
        {"WidthZero", [] { return Sized(0, 16); }, expect::fatal, "Cannot have startx greater than available width", 2},
        {"HeightZero", [] { return Sized(16, 0); }, expect::fatal, "Cannot have starty greater than available height",
         2},
        {"WidthZeroShort", [] { return Sized(0, 0, tiffType::SHORT); }, expect::fatal,
         "Cannot have startx greater than available width", 2},
        {"Width2p31", [] { return Sized(0x80000000u, 16); }, expect::fatal, "Invalid NEF image size 2147483648x16", 2},
        {"Height2p31", [] { return Sized(16, 0x80000000u); }, expect::fatal, "Invalid NEF image size 16x2147483648", 2},
        {"Width2p32Minus1", [] { return Sized(0xFFFFFFFFu, 1); }, expect::fatal, "Invalid NEF image size 4294967295x1",
         2},
        {"Height2p32Minus1", [] { return Sized(16, 0xFFFFFFFFu); }, expect::fatal,
         "Invalid NEF image size 16x4294967295", 2},
        // 2^31 - 1 wide, 2 high: 2^32 - 2 samples.
        {"ProductBeyond2p31", [] { return Sized(0x7FFFFFFFu, 2); }, expect::fatal,
         "Invalid NEF image size 2147483647x2", 2},
        // 65535 x 32769 = 2147516415, beyond 2^31 - 1 with both sides within.
        {"ProductBeyond2p31WithinTheSides", [] { return Sized(65535, 32769); }, expect::fatal,
         "Invalid NEF image size 65535x32769", 2},
        // A side beyond 65535, with a single row or column.
        {"Width65536", [] { return Sized(65536, 1); }, expect::fatal, "Invalid NEF image size 65536x1", 2},
        {"Height65536", [] { return Sized(1, 65536); }, expect::fatal, "Invalid NEF image size 1x65536", 2},
        // 46341^2 = 2147488281 > 2^31 - 1.
        {"SquareBeyond2p31", [] { return Sized(46341, 46341); }, expect::fatal, "Invalid NEF image size 46341x46341",
         2},

        // Unknown field types: a warning line each, and the run goes on
        // (one in the first directory: MalformedInputHarmless below).
        {"TypeZeroInRawDirectory",
         [] {
             nefFixture fixture = Intact(tiffOrder::MM);
             fixture.rawEntries = {Entry_Field(tiffTag::SamplesPerPixel, 0, 0xFFFFFFFF, tiffValue(0x12345678))};
             return Build_NEF(fixture);
         },
         expect::warning,
         "WARNING: Unknown field type 0",
         0,
         {},
         12,
         12},
        {"HugeTypeCode",
         [] {
             nefFixture fixture = Intact();
             fixture.rawEntries = {Entry_Field(300, 65535, 7, tiffValue(0))};
             return Build_NEF(fixture);
         },
         expect::warning,
         "WARNING: Unknown field type 65535",
         0,
         {},
         12,
         12},
    };
    return cases;
}

void PrintTo(const damageCase& row, std::ostream* out) { *out << row.name; }

class malformedInputTest : public testing::TestWithParam<damageCase> { };

// A scratch directory for one run, removed afterwards.
struct runDir {
    std::string path = Make_Temp_Dir();
    ~runDir() { std::filesystem::remove_all(path); }
};

// Runs kelvo on the bytes as input.nef in its own directory, where it
// writes nef.ppm.
processResult Run_On(const std::string& bytes, const std::vector<std::string>& options, const runDir& dir)
{
    Write_File(dir.path + "/input.nef", bytes);
    std::vector<std::string> arguments = options;
    arguments.push_back("input.nef");
    return Run_Kelvo(arguments, dir.path);
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_P(malformedInputTest, EndsWithItsOwnMessageAndStatus)
{
    const damageCase& row = GetParam();
    runDir dir;
    const processResult result = Run_On(row.file(), row.options, dir);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, row.status);
    const std::string first = "Reading NEF Data\n";
    switch (row.kind) {
    case expect::fatal:
        EXPECT_EQ(result.err, first + row.line + "\n");
        break;
    case expect::fatalPrefix:
        EXPECT_EQ(result.err.rfind(first + row.line, 0), 0u) << result.err;
        EXPECT_EQ(Occurrences(result.err, "\n"), 2u) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
        break;
    case expect::warning:
        EXPECT_EQ(result.err.rfind(first, 0), 0u) << result.err;
        EXPECT_EQ(Occurrences(result.err, "\n" + row.line + "\n"), 1u) << result.err;
        break;
    }
    if (row.status == 0) {
        const std::string header =
            "P6\n" + std::to_string(row.outWidth) + " " + std::to_string(row.outHeight) + "\n255\n";
        const std::string image = Read_File(dir.path + "/nef.ppm");
        EXPECT_EQ(image.substr(0, header.size()), header);
        EXPECT_EQ(image.size(), header.size() + 3ull * row.outWidth * row.outHeight);
    }
    if (row.declaredSamples > 0) {
        RecordProperty("peak_rss_kb", std::to_string(result.peakRssKb));
        const uint64_t bound = row.declaredSamples * 2 + row.fullPixels * 3 * sizeof(double) + slackBytes;
        EXPECT_LE(static_cast<uint64_t>(result.peakRssKb) * 1024, bound)
            << "peak " << result.peakRssKb << " KiB, bound " << bound / 1024 << " KiB";
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, malformedInputTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<damageCase>& info) { return std::string(info.param.name); });

// Damage that the loader never looks at leaves the run exactly as it is
// on the intact file: kelvo follows no chain of directories, so a chain
// that loops changes nothing, and an entry of unknown type only adds its
// warning line.
struct harmlessCase {
    const char* name;
    std::function<std::string()> file;
    std::string addedLine;  // empty: the same stderr too
};

TEST(MalformedInputHarmless, SameRunAsTheIntactFile)
{
    const std::vector<harmlessCase> cases = {
        {"FirstDirectoryLoopsToItself",
         [] {
             return Changed([](nefBuild& nef) {
                 nef.tiff.Set_Next(nef.firstDirectory, tiffValue::Directory(nef.firstDirectory));
             });
         },
         ""},
        {"RawDirectoryLoopsToTheFirst",
         [] {
             return Changed([](nefBuild& nef) {
                 nef.tiff.Set_Next(nef.firstDirectory, tiffValue::Directory(nef.rawDirectory));
                 nef.tiff.Set_Next(nef.rawDirectory, tiffValue::Directory(nef.firstDirectory));
             });
         },
         ""},
        {"RawDirectoryLoopsToItself",
         [] {
             return Changed(
                 [](nefBuild& nef) { nef.tiff.Set_Next(nef.rawDirectory, tiffValue::Directory(nef.rawDirectory)); });
         },
         ""},
        {"UnknownTypeInFirstDirectory",
         [] {
             nefFixture fixture = Intact();
             fixture.firstEntries = {Entry_Field(700, 13, 1000, tiffValue(0))};
             return Build_NEF(fixture);
         },
         "WARNING: Unknown field type 13\n"},
    };

    runDir intactDir;
    const processResult intact = Run_On(Build_NEF(Intact()), {}, intactDir);
    ASSERT_EQ(intact.exitStatus, 0) << intact.err;
    const std::string intactImage = Read_File(intactDir.path + "/nef.ppm");
    ASSERT_FALSE(intactImage.empty());

    for (const harmlessCase& row : cases) {
        SCOPED_TRACE(row.name);
        runDir dir;
        const processResult result = Run_On(row.file(), {}, dir);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, intact.out);
        // The warning comes while the first directory is read, right
        // after the first line.
        std::string expectedErr = intact.err;
        expectedErr.insert(std::string("Reading NEF Data\n").size(), row.addedLine);
        EXPECT_EQ(result.err, expectedErr);
        EXPECT_EQ(Read_File(dir.path + "/nef.ppm"), intactImage);
    }
}

// A byte count far beyond the file reads just what the image needs: the
// same image as the exact count, and no warning, since nothing is missing.
TEST(MalformedInputHarmless, ByteCountBeyondTheFileReadsTheImage)
{
    runDir intactDir, dir;
    const processResult intact = Run_On(Build_NEF(Intact()), {}, intactDir);
    const processResult result =
        Run_On(Changed([](nefBuild& nef) {
                   nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {0xFFFFFFFF}));
               }),
               {}, dir);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, intact.err);
    EXPECT_EQ(Read_File(dir.path + "/nef.ppm"), Read_File(intactDir.path + "/nef.ppm"));
}

// Files of a few hundred bytes that declare images far beyond a fixed
// limit of 1 GiB: the conversion, run in-process with that limit, is
// refused before anything is allocated, with the message of a failed
// allocation, in every build (the sanitizers' included, which cannot run
// the program under a limit of its address space).
TEST(MalformedInputMemory, HugeDeclaredImagesAreRefusedBeforeAllocation)
{
    struct hugeCase {
        uint32_t width, height;
    };
    // Raw samples and output bytes at least: 5.4 GB, 10.7 GB, 10.7 GB.
    const hugeCase cases[] = {{16384, 65535}, {46340, 46340}, {65535, 32767}};
    runDir dir;
    const std::string imageFile = dir.path + "/nef.ppm";
    const std::string histogramFile = dir.path + "/histo.pgm";
    for (const hugeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::istringstream input(Big_Over_Little(c.width, c.height, 6));
        std::ostringstream report;
        std::ostringstream progress;
        std::string err;
        int status = 0;
        {
            failHook hook;
            streamCapture capture(std::cerr);
            try {
                Run_Conversion(input, conversionSettings{},
                               conversionOutputs{report, progress, imageFile.c_str(), histogramFile.c_str()}, 1,
                               memoryGuard(uint64_t{1} << 30));
            } catch (const failedRun& failed) {
                status = failed.status;
            }
            err = capture.Text();
        }
        EXPECT_EQ(status, 2);
        EXPECT_EQ(progress.str(), "Reading NEF Data\n");
        EXPECT_EQ(report.str(), "");
        EXPECT_EQ(err,
                  "Not enough memory for a " + std::to_string(c.width) + "x" + std::to_string(c.height) + " image\n");
        EXPECT_FALSE(std::filesystem::exists(imageFile));
    }
}

}  // namespace
