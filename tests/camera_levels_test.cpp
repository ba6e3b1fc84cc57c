// From the maker note's levels to black and white balance per site of the
// colour-filter cell: the colour of each site, the shift to the file's
// scale, the levels that cannot be used, and the D1 family.

#include "nef/camera_levels.h"
#include "tests/support/open_tiff.h"
#include "tests/support/tiff_builder.h"
#include "tiff/ifd.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Colour codes for the sites of a 2x2 cell, in the element type of the pattern arrays handed to
// Camera_Levels.
enum : uint8_t { R = 0, G = 1, B = 2 };

// One arrangement of the cell with the level expected at each site. In BGGR the green at (0, 1)
// shares its row with blue and takes level 2, while the green at (1, 0) shares its row with red
// and takes level 1.
struct patternCase {
    const char* name;
    uint8_t pattern[2][2];
    // Which of the four levels (red, green on red rows, green on blue
    // rows, blue) each site takes, [row][column], worked out by hand.
    int level[2][2];
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failure would show the raw bytes of the struct.
void PrintTo(const patternCase& c, std::ostream* out) { *out << c.name; }

class cameraBlackTest : public ::testing::TestWithParam<patternCase> { };

// A note that was read and holds black levels only. The argument order is the index order used by
// patternCase::level.
makerNote Note_With_Black(uint16_t red, uint16_t greenRed, uint16_t greenBlue, uint16_t blue)
{
    makerNote note;
    note.status = makerNoteStatus::read;
    note.hasBlack = true;
    note.black = {red, greenRed, greenBlue, blue};
    return note;
}

TEST_P(cameraBlackTest, EachColourTakesItsOwnLevel)
{
    // All four levels differ, the two greens included, so any mix-up of sites shows.
    const patternCase& c = GetParam();
    // 14 bits: the levels as recorded.
    const uint32_t recorded[4] = {600, 400, 500, 800};
    cameraLevels levels = Camera_Levels(Note_With_Black(600, 400, 500, 800), false, c.pattern, 14, 16383);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            EXPECT_EQ(levels.black[row][column], recorded[c.level[row][column]]) << row << "," << column;
    EXPECT_FALSE(levels.warn);
    // 12 bits: a quarter, rounded down: 601 -> 150, 403 -> 100, 502 -> 125, 803 -> 200.
    const uint32_t quarter[4] = {150, 100, 125, 200};
    // The levels are on a 14-bit scale, so 12-bit data shifts them right by 14 - 12 = 2. The
    // remainders tell rounding down from rounding to nearest: 403 / 4 is 100.75 and must give 100,
    // not 101.
    levels = Camera_Levels(Note_With_Black(601, 403, 502, 803), false, c.pattern, 12, 4095);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            EXPECT_EQ(levels.black[row][column], quarter[c.level[row][column]]) << row << "," << column;
    EXPECT_FALSE(levels.warn);
}

INSTANTIATE_TEST_SUITE_P(Patterns, cameraBlackTest,
                         ::testing::Values(patternCase{"RGGB", {{R, G}, {G, B}}, {{0, 1}, {2, 3}}},
                                           patternCase{"BGGR", {{B, G}, {G, R}}, {{3, 2}, {1, 0}}},
                                           patternCase{"GRBG", {{G, R}, {B, G}}, {{1, 0}, {3, 2}}},
                                           patternCase{"GBRG", {{G, B}, {R, G}}, {{2, 3}, {0, 1}}}),
                         [](const ::testing::TestParamInfo<patternCase>& info) {
                             // The name becomes part of the test's name, so it may hold only
                             // letters and digits and must be unique within the suite.
                             return std::string(info.param.name);
                         });

// Red is at (0, 0), green on the red row at (0, 1), green on the blue row at (1, 0) and blue at
// (1, 1).
const uint8_t rggb[2][2] = {{R, G}, {G, B}};

// The comparison with white comes after the shift and is made for each site alone: a level that
// reaches white becomes 0 and sets warn, while its neighbours keep theirs.
TEST(cameraLevelsTest, BlackAtOrAboveWhiteIsNotUsed)
{
    // 14 bits, white 16383: red at the white level is dropped, the rest stay.
    cameraLevels levels = Camera_Levels(Note_With_Black(16383, 400, 16382, 800), false, rggb, 14, 16383);
    EXPECT_EQ(levels.black[0][0], 0u);
    EXPECT_EQ(levels.black[0][1], 400u);
    // One below white is still usable.
    EXPECT_EQ(levels.black[1][0], 16382u);
    EXPECT_EQ(levels.black[1][1], 800u);
    EXPECT_TRUE(levels.warn);
    // 12 bits: 16380 >> 2 = 4095 reaches white 4095; 16379 >> 2 = 4094 does not.
    levels = Camera_Levels(Note_With_Black(0, 16379, 0, 16380), false, rggb, 12, 4095);
    EXPECT_EQ(levels.black[0][1], 4094u);
    EXPECT_EQ(levels.black[1][1], 0u);
    EXPECT_TRUE(levels.warn);
    // A lower white level (a curve's top) counts, not 2^bits - 1.
    levels = Camera_Levels(Note_With_Black(3880 * 4, 0, 0, 3879 * 4), false, rggb, 12, 3880);
    // 3880 * 4 shifts back to 3880, which equals white and is dropped; 3879 * 4 gives 3879 and
    // stays.
    EXPECT_EQ(levels.black[0][0], 0u);
    EXPECT_EQ(levels.black[1][1], 3879u);
    EXPECT_TRUE(levels.warn);
}

// A note that was read and holds white balance only, so the black levels are expected to be 0 at
// every site.
makerNote Note_With_Balance(double red, double blue)
{
    makerNote note;
    note.status = makerNoteStatus::read;
    note.hasWhiteBalance = true;
    note.redMultiplier = red;
    note.blueMultiplier = blue;
    return note;
}

// The multipliers go in as the note's values and come out per site. They are used or dropped as a
// pair: if one is not finite or not above zero, both sites stay at 1.
struct balanceCase {
    const char* name;
    double red;
    double blue;
    // Passed to Camera_Levels as its second argument; when true the balance is ignored.
    bool d1Family;
    // Expected multipliers of the red and blue sites; the greens stay 1.
    double redSite;
    double blueSite;
    bool warn;
};

void PrintTo(const balanceCase& c, std::ostream* out) { *out << c.name; }

class cameraBalanceTest : public ::testing::TestWithParam<balanceCase> { };

TEST_P(cameraBalanceTest, RedAndBlueSitesTakeTheirMultipliers)
{
    const balanceCase& c = GetParam();
    // GBRG: red at (1, 0), blue at (0, 1).
    const uint8_t gbrg[2][2] = {{G, B}, {R, G}};
    // In this pattern red and blue lie off the diagonal, so swapping row and column would exchange
    // their multipliers and be noticed.
    cameraLevels levels = Camera_Levels(Note_With_Balance(c.red, c.blue), c.d1Family, gbrg, 12, 4095);
    EXPECT_EQ(levels.multiplier[1][0], c.redSite);
    EXPECT_EQ(levels.multiplier[0][1], c.blueSite);
    EXPECT_EQ(levels.multiplier[0][0], 1.0);
    EXPECT_EQ(levels.multiplier[1][1], 1.0);
    EXPECT_EQ(levels.warn, c.warn);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            EXPECT_EQ(levels.black[row][column], 0u);
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// For the D1 family the balance is not judged at all, so even a NaN raises no warning there, while
// the same NaN does so for other cameras. Values below one are valid and pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Balance, cameraBalanceTest,
                         ::testing::Values(balanceCase{"Applied", 2.0, 1.25, false, 2.0, 1.25, false},
                                           balanceCase{"BelowOne", 0.5, 0.75, false, 0.5, 0.75, false},
                                           balanceCase{"NotForTheD1Family", 2.0, 1.25, true, 1.0, 1.0, false},
                                           balanceCase{"BrokenButD1Family", nan, 1.25, true, 1.0, 1.0, false},
                                           balanceCase{"RedNotANumber", nan, 1.25, false, 1.0, 1.0, true},
                                           balanceCase{"BlueInfinite", 2.0, inf, false, 1.0, 1.0, true},
                                           balanceCase{"RedZero", 0.0, 1.25, false, 1.0, 1.0, true},
                                           balanceCase{"BlueNegative", 2.0, -1.0, false, 1.0, 1.0, true}),
                         [](const ::testing::TestParamInfo<balanceCase>& info) {
                             return std::string(info.param.name);
                         });

// Both states give zero black and unit multipliers; only the damaged note warns, since a file
// without a maker note has nothing wrong to report.
TEST(cameraLevelsTest, DamagedOrAbsentMakerNoteGivesNoLevels)
{
    for (makerNoteStatus status : {makerNoteStatus::absent, makerNoteStatus::damaged}) {
        makerNote note;
        note.status = status;
        cameraLevels levels = Camera_Levels(note, false, rggb, 14, 16383);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                EXPECT_EQ(levels.black[row][column], 0u);
                EXPECT_EQ(levels.multiplier[row][column], 1.0);
            }
        }
        EXPECT_EQ(levels.warn, status == makerNoteStatus::damaged);
    }
}

// The family flag switches off the balance alone: black is still shifted, 40 >> 2 = 10, while the
// multipliers 2.0 and 1.5 are left out.
TEST(cameraLevelsTest, D1FamilyKeepsItsBlackLevel)
{
    makerNote note = Note_With_Black(40, 40, 40, 40);
    note.hasWhiteBalance = true;
    note.redMultiplier = 2.0;
    note.blueMultiplier = 1.5;
    cameraLevels levels = Camera_Levels(note, true, rggb, 12, 4095);
    EXPECT_EQ(levels.black[0][0], 10u);
    EXPECT_EQ(levels.multiplier[0][0], 1.0);
    EXPECT_EQ(levels.multiplier[1][1], 1.0);
}

// The model is a std::string so that it can hold NUL bytes. Rows containing them give the length
// explicitly, as construction from a plain literal would stop at the first NUL.
struct modelCase {
    std::string model;
    bool d1Family;
};

// Spaces and NULs at the end are ignored, in any mixture. Everything else must match exactly:
// case, leading or doubled spaces, a trailing tab, and any further character, so D100 does not
// pass as a D1.
TEST(cameraLevelsTest, D1FamilyByItsModel)
{
    const modelCase cases[] = {
        {"NIKON D1", true},
        {"NIKON D1 ", true},  // as the real D1 file writes it
        {"NIKON D1H", true},
        {"NIKON D1X", true},
        {std::string("NIKON D1X\0\0", 11), true},
        {std::string("NIKON D1H \0 ", 12), true},
        {"NIKON D100", false},
        {"NIKON D1Y", false},
        {"NIKON D2H", false},
        {"nikon d1", false},
        {" NIKON D1", false},
        {"NIKON  D1", false},
        {"NIKON D1\t", false},
        {"", false},
    };
    // The quotes in the message make spaces at the end of a model visible.
    for (const modelCase& c : cases)
        EXPECT_EQ(Is_D1_Family(c.model), c.d1Family) << '"' << c.model << '"';
}

// Model entries as a file holds them, read without ever ending the run.
TEST(cameraLevelsTest, ModelIsReadOnlyFromInsideTheFile)
{
    // Text ends at the first NUL or at the entry's count, whichever comes first, and an entry that
    // does not lie wholly inside the file gives an empty string. In the last row 8 + 0xffffffff
    // would wrap to 7 in 32 bits, so a range check done in that width would wrongly accept it.
    struct {
        tiffEntryPlan entry;
        std::string model;
    } cases[] = {
        {Entry_Ascii(tiffTag::Model, "NIKON D1 "), "NIKON D1 "},
        {Entry_Ascii(tiffTag::Model, "D2"), "D2"},  // in the entry itself
        {Entry_Bytes(tiffTag::Model, tiffType::ASCII, 12, std::string("NIKON D1X\0ab", 12)), "NIKON D1X"},
        {Entry_Bytes(tiffTag::Model, tiffType::ASCII, 9, "NIKON D1H"), "NIKON D1H"},    // no NUL
        {Entry_Field(tiffTag::Model, tiffType::ASCII, 10, tiffValue(1u << 30)), ""},    // outside the file
        {Entry_Field(tiffTag::Model, tiffType::ASCII, 0xffffffffu, tiffValue(8)), ""},  // runs past its end
    };
    for (const auto& c : cases) {
        openTiff tiff(One_Directory({Entry(tiffTag::ImageWidth, tiffType::LONG, {8}), c.entry}, tiffOrder::MM));
        IFD first = tiff.file.Get_IFD();
        // ImageWidth is written first, which puts the model entry at index 1.
        const IFDEntry& entry = first[1];
        EXPECT_EQ(Read_Model(tiff.file, entry.valueOffset, entry.count), c.model);
    }
    // 300 bytes of text: the first 256 are enough.
    openTiff tiff(One_Directory({Entry_Ascii(tiffTag::Model, std::string(300, 'x'))}, tiffOrder::II));
    IFD first = tiff.file.Get_IFD();
    // The text is cut at the limit, not rejected, and comes back without a NUL of its own.
    EXPECT_EQ(Read_Model(tiff.file, first[0].valueOffset, first[0].count), std::string(256, 'x'));
}

}  // namespace
