// What the maker note does to a conversion: black per colour and the
// camera's white balance in the loader's scaling, the D1 family left as it
// is, and damaged maker notes that convert as if they held nothing, after
// one warning. Loader results are compared with values worked out by hand;
// whole conversions with the conversion of a 12-bit file that holds the
// same values already scaled and no maker note.

#include "nef/nefdata.h"
#include "nef/raw_description.h"
#include "tests/support/maker_note_writer.h"
#include "tests/support/nef_writer.h"
#include "tests/support/npy_reader.h"
#include "tests/support/run_process.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string sharedDir = KELVO_SHARED_DIR;
const std::string samplesDir = sharedDir + "/nef-layouts/samples";
const std::string warning = "WARNING: maker note unreadable, no black level or white balance\n";
const std::string incompleteWarning = "WARNING: NEF data is incomplete, missing samples are 0\n";

enum : uint8_t { R = 0, G = 1, B = 2 };

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string Read_All(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct loaded {
    nefImagePtr image;
    std::string err;
    std::vector<int16_t> Samples() const
    {
        return std::vector<int16_t>(image->data, image->data + size_t(image->width) * size_t(image->height));
    }
};

loaded Load(const std::string& bytes)
{
    std::istringstream stream(bytes);
    loaded result;
    ::testing::internal::CaptureStderr();
    result.image.reset(Load_NEF_Data(stream));
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

// A NEF of the fixture with the maker note hung into its first directory.
std::string With_Maker_Note(const nefFixture& fixture, const makerNoteFixture& note)
{
    nefBuild build = Make_NEF(fixture);
    Add_Maker_Note(build.tiff, build.firstDirectory, note);
    return build.Build();
}

makerNoteFixture Note_Of(std::vector<tiffEntryPlan> entries, makerNoteForm form = makerNoteForm::embedded,
                         tiffOrder order = tiffOrder::MM)
{
    makerNoteFixture note;
    note.form = form;
    note.order = order;
    note.directories = {std::move(entries)};
    return note;
}

tiffEntryPlan Model(const std::string& name) { return Entry_Ascii(tiffTag::Model, name); }

// A flat picture: every site holds `sample`.
nefFixture Flat(uint32_t width, uint32_t height, nefLayout layout, std::vector<uint8_t> pattern, uint16_t sample)
{
    nefFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.layout = layout;
    fixture.pattern = std::move(pattern);
    fixture.samples.assign(size_t{width} * height, sample);
    fixture.firstEntries = {Model("NIKON D3X")};
    return fixture;
}

// Black per colour, unequal greens, in every pattern: a flat 14-bit
// picture of 1000 with black 600 (red), 400 (green on red rows), 500
// (green on blue rows), 800 (blue), white 16383. By hand,
// v = floor(((1000 - b) * 4095 * 2 + (16383 - b)) / (2 * (16383 - b))):
// red 104, green on red rows 154, green on blue rows 129, blue 53. After
// the alignment every pattern starts at blue: the raw image's even rows
// hold blue and the green of blue rows, its odd rows the green of red
// rows and red.
struct patternCase {
    const char* name;
    std::vector<uint8_t> pattern;
    uint32_t cropColumns;
    uint32_t cropRows;
};

void PrintTo(const patternCase& c, std::ostream* out) { *out << c.name; }

class blackPatternTest : public ::testing::TestWithParam<patternCase> { };

std::vector<int16_t> Aligned_Flat(uint32_t width, uint32_t height, const int16_t site[2][2])
{
    std::vector<int16_t> raw;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            raw.push_back(site[y & 1][x & 1]);
    return raw;
}

TEST_P(blackPatternTest, EachColourLosesItsOwnBlack)
{
    const patternCase& c = GetParam();
    makerNoteFixture note = Note_Of({Black_Level_Entry(600, 400, 500, 800)});
    loaded result = Load(With_Maker_Note(Flat(6, 4, nefLayout::words14, c.pattern, 1000), note));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    const int16_t site[2][2] = {{2 * 53, 2 * 129}, {2 * 154, 2 * 104}};
    EXPECT_EQ(result.Samples(), Aligned_Flat(6 - c.cropColumns, 4 - c.cropRows, site));
}

TEST_P(blackPatternTest, TwelveBitFilesTakeAQuarter)
{
    // 601, 403, 502, 803 on the 14-bit scale are 150, 100, 125, 200 at 12
    // bits; a flat 1000 then gives red 882, green on red rows 923, green
    // on blue rows 903, blue 841 (white 4095).
    const patternCase& c = GetParam();
    makerNoteFixture note = Note_Of({Black_Level_Entry(601, 403, 502, 803)}, makerNoteForm::bare);
    loaded result = Load(With_Maker_Note(Flat(6, 4, nefLayout::packed12, c.pattern, 1000), note));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, "");
    const int16_t site[2][2] = {{2 * 841, 2 * 903}, {2 * 923, 2 * 882}};
    EXPECT_EQ(result.Samples(), Aligned_Flat(6 - c.cropColumns, 4 - c.cropRows, site));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, blackPatternTest,
    ::testing::Values(patternCase{"RGGB", {R, G, G, B}, 1, 1}, patternCase{"BGGR", {B, G, G, R}, 0, 0},
                      patternCase{"GRBG", {G, R, B, G}, 0, 1}, patternCase{"GBRG", {G, B, R, G}, 1, 0}),
    [](const ::testing::TestParamInfo<patternCase>& info) { return std::string(info.param.name); });

TEST(makerNoteLoaderTest, BlackAtTheWhiteLevelIsNotUsed)
{
    // Red's black 16383 reaches the white level: red keeps black 0 (1000
    // -> floor((1000 * 8190 + 16383) / 32766) = 250), the others theirs.
    makerNoteFixture note = Note_Of({Black_Level_Entry(16383, 400, 500, 800)});
    loaded result = Load(With_Maker_Note(Flat(2, 2, nefLayout::words14, {B, G, G, R}, 1000), note));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, warning);
    EXPECT_EQ(result.Samples(), (std::vector<int16_t>{2 * 53, 2 * 129, 2 * 154, 2 * 250}));
}

// White balance on a 12-bit BGGR picture of 2 x 4 sites, black 0, white
// 4095, so that v = s below the white level:
//
//   row 0:  B 1000   G 1000   B 4094   G 4095
//   row 1:  G 1000   R 1000   G 3000   R 4095
//
// With red 2 and blue 1.25: red 1000 -> 2000, 4095 stays (clipped);
// blue 1000 -> floor(1250.5) = 1250, 4094 -> min(4095, 5118) = 4095;
// greens unchanged.
const std::vector<uint16_t> balanceSamples = {1000, 1000, 4094, 4095, 1000, 1000, 3000, 4095};
const std::vector<uint16_t> balanced = {1250, 1000, 4095, 4095, 1000, 2000, 3000, 4095};

struct balanceCase {
    const char* name;
    std::vector<tiffEntryPlan> firstEntries;  // the Model, or none
    std::vector<tiffEntryPlan> note;          // the maker note's entries
    std::vector<uint16_t> expected;           // 12-bit values
    std::string err;
};

void PrintTo(const balanceCase& c, std::ostream* out) { *out << c.name; }

class whiteBalanceTest : public ::testing::TestWithParam<balanceCase> { };

TEST_P(whiteBalanceTest, RedAndBlueSitesAreBalanced)
{
    const balanceCase& c = GetParam();
    nefFixture fixture;
    fixture.width = 4;
    fixture.height = 2;
    fixture.samples = balanceSamples;
    fixture.model = "";  // the case's, or none
    fixture.firstEntries = c.firstEntries;
    loaded result = Load(With_Maker_Note(fixture, Note_Of(c.note)));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.Samples(), Doubled(c.expected));
}

const tiffEntryPlan twoAndAQuarter = White_Balance_Entry(512, 256, 320, 256);

INSTANTIATE_TEST_SUITE_P(
    Balance, whiteBalanceTest,
    ::testing::Values(
        balanceCase{"LaterBody", {Model("NIKON D3X")}, {twoAndAQuarter}, balanced, ""},
        balanceCase{"NoModel", {}, {twoAndAQuarter}, balanced, ""},
        balanceCase{"D1", {Model("NIKON D1 ")}, {twoAndAQuarter}, balanceSamples, ""},
        balanceCase{"D1H", {Model("NIKON D1H")}, {twoAndAQuarter}, balanceSamples, ""},
        balanceCase{"D1X",
                    {Entry_Bytes(tiffTag::Model, tiffType::ASCII, 12, std::string("NIKON D1X\0\0\0", 12))},
                    {twoAndAQuarter},
                    balanceSamples,
                    ""},
        balanceCase{"D100IsNotD1", {Model("NIKON D100")}, {twoAndAQuarter}, balanced, ""},
        balanceCase{"NoLevels", {Model("NIKON D3X")}, {Entry(0x0093, tiffType::SHORT, {3})}, balanceSamples, ""},
        balanceCase{
            "ZeroDenominator", {Model("NIKON D3X")}, {White_Balance_Entry(512, 0, 320, 256)}, balanceSamples, warning},
        balanceCase{"ZeroBlue", {Model("NIKON D3X")}, {White_Balance_Entry(512, 256, 0, 256)}, balanceSamples, warning},
        // Below 1: blue 0.5 halves 1000 and 4094 (floor(2047.5) = 2047), but
        // leaves 4095, clipped, white.
        balanceCase{"BelowOne",
                    {Model("NIKON D3X")},
                    {White_Balance_Entry(256, 256, 128, 256)},
                    {500, 1000, 2047, 4095, 1000, 1000, 3000, 4095},
                    ""}),
    [](const ::testing::TestParamInfo<balanceCase>& info) { return std::string(info.param.name); });

TEST(makerNoteLoaderTest, WarningComesBeforeTheDataIsRead)
{
    // A damaged maker note and a strip cut short: the maker note's warning
    // first, then the one of the missing samples.
    nefFixture fixture = Pattern_Fixture(8, 8);
    makerNoteFixture note = Note_Of({twoAndAQuarter});
    note.keep = 20;
    nefBuild build = Make_NEF(fixture);
    Add_Maker_Note(build.tiff, build.firstDirectory, note);
    build.tiff.Set_Entry(build.rawDirectory, Entry(273, tiffType::LONG, {1u << 30}));  // beyond the file
    loaded result = Load(build.Build());
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(result.err, warning + incompleteWarning);
}

TEST(makerNoteLoaderTest, DamagedMakerNoteLoadsAsIfItHeldNothing)
{
    nefFixture fixture = Flat(4, 2, nefLayout::words14, {R, G, G, B}, 1000);
    makerNoteFixture note = Note_Of({twoAndAQuarter, Black_Level_Entry(600, 400, 500, 800)});
    note.next = {tiffValue::Directory(0)};  // a loop
    loaded damaged = Load(With_Maker_Note(fixture, note));
    loaded plain = Load(Build_NEF(fixture));
    ASSERT_NE(damaged.image, nullptr);
    ASSERT_NE(plain.image, nullptr);
    EXPECT_EQ(damaged.err, warning);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(damaged.Samples(), plain.Samples());
    // 1000 of 16383 without black: floor((1000 * 8190 + 16383) / 32766) = 250.
    EXPECT_EQ(plain.Samples(), std::vector<int16_t>(3, 2 * 250));
}

TEST(makerNoteLoaderTest, FirstDirectoryEntriesOutsideTheFileStopNothing)
{
    // ExifIFD and Model whose values lie beyond the file: no maker note, no
    // Model, and the picture of a file without them, without a word.
    const tiffEntryPlan entries[] = {
        Entry_Field(tiffTag::ExifIFD, tiffType::LONG, 3, tiffValue(1u << 30)),
        Entry(tiffTag::ExifIFD, tiffType::LONG, {1u << 30}),
        Entry(tiffTag::ExifIFD, tiffType::LONG, {}),
        Entry_Field(tiffTag::Model, tiffType::ASCII, 100, tiffValue(1u << 30)),
    };
    nefFixture plain = Pattern_Fixture(8, 6);
    loaded expected = Load(Build_NEF(plain));
    ASSERT_NE(expected.image, nullptr);
    for (const tiffEntryPlan& entry : entries) {
        nefFixture fixture = plain;
        fixture.firstEntries = {entry};
        loaded result = Load(Build_NEF(fixture));
        ASSERT_NE(result.image, nullptr) << entry.tag;
        EXPECT_EQ(result.err, "") << entry.tag;
        EXPECT_EQ(result.Samples(), expected.Samples()) << entry.tag;
    }
}

TEST(makerNoteLoaderTest, MemoryCheckCountsTheTableKeptForDecoding)
{
    // The description keeps the linearization table while the data is
    // decoded: the loader's working bytes grow by its 300 bytes.
    nefFixture fixture = Pattern_Fixture(8, 6);
    auto working = [](const std::string& bytes) {
        std::istringstream stream(bytes);
        nefRawDescription raw;
        EXPECT_TRUE(Read_NEF_Description(stream, raw));
        return Decode_Working_Bytes(raw, static_cast<int64_t>(bytes.size()), 1);
    };
    std::string table(300, '\x44');
    uint64_t without = working(With_Maker_Note(fixture, Note_Of({twoAndAQuarter})));
    uint64_t with = working(
        With_Maker_Note(fixture, Note_Of({twoAndAQuarter, Entry_Bytes(0x0096, tiffType::UNDEFINED, 300, table)})));
    EXPECT_EQ(with, without + 300);
}

// Whole conversions.

struct conversion {
    processResult result;
    std::string picture;
};

conversion Convert(const std::string& bytes, const std::vector<std::string>& options = {})
{
    conversion run;
    std::string dir = Make_Temp_Dir();
    std::string input = dir + "/in.nef";
    Write_File(input, bytes);
    std::vector<std::string> arguments = options;
    arguments.push_back(input);
    run.result = Run_Kelvo(arguments, dir);
    run.picture = Read_All(dir + "/nef.ppm");
    std::remove(input.c_str());
    std::remove((dir + "/nef.ppm").c_str());
    std::remove(dir.c_str());
    return run;
}

// The 12-bit value v of decoded sample s at a site of black b and
// multiplier m, in a file of white level w, as the scaling defines it.
uint16_t Scaled(uint32_t s, uint32_t b, uint32_t w, double m)
{
    if (s >= w)
        return 4095;
    uint64_t v = s <= b ? 0 : ((uint64_t{s} - b) * 4095 * 2 + (w - b)) / (2 * (uint64_t{w} - b));
    if (m != 1.0)
        v = static_cast<uint64_t>(std::min(4095.0, std::floor(static_cast<double>(v) * m + 0.5)));
    return static_cast<uint16_t>(v);
}

// The levels of a file: black per colour (14-bit scale), red and blue
// multipliers (1 for none).
struct levels {
    uint32_t black[4];  // red, green on red rows, green on blue rows, blue
    double red;
    double blue;
};

// The samples of a picture scaled by the levels, site by site, for the
// pattern (0 red, 1 green, 2 blue, row-major).
std::vector<uint16_t> Prescaled(const std::vector<uint16_t>& samples, uint32_t width, uint32_t bits, uint32_t white,
                                const std::vector<uint8_t>& pattern, const levels& l)
{
    std::vector<uint16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        size_t row = i / width % 2;
        size_t column = i % width % 2;
        uint8_t colour = pattern[2 * row + column];
        bool redRow = pattern[2 * row] == R || pattern[2 * row + 1] == R;
        int index = colour == R ? 0 : colour == B ? 3 : redRow ? 1 : 2;
        uint32_t black = l.black[index] >> (14 - bits);
        double m = colour == R ? l.red : colour == B ? l.blue : 1.0;
        out[i] = Scaled(samples[i], black, white, m);
    }
    return out;
}

// A packed12 twin: the pre-scaled values, the same size, pattern and
// Model (so the same colour matrix), no maker note.
std::string Twin(const std::vector<uint16_t>& values, uint32_t width, uint32_t height,
                 const std::vector<uint8_t>& pattern, const std::string& model)
{
    nefFixture twin;
    twin.model = model;
    twin.width = width;
    twin.height = height;
    twin.samples = values;
    twin.pattern = pattern;
    return Build_NEF(twin);
}

void Expect_Same_Conversion(const conversion& run, const conversion& twin, const std::string& warned = "")
{
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(twin.result.exitStatus, 0);
    EXPECT_EQ(run.result.out, twin.result.out);
    std::string twinErr = twin.result.err;
    if (!warned.empty()) {
        // The warning follows the line that announces the reading.
        const std::string reading = "Reading NEF Data\n";
        ASSERT_EQ(twinErr.compare(0, reading.size(), reading), 0) << twinErr;
        twinErr.insert(reading.size(), warned);
    }
    EXPECT_EQ(run.result.err, twinErr);
    EXPECT_FALSE(twin.picture.empty());
    EXPECT_TRUE(run.picture == twin.picture) << "the pictures differ";
}

// Each form, in both byte orders, through a whole conversion: a 14-bit
// picture with black and white balance against its pre-scaled twin.
struct formCase {
    const char* name;
    makerNoteForm form;
    tiffOrder fileOrder;
    tiffOrder noteOrder;
};

void PrintTo(const formCase& c, std::ostream* out) { *out << c.name; }

class makerNoteFormConversionTest : public ::testing::TestWithParam<formCase> { };

TEST_P(makerNoteFormConversionTest, ConvertsLikeItsPrescaledTwin)
{
    const formCase& c = GetParam();
    const uint32_t width = 24, height = 18;
    const std::vector<uint8_t> pattern = {G, R, B, G};
    nefFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.layout = nefLayout::words14;
    fixture.order = c.fileOrder;
    fixture.pattern = pattern;
    fixture.firstEntries = {Model("NIKON D3X")};
    fixture.samples = Pattern_Samples(width, height, 7);
    for (uint16_t& sample : fixture.samples)
        sample = static_cast<uint16_t>(sample * 4 + 3);  // 3 .. 16383
    makerNoteFixture note =
        Note_Of({White_Balance_Entry(448, 256, 400, 256), Black_Level_Entry(600, 400, 500, 800)}, c.form, c.noteOrder);
    levels l{{600, 400, 500, 800}, 1.75, 1.5625};
    conversion run = Convert(With_Maker_Note(fixture, note));
    conversion twin =
        Convert(Twin(Prescaled(fixture.samples, width, 14, 16383, pattern, l), width, height, pattern, "NIKON D3X"));
    Expect_Same_Conversion(run, twin);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, makerNoteFormConversionTest,
    ::testing::Values(formCase{"EmbeddedBig", makerNoteForm::embedded, tiffOrder::II, tiffOrder::MM},
                      formCase{"EmbeddedLittle", makerNoteForm::embedded, tiffOrder::MM, tiffOrder::II},
                      formCase{"CoolpixBig", makerNoteForm::coolpix, tiffOrder::MM, tiffOrder::MM},
                      formCase{"CoolpixLittle", makerNoteForm::coolpix, tiffOrder::II, tiffOrder::II},
                      formCase{"BareBig", makerNoteForm::bare, tiffOrder::MM, tiffOrder::MM},
                      formCase{"BareLittle", makerNoteForm::bare, tiffOrder::II, tiffOrder::II}),
    [](const ::testing::TestParamInfo<formCase>& info) { return std::string(info.param.name); });

// Damaged maker notes: the conversion of the file without any maker note,
// after the warning.
struct damageCase {
    const char* name;
    makerNoteFixture note;
};

void PrintTo(const damageCase& c, std::ostream* out) { *out << c.name; }

class damagedConversionTest : public ::testing::TestWithParam<damageCase> { };

TEST_P(damagedConversionTest, ConvertsWithTheWarning)
{
    nefFixture fixture = Pattern_Fixture(20, 14, tiffOrder::MM);
    fixture.firstEntries = {Model("NIKON D3X")};
    conversion run = Convert(With_Maker_Note(fixture, GetParam().note));
    conversion plain = Convert(Build_NEF(fixture));
    Expect_Same_Conversion(run, plain, warning);
}

makerNoteFixture Levels_Note(makerNoteForm form = makerNoteForm::embedded)
{
    return Note_Of({White_Balance_Entry(512, 256, 320, 256), Black_Level_Entry(600, 400, 500, 800)}, form);
}

makerNoteFixture Damaged(makerNoteFixture note, size_t keep, std::vector<std::pair<size_t, std::string>> patches,
                         std::vector<tiffValue> next = {})
{
    note.keep = keep;
    note.patches = std::move(patches);
    note.next = std::move(next);
    return note;
}

makerNoteFixture Outside_The_File()
{
    makerNoteFixture note = Levels_Note();
    note.makerNoteEntry = Entry_Field(37500, tiffType::UNDEFINED, 120, tiffValue(1u << 30));
    return note;
}

makerNoteFixture Value_Outside_The_File()
{
    makerNoteFixture note = Levels_Note(makerNoteForm::bare);
    note.directories[0][0] = Entry_Field(0x000c, tiffType::RATIONAL, 4, tiffValue(1u << 30));
    return note;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, damagedConversionTest,
    ::testing::Values(damageCase{"Truncated", Damaged(Levels_Note(), 30, {})},
                      damageCase{"MakerNoteOutsideTheFile", Outside_The_File()},
                      damageCase{"ValueOutsideTheFile", Value_Outside_The_File()},
                      damageCase{"EntryCountBeyondItsBytes", Damaged(Levels_Note(), 0, {{18, Bytes_Of({0, 40})}})},
                      damageCase{"Loop",
                                 Damaged(Levels_Note(makerNoteForm::coolpix), 0, {}, {tiffValue::Directory(0)})},
                      damageCase{"WrongHeader", Damaged(Levels_Note(), 0, {{10, "MX"}})}),
    [](const ::testing::TestParamInfo<damageCase>& info) { return std::string(info.param.name); });

// The shared samples, whole: each against its decoded values (.npy)
// scaled by hand with the levels of the sample list, in a packed12 twin.
struct sampleCase {
    const char* name;
    const char* model;  // the sample's own
    uint32_t bits;
    uint32_t white;  // the largest value the data can decode to
    std::vector<uint8_t> pattern;
    levels l;
};

void PrintTo(const sampleCase& c, std::ostream* out) { *out << c.name; }

class sampleConversionTest : public ::testing::TestWithParam<sampleCase> { };

TEST_P(sampleConversionTest, ConvertsLikeItsPrescaledTwin)
{
    const sampleCase& c = GetParam();
    const std::string base = samplesDir + "/" + c.name;
    if (!Exists(base + ".nef"))
        GTEST_SKIP() << "no shared samples at " << samplesDir;
    npyArray values;
    ASSERT_TRUE(Read_Npy(base + ".npy", values));
    conversion run = Convert(Read_All(base + ".nef"));
    if (run.result.exitStatus == 2 && run.result.err == "Reading NEF Data\nUnsupported NEF compression 34713\n")
        GTEST_SKIP() << "the prefix-coded layout is not read yet";
    std::vector<uint16_t> scaled = Prescaled(values.values, values.columns, c.bits, c.white, c.pattern, c.l);
    conversion twin = Convert(Twin(scaled, values.columns, values.rows, c.pattern, c.model));
    Expect_Same_Conversion(run, twin);
}

const std::vector<uint8_t> rggb = {R, G, G, B}, bggr = {B, G, G, R}, grbg = {G, R, B, G}, gbrg = {G, B, R, G};

INSTANTIATE_TEST_SUITE_P(
    Samples, sampleConversionTest,
    ::testing::Values(
        // The D1 family: no white balance although the list has none anyway.
        sampleCase{"d1h_packed12", "NIKON D1H", 12, 4095, bggr, {{0, 0, 0, 0}, 1, 1}},
        sampleCase{"d100_padded12", "NIKON D100", 12, 4095, grbg, {{0, 0, 0, 0}, 1.625, 1.375}},
        sampleCase{"d3x_words12", "NIKON D3X", 12, 4095, gbrg, {{512, 256, 256, 768}, 2.25, 1.125}},
        sampleCase{"d3x_words14", "NIKON D3X", 14, 16383, rggb, {{600, 400, 400, 800}, 2, 1.5}},
        sampleCase{"d850_packed12le", "NIKON D850", 12, 4095, bggr, {{256, 256, 256, 256}, 1.5, 1.75}},
        sampleCase{"d850_words14_ii", "NIKON D850", 14, 16383, grbg, {{400, 400, 400, 400}, 1.875, 1.25}},
        sampleCase{"d100_lossy1", "NIKON D100", 12, 4095, bggr, {{0, 0, 0, 0}, 1.5, 1.25}},
        sampleCase{"d3x_lossless12", "NIKON D3X", 12, 4095, gbrg, {{600, 600, 600, 600}, 1.75, 1.5}},
        sampleCase{"d3x_lossless14", "NIKON D3X", 14, 16383, rggb, {{1012, 1000, 1004, 1008}, 2.125, 1.3125}},
        sampleCase{"d3x_lossy12", "NIKON D3X", 12, 3880, grbg, {{0, 0, 0, 0}, 1.5, 1.25}},
        sampleCase{"d3x_lossy12_split", "NIKON D3X", 12, 3880, bggr, {{256, 256, 256, 256}, 1.5, 1.25}},
        sampleCase{"d3x_lossy12_tag8c", "NIKON D3X", 12, 3900, rggb, {{0, 0, 0, 0}, 1.25, 1.5}},
        sampleCase{"d3x_lossy14", "NIKON D3X", 14, 15520, rggb, {{600, 400, 400, 800}, 2, 1.5}},
        sampleCase{"d3x_lossy14_split", "NIKON D3X", 14, 15520, gbrg, {{600, 600, 600, 600}, 2, 1.5}},
        sampleCase{"d850_lossless14_ii", "NIKON D850", 14, 16383, bggr, {{400, 400, 400, 400}, 2, 1.25}},
        sampleCase{"d850_lossless14_v58", "NIKON D850", 14, 16383, grbg, {{400, 400, 400, 400}, 1.5, 1.5}}),
    [](const ::testing::TestParamInfo<sampleCase>& info) { return std::string(info.param.name); });

// The real D1: its maker note holds white-balance levels, which the D1
// family does not take, so it converts exactly as with no maker note at
// all; under another Model the same levels would change the picture.
TEST(realD1ConversionTest, KeepsItsPicture)
{
    const std::string path = sharedDir + "/real/NIKON_D1.nef";
    if (!Exists(path))
        GTEST_SKIP() << "no real D1 file at " << path;
    std::string bytes = Read_All(path);
    // Its EXIF directory (TIFF offset 528, big-endian) holds the MakerNote
    // entry; renaming that entry's tag hides the maker note.
    const std::string makerNoteTag = Bytes_Of({0x92, 0x7c, 0x00, 0x07});
    size_t at = bytes.find(makerNoteTag, 528);
    ASSERT_NE(at, std::string::npos);
    ASSERT_LT(at, 528u + 2 + 12 * 40);
    std::string hidden = bytes;
    hidden[at + 1] = static_cast<char>(0x7d);
    std::string otherBody = bytes;
    size_t model = otherBody.find("NIKON D1 ");
    ASSERT_NE(model, std::string::npos);
    otherBody.replace(model, 9, "NIKON DX ");

    conversion run = Convert(bytes);
    conversion plain = Convert(hidden);
    Expect_Same_Conversion(run, plain);
    conversion balanced = Convert(otherBody);
    EXPECT_EQ(balanced.result.exitStatus, 0);
    EXPECT_FALSE(balanced.picture == run.picture);
}

}  // namespace
