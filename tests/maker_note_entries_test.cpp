// Each maker-note entry kelvo reads counts only for what the file needs
// from it. A bad white-balance or black entry costs the levels, after one
// warning; a bad linearization table refuses a compressed file, alone, and
// is not looked at in an uncompressed one; damage to the maker note's
// structure costs both. Every entry is damaged in turn (wrong type, wrong
// count, values running out of the maker note), in a compressed and in an
// uncompressed file, through whole conversions. A file that keeps its
// levels converts as the intact file does, one that loses them as the
// same file whose maker note holds no levels.

#include "tests/support/huffman_nef.h"
#include "tests/support/maker_note_writer.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string reading = "Reading NEF Data\n";
const std::string warning = "WARNING: maker note unreadable, no black level or white balance\n";
const std::string unreadable = "Unreadable NEF linearization table\n";

const uint16_t tagWhiteBalance = 0x000c;
const uint16_t tagBlack = 0x003d;
const uint16_t tagTable = 0x0096;
const uint16_t tagOlderTable = 0x008c;

// What the rule gives a file: its levels (no warning), no levels (after
// the warning), or the refusal of its table.
enum class outcome { levels, noLevels, refused };

struct conversion {
    processResult result;
    std::string picture;
    bool wrotePicture = false;
};

conversion Convert(const std::string& nef)
{
    conversion run;
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/in.nef", nef);
    run.result = Run_Kelvo({"in.nef"}, dir);
    run.picture = Read_File(dir + "/nef.ppm");
    run.wrotePicture = std::remove((dir + "/nef.ppm").c_str()) == 0;
    std::remove((dir + "/in.nef").c_str());
    std::remove(dir.c_str());
    return run;
}

// A lossless 14-bit table of seeds 0, as the compressed files' stream is
// coded; an uncompressed file carries it too, as cameras write it.
std::string Table_Bytes()
{
    const uint16_t seeds[4] = {0, 0, 0, 0};
    return Linearization_Table_Bytes(0x46, 0x30, seeds, {}, byteOrder::bigEndian);
}

tiffEntryPlan Table_Entry(uint16_t tag)
{
    const std::string table = Table_Bytes();
    return Entry_Bytes(tag, tiffType::UNDEFINED, static_cast<uint32_t>(table.size()), table);
}

// The white balance's eight numbers: red 448/256 = 1.75, blue 400/256,
// then the greens.
const std::vector<tiffValue> balance = {448, 256, 400, 256, 256, 256, 256, 256};

// A later body's maker note, embedded form, big-endian: white balance,
// black per colour and the table.
makerNoteFixture Camera_Note()
{
    makerNoteFixture note;
    note.directories = {{Entry(tagWhiteBalance, tiffType::RATIONAL, balance), Black_Level_Entry(600, 400, 500, 800),
                         Table_Entry(tagTable)}};
    return note;
}

// The note with the entry of `tag` (of the right type and count) whose
// values start 4 bytes before the maker note ends and run past it, into
// bytes the file still holds. Offsets count from maker-note byte 10.
makerNoteFixture Straddling(makerNoteFixture note, uint16_t tag, uint16_t type, uint32_t count)
{
    note = Replacing_Entry(note, Entry_Field(tag, type, count, tiffValue(0)));
    const int64_t size = static_cast<int64_t>(Maker_Note_Bytes(note, 0, tiffOrder::MM).size());
    return Replacing_Entry(note, Entry_Field(tag, type, count, tiffValue(size - 10 - 4)));
}

makerNoteFixture Camera_Note_With(const tiffEntryPlan& entry) { return Replacing_Entry(Camera_Note(), entry); }

makerNoteFixture Without_Levels() { return Without_Entry(Without_Entry(Camera_Note(), tagWhiteBalance), tagBlack); }

makerNoteFixture With_Older_Table(makerNoteFixture note) { return Replacing_Entry(note, Table_Entry(tagOlderTable)); }

// A 16 x 8 14-bit picture, big-endian, compressed (lossless) or stored in
// 16-bit words, of a later body or of the D1 family.
std::string File_Of(bool compressed, bool d1, const makerNoteFixture& note)
{
    nefFixture fixture;
    fixture.width = 16;
    fixture.height = 8;
    fixture.order = tiffOrder::MM;
    fixture.model = d1 ? "NIKON D1X" : "NIKON D3X";
    fixture.samples = Pattern_Samples(16, 8, 5);
    for (uint16_t& sample : fixture.samples)
        sample = static_cast<uint16_t>(sample * 4 + 3);  // 3 ... 16383
    if (compressed) {
        huffmanNefPlan plan;
        plan.fixture = fixture;
        plan.stream.bits = 14;
        plan.note = note;
        return Build_Huffman_NEF(plan);
    }
    fixture.layout = nefLayout::words14;
    nefBuild nef = Make_NEF(fixture);
    Add_Maker_Note(nef.tiff, nef.firstDirectory, note);
    return nef.Build();
}

struct entryCase {
    const char* name;
    std::function<makerNoteFixture()> note;
    outcome compressed;
    outcome uncompressed;
    bool d1 = false;
};

void PrintTo(const entryCase& c, std::ostream* out) { *out << c.name; }

using entryParam = std::tuple<entryCase, bool>;  // the case, and whether the file is compressed

class makerNoteEntryTest : public ::testing::TestWithParam<entryParam> { };

TEST_P(makerNoteEntryTest, CountsOnlyForWhatTheFileNeeds)
{
    const entryCase& c = std::get<0>(GetParam());
    const bool compressed = std::get<1>(GetParam());
    const outcome expected = compressed ? c.compressed : c.uncompressed;
    const conversion run = Convert(File_Of(compressed, c.d1, c.note()));
    if (expected == outcome::refused) {
        EXPECT_EQ(run.result.exitStatus, 2);
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(run.result.err, reading + unreadable);
        EXPECT_FALSE(run.wrotePicture);
        return;
    }
    const conversion withLevels = Convert(File_Of(compressed, c.d1, Camera_Note()));
    const conversion withoutLevels = Convert(File_Of(compressed, c.d1, Without_Levels()));
    ASSERT_EQ(withLevels.result.exitStatus, 0) << withLevels.result.err;
    ASSERT_EQ(withoutLevels.result.exitStatus, 0) << withoutLevels.result.err;
    // The levels change the picture (the black alone, for the D1 family),
    // so the two outcomes can be told apart.
    ASSERT_FALSE(withLevels.picture == withoutLevels.picture);
    const conversion& reference = expected == outcome::levels ? withLevels : withoutLevels;
    std::string err = reference.result.err;
    ASSERT_EQ(err.compare(0, reading.size(), reading), 0) << err;
    if (expected == outcome::noLevels)
        err.insert(reading.size(), warning);
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.result.out, reference.result.out);
    EXPECT_EQ(run.result.err, err);
    EXPECT_TRUE(run.picture == reference.picture) << "the pictures differ";
}

const outcome levels = outcome::levels;
const outcome noLevels = outcome::noLevels;
const outcome refused = outcome::refused;

std::vector<entryCase> Cases()
{
    const std::string table = Table_Bytes();
    const uint32_t tableCount = static_cast<uint32_t>(table.size());
    const tiffEntryPlan signedBalance = Entry(tagWhiteBalance, tiffType::SRATIONAL, balance);
    const tiffEntryPlan shortTable = Entry_Bytes(tagTable, tiffType::SHORT, tableCount / 2, table);
    return {
        // The white balance: wrong types, wrong count, outside.
        {"WhiteBalanceSigned", [=] { return Camera_Note_With(signedBalance); }, noLevels, noLevels},
        {"WhiteBalanceOfUnknownType",
         [] { return Camera_Note_With(Entry_Field(tagWhiteBalance, 99, 4, tiffValue(8))); }, noLevels, noLevels},
        {"WhiteBalanceThreeValues",
         [] {
             return Replacing_Entry(Camera_Note(),
                                    Entry(tagWhiteBalance, tiffType::RATIONAL, {448, 256, 400, 256, 256, 256}));
         },
         noLevels, noLevels},
        {"WhiteBalanceOutside", [] { return Straddling(Camera_Note(), tagWhiteBalance, tiffType::RATIONAL, 4); },
         noLevels, noLevels},
        // The black level.
        {"BlackLong",
         [] {
             return Camera_Note_With(Entry(tagBlack, tiffType::LONG, {600, 400, 500, 800}));
         },
         noLevels, noLevels},
        {"BlackFiveValues",
         [] {
             return Camera_Note_With(Entry(tagBlack, tiffType::SHORT, {600, 400, 500, 800, 0}));
         },
         noLevels, noLevels},
        {"BlackOutside", [] { return Straddling(Camera_Note(), tagBlack, tiffType::SHORT, 4); }, noLevels, noLevels},
        // The table, 0x0096.
        {"TableShort", [=] { return Camera_Note_With(shortTable); }, refused, levels},
        {"TableOfNoBytes", [] { return Camera_Note_With(Entry_Bytes(tagTable, tiffType::UNDEFINED, 0, "")); }, refused,
         levels},
        {"TableOutside", [=] { return Straddling(Camera_Note(), tagTable, tiffType::UNDEFINED, tableCount); }, refused,
         levels},
        {"TableMissing", [] { return Without_Entry(Camera_Note(), tagTable); }, refused, levels},
        // 0x008c, in place of an absent 0x0096 only.
        {"OlderTable", [] { return With_Older_Table(Without_Entry(Camera_Note(), tagTable)); }, levels, levels},
        {"OlderTableByte",
         [=] {
             return Replacing_Entry(Without_Entry(Camera_Note(), tagTable),
                                    Entry_Bytes(tagOlderTable, tiffType::BYTE, tableCount, table));
         },
         refused, levels},
        {"OlderTableOfNoBytes",
         [] {
             return Replacing_Entry(Without_Entry(Camera_Note(), tagTable),
                                    Entry_Bytes(tagOlderTable, tiffType::UNDEFINED, 0, ""));
         },
         refused, levels},
        {"OlderTableOutside",
         [=] {
             return Straddling(Without_Entry(Camera_Note(), tagTable), tagOlderTable, tiffType::UNDEFINED, tableCount);
         },
         refused, levels},
        {"BadTableBesideAGoodOlder", [=] { return Replacing_Entry(With_Older_Table(Camera_Note()), shortTable); },
         refused, levels},
        {"BadOlderBesideAGoodTable",
         [=] { return Straddling(Camera_Note(), tagOlderTable, tiffType::UNDEFINED, tableCount); }, levels, levels},
        // Two entries bad at once: the refusal comes alone.
        {"WhiteBalanceAndTableBad", [=] { return Replacing_Entry(Camera_Note_With(signedBalance), shortTable); },
         refused, noLevels},
        // The structure: nothing in the maker note can be read.
        {"HeaderDamaged",
         [] {
             makerNoteFixture note = Camera_Note();
             note.patches = {{10, "MX"}};
             return note;
         },
         refused, noLevels},
        {"DirectoriesLoop",
         [] {
             makerNoteFixture note = Camera_Note();
             note.next = {tiffValue::Directory(0)};
             return note;
         },
         refused, noLevels},
        // The D1 family takes no white balance, but a bad one still costs
        // its black level.
        {"D1WhiteBalanceSigned", [=] { return Camera_Note_With(signedBalance); }, noLevels, noLevels, true},
        {"D1TableShort", [=] { return Camera_Note_With(shortTable); }, refused, levels, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Entries, makerNoteEntryTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<entryParam>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                 (std::get<1>(info.param) ? "Compressed" : "Uncompressed");
                         });

}  // namespace
