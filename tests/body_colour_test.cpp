// Which colour matrix a file gets: the built-in table against the shared
// camera-colour table it is made from, the Model's match, and the warning
// of a Model without a matrix, in the loader and in whole conversions.

#include "nef/body_colour.h"
#include "nef/nefdata.h"
#include "tests/support/maker_note_writer.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the choice of colour matrix at three depths: the built-in rows against the shared text
// table, the lookup functions on single Models, and the loader and the whole program on files
// built in memory. The same Model cases drive the lookup tests and the loader test, so both must
// agree on the row and on the warning. The conversion tests write no expected output of their own:
// they run each file a second time under a D1-family Model and allow a difference only in the
// warning.
const std::string tablePath = std::string(KELVO_SHARED_DIR) + "/camera-colour/matrices.tsv";

// Two separators in a row give an empty part, but one at the very end gives none, and an empty
// text gives no parts at all. The callers' counts of 4 columns and 9 numbers rest on this.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Compares bytes, which is stricter than comparing numbers: 0.0 and -0.0 count as different.
bool Same_Matrix(const colourMatrix& a, const colourMatrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The built-in row of a body, by its exact name.
const bodyColourRow* Row_Named(const std::string& body)
{
    for (std::size_t row = 0; row < bodyColourRowCount; ++row)
        if (body == bodyColourRows[row].body)
            return &bodyColourRows[row];
    // No such name. Callers must tell this apart from a case that expects no row.
    return nullptr;
}

TEST(BodyColourTable, HoldsTheSharedTableNumberForNumber)
{
    std::ifstream in(tablePath);
    if (!in)
        GTEST_SKIP() << "no camera-colour table at " << tablePath;
    std::size_t row = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> columns = Split(line, '\t');
        ASSERT_EQ(columns.size(), 4u) << line;
        // Must come before the row is indexed: a text table longer than the built-in one stops
        // here instead of reading past the array.
        ASSERT_LT(row, bodyColourRowCount) << columns[0];
        EXPECT_EQ(std::string(bodyColourRows[row].body), columns[0]);
        const std::vector<std::string> numbers = Split(columns[1], ' ');
        ASSERT_EQ(numbers.size(), 9u) << line;
        // The nine numbers run row by row: number 5 belongs at m[1][2], since 5 / 3 is 1 and 5 % 3
        // is 2.
        for (int i = 0; i < 9; ++i) {
            char* end = nullptr;
            const double value = std::strtod(numbers[i].c_str(), &end);
            // A number with anything left after it, such as "0.5x", fails here rather than passing
            // as 0.5.
            ASSERT_EQ(*end, '\0') << numbers[i];
            EXPECT_EQ(bodyColourRows[row].matrix.m[i / 3][i % 3], value) << columns[0] << " number " << i;
        }
        ++row;
    }
    // Catches the opposite mismatch, a text table that ends before the built-in rows do.
    EXPECT_EQ(row, bodyColourRowCount);
    EXPECT_EQ(row, 88u);
}

// Models match in any letter case, so two rows differing only in case would leave it to their
// order which one a file gets.
TEST(BodyColourTable, NamesDifferInAnyLetterCase)
{
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (std::size_t a = 0; a < bodyColourRowCount; ++a)
        for (std::size_t b = a + 1; b < bodyColourRowCount; ++b)
            EXPECT_NE(lower(bodyColourRows[a].body), lower(bodyColourRows[b].body)) << bodyColourRows[a].body;
}

// Models as the loader reads them (the text before the first NUL) and
// what they give.
struct modelCase {
    // With both body and warned null, the D1 family's matrix is expected without a word.
    const char* name;
    std::string model;
    bool d1Family;
    const char* body;    // the row, or nullptr for the D1 family's matrix
    const char* warned;  // the Model in the warning, or nullptr for none
};

// Found by GoogleTest when it prints a parameter, so a failure shows the case's name.
void PrintTo(const modelCase& c, std::ostream* out) { *out << c.name; }

// The explicit length 12 keeps the two NULs after the ten characters of "NIKON D850"; without it
// the string would end at the first. In the warned cases, trailing spaces are gone from the
// reported Model while a leading one stays.
const std::vector<modelCase> modelCases = {
    {"D850", "NIKON D850", false, "D850", nullptr},
    {"AnyCase", "nikon d850", false, "D850", nullptr},
    {"TrailingSpaces", "NIKON D850   ", false, "D850", nullptr},
    {"TrailingNuls", std::string("NIKON D850\0\0", 12), false, "D850", nullptr},
    {"WithoutNikon", "D850", false, "D850", nullptr},
    {"Z", "NIKON Z 6_2", false, "Z 6_2", nullptr},
    {"NikonOne", "NIKON 1 J1", false, "1 J1", nullptr},
    {"Coolpix", "COOLPIX P7000", false, "Coolpix P7000", nullptr},
    {"OlderCoolpix", "E8400", false, "E8400", nullptr},
    {"D70sNotD70", "NIKON D70s", false, "D70s", nullptr},
    {"D1Family", "NIKON D1H", true, nullptr, nullptr},
    {"NoModel", "", false, nullptr, nullptr},
    {"OnlySpaces", "   ", false, nullptr, nullptr},
    {"Tab", "NIKON\tD850", false, nullptr, nullptr},
    {"HighByte", "NIKON D850\xe9", false, nullptr, nullptr},
    {"NoRow", "NIKON Z 6_3  ", false, nullptr, "NIKON Z 6_3"},
    {"NikonOnly", "NIKON ", false, nullptr, "NIKON"},
    {"LeadingSpace", " NIKON D850", false, nullptr, " NIKON D850"},
    // The D1 family is decided in the letter case written; in another it
    // is just a Model without a row.
    {"D1InSmallLetters", "nikon d1h", false, nullptr, "nikon d1h"},
};

class bodyColourTest : public ::testing::TestWithParam<modelCase> { };

TEST_P(bodyColourTest, GivesTheRowOrTheD1FamilysMatrix)
{
    const modelCase& c = GetParam();
    const bodyColour colour = Body_Colour(c.model, c.d1Family);
    const bodyColourRow* row = c.body == nullptr ? nullptr : Row_Named(c.body);
    // A misspelt body in the case list would otherwise find no row, and the test would quietly
    // expect the D1 family's matrix.
    ASSERT_EQ(row == nullptr, c.body == nullptr) << c.body;
    EXPECT_TRUE(Same_Matrix(colour.matrix, row != nullptr ? row->matrix : D1_Family_Matrix));
    EXPECT_EQ(colour.warn, c.warned != nullptr);
    if (c.warned != nullptr) {
        EXPECT_EQ(colour.model, c.warned);
    }
    if (!c.d1Family) {
        // Compares addresses: the result must be the table's own row, or null when none matches.
        // D1-family Models are left out because this lookup isn't told of the family.
        EXPECT_EQ(Find_Body_Colour(c.model), row);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, bodyColourTest, ::testing::ValuesIn(modelCases),
                         [](const ::testing::TestParamInfo<modelCase>& info) { return std::string(info.param.name); });

TEST(BodyColour, WarningText)
{
    EXPECT_EQ(No_Colour_Matrix_Warning("NIKON Z 6_3"),
              "WARNING: no colour matrix for 'NIKON Z 6_3', colours are approximate");
}

// The loader: the matrix in the raw image it returns, the warning on its
// standard error only when the run corrects colours.
struct loaded {
    nefImagePtr image;
    std::string err;
};

loaded Load(const std::string& bytes, bool colourCorrected = true)
{
    std::istringstream stream(bytes);
    loaded result;
    ::testing::internal::CaptureStderr();
    result.image.reset(Load_NEF_Data(stream, {}, 1, colourCorrected));
    // Ends the capture begun before the load. GoogleTest allows one stderr capture at a time, so
    // each load must close its own.
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

std::string Nef_Of(const std::string& model)
{
    nefFixture fixture = Pattern_Fixture(8, 6);
    fixture.model = model;
    return Build_NEF(fixture);
}

TEST(BodyColourLoader, TheImageCarriesTheMatrixOfItsModel)
{
    for (const modelCase& c : modelCases) {
        if (c.model.empty() || c.model.find('\0') != std::string::npos)
            continue;  // the writer's text ends at the first NUL, and empty means none
        SCOPED_TRACE(c.name);
        const bodyColourRow* row = c.body == nullptr ? nullptr : Row_Named(c.body);
        // The matrix must be the same in both runs; only the warning depends on colour correction.
        for (bool corrected : {true, false}) {
            loaded result = Load(Nef_Of(c.model), corrected);
            ASSERT_NE(result.image, nullptr);
            EXPECT_TRUE(Same_Matrix(result.image->colour, row != nullptr ? row->matrix : D1_Family_Matrix));
            const std::string warning =
                c.warned != nullptr && corrected ? No_Colour_Matrix_Warning(c.warned) + "\n" : "";
            // Compares the whole of standard error, so an unrelated message fails too.
            EXPECT_EQ(result.err, warning);
        }
    }
}

TEST(BodyColourLoader, NoModelEntryAndTheD1FamilyKeepTheirMatrixSilently)
{
    // The trailing space in the last Model must not hide the family, or a warning would appear.
    for (const char* model : {"", "NIKON D1", "NIKON D1X "}) {
        loaded result = Load(Nef_Of(model));
        ASSERT_NE(result.image, nullptr) << model;
        EXPECT_TRUE(Same_Matrix(result.image->colour, D1_Family_Matrix)) << model;
        EXPECT_EQ(result.err, "") << model;
    }
}

// Whole conversions of a file whose Model has no row, against the same
// file under a D1-family Model: the same picture and output, and the
// standard error with the warning right after the line that announces the
// reading, when it is due.
struct runCase {
    const char* name;
    std::vector<std::string> options;
    bool damagedMakerNote;
    bool badPattern;
    bool badSize;
    bool warned;
};

void PrintTo(const runCase& c, std::ostream* out) { *out << c.name; }

class noRowConversionTest : public ::testing::TestWithParam<runCase> { };

std::string File_Of(const runCase& c, const std::string& model)
{
    nefFixture fixture = Pattern_Fixture(20, 14);
    fixture.model = model;
    if (c.badPattern)
        fixture.pattern = {0, 0, 1, 2};
    // 0x80000000 is 2^31, one more than a signed 32-bit integer holds.
    if (c.badSize)
        fixture.rawEntries = {Entry(tiffTag::ImageWidth, tiffType::LONG, {0x80000000u})};
    // The maker note is added to the assembled directories, so it has to come after Make_NEF and
    // before Build turns them into bytes.
    nefBuild build = Make_NEF(fixture);
    if (c.damagedMakerNote) {
        makerNoteFixture note;
        note.directories = {{White_Balance_Entry(512, 256, 320, 256)}};
        note.keep = 20;
        Add_Maker_Note(build.tiff, build.firstDirectory, note);
    }
    return build.Build();
}

struct conversion {
    processResult result;
    std::string picture;
};

conversion Convert(const std::string& bytes, const std::vector<std::string>& options)
{
    // A directory for each run keeps the twin's picture from overwriting the first, as both are
    // written under the same default name.
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/in.nef", bytes);
    std::vector<std::string> arguments = options;
    arguments.push_back(dir + "/in.nef");
    conversion run;
    run.result = Run_Kelvo(arguments, dir);
    run.picture = Read_File(dir + "/nef.ppm");
    return run;
}

TEST_P(noRowConversionTest, WarnsInItsPlaceAndKeepsTheD1FamilysColours)
{
    const runCase& c = GetParam();
    const conversion run = Convert(File_Of(c, "NIKON Z 6_3"), c.options);
    const conversion twin = Convert(File_Of(c, "NIKON D1H"), c.options);
    EXPECT_EQ(run.result.exitStatus, twin.result.exitStatus);
    EXPECT_EQ(run.result.out, twin.result.out);
    // Compared inside EXPECT_TRUE so that a failure doesn't print two binary pictures.
    EXPECT_TRUE(run.picture == twin.picture) << "the pictures differ";
    std::string expected = twin.result.err;
    const std::string reading = "Reading NEF Data\n";
    // The insertion below counts on this prefix: the warning goes in at offset 17, the length of
    // the line with its newline.
    ASSERT_EQ(expected.compare(0, reading.size(), reading), 0) << expected;
    if (c.warned)
        expected.insert(reading.size(), "WARNING: no colour matrix for 'NIKON Z 6_3', colours are approximate\n");
    EXPECT_EQ(run.result.err, expected);
}

// The cases fix where the warning falls: a refused pattern or size ends the run before it, while
// an unknown interpolator or a window starting at 5000 in a picture 20 wide fails after it.
INSTANTIATE_TEST_SUITE_P(
    Runs, noRowConversionTest,
    ::testing::Values(runCase{"Defaults", {}, false, false, false, true},
                      runCase{"NoColourCorrection", {"--cc=no"}, false, false, false, false},
                      runCase{"BeforeTheMakerNotesWarning", {}, true, false, false, true},
                      runCase{"NotBeforeAPatternRefusal", {}, false, true, false, false},
                      runCase{"NotBeforeASizeRefusal", {}, false, false, true, false},
                      runCase{"BeforeAnUnknownInterpolator", {"--interp=bogus"}, false, false, false, true},
                      runCase{"BeforeAWindowFailure", {"--startx=5000"}, false, false, false, true}),
    [](const ::testing::TestParamInfo<runCase>& info) { return std::string(info.param.name); });

}  // namespace
