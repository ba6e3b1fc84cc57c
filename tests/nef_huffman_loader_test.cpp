// The Huffman-coded layout through the loader and the whole program: a
// compressed file converts exactly as the same raw values stored
// uncompressed, with the curve's white level; an early end keeps what
// arrived; the refusals come alone, with their lines.

#include "nef/huffman_raw.h"
#include "core/positional_source.h"
#include "nef/nefdata.h"
#include "run/input_file.h"
#include "tests/support/capture_stream.h"
#include "tests/support/huffman_nef.h"
#include "tests/support/maker_note_writer.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool Exists(const std::string& path) { return !Read_File(path).empty(); }

struct conversion {
    processResult result;
    std::string picture;
    bool wroteSomething = false;
};

conversion Convert(const std::string& nef)
{
    conversion run;
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/in.nef", nef);
    run.result = Run_Kelvo({"--hist=yes", "in.nef"}, dir);
    run.picture = Read_File(dir + "/nef.ppm");
    run.wroteSomething = Exists(dir + "/nef.ppm") || Exists(dir + "/histo.pgm");
    for (const char* name : {"/in.nef", "/nef.ppm", "/histo.pgm"})
        std::remove((dir + name).c_str());
    std::remove(dir.c_str());
    return run;
}

// Values of a picture: smooth ramps with noise, a clipped block, a black
// block and a checkerboard of extremes, within 0 ... top.
std::vector<uint16_t> Picture(uint32_t width, uint32_t height, uint32_t top)
{
    std::vector<uint16_t> values;
    uint32_t state = 17;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint32_t v = (x * 7 + y * 3) * top / (7 * width + 3 * height) + (state >> 26);
            if (x < 6 && y < 6)
                v = top;
            else if (x >= width - 6 && y < 6)
                v = 0;
            else if (y >= height - 4 && x < 8)
                v = (x + y) % 2 == 0 ? 0 : top;
            values.push_back(static_cast<uint16_t>(std::min(v, top)));
        }
    return values;
}

struct twinCase {
    const char* name;
    int bits;
    bool lossless;
    uint32_t splitRow;
    tiffOrder fileOrder;
    tiffOrder noteOrder;
    uint16_t tableTag;
    std::vector<uint8_t> pattern;
};

void PrintTo(const twinCase& c, std::ostream* out) { *out << c.name; }

// A lossy curve whose top is 2^bits - 1, so that its white level is that
// of the uncompressed twin: 257 points, point i = min(top, 2^bits / 256 * i
// * 3 / 4 + i * i / 22).
std::vector<uint16_t> Curve_Points(int bits)
{
    const uint32_t top = (1u << bits) - 1, step = (1u << bits) / 256;
    std::vector<uint16_t> points;
    for (uint32_t i = 0; i <= 256; ++i)
        points.push_back(static_cast<uint16_t>(std::min(top, step * i * 3 / 4 + i * i * step / 88)));
    return points;
}

// The stream value x through those points, worked out here.
uint16_t Through(const std::vector<uint16_t>& points, int bits, uint32_t x)
{
    const uint32_t step = (1u << bits) / 256, a = x / step, r = x % step;
    return static_cast<uint16_t>((points[a] * (step - r) + points[a + 1] * r) / step);
}

class compressedTwinTest : public ::testing::TestWithParam<twinCase> { };

// The compressed file and its twin carry the same maker note levels
// (black per colour, white balance) and pattern; the twin holds the
// decoded samples in the uncompressed layout of the same bits.
TEST_P(compressedTwinTest, ConvertsLikeTheSameValuesStoredUncompressed)
{
    const twinCase& c = GetParam();
    const uint32_t width = 64, height = 40, top = (1u << c.bits) - 1;
    const std::vector<tiffEntryPlan> levels = {
        White_Balance_Entry(3, 2, 5, 4),
        Black_Level_Entry(c.bits == 14 ? 600 : 256, 512, 520, c.bits == 14 ? 800 : 300)};

    huffmanNefPlan plan;
    plan.fixture.width = width;
    plan.fixture.height = height;
    plan.fixture.order = c.fileOrder;
    plan.fixture.pattern = c.pattern;
    plan.fixture.model = "NIKON D3X";
    plan.fixture.samples = Picture(width, height, top);
    plan.stream.bits = c.bits;
    plan.stream.lossless = c.lossless;
    plan.stream.splitRow = c.splitRow;
    for (uint16_t& seed : plan.stream.seeds)
        seed = static_cast<uint16_t>(top / 2);
    const byteOrder noteOrder = c.noteOrder == tiffOrder::MM ? byteOrder::bigEndian : byteOrder::littleEndian;
    const std::vector<uint16_t> points = Curve_Points(c.bits);
    if (!c.lossless)
        plan.table = Linearization_Table_Bytes(0x44, 0x20, plan.stream.seeds, points, noteOrder, true,
                                               static_cast<uint16_t>(c.splitRow));
    plan.tableTag = c.tableTag;
    plan.noteOrder = c.noteOrder;
    plan.noteEntries = levels;
    std::vector<uint16_t> coded;
    const std::string compressed = Build_Huffman_NEF(plan, &coded);

    nefFixture twin = plan.fixture;
    twin.layout = c.bits == 14 ? nefLayout::words14 : nefLayout::packed12;
    twin.samples.clear();
    for (uint16_t x : coded)
        twin.samples.push_back(c.lossless ? x : Through(points, c.bits, x));
    nefBuild uncompressed = Make_NEF(twin);
    makerNoteFixture note;
    note.order = c.noteOrder;
    note.directories = {levels};
    Add_Maker_Note(uncompressed.tiff, uncompressed.firstDirectory, note);

    const conversion run = Convert(compressed);
    const conversion expected = Convert(uncompressed.Build());
    ASSERT_EQ(expected.result.exitStatus, 0) << expected.result.err;
    EXPECT_EQ(run.result.exitStatus, expected.result.exitStatus);
    EXPECT_EQ(run.result.out, expected.result.out);
    EXPECT_EQ(run.result.err, expected.result.err);
    EXPECT_FALSE(run.picture.empty());
    EXPECT_TRUE(run.picture == expected.picture);
}

const std::vector<uint8_t> bggr = {2, 1, 1, 0}, rggb = {0, 1, 1, 2}, grbg = {1, 0, 2, 1};

INSTANTIATE_TEST_SUITE_P(
    Layouts, compressedTwinTest,
    ::testing::Values(twinCase{"Lossless14", 14, true, 0, tiffOrder::MM, tiffOrder::MM, 0x0096, bggr},
                      twinCase{"Lossless12", 12, true, 0, tiffOrder::MM, tiffOrder::MM, 0x0096, rggb},
                      twinCase{"Lossless14LittleEndian", 14, true, 0, tiffOrder::II, tiffOrder::II, 0x0096, grbg},
                      twinCase{"Lossy14CurveAndSplit", 14, false, 23, tiffOrder::MM, tiffOrder::MM, 0x0096, rggb},
                      twinCase{"Lossy12CurveInTag8c", 12, false, 0, tiffOrder::MM, tiffOrder::II, 0x008c, bggr}),
    [](const ::testing::TestParamInfo<twinCase>& info) { return std::string(info.param.name); });

// A compressed file of width x height lossless 14-bit values; `keep`
// bytes of its stream (all when 0).
struct truncatedFile {
    std::string bytes;
    std::vector<uint16_t> values;
    std::vector<uint64_t> endBits;  // where each value's bits end
    size_t streamBytes = 0;
};

truncatedFile Lossless_File(uint32_t width, uint32_t height, size_t keep)
{
    huffmanNefPlan plan;
    plan.fixture.width = width;
    plan.fixture.height = height;
    plan.fixture.samples = Picture(width, height, 16383);
    plan.stream.bits = 14;
    truncatedFile file;
    nefBuild nef = Make_Huffman_NEF(plan, &file.values);
    file.endBits = Huffman_End_Bits(file.values, width, height, plan.stream);
    file.streamBytes = nef.stripSizes[0];
    if (keep != 0)
        nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {int64_t(keep)}));
    file.bytes = nef.Build();
    return file;
}

TEST(huffmanLoaderTest, EarlyEndKeepsWhatArrivedAndWarnsOnce)
{
    // BGGR, 14 bits, no levels: a sample s is stored as 2 * round(s * 4095 / 16383).
    const uint32_t width = 32, height = 10;
    const truncatedFile whole = Lossless_File(width, height, 0);
    const truncatedFile cut = Lossless_File(width, height, whole.streamBytes / 2);
    capturedStreams streams;
    std::istringstream input(cut.bytes);
    std::unique_ptr<nefImageData> image(Load_NEF_Data(input));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(streams.err.str(), "WARNING: NEF data is incomplete, missing samples are 0\n");
    // The samples whose bits lie in the half that is there arrived, as
    // coded; from the first missing one on, all are 0.
    size_t kept = 0;
    while (kept < cut.endBits.size() && cut.endBits[kept] <= 8 * (whole.streamBytes / 2))
        ++kept;
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, cut.values.size());
    for (size_t i = 0; i < cut.values.size(); ++i) {
        const int64_t s = cut.values[i];
        const int16_t expected = i < kept ? static_cast<int16_t>(2 * ((s * 4095 * 2 + 16383) / (2 * 16383))) : 0;
        ASSERT_EQ(image->data[i], expected) << "sample " << i;
    }
    delete[] image->data;
}

// A stream of several pieces of 64 KiB, whole and cut inside one: the
// image and the warning are those of one worker, whatever the number.
TEST(huffmanLoaderTest, ManyWorkersLoadWhatOneLoads)
{
    const uint32_t width = 640, height = 400;
    const truncatedFile whole = Lossless_File(width, height, 0);
    ASSERT_GT(whole.streamBytes, 3u * 65536);
    for (size_t keep : {size_t{0}, whole.streamBytes / 2 + 7}) {
        const truncatedFile file = keep == 0 ? whole : Lossless_File(width, height, keep);
        std::vector<int16_t> first;
        for (int workers : {1, 2, 15}) {
            capturedStreams streams;
            std::istringstream input(file.bytes);
            std::unique_ptr<nefImageData> image(Load_NEF_Data(input, {}, workers));
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(streams.err.str(), keep == 0 ? "" : "WARNING: NEF data is incomplete, missing samples are 0\n");
            const std::vector<int16_t> samples(image->data, image->data + size_t{width} * height);
            delete[] image->data;
            if (workers == 1)
                first = samples;
            else
                EXPECT_EQ(samples, first) << workers << " workers, " << keep << " bytes kept";
        }
    }
}

// From the input file several workers read the stream in pieces of 1 MiB
// each: the samples are the values as coded, as from one worker.
TEST(huffmanLoaderTest, ManyWorkersReadTheInputFileInPieces)
{
    const uint32_t width = 2000, height = 1200;
    const truncatedFile file = Lossless_File(width, height, 0);
    ASSERT_GT(file.streamBytes, 2u << 20);
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/in.nef", file.bytes);
    for (int workers : {1, 4}) {
        capturedStreams streams;
        inputFile input((dir + "/in.nef").c_str());
        std::unique_ptr<nefImageData> image(Load_NEF_Data(input, {}, workers));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(streams.err.str(), "");
        // BGGR, 14 bits, no levels: a sample s is stored as 2 * round(s * 4095 / 16383).
        for (size_t i = 0; i < file.values.size(); ++i) {
            const int64_t s = file.values[i];
            ASSERT_EQ(image->data[i], static_cast<int16_t>(2 * ((s * 4095 * 2 + 16383) / (2 * 16383))))
                << workers << " workers, sample " << i;
        }
        delete[] image->data;
    }
    std::remove((dir + "/in.nef").c_str());
    std::remove(dir.c_str());
}

// A file that shrank after it was opened: it is still said to be as long
// as it was, but reads at any offset hand out only what lies before
// `holds`.
class shrunkFile : public std::istringstream, public positionalSource {
public:
    shrunkFile(const std::string& bytes, uint64_t holds) : std::istringstream(bytes), bytes(bytes), holds(holds) { }
    uint64_t Read_At(uint64_t offset, uint8_t* out, uint64_t count) const override
    {
        if (offset >= holds)
            return 0;
        const uint64_t n = std::min<uint64_t>(count, holds - offset);
        std::copy_n(bytes.data() + offset, n, out);
        return n;
    }

private:
    std::string bytes;
    uint64_t holds;
};

// Several workers read the stream as they decode it. When the file comes
// back short inside the stream, the stream ends where the file does, as
// when the stream is read whole before it is decoded: the image and the
// warning are those of a file whose strip ends there.
TEST(huffmanLoaderTest, AFileThatShrankEndsWhereItDoes)
{
    const uint32_t width = 2000, height = 1200;
    const truncatedFile whole = Lossless_File(width, height, 0);
    huffmanStreamPlan plan;
    plan.bits = 14;
    std::vector<uint16_t> values = whole.values;
    const size_t streamAt = whole.bytes.find(Encode_Huffman_Stream(values, width, height, plan));
    ASSERT_NE(streamAt, std::string::npos);
    ASSERT_GT(whole.streamBytes, 2u << 20);
    const size_t kept = whole.streamBytes / 2 + 12345;
    std::vector<int16_t> expected;
    {
        capturedStreams streams;
        std::istringstream input(Lossless_File(width, height, kept).bytes);
        std::unique_ptr<nefImageData> image(Load_NEF_Data(input, {}, 1));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(streams.err.str(), "WARNING: NEF data is incomplete, missing samples are 0\n");
        expected.assign(image->data, image->data + size_t{width} * height);
        delete[] image->data;
    }
    for (int workers : {2, 15}) {
        capturedStreams streams;
        shrunkFile input(whole.bytes, streamAt + kept);
        std::unique_ptr<nefImageData> image(Load_NEF_Data(input, {}, workers));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(streams.err.str(), "WARNING: NEF data is incomplete, missing samples are 0\n") << workers;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image->data)) << workers << " workers";
        delete[] image->data;
    }
}

// With several workers the decoder keeps a difference of 2 bytes for every
// sample beside the stream.
TEST(huffmanLoaderTest, WorkingBytesOfManyWorkersCountTheDifferences)
{
    nefRawDescription raw;
    raw.width = 6048;
    raw.height = 4032;
    raw.stripOffsets = {1000};
    raw.stripByteCounts = {36000000};
    raw.bits = 14;
    raw.linearization.whiteLevel = 16383;
    const uint64_t one = Huffman_Working_Bytes(raw, -1, 1);
    const uint64_t many = Huffman_Working_Bytes(raw, -1, 15);
    // Room for twice the average density, 2 bytes a difference.
    EXPECT_GE(many, one + 4u * 6048 * 4032);
    // Not much more: an eighth of the samples the join may decode itself,
    // and per piece (8 for each of 15 workers) its recorded starts (16 KiB),
    // the codes before its meeting point (8 KiB) and blocks begun: under
    // 128 KiB.
    EXPECT_LT(many, one + 4u * 6048 * 4032 + 2u * 6048 * 4032 / 8 + 120u * 128 * 1024);
}

TEST(huffmanLoaderTest, WorkingBytesCountTheStreamARowAndTheScalingTables)
{
    // Strips of 700 and 300 bytes from offset 100; 100 samples a row.
    nefRawDescription raw;
    raw.layout = rawLayout::huffman;
    raw.width = 100;
    raw.stripOffsets = {100};
    raw.stripByteCounts = {700, 300};
    raw.bits = 14;
    raw.linearization.whiteLevel = 15520;
    // The whole stream and one byte more, 2 bytes a sample of a row, four
    // tables of 16384 entries of 2 bytes (to 16383, above 15520).
    EXPECT_EQ(Huffman_Working_Bytes(raw, -1), 1001u + 200u + 4 * 2 * 16384u);
    // A file of 800 bytes holds 700 of the stream.
    EXPECT_EQ(Huffman_Working_Bytes(raw, 800), 701u + 200u + 4 * 2 * 16384u);
    EXPECT_EQ(Huffman_Working_Bytes(raw, 50), 1u + 200u + 4 * 2 * 16384u);
    // A curve above 2^bits - 1 makes the tables reach its top; the curve
    // itself takes 2 bytes a value.
    raw.bits = 12;
    raw.linearization.whiteLevel = 60000;
    raw.linearization.curve.assign(4096, 60000);
    EXPECT_EQ(Huffman_Working_Bytes(raw, -1), 1001u + 200u + 4 * 2 * 60001u + 2 * 4096u);
}

TEST(huffmanLoaderTest, TheMemoryCheckIsToldTheDecodersBytes)
{
    const truncatedFile file = Lossless_File(32, 10, 0);
    uint64_t told = 0;
    std::istringstream input(file.bytes);
    std::unique_ptr<nefImageData> image(
        Load_NEF_Data(input, [&told](uint32_t, uint32_t, uint64_t loaderBytes, int) { told = loaderBytes; }));
    ASSERT_NE(image, nullptr);
    delete[] image->data;
    // Besides, the maker note's 12 bytes of a lossless table.
    EXPECT_EQ(told, file.streamBytes + 1 + 2 * 32 + 4 * 2 * 16384u + 12);
}

struct refusalCase {
    const char* name;
    std::string file;
    const char* line;
};

void PrintTo(const refusalCase& c, std::ostream* out) { *out << c.name; }

class huffmanRefusalTest : public ::testing::TestWithParam<refusalCase> { };

TEST_P(huffmanRefusalTest, EndsWithItsLineAloneAndWritesNothing)
{
    const conversion run = Convert(GetParam().file);
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, std::string("Reading NEF Data\n") + GetParam().line + "\n");
    EXPECT_FALSE(run.wroteSomething);
}

// The plan of a small lossless file, to be spoilt.
huffmanNefPlan Small_Plan()
{
    huffmanNefPlan plan;
    plan.fixture.width = 16;
    plan.fixture.height = 8;
    plan.fixture.samples = Picture(16, 8, 16383);
    plan.stream.bits = 14;
    return plan;
}

std::string High_Efficiency(bool withTable)
{
    huffmanNefPlan plan = Small_Plan();
    nefBuild nef = Make_Huffman_NEF(plan);
    const int blob = nef.tiff.Add_Blob(std::string("\xff\x10\xff\x50\x00\x00\x00\x01", 8) + std::string(200, '\x55'));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(blob)}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {208}));
    if (!withTable)
        nef.tiff.Remove_Entry(nef.firstDirectory, tiffTag::ExifIFD);
    return nef.Build();
}

std::string With_Table(const std::string& table)
{
    huffmanNefPlan plan = Small_Plan();
    plan.table = table;
    return Build_Huffman_NEF(plan);
}

std::string Damaged_Maker_Note()
{
    // The maker note's embedded header spoilt: "MX" for "MM".
    huffmanNefPlan plan = Small_Plan();
    nefBuild nef = Make_Huffman_NEF(plan);
    std::string bytes = nef.Build();
    const size_t header = bytes.find(std::string("Nikon\0\x02", 7));
    bytes[header + 11] = 'X';
    return bytes;
}

std::vector<refusalCase> Refusals()
{
    const uint16_t seeds[4] = {0, 0, 0, 0};
    const std::vector<uint16_t> points(257, 100);
    const char* const unreadable = "Unreadable NEF linearization table";
    return {
        {"HighEfficiency", High_Efficiency(true), "Unsupported NEF compression 34713 (high efficiency)"},
        {"HighEfficiencyWithoutMakerNote", High_Efficiency(false),
         "Unsupported NEF compression 34713 (high efficiency)"},
        {"DamagedMakerNote", Damaged_Maker_Note(), unreadable},
        {"NoTable", With_Table(std::string("\x46", 1)), unreadable},
        {"Version4440", With_Table(Linearization_Table_Bytes(0x44, 0x40, seeds, points, byteOrder::bigEndian, true, 0)),
         unreadable},
        {"CurveOfFourPoints",
         With_Table(Linearization_Table_Bytes(0x44, 0x20, seeds, {1, 2, 3, 4}, byteOrder::bigEndian, true, 0)),
         unreadable},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, huffmanRefusalTest, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<refusalCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
