// Whole runs of the built program with default settings on 6- and
// 24-megapixel NEF files written by the fixture writer: seconds per run
// (real time), megapixels per second and the child's peak resident set.
// BM_Whole_Run_Interp runs the 6-megapixel file with each --interp, and
// BM_Whole_Run_Shape a narrow raw image (64 x 65 535) against a square
// one of about as many sites (2 048 x 2 048).
//
// The build gives the program's path as KELVO_BINARY.

#include "decompress/linearization_table.h"
#include "decompress/nef_huffman.h"
#include "tests/support/huffman_nef.h"
#include "tests/support/nef_writer.h"
#include "tests/support/sample_scene.h"
#include "tests/support/run_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct rawSize {
    uint32_t width;
    uint32_t height;
};

rawSize Size_Of(int64_t megapixels) { return megapixels == 24 ? rawSize{6032, 4032} : rawSize{3008, 2000}; }

// One directory for all runs, removed with what the runs left in it
// when the benchmark program ends.
std::vector<std::string>& Scene_Files()
{
    static std::vector<std::string> files;
    return files;
}

struct workDir {
    std::string path = Make_Temp_Dir();
    // Made first, so that the list outlives the directory.
    workDir() { Scene_Files(); }
    ~workDir()
    {
        for (const char* name : {"bench6.nef", "bench24.nef", "shape-64x65535.nef", "shape-2048x2048.nef", "nef.ppm"})
            std::remove((path + "/" + name).c_str());
        for (const std::string& file : Scene_Files())
            std::remove(file.c_str());
        rmdir(path.c_str());
    }
};

const std::string& Work_Dir()
{
    static const workDir directory;
    return directory.path;
}

const std::string& Nef_Path(int64_t megapixels)
{
    static std::map<int64_t, std::string> paths;
    std::string& path = paths[megapixels];
    if (path.empty()) {
        const rawSize size = Size_Of(megapixels);
        path = Work_Dir() + "/bench" + std::to_string(megapixels) + ".nef";
        Write_File(path, Build_NEF(Pattern_Fixture(size.width, size.height)));
    }
    return path;
}

// Runs the program on the file in the work directory with both streams
// discarded, with one option before the file where one is given; returns
// the child's peak resident set in kilobytes.
long Run_Once(const std::string& program, const std::string& nefPath, const std::string& option = "")
{
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        if (chdir(Work_Dir().c_str()) != 0)
            _exit(127);
        if (option.empty())
            execl(program.c_str(), program.c_str(), nefPath.c_str(), static_cast<char*>(nullptr));
        else
            execl(program.c_str(), program.c_str(), option.c_str(), nefPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the conversion run failed");
    return usage.ru_maxrss;
}

void BM_Whole_Run(benchmark::State& state)
{
    const int64_t megapixels = state.range(0);
    const std::string program = KELVO_BINARY;
    const std::string& nefPath = Nef_Path(megapixels);
    const rawSize size = Size_Of(megapixels);
    long peakKilobytes = 0;
    for (auto _ : state) {
        const long peak = Run_Once(program, nefPath);
        peakKilobytes = peak > peakKilobytes ? peak : peakKilobytes;
    }
    const double pixels = static_cast<double>(size.width) * size.height;
    state.counters["MP_per_s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_RSS_MiB"] = static_cast<double>(peakKilobytes) / 1024.0;
}

// The same picture (the sample scene as a sensor records it, at 6, 24 or
// 45 megapixels, with uniform noise of +-`noise` added for a stream above
// 12 bits a sample) Huffman-coded and, as the decoder gives its values
// back, stored uncompressed in 16-bit words: the compressed file's whole
// conversion against the other's. Kinds: 14-bit lossless, 12-bit lossy
// with a curve, 14-bit lossy with a curve and the code split at row 2016.
enum sceneKind { lossless14 = 0, lossy12 = 1, split14 = 2 };

rawSize Scene_Size(int64_t megapixels)
{
    return megapixels == 45 ? rawSize{8256, 5504} : megapixels == 24 ? rawSize{6048, 4032} : rawSize{3008, 2000};
}

std::string Scene_Name(bool compressed, int64_t megapixels, int64_t noise, int64_t kind)
{
    return std::string(compressed ? "scene-huffman" : "scene-words") + std::to_string(kind) + "-" +
        std::to_string(megapixels) + "-" + std::to_string(noise) + ".nef";
}

const std::string& Scene_Path(bool compressed, int64_t megapixels, int64_t noise, int64_t kind)
{
    static std::map<std::string, std::string> paths;
    std::string& path = paths[Scene_Name(compressed, megapixels, noise, kind)];
    if (!path.empty())
        return path;
    const rawSize size = Scene_Size(megapixels);
    const int bits = kind == lossy12 ? 12 : 14;
    const int32_t top = (1 << bits) - 1;
    huffmanNefPlan plan;
    plan.fixture.width = size.width;
    plan.fixture.height = size.height;
    plan.fixture.order = tiffOrder::MM;
    plan.fixture.samples = Sample_Scene_Sensor(size.width, size.height, bits);
    uint32_t state = 12345;
    for (uint16_t& v : plan.fixture.samples) {
        state = state * 1664525u + 1013904223u;
        const int32_t n =
            noise == 0 ? 0 : static_cast<int32_t>((state >> 8) % (2 * noise + 1)) - static_cast<int32_t>(noise);
        v = static_cast<uint16_t>(std::min(top, std::max(0, v + n)));
    }
    plan.fixture.layout = nefLayout::words14;
    plan.stream.bits = bits;
    plan.stream.lossless = kind == lossless14;
    plan.stream.splitRow = kind == split14 ? 2016 : 0;
    for (uint16_t& seed : plan.stream.seeds)
        seed = static_cast<uint16_t>(1 << (bits - 1));
    std::vector<uint16_t> curve;
    if (kind != lossless14)
        for (int i = 0; i <= 256; ++i)
            curve.push_back(static_cast<uint16_t>(std::lround(std::pow(i / 256.0, 1.2) * top)));
    plan.table = Linearization_Table_Bytes(kind == lossless14 ? 0x46 : 0x44, kind == lossless14 ? 0x30 : 0x20,
                                           plan.stream.seeds, curve, byteOrder::bigEndian, kind != lossless14,
                                           static_cast<uint16_t>(plan.stream.splitRow));
    std::vector<uint16_t> coded;
    const nefBuild huffman = Make_Huffman_NEF(plan, &coded);
    const std::string huffmanPath = Work_Dir() + "/" + Scene_Name(true, megapixels, noise, kind);
    Write_File(huffmanPath, huffman.Build());
    // The words file holds what the decoder makes of the stream.
    const std::string stream = Encode_Huffman_Stream(coded, size.width, size.height, plan.stream);
    const linearizationTable table = Read_Linearization_Table(reinterpret_cast<const uint8_t*>(plan.table.data()),
                                                              plan.table.size(), byteOrder::bigEndian, bits);
    nefFixture words = plan.fixture;
    Decompress_NEF_Huffman(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), size.width, size.height,
                           bits, table, words.samples.data());
    const std::string wordsPath = Work_Dir() + "/" + Scene_Name(false, megapixels, noise, kind);
    Write_File(wordsPath, Build_NEF(words));
    Scene_Files().push_back(huffmanPath);
    Scene_Files().push_back(wordsPath);
    paths[Scene_Name(true, megapixels, noise, kind)] = huffmanPath;
    paths[Scene_Name(false, megapixels, noise, kind)] = wordsPath;
    return paths[Scene_Name(compressed, megapixels, noise, kind)];
}

// Args: Huffman-coded (1) or in 16-bit words (0), megapixels, noise, kind.
void BM_Whole_Run_Scene(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const std::string program = KELVO_BINARY;
    const std::string& nefPath = Scene_Path(compressed, state.range(1), state.range(2), state.range(3));
    const rawSize size = Scene_Size(state.range(1));
    state.SetLabel(compressed ? "huffman" : "words");
    // A picture of its own: replacing the picture of a larger file costs
    // a run far more than replacing one of its own size.
    const std::string picture = nefPath + ".ppm";
    if (std::find(Scene_Files().begin(), Scene_Files().end(), picture) == Scene_Files().end())
        Scene_Files().push_back(picture);
    long peakKilobytes = 0;
    for (auto _ : state)
        peakKilobytes = std::max(peakKilobytes, Run_Once(program, nefPath, "--outfile=" + picture));
    state.counters["MP_per_s"] = benchmark::Counter(static_cast<double>(size.width) * size.height / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_RSS_MiB"] = static_cast<double>(peakKilobytes) / 1024.0;
}

const char* const interpolatorNames[] = {"null", "basic", "rgb", "lumin", "gradlumin"};

void BM_Whole_Run_Interp(benchmark::State& state)
{
    const char* name = interpolatorNames[state.range(0)];
    const std::string program = KELVO_BINARY;
    const std::string& nefPath = Nef_Path(6);
    state.SetLabel(name);
    for (auto _ : state)
        Run_Once(program, nefPath, std::string("--interp=") + name);
}

// The time should follow the number of sites, whatever the width.
void BM_Whole_Run_Shape(benchmark::State& state)
{
    const uint32_t width = static_cast<uint32_t>(state.range(0));
    const uint32_t height = static_cast<uint32_t>(state.range(1));
    static std::map<std::pair<uint32_t, uint32_t>, std::string> paths;
    std::string& path = paths[{width, height}];
    if (path.empty()) {
        path = Work_Dir() + "/shape-" + std::to_string(width) + "x" + std::to_string(height) + ".nef";
        Write_File(path, Build_NEF(Pattern_Fixture(width, height)));
    }
    const std::string program = KELVO_BINARY;
    for (auto _ : state)
        Run_Once(program, path);
    state.counters["MP_per_s"] =
        benchmark::Counter(static_cast<double>(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_Whole_Run_Interp)
    ->DenseRange(0, 4)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Whole_Run_Shape)
    ->Args({64, 65535})
    ->Args({2048, 2048})
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Whole_Run_Scene)
    ->ArgNames({"huffman", "MP", "noise", "kind"})
    ->ArgsProduct({{0, 1}, {6, 24, 45}, {0, 400}, {lossless14}})
    ->ArgsProduct({{0, 1}, {45}, {0, 200, 400}, {lossy12}})
    ->ArgsProduct({{0, 1}, {24}, {0, 400}, {split14}})
    // Runs of one at a time, so that with random interleaving the files
    // alternate run by run rather than in blocks of runs.
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Whole_Run)->Arg(6)->Arg(24)->Unit(benchmark::kSecond)->UseRealTime()->MinTime(2.0);
