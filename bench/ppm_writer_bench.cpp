// Speed of the PPM writer, dithering and file write, on the calling thread
// alone and with a dithering thread; and the floor under both: the same
// number of bytes written in the same 3000-byte blocks without dithering;
// and the finished bytes written turned to each orientation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/imagedata.h"
#include "output/output_file.h"
#include "output/ppm_writer.h"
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
    state.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(imageWidth) * imageHeight,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The dithering with a file that costs nothing to write.
void BM_Write_PPM_Dev_Null(benchmark::State& state)
{
    const fullImageData image{imageWidth, imageHeight, const_cast<double*>(Values().data())};
    std::ostringstream sink;
    std::streambuf* oldErr = std::cerr.rdbuf(sink.rdbuf());
    for (auto _ : state)
        Write_PPM("/dev/null", image, static_cast<int>(state.range(0)));
    std::cerr.rdbuf(oldErr);
    state.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(imageWidth) * imageHeight,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arg 0: the stream's own buffer; otherwise a buffer of that many KiB set
// before opening (libstdc++ hands writes of 1024 bytes or more straight to
// the system, so this should make no difference).
void BM_Write_Floor(benchmark::State& state)
{
    const std::string path = Make_Temp_Dir() + "/floor.ppm";
    const std::size_t total = static_cast<std::size_t>(imageWidth) * imageHeight * 3;
    std::vector<char> block(3000, 'x');
    std::vector<char> streamBuffer(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) {
        std::ofstream file;
        if (!streamBuffer.empty())
            file.rdbuf()->pubsetbuf(streamBuffer.data(), static_cast<std::streamsize>(streamBuffer.size()));
        file.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
        for (std::size_t done = 0; done < total; done += block.size())
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        file.close();
    }
    std::remove(path.c_str());
    state.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(imageWidth) * imageHeight,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The dithered bytes of a picture written to /dev/null as the camera was
// held (arg: the orientation): what a turn adds to writing them straight.
void BM_Write_Turned_Bytes(benchmark::State& state)
{
    const std::vector<unsigned char> bytes(static_cast<std::size_t>(imageWidth) * imageHeight * 3, 0x5a);
    std::ostringstream progress;
    for (auto _ : state) {
        outputFile file("/dev/null", "output file");
        Write_PPM_Bytes(file, imageWidth, imageHeight, bytes.data(), progress, static_cast<int>(state.range(0)));
        file.Commit();
    }
    state.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(imageWidth) * imageHeight,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Write_PPM_Workers)->Arg(1)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write_PPM_Dev_Null)->Arg(1)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write_Turned_Bytes)->DenseRange(1, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write_Floor)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
