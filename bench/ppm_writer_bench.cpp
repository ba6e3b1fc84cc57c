// Speed of the PPM writer, dithering and file write, with the channels on
// one thread and on three.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/imagedata.h"
#include "driver/ppm_writer.h"
#include "tests/support/run_process.h"

namespace {

const int imageWidth = 4000;
const int imageHeight = 3000;

// Values spread over -0.1 to 1.2, so that some clamp at either end.
const std::vector<double>& Values()
{
    static const std::vector<double> values = [] {
        std::vector<double> v(static_cast<std::size_t>(imageWidth) * imageHeight * 3);
        std::mt19937 generator(777);
        std::uniform_real_distribution<double> spread(-0.1, 1.2);
        for (double& value : v)
            value = spread(generator);
        return v;
    }();
    return values;
}

void BM_Write_PPM_Workers(benchmark::State& state)
{
    const fullImageData image{imageWidth, imageHeight, const_cast<double*>(Values().data())};
    const std::string path = Make_Temp_Dir() + "/bench.ppm";
    std::ostringstream sink;
    std::streambuf* oldErr = std::cerr.rdbuf(sink.rdbuf());
    for (auto _ : state)
        Write_PPM(path.c_str(), image, static_cast<int>(state.range(0)));
    std::cerr.rdbuf(oldErr);
    std::remove(path.c_str());
    state.counters["per_pixel"] = benchmark::Counter(static_cast<double>(imageWidth) * imageHeight,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Write_PPM_Workers)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
