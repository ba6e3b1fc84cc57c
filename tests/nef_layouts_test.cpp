// The layouts of the raw data, through the loader and the whole program:
// the shared samples of every uncompressed layout against their .npy
// values, the choice of the raw directory, the refusals with their exact
// lines, the colour-pattern alignment, the real D1 file, and whole
// conversions of 14-bit files against 12-bit twins.

#include "nef/nefdata.h"
#include "tests/support/nef_writer.h"
#include "tests/support/npy_reader.h"
#include "tests/support/run_process.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string sharedDir = KELVO_SHARED_DIR;
const std::string samplesDir = sharedDir + "/nef-layouts/samples";
const std::string realD1 = sharedDir + "/real/NIKON_D1.nef";
const char* const incompleteWarning = "WARNING: NEF data is incomplete, missing samples are 0\n";

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

using imagePtr = nefImagePtr;

struct loaded {
    imagePtr image;
    std::string err;
    std::vector<int16_t> Samples() const
    {
        return std::vector<int16_t>(image->data, image->data + size_t(image->width) * size_t(image->height));
    }
};

loaded Load_Stream(std::istream& stream)
{
    loaded result;
    ::testing::internal::CaptureStderr();
    result.image.reset(Load_NEF_Data(stream));
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

loaded Load(const std::string& bytes)
{
    std::istringstream stream(bytes);
    return Load_Stream(stream);
}

loaded Load_File(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return Load_Stream(stream);
}

// What the loader should make of decoded values of a file of `bits` bits
// that records no levels (black 0, white 2^bits - 1): each brought to 12
// bits, (s * 4095 / w) rounded half up and 4095 at or above w, then
// doubled, with the first `cropRows` rows and `cropColumns` columns left
// out so that the image starts at the blue site.
std::vector<int16_t> Expected_Raw(const std::vector<uint16_t>& decoded, uint32_t width, uint32_t height, uint32_t bits,
                                  uint32_t cropColumns, uint32_t cropRows)
{
    const uint64_t white = (uint64_t{1} << bits) - 1;
    std::vector<int16_t> raw;
    for (uint32_t y = cropRows; y < height; ++y) {
        for (uint32_t x = cropColumns; x < width; ++x) {
            uint64_t s = decoded[uint64_t{y} * width + x];
            uint64_t v = s >= white ? 4095 : (s * 4095 * 2 + white) / (2 * white);
            raw.push_back(static_cast<int16_t>(2 * v));
        }
    }
    return raw;
}

// Where the blue site of a pattern named like "GRBG" (row-major) lies.
struct crop {
    uint32_t columns;
    uint32_t rows;
};
crop Crop_Of(const std::string& pattern)
{
    size_t blue = pattern.find('B');
    return crop{static_cast<uint32_t>(blue % 2), static_cast<uint32_t>(blue / 2)};
}

// The shared samples.

// The levels a sample's maker note records, as the sample list gives
// them: black of red, green on red rows, green on blue rows and blue on
// the 14-bit scale, and the red and blue multipliers (1 for none).
struct sampleLevels {
    uint32_t black[4];
    double red;
    double blue;
};

// Expected_Raw with the levels: a site of colour c in a row holding red or
// blue takes its black (shifted to the file's bits) and, unless its
// sample reached the white level, its multiplier: v' = min(4095,
// floor(v * m + 0.5)).
std::vector<int16_t> Expected_Raw_With_Levels(const std::vector<uint16_t>& decoded, uint32_t width, uint32_t height,
                                              uint32_t bits, const std::string& pattern, crop cut,
                                              const sampleLevels& levels, uint64_t white)
{
    std::vector<int16_t> raw;
    for (uint32_t y = cut.rows; y < height; ++y) {
        for (uint32_t x = cut.columns; x < width; ++x) {
            char colour = pattern[2 * (y % 2) + x % 2];
            bool redRow = pattern[2 * (y % 2)] == 'R' || pattern[2 * (y % 2) + 1] == 'R';
            int index = colour == 'R' ? 0 : colour == 'B' ? 3 : redRow ? 1 : 2;
            uint64_t b = levels.black[index] >> (14 - bits);
            double m = colour == 'R' ? levels.red : colour == 'B' ? levels.blue : 1.0;
            uint64_t s = decoded[uint64_t{y} * width + x];
            uint64_t v = s >= white ? 4095 : s <= b ? 0 : ((s - b) * 4095 * 2 + (white - b)) / (2 * (white - b));
            if (s < white)
                v = static_cast<uint64_t>(std::min(4095.0, std::floor(static_cast<double>(v) * m + 0.5)));
            raw.push_back(static_cast<int16_t>(2 * v));
        }
    }
    return raw;
}

struct sampleCase {
    const char* name;
    uint32_t bits;
    const char* pattern;  // as the sample list gives it
    sampleLevels levels;
    // The white level: the largest value the data can decode to (the
    // sample list's figure: a lossy file's curve top); 0 for 2^bits - 1.
    uint32_t white = 0;
};

class sharedSampleTest : public ::testing::TestWithParam<sampleCase> { };

TEST_P(sharedSampleTest, LoadsItsValuesScaledAndAligned)
{
    const sampleCase& c = GetParam();
    const std::string base = samplesDir + "/" + c.name;
    if (!Exists(base + ".nef"))
        GTEST_SKIP() << "no shared samples at " << samplesDir;
    npyArray expected;
    ASSERT_TRUE(Read_Npy(base + ".npy", expected));
    crop cut = Crop_Of(c.pattern);
    loaded result = Load_File(base + ".nef");
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.image->width, int32_t(expected.columns - cut.columns));
    EXPECT_EQ(result.image->height, int32_t(expected.rows - cut.rows));
    const uint64_t white = c.white != 0 ? c.white : (uint64_t{1} << c.bits) - 1;
    EXPECT_EQ(result.Samples(),
              Expected_Raw_With_Levels(expected.values, expected.columns, expected.rows, c.bits, c.pattern, cut,
                                       c.levels, white));
}

INSTANTIATE_TEST_SUITE_P(Uncompressed, sharedSampleTest,
                         ::testing::Values(sampleCase{"d1h_packed12", 12, "BGGR", {{0, 0, 0, 0}, 1, 1}},
                                           sampleCase{"d100_padded12", 12, "GRBG", {{0, 0, 0, 0}, 1.625, 1.375}},
                                           sampleCase{"d3x_words12", 12, "GBRG", {{512, 256, 256, 768}, 2.25, 1.125}},
                                           sampleCase{"d3x_words14", 14, "RGGB", {{600, 400, 400, 800}, 2, 1.5}},
                                           sampleCase{"d850_packed12le", 12, "BGGR", {{256, 256, 256, 256}, 1.5, 1.75}},
                                           sampleCase{
                                               "d850_words14_ii", 14, "GRBG", {{400, 400, 400, 400}, 1.875, 1.25}}),
                         [](const ::testing::TestParamInfo<sampleCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Compressed, sharedSampleTest,
    ::testing::Values(sampleCase{"d100_lossy1", 12, "BGGR", {{0, 0, 0, 0}, 1.5, 1.25}, 4095},
                      sampleCase{"d3x_lossless12", 12, "GBRG", {{600, 600, 600, 600}, 1.75, 1.5}, 4095},
                      sampleCase{"d3x_lossless14", 14, "RGGB", {{1012, 1000, 1004, 1008}, 2.125, 1.3125}, 16383},
                      sampleCase{"d3x_lossy12", 12, "GRBG", {{0, 0, 0, 0}, 1.5, 1.25}, 3880},
                      sampleCase{"d3x_lossy12_split", 12, "BGGR", {{256, 256, 256, 256}, 1.5, 1.25}, 3880},
                      sampleCase{"d3x_lossy12_tag8c", 12, "RGGB", {{0, 0, 0, 0}, 1.25, 1.5}, 3900},
                      sampleCase{"d3x_lossy14", 14, "RGGB", {{600, 400, 400, 800}, 2, 1.5}, 15520},
                      sampleCase{"d3x_lossy14_split", 14, "GBRG", {{600, 600, 600, 600}, 2, 1.5}, 15520},
                      sampleCase{"d850_lossless14_ii", 14, "BGGR", {{400, 400, 400, 400}, 2, 1.25}, 16383},
                      sampleCase{"d850_lossless14_v58", 14, "GRBG", {{400, 400, 400, 400}, 1.5, 1.5}, 16383}),
    [](const ::testing::TestParamInfo<sampleCase>& info) { return std::string(info.param.name); });

// Whole-program refusals: one line, status 2, nothing on standard output,
// no picture written.

struct refusalRun {
    processResult result;
    bool wroteSomething = false;
};

refusalRun Run_On(const std::string& path)
{
    refusalRun run;
    std::string dir = Make_Temp_Dir();
    run.result = Run_Kelvo({"--hist=yes", path}, dir);
    run.wroteSomething = Exists(dir + "/nef.ppm") || Exists(dir + "/histo.pgm");
    std::remove((dir + "/nef.ppm").c_str());
    std::remove((dir + "/histo.pgm").c_str());
    std::remove(dir.c_str());
    return run;
}

TEST(refusalProgramTest, SharedRefusalFixtures)
{
    struct row {
        const char* file;
        const char* line;
    };
    const row rows[] = {
        {"refuse/d810_yuv_sraw.nef", "Unsupported NEF layout (small raw)\n"},
        {"refuse/scanner_rgb16.nef", "NEF data is not a colour-filter image (3 samples per pixel)\n"},
    };
    if (!Exists(samplesDir + "/refuse"))
        GTEST_SKIP() << "no shared samples at " << samplesDir;
    for (const row& r : rows) {
        refusalRun run = Run_On(samplesDir + "/" + r.file);
        EXPECT_EQ(run.result.exitStatus, 2) << r.file;
        EXPECT_EQ(run.result.out, "") << r.file;
        EXPECT_EQ(run.result.err, std::string("Reading NEF Data\n") + r.line) << r.file;
        EXPECT_FALSE(run.wroteSomething) << r.file;
    }
}

TEST(refusalProgramTest, WrittenFixtureOfAnUnknownCompression)
{
    nefFixture fixture = Pattern_Fixture(8, 6, tiffOrder::MM);
    fixture.compression = 65000;
    std::string dir = Make_Temp_Dir();
    Write_File(dir + "/in.nef", Build_NEF(fixture));
    refusalRun run = Run_On(dir + "/in.nef");
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "Reading NEF Data\nUnsupported NEF compression 65000\n");
    EXPECT_FALSE(run.wroteSomething);
    std::remove((dir + "/in.nef").c_str());
    std::remove(dir.c_str());
}

// Refusals of the loader, each with its exact line.

// A file whose raw directory declares the given compression, bits and size
// and holds one strip of `byteCount` bytes.
nefBuild Declared_Strip(uint32_t compression, uint32_t bits, uint32_t width, uint32_t height, uint32_t byteCount)
{
    nefFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.compression = compression;
    fixture.bits = bits;
    nefBuild nef = Make_NEF(fixture);
    int strip = nef.tiff.Add_Blob(std::string(byteCount, '\x5A'));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(strip)}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {byteCount}));
    return nef;
}

nefBuild With_Raw_Entry(nefBuild nef, const tiffEntryPlan& entry)
{
    nef.tiff.Set_Entry(nef.rawDirectory, entry);
    return nef;
}

nefBuild Pattern_Build(std::vector<uint8_t> pattern)
{
    nefFixture fixture = Pattern_Fixture(6, 4);
    fixture.pattern = std::move(pattern);
    return Make_NEF(fixture);
}

struct refusalCase {
    const char* name;
    std::function<nefBuild()> build;
    const char* line;
};

class refusalDeathTest : public ::testing::TestWithParam<refusalCase> { };

TEST_P(refusalDeathTest, EndsTheRunWithItsLine)
{
    const refusalCase& c = GetParam();
    std::string bytes = c.build().Build();
    EXPECT_EXIT(
        {
            std::istringstream stream(bytes);
            Load_NEF_Data(stream);
        },
        ::testing::ExitedWithCode(2), std::string("^") + c.line + "\n$");
}

const char* const patternRefusal = "Unsupported colour-filter pattern";

INSTANTIATE_TEST_SUITE_P(
    Lines, refusalDeathTest,
    ::testing::Values(
        refusalCase{"ThreeSamplesPerPixel",
                    [] {
                        return With_Raw_Entry(Make_NEF(Pattern_Fixture(6, 4)),
                                              Entry(tiffTag::SamplesPerPixel, tiffType::SHORT, {3}));
                    },
                    "NEF data is not a colour-filter image \\(3 samples per pixel\\)"},
        refusalCase{"RgbPhotometric",
                    [] {
                        return With_Raw_Entry(Make_NEF(Pattern_Fixture(6, 4)),
                                              Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {2}));
                    },
                    "NEF data is not a colour-filter image \\(photometric interpretation 2\\)"},
        refusalCase{"SamplesPerPixelBeforePhotometric",
                    [] {
                        nefBuild nef = Make_NEF(Pattern_Fixture(6, 4));
                        nef.tiff.Set_Entry(nef.rawDirectory,
                                           Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {2}));
                        nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::SamplesPerPixel, tiffType::SHORT, {4}));
                        return nef;
                    },
                    "NEF data is not a colour-filter image \\(4 samples per pixel\\)"},
        refusalCase{"UnknownCompression", [] { return Declared_Strip(99, 12, 4, 2, 12); },
                    "Unsupported NEF compression 99"},
        refusalCase{"JpegCompression", [] { return Declared_Strip(7, 12, 4, 2, 12); }, "Unsupported NEF compression 7"},
        refusalCase{"SixteenBitsUncompressed", [] { return Declared_Strip(1, 16, 4, 2, 16); },
                    "Unsupported NEF sample size 16 bits"},
        refusalCase{"EightBitsUncompressed", [] { return Declared_Strip(1, 8, 4, 2, 8); },
                    "Unsupported NEF sample size 8 bits"},
        refusalCase{"TenBitsLabelled34713", [] { return Declared_Strip(34713, 10, 4, 2, 7); },
                    "Unsupported NEF sample size 10 bits"},
        refusalCase{"TwelveBitWords", [] { return Declared_Strip(1, 12, 4, 2, 16); },
                    "Unsupported NEF layout \\(12-bit words\\)"},
        // 4 x 2 samples of 14 bits, 7 bytes to 4 samples: 14 bytes.
        refusalCase{"FourteenBitPacked", [] { return Declared_Strip(1, 14, 4, 2, 14); },
                    "Unsupported NEF layout \\(14-bit packed\\)"},
        // 3 bytes per sample.
        refusalCase{"SmallRaw", [] { return Declared_Strip(34713, 12, 4, 2, 24); },
                    "Unsupported NEF layout \\(small raw\\)"},
        refusalCase{"SmallRawOf14Bits", [] { return Declared_Strip(34713, 14, 4, 2, 24); },
                    "Unsupported NEF layout \\(small raw\\)"},
        // 1.5 bytes per sample, width 5.
        refusalCase{"OddWidthPacked12le", [] { return Declared_Strip(34713, 12, 5, 2, 15); },
                    "Unsupported NEF layout \\(odd width 5\\)"},
        refusalCase{"OddWidthPrefixCoded", [] { return Declared_Strip(34713, 14, 7, 2, 9); },
                    "Unsupported NEF layout \\(odd width 7\\)"},
        // The prefix-coded layout needs the maker note's table.
        refusalCase{"PrefixCodedWithoutTable12", [] { return Declared_Strip(34713, 12, 4, 2, 7); },
                    "Unreadable NEF linearization table"},
        refusalCase{"PrefixCodedWithoutTable14", [] { return Declared_Strip(34713, 14, 4, 2, 11); },
                    "Unreadable NEF linearization table"},
        refusalCase{"PatternDimensionsThreeByThree",
                    [] {
                        return With_Raw_Entry(Make_NEF(Pattern_Fixture(6, 4)),
                                              Entry(tiffTag::CFARepeatPatternDim, tiffType::SHORT, {3, 3}));
                    },
                    patternRefusal},
        refusalCase{"PatternDimensionsOneValue",
                    [] {
                        return With_Raw_Entry(Make_NEF(Pattern_Fixture(6, 4)),
                                              Entry(tiffTag::CFARepeatPatternDim, tiffType::SHORT, {2}));
                    },
                    patternRefusal},
        refusalCase{"TwoReds",
                    [] {
                        return Pattern_Build({0, 1, 1, 0});
                    },
                    patternRefusal},
        refusalCase{"NoGreen",
                    [] {
                        return Pattern_Build({2, 0, 0, 2});
                    },
                    patternRefusal},
        refusalCase{"GreensOnOneRow",
                    [] {
                        return Pattern_Build({1, 1, 2, 0});
                    },
                    patternRefusal},
        refusalCase{"GreensInOneColumn",
                    [] {
                        return Pattern_Build({1, 2, 1, 0});
                    },
                    patternRefusal},
        refusalCase{"ColourThree",
                    [] {
                        return Pattern_Build({2, 1, 1, 3});
                    },
                    patternRefusal},
        refusalCase{"ThreeValues",
                    [] {
                        return Pattern_Build({2, 1, 1});
                    },
                    patternRefusal},
        refusalCase{"SixValues",
                    [] {
                        return Pattern_Build({2, 1, 1, 0, 1, 1});
                    },
                    patternRefusal}),
    [](const ::testing::TestParamInfo<refusalCase>& info) { return std::string(info.param.name); });

TEST(nefLayoutTest, AbsentFieldsAreTheDefaults)
{
    // No Compression, BitsPerSample, SamplesPerPixel, PhotometricInterpretation
    // or pattern: 12-bit packed, blue first, as before these fields were read.
    nefFixture fixture = Pattern_Fixture(6, 4, tiffOrder::MM);
    nefBuild nef = Make_NEF(fixture);
    for (uint16_t tag : {tiffTag::BitsPerSample, tiffTag::Compression, tiffTag::PhotometricInterpretation,
                         tiffTag::SamplesPerPixel, tiffTag::CFARepeatPatternDim, tiffTag::CFAPattern})
        nef.tiff.Remove_Entry(nef.rawDirectory, tag);
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));
}

TEST(nefLayoutTest, PatternWithoutDimensionsAndDimensionsWithoutPattern)
{
    nefFixture red = Pattern_Fixture(6, 4);
    red.pattern = {0, 1, 1, 2};
    nefBuild nef = Make_NEF(red);
    nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::CFARepeatPatternDim);
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), Expected_Raw(red.samples, 6, 4, 12, 1, 1));

    nefFixture plain = Pattern_Fixture(6, 4);
    nef = Make_NEF(plain);
    nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::CFAPattern);
    result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), Doubled(plain.samples));
}

// The colour-pattern alignment, in the fast path (12 bits, doubling only)
// and the scaled path (14 bits).

struct alignmentCase {
    const char* name;
    std::vector<uint8_t> pattern;
    crop cut;  // by hand: where the blue site is
};

class alignmentTest : public ::testing::TestWithParam<alignmentCase> { };

TEST_P(alignmentTest, ImageStartsAtTheBlueSite)
{
    const alignmentCase& c = GetParam();
    for (nefLayout layout : {nefLayout::packed12, nefLayout::words14, nefLayout::padded12}) {
        nefFixture fixture = Pattern_Fixture(7, 5, tiffOrder::MM);
        fixture.layout = layout;
        fixture.pattern = c.pattern;
        uint32_t bits = layout == nefLayout::words14 ? 14 : 12;
        if (bits == 14)
            for (size_t i = 0; i < fixture.samples.size(); ++i)
                fixture.samples[i] = static_cast<uint16_t>(fixture.samples[i] << 2 | (i & 3));
        loaded result = Load(Build_NEF(fixture));
        ASSERT_NE(result.image, nullptr);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.image->width, int32_t(7 - c.cut.columns));
        EXPECT_EQ(result.image->height, int32_t(5 - c.cut.rows));
        EXPECT_EQ(result.Samples(), Expected_Raw(fixture.samples, 7, 5, bits, c.cut.columns, c.cut.rows))
            << "layout " << int(layout);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, alignmentTest,
    ::testing::Values(alignmentCase{"BGGR", {2, 1, 1, 0}, {0, 0}}, alignmentCase{"RGGB", {0, 1, 1, 2}, {1, 1}},
                      alignmentCase{"GBRG", {1, 2, 0, 1}, {1, 0}}, alignmentCase{"GRBG", {1, 0, 2, 1}, {0, 1}}),
    [](const ::testing::TestParamInfo<alignmentCase>& info) { return std::string(info.param.name); });

TEST(nefLayoutTest, AlignedImageOfOneColumnIsEmpty)
{
    nefFixture fixture = Pattern_Fixture(1, 4);
    fixture.pattern = {0, 1, 1, 2};
    loaded result = Load(Build_NEF(fixture));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.image->width, 0);
    EXPECT_EQ(result.image->height, 3);
}

// Every layout from the tests' own writer, with strips cut in several
// ways, in both byte orders. (Width 26: at width 24 a padded12 row and a
// words12 row would both be 48 bytes, and padded12 would be chosen.)

struct layoutCase {
    const char* name;
    nefLayout layout;
    uint32_t bits;
};

class writtenLayoutTest : public ::testing::TestWithParam<layoutCase> { };

TEST_P(writtenLayoutTest, DecodesEveryStripSplit)
{
    const layoutCase& c = GetParam();
    for (tiffOrder order : {tiffOrder::II, tiffOrder::MM}) {
        for (uint32_t strips : {1u, 3u}) {
            for (uint32_t rowsPerStrip : {0u, 2u}) {
                nefFixture fixture = Pattern_Fixture(26, 7, order, strips);
                fixture.layout = c.layout;
                fixture.rowsPerStrip = rowsPerStrip;
                if (c.bits == 14)
                    for (size_t i = 0; i < fixture.samples.size(); ++i)
                        fixture.samples[i] = static_cast<uint16_t>(fixture.samples[i] * 4 + i % 4);
                loaded result = Load(Build_NEF(fixture));
                ASSERT_NE(result.image, nullptr);
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(result.Samples(), Expected_Raw(fixture.samples, 26, 7, c.bits, 0, 0))
                    << (order == tiffOrder::II ? "II " : "MM ") << strips << " strips, " << rowsPerStrip << " rows";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, writtenLayoutTest,
                         ::testing::Values(layoutCase{"Packed12", nefLayout::packed12, 12},
                                           layoutCase{"Words14", nefLayout::words14, 14},
                                           layoutCase{"Padded12", nefLayout::padded12, 12},
                                           layoutCase{"Packed12LE", nefLayout::packed12le, 12},
                                           layoutCase{"Words12", nefLayout::words12, 12}),
                         [](const ::testing::TestParamInfo<layoutCase>& info) { return std::string(info.param.name); });

TEST(nefLayoutTest, Words14FollowTheFileOrderAndClipTheTopBits)
{
    // Hand-made strips of 4 x 2 words: 0x3FFF (white), 0x0000, 0x2000 and a
    // word with the top bits set (beyond 14 bits: clipped to white).
    // 0x2000 = 8192 -> (8192 * 8190 + 16383) / 32766 = 2048 -> 4096.
    const int16_t expected[] = {8190, 0, 4096, 8190, 0, 4096, 8190, 2};
    for (tiffOrder order : {tiffOrder::II, tiffOrder::MM}) {
        nefFixture fixture;
        fixture.width = 4;
        fixture.height = 2;
        fixture.order = order;
        fixture.layout = nefLayout::words14;
        nefBuild nef = Make_NEF(fixture);
        std::string words = order == tiffOrder::MM
            ? Bytes_Of({0x3F, 0xFF, 0, 0, 0x20, 0, 0xC0, 0, 0, 0, 0x20, 0, 0xFF, 0xFF, 0, 4})
            : Bytes_Of({0xFF, 0x3F, 0, 0, 0, 0x20, 0, 0xC0, 0, 0, 0, 0x20, 0xFF, 0xFF, 4, 0});
        int strip = nef.tiff.Add_Blob(words);
        nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(strip)}));
        nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {16}));
        loaded result = Load(nef.Build());
        ASSERT_NE(result.image, nullptr);
        // 4 -> (4 * 8190 + 16383) / 32766 = 1 -> 2.
        EXPECT_EQ(result.Samples(), std::vector<int16_t>(expected, expected + 8));
    }
}

TEST(nefLayoutTest, Words12AreBigEndianInALittleEndianFile)
{
    nefFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.order = tiffOrder::II;
    fixture.layout = nefLayout::words12;
    nefBuild nef = Make_NEF(fixture);
    // 0xABC0 and 0x123F: the top 12 bits, 0xABC and 0x123.
    int strip = nef.tiff.Add_Blob(Bytes_Of({0xAB, 0xC0, 0x12, 0x3F}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(strip)}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {4}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), (std::vector<int16_t>{0xABC * 2, 0x123 * 2}));
}

TEST(nefLayoutTest, Packed12leBytesByHand)
{
    nefFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.layout = nefLayout::packed12le;
    nefBuild nef = Make_NEF(fixture);
    // AB CD EF: first = 0xAB | 0xD << 8 = 0xDAB, second = 0xC | 0xEF << 4 = 0xEFC.
    int strip = nef.tiff.Add_Blob(Bytes_Of({0xAB, 0xCD, 0xEF}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(strip)}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {3}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), (std::vector<int16_t>{0xDAB * 2, 0xEFC * 2}));
}

TEST(nefLayoutTest, Padded12DropsThePaddingSlots)
{
    // Width 12: rows of 20 slots, two groups of 16 bytes per row. Slots 12
    // to 19 of each row are padding; the padding byte is skipped.
    nefFixture fixture = Pattern_Fixture(12, 3, tiffOrder::MM);
    fixture.layout = nefLayout::padded12;
    nefBuild nef = Make_NEF(fixture);
    ASSERT_EQ(nef.stripSizes, std::vector<uint32_t>{96});
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));
}

// The colour codes of a pattern named like "GRBG".
std::vector<uint8_t> Pattern_Codes(const std::string& name)
{
    std::vector<uint8_t> codes;
    for (char colour : name)
        codes.push_back(colour == 'R' ? 0 : colour == 'G' ? 1 : 2);
    return codes;
}

struct truncationCase {
    const char* name;
    nefLayout layout;
    const char* pattern;
    uint32_t cutBytes;     // bytes cut off the end of the file (the strip)
    uint32_t lostSamples;  // samples they held, by hand
    bool warns;
};

class truncationTest : public ::testing::TestWithParam<truncationCase> { };

TEST_P(truncationTest, KeepsWhatArrivedAndWarnsOnce)
{
    const truncationCase& c = GetParam();
    nefFixture fixture = Pattern_Fixture(10, 4, tiffOrder::MM);
    fixture.layout = c.layout;
    fixture.pattern = Pattern_Codes(c.pattern);
    uint32_t bits = c.layout == nefLayout::words14 ? 14 : 12;
    std::string bytes = Build_NEF(fixture);
    bytes.resize(bytes.size() - c.cutBytes);
    loaded result = Load(bytes);
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, c.warns ? incompleteWarning : "");
    std::vector<uint16_t> arrived = fixture.samples;
    std::fill(arrived.end() - c.lostSamples, arrived.end(), uint16_t{0});
    crop cut = Crop_Of(c.pattern);
    EXPECT_EQ(result.Samples(), Expected_Raw(arrived, 10, 4, bits, cut.columns, cut.rows));
}

INSTANTIATE_TEST_SUITE_P(Layouts, truncationTest,
                         ::testing::Values(
                             // Whole words: 9 bytes cut take 5 words (the 5th only in part).
                             truncationCase{"Words14", nefLayout::words14, "BGGR", 9, 5, true},
                             truncationCase{"Words14Aligned", nefLayout::words14, "RGGB", 9, 5, true},
                             // Rows of 16 bytes (10 samples, then the padding byte): the padding
                             // byte alone loses nothing; 4 bytes lose the last 3-byte group.
                             truncationCase{"Padded12PaddingOnly", nefLayout::padded12, "BGGR", 1, 0, false},
                             truncationCase{"Padded12", nefLayout::padded12, "GBRG", 4, 2, true},
                             // Groups of 3 bytes: 4 bytes cut take two groups, 4 samples.
                             truncationCase{"Packed12le", nefLayout::packed12le, "BGGR", 4, 4, true},
                             truncationCase{"Words12", nefLayout::words12, "GRBG", 2, 1, true}),
                         [](const ::testing::TestParamInfo<truncationCase>& info) {
                             return std::string(info.param.name);
                         });

// The choice of the raw directory.

// Adds a second raw directory of the same size holding `samples`
// (packed12, blue first); its id.
int Add_Raw_Directory(nefBuild& nef, uint32_t width, uint32_t height, const std::vector<uint16_t>& samples)
{
    int directory = nef.tiff.Add_Directory();
    std::string packed = Pack_12Bit(samples);
    int strip = nef.tiff.Add_Blob(packed);
    nef.tiff.Add_Entry(directory, Entry(tiffTag::NewSubfileType, tiffType::LONG, {0}));
    nef.tiff.Add_Entry(directory, Entry(tiffTag::ImageWidth, tiffType::LONG, {width}));
    nef.tiff.Add_Entry(directory, Entry(tiffTag::ImageLength, tiffType::LONG, {height}));
    nef.tiff.Add_Entry(directory, Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {32803}));
    nef.tiff.Add_Entry(directory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(strip)}));
    nef.tiff.Add_Entry(directory,
                       Entry(tiffTag::StripByteCounts, tiffType::LONG, {static_cast<int64_t>(packed.size())}));
    return directory;
}

TEST(rawDirectoryTest, PreviewFirstRawSecond)
{
    nefFixture fixture = Pattern_Fixture(8, 6, tiffOrder::MM);
    fixture.previewFirst = true;
    loaded result = Load(Build_NEF(fixture));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.image->width, 8);
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));
}

TEST(rawDirectoryTest, DeclaredRawAfterAFullSizePicture)
{
    // The first sub-directory is neither reduced nor JPEG, but only the
    // second declares itself a colour-filter image.
    nefFixture fixture = Pattern_Fixture(8, 6);
    fixture.previewFirst = true;
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Set_Entry(nef.previewDirectory, Entry(tiffTag::NewSubfileType, tiffType::LONG, {0}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));
}

TEST(rawDirectoryTest, NothingDeclaredTakesTheFirstNeitherReducedNorJpeg)
{
    nefFixture fixture = Pattern_Fixture(8, 6);
    fixture.previewFirst = true;
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::PhotometricInterpretation);
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));

    // A JPEG preview (not reduced) first is passed over too.
    nef.tiff.Set_Entry(nef.previewDirectory, Entry(tiffTag::NewSubfileType, tiffType::LONG, {0}));
    nef.tiff.Set_Entry(nef.previewDirectory, Entry(tiffTag::Compression, tiffType::SHORT, {6}));
    result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));
}

TEST(rawDirectoryTest, NothingFitsTakesTheFirst)
{
    // Both sub-directories reduced and undeclared: the first, the RGB
    // preview, is taken as today, and refused for what it is.
    nefFixture fixture = Pattern_Fixture(8, 6);
    fixture.previewFirst = true;
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Remove_Entry(nef.rawDirectory, tiffTag::PhotometricInterpretation);
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::NewSubfileType, tiffType::LONG, {1}));
    std::string bytes = nef.Build();
    EXPECT_EXIT(
        {
            std::istringstream stream(bytes);
            Load_NEF_Data(stream);
        },
        ::testing::ExitedWithCode(2), "^NEF data is not a colour-filter image \\(3 samples per pixel\\)\n$");
}

TEST(rawDirectoryTest, TwoDeclaredTakesTheFirstDeclared)
{
    nefFixture fixture = Pattern_Fixture(8, 6);
    std::vector<uint16_t> other = Pattern_Samples(8, 6, 77);
    nefBuild nef = Make_NEF(fixture);
    int second = Add_Raw_Directory(nef, 8, 6, other);
    nef.tiff.Set_Entry(nef.firstDirectory,
                       Entry(tiffTag::SubIFDs, tiffType::LONG,
                             {tiffValue::Directory(nef.rawDirectory), tiffValue::Directory(second)}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));

    nef.tiff.Set_Entry(nef.firstDirectory,
                       Entry(tiffTag::SubIFDs, tiffType::LONG,
                             {tiffValue::Directory(second), tiffValue::Directory(nef.rawDirectory)}));
    result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), Doubled(other));

    // The first declared one, not merely the first: a reduced colour-filter
    // directory does not count as declared.
    nef.tiff.Set_Entry(second, Entry(tiffTag::NewSubfileType, tiffType::LONG, {1}));
    result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));
}

TEST(rawDirectoryTest, ZeroValuesAndDirectoriesOutsideTheFileArePassedOver)
{
    nefFixture fixture = Pattern_Fixture(8, 6);
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Set_Entry(
        nef.firstDirectory,
        Entry(tiffTag::SubIFDs, tiffType::LONG, {0, 0xFFFFFF00u, tiffValue::Directory(nef.rawDirectory)}));
    loaded result = Load(nef.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.Samples(), Doubled(fixture.samples));

    nef.tiff.Set_Entry(nef.firstDirectory, Entry(tiffTag::SubIFDs, tiffType::LONG, {0, 0}));
    result = Load(nef.Build());
    EXPECT_EQ(result.image, nullptr);
    EXPECT_EQ(result.err, "Couldn't locate NEF IFD\n");
}

// The real D1 file.

// FNV-1a over the 12-bit values, two bytes each, low byte first.
uint64_t Fnv_Of_Values(const int16_t* doubled, size_t count)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (size_t i = 0; i < count; ++i) {
        uint32_t value = static_cast<uint16_t>(doubled[i]) / 2;
        for (uint32_t byte : {value & 0xFF, value >> 8}) {
            hash ^= byte;
            hash *= 0x100000001b3u;
        }
    }
    return hash;
}

TEST(realFileTest, D1LoadsAsDcrawDecodesIt)
{
    if (!Exists(realD1))
        GTEST_SKIP() << "no real D1 file at " << realD1;
    loaded result = Load_File(realD1);
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.image->width, 2012);
    ASSERT_EQ(result.image->height, 1324);
    // dcraw 9.28, "dcraw -D -4 -t 0", read as its 16-bit PGM: the values
    // start 458 412 429 290, end 1129 868 1138 834, sum to 1261062932 and
    // hash (as above) to a39adc8da4831f7f.
    const int16_t* data = result.image->data;
    const size_t count = 2012u * 1324u;
    EXPECT_EQ(std::vector<int16_t>(data, data + 4), (std::vector<int16_t>{916, 824, 858, 580}));
    EXPECT_EQ(std::vector<int16_t>(data + count - 4, data + count), (std::vector<int16_t>{2258, 1736, 2276, 1668}));
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<uint16_t>(data[i]) / 2;
    EXPECT_EQ(sum, 1261062932u);
    EXPECT_EQ(Fnv_Of_Values(data, count), 0xa39adc8da4831f7fu);
}

struct conversion {
    processResult result;
    std::string ppm;
    std::string pgm;
};

conversion Convert_File(const std::string& path)
{
    conversion run;
    std::string dir = Make_Temp_Dir();
    run.result = Run_Kelvo({"--hist=yes", path}, dir);
    run.ppm = Read_File(dir + "/nef.ppm");
    run.pgm = Read_File(dir + "/histo.pgm");
    std::remove((dir + "/nef.ppm").c_str());
    std::remove((dir + "/histo.pgm").c_str());
    std::remove(dir.c_str());
    return run;
}

conversion Convert_Bytes(const std::string& bytes)
{
    std::string dir = Make_Temp_Dir();
    std::string path = dir + "/in.nef";
    Write_File(path, bytes);
    conversion run = Convert_File(path);
    std::remove(path.c_str());
    std::remove(dir.c_str());
    return run;
}

void Expect_Same_Conversion(const conversion& a, const conversion& b)
{
    EXPECT_EQ(a.result.exitStatus, 0);
    EXPECT_EQ(a.result.exitStatus, b.result.exitStatus);
    EXPECT_EQ(a.result.out, b.result.out);
    EXPECT_EQ(a.result.err, b.result.err);
    EXPECT_FALSE(a.ppm.empty());
    EXPECT_TRUE(a.ppm == b.ppm) << "the pictures differ";
    EXPECT_TRUE(a.pgm == b.pgm) << "the histograms differ";
}

TEST(realFileTest, D1ConvertsLikeAWrittenFileOfItsSamples)
{
    if (!Exists(realD1))
        GTEST_SKIP() << "no real D1 file at " << realD1;
    loaded raw = Load_File(realD1);
    ASSERT_NE(raw.image, nullptr);
    nefFixture twin;
    twin.width = 2012;
    twin.height = 1324;
    twin.order = tiffOrder::MM;
    twin.rowsPerStrip = 20;
    for (int16_t sample : raw.Samples())
        twin.samples.push_back(static_cast<uint16_t>(sample / 2));
    Expect_Same_Conversion(Convert_File(realD1), Convert_Bytes(Build_NEF(twin)));
}

// Whole conversions of 14-bit files against packed12 files of the same
// normalised values, written by the tests' own writer.

TEST(layoutProgramTest, Words14ConvertsLikeItsPacked12Twin)
{
    const uint32_t width = 40, height = 30;
    std::vector<uint16_t> values14 = Pattern_Samples(width, height, 5);
    for (size_t i = 0; i < values14.size(); ++i)
        values14[i] = static_cast<uint16_t>(values14[i] << 2 | (i * 7) % 4);
    values14[3] = 16383;    // white
    values14[45] = 0xFFFF;  // beyond 14 bits: white
    values14[46] = 1;

    struct row {
        const char* name;
        std::vector<uint8_t> pattern;
        crop cut;
    };
    for (const row& r : {row{"BGGR", {2, 1, 1, 0}, {0, 0}}, row{"RGGB", {0, 1, 1, 2}, {1, 1}}}) {
        nefFixture words = Pattern_Fixture(width, height, tiffOrder::MM);
        words.layout = nefLayout::words14;
        words.samples = values14;
        words.pattern = r.pattern;
        words.previewFirst = true;

        // The 12-bit twin: each value v = (s * 4095 / 16383) rounded half
        // up, of the sites from the blue one on.
        nefFixture packed;
        packed.width = width - r.cut.columns;
        packed.height = height - r.cut.rows;
        for (int16_t doubled : Expected_Raw(values14, width, height, 14, r.cut.columns, r.cut.rows))
            packed.samples.push_back(static_cast<uint16_t>(doubled / 2));
        SCOPED_TRACE(r.name);
        Expect_Same_Conversion(Convert_Bytes(Build_NEF(words)), Convert_Bytes(Build_NEF(packed)));
    }
}

}  // namespace
