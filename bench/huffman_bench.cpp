// Speed of the Huffman NEF decompressor alone: the bundled sample scene
// rendered at 3008 x 2000, scaled to the sample size with sensor-like
// noise (shot noise over a read-noise floor, above a black level), encoded
// by the tests' writer, on one core; then at 6048 x 4032 and 8256 x 5504,
// as it stands and with more noise (above 12 bits a sample), on 1 and on
// all workers. Each benchmark shows the stream's bits per sample beside
// the samples per second, and the parallel ones the bits the pieces'
// decoders took to meet the true decoding (median and most).

#include "decompress/linearization_table.h"
#include "decompress/nef_huffman.h"
#include "decompress/nef_huffman_parallel.h"
#include "tests/support/huffman_encoder.h"
#include "tests/support/sample_scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

// The sample scene at width x height, encoded; `extraNoise` adds uniform
// noise of that many digital numbers either way; `splitRow` makes the
// lossy code change there.
encodedScene Encode_Scene(uint32_t width, uint32_t height, int bits, bool lossless, int extraNoise, uint32_t splitRow)
{
    std::vector<uint16_t> values = Sample_Scene_Sensor(width, height, bits);
    const int32_t top = (1 << bits) - 1;
    if (extraNoise != 0) {
        uint32_t state = 12345;
        for (uint16_t& v : values) {
            state = state * 1664525u + 1013904223u;
            const int32_t noise = static_cast<int32_t>((state >> 8) % (2 * extraNoise + 1)) - extraNoise;
            v = static_cast<uint16_t>(std::min(top, std::max(0, v + noise)));
        }
    }
    huffmanStreamPlan plan;
    plan.bits = bits;
    plan.lossless = lossless;
    plan.splitRow = splitRow;
    for (uint16_t& seed : plan.seeds)
        seed = static_cast<uint16_t>(1 << (bits - 1));
    encodedScene scene;
    scene.bits = bits;
    scene.stream = Encode_Huffman_Stream(values, width, height, plan);
    std::vector<uint16_t> curve;
    if (!lossless) {
        // 257 points of a gentle gamma, as lossy files carry.
        for (int i = 0; i <= 256; ++i)
            curve.push_back(static_cast<uint16_t>(std::lround(std::pow(i / 256.0, 1.2) * top)));
    }
    const std::string bytes =
        Linearization_Table_Bytes(lossless ? 0x46 : 0x44, lossless ? 0x30 : 0x20, plan.seeds, curve,
                                  byteOrder::bigEndian, !lossless, static_cast<uint16_t>(splitRow));
    scene.table = Read_Linearization_Table(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                           byteOrder::bigEndian, bits);
    return scene;
}

const encodedScene& Scene(int bits, bool lossless)
{
    static std::map<int, encodedScene> scenes;
    encodedScene& scene = scenes[bits * 2 + lossless];
    if (scene.stream.empty())
        scene = Encode_Scene(width, height, bits, lossless, 0, 0);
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

const encodedScene& Large_Scene(uint32_t width, uint32_t height, int bits, bool lossless, int extraNoise,
                                uint32_t splitRow)
{
    static std::map<std::string, encodedScene> scenes;
    const std::string key = std::to_string(width) + "x" + std::to_string(height) + "/" + std::to_string(bits) +
        (lossless ? "l" : "c") + std::to_string(extraNoise) + "s" + std::to_string(splitRow);
    encodedScene& scene = scenes[key];
    if (scene.stream.empty())
        scene = Encode_Scene(width, height, bits, lossless, extraNoise, splitRow);
    return scene;
}

// Args: megapixels (24 or 45), workers (0: all CPUs), extra noise, split
// row (0: none; lossy 14-bit with a curve when not 0), lossy 12-bit.
void BM_Huffman_Parallel(benchmark::State& state)
{
    const bool big = state.range(0) == 45;
    const uint32_t width = big ? 8256 : 6048, height = big ? 5504 : 4032;
    const int workers =
        state.range(1) == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : static_cast<int>(state.range(1));
    const uint32_t split = static_cast<uint32_t>(state.range(3));
    const bool lossy12 = state.range(4) != 0;
    const int bits = lossy12 ? 12 : 14;
    const encodedScene& scene =
        Large_Scene(width, height, bits, split == 0 && !lossy12, static_cast<int>(state.range(2)), split);
    const size_t samples = size_t{width} * height;
    std::unique_ptr<uint16_t[]> out(new uint16_t[samples]());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(scene.stream.data());
    huffmanParallelPlan plan;
    plan.workers = workers;
    huffmanParallelReport report;
    for (auto _ : state) {
        report = huffmanParallelReport();
        huffmanOutcome outcome = Decompress_NEF_Huffman_Parallel(bytes, scene.stream.size(), width, height, bits,
                                                                 scene.table, plan, out.get(), &report);
        benchmark::DoNotOptimize(outcome);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    state.counters["bits_per_sample"] = 8.0 * static_cast<double>(scene.stream.size()) / static_cast<double>(samples);
    state.counters["workers"] = workers;
    state.counters["one_thread"] = report.oneThread ? 1 : 0;
    state.counters["pieces_carried"] = report.carried;
    state.counters["parts_extended"] = report.extended;
    std::vector<uint64_t> sync = report.syncBits;
    std::sort(sync.begin(), sync.end());
    state.counters["sync_bits_median"] = sync.empty() ? -1.0 : static_cast<double>(sync[sync.size() / 2]);
    state.counters["sync_bits_most"] = sync.empty() ? -1.0 : static_cast<double>(sync.back());
}

// The worst case: a 24 MP 14-bit lossless stream of zeros, whose codes all
// take 9 bits, so that no piece ever meets the decoding before it. Arg:
// workers (0: all CPUs).
void BM_Huffman_Never_Meets(benchmark::State& state)
{
    const uint32_t width = 6048, height = 4032;
    const int workers =
        state.range(0) == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : static_cast<int>(state.range(0));
    const std::vector<uint8_t> zeros(size_t{width} * height * 9 / 8, 0);
    const linearizationTable& table = Scene(14, true).table;
    const size_t samples = size_t{width} * height;
    std::unique_ptr<uint16_t[]> out(new uint16_t[samples]());
    huffmanParallelPlan plan;
    plan.workers = workers;
    for (auto _ : state) {
        huffmanOutcome outcome =
            Decompress_NEF_Huffman_Parallel(zeros.data(), zeros.size(), width, height, 14, table, plan, out.get());
        benchmark::DoNotOptimize(outcome);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
}

void BM_Huffman_Lossless14(benchmark::State& state) { Decompress(state, 14, true); }
void BM_Huffman_Lossless12(benchmark::State& state) { Decompress(state, 12, true); }
void BM_Huffman_Lossy14_Curve(benchmark::State& state) { Decompress(state, 14, false); }
void BM_Huffman_Lossy12_Curve(benchmark::State& state) { Decompress(state, 12, false); }
BENCHMARK(BM_Huffman_Lossless14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Huffman_Lossless12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Huffman_Lossy14_Curve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Huffman_Lossy12_Curve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Huffman_Never_Meets)->ArgName("workers")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Huffman_Parallel)
    ->ArgNames({"MP", "workers", "noise", "split", "lossy12"})
    ->Args({24, 1, 0, 0, 0})
    ->Args({24, 0, 0, 0, 0})
    ->Args({24, 1, 400, 0, 0})
    ->Args({24, 0, 400, 0, 0})
    ->Args({45, 0, 400, 0, 0})
    ->Args({45, 0, 100, 0, 1})
    ->Args({24, 0, 0, 2016, 0})
    ->Args({24, 0, 400, 2016, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
