// Demosaicing speed over a 12-megapixel raw image, tiled as the
// conversion run tiles it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/imagedata.h"
#include "interp/interp.h"
#include "interp/interp_difference.h"

namespace {

// Both sides are even, so the frame holds whole 2 x 2 mosaic cells; 4256 x 2848 is 12,121,088
// samples.
constexpr int Raw_Width = 4256;
constexpr int Raw_Height = 2848;

// Pseudo-random even samples 0 to 8190, as the loader produces them.
const nefImageData& Raw_Image()
{
    // Built on the first call and kept for the whole process, so the benchmarks share one image
    // and its making stays out of the timed loops. The fixed seed repeats the same samples from
    // run to run.
    static std::vector<int16_t> samples = [] {
        std::vector<int16_t> values(static_cast<size_t>(Raw_Width) * Raw_Height);
        std::mt19937 generator(12345);
        std::uniform_int_distribution<int> sensor(0, 4095);
        for (int16_t& value : values)
            value = static_cast<int16_t>(2 * sensor(generator));
        return values;
    }();
    // Takes a pointer into `samples`, which must therefore be initialised first and never resized.
    static nefImageData raw{Raw_Width, Raw_Height, samples.data()};
    return raw;
}

void Interpolate_Image(benchmark::State& state, const char* name)
{
    const nefImageData& raw = Raw_Image();
    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(name));
    // The output loses the fringe on all four sides: a fringe of 2, say, would leave 4252 x 2844
    // pixels.
    const int fringe = interpolator->Fringe();
    const int width = raw.width - 2 * fringe;
    const int height = raw.height - 2 * fringe;
    // Three doubles a pixel, zero-filled here so that the memory is first written before timing
    // starts.
    std::vector<double> pixels(static_cast<size_t>(width) * height * 3);
    fullImageData out{width, height, pixels.data()};

    for (auto _ : state) {
        // Column strip by column strip, top to bottom within a strip.
        for (int tx = 0; tx < width; tx += interpolator->Max_Width()) {
            // The last strip takes what is left: at a width of 4252 and a limit of 200, 21 full
            // strips and one of 52.
            const int tileWidth = std::min(width - tx, interpolator->Max_Width());
            for (int ty = 0; ty < height; ty += interpolator->Max_Height()) {
                const int tileHeight = std::min(height - ty, interpolator->Max_Height());
                // The raw position is shifted by the fringe, while the output position starts at
                // 0, 0.
                interpolator->Interpolate(raw, fringe + tx, fringe + ty, tileWidth, tileHeight, out, tx, ty);
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width) * height);
    // The count is per iteration; the library multiplies it by the iterations and divides by the
    // elapsed time.
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The colour-difference interpolators through the build of their passes
// for any processor, instead of the AVX2 one.
void Interpolate_Image_Any_Processor(benchmark::State& state, const char* name)
{
    // Set before Interpolate_Image creates the interpolator, and turned back on afterwards because
    // the setting outlasts this call.
    interp_difference::Use_Avx2_Passes(false);
    Interpolate_Image(state, name);
    interp_difference::Use_Avx2_Passes(true);
}

}  // namespace

BENCHMARK_CAPTURE(Interpolate_Image, null, "null")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Interpolate_Image, basic, "basic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Interpolate_Image, rgb, "rgb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Interpolate_Image, lumin, "lumin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Interpolate_Image, gradlumin, "gradlumin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Interpolate_Image, rcd, "rcd")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Interpolate_Image_Any_Processor, lumin, "lumin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Interpolate_Image_Any_Processor, gradlumin, "gradlumin")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
