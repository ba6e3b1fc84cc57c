// The dithering of a 3008 x 2000 image in bands of 252 rows, as the
// streaming pass hands them over: on one thread and as a wavefront of row
// pairs over 2 to all workers, with segments of several lengths; and the
// same values as an image 64 pixels wide, in bands of 4 096 rows.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "output/dither_dispatch.h"
#include "output/row_dithering.h"
#include "run/workers.h"

namespace {

const int imageWidth = 3008;
const int imageHeight = 2000;
const int bandRows = 252;

const std::vector<double>& Values()
{
    static const std::vector<double> values = [] {
        std::vector<double> v(static_cast<std::size_t>(imageWidth) * imageHeight * 3);
        std::mt19937 generator(31);
        std::uniform_real_distribution<double> spread(-0.05, 1.05);
        for (double& value : v)
            value = spread(generator);
        return v;
    }();
    return values;
}

// The values as an image `width` wide dithered in bands of `rows` rows.
// Arguments: workers (0 for all) and segment length.
void Dither_In_Bands(benchmark::State& state, int width, int rows)
{
    const int workers = state.range(0) == 0 ? Worker_Count() : static_cast<int>(state.range(0));
    const int segment = static_cast<int>(state.range(1));
    const int height = imageWidth * imageHeight / width;
    std::vector<unsigned char> bytes(3 * static_cast<std::size_t>(width) * height);
    const std::size_t rowValues = 3 * static_cast<std::size_t>(width);
    for (auto _ : state) {
        rowDitherer dither(width, Fastest_Dither_Kernel(), workers, segment);
        for (int row = 0; row < height; row += rows)
            dither.Rows(Values().data() + static_cast<std::size_t>(row) * rowValues, std::min(height - row, rows),
                        bytes.data() + static_cast<std::size_t>(row) * rowValues);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["workers"] = workers;
}

void BM_Dither_Bands(benchmark::State& state) { Dither_In_Bands(state, imageWidth, bandRows); }

void BM_Dither_Narrow(benchmark::State& state) { Dither_In_Bands(state, 64, 4096); }

// Each kernel this processor can run, on one thread in bands of 252 rows.
// Argument: the kernel's place in Usable_Dither_Kernels (fastest first).
void BM_Dither_Kernel(benchmark::State& state)
{
    const std::vector<namedDitherKernel> kernels = Usable_Dither_Kernels();
    const std::size_t which = static_cast<std::size_t>(state.range(0));
    if (which >= kernels.size()) {
        state.SkipWithError("no such kernel here");
        return;
    }
    std::vector<unsigned char> bytes(3 * static_cast<std::size_t>(imageWidth) * imageHeight);
    const std::size_t rowValues = 3 * static_cast<std::size_t>(imageWidth);
    for (auto _ : state) {
        rowDitherer dither(imageWidth, kernels[which].rows, 1);
        for (int row = 0; row < imageHeight; row += bandRows)
            dither.Rows(Values().data() + static_cast<std::size_t>(row) * rowValues,
                        std::min(imageHeight - row, bandRows),
                        bytes.data() + static_cast<std::size_t>(row) * rowValues);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetLabel(kernels[which].name);
}

}  // namespace

BENCHMARK(BM_Dither_Kernel)->ArgName("kernel")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dither_Narrow)
    ->ArgNames({"workers", "segment"})
    ->Args({1, 256})
    ->Args({0, 4})
    ->Args({0, 8})
    ->Args({0, 16})
    ->Args({0, 32})
    ->Args({4, 8})
    ->Args({4, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Dither_Bands)
    ->ArgNames({"workers", "segment"})
    ->Args({1, 256})
    ->Args({2, 256})
    ->Args({4, 256})
    ->Args({8, 256})
    ->Args({0, 64})
    ->Args({0, 128})
    ->Args({0, 256})
    ->Args({0, 512})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
