/*
 * Builds named seeds in two forms: flat inputs for the decompressor target and whole NEF files for
 * the loader target. Both draw their samples from one picture generator and pass them to the
 * tests' encoder with a plan of bit depth, losslessness and split row, which has to match the
 * table stored beside the stream. The damaged or refused seeds are made by altering an otherwise
 * regular one after it is encoded or laid out.
 */
#include "fuzz/huffman_fuzz_seeds.h"

#include "fuzz/huffman_fuzz_input.h"
#include "tests/support/huffman_encoder.h"
#include "tests/support/huffman_nef.h"
#include "tiff/tifftags.h"

#include <cstdint>

namespace {

// Mixes smooth and noisy areas: diagonal bands of 4 x 4 blocks, one in five, hold pseudo-random
// values and the others a wrapping ramp. With maximum 4095, pixel (4, 0) is on the ramp and gets 4
// * 37 = 148, while (0, 0) is noise. The modulo keeps every value within 0 to maximum.
std::vector<uint16_t> Picture(uint32_t width, uint32_t height, uint32_t maximum)
{
    std::vector<uint16_t> values(static_cast<size_t>(width) * height);
    uint32_t state = 7;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Advances at every pixel, used or not, from a fixed start, so each run gives the same
            // picture. The low bits of such a generator repeat quickly, hence the shift by 8
            // below.
            state = state * 1664525u + 1013904223u;
            const uint32_t base = (x * 37 + y * 11) % (maximum + 1);
            values[static_cast<size_t>(y) * width + x] =
                static_cast<uint16_t>((x / 4 + y / 4) % 5 == 0 ? (state >> 8) % (maximum + 1) : base);
        }
    return values;
}

// Encodes a fresh picture to go with the caller's table. The table is stored as given, so its
// kind, byte order and split must already agree with the other arguments.
huffmanFuzzInput Input(int bits, bool lossless, uint32_t width, uint32_t height, const std::string& table,
                       bool littleEndian, uint32_t split = 0)
{
    huffmanFuzzInput input;
    input.bits = bits;
    input.littleEndianTable = littleEndian;
    input.width = width;
    input.height = height;
    input.table = table;
    huffmanStreamPlan plan;
    plan.bits = bits;
    plan.lossless = lossless;
    plan.splitRow = split;
    std::vector<uint16_t> values = Picture(width, height, (1u << bits) - 1);
    input.stream = Encode_Huffman_Stream(values, width, height, plan);
    return input;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Huffman_Fuzz_Seeds()
{
    std::vector<std::pair<std::string, std::string>> seeds;
    auto add = [&seeds](const std::string& name, const huffmanFuzzInput& input) {
        seeds.emplace_back(name, Huffman_Fuzz_Bytes(input));
    };
    const uint16_t zeros[4] = {0, 0, 0, 0};
    const byteOrder be = byteOrder::bigEndian, le = byteOrder::littleEndian;
    std::vector<uint16_t> points12(257), points14(257), table(683);
    // Both curves rise steadily and stay within their bit depth: the last points are 256 * 15 =
    // 3840 for 12 bits and 256 * 60 = 15360 for 14. The full table below ends at 682 * 6 = 4092.
    for (size_t i = 0; i < 257; ++i) {
        points12[i] = static_cast<uint16_t>(i * 15);
        points14[i] = static_cast<uint16_t>(i * 60);
    }
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint16_t>(i * 6);

    add("lossless12", Input(12, true, 16, 8, Linearization_Table_Bytes(0x46, 0x30, zeros, {}, be), false));
    add("lossless14-le", Input(14, true, 20, 6, Linearization_Table_Bytes(0x46, 0x30, zeros, {}, le), true));
    add("lossless14-skip", Input(14, true, 8, 4, Linearization_Table_Bytes(0x46, 0x58, zeros, {}, be), false));
    add("curve12", Input(12, false, 16, 8, Linearization_Table_Bytes(0x44, 0x20, zeros, points12, be, true, 0), false));
    // The split row is passed twice, to the table builder and to the encoder; change both
    // together.
    add("curve12-split",
        Input(12, false, 16, 10, Linearization_Table_Bytes(0x44, 0x20, zeros, points12, be, true, 5), false, 5));
    add("curve14-split-le",
        Input(14, false, 12, 9, Linearization_Table_Bytes(0x44, 0x20, zeros, points14, le, true, 4), true, 4));
    add("table12", Input(12, false, 16, 8, Linearization_Table_Bytes(0x44, 0x10, zeros, table, be), false));

    huffmanFuzzInput truncated = Input(14, true, 32, 8, Linearization_Table_Bytes(0x46, 0x30, zeros, {}, be), false);
    // Half the stream goes, but the header still declares 32 x 8 samples.
    truncated.stream.resize(truncated.stream.size() / 2);
    add("truncated", truncated);
    // This seed and the next two are copies of the truncated one, so each has the shortened stream
    // besides its own change.
    huffmanFuzzInput highEfficiency = truncated;
    highEfficiency.stream = std::string("\xff\x10\xff\x50", 4) + truncated.stream;
    add("high-efficiency", highEfficiency);
    huffmanFuzzInput odd = truncated;
    // Only the declared width changes; the stream was encoded for rows of 32.
    odd.width = 31;
    add("odd-width", odd);
    huffmanFuzzInput version4440 = truncated;
    // Overwrites just the first two bytes; the rest remains the 0x46 0x30 table.
    version4440.table[0] = 0x44;
    version4440.table[1] = 0x40;
    add("version-4440", version4440);
    return seeds;
}

std::vector<std::pair<std::string, std::string>> Huffman_Nef_Seeds()
{
    std::vector<std::pair<std::string, std::string>> seeds;
    const uint16_t zeros[4] = {0, 0, 0, 0};
    std::vector<uint16_t> points12(257), points14(257), table(683);
    for (size_t i = 0; i < 257; ++i) {
        points12[i] = static_cast<uint16_t>(i * 15);
        points14[i] = static_cast<uint16_t>(i * 60);
    }
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint16_t>(i * 6);
    // Sets the picture, the file's byte order and the stream plan. Table, note order and note
    // entries keep their defaults unless the caller replaces them.
    auto plan = [](int bits, bool lossless, tiffOrder order, uint32_t split) {
        huffmanNefPlan p;
        p.fixture.width = 16;
        p.fixture.height = 10;
        p.fixture.order = order;
        p.fixture.samples = Picture(16, 10, (1u << bits) - 1);
        p.stream.bits = bits;
        p.stream.lossless = lossless;
        p.stream.splitRow = split;
        return p;
    };
    auto add = [&seeds](const std::string& name, const huffmanNefPlan& p) {
        // The prefix keeps these names apart from the other NEF seeds, which are written to the
        // same folder.
        seeds.emplace_back("huffman-" + name, Build_Huffman_NEF(p));
    };
    const byteOrder be = byteOrder::bigEndian, le = byteOrder::littleEndian;

    add("lossless12", plan(12, true, tiffOrder::MM, 0));
    huffmanNefPlan ii = plan(14, true, tiffOrder::II, 0);
    // The maker note's byte order is set separately from the file's.
    ii.noteOrder = tiffOrder::II;
    add("lossless14-ii", ii);
    huffmanNefPlan skip = plan(14, true, tiffOrder::MM, 0);
    skip.table = Linearization_Table_Bytes(0x46, 0x58, zeros, {}, be);
    add("lossless14-skip", skip);
    huffmanNefPlan curve = plan(12, false, tiffOrder::MM, 5);
    curve.table = Linearization_Table_Bytes(0x44, 0x20, zeros, points12, be, true, 5);
    add("curve12-split", curve);
    huffmanNefPlan curve14 = plan(14, false, tiffOrder::II, 4);
    curve14.noteOrder = tiffOrder::II;
    curve14.table = Linearization_Table_Bytes(0x44, 0x20, zeros, points14, le, true, 4);
    curve14.noteEntries = {Entry(0x003d, tiffType::SHORT, {600, 400, 400, 800})};
    add("curve14-split-ii", curve14);
    huffmanNefPlan full = plan(12, false, tiffOrder::MM, 0);
    full.table = Linearization_Table_Bytes(0x44, 0x10, zeros, table, be);
    full.tableTag = 0x008c;
    add("table12-tag8c", full);

    nefBuild cut = Make_Huffman_NEF(plan(14, true, tiffOrder::MM, 0));
    // Changes the directory's byte count only; the encoded strip itself is not shortened.
    cut.tiff.Set_Entry(cut.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {int64_t{40}}));
    seeds.emplace_back("huffman-truncated", cut.Build());
    nefBuild signature = Make_Huffman_NEF(plan(14, true, tiffOrder::MM, 0));
    // Adds a separate 64-byte strip, 4 signature bytes and 60 of filler, and points the raw
    // directory at it. The byte count entry is not touched here.
    const int blob = signature.tiff.Add_Blob(std::string("\xff\x10\xff\x50", 4) + std::string(60, '\x33'));
    signature.tiff.Set_Entry(signature.rawDirectory,
                             Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(blob)}));
    seeds.emplace_back("huffman-high-efficiency", signature.Build());
    return seeds;
}
