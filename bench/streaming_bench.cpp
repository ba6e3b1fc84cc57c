// The streaming pass alone (interpolation, tone stages, reports and
// dithering into the output bytes) with the default settings, with 1
// worker and with all, in milliseconds; the "exact" counter is the share
// of the gamma values above the curve's joint that took the exact power.
// The image is a 3008 x 2000 pattern of noise, or the NEF file named by
// the environment variable KELVO_BENCH_NEF (for instance the sample scene
// that bench/compare_dcraw.sh generates). BM_Gamma_Report_Pixels times
// the fused gamma and report stage alone on one thread, over the
// colour-corrected image block by block as the pass runs it, in
// nanoseconds per channel value.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "nef/nefdata.h"
#include "output/dither_dispatch.h"
#include "run/conversion.h"
#include "run/streaming_pass.h"
#include "run/tiling.h"
#include "run/window.h"
#include "run/workers.h"
#include "tests/support/nef_writer.h"
#include "tone/color_tone.h"
#include "tone/gamma_reports.h"

namespace {

// The loaded raw image of a 3008 x 2000 pattern.
const nefImageData& Raw()
{
    static const nefImageData* raw = [] {
        const char* path = std::getenv("KELVO_BENCH_NEF");
        std::ifstream named;
        std::istringstream pattern;
        if (path != nullptr)
            named.open(path, std::ios::binary);
        else
            pattern.str(Build_NEF(Pattern_Fixture(3008, 2000)));
        const nefImageData* loaded =
            path != nullptr ? Load_NEF_Data(named) : Load_NEF_Data(static_cast<std::istream&>(pattern));
        if (loaded == nullptr)
            throw std::runtime_error("the pattern did not load");
        return loaded;
    }();
    return *raw;
}

void BM_Stream_Window(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const nefImageData& raw = Raw();
    const outputWindow window = Resolve_Window(-997, -997, -997, -997, raw.width, raw.height, 2);
    double exact = 0.0;
    for (auto _ : state) {
        std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator("gradlumin"));
        std::ostringstream progress;
        streamedImage image;
        // The raw rows are kept for the next iteration.
        Stream_Window(*interpolator, "gradlumin", raw, window, Tone_Steps(true, true, 1.6), workers, progress, image,
                      Fastest_Dither_Kernel(), 256, Stream_Band_Sites, false);
        exact = image.powerValues == 0 ? 0.0 : static_cast<double>(image.exactPowers) / image.powerValues;
        benchmark::DoNotOptimize(image.bytes);
    }
    state.counters["exact"] = exact;
}

// The raw image interpolated, with the colour matrix applied or not.
const fullImageData* Interpolated_Image(bool colourCorrected)
{
    const nefImageData& raw = Raw();
    const outputWindow window = Resolve_Window(-997, -997, -997, -997, raw.width, raw.height, 2);
    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator("gradlumin"));
    std::ostringstream progress;
    fullImageData* full = Create_Full_Image(window.width, window.height, Worker_Count());
    Interpolate_Window(*interpolator, "gradlumin", raw, window, *full, Worker_Count(), progress);
    if (colourCorrected)
        sRGB_Color_Correct(full, Worker_Count());
    return full;
}

// What the fused stage takes in.
const fullImageData& Colour_Corrected()
{
    static const fullImageData* image = Interpolated_Image(true);
    return *image;
}

// What the colour matrix takes in.
const fullImageData& Interpolated()
{
    static const fullImageData* image = Interpolated_Image(false);
    return *image;
}

// One pass of `stage` over the image block by block, as the streaming
// pass runs it, each block copied first; returns the tally.
template <typename Stage>
gammaReportCounts Over_Blocks(const fullImageData& image, std::vector<double>& block, Stage stage)
{
    const std::size_t pixels = Pixel_Count(image);
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    int counts[256] = {};
    gammaReportCounts tally;
    for (std::size_t first = 0; first < pixels; first += Pixels_Per_Block) {
        const std::size_t count = std::min(Pixels_Per_Block, pixels - first);
        std::memcpy(block.data(), image.data + 3 * first, 3 * count * sizeof(double));
        stage(block.data(), count, low, high, counts, tally);
        benchmark::DoNotOptimize(block.data());
    }
    benchmark::DoNotOptimize(counts);
    return tally;
}

void Per_Value(benchmark::State& state, const fullImageData& image)
{
    state.counters["per_value"] =
        benchmark::Counter(static_cast<double>(3 * Pixel_Count(image)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Gamma_Report_Pixels(benchmark::State& state)
{
    const fullImageData& image = Colour_Corrected();
    std::vector<double> block(3 * Pixels_Per_Block);
    double exact = 0.0;
    for (auto _ : state) {
        const gammaReportCounts tally = Over_Blocks(
            image, block,
            [](double* data, std::size_t count, double& low, double& high, int* counts, gammaReportCounts& tally) {
                Gamma_Report_Pixels(data, 0, count, 1.6, low, high, counts, tally);
            });
        exact = tally.powers == 0 ? 0.0 : static_cast<double>(tally.exact) / tally.powers;
    }
    state.counters["exact"] = exact;
    Per_Value(state, image);
}

// The colour matrix and the fused stage on one thread, block by block, in
// nanoseconds per channel value. Arguments: the path (0 one value at a
// time, 1 four pixels, 2 eight pixels where the processor has AVX-512)
// and whether the matrix goes in the same pass (1) or before (0).
void BM_Tone_Block_Paths(benchmark::State& state)
{
    const int path = static_cast<int>(state.range(0));
    const bool onePass = state.range(1) != 0;
    gamma_reports_detail::Use_Vector_Brackets(path > 0);
    gamma_reports_detail::Use_Wide_Vectors(path > 1);
    const bool possible = (path == 0 || gamma_reports_detail::Vector_Brackets_In_Use()) &&
        (path < 2 || gamma_reports_detail::Wide_Vectors_In_Use());
    if (!possible)
        state.SkipWithError("the processor lacks this path");
    const fullImageData& image = Interpolated();
    std::vector<double> block(3 * Pixels_Per_Block);
    for (auto _ : state)
        Over_Blocks(image, block,
                    [onePass](double* data, std::size_t count, double& low, double& high, int* counts,
                              gammaReportCounts& tally) {
                        if (onePass) {
                            Color_Gamma_Report_Pixels(data, 0, count, D1_Family_Matrix, 1.6, low, high, counts, tally);
                        } else {
                            sRGB_Color_Correct_Pixels(data, 0, count, D1_Family_Matrix);
                            Gamma_Report_Pixels(data, 0, count, 1.6, low, high, counts, tally);
                        }
                    });
    gamma_reports_detail::Use_Vector_Brackets(true);
    gamma_reports_detail::Use_Wide_Vectors(true);
    Per_Value(state, image);
}

void Worker_Args(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("workers")->Arg(1);
    if (Worker_Count() > 1)
        bench->Arg(Worker_Count());
}

}  // namespace

BENCHMARK(BM_Stream_Window)->Apply(Worker_Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gamma_Report_Pixels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tone_Block_Paths)
    ->ArgNames({"path", "one_pass"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
