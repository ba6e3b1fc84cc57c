// The Huffman NEF decoder on several threads against the one-thread
// decoder, which serves as the oracle: every variant of the tests' writer,
// pieces of many sizes so that piece boundaries fall anywhere (inside
// codes, at row starts, around the split row), every early end of a
// stream, streams that never synchronise, and noise.

#include "decompress/linearization_table.h"
#include "decompress/nef_huffman.h"
#include "decompress/nef_huffman_parallel.h"
#include "tests/support/huffman_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

const uint8_t* Bytes_Of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Values of a scene with smooth parts and noisy parts, so that the code
// lengths vary along the stream.
std::vector<uint16_t> Scene(uint32_t width, uint32_t height, uint32_t maximum, uint32_t seed)
{
    std::vector<uint16_t> values(static_cast<size_t>(width) * height);
    uint32_t state = seed;
    for (size_t i = 0; i < values.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t row = static_cast<uint32_t>(i / width), column = static_cast<uint32_t>(i % width);
        const uint32_t base = (row * 37 + column * 11) % (maximum / 2);
        const uint32_t noise = (row / 8) % 2 == 0 ? (state >> 12) % 256 : (state >> 8) % 4096;
        values[i] = static_cast<uint16_t>(std::min(maximum, base + noise));
    }
    return values;
}

struct variant {
    const char* name;
    int bits;
    bool lossless;
    uint32_t splitRow;  // lossy only
};

const variant variants[] = {
    {"Lossless14", 14, true, 0},     {"Lossless12", 12, true, 0},    {"Lossy14Curve", 14, false, 0},
    {"Lossy14Split", 14, false, 29}, {"Lossy12Split", 12, false, 3},
};

struct coded {
    std::string stream;
    linearizationTable table;
};

coded Code(const variant& v, uint32_t width, uint32_t height)
{
    const uint32_t maximum = (1u << v.bits) - 1;
    std::vector<uint16_t> values = Scene(width, height, maximum, width + v.bits);
    huffmanStreamPlan plan;
    plan.bits = v.bits;
    plan.lossless = v.lossless;
    plan.splitRow = v.splitRow;
    for (uint16_t& seed : plan.seeds)
        seed = static_cast<uint16_t>(maximum / 3);
    coded c;
    c.stream = Encode_Huffman_Stream(values, width, height, plan);
    std::vector<uint16_t> curve;
    if (!v.lossless)
        for (uint32_t i = 0; i <= 256; ++i)
            curve.push_back(static_cast<uint16_t>(i * i * maximum / (256 * 256)));
    const std::string bytes =
        Linearization_Table_Bytes(v.lossless ? 0x46 : 0x44, v.lossless ? 0x30 : 0x20, plan.seeds, curve,
                                  byteOrder::bigEndian, !v.lossless, static_cast<uint16_t>(v.splitRow));
    c.table = Read_Linearization_Table(Bytes_Of(bytes), bytes.size(), byteOrder::bigEndian, v.bits);
    return c;
}

struct decoded {
    std::vector<uint16_t> samples;
    huffmanOutcome outcome;
};

// Both decoders fill a marker first, so that a sample left alone shows.
decoded Serial(const std::string& stream, size_t size, uint32_t width, uint32_t height, int bits,
               const linearizationTable& table)
{
    decoded d;
    d.samples.assign(static_cast<size_t>(width) * height, 0xBEEF);
    d.outcome = Decompress_NEF_Huffman(Bytes_Of(stream), size, width, height, bits, table, d.samples.data());
    return d;
}

// Brings the stream's bytes as the decoding asks for them into a copy
// that holds their complement until then, so that a byte read before it
// was asked for changes what is decoded.
class lateBytes : public huffmanStreamLoader {
public:
    lateBytes(const std::string& stream, size_t size) : source(stream), copy(size), loaded(size, false)
    {
        for (size_t i = 0; i < size; ++i)
            copy[i] = static_cast<uint8_t>(~static_cast<uint8_t>(stream[i]));
    }
    void Load(uint64_t begin, uint64_t end) override
    {
        std::lock_guard<std::mutex> one(lock);
        EXPECT_LT(begin, end);
        EXPECT_LE(end, copy.size());
        for (uint64_t i = begin; i < std::min<uint64_t>(end, copy.size()); ++i)
            if (!loaded[i]) {
                copy[i] = static_cast<uint8_t>(source[i]);
                loaded[i] = true;
            }
    }
    const uint8_t* Bytes() const { return copy.data(); }

private:
    const std::string& source;
    std::vector<uint8_t> copy;
    std::vector<bool> loaded;
    std::mutex lock;
};

enum class arrival { inPlace, asAsked };

// The stream in place from the start, or brought as the decoding asks.
decoded Parallel(const std::string& stream, size_t size, uint32_t width, uint32_t height, int bits,
                 const linearizationTable& table, huffmanParallelPlan plan, huffmanParallelReport* report = nullptr,
                 arrival bytes = arrival::asAsked)
{
    decoded d;
    d.samples.assign(static_cast<size_t>(width) * height, 0xBEEF);
    lateBytes late(stream, size);
    if (bytes == arrival::asAsked)
        plan.loader = &late;
    d.outcome = Decompress_NEF_Huffman_Parallel(bytes == arrival::asAsked ? late.Bytes() : Bytes_Of(stream), size,
                                                width, height, bits, table, plan, d.samples.data(), report);
    return d;
}

void Expect_Same(const decoded& oracle, const decoded& d, const std::string& where)
{
    ASSERT_EQ(d.outcome.decoded, oracle.outcome.decoded) << where;
    ASSERT_EQ(d.outcome.complete, oracle.outcome.complete) << where;
    ASSERT_EQ(d.samples, oracle.samples) << where;
}

class parallelHuffmanTest : public ::testing::TestWithParam<variant> { };

// Whole streams, pieces from a few bytes (boundaries inside nearly every
// row, many pieces never meeting) to a few hundred (every piece meets
// its predecessor's decoding), with 1, 2, 3 and 15 workers, the stream in
// place or arriving as asked for. (The other tests have it arrive.)
TEST_P(parallelHuffmanTest, DecodesWhatTheOneThreadDecoderDecodes)
{
    const variant& v = GetParam();
    const uint32_t width = 320, height = 64;
    const coded c = Code(v, width, height);
    const decoded oracle = Serial(c.stream, c.stream.size(), width, height, v.bits, c.table);
    ASSERT_TRUE(oracle.outcome.complete);
    for (int workers : {1, 2, 3, 15})
        for (size_t pieceBytes : {7, 13, 64, 160, 401})
            for (arrival bytes : {arrival::inPlace, arrival::asAsked}) {
                huffmanParallelReport report;
                const decoded d = Parallel(c.stream, c.stream.size(), width, height, v.bits, c.table,
                                           {workers, pieceBytes}, &report, bytes);
                Expect_Same(oracle, d,
                            std::to_string(workers) + " workers, pieces of " + std::to_string(pieceBytes) +
                                (bytes == arrival::asAsked ? ", bytes as asked" : ""));
                // Pieces of 160 bytes and more meet well inside their successor:
                // the work of every piece is joined. (The after-split codes give
                // nearly every difference the same bits, so that decoders out of
                // step stay so for far longer than these pieces.)
                if (workers > 1 && pieceBytes >= 160 && v.splitRow == 0) {
                    EXPECT_GE(report.pieces, 2) << workers << " workers, " << pieceBytes;
                    EXPECT_FALSE(report.oneThread) << workers << " workers, " << pieceBytes;
                    EXPECT_EQ(report.carried, 0) << workers << " workers, " << pieceBytes;
                }
            }
}

// Every length of the stream from a quarter on, so that the stream ends
// inside pieces, at their boundaries and inside codes.
TEST_P(parallelHuffmanTest, EndsWhereTheOneThreadDecoderEnds)
{
    const variant& v = GetParam();
    const uint32_t width = 96, height = 40;
    const coded c = Code(v, width, height);
    for (size_t size = c.stream.size() / 4; size <= c.stream.size(); ++size) {
        const decoded oracle = Serial(c.stream, size, width, height, v.bits, c.table);
        const decoded d = Parallel(c.stream, size, width, height, v.bits, c.table, {3, 150});
        Expect_Same(oracle, d, std::to_string(size) + " bytes");
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, parallelHuffmanTest, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<variant>& info) { return info.param.name; });

linearizationTable Lossless14_Table(const uint16_t seeds[4])
{
    const std::string bytes = Linearization_Table_Bytes(0x46, 0x30, seeds, {}, byteOrder::bigEndian);
    return Read_Linearization_Table(Bytes_Of(bytes), bytes.size(), byteOrder::bigEndian, 14);
}

// Decodes a 14-bit lossless stream on 2, 3 and 15 workers, each against
// the oracle; what each decoding did, by worker count.
std::vector<std::pair<int, huffmanParallelReport>> Reports_Against(const decoded& oracle, const std::string& stream,
                                                                   uint32_t width, uint32_t height,
                                                                   const linearizationTable& table, size_t pieceBytes)
{
    std::vector<std::pair<int, huffmanParallelReport>> reports;
    for (int workers : {2, 3, 15}) {
        huffmanParallelReport report;
        const decoded d = Parallel(stream, stream.size(), width, height, 14, table, {workers, pieceBytes}, &report);
        Expect_Same(oracle, d, std::to_string(workers) + " workers");
        reports.emplace_back(workers, report);
    }
    return reports;
}

// A stream of zeros never synchronises: in 14-bit lossless every code is
// 00 and seven zero bits, and decoders started at bits that differ modulo
// 9 never meet. Pieces a whole number of codes apart meet; the join
// decodes past the others itself, never falling back in a stream this
// short.
TEST(parallelHuffmanTest, AStreamThatNeverSynchronisesDecodesAsOnOneThread)
{
    const uint32_t width = 200, height = 50;
    const uint16_t seeds[4] = {100, 200, 300, 400};
    const linearizationTable table = Lossless14_Table(seeds);
    // 9 bits a sample, and 3 bytes short of the image: an early end too.
    const std::string zeros(width * height * 9 / 8 - 3, '\0');
    const decoded oracle = Serial(zeros, zeros.size(), width, height, 14, table);
    ASSERT_FALSE(oracle.outcome.complete);
    // Code 00 is the symbol of 7 bits; extra bits 0000000 make the
    // difference 0 - (2^7 - 1) = -127: 100 - 127 wraps below 0 and is
    // clamped to 0, 300 - 127 = 173 and 400 - 127 = 273 on the second row.
    EXPECT_EQ(oracle.samples[0], 0);
    EXPECT_EQ(oracle.samples[width], 173);
    EXPECT_EQ(oracle.samples[width + 1], 273);
    for (const auto& [workers, report] : Reports_Against(oracle, zeros, width, height, table, 100)) {
        EXPECT_FALSE(report.oneThread) << workers << " workers";
        EXPECT_GT(report.carried, 0) << workers << " workers";
        EXPECT_FALSE(report.syncBits.empty()) << workers << " workers";
    }
}

// A picture flat in its top quarter (6 bits a sample) and noise below
// (about 19): the flat rows hold 2.7 times the average samples for their
// bits, so that their pieces run out of room and the join finishes them.
// Pieces of 100 000 bytes, so that the blocks a piece gets beyond its
// share are few beside it.
TEST(parallelHuffmanTest, PiecesOutOfRoomAreFinishedByTheJoin)
{
    const uint32_t width = 1280, height = 800;
    std::vector<uint16_t> values(static_cast<size_t>(width) * height, 5000);
    uint32_t state = 3;
    for (size_t i = values.size() / 4; i < values.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        values[i] = static_cast<uint16_t>((state >> 8) % 16384);
    }
    huffmanStreamPlan plan;
    for (uint16_t& seed : plan.seeds)
        seed = 5000;
    const std::string stream = Encode_Huffman_Stream(values, width, height, plan);
    const linearizationTable table = Lossless14_Table(plan.seeds);
    const decoded oracle = Serial(stream, stream.size(), width, height, 14, table);
    ASSERT_TRUE(oracle.outcome.complete);
    for (const auto& [workers, report] : Reports_Against(oracle, stream, width, height, table, 100000)) {
        EXPECT_FALSE(report.oneThread) << workers << " workers";
        EXPECT_GT(report.outOfRoom, 0) << workers << " workers";
    }
}

// Bytes of noise read with each code: wild differences, clamped samples,
// and pieces that may never meet.
TEST(parallelHuffmanTest, NoiseDecodesAsOnOneThread)
{
    const uint32_t width = 128, height = 48;
    std::string noise(9000, '\0');
    uint32_t state = 7;
    for (char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    for (const variant& v : variants) {
        const coded c = Code(v, 2, 2);  // only its table
        const decoded oracle = Serial(noise, noise.size(), width, height, v.bits, c.table);
        for (int workers : {2, 15}) {
            const decoded d = Parallel(noise, noise.size(), width, height, v.bits, c.table, {workers, 90});
            Expect_Same(oracle, d, std::string(v.name) + ", " + std::to_string(workers) + " workers");
        }
    }
}

// Above a split row the pieces first cover about the part's share of the
// stream and more only when its end is not there. Rows above the split
// far noisier than those below put that end beyond the first pieces, far
// smoother ones well inside them; split rows near the top and near the
// bottom, pieces of every size around them so that a boundary falls at
// every place near the split's bit, and streams ending around it.
TEST(parallelHuffmanTest, PartsAboveTheSplitRowDecodeAsOnOneThread)
{
    struct splitCase {
        uint32_t splitRow;
        bool noisyAbove;  // else noisy below
    };
    const splitCase cases[] = {{8, true}, {8, false}, {40, true}, {40, false}, {60, true}, {60, false}};
    const uint32_t width = 256, height = 64;
    bool extended = false, notExtended = false;
    for (const splitCase& k : cases) {
        std::vector<uint16_t> values(static_cast<size_t>(width) * height);
        uint32_t state = k.splitRow;
        for (size_t i = 0; i < values.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            const bool noisy = (i / width < k.splitRow) == k.noisyAbove;
            values[i] = static_cast<uint16_t>(4000 + (noisy ? (state >> 8) % 6000 : (state >> 12) % 8));
        }
        huffmanStreamPlan plan;
        plan.lossless = false;
        plan.splitRow = k.splitRow;
        for (uint16_t& seed : plan.seeds)
            seed = 4000;
        const std::string stream = Encode_Huffman_Stream(values, width, height, plan);
        std::vector<uint16_t> curve;
        for (uint32_t i = 0; i <= 256; ++i)
            curve.push_back(static_cast<uint16_t>(i * 64));
        const std::string bytes = Linearization_Table_Bytes(0x44, 0x20, plan.seeds, curve, byteOrder::bigEndian, true,
                                                            static_cast<uint16_t>(k.splitRow));
        const linearizationTable table =
            Read_Linearization_Table(Bytes_Of(bytes), bytes.size(), byteOrder::bigEndian, 14);
        const std::string where =
            "split at " + std::to_string(k.splitRow) + (k.noisyAbove ? ", noisy" : ", smooth") + " above";
        const decoded oracle = Serial(stream, stream.size(), width, height, 14, table);
        ASSERT_TRUE(oracle.outcome.complete) << where;
        for (int workers : {1, 2, 3, 15})
            for (size_t pieceBytes = 40; pieceBytes <= 400; pieceBytes += 9) {
                huffmanParallelReport report;
                const decoded d =
                    Parallel(stream, stream.size(), width, height, 14, table, {workers, pieceBytes}, &report);
                Expect_Same(oracle, d,
                            where + ", " + std::to_string(workers) + " workers, pieces of " +
                                std::to_string(pieceBytes));
                (report.extended > 0 ? extended : notExtended) |= workers > 1 && !report.oneThread;
            }
        const uint64_t splitByte = Huffman_End_Bits(values, width, height, plan)[k.splitRow * width - 1] / 8;
        for (size_t size = splitByte - 40; size <= std::min(stream.size(), splitByte + 40); ++size) {
            const decoded cutOracle = Serial(stream, size, width, height, 14, table);
            for (int workers : {2, 15})
                Expect_Same(cutOracle, Parallel(stream, size, width, height, 14, table, {workers, 64}),
                            where + ", " + std::to_string(size) + " bytes, " + std::to_string(workers) + " workers");
        }
    }
    EXPECT_TRUE(extended);
    EXPECT_TRUE(notExtended);
}

// Rows are handed over from several threads, each once, up to the one the
// stream ends in (completed with 0) and none after it.
class countedRows : public huffmanRows {
public:
    explicit countedRows(uint32_t height) : handed(height, 0) { }
    uint16_t* Row(uint32_t, uint16_t* scratch) override { return scratch; }
    void Row_Done(uint32_t row, const uint16_t*) override
    {
        std::lock_guard<std::mutex> one(lock);
        ++handed[row];
    }

    std::mutex lock;
    std::vector<int> handed;
};

TEST(parallelHuffmanTest, HandsOverEachRowOnceUpToTheEnd)
{
    const variant v = variants[0];
    const uint32_t width = 320, height = 64;
    const coded c = Code(v, width, height);
    const decoded oracle = Serial(c.stream, c.stream.size() / 2, width, height, v.bits, c.table);
    ASSERT_FALSE(oracle.outcome.complete);
    const uint64_t endRow = oracle.outcome.decoded / width;
    countedRows rows(height);
    huffmanParallelReport report;
    const huffmanOutcome outcome = Decompress_NEF_Huffman_Parallel(Bytes_Of(c.stream), c.stream.size() / 2, width,
                                                                   height, v.bits, c.table, {15, 200}, rows, &report);
    EXPECT_EQ(outcome.decoded, oracle.outcome.decoded);
    EXPECT_FALSE(report.oneThread);
    for (uint32_t row = 0; row < height; ++row)
        EXPECT_EQ(rows.handed[row], row <= endRow ? 1 : 0) << "row " << row;
}

// A stream of zeros with the code split: pieces meet only where they start
// a whole number of codes apart, and the join decodes past the others,
// above the split row on beyond the bits its first pieces cover, reading
// bytes that no piece asked for.
TEST(parallelHuffmanTest, TheJoinReadsOnPastThePiecesAboveASplitRow)
{
    const uint32_t width = 256, height = 64;
    const uint16_t seeds[4] = {4000, 4000, 4000, 4000};
    std::vector<uint16_t> curve;
    for (uint32_t i = 0; i <= 256; ++i)
        curve.push_back(static_cast<uint16_t>(i * 64));
    const std::string zeros(width * height * 4, '\0');
    for (uint32_t splitRow : {8u, 40u}) {
        const std::string bytes = Linearization_Table_Bytes(0x44, 0x20, seeds, curve, byteOrder::bigEndian, true,
                                                            static_cast<uint16_t>(splitRow));
        const linearizationTable table =
            Read_Linearization_Table(Bytes_Of(bytes), bytes.size(), byteOrder::bigEndian, 14);
        const decoded oracle = Serial(zeros, zeros.size(), width, height, 14, table);
        ASSERT_TRUE(oracle.outcome.complete);
        for (int workers : {2, 3, 15})
            for (size_t pieceBytes : {40, 64, 100})
                Expect_Same(oracle, Parallel(zeros, zeros.size(), width, height, 14, table, {workers, pieceBytes}),
                            "split at " + std::to_string(splitRow) + ", " + std::to_string(workers) +
                                " workers, pieces of " + std::to_string(pieceBytes));
    }
}

}  // namespace
