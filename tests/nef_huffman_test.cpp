// The Huffman NEF decompressor: the worked example byte for byte, the
// shared samples against their decoded values, round trips through the
// tests' encoder, the split row, clamping, early ends and refusals.

#include "decompress/linearization_table.h"
#include "decompress/nef_huffman.h"
#include "tests/support/huffman_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Borrows the string's storage, so the pointer holds only while that string lives unchanged. The
// callers pass it straight into a call that finishes before the string goes.
const uint8_t* Bytes_Of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The default order suits the tables built in these tests; the shared samples pass the order of
// their own maker note.
linearizationTable Table_Of(const std::string& bytes, int bits, byteOrder order = byteOrder::bigEndian)
{
    return Read_Linearization_Table(Bytes_Of(bytes), bytes.size(), order, bits);
}

struct decoded {
    std::vector<uint16_t> samples;
    huffmanOutcome outcome;
};

// Decodes into a buffer filled with a marker first, so that every sample
// the decompressor leaves alone shows.
decoded Decode(const std::string& stream, uint32_t width, uint32_t height, int bits, const linearizationTable& table)
{
    decoded d;
    // 0xBEEF is 48879, above 16383, so it can pass neither for a decoded sample nor for the zero
    // given to a missing one. The cast makes the product size_t before it is formed, so large
    // dimensions do not wrap in 32 bits.
    d.samples.assign(static_cast<size_t>(width) * height, 0xBEEF);
    d.outcome = Decompress_NEF_Huffman(Bytes_Of(stream), stream.size(), width, height, bits, table, d.samples.data());
    return d;
}

// Seeds 8192, 8192, 8000, 8000; 4 x 2 values; each code and its extra
// bits written out: 111110 | 1100 1000 | 111101 01 | 00 0011011 | 111110 |
// 1111110 1 | 111110 | 11111110 0000011010010, then zero padding.
const uint16_t exampleSeeds[4] = {8192, 8192, 8000, 8000};
// Each value is coded as its difference from the one two columns back; the first two of row 0
// start from seeds 0 and 1, those of row 1 from seeds 2 and 3. That gives 0, 8, -2, -100, then 0,
// 1, 0, -7981. A negative difference of n bits is stored with 2^n - 1 added: -100 + 127 = 27,
// which is 0011011 in 7 bits.
const std::vector<uint16_t> exampleValues = {8192, 8200, 8190, 8100, 8000, 8001, 8000, 20};
// The length is given because the last byte is zero: built from the bare literal, the string would
// stop before it and hold 9 bytes.
const std::string exampleStream = std::string("\xfb\x23\xd4\x37\xf7\xef\xdf\xc0\xd2\x00", 10);

TEST(nefHuffmanTest, WorkedExampleDecodes)
{
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, exampleSeeds, {}, byteOrder::bigEndian), 14);
    const decoded d = Decode(exampleStream, 4, 2, 14, table);
    EXPECT_EQ(d.samples, exampleValues);
    EXPECT_TRUE(d.outcome.complete);
    EXPECT_EQ(d.outcome.decoded, 8u);
}

TEST(nefHuffmanTest, WorkedExampleEncodes)
{
    // A copy, because the encoder writes back into its argument the values that its stream really
    // codes. The last check shows that here it changed none.
    std::vector<uint16_t> values = exampleValues;
    huffmanStreamPlan plan;
    plan.bits = 14;
    plan.lossless = true;
    std::copy(exampleSeeds, exampleSeeds + 4, plan.seeds);
    // The codes take 72 bits, 9 whole bytes; the example ends with one
    // more byte of padding.
    EXPECT_EQ(Encode_Huffman_Stream(values, 4, 2, plan) + '\0', exampleStream);
    EXPECT_EQ(values, exampleValues);
}

// ---------------------------------------------------------------------------
// The shared samples, read with a small walker of their own (TIFF header,
// directories, the raw sub-directory, the maker note's table) and their
// .npy values.

struct sampleFile {
    std::vector<uint8_t> bytes;
    // The order of the file's own directories. The maker note has its own, which is why Get takes
    // the order as an argument and does not read this field.
    bool bigEndian = true;

    // Puts together an unsigned number of up to 4 bytes. The bytes 01 4a give 0x014a = 330 when be
    // is set and 0x4a01 otherwise. A read past the end throws, so a cut sample file fails its test
    // instead of giving a wrong number.
    uint32_t Get(size_t offset, int width, bool be) const
    {
        if (offset + width > bytes.size())
            throw std::runtime_error("sample read outside the file");
        uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= uint32_t{bytes[offset + i]} << (be ? 8 * (width - 1 - i) : 8 * i);
        return value;
    }
};

struct sampleEntry {
    uint16_t type;
    uint32_t count;
    size_t data;  // file position of the values
};

// Offsets in a directory count from base: 0 for the file itself, the embedded header's position
// for the maker note. Both the directory and its out-of-line values are found through it, while
// the data positions returned are positions in the whole file.
std::map<uint16_t, sampleEntry> Directory_At(const sampleFile& f, size_t base, size_t offset, bool be)
{
    // Bytes per value, indexed by the TIFF type code; the caller treats codes from 13 on as one
    // byte wide.
    static const int typeWidth[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    std::map<uint16_t, sampleEntry> entries;
    const uint32_t count = f.Get(base + offset, 2, be);
    for (uint32_t i = 0; i < count; ++i) {
        // A directory is a 2-byte count followed by entries of 12 bytes: tag at 0, type at 2,
        // count at 4, and at 8 the values or their offset.
        const size_t at = base + offset + 2 + 12 * i;
        sampleEntry e{static_cast<uint16_t>(f.Get(at + 2, 2, be)), f.Get(at + 4, 4, be), at + 8};
        // Computed in 64 bits, since a 32-bit count times 8 could wrap and make a long value look
        // as if it fitted in the entry.
        const uint64_t size = uint64_t{e.count} * (e.type < 13 ? typeWidth[e.type] : 1);
        // Values of up to 4 bytes stand in the entry itself, so two SHORTs stay at + 8, while
        // three SHORTs (6 bytes) lie elsewhere and the field holds their offset.
        if (size > 4)
            e.data = base + f.Get(at + 8, 4, be);
        entries[static_cast<uint16_t>(f.Get(at, 2, be))] = e;
    }
    return entries;
}

// Reads type 3 as 2 bytes and anything else as 4, so it suits SHORT and LONG entries only. The
// index is not compared with the entry's count; callers keep it below that.
uint32_t Value(const sampleFile& f, const sampleEntry& e, uint32_t i, bool be)
{
    return e.type == 3 ? f.Get(e.data + 2 * i, 2, be) : f.Get(e.data + 4 * i, 4, be);
}

struct sampleContents {
    uint32_t width = 0, height = 0;
    int bits = 0;
    std::string stream;
    std::string table;
    byteOrder tableOrder = byteOrder::bigEndian;
};

// Goes from the first directory to the raw sub-directory for size and stream, then through the
// Exif directory to the maker note for the table. Required tags are fetched with at(), so a
// missing one throws and fails the test.
sampleContents Read_Sample(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    sampleFile f;
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    f.bigEndian = f.bytes.at(0) == 'M';
    const bool be = f.bigEndian;
    auto first = Directory_At(f, 0, f.Get(4, 4, be), be);

    sampleContents s;
    const sampleEntry& sub = first.at(330);
    // A file can have several sub-directories, such as previews. The raw one is recognised by its
    // photometric interpretation (tag 262) being 32803, a colour filter array; the search ends at
    // the first match.
    for (uint32_t i = 0; i < sub.count; ++i) {
        auto raw = Directory_At(f, 0, Value(f, sub, i, be), be);
        if (raw.count(262) == 0 || Value(f, raw.at(262), 0, be) != 32803)
            continue;
        s.width = Value(f, raw.at(256), 0, be);
        s.height = Value(f, raw.at(257), 0, be);
        s.bits = static_cast<int>(Value(f, raw.at(258), 0, be));
        // The strips are read as one run: the offset of the first, then the sum of all byte
        // counts.
        const size_t offset = Value(f, raw.at(273), 0, be);
        size_t size = 0;
        for (uint32_t k = 0; k < raw.at(279).count; ++k)
            size += Value(f, raw.at(279), k, be);
        s.stream.assign(reinterpret_cast<const char*>(f.bytes.data()) + offset, size);
        break;
    }

    auto exif = Directory_At(f, 0, Value(f, first.at(34665), 0, be), be);
    const size_t note = exif.at(37500).data;
    // "Nikon\0", version, two zero bytes, then a TIFF header.
    const size_t header = note + 10;
    // The note's header states its own byte order, which need not be the file's, and the offsets
    // after it count from that header; hence the new base and order for this directory.
    const bool noteBe = f.bytes.at(header) == 'M';
    auto entries = Directory_At(f, header, f.Get(header + 4, 4, noteBe), noteBe);
    // The table is under tag 0x0096 or, failing that, under 0x008c. With neither, at() throws. Its
    // count is used as a size in bytes.
    const sampleEntry& table = entries.count(0x0096) ? entries.at(0x0096) : entries.at(0x008c);
    s.table.assign(reinterpret_cast<const char*>(f.bytes.data()) + table.data, table.count);
    s.tableOrder = noteBe ? byteOrder::bigEndian : byteOrder::littleEndian;
    return s;
}

// NumPy's format: magic, version 1.0, a 16-bit little-endian header size,
// the header text; then the little-endian uint16 values.
std::vector<uint16_t> Read_Npy(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The comparison starts at index 1 because the magic opens with a byte that is not text. Ten
    // bytes are the least that hold the magic, the version and the header size.
    if (bytes.size() < 10 || bytes.compare(1, 5, "NUMPY") != 0)
        throw std::runtime_error("not a .npy file: " + path);
    // The bytes go through uint8_t because char may be signed: a size byte of 0x80 or more would
    // otherwise extend its sign over the whole result.
    const size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<size_t>(static_cast<uint8_t>(bytes[9])) << 8;
    if (bytes.find("'<u2'") == std::string::npos)
        throw std::runtime_error("not little-endian uint16: " + path);
    // The number of values comes from the bytes left after the header; the shape in the header
    // text is not read. The caller compares this number with the decoded one.
    std::vector<uint16_t> values((bytes.size() - 10 - header) / 2);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[10 + header + 2 * i]) |
                                          static_cast<uint8_t>(bytes[10 + header + 2 * i + 1]) << 8);
    return values;
}

struct sampleCase {
    const char* name;
    uint32_t whiteLevel;  // the largest value the data can decode to
};

// The names serve both as file names and as test names, so they keep to letters, digits and
// underscores. Lossy files can have a white level below 2^bits - 1, as the top of their curve sets
// it.
const sampleCase compressedSamples[] = {
    {"d100_lossy1", 4095},          {"d3x_lossless12", 4095},     {"d3x_lossless14", 16383},
    {"d3x_lossy12", 3880},          {"d3x_lossy12_split", 3880},  {"d3x_lossy12_tag8c", 3900},
    {"d3x_lossy14", 15520},         {"d3x_lossy14_split", 15520}, {"d850_lossless14_ii", 16383},
    {"d850_lossless14_v58", 16383},
};

class sharedSampleTest : public ::testing::TestWithParam<sampleCase> { };

TEST_P(sharedSampleTest, DecodesToTheSampleValues)
{
    const std::string base = std::string(KELVO_SHARED_DIR) + "/nef-layouts/samples/" + GetParam().name;
    // The samples lie outside the tests' own sources, so a missing file skips the case instead of
    // failing it.
    if (!std::ifstream(base + ".nef").good())
        GTEST_SKIP() << "no shared samples at " << KELVO_SHARED_DIR;
    const sampleContents s = Read_Sample(base + ".nef");
    const std::vector<uint16_t> expected = Read_Npy(base + ".npy");
    const linearizationTable table = Table_Of(s.table, s.bits, s.tableOrder);
    EXPECT_EQ(table.whiteLevel, GetParam().whiteLevel);
    const decoded d = Decode(s.stream, s.width, s.height, s.bits, table);
    EXPECT_TRUE(d.outcome.complete);
    // Stops here on a mismatch, as the loop below indexes both vectors by the expected size.
    ASSERT_EQ(d.samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(d.samples[i], expected[i]) << "row " << i / s.width << " column " << i % s.width;
}

INSTANTIATE_TEST_SUITE_P(Compressed, sharedSampleTest, ::testing::ValuesIn(compressedSamples),
                         [](const ::testing::TestParamInfo<sampleCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Round trips through the tests' encoder.

std::vector<uint16_t> Noise_Image(uint32_t width, uint32_t height, uint32_t maximum, uint32_t seed)
{
    // The same seed gives the same picture, so a failure can be repeated. All values lie within 0
    // to maximum: the slope plus noise is cut there, and the jumps are taken modulo maximum + 1.
    std::vector<uint16_t> values(static_cast<size_t>(width) * height);
    uint32_t state = seed;
    for (size_t i = 0; i < values.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // A slope with noise, and now and then a jump across the range.
        const uint32_t base = static_cast<uint32_t>((i % width) * maximum / width);
        const uint32_t noise = (state >> 8) % 64;
        // A jump comes when the top four bits of the state are all zero, about one sample in 16.
        // The jumps bring out the long difference codes, which the slope with noise of 0 to 63
        // would seldom need.
        values[i] =
            static_cast<uint16_t>((state >> 28) == 0 ? (state >> 4) % (maximum + 1) : std::min(maximum, base + noise));
    }
    return values;
}

struct roundTripCase {
    const char* name;
    int bits;
    uint32_t width, height;
};

class losslessRoundTripTest : public ::testing::TestWithParam<roundTripCase> { };

TEST_P(losslessRoundTripTest, DecodesWhatWasEncoded)
{
    const roundTripCase& c = GetParam();
    const uint32_t maximum = (1u << c.bits) - 1;
    std::vector<uint16_t> values = Noise_Image(c.width, c.height, maximum, c.width * 7 + c.height);
    const std::vector<uint16_t> original = values;
    huffmanStreamPlan plan;
    // The lossless flag keeps its default here, which has to agree with the lossless table built
    // below.
    plan.bits = c.bits;
    // Seeds at both ends of the range and in its middle make the first differences of a row large,
    // in either direction.
    plan.seeds[0] = 1;
    plan.seeds[1] = static_cast<uint16_t>(maximum);
    plan.seeds[2] = static_cast<uint16_t>(maximum / 2);
    plan.seeds[3] = 0;
    const std::string stream = Encode_Huffman_Stream(values, c.width, c.height, plan);
    ASSERT_EQ(values, original);  // every lossless difference is reachable
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, plan.seeds, {}, byteOrder::bigEndian), c.bits);
    const decoded d = Decode(stream, c.width, c.height, c.bits, table);
    EXPECT_TRUE(d.outcome.complete);
    EXPECT_EQ(d.samples, original);
}

// At width 2 both samples of a row are first of their column parity, so none is predicted from
// within its row. The 900 rows of the tall case exercise the predictions from row to row instead.
INSTANTIATE_TEST_SUITE_P(Sizes, losslessRoundTripTest,
                         ::testing::Values(roundTripCase{"Bits12Small", 12, 6, 5},
                                           roundTripCase{"Bits14Small", 14, 2, 3},
                                           roundTripCase{"Bits12Wide", 12, 1000, 40},
                                           roundTripCase{"Bits14Wide", 14, 1000, 40},
                                           roundTripCase{"Bits14Tall", 14, 8, 900}),
                         [](const ::testing::TestParamInfo<roundTripCase>& info) { return info.param.name; });

// A curve of 257 points 64 apart for 14 bits, point i = 60 i.
std::vector<uint16_t> Curve_Points()
{
    // 256 intervals of 64 cover the 16384 values of 14 bits, and one more point closes the last
    // interval. The curve ends at 60 * 256 = 15360.
    std::vector<uint16_t> points(257);
    for (int i = 0; i < 257; ++i)
        points[i] = static_cast<uint16_t>(60 * i);
    return points;
}

// Stream value x through that curve, worked out here: points 64 apart,
// interpolated and rounded down.
uint16_t Through_Curve(uint32_t x)
{
    // For x = 100, a = 1 and r = 36: (60 * 28 + 120 * 36) / 64 = 6000 / 64, which rounds down to
    // 93. The largest x, 16383, gives a = 255, so a + 1 is still a point of the curve.
    const uint32_t a = x / 64, r = x % 64;
    return static_cast<uint16_t>((60 * a * (64 - r) + 60 * (a + 1) * r) / 64);
}

TEST(nefHuffmanTest, LossyCurveAndSplitRow)
{
    const uint32_t width = 300, height = 30, split = 11;
    for (uint32_t splitRow : {0u, split}) {
        std::vector<uint16_t> values = Noise_Image(width, height, 16383, 99);
        huffmanStreamPlan plan;
        plan.bits = 14;
        plan.lossless = false;
        plan.splitRow = splitRow;
        const std::vector<uint16_t> original = values;
        // From here on, values holds what the stream codes, which after a split may differ from
        // the picture. The decoder is therefore checked against values, and original serves only
        // to tell where the encoder had to give way.
        const std::string stream = Encode_Huffman_Stream(values, width, height, plan);
        // The table must repeat the plan's seeds and split row: the decoder learns both from it,
        // not from the stream.
        const linearizationTable table =
            Table_Of(Linearization_Table_Bytes(0x44, 0x20, plan.seeds, Curve_Points(), byteOrder::bigEndian, true,
                                               static_cast<uint16_t>(splitRow)),
                     14);
        const decoded d = Decode(stream, width, height, 14, table);
        EXPECT_TRUE(d.outcome.complete);
        size_t changed = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(d.samples[i], Through_Curve(values[i])) << "sample " << i;
            changed += values[i] != original[i];
            // Before the split every difference is reachable.
            if (i < split * width) {
                ASSERT_EQ(values[i], original[i]);
            }
        }
        // After the split the code quantises the jumps.
        EXPECT_EQ(changed > 0, splitRow != 0);
    }
}

TEST(nefHuffmanTest, SplitAtOrBeyondTheLastRowIsNoSplit)
{
    // With the after-split code from row 2, the stream would be read with
    // a different code there; a split at 4 or beyond of 4 rows is none.
    const uint32_t width = 10, height = 4;
    std::vector<uint16_t> values = Noise_Image(width, height, 4095, 5);
    huffmanStreamPlan plan;
    plan.bits = 12;
    plan.lossless = false;
    const std::string stream = Encode_Huffman_Stream(values, width, height, plan);
    // Point i is i, so the curve changes nothing and the decoded samples can be compared directly
    // with the coded values.
    std::vector<uint16_t> identity(4097);
    for (size_t i = 0; i < identity.size(); ++i)
        identity[i] = static_cast<uint16_t>(i);
    for (uint16_t splitRow : {0, 4, 5, 65535}) {
        const linearizationTable table =
            Table_Of(Linearization_Table_Bytes(0x44, 0x20, plan.seeds, identity, byteOrder::bigEndian), 12);
        // The split row is set on a copy of the table already read, so the test reaches the
        // decompressor's own treatment of each number, whatever the table reader would make of it.
        linearizationTable withSplit = table;
        withSplit.splitRow = splitRow;
        const decoded d = Decode(stream, width, height, 12, withSplit);
        EXPECT_EQ(d.samples, values) << "split " << splitRow;
    }
}

// ---------------------------------------------------------------------------
// Hostile streams.

// A stream of symbols and extra bits written one by one.
std::string Symbols(nefCodeTable code, const std::vector<std::pair<uint8_t, uint32_t>>& symbols)
{
    const huffmanDifferenceCoder coder(code);
    huffmanBitWriter out;
    for (const auto& s : symbols)
        coder.Put_Symbol(s.first, s.second, out);
    return out.Bytes();
}

TEST(nefHuffmanTest, ValuesOutsideTheRangeAreClamped)
{
    // 14-bit lossless, seeds 16000, 100, 0, 0. Row 0: 16000 + 16383 is
    // 32383 (clamped to 16383), 100 - 16383 is -16283 (clamped to 0),
    // then 32383 + 16383 wraps past 32767 to a negative number (0), and
    // -16283 + 1 stays negative (0). Row 1: 0 + 16383, 0 - 1 (clamped).
    const uint16_t seeds[4] = {16000, 100, 0, 0};
    const std::string stream = Symbols(
        nefCodeTable::lossless14, {{14, 0x3fff}, {14, 0}, {14, 0x3fff}, {1, 1}, {14, 0x3fff}, {1, 0}, {0, 0}, {0, 0}});
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, seeds, {}, byteOrder::bigEndian), 14);
    const decoded d = Decode(stream, 4, 2, 14, table);
    // The limits apply to the samples handed out, not to the running prediction. Had 16383 been
    // carried on in place of 32383, the third sample would be 16383 + 16383 = 32766 and come out
    // as 16383 instead of 0; the fourth would be 0 + 1 = 1.
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{16383, 0, 0, 0, 16383, 0, 16383, 0}));
    EXPECT_TRUE(d.outcome.complete);
}

TEST(nefHuffmanTest, TwelveBitLosslessValuesStayWithinTwelveBits)
{
    // 4000 + 200 = 4200 is clamped to 4095; 10 - 20 to 0.
    const uint16_t seeds[4] = {4000, 10, 0, 0};
    const std::string stream = Symbols(nefCodeTable::lossless12, {{8, 200}, {5, 11}});
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, seeds, {}, byteOrder::bigEndian), 12);
    const decoded d = Decode(stream, 2, 1, 12, table);
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{4095, 0}));
}

TEST(nefHuffmanTest, ValuesBeyondATableAreClampedToItsLastEntry)
{
    // A 5-value table; stream values 2, 4, 5 and 3000 give curve[2],
    // curve[4], then curve[4] for both values beyond it.
    const uint16_t seeds[4] = {2, 4, 0, 0};
    const std::vector<uint16_t> curve = {11, 22, 33, 44, 55};
    // The seeds give the first two values, 2 and 4, with differences of 0. Then 2 + 3 = 5 is just
    // past the last index, and 4 + 2996 = 3000 far past it.
    const std::string stream = Symbols(nefCodeTable::lossy12, {{0, 0}, {0, 0}, {2, 3}, {12, 2996}});
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x44, 0x10, seeds, curve, byteOrder::bigEndian), 12);
    const decoded d = Decode(stream, 4, 1, 12, table);
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{33, 55, 55, 55}));
}

// Sample i lies inside a stream of n bytes when its last bit does (where
// the bits end: from the encoder's costs of each difference).
TEST(nefHuffmanTest, EarlyEndKeepsTheSamplesWhoseBitsAreInside)
{
    const uint32_t width = 6, height = 5;
    std::vector<uint16_t> values = Noise_Image(width, height, 16383, 3);
    huffmanStreamPlan plan;
    plan.seeds[0] = plan.seeds[1] = plan.seeds[2] = plan.seeds[3] = 8000;
    const std::string stream = Encode_Huffman_Stream(values, width, height, plan);
    const std::vector<uint64_t> endBit = Huffman_End_Bits(values, width, height, plan);
    const uint64_t bits = endBit.back();
    // Ties the computed bit positions to the real stream: its length is the last end bit rounded
    // up to whole bytes. The prefixes below rest on those positions.
    ASSERT_EQ((bits + 7) / 8, stream.size());

    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, plan.seeds, {}, byteOrder::bigEndian), 14);
    // Tries each possible cut, from no bytes to the whole stream. Samples past the cut must be 0
    // and not the marker, so the decoder has to write them too.
    for (size_t n = 0; n <= stream.size(); ++n) {
        size_t inside = 0;
        while (inside < endBit.size() && endBit[inside] <= 8 * n)
            ++inside;
        const decoded d = Decode(stream.substr(0, n), width, height, 14, table);
        EXPECT_EQ(d.outcome.decoded, inside) << n << " bytes";
        EXPECT_EQ(d.outcome.complete, inside == values.size()) << n << " bytes";
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(d.samples[i], i < inside ? values[i] : 0) << n << " bytes, sample " << i;
    }
}

TEST(nefHuffmanTest, TinyStreamForALargeImageStopsAtItsEnd)
{
    // 2048 x 2048 declared, 3 bytes given: a few samples, then zeros.
    const uint32_t width = 2048, height = 2048;
    const uint16_t seeds[4] = {5, 5, 5, 5};
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, seeds, {}, byteOrder::bigEndian), 12);
    // Symbol 0 of the 12-bit lossless code is 11110: 4 whole ones in 3 bytes.
    const std::string stream = Symbols(nefCodeTable::lossless12, {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    ASSERT_EQ(stream.size(), 3u);
    const decoded d = Decode(stream, width, height, 12, table);
    EXPECT_FALSE(d.outcome.complete);
    EXPECT_EQ(d.outcome.decoded, 4u);
    for (size_t i = 0; i < d.samples.size(); ++i)
        ASSERT_EQ(d.samples[i], i < 4 ? 5 : 0) << i;
}

TEST(nefHuffmanTest, EmptyImagesAndEmptyStreams)
{
    const uint16_t seeds[4] = {1, 2, 3, 4};
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, seeds, {}, byteOrder::bigEndian), 14);
    // With no samples to decode, nothing is missing, so an empty stream counts as complete. Once
    // there are samples, as in the 2 x 2 case, it does not.
    EXPECT_TRUE(Decode("", 0, 0, 14, table).outcome.complete);
    EXPECT_TRUE(Decode("", 0, 9, 14, table).outcome.complete);
    EXPECT_TRUE(Decode("", 8, 0, 14, table).outcome.complete);
    const decoded d = Decode("", 2, 2, 14, table);
    EXPECT_FALSE(d.outcome.complete);
    EXPECT_EQ(d.outcome.decoded, 0u);
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{0, 0, 0, 0}));
}

// Rows handed over one at a time into a buffer of one row.
class rowRecorder : public huffmanRowTarget {
public:
    explicit rowRecorder(uint32_t width) : line(width, 0xBEEF) { }
    uint16_t* Row(uint32_t row) override
    {
        asked.push_back(row);
        return line.data();
    }
    void Row_Done(uint32_t row) override
    {
        done.push_back(row);
        samples.insert(samples.end(), line.begin(), line.end());
    }

    // The samples of the finished rows in the order handed over; line is the buffer being filled.
    std::vector<uint16_t> line, samples;
    // Row numbers as requested and as finished, kept apart so that a row asked for but never
    // handed over would show.
    std::vector<uint32_t> asked, done;
};

TEST(nefHuffmanTest, RowsGoToTheTargetOneByOne)
{
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, exampleSeeds, {}, byteOrder::bigEndian), 14);
    rowRecorder rows(4);
    const huffmanOutcome outcome =
        Decompress_NEF_Huffman(Bytes_Of(exampleStream), exampleStream.size(), 4, 2, 14, table, rows);
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(rows.asked, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(rows.done, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(rows.samples, exampleValues);
}

TEST(nefHuffmanTest, AnImageOfNoWidthAsksForNoRow)
{
    // Rows of no samples: nothing to decode, however many rows (a file
    // may declare 2^31 - 1 of them).
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, exampleSeeds, {}, byteOrder::bigEndian), 14);
    rowRecorder rows(0);
    const huffmanOutcome outcome =
        Decompress_NEF_Huffman(Bytes_Of(exampleStream), exampleStream.size(), 0, 1000, 14, table, rows);
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.decoded, 0u);
    EXPECT_TRUE(rows.asked.empty());
}

TEST(nefHuffmanTest, EarlyEndHandsOverTheRowItEndsInCompletedWithZeros)
{
    // The first 4 bytes hold the codes of row 0 (31 bits) and not one whole
    // code of row 1; 5 bytes hold row 0 and the first code of row 1 (37 bits).
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, exampleSeeds, {}, byteOrder::bigEndian), 14);
    for (size_t bytes : {4, 5}) {
        rowRecorder rows(4);
        const huffmanOutcome outcome = Decompress_NEF_Huffman(Bytes_Of(exampleStream), bytes, 4, 2, 14, table, rows);
        EXPECT_FALSE(outcome.complete);
        EXPECT_EQ(outcome.decoded, bytes == 4 ? 4u : 5u);
        // Row 1 is handed over even when 4 bytes hold nothing of it. The shared buffer still
        // contains row 0 at that point, so the zeros checked below show that the decoder clears
        // the rest of a row itself.
        EXPECT_EQ(rows.done, (std::vector<uint32_t>{0, 1}));
        const std::vector<uint16_t> expected = {8192, 8200, 8190, 8100, uint16_t(bytes == 4 ? 0 : 8000), 0, 0, 0};
        EXPECT_EQ(rows.samples, expected) << bytes << " bytes";
    }
}

struct layoutRefusal {
    const char* name;
    std::string stream;
    uint32_t width;
    int bits;
    // A regular expression, so parentheses in the expected line are escaped.
    const char* message;
};

class layoutRefusalTest : public ::testing::TestWithParam<layoutRefusal> { };

TEST_P(layoutRefusalTest, EndsTheRunWithItsLine)
{
    const layoutRefusal& c = GetParam();
    const uint16_t seeds[4] = {0, 0, 0, 0};
    // The table is read for 12 bits whatever the case's own sample size, so that the refusal comes
    // from the decompressor and not from the table reader.
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, seeds, {}, byteOrder::bigEndian), 12);
    std::vector<uint16_t> out(static_cast<size_t>(c.width) * 2);
    // The refusal ends the process, so the call runs in a child process. The anchors require its
    // error output to be this one line and nothing else.
    EXPECT_EXIT(Decompress_NEF_Huffman(Bytes_Of(c.stream), c.stream.size(), c.width, 2, c.bits, table, out.data()),
                ::testing::ExitedWithCode(2), std::string("^") + c.message + "\n$");
}

// The length is explicit because of the zero byte inside, which would end a string built from the
// bare literal.
const std::string highEfficiency = std::string("\xff\x10\xff\x50\x00\x01", 6);

// HighEfficiencyBeforeSize also has an odd width and 16 bits, yet expects the compression line:
// that check has to come before those of size and width, or the user would be told the wrong
// reason.
INSTANTIATE_TEST_SUITE_P(
    Layouts, layoutRefusalTest,
    ::testing::Values(layoutRefusal{"HighEfficiency", highEfficiency, 8, 14,
                                    "Unsupported NEF compression 34713 \\(high efficiency\\)"},
                      layoutRefusal{"HighEfficiencyBeforeSize", highEfficiency, 7, 16,
                                    "Unsupported NEF compression 34713 \\(high efficiency\\)"},
                      layoutRefusal{"Bits16", "\x00\x00", 8, 16, "Unsupported NEF sample size 16 bits"},
                      layoutRefusal{"Bits8", "\x00\x00", 8, 8, "Unsupported NEF sample size 8 bits"},
                      layoutRefusal{"OddWidth", "\x00\x00", 7, 12, "Unsupported NEF layout \\(odd width 7\\)"},
                      layoutRefusal{"OddWidthOne", "", 1, 14, "Unsupported NEF layout \\(odd width 1\\)"}),
    [](const ::testing::TestParamInfo<layoutRefusal>& info) { return info.param.name; });

TEST(nefHuffmanTest, AlmostHighEfficiencyIsDecoded)
{
    // ff 10 ff 51 and a stream of three bytes are ordinary data.
    const uint16_t seeds[4] = {0, 0, 0, 0};
    const linearizationTable table =
        Table_Of(Linearization_Table_Bytes(0x46, 0x30, seeds, {}, byteOrder::bigEndian), 14);
    // Only the count is checked: a refusal would have ended the test program, so decoding at least
    // one sample shows that the data was accepted. The fourth byte, or its absence, is what tells
    // these from high efficiency data.
    EXPECT_GT(Decode(std::string("\xff\x10\xff\x51", 4), 2, 1, 14, table).outcome.decoded, 0u);
    EXPECT_GT(Decode(std::string("\xff\x10\xff", 3), 2, 1, 14, table).outcome.decoded, 0u);
}

}  // namespace
