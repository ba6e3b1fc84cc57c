// Post-demosaic stages over a 12-megapixel image, in nanoseconds per pixel
// (the "per_pixel" counter). Real time, so file writes count in full. The
// colour, tone and report stages take the worker count as their argument:
// 1 and the hardware's thread count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "output/ppm_writer.h"
#include "run/workers.h"
#include "tests/support/run_process.h"
#include "tone/color_tone.h"
#include "tone/reports.h"

namespace {

const int imageWidth = 4000;
const int imageHeight = 3000;
const std::size_t pixelCount = static_cast<std::size_t>(imageWidth) * imageHeight;

// Values spread over 0 to 1.2 as a lit scene gives them, with about one in
// twelve in the shadows below 0.018 (the curve's straight segment).
const std::vector<double>& Pristine_Values()
{
    static const std::vector<double> values = [] {
        std::vector<double> v(pixelCount * 3);
        std::mt19937 random(2024);
        std::uniform_real_distribution<double> lit(0.0, 1.2);
        std::uniform_real_distribution<double> shadow(0.0, 0.018);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = (random() % 12 == 0) ? shadow(random) : lit(random);
        return v;
    }();
    return values;
}

// A working copy that in-place stages may change; reset between runs.
std::vector<double>& Working_Values()
{
    static std::vector<double> values = Pristine_Values();
    return values;
}

void Reset(std::vector<double>& values)
{
    std::memcpy(values.data(), Pristine_Values().data(), values.size() * sizeof(double));
}

void Per_Pixel(benchmark::State& state)
{
    state.counters["per_pixel"] = benchmark::Counter(
        static_cast<double>(pixelCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs an in-place stage on a fresh copy each iteration (copy not timed).
template <typename Stage>
void In_Place(benchmark::State& state, Stage stage)
{
    std::vector<double>& values = Working_Values();
    fullImageData image{imageWidth, imageHeight, values.data()};
    for (auto _ : state) {
        state.PauseTiming();
        Reset(values);
        state.ResumeTiming();
        stage(image);
        benchmark::ClobberMemory();
    }
    Per_Pixel(state);
}

// Silences the console while the reports print.
class mutedConsole {
public:
    mutedConsole() : oldOut(std::cout.rdbuf(sink.rdbuf())), oldErr(std::cerr.rdbuf(sink.rdbuf())) { }
    ~mutedConsole()
    {
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }

private:
    std::ostringstream sink;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

void BM_Bare_Pow_Loop(benchmark::State& state)
{
    In_Place(state, [](fullImageData& image) {
        double* value = image.data;
        double* const end = image.data + pixelCount * 3;
        for (; value != end; ++value)
            *value = std::pow(1.6 * *value, 0.45);
    });
}

void BM_Gamma_Correct(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    In_Place(state, [workers](fullImageData& image) { Gamma_Correct(&image, 1.6, workers); });
}

void BM_sRGB_Color_Correct(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    In_Place(state, [workers](fullImageData& image) { sRGB_Color_Correct(&image, workers); });
}

void BM_Scale_Data(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    In_Place(state, [workers](fullImageData& image) { Scale_Data(&image, 1.6, workers); });
}

void BM_Report_Data_Range(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const fullImageData image{imageWidth, imageHeight, const_cast<double*>(Pristine_Values().data())};
    mutedConsole muted;
    for (auto _ : state)
        Report_Data_Range(image, workers);
    Per_Pixel(state);
}

void BM_Build_Histogram(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const fullImageData image{imageWidth, imageHeight, const_cast<double*>(Pristine_Values().data())};
    int counts[256];
    mutedConsole muted;
    for (auto _ : state) {
        Build_Histogram(image, counts, workers);
        benchmark::DoNotOptimize(counts);
    }
    Per_Pixel(state);
}

void BM_Write_PPM(benchmark::State& state)
{
    const fullImageData image{imageWidth, imageHeight, const_cast<double*>(Pristine_Values().data())};
    const std::string path = Make_Temp_Dir() + "/bench.ppm";
    mutedConsole muted;
    for (auto _ : state)
        Write_PPM(path.c_str(), image);
    std::remove(path.c_str());
    Per_Pixel(state);
}

}  // namespace

BENCHMARK(BM_Bare_Pow_Loop)->Unit(benchmark::kMillisecond)->UseRealTime();
// Worker counts: one, and all the hardware offers.
void Worker_Args(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("workers")->Arg(1);
    if (Worker_Count() > 1)
        bench->Arg(Worker_Count());
}

BENCHMARK(BM_Gamma_Correct)->Apply(Worker_Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sRGB_Color_Correct)->Apply(Worker_Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scale_Data)->Apply(Worker_Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Report_Data_Range)->Apply(Worker_Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Build_Histogram)->Apply(Worker_Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write_PPM)->Unit(benchmark::kMillisecond)->UseRealTime();
