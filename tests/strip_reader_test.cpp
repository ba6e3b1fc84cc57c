// The strips of the uncompressed layouts read in pieces by several
// workers: the same image and the same warning for any number of them,
// from a stream and from the input file (which the workers read at once),
// with strips that end inside a piece, more strips than a piece takes,
// files cut at a piece's edge, and odd widths.

#include "nef/nefdata.h"
#include "run/input_file.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const incompleteWarning = "WARNING: NEF data is incomplete, missing samples are 0\n";

// Bytes of the file in one piece (the loader's unit of work): strips and
// cuts are placed around multiples of it.
const uint32_t pieceBytes = 48 * 2048;

struct loaded {
    nefImagePtr image;
    std::string err;
    std::vector<int16_t> Samples() const
    {
        return std::vector<int16_t>(image->data, image->data + size_t(image->width) * size_t(image->height));
    }
};

loaded Load_Stream(std::istream& stream, int workers)
{
    loaded result;
    ::testing::internal::CaptureStderr();
    result.image.reset(Load_NEF_Data(stream, {}, workers));
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

// The file's bytes loaded from a string stream (one read at a time) and
// from a file on disk through the input file (read by the workers at
// once); both must give `expected` and the warning or none.
void Expect_Loads(const std::string& bytes, int workers, const std::vector<int16_t>& expected, bool warns,
                  const std::string& label)
{
    SCOPED_TRACE(label + ", " + std::to_string(workers) + " workers");
    std::istringstream stream(bytes);
    loaded fromStream = Load_Stream(stream, workers);
    ASSERT_NE(fromStream.image, nullptr);
    EXPECT_EQ(fromStream.err, warns ? incompleteWarning : "");
    EXPECT_TRUE(fromStream.Samples() == expected) << "from a stream";

    static const std::string directory = Make_Temp_Dir();
    const std::string path = directory + "/strips.nef";
    std::ofstream(path, std::ios::binary) << bytes;
    inputFile file(path.c_str());
    loaded fromFile = Load_Stream(file, workers);
    ASSERT_NE(fromFile.image, nullptr);
    EXPECT_EQ(fromFile.err, warns ? incompleteWarning : "");
    EXPECT_TRUE(fromFile.Samples() == expected) << "from the input file";
}

const int workerCounts[] = {1, 2, 3, 8, 15};

// What the loader makes of samples of a file without levels: 12-bit
// values doubled; 14-bit values brought to 12 bits, s * 4095 / 16383
// rounded half up, then doubled; with the first row and column left out
// when the pattern starts red (RGGB), so that the image starts at blue.
std::vector<int16_t> Expected(const std::vector<uint16_t>& samples, uint32_t width, uint32_t height, uint32_t bits,
                              bool redFirst)
{
    const uint32_t skip = redFirst ? 1 : 0;
    std::vector<int16_t> out;
    for (uint32_t y = skip; y < height; ++y) {
        for (uint32_t x = skip; x < width; ++x) {
            uint32_t s = samples[size_t(y) * width + x];
            uint32_t v = bits == 12 ? s : (s * 8190 + 16383) / 32766;
            out.push_back(static_cast<int16_t>(2 * v));
        }
    }
    return out;
}

struct layoutCase {
    const char* name;
    nefLayout layout;
    uint32_t bits;
    uint32_t width;  // packed12le takes even widths only
};

const layoutCase layouts[] = {
    {"packed12", nefLayout::packed12, 12, 331}, {"words14", nefLayout::words14, 14, 331},
    {"padded12", nefLayout::padded12, 12, 331}, {"packed12le", nefLayout::packed12le, 12, 330},
    {"words12", nefLayout::words12, 12, 331},
};

nefFixture Layout_Fixture(const layoutCase& c, uint32_t height, bool redFirst)
{
    nefFixture fixture = Pattern_Fixture(c.width, height, tiffOrder::MM);
    fixture.layout = c.layout;
    if (redFirst)
        fixture.pattern = {0, 1, 1, 2};
    if (c.bits == 14)
        for (size_t i = 0; i < fixture.samples.size(); ++i)
            fixture.samples[i] = static_cast<uint16_t>(fixture.samples[i] * 4 + i % 4);
    return fixture;
}

// 700 rows of 331 samples are 3 to 5 pieces in every layout. The strips:
// one; 37 rows each (their ends fall inside pieces); 5000 (more than one
// piece takes, so pieces end at a strip count too).
TEST(stripReaderTest, EveryLayoutAndStripSplitGivesOneImageForAnyWorkers)
{
    for (const layoutCase& c : layouts) {
        for (bool redFirst : {false, true}) {
            for (int split = 0; split < 3; ++split) {
                nefFixture fixture = Layout_Fixture(c, 700, redFirst);
                fixture.strips = split == 2 ? 5000 : 1;
                fixture.rowsPerStrip = split == 1 ? 37 : 0;
                const std::string bytes = Build_NEF(fixture);
                const std::vector<int16_t> expected = Expected(fixture.samples, c.width, 700, c.bits, redFirst);
                const std::string label =
                    std::string(c.name) + (redFirst ? " RGGB" : " BGGR") + ", split " + std::to_string(split);
                for (int workers : workerCounts)
                    Expect_Loads(bytes, workers, expected, false, label);
            }
        }
    }
}

// A file whose one packed12 strip is cut: the samples of the whole 3-byte
// groups that arrived are kept, the rest are 0, and the warning comes
// once. Cuts at a piece's edge and a byte or two either side of it.
TEST(stripReaderTest, StripCutAtAPieceEdgeKeepsTheGroupsThatArrived)
{
    const uint32_t width = 331, height = 700;
    nefFixture fixture = Pattern_Fixture(width, height, tiffOrder::II);
    const std::string whole = Build_NEF(fixture);
    const std::string strip = Pack_12Bit(fixture.samples);
    ASSERT_EQ(whole.substr(whole.size() - strip.size()), strip) << "the strip ends the file";
    const size_t stripStart = whole.size() - strip.size();
    for (uint32_t kept : {pieceBytes - 2, pieceBytes - 1, pieceBytes, pieceBytes + 1, 2 * pieceBytes,
                          3 * pieceBytes + 2, uint32_t(strip.size()) - 1}) {
        std::vector<uint16_t> arrived = fixture.samples;
        // Each whole group of 3 bytes holds 2 samples.
        const size_t samples = std::min<size_t>(kept / 3 * 2, arrived.size());
        std::fill(arrived.begin() + static_cast<std::ptrdiff_t>(samples), arrived.end(), uint16_t{0});
        const std::string bytes = whole.substr(0, stripStart + kept);
        for (int workers : workerCounts)
            Expect_Loads(bytes, workers, Expected(arrived, width, height, 12, false), true,
                         "kept " + std::to_string(kept));
    }
}

// A stream that cannot tell its size (a seek to its end fails): the
// strips are read as far as their byte counts go, and what the stream
// does not hold is missing, as in a file that ends early.
class sizelessBuffer : public std::stringbuf {
public:
    explicit sizelessBuffer(const std::string& bytes) : std::stringbuf(bytes, std::ios::in) { }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override
    {
        if (direction == std::ios_base::end)
            return pos_type(off_type(-1));
        return std::stringbuf::seekoff(offset, direction, which);
    }
};

TEST(stripReaderTest, StreamOfUnknownSizeCutInsideAPiece)
{
    const uint32_t width = 331, height = 700;
    nefFixture fixture = Pattern_Fixture(width, height, tiffOrder::II);
    fixture.rowsPerStrip = 100;
    const std::string whole = Build_NEF(fixture);
    const std::string strip = Pack_12Bit(fixture.samples);
    ASSERT_EQ(whole.substr(whole.size() - strip.size()), strip) << "the strips end the file";
    const uint32_t kept = 2 * pieceBytes + 5;
    std::vector<uint16_t> arrived = fixture.samples;
    std::fill(arrived.begin() + kept / 3 * 2, arrived.end(), uint16_t{0});
    const std::string bytes = whole.substr(0, whole.size() - strip.size() + kept);
    for (int workers : workerCounts) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        sizelessBuffer buffer(bytes);
        std::istream stream(&buffer);
        loaded result = Load_Stream(stream, workers);
        ASSERT_NE(result.image, nullptr);
        EXPECT_EQ(result.err, incompleteWarning);
        EXPECT_TRUE(result.Samples() == Expected(arrived, width, height, 12, false));
    }
}

// The same through the sink: 14-bit words, red first, in strips of 64
// rows, the file cut at two pieces' worth of the strips' bytes. Every
// strip but the cut one arrives whole; the cut one keeps its whole words.
TEST(stripReaderTest, ScaledStripsCutAtAPieceEdge)
{
    const layoutCase words14{"words14", nefLayout::words14, 14, 331};
    nefFixture fixture = Layout_Fixture(words14, 700, true);
    fixture.rowsPerStrip = 64;
    nefBuild nef = Make_NEF(fixture);
    const std::string whole = nef.Build();
    uint64_t stripBytes = 0;
    for (uint32_t size : nef.stripSizes)
        stripBytes += size;
    ASSERT_EQ(stripBytes, 331u * 700u * 2u);
    const size_t stripStart = whole.size() - stripBytes;
    ASSERT_EQ(whole.substr(stripStart), Encode_Samples(nefLayout::words14, fixture.samples, 331, tiffOrder::MM))
        << "the strips end the file, one after the other";
    for (uint32_t kept : {2 * pieceBytes - 1, 2 * pieceBytes, 2 * pieceBytes + 3}) {
        std::vector<uint16_t> arrived = fixture.samples;
        std::fill(arrived.begin() + kept / 2, arrived.end(), uint16_t{0});
        const std::string bytes = whole.substr(0, stripStart + kept);
        for (int workers : workerCounts)
            Expect_Loads(bytes, workers, Expected(arrived, 331, 700, 14, true), true, "kept " + std::to_string(kept));
    }
}

// Strips that cover only the first 100 of 700 rows: the rest of the
// image, many pieces of it, is 0, and nothing is missing.
TEST(stripReaderTest, RowsBeyondTheLastStripAreZeroForAnyWorkers)
{
    const uint32_t width = 331, height = 700;
    nefFixture fixture = Pattern_Fixture(width, 100, tiffOrder::II);
    fixture.rowsPerStrip = 10;
    fixture.rawEntries = {Entry(tiffTag::ImageLength, tiffType::LONG, {height})};
    std::vector<uint16_t> samples = fixture.samples;
    samples.resize(size_t(width) * height, 0);
    const std::string bytes = Build_NEF(fixture);
    for (int workers : workerCounts)
        Expect_Loads(bytes, workers, Expected(samples, width, height, 12, false), false, "100 of 700 rows");
}

// A strip whose byte count runs far past the end of a small file, in a
// large picture: the samples it holds arrive, everything after it is 0,
// with the warning, and the workers share the zeros.
TEST(stripReaderTest, StripPastTheEndOfTheFileForAnyWorkers)
{
    nefFixture fixture = Pattern_Fixture(40, 10, tiffOrder::MM);
    nefBuild nef = Make_NEF(fixture);
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageWidth, tiffType::LONG, {2000}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::ImageLength, tiffType::LONG, {1000}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {0xFFFFFFFF}));
    std::vector<uint16_t> samples = fixture.samples;
    samples.resize(2000 * 1000, 0);
    for (int workers : workerCounts)
        Expect_Loads(nef.Build(), workers, Expected(samples, 2000, 1000, 12, false), true, "4 GB declared");
}

}  // namespace

namespace {

// The memory check is told the piece buffers the workers hold: one of a
// piece's bytes for each worker, but no more than there are pieces. A
// 331 x 700 packed12 strip of 347 550 bytes is 4 pieces of at most
// 98 304 bytes.
TEST(stripReaderTest, TheMemoryCheckCountsAPieceBufferPerWorker)
{
    const std::string bytes = Build_NEF(Pattern_Fixture(331, 700, tiffOrder::II));
    auto told = [&bytes](int workers) {
        uint64_t loaderBytes = 0;
        std::istringstream stream(bytes);
        nefImagePtr image(Load_NEF_Data(
            stream, [&loaderBytes](uint32_t, uint32_t, uint64_t b, int) { loaderBytes = b; }, workers));
        EXPECT_NE(image, nullptr);
        return loaderBytes;
    };
    const uint64_t one = told(1), two = told(2), four = told(4), eight = told(8), fifteen = told(15);
    EXPECT_GE(one, uint64_t{pieceBytes});
    EXPECT_GE(two, 2 * uint64_t{pieceBytes});
    EXPECT_GE(four, 4 * uint64_t{pieceBytes});
    // Each worker's share is the same, and beyond 4 workers no more.
    EXPECT_EQ(two - one, (four - one) / 3);
    EXPECT_EQ(eight, four);
    EXPECT_EQ(fifteen, four);
}

}  // namespace
