#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/huffman_nef.h"
#include "tests/support/json_value.h"
#include "tests/support/other_user.h"
#include "tests/support/preview_nef.h"
#include "tests/support/run_process.h"
#include "tiff/tifftags.h"

// --info as the program runs it, in both forms: the facts and their
// order, the JSON read back by a strict reader, the files that are no
// TIFF, and every layout sample described as its own notes describe it.

namespace {

const std::string shared = KELVO_SHARED_DIR;

// A file with every fact: the preview writer's EXIF facts (1/250 s, f/5.6,
// ISO 400, 50 mm, the date), its maker note's levels (white balance
// 512/256 and 320/256, black 400, 404, 408, 412 on the 14-bit scale) and
// a 16 x 12 raw image of blue/green/green/red.
previewNefFixture Full_Fixture()
{
    previewNefFixture fixture;
    fixture.thumbnailWidth = 16;
    fixture.thumbnailHeight = 12;
    fixture.subJpeg = Tiny_Jpeg(64, 48);
    fixture.noteJpeg = Tiny_Jpeg(32, 24);
    return fixture;
}

// The camera's facts of every file of the preview writer.
std::string Camera_Text(const std::string& model)
{
    return "Make: KELVO FIXTURES\n"
           "Model: " +
        model +
        "\n"
        "Date: 2026:12:24 10:11:12\n"
        "Exposure time: 1/250 s\n"
        "F-number: f/5.6\n"
        "ISO: 400\n"
        "Focal length: 50 mm\n"
        "Orientation: 1\n";
}

// Its description, worked out by hand: the 12-bit file takes a quarter
// of each black level; the default window is the raw image less 2 sites
// on every side.
const std::string fullText = Camera_Text("NIKON D850") +
    "Raw size: 16x12\n"
    "Layout: packed, uncompressed, 12 bits\n"
    "Colour pattern: BGGR\n"
    "Black levels: 100 101 102 103\n"
    "White level: 4095\n"
    "White balance: 2 1 1.25\n"
    "Colour matrix: D850 (the body's own)\n"
    "Picture size: 12x8\n"
    "Previews: RGB 16x12, JPEG 64x48, JPEG 32x24\n"
    "Convertible: yes\n";

std::vector<jsonValue> Json_Lines(const std::string& out)
{
    std::vector<jsonValue> objects;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        objects.push_back(Parse_Json(line));
    return objects;
}

std::vector<double> Numbers(const jsonValue& array)
{
    std::vector<double> numbers;
    for (const jsonValue& item : array.items) {
        EXPECT_EQ(item.what, jsonValue::kind::number);
        numbers.push_back(item.number);
    }
    return numbers;
}

TEST(InfoCli, TextBlocksOfKeyAndValueLines)
{
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/shot.nef", Build_Preview_NEF(Full_Fixture()));
    previewNefFixture turned = Full_Fixture();
    turned.orientation = 6;
    Write_File(folder + "/turned.nef", Build_Preview_NEF(turned));
    const processResult run = Run_Kelvo({"--info=text", "shot.nef", "turned.nef"}, folder);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    // Turned a quarter, the picture is as high as the window is wide.
    std::string turnedText = fullText;
    turnedText.replace(turnedText.find("Orientation: 1"), 14, "Orientation: 6");
    turnedText.replace(turnedText.find("Picture size: 12x8"), 18, "Picture size: 8x12");
    EXPECT_EQ(run.out, "File: shot.nef\n" + fullText + "\nFile: turned.nef\n" + turnedText);
}

TEST(InfoCli, JsonLinesOfFixedKeysAndTypes)
{
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/shot.nef", Build_Preview_NEF(Full_Fixture()));
    // The options of a conversion change nothing, and nothing is written.
    const processResult run = Run_Kelvo({"--info=JSON", "shot.nef", "--show", "--interp=nothing", "--hist=yes",
                                         "--outfile=out.ppm", "--startx=100000", "--orient=no"},
                                        folder);
    EXPECT_EQ(run.exitStatus, 0);
    // The summary goes to standard error, so standard output is JSON alone.
    EXPECT_EQ(run.err.rfind("Summary of options", 0), 0u);
    ASSERT_EQ(run.out.back(), '\n');
    const std::vector<jsonValue> objects = Json_Lines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    const jsonValue& facts = objects[0];
    const std::vector<std::string> keys = {"file",
                                           "make",
                                           "model",
                                           "date_time",
                                           "exposure_time",
                                           "exposure_time_text",
                                           "f_number",
                                           "iso",
                                           "focal_length",
                                           "orientation",
                                           "raw_width",
                                           "raw_height",
                                           "layout",
                                           "colour_pattern",
                                           "black_levels",
                                           "white_level",
                                           "white_balance",
                                           "colour_matrix",
                                           "colour_matrix_reason",
                                           "picture_width",
                                           "picture_height",
                                           "previews",
                                           "convertible"};
    EXPECT_EQ(facts.Keys(), keys);
    EXPECT_EQ(facts["file"].text, "shot.nef");
    EXPECT_EQ(facts["make"].text, "KELVO FIXTURES");
    EXPECT_EQ(facts["model"].text, "NIKON D850");
    EXPECT_EQ(facts["date_time"].text, "2026:12:24 10:11:12");
    EXPECT_EQ(facts["exposure_time"].number, 0.004);
    EXPECT_EQ(facts["exposure_time_text"].text, "1/250");
    EXPECT_EQ(facts["f_number"].number, 5.6);
    EXPECT_EQ(facts["iso"].number, 400);
    EXPECT_EQ(facts["focal_length"].number, 50);
    EXPECT_EQ(facts["orientation"].number, 1);
    EXPECT_EQ(facts["raw_width"].number, 16);
    EXPECT_EQ(facts["raw_height"].number, 12);
    EXPECT_EQ(facts["layout"].text, "packed, uncompressed, 12 bits");
    EXPECT_EQ(facts["colour_pattern"].text, "BGGR");
    EXPECT_EQ(Numbers(facts["black_levels"]), (std::vector<double>{100, 101, 102, 103}));
    EXPECT_EQ(facts["white_level"].number, 4095);
    EXPECT_EQ(Numbers(facts["white_balance"]), (std::vector<double>{2, 1, 1.25}));
    EXPECT_EQ(facts["colour_matrix"].text, "D850");
    EXPECT_EQ(facts["colour_matrix_reason"].text, "body");
    EXPECT_EQ(facts["picture_width"].number, 12);
    EXPECT_EQ(facts["picture_height"].number, 8);
    const jsonValue& previews = facts["previews"];
    ASSERT_EQ(previews.items.size(), 3u);
    const char* kinds[] = {"rgb", "jpeg", "jpeg"};
    const double widths[] = {16, 64, 32}, heights[] = {12, 48, 24};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(previews.items[i].Keys(), (std::vector<std::string>{"kind", "width", "height"}));
        EXPECT_EQ(previews.items[i]["kind"].text, kinds[i]);
        EXPECT_EQ(previews.items[i]["width"].number, widths[i]);
        EXPECT_EQ(previews.items[i]["height"].number, heights[i]);
    }
    EXPECT_EQ(facts["convertible"].what, jsonValue::kind::boolean);
    EXPECT_TRUE(facts["convertible"].boolean);
    EXPECT_EQ(Read_File(folder + "/out.ppm"), "");
    EXPECT_EQ(Read_File(folder + "/histo.pgm"), "");
}

// A Model of quotes, backslashes, control bytes and bytes that are not
// UTF-8: valid JSON that gives the bytes back (the stray ones as the code
// points of their values), one line of text, and no Model for the matrix.
TEST(InfoCli, AnyBytesOfAModelGiveValidJson)
{
    const std::string folder = Make_Temp_Dir();
    previewNefFixture fixture;
    fixture.model = "NIKON \"D\\8\"\x01\n\t\x7f\xff\xc3\xa9";
    Write_File(folder + "/odd.nef", Build_Preview_NEF(fixture));
    const processResult json = Run_Kelvo({"--info=json", "odd.nef"}, folder);
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
    const std::vector<jsonValue> objects = Json_Lines(json.out);
    ASSERT_EQ(objects.size(), 1u);
    // ff becomes U+00FF (c3 bf); the well-formed é (c3 a9) stays as it is.
    EXPECT_EQ(objects[0]["model"].text, "NIKON \"D\\8\"\x01\n\t\x7f\xc3\xbf\xc3\xa9");
    EXPECT_EQ(objects[0]["colour_matrix_reason"].text, "no_model");
    EXPECT_TRUE(objects[0]["convertible"].boolean);

    const processResult text = Run_Kelvo({"--info=text", "odd.nef"}, folder);
    EXPECT_NE(text.out.find("\nModel: NIKON \"D\\8\"\\x01\\x0a\\x09\\x7f\xff\xc3\xa9\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nColour matrix: D1 family (no Model)\n"), std::string::npos);
}

TEST(InfoCli, FilesThatAreNoReadableTiff)
{
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/shot.nef", Build_Preview_NEF(Full_Fixture()));
    Write_File(folder + "/text.nef", "not a TIFF file");
    Write_File(folder + "/cut.nef", Build_Preview_NEF(Full_Fixture()).substr(0, 12));
    const std::string missing = "Failed to open NEF input file 'gone.nef':nNo such file or directory";
    const std::vector<std::string> files = {"text.nef", "shot.nef", "gone.nef", "cut.nef"};
    std::vector<std::string> arguments = {"--info=json"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const processResult json = Run_Kelvo(arguments, folder);
    EXPECT_EQ(json.exitStatus, 2);
    EXPECT_EQ(json.err, "Unknown byte ordering - aborting\n" + missing + "\nRead failed: unexpected end of file\n");
    const std::vector<jsonValue> objects = Json_Lines(json.out);
    ASSERT_EQ(objects.size(), 4u);
    const std::vector<std::string> errors = {"Unknown byte ordering - aborting", "", missing,
                                             "Read failed: unexpected end of file"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(objects[i]["file"].text, files[i]);
        if (errors[i].empty()) {
            EXPECT_FALSE(objects[i].Has("error"));
            continue;
        }
        EXPECT_EQ(objects[i].Keys(), (std::vector<std::string>{"file", "error"}));
        EXPECT_EQ(objects[i]["error"].text, errors[i]);
    }

    arguments[0] = "--info=text";
    const processResult text = Run_Kelvo(arguments, folder);
    EXPECT_EQ(text.exitStatus, 2);
    EXPECT_EQ(text.err, json.err);
    EXPECT_EQ(text.out, "File: shot.nef\n" + fullText);
}

// A file that cannot be opened ends neither the run nor the description
// of the next file. Permissions bind no superuser: run as one, the child
// gives itself up to the user nobody first.
TEST(InfoCli, AFileThatCannotBeOpenedIsNoReadableTiff)
{
    if (geteuid() == 0 && !Can_Become_Nobody())
        GTEST_SKIP() << "this superuser cannot give itself up to uid 65534, and permissions do not bind it";
    reachableCopy copy;
    Write_File(copy.path + "/locked.nef", Build_Preview_NEF(Full_Fixture()));
    Write_File(copy.path + "/shot.nef", Build_Preview_NEF(Full_Fixture()));
    chmod((copy.path + "/locked.nef").c_str(), 0);
    chmod((copy.path + "/shot.nef").c_str(), 0644);
    const processResult run = Run_Process_Prepared(copy.program, {"--info=text", "locked.nef", "shot.nef"}, copy.path,
                                                   Become_Nobody_If_Superuser);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "Failed to open NEF input file 'locked.nef':n" + std::string(std::strerror(EACCES)) + "\n");
    EXPECT_EQ(run.out, "File: shot.nef\n" + fullText);
}

// A file kelvo refuses is still described, with the refusal a conversion
// prints; the status stays 0, since it is a readable TIFF.
TEST(InfoCli, ARefusedFileIsDescribedWithItsRefusal)
{
    const std::string folder = Make_Temp_Dir();
    previewNefFixture fixture = Full_Fixture();
    fixture.model = "NIKON Z 99";
    previewNefBuild build = Make_Preview_NEF(fixture);
    build.nef.tiff.Set_Entry(build.nef.rawDirectory, Entry(tiffTag::Compression, tiffType::SHORT, {99}));
    // An entry of an unknown type: the conversion's reading warns of it
    // before it refuses; the warning is not the refusal, nor is it shown.
    build.nef.tiff.Add_Entry(build.nef.rawDirectory, Entry_Field(0xc000, 99, 1, 0));
    Write_File(folder + "/odd.nef", build.nef.Build());
    const processResult conversion = Run_Kelvo({"odd.nef"}, folder);
    EXPECT_EQ(conversion.exitStatus, 2);
    EXPECT_NE(conversion.err.find("WARNING: Unknown field type 99\n"), std::string::npos) << conversion.err;
    EXPECT_EQ(conversion.err.substr(conversion.err.rfind('\n', conversion.err.size() - 2) + 1),
              "Unsupported NEF compression 99\n");
    const processResult text = Run_Kelvo({"--info=text", "odd.nef"}, folder);
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out,
              "File: odd.nef\n" + Camera_Text("NIKON Z 99") +
                  "Raw size: 16x12\n"
                  "Colour matrix: D1 family (no matrix for this Model)\n"
                  "Previews: RGB 16x12, JPEG 64x48, JPEG 32x24\n"
                  "Convertible: Unsupported NEF compression 99\n");
    const processResult json = Run_Kelvo({"--info=json", "odd.nef"}, folder);
    const std::vector<jsonValue> objects = Json_Lines(json.out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_FALSE(objects[0]["convertible"].boolean);
    EXPECT_EQ(objects[0]["refusal"].text, "Unsupported NEF compression 99");
    EXPECT_EQ(objects[0]["colour_matrix_reason"].text, "no_matrix_for_model");
    EXPECT_FALSE(objects[0].Has("layout"));
}

// A Huffman-coded file (14-bit lossless, of a Z 9) whose stream begins as
// the high-efficiency codec's does, ff 10 ff 50, and the same file as the
// lossless code: the one refused with the conversion's line, the other
// described with its layout.
TEST(InfoCli, TheHighEfficiencyCodecIsRecognisedByItsFirstBytes)
{
    huffmanNefPlan plan;
    plan.fixture.width = 16;
    plan.fixture.height = 8;
    plan.fixture.samples.assign(16 * 8, 3000);
    plan.fixture.model = "NIKON Z 9";
    plan.stream.bits = 14;
    const std::string folder = Make_Temp_Dir();
    Write_File(folder + "/lossless.nef", Build_Huffman_NEF(plan));
    nefBuild nef = Make_Huffman_NEF(plan);
    const int blob = nef.tiff.Add_Blob(Bytes_Of({0xff, 0x10, 0xff, 0x50}) + std::string(200, '\x55'));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(blob)}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {204}));
    Write_File(folder + "/z9.nef", nef.Build());
    const processResult run = Run_Kelvo({"--info=json", "lossless.nef", "z9.nef"}, folder);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<jsonValue> objects = Json_Lines(run.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["layout"].text, "Huffman-coded, lossless, 14 bits");
    EXPECT_EQ(objects[0]["white_level"].number, 16383);
    EXPECT_EQ(objects[0]["colour_matrix"].text, "Z 9");
    EXPECT_TRUE(objects[0]["convertible"].boolean);
    EXPECT_FALSE(objects[1]["convertible"].boolean);
    EXPECT_EQ(objects[1]["refusal"].text, "Unsupported NEF compression 34713 (high efficiency)");
    EXPECT_EQ(objects[1]["raw_width"].number, 16);
    EXPECT_EQ(objects[1]["raw_height"].number, 8);
}

TEST(InfoCli, AWrongFormIsAUsageError)
{
    const processResult run = Run_Kelvo({"--info=xml", "a.nef"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Unknown value 'xml' for --info (text or json)\n\nSee '" + std::string(KELVO_BINARY) +
                  " --help' for usage information.\n");
}

// What each layout sample's notes say (its .json beside it), as --info
// should say it.
struct sampleFacts {
    std::string file;
    std::string model;
    uint32_t width, height, bits;
    std::string layout;  // the notes' name of the layout
    std::string nefver;  // lossless, lossy1, lossy2 for the Huffman-coded ones
    std::string pattern;
    std::vector<double> black;  // the maker note's, on the 14-bit scale; empty for none
    std::vector<double> wb;     // red and blue; empty for none
    uint32_t white;
};

std::vector<sampleFacts> Layout_Samples()
{
    std::vector<sampleFacts> samples;
    const std::string folder = shared + "/nef-layouts/samples";
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return samples;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.substr(name.size() - 5) == ".json")
            names.push_back(name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const jsonValue notes = Parse_Json(Read_File(folder + "/" + name));
        sampleFacts sample;
        sample.file = folder + "/" + notes["file"].text;
        sample.model = notes["model"].text;
        sample.width = static_cast<uint32_t>(notes["width"].number);
        sample.height = static_cast<uint32_t>(notes["height"].number);
        sample.bits = static_cast<uint32_t>(notes["bits"].number);
        sample.layout = notes["layout"].text;
        sample.nefver = notes.Has("nefver") ? notes["nefver"].text : "";
        sample.pattern = notes["pattern"].text;
        if (notes["black_tag"].what == jsonValue::kind::array)
            sample.black = Numbers(notes["black_tag"]);
        if (notes["wb"].what == jsonValue::kind::array)
            sample.wb = Numbers(notes["wb"]);
        sample.white = static_cast<uint32_t>(notes["white"].number);
        samples.push_back(sample);
    }
    return samples;
}

std::string Layout_Words(const sampleFacts& sample)
{
    const std::string bits = ", " + std::to_string(sample.bits) + " bits";
    if (sample.layout == "huff")
        return std::string("Huffman-coded, ") + (sample.nefver == "lossless" ? "lossless" : "lossy") + bits;
    if (sample.layout == "packed12")
        return "packed, uncompressed" + bits;
    if (sample.layout == "padded12")
        return "packed with padding, uncompressed" + bits;
    if (sample.layout == "packed12le")
        return "packed least significant bit first, uncompressed" + bits;
    if (sample.layout == "words12" || sample.layout == "words14")
        return "16-bit words, uncompressed" + bits;
    return "(unknown layout " + sample.layout + ")";
}

TEST(InfoCli, EveryLayoutSampleAsItsNotesDescribeIt)
{
    const std::vector<sampleFacts> samples = Layout_Samples();
    if (samples.empty())
        GTEST_SKIP() << "the layout samples are not there";
    std::vector<std::string> arguments = {"--info=json"};
    for (const sampleFacts& sample : samples)
        arguments.push_back(sample.file);
    const processResult run = Run_Kelvo(arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<jsonValue> objects = Json_Lines(run.out);
    ASSERT_EQ(objects.size(), samples.size());
    arguments[0] = "--info=text";
    const processResult text = Run_Kelvo(arguments);
    EXPECT_EQ(text.exitStatus, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const sampleFacts& sample = samples[i];
        const jsonValue& facts = objects[i];
        SCOPED_TRACE(sample.file);
        EXPECT_EQ(facts["file"].text, sample.file);
        EXPECT_EQ(facts["model"].text, sample.model);
        EXPECT_EQ(facts["raw_width"].number, sample.width);
        EXPECT_EQ(facts["raw_height"].number, sample.height);
        EXPECT_EQ(facts["layout"].text, Layout_Words(sample));
        EXPECT_EQ(facts["colour_pattern"].text, sample.pattern);
        // The black levels of a 12-bit file are a quarter of the maker note's.
        std::vector<double> black(4, 0);
        for (size_t c = 0; c < sample.black.size(); ++c)
            black[c] = static_cast<double>(static_cast<uint32_t>(sample.black[c]) >> (14 - sample.bits));
        EXPECT_EQ(Numbers(facts["black_levels"]), black);
        EXPECT_EQ(facts["white_level"].number, sample.white);
        if (sample.wb.empty())
            EXPECT_FALSE(facts.Has("white_balance"));
        else
            EXPECT_EQ(Numbers(facts["white_balance"]), (std::vector<double>{sample.wb[0], 1, sample.wb[1]}));
        // The raw image starts at the first blue site; the window leaves 2
        // sites on every side.
        const size_t blue = sample.pattern.find('B');
        EXPECT_EQ(facts["picture_width"].number, sample.width - blue % 2 - 4);
        EXPECT_EQ(facts["picture_height"].number, sample.height - blue / 2 - 4);
        const bool d1 = sample.model == "NIKON D1H";
        EXPECT_EQ(facts["colour_matrix"].text, d1 ? "D1 family" : sample.model.substr(6));
        EXPECT_TRUE(facts["convertible"].boolean);
        EXPECT_NE(text.out.find("File: " + sample.file + "\nMake: "), std::string::npos);
        EXPECT_NE(text.out.find("\nRaw size: " + std::to_string(sample.width) + "x" + std::to_string(sample.height) +
                                "\nLayout: " + Layout_Words(sample) + "\nColour pattern: " + sample.pattern + "\n"),
                  std::string::npos);
    }
}

TEST(InfoCli, TheRefusalSamplesAreDescribedWithTheirRefusals)
{
    const std::string folder = shared + "/nef-layouts/samples/refuse/";
    if (Read_File(folder + "d810_yuv_sraw.nef").empty())
        GTEST_SKIP() << "the refusal samples are not there";
    const processResult run = Run_Kelvo({"--info=json", folder + "d810_yuv_sraw.nef", folder + "scanner_rgb16.nef"});
    EXPECT_EQ(run.exitStatus, 0);
    const std::vector<jsonValue> objects = Json_Lines(run.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["refusal"].text, "Unsupported NEF layout (small raw)");
    EXPECT_EQ(objects[1]["refusal"].text, "NEF data is not a colour-filter image (3 samples per pixel)");
    // Both are refused once their raw directory's size is known.
    for (const jsonValue& facts : objects) {
        EXPECT_TRUE(facts.Has("raw_width"));
        EXPECT_FALSE(facts.Has("layout"));
        EXPECT_FALSE(facts.Has("picture_width"));
    }
}

// The real D1 file, its facts as its notes (../shared/real) and exiftool
// give them: ISO 200 in the maker note only, 1/250 s stored as 10/2500
// (the fraction as stored in JSON, as photographers write it in text).
TEST(InfoCli, TheD1File)
{
    const std::string d1 = shared + "/real/NIKON_D1.nef";
    if (Read_File(d1).empty())
        GTEST_SKIP() << d1 << " is not there";
    const processResult run = Run_Kelvo({"--info=text", d1});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "File: " + d1 +
                  "\n"
                  "Make: NIKON CORPORATION\n"
                  "Model: NIKON D1\n"
                  "Date: 2000:11:19 13:01:50\n"
                  "Exposure time: 1/250 s\n"
                  "F-number: f/7.6\n"
                  "ISO: 200\n"
                  "Focal length: 20 mm\n"
                  "Raw size: 2012x1324\n"
                  "Layout: packed, uncompressed, 12 bits\n"
                  "Colour pattern: BGGR\n"
                  "Black levels: 0 0 0 0\n"
                  "White level: 4095\n"
                  "Colour matrix: D1 family (a D1 family body)\n"
                  "Picture size: 2008x1320\n"
                  "Previews: RGB 160x120\n"
                  "Convertible: yes\n");
    const processResult json = Run_Kelvo({"--info=json", d1});
    const std::vector<jsonValue> objects = Json_Lines(json.out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["exposure_time"].number, 0.004);
    EXPECT_EQ(objects[0]["exposure_time_text"].text, "10/2500");
    EXPECT_FALSE(objects[0].Has("white_balance"));
    EXPECT_EQ(objects[0]["colour_matrix_reason"].text, "d1_family");
}

}  // namespace
