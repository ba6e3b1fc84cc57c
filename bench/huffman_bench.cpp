// Speed of the Huffman NEF decompressor alone, on one core: the bundled
// sample scene rendered at 3008 x 2000, scaled to the sample size with
// sensor-like noise (shot noise over a read-noise floor, above a black
// level), encoded by the tests' writer. Each benchmark shows the stream's
// bits per sample beside the samples per second.

#include "decompress/linearization_table.h"
#include "decompress/nef_huffman.h"
#include "tests/support/huffman_encoder.h"
#include "tests/support/sample_scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const uint32_t width = 3008, height = 2000;

// What one decoder call needs: the encoded bytes and the table parsed for the same seeds, depth
// and mode.
struct encodedScene {
    std::string stream;
    linearizationTable table;
    int bits = 14;
};

// Builds each combination of depth and mode on first use and keeps it, so repeated calls of a
// benchmark don't encode again. The returned reference stays valid because a std::map doesn't move
// its elements when others are added.
const encodedScene& Scene(int bits, bool lossless)
{
    static std::map<int, encodedScene> scenes;
    // The mode fills the lowest bit of the key, so no two combinations collide: 14-bit lossless is
    // 29, 14-bit lossy 28, 12-bit lossless 25.
    encodedScene& scene = scenes[bits * 2 + lossless];
    // An empty stream marks an entry that the map has just created.
    if (scene.stream.empty()) {
        std::vector<uint16_t> values = Sample_Scene_Sensor(width, height, bits);
        huffmanStreamPlan plan;
        plan.bits = bits;
        plan.lossless = lossless;
        // Mid-range start values, 8192 at 14 bits and 2048 at 12. The same seeds go into the
        // stream and into the table, which have to agree for decoding.
        for (uint16_t& seed : plan.seeds)
            seed = static_cast<uint16_t>(1 << (bits - 1));
        scene.bits = bits;
        scene.stream = Encode_Huffman_Stream(values, width, height, plan);
        // Stays empty for lossless. For lossy at 14 bits it runs from 0 at i = 0 through 7131 at i
        // = 128 to 16383 at i = 256.
        std::vector<uint16_t> curve;
        if (!lossless) {
            // 257 points of a gentle gamma, as lossy files carry.
            for (int i = 0; i <= 256; ++i)
                curve.push_back(static_cast<uint16_t>(std::lround(std::pow(i / 256.0, 1.2) * ((1 << bits) - 1))));
        }
        const std::string bytes = Linearization_Table_Bytes(lossless ? 0x46 : 0x44, lossless ? 0x30 : 0x20, plan.seeds,
                                                            curve, byteOrder::bigEndian, !lossless, 0);
        scene.table = Read_Linearization_Table(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                               byteOrder::bigEndian, bits);
    }
    return scene;
}

void Decompress(benchmark::State& state, int bits, bool lossless)
{
    const encodedScene& scene = Scene(bits, lossless);
    const size_t samples = size_t{width} * height;
    // The trailing () zeroes the buffer, which touches its pages before timing starts; every
    // iteration then overwrites the same memory.
    std::unique_ptr<uint16_t[]> out(new uint16_t[samples]());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(scene.stream.data());
    for (auto _ : state) {
        huffmanOutcome outcome =
            Decompress_NEF_Huffman(bytes, scene.stream.size(), width, height, bits, scene.table, out.get());
        // Together with the clobber below, this keeps the compiler from dropping a decode whose
        // results nothing reads.
        benchmark::DoNotOptimize(outcome);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    // Bytes are those of the compressed input, not of the samples written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene.stream.size()));
    state.counters["bits_per_sample"] = 8.0 * static_cast<double>(scene.stream.size()) / static_cast<double>(samples);
}

void BM_Huffman_Lossless14(benchmark::State& state) { Decompress(state, 14, true); }
void BM_Huffman_Lossless12(benchmark::State& state) { Decompress(state, 12, true); }
void BM_Huffman_Lossy14_Curve(benchmark::State& state) { Decompress(state, 14, false); }
void BM_Huffman_Lossy12_Curve(benchmark::State& state) { Decompress(state, 12, false); }
BENCHMARK(BM_Huffman_Lossless14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Huffman_Lossless12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Huffman_Lossy14_Curve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Huffman_Lossy12_Curve)->Unit(benchmark::kMillisecond);

}  // namespace
