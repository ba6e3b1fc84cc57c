// The maker-note reader: its three forms with their own byte orders and
// offset bases, the real D1 file and the shared samples, and every way a
// maker note can be damaged: in its structure, which must give nothing at
// all, or in one entry, which costs what that entry holds; nothing outside
// is ever read.

#include "nef/maker_note.h"
#include "nef/nefdata.h"
#include "tests/support/maker_note_writer.h"
#include "tests/support/open_tiff.h"
#include "tiff/tiff_window.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// The maker note of a file, read the way the loader reads it: the first
// directory's ExifIFD value names the EXIF directory.
makerNote Read_Note(const std::string& bytes)
{
    openTiff tiff(bytes);
    tagMap tags;
    Process_IFD(tiff.file.Get_IFD(), tags);
    std::vector<uint32_t> exif = Tag_Values(tags, tiffTag::ExifIFD, tiffType::LONG);
    Clear_Tag_Map(tags);
    return Read_Maker_Note(tiff.file, exif.empty() ? 0 : exif[0]);
}

// A small TIFF file whose first directory carries the maker note.
std::string File_With(const makerNoteFixture& note, tiffOrder fileOrder)
{
    tiffBuilder tiff(fileOrder);
    int first = tiff.Add_Directory();
    tiff.Add_Entry(first, Entry(tiffTag::ImageWidth, tiffType::LONG, {8}));
    tiff.Add_Entry(first, Entry_Ascii(tiffTag::Model, "NIKON D3X"));
    Add_Maker_Note(tiff, first, note);
    // Bytes behind the maker note, so that a value running past its end
    // still lies inside the file.
    tiff.Add_Blob(std::string(256, '\x55'));
    return tiff.Build();
}

// 26 bytes of a linearization table (version 46 30, four seeds), as the
// maker note's byte order writes them; kelvo hands them on untouched.
std::string Table_Bytes()
{
    return Bytes_Of({0x46, 0x30, 0x20, 0x00, 0x1f, 0x40, 0x1b, 0x58, 0x23, 0x28, 0x00, 0x00, 1,
                     2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14});
}

std::vector<uint8_t> As_Vector(const std::string& bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

// The entries a current body writes, with others around them that kelvo
// does not read.
std::vector<tiffEntryPlan> Camera_Entries()
{
    return {Entry_Bytes(0x0001, tiffType::UNDEFINED, 4, "0210"),
            White_Balance_Entry(512, 256, 320, 256),
            Entry(0x0011, tiffType::LONG, {123456}),
            Black_Level_Entry(600, 400, 500, 800),
            Entry(0x0093, tiffType::SHORT, {3}),
            Entry_Bytes(0x0096, tiffType::UNDEFINED, 26, Table_Bytes())};
}

void Expect_Nothing(const makerNote& note)
{
    EXPECT_FALSE(note.hasBlack);
    EXPECT_EQ(note.black, (std::array<uint16_t, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(note.hasWhiteBalance);
    EXPECT_TRUE(note.linearization.empty());
}

struct formCase {
    const char* name;
    makerNoteForm form;
    tiffOrder noteOrder;  // of the embedded header
    tiffOrder fileOrder;
    bool bigEndian;  // the order the numbers of the maker note are in
};

void PrintTo(const formCase& c, std::ostream* out) { *out << c.name; }

class makerNoteFormTest : public ::testing::TestWithParam<formCase> { };

TEST_P(makerNoteFormTest, ReadsBlackWhiteBalanceAndTheTable)
{
    const formCase& c = GetParam();
    makerNoteFixture fixture;
    fixture.form = c.form;
    fixture.order = c.noteOrder;
    fixture.directories = {Camera_Entries()};
    makerNote note = Read_Note(File_With(fixture, c.fileOrder));
    ASSERT_EQ(note.status, makerNoteStatus::read);
    ASSERT_TRUE(note.hasBlack);
    EXPECT_EQ(note.black, (std::array<uint16_t, 4>{600, 400, 500, 800}));
    ASSERT_TRUE(note.hasWhiteBalance);
    EXPECT_EQ(note.redMultiplier, 2.0);    // 512 / 256
    EXPECT_EQ(note.blueMultiplier, 1.25);  // 320 / 256
    EXPECT_EQ(note.linearization, As_Vector(Table_Bytes()));
    EXPECT_EQ(note.bigEndian, c.bigEndian);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, makerNoteFormTest,
    ::testing::Values(formCase{"EmbeddedBigInBig", makerNoteForm::embedded, tiffOrder::MM, tiffOrder::MM, true},
                      formCase{"EmbeddedLittleInLittle", makerNoteForm::embedded, tiffOrder::II, tiffOrder::II, false},
                      formCase{"EmbeddedBigInLittle", makerNoteForm::embedded, tiffOrder::MM, tiffOrder::II, true},
                      formCase{"EmbeddedLittleInBig", makerNoteForm::embedded, tiffOrder::II, tiffOrder::MM, false},
                      formCase{"CoolpixBig", makerNoteForm::coolpix, tiffOrder::II, tiffOrder::MM, true},
                      formCase{"CoolpixLittle", makerNoteForm::coolpix, tiffOrder::MM, tiffOrder::II, false},
                      formCase{"BareBig", makerNoteForm::bare, tiffOrder::II, tiffOrder::MM, true},
                      formCase{"BareLittle", makerNoteForm::bare, tiffOrder::MM, tiffOrder::II, false}),
    [](const ::testing::TestParamInfo<formCase>& info) { return std::string(info.param.name); });

// The writer's offsets, worked out by hand, so that the form tests above
// cannot pass with a writer and a reader wrong in the same way. The
// directory of 6 entries takes 2 + 72 + 4 bytes from its start; the white
// balance, the first entry with values out of line, follows it.
TEST(makerNoteTest, EmbeddedOffsetsCountFromTheEmbeddedHeader)
{
    makerNoteFixture fixture;
    fixture.directories = {Camera_Entries()};
    // Wherever the maker note lies, its bytes are the same.
    EXPECT_EQ(Maker_Note_Bytes(fixture, 1000, tiffOrder::II), Maker_Note_Bytes(fixture, 5000, tiffOrder::MM));
    std::string bytes = Maker_Note_Bytes(fixture, 0, tiffOrder::MM);
    EXPECT_EQ(bytes.substr(10, 8), Bytes_Of({'M', 'M', 0, 42, 0, 0, 0, 8}));
    EXPECT_EQ(bytes.substr(18, 2), Bytes_Of({0, 6}));
    // The directory starts at 8 of the embedded TIFF and ends at 86; the
    // second entry's value field lies at 8 + 2 + 12 + 8 = 30, byte 40.
    EXPECT_EQ(bytes.substr(40, 4), Bytes_Of({0, 0, 0, 86}));
    EXPECT_EQ(bytes.substr(10 + 86, 8), Bytes_Of({0, 0, 2, 0, 0, 0, 1, 0}));  // 512/256
}

TEST(makerNoteTest, CoolpixOffsetsCountFromTheFilesHeader)
{
    makerNoteFixture fixture;
    fixture.form = makerNoteForm::coolpix;
    fixture.directories = {Camera_Entries()};
    // At TIFF offset 1000 the directory lies at 1008 and ends at 1086,
    // where the white balance follows: maker-note byte 86.
    std::string bytes = Maker_Note_Bytes(fixture, 1000, tiffOrder::MM);
    EXPECT_EQ(bytes.substr(0, 8), Bytes_Of({'N', 'i', 'k', 'o', 'n', 0, 1, 0}));
    EXPECT_EQ(bytes.substr(8, 2), Bytes_Of({0, 6}));
    EXPECT_EQ(bytes.substr(8 + 2 + 12 + 8, 4), Bytes_Of({0, 0, 0x04, 0x3e}));  // 1086
    EXPECT_EQ(bytes.substr(86, 8), Bytes_Of({0, 0, 2, 0, 0, 0, 1, 0}));
    // Bare at 1000: the directory at 1000 ends at 1078.
    fixture.form = makerNoteForm::bare;
    bytes = Maker_Note_Bytes(fixture, 1000, tiffOrder::II);
    EXPECT_EQ(bytes.substr(0, 2), Bytes_Of({6, 0}));
    EXPECT_EQ(bytes.substr(2 + 12 + 8, 4), Bytes_Of({0x36, 0x04, 0, 0}));  // 1078
    EXPECT_EQ(bytes.substr(78, 8), Bytes_Of({0, 2, 0, 0, 0, 1, 0, 0}));
}

TEST(makerNoteTest, ValuesThatFitLieInTheEntry)
{
    // A 3-byte table sits in its value field; the black levels take 8 bytes
    // and lie out of line in every form, so both paths are used.
    makerNoteFixture fixture;
    fixture.form = makerNoteForm::bare;
    fixture.directories = {
        {Black_Level_Entry(1, 2, 3, 4), Entry_Bytes(0x0096, tiffType::UNDEFINED, 3, "\x44\x10\x07")}};
    makerNote note = Read_Note(File_With(fixture, tiffOrder::MM));
    ASSERT_EQ(note.status, makerNoteStatus::read);
    EXPECT_EQ(note.black, (std::array<uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(note.linearization, (std::vector<uint8_t>{0x44, 0x10, 0x07}));
    EXPECT_FALSE(note.hasWhiteBalance);
}

TEST(makerNoteTest, LongTablesAreCutToTheirFirst65536Bytes)
{
    // A table of 70000 bytes, all inside the maker note: the first 65536
    // are handed on. Running beyond the maker note, it is not handed on.
    std::string table;
    for (uint32_t i = 0; i < 70000; ++i)
        table.push_back(static_cast<char>(i * 7 + i / 256));
    makerNoteFixture fixture;
    fixture.directories = {{Entry_Bytes(0x0096, tiffType::UNDEFINED, 70000, table)}};
    makerNote note = Read_Note(File_With(fixture, tiffOrder::MM));
    ASSERT_EQ(note.status, makerNoteStatus::read);
    EXPECT_EQ(note.linearization, As_Vector(table.substr(0, 65536)));
    fixture.directories = {{Entry_Field(0x0096, tiffType::UNDEFINED, 70000, tiffValue(8))}};
    note = Read_Note(File_With(fixture, tiffOrder::MM));
    EXPECT_EQ(note.status, makerNoteStatus::read);
    EXPECT_TRUE(note.linearization.empty());
}

// The real D1's maker note is a bare directory of 21 entries whose offsets
// count from the file's header.
TEST(makerNoteTest, RealD1FileHoldsWhiteBalanceLevelsAndNoBlack)
{
    std::ifstream in(KELVO_SHARED_DIR "/real/NIKON_D1.nef", std::ios::binary);
    if (!in)
        GTEST_SKIP() << "the shared real files are not here";
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    makerNote note = Read_Note(bytes);
    ASSERT_EQ(note.status, makerNoteStatus::read);
    ASSERT_TRUE(note.hasWhiteBalance);
    EXPECT_EQ(note.redMultiplier, 506.0 / 256.0);
    EXPECT_EQ(note.blueMultiplier, 330.0 / 256.0);
    EXPECT_FALSE(note.hasBlack);
    EXPECT_TRUE(note.linearization.empty());
    EXPECT_TRUE(note.bigEndian);
}

// A real D70's maker note (embedded form, little-endian), from a file whose
// curve another tool replaced by a text: 0x0096 holds its 17 bytes.
TEST(makerNoteTest, RealD70FileHoldsItsTableAndNoLevels)
{
    std::ifstream in(KELVO_SHARED_DIR "/corpus/damaged/exiftool-Nikon-D70-stripped.nef", std::ios::binary);
    if (!in)
        GTEST_SKIP() << "the shared corpus is not here";
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    makerNote note = Read_Note(bytes);
    ASSERT_EQ(note.status, makerNoteStatus::read);
    EXPECT_FALSE(note.hasWhiteBalance);
    EXPECT_FALSE(note.hasBlack);
    EXPECT_EQ(note.linearization, As_Vector("<Dummy NEF curve>"));
    EXPECT_FALSE(note.bigEndian);
}

// The shared samples, with the values their list gives: black levels as
// recorded (R, G, G, B; none where the list says none), white-balance red
// and blue, and for the compressed ones the table's version and seeds.
struct sampleCase {
    const char* file;
    bool hasBlack;
    std::array<uint16_t, 4> black;
    double red;
    double blue;   // 0: no white balance
    int version0;  // -1: no table
    int version1;
    std::array<uint16_t, 4> seeds;
};

void PrintTo(const sampleCase& c, std::ostream* out) { *out << c.file; }

class makerNoteSampleTest : public ::testing::TestWithParam<sampleCase> { };

TEST_P(makerNoteSampleTest, GivesTheListedValues)
{
    const sampleCase& c = GetParam();
    std::ifstream in(std::string(KELVO_SHARED_DIR "/nef-layouts/samples/") + c.file, std::ios::binary);
    if (!in)
        GTEST_SKIP() << "the shared samples are not here";
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    makerNote note = Read_Note(bytes);
    ASSERT_EQ(note.status, makerNoteStatus::read);
    EXPECT_EQ(note.hasBlack, c.hasBlack);
    EXPECT_EQ(note.black, c.black);
    EXPECT_EQ(note.hasWhiteBalance, c.blue != 0);
    if (c.blue != 0) {
        EXPECT_EQ(note.redMultiplier, c.red);
        EXPECT_EQ(note.blueMultiplier, c.blue);
    }
    if (c.version0 < 0) {
        EXPECT_TRUE(note.linearization.empty());
        return;
    }
    const std::vector<uint8_t>& table = note.linearization;
    ASSERT_GE(table.size(), 10u);
    EXPECT_EQ(table[0], c.version0);
    EXPECT_EQ(table[1], c.version1);
    // Versions 49 .. and .. 58 put 2110 bytes before the seeds.
    size_t at = (c.version0 == 0x49 || c.version1 == 0x58) ? 2112 : 2;
    ASSERT_GE(table.size(), at + 8);
    for (size_t i = 0; i < 4; ++i) {
        uint16_t seed = note.bigEndian ? static_cast<uint16_t>(table[at + 2 * i] << 8 | table[at + 2 * i + 1])
                                       : static_cast<uint16_t>(table[at + 2 * i + 1] << 8 | table[at + 2 * i]);
        EXPECT_EQ(seed, c.seeds[i]) << "seed " << i;
    }
}

const std::array<uint16_t, 4> none{0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Samples, makerNoteSampleTest,
    ::testing::Values(
        sampleCase{"d100_lossy1.nef", false, none, 1.5, 1.25, 0x44, 0x10, {0, 0, 0, 0}},
        sampleCase{"d100_padded12.nef", false, none, 1.625, 1.375, -1, 0, none},
        sampleCase{"d1h_packed12.nef", false, none, 0, 0, -1, 0, none},
        sampleCase{"d3x_lossless12.nef", true, {600, 600, 600, 600}, 1.75, 1.5, 0x46, 0x30, {100, 2000, 3000, 4000}},
        sampleCase{
            "d3x_lossless14.nef", true, {1012, 1000, 1004, 1008}, 2.125, 1.3125, 0x46, 0x30, {8192, 8000, 7000, 9000}},
        sampleCase{"d3x_lossy12.nef", true, {0, 0, 0, 0}, 1.5, 1.25, 0x44, 0x20, {2048, 2048, 2048, 2048}},
        sampleCase{
            "d3x_lossy12_split.nef", true, {256, 256, 256, 256}, 1.5, 1.25, 0x44, 0x20, {2048, 2048, 2048, 2048}},
        sampleCase{"d3x_lossy12_tag8c.nef", false, none, 1.25, 1.5, 0x44, 0x20, {1024, 1100, 1200, 1300}},
        sampleCase{"d3x_lossy14.nef", true, {600, 400, 400, 800}, 2, 1.5, 0x44, 0x20, {8192, 8192, 8192, 8192}},
        sampleCase{"d3x_lossy14_split.nef", true, {600, 600, 600, 600}, 2, 1.5, 0x44, 0x20, {4096, 4096, 4096, 4096}},
        sampleCase{"d3x_words12.nef", true, {512, 256, 256, 768}, 2.25, 1.125, -1, 0, none},
        sampleCase{"d3x_words14.nef", true, {600, 400, 400, 800}, 2, 1.5, -1, 0, none},
        sampleCase{"d850_lossless14_ii.nef", true, {400, 400, 400, 400}, 2, 1.25, 0x46, 0x30, {1, 2, 16383, 0}},
        sampleCase{
            "d850_lossless14_v58.nef", true, {400, 400, 400, 400}, 1.5, 1.5, 0x46, 0x58, {5000, 6000, 7000, 8000}},
        sampleCase{"d850_packed12le.nef", true, {256, 256, 256, 256}, 1.5, 1.75, -1, 0, none},
        sampleCase{"d850_words14_ii.nef", true, {400, 400, 400, 400}, 1.875, 1.25, -1, 0, none}),
    [](const ::testing::TestParamInfo<sampleCase>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// Maker notes that hold nothing kelvo can use without being damaged.
struct absentCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const absentCase& c, std::ostream* out) { *out << c.name; }

class makerNoteAbsentTest : public ::testing::TestWithParam<absentCase> { };

TEST_P(makerNoteAbsentTest, GivesNothingAndNoDamage)
{
    makerNote note = Read_Note(GetParam().bytes);
    EXPECT_EQ(note.status, makerNoteStatus::absent);
    Expect_Nothing(note);
}

std::string No_Exif() { return One_Directory({Entry(tiffTag::ImageWidth, tiffType::LONG, {8})}, tiffOrder::MM); }

std::string Exif_Without_Maker_Note()
{
    tiffBuilder tiff(tiffOrder::II);
    int first = tiff.Add_Directory();
    int exif = tiff.Add_Directory();
    tiff.Add_Entry(exif, Entry(33434, tiffType::RATIONAL, {1, 250}));
    tiff.Add_Entry(first, Entry(tiffTag::ExifIFD, tiffType::LONG, {tiffValue::Directory(exif)}));
    return tiff.Build();
}

std::string Exif_At(uint32_t offset)
{
    return One_Directory({Entry(tiffTag::ExifIFD, tiffType::LONG, {offset})}, tiffOrder::II);
}

// An EXIF directory whose entry count runs past the end of the file.
std::string Exif_Cut_Short()
{
    std::string bytes = Exif_Without_Maker_Note();
    // The EXIF directory is the second one: it starts right behind the
    // first (8 + 2 + 12 + 4 = 26, even) and holds one entry.
    bytes.replace(26, 2, Bytes_Of({0xff, 0x00}));
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Absent, makerNoteAbsentTest,
                         ::testing::Values(absentCase{"NoExifDirectory", No_Exif()},
                                           absentCase{"ExifOffsetZero", Exif_At(0)},
                                           absentCase{"ExifOutsideTheFile", Exif_At(1u << 30)},
                                           absentCase{"ExifCountBeyondTheFile", Exif_Cut_Short()},
                                           absentCase{"ExifWithoutMakerNote", Exif_Without_Maker_Note()}),
                         [](const ::testing::TestParamInfo<absentCase>& info) { return std::string(info.param.name); });

// A maker note damaged in its structure (its MakerNote entry, its header,
// its directories and their links): the case, and the fixture that makes
// it. Nothing in it can be read, the table included.
struct damageCase {
    const char* name;
    makerNoteFixture note;
    tiffOrder fileOrder;
};

void PrintTo(const damageCase& c, std::ostream* out) { *out << c.name; }

class makerNoteDamageTest : public ::testing::TestWithParam<damageCase> { };

TEST_P(makerNoteDamageTest, GivesNothing)
{
    const damageCase& c = GetParam();
    makerNote note = Read_Note(File_With(c.note, c.fileOrder));
    EXPECT_EQ(note.status, makerNoteStatus::damaged);
    Expect_Nothing(note);
}

makerNoteFixture Camera_Note(makerNoteForm form = makerNoteForm::embedded)
{
    makerNoteFixture note;
    note.form = form;
    note.directories = {Camera_Entries()};
    return note;
}

makerNoteFixture Cut(makerNoteForm form, size_t keep)
{
    makerNoteFixture note = Camera_Note(form);
    note.keep = keep;
    return note;
}

makerNoteFixture Patched(makerNoteForm form, size_t at, const std::string& bytes)
{
    makerNoteFixture note = Camera_Note(form);
    note.patches = {{at, bytes}};
    return note;
}

// The camera's maker note with one entry replaced (or added at the end).
makerNoteFixture With_Entry(makerNoteForm form, const tiffEntryPlan& entry)
{
    return Replacing_Entry(Camera_Note(form), entry);
}

makerNoteFixture Linked(makerNoteForm form, std::vector<tiffValue> next, size_t directories)
{
    makerNoteFixture note = Camera_Note(form);
    while (note.directories.size() < directories)
        note.directories.push_back({Entry(0x0002, tiffType::SHORT, {0, 200})});
    note.next = std::move(next);
    return note;
}

makerNoteFixture Maker_Note_Entry(const tiffEntryPlan& entry)
{
    makerNoteFixture note = Camera_Note();
    note.makerNoteEntry = entry;
    return note;
}

// Every directory of the chain is valid, but there are too many of them.
makerNoteFixture Long_Chain(size_t length)
{
    makerNoteFixture note = Camera_Note();
    for (size_t d = 1; d < length; ++d)
        note.directories.push_back({Entry(0x0002, tiffType::SHORT, {0, 200})});
    for (size_t d = 0; d + 1 < length; ++d)
        note.next.push_back(tiffValue::Directory(static_cast<int>(d + 1)));
    return note;
}

const makerNoteForm embedded = makerNoteForm::embedded;
const makerNoteForm coolpix = makerNoteForm::coolpix;
const makerNoteForm bare = makerNoteForm::bare;

// Positions of the first directory's entry count: 18 in the embedded form
// (10 bytes, then the 8-byte header), 8 in the Coolpix form, 0 bare.
INSTANTIATE_TEST_SUITE_P(
    Damage, makerNoteDamageTest,
    ::testing::Values(
        damageCase{"TruncatedInsideTheHeader", Cut(embedded, 14), tiffOrder::MM},
        damageCase{"TruncatedInsideTheDirectory", Cut(embedded, 40), tiffOrder::MM},
        damageCase{"TruncatedBareDirectory", Cut(bare, 30), tiffOrder::II},
        damageCase{"TruncatedBeforeTheValues", Cut(coolpix, 8 + 2 + 6 * 12 + 4), tiffOrder::MM},
        damageCase{"NoByteOrderInTheHeader", Patched(embedded, 10, "XX"), tiffOrder::MM},
        damageCase{"MixedByteOrderInTheHeader", Patched(embedded, 10, "MI"), tiffOrder::MM},
        damageCase{"NotFortyTwoInTheHeader", Patched(embedded, 12, Bytes_Of({0, 43})), tiffOrder::MM},
        damageCase{"DirectoryOutsideTheMakerNote", Patched(embedded, 14, Bytes_Of({0, 0, 0x40, 0})), tiffOrder::II},
        damageCase{"EntryCountBeyondItsBytes", Patched(embedded, 18, Bytes_Of({0, 60})), tiffOrder::MM},
        damageCase{"CoolpixEntryCountBeyondItsBytes", Patched(coolpix, 8, Bytes_Of({60, 0})), tiffOrder::II},
        damageCase{"BareEntryCountBeyondItsBytes", Patched(bare, 0, Bytes_Of({0, 60})), tiffOrder::MM},
        damageCase{"LoopToItself", Linked(embedded, {tiffValue::Directory(0)}, 1), tiffOrder::MM},
        damageCase{"LoopOfTwo", Linked(bare, {tiffValue::Directory(1), tiffValue::Directory(0)}, 2), tiffOrder::II},
        damageCase{"LoopOfThreeCoolpix",
                   Linked(coolpix, {tiffValue::Directory(1), tiffValue::Directory(2), tiffValue::Directory(1)}, 3),
                   tiffOrder::MM},
        damageCase{"NextDirectoryOutside", Linked(embedded, {tiffValue(1u << 20)}, 1), tiffOrder::MM},
        damageCase{"ChainTooLong", Long_Chain(65), tiffOrder::MM},
        damageCase{"MakerNoteOutsideTheFile",
                   Maker_Note_Entry(Entry_Field(tiffTag::MakerNote, tiffType::UNDEFINED, 100, tiffValue(1u << 30))),
                   tiffOrder::MM},
        damageCase{"MakerNoteCountBeyondTheFile",
                   Maker_Note_Entry(Entry_Field(tiffTag::MakerNote, tiffType::UNDEFINED, 1u << 30, tiffValue(200))),
                   tiffOrder::II},
        damageCase{"MakerNoteNotUndefined",
                   Maker_Note_Entry(Entry_Field(tiffTag::MakerNote, tiffType::BYTE, 100, tiffValue(200))),
                   tiffOrder::II}),
    [](const ::testing::TestParamInfo<damageCase>& info) { return std::string(info.param.name); });

// One entry kelvo reads damaged, the rest intact: a white-balance or
// black entry costs both levels (the maker note counts as damaged) and
// leaves the table; a table entry costs the table alone, and says nothing
// of the maker note.
struct entryDamageCase {
    const char* name;
    makerNoteFixture note;
    tiffOrder fileOrder;
    bool levelsLost;
};

void PrintTo(const entryDamageCase& c, std::ostream* out) { *out << c.name; }

class makerNoteEntryDamageTest : public ::testing::TestWithParam<entryDamageCase> { };

TEST_P(makerNoteEntryDamageTest, CostsOnlyWhatTheEntryHolds)
{
    const entryDamageCase& c = GetParam();
    makerNote note = Read_Note(File_With(c.note, c.fileOrder));
    if (c.levelsLost) {
        EXPECT_EQ(note.status, makerNoteStatus::damaged);
        EXPECT_FALSE(note.hasBlack);
        EXPECT_EQ(note.black, (std::array<uint16_t, 4>{0, 0, 0, 0}));
        EXPECT_FALSE(note.hasWhiteBalance);
        EXPECT_EQ(note.linearization, As_Vector(Table_Bytes()));
        return;
    }
    EXPECT_EQ(note.status, makerNoteStatus::read);
    EXPECT_TRUE(note.hasBlack);
    EXPECT_EQ(note.black, (std::array<uint16_t, 4>{600, 400, 500, 800}));
    EXPECT_TRUE(note.hasWhiteBalance);
    EXPECT_EQ(note.redMultiplier, 2.0);    // 512 / 256
    EXPECT_EQ(note.blueMultiplier, 1.25);  // 320 / 256
    EXPECT_TRUE(note.linearization.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, makerNoteEntryDamageTest,
    ::testing::Values(
        entryDamageCase{"WhiteBalanceNotRational",
                        With_Entry(embedded, Entry(0x000c, tiffType::SRATIONAL, {512, 256, 320, 256, 1, 1, 1, 1})),
                        tiffOrder::MM, true},
        entryDamageCase{"WhiteBalanceThreeValues",
                        With_Entry(embedded, Entry(0x000c, tiffType::RATIONAL, {512, 256, 320, 256, 1, 1})),
                        tiffOrder::MM, true},
        entryDamageCase{"WhiteBalanceOutsideTheFile",
                        With_Entry(bare, Entry_Field(0x000c, tiffType::RATIONAL, 4, tiffValue(1u << 30))),
                        tiffOrder::MM, true},
        entryDamageCase{"WhiteBalanceOutsideTheMakerNote",
                        With_Entry(embedded, Entry_Field(0x000c, tiffType::RATIONAL, 4, tiffValue(170))), tiffOrder::II,
                        true},
        entryDamageCase{"WhiteBalanceHalfOutside",
                        With_Entry(coolpix, Entry_Field(0x000c, tiffType::RATIONAL, 4, tiffValue::Directory(0, 96))),
                        tiffOrder::II, true},
        entryDamageCase{"BlackNotShort", With_Entry(embedded, Entry(0x003d, tiffType::LONG, {600, 400, 500, 800})),
                        tiffOrder::MM, true},
        entryDamageCase{"BlackThreeValues", With_Entry(bare, Entry(0x003d, tiffType::SHORT, {600, 400, 500})),
                        tiffOrder::II, true},
        entryDamageCase{"BlackOutside", With_Entry(embedded, Entry_Field(0x003d, tiffType::SHORT, 4, tiffValue(70000))),
                        tiffOrder::MM, true},
        entryDamageCase{"TableNotUndefined",
                        With_Entry(embedded, Entry_Bytes(0x0096, tiffType::BYTE, 26, Table_Bytes())), tiffOrder::MM,
                        false},
        entryDamageCase{"TableOfNoBytes", With_Entry(embedded, Entry_Bytes(0x0096, tiffType::UNDEFINED, 0, "")),
                        tiffOrder::MM, false},
        entryDamageCase{"TableOutside",
                        With_Entry(embedded, Entry_Field(0x0096, tiffType::UNDEFINED, 600, tiffValue(100))),
                        tiffOrder::MM, false},
        entryDamageCase{"TableCountBeyondTheFile",
                        With_Entry(bare, Entry_Field(0x0096, tiffType::UNDEFINED, 0xffffffffu, tiffValue(8))),
                        tiffOrder::II, false},
        entryDamageCase{
            "OlderTableOutsideWhenTheNewerIsAbsent",
            Without_Entry(With_Entry(embedded, Entry_Field(0x008c, tiffType::UNDEFINED, 600, tiffValue(1u << 24))),
                          0x0096),
            tiffOrder::MM, false}),
    [](const ::testing::TestParamInfo<entryDamageCase>& info) { return std::string(info.param.name); });

// A stream over bytes in memory that notes every byte position it hands
// out: one byte at a time, so that no read can pass unseen.
class recordingBuffer : public std::streambuf {
public:
    explicit recordingBuffer(const std::string& bytes) : bytes(bytes) { }
    std::set<size_t> touched;

protected:
    int_type underflow() override
    {
        if (next >= bytes.size())
            return traits_type::eof();
        touched.insert(next);
        current = bytes[next++];
        setg(&current, &current, &current + 1);
        return traits_type::to_int_type(current);
    }
    pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode) override
    {
        int64_t here = static_cast<int64_t>(next) - (egptr() - gptr());
        int64_t target = direction == std::ios::beg ? offset
            : direction == std::ios::cur            ? here + offset
                                                    : static_cast<int64_t>(bytes.size()) + offset;
        if (target < 0 || target > static_cast<int64_t>(bytes.size()))
            return pos_type(off_type(-1));
        next = static_cast<size_t>(target);
        setg(nullptr, nullptr, nullptr);
        return pos_type(target);
    }
    pos_type seekpos(pos_type position, std::ios::openmode which) override
    {
        return seekoff(off_type(position), std::ios::beg, which);
    }

private:
    std::string bytes;
    size_t next = 0;
    char current = 0;
};

// Values that point behind the maker note, into bytes the file does hold,
// and what the maker note then counts as: damaged for a level entry or a
// directory, read (without its table) for the table.
struct boundsCase {
    const char* name;
    makerNoteFixture note;
    tiffOrder fileOrder;
    makerNoteStatus status;
};

void PrintTo(const boundsCase& c, std::ostream* out) { *out << c.name; }

class makerNoteBoundsTest : public ::testing::TestWithParam<boundsCase> { };

// None of the bytes behind the maker note is read.
TEST_P(makerNoteBoundsTest, ReadsNothingBehindTheMakerNote)
{
    const boundsCase& c = GetParam();
    std::string bytes = File_With(c.note, c.fileOrder);
    recordingBuffer buffer(bytes);
    std::istream stream(&buffer);
    tiffFile file(stream, 0);
    tagMap tags;
    Process_IFD(file.Get_IFD(), tags);
    std::vector<uint32_t> exif = Tag_Values(tags, tiffTag::ExifIFD, tiffType::LONG);
    Clear_Tag_Map(tags);
    ASSERT_EQ(exif.size(), 1u);
    buffer.touched.clear();
    const makerNote note = Read_Maker_Note(file, exif[0]);
    EXPECT_EQ(note.status, c.status);
    EXPECT_TRUE(note.linearization.empty());
    ASSERT_FALSE(buffer.touched.empty());
    // The last 256 bytes of the file lie behind the maker note.
    EXPECT_LT(*buffer.touched.rbegin(), bytes.size() - 256);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, makerNoteBoundsTest,
    ::testing::Values(
        // The level cases hold no table, so that no case gives one.
        boundsCase{
            "WhiteBalance",
            Without_Entry(With_Entry(embedded, Entry_Field(0x000c, tiffType::RATIONAL, 4, tiffValue(170))), 0x0096),
            tiffOrder::II, makerNoteStatus::damaged},
        boundsCase{
            "WhiteBalanceHalfOutside",
            Without_Entry(With_Entry(coolpix, Entry_Field(0x000c, tiffType::RATIONAL, 4, tiffValue::Directory(0, 96))),
                          0x0096),
            tiffOrder::II, makerNoteStatus::damaged},
        boundsCase{"Black",
                   Without_Entry(
                       With_Entry(bare, Entry_Field(0x003d, tiffType::SHORT, 4, tiffValue::Directory(0, 132))), 0x0096),
                   tiffOrder::MM, makerNoteStatus::damaged},
        boundsCase{"Table", With_Entry(embedded, Entry_Field(0x0096, tiffType::UNDEFINED, 600, tiffValue(100))),
                   tiffOrder::MM, makerNoteStatus::read},
        boundsCase{"NextDirectory", Linked(bare, {tiffValue::Directory(0, 140)}, 1), tiffOrder::II,
                   makerNoteStatus::damaged}),
    [](const ::testing::TestParamInfo<boundsCase>& info) { return std::string(info.param.name); });

// Maker notes that are read although something in them is odd: what kelvo
// does not read is not looked at, and the first of two entries counts.
struct oddCase {
    const char* name;
    makerNoteFixture note;
    tiffOrder fileOrder;
    double red;  // NaN: a zero denominator
    double blue;
    std::array<uint16_t, 4> black;
    std::string table;
};

void PrintTo(const oddCase& c, std::ostream* out) { *out << c.name; }

class makerNoteOddTest : public ::testing::TestWithParam<oddCase> { };

TEST_P(makerNoteOddTest, IsReadWithTheValuesKelvoUses)
{
    const oddCase& c = GetParam();
    makerNote note = Read_Note(File_With(c.note, c.fileOrder));
    ASSERT_EQ(note.status, makerNoteStatus::read);
    ASSERT_TRUE(note.hasWhiteBalance);
    if (std::isnan(c.red))
        EXPECT_TRUE(std::isnan(note.redMultiplier)) << note.redMultiplier;
    else
        EXPECT_EQ(note.redMultiplier, c.red);
    EXPECT_EQ(note.blueMultiplier, c.blue);
    EXPECT_TRUE(note.hasBlack);
    EXPECT_EQ(note.black, c.black);
    EXPECT_EQ(note.linearization, As_Vector(c.table));
}

std::string Other_Table() { return Bytes_Of({0x44, 0x20, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0}); }

const double zeroDenominator = std::nan("");

makerNoteFixture Duplicated()
{
    // A second white balance and black level behind the first ones, both
    // of them broken: never looked at.
    makerNoteFixture note = Camera_Note(bare);
    note.directories[0].push_back(Entry(0x000c, tiffType::SHORT, {1, 2, 3}));
    note.directories[0].push_back(Entry_Field(0x003d, tiffType::SHORT, 4, tiffValue(1u << 30)));
    return note;
}

makerNoteFixture Values_In_A_Later_Directory()
{
    makerNoteFixture note;
    note.form = coolpix;
    note.directories = {
        {Entry(0x0002, tiffType::SHORT, {0, 200})},
        {Black_Level_Entry(600, 400, 500, 800), Entry(0x0093, tiffType::SHORT, {3})},
        {White_Balance_Entry(512, 256, 320, 256), Entry_Bytes(0x0096, tiffType::UNDEFINED, 26, Table_Bytes())}};
    note.next = {tiffValue::Directory(1), tiffValue::Directory(2)};
    return note;
}

makerNoteFixture First_Of_Two_Directories()
{
    makerNoteFixture note = Camera_Note(embedded);
    note.directories.push_back({White_Balance_Entry(3, 1, 3, 1), Black_Level_Entry(1, 1, 1, 1)});
    note.next = {tiffValue::Directory(1)};
    return note;
}

INSTANTIATE_TEST_SUITE_P(
    Odd, makerNoteOddTest,
    ::testing::Values(
        oddCase{"UnreadEntryPointingOutside",
                With_Entry(embedded, Entry_Field(0x0011, tiffType::LONG, 1000, tiffValue(1u << 30))),
                tiffOrder::MM,
                2.0,
                1.25,
                {600, 400, 500, 800},
                Table_Bytes()},
        oddCase{"UnreadEntryOfUnknownType",
                With_Entry(bare, Entry_Field(0x0011, 99, 1000, tiffValue(1u << 30))),
                tiffOrder::II,
                2.0,
                1.25,
                {600, 400, 500, 800},
                Table_Bytes()},
        oddCase{
            "OlderTableWhenTheNewerIsAbsent",
            Without_Entry(With_Entry(embedded, Entry_Bytes(0x008c, tiffType::UNDEFINED, 12, Other_Table())), 0x0096),
            tiffOrder::II,
            2.0,
            1.25,
            {600, 400, 500, 800},
            Other_Table()},
        oddCase{"NewerTableBeforeTheOlder",
                With_Entry(embedded, Entry_Bytes(0x008c, tiffType::UNDEFINED, 12, Other_Table())),
                tiffOrder::MM,
                2.0,
                1.25,
                {600, 400, 500, 800},
                Table_Bytes()},
        oddCase{"BrokenOlderTableBesideTheNewer",
                With_Entry(coolpix, Entry_Field(0x008c, tiffType::SHORT, 600, tiffValue(1u << 30))),
                tiffOrder::MM,
                2.0,
                1.25,
                {600, 400, 500, 800},
                Table_Bytes()},
        oddCase{"SecondEntriesOfATag", Duplicated(), tiffOrder::MM, 2.0, 1.25, {600, 400, 500, 800}, Table_Bytes()},
        oddCase{"ValuesInLaterDirectories",
                Values_In_A_Later_Directory(),
                tiffOrder::II,
                2.0,
                1.25,
                {600, 400, 500, 800},
                Table_Bytes()},
        oddCase{"FirstDirectoryFirst",
                First_Of_Two_Directories(),
                tiffOrder::II,
                2.0,
                1.25,
                {600, 400, 500, 800},
                Table_Bytes()},
        oddCase{"ChainOfSixtyFour", Long_Chain(64), tiffOrder::MM, 2.0, 1.25, {600, 400, 500, 800}, Table_Bytes()},
        oddCase{"ZeroDenominator",
                With_Entry(embedded, White_Balance_Entry(512, 0, 0, 256)),
                tiffOrder::MM,
                zeroDenominator,
                0.0,
                {600, 400, 500, 800},
                Table_Bytes()},
        oddCase{"UnevenRatios",
                With_Entry(bare, White_Balance_Entry(1, 3, 4000000000u, 7)),
                tiffOrder::II,
                1.0 / 3.0,
                4000000000.0 / 7.0,
                {600, 400, 500, 800},
                Table_Bytes()}),
    [](const ::testing::TestParamInfo<oddCase>& info) { return std::string(info.param.name); });

// The bounded reader beneath: a window of the stream with its own byte
// order and offset base.
TEST(tiffWindowTest, HoldsExactlyItsBytes)
{
    std::istringstream stream(std::string(100, '\0'));
    // Stream positions 20 to 59; offset o at position 30 + o.
    tiffWindow window(stream, 20, 40, 30, true);
    EXPECT_TRUE(window.Holds(0, 30));   // 30 .. 59
    EXPECT_FALSE(window.Holds(0, 31));  // one past the end
    EXPECT_TRUE(window.Holds(29, 1));   // the last byte
    EXPECT_TRUE(window.Holds(30, 0));   // nothing, right at the end
    EXPECT_FALSE(window.Holds(31, 0));  // nothing, but beyond the end
    EXPECT_FALSE(window.Holds(0xffffffffu, 8));
    EXPECT_FALSE(window.Holds(0, 0xffffffffu * uint64_t{8}));
    tiffWindow below(stream, 20, 40, 10, false);
    EXPECT_FALSE(below.Holds(9, 1));  // position 19, before the window
    EXPECT_TRUE(below.Holds(10, 40));
}

TEST(tiffWindowTest, WholeStreamEndsWithTheStream)
{
    std::istringstream stream(std::string(10, '\0'));
    tiffWindow whole = tiffWindow::Whole_Stream(stream, 4, false);
    EXPECT_TRUE(whole.Holds(0, 6));  // positions 4 .. 9
    EXPECT_FALSE(whole.Holds(0, 7));
    EXPECT_FALSE(whole.Holds(6, 1));
    tiffWindow beyond = tiffWindow::Whole_Stream(stream, 12, false);
    EXPECT_FALSE(beyond.Holds(0, 1));
}

TEST(tiffWindowTest, ReadsInItsByteOrderFromItsOrigin)
{
    std::istringstream stream(Bytes_Of({9, 9, 9, 0x12, 0x34, 0x56, 0x78}));
    tiffWindow big(stream, 0, 7, 3, true);
    tiffWindow little(stream, 0, 7, 3, false);
    uint16_t word = 0;
    uint32_t longWord = 0;
    ASSERT_TRUE(big.Read_UShort(0, word));
    EXPECT_EQ(word, 0x1234);
    ASSERT_TRUE(little.Read_ULong(0, longWord));
    EXPECT_EQ(longWord, 0x78563412u);
    EXPECT_FALSE(big.Read_ULong(1, longWord));
    EXPECT_EQ(longWord, 0x78563412u);  // untouched by the failed read
}

TEST(tiffWindowTest, ReadFailsWhenTheStreamEndsInsideTheWindow)
{
    // A window larger than the stream (a size it could not be told).
    std::istringstream stream(Bytes_Of({1, 2, 3}));
    tiffWindow window(stream, 0, 1000, 0, true);
    uint32_t value = 0;
    EXPECT_FALSE(window.Read_ULong(0, value));
    uint16_t word = 0;
    EXPECT_TRUE(window.Read_UShort(1, word));  // and the stream still reads
    EXPECT_EQ(word, 0x0203);
}

TEST(tiffWindowTest, DirectoryMustLieWhollyInside)
{
    // One entry: tag 0x000c, RATIONAL, count 4, field 0x00000020; next 0.
    std::string directory = Bytes_Of({0, 1, 0, 0x0c, 0, 5, 0, 0, 0, 4, 0, 0, 0, 0x20, 0, 0, 0, 0});
    std::istringstream stream(directory);
    tiffWindow window(stream, 0, directory.size(), 0, true);
    std::vector<windowEntry> entries;
    uint32_t next = 7;
    ASSERT_TRUE(window.Read_Directory(0, entries, next));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, 0x000c);
    EXPECT_EQ(entries[0].type, 5);
    EXPECT_EQ(entries[0].count, 4u);
    EXPECT_EQ(entries[0].fieldOffset, 10u);
    EXPECT_EQ(entries[0].field, 0x20u);
    EXPECT_EQ(next, 0u);
    EXPECT_EQ(tiffWindow::Values_Offset(entries[0], 32), 0x20u);
    EXPECT_EQ(tiffWindow::Values_Offset(entries[0], 4), 10u);
    // Without the last byte of the next offset, the directory is not read.
    tiffWindow shorter(stream, 0, directory.size() - 1, 0, true);
    EXPECT_FALSE(shorter.Read_Directory(0, entries, next));
    EXPECT_TRUE(entries.empty());
}

}  // namespace
