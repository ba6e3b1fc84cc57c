// Speed of the raw loader: the 12-bit unpacker alone (into a warm buffer
// and into fresh memory), the whole load of 12- and 24-megapixel NEF
// files written by the fixture writer, from memory and from a file, and
// the load of a 6-megapixel file of every uncompressed layout, in the
// blue-first pattern and in one that must be aligned (compare the
// layouts' medians with packed12's of the same run). The loads run with
// the number of workers of their second argument (0: one per CPU, as the
// program has them).

#include "decompress/packed12.h"
#include "nef/nefdata.h"
#include "run/input_file.h"
#include "run/workers.h"
#include "tests/support/huffman_nef.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tests/support/sample_scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <new>
#include <streambuf>
#include <string>

namespace {

// Sizes by megapixels: 4000 x 3000 and 6000 x 4000.
uint32_t Width_Of(int64_t megapixels) { return megapixels == 24 ? 6000 : 4000; }
uint32_t Height_Of(int64_t megapixels) { return megapixels == 24 ? 4000 : 3000; }

const std::string& Nef_File(int64_t megapixels)
{
    static std::map<int64_t, std::string> files;
    std::string& bytes = files[megapixels];
    if (bytes.empty())
        bytes = Build_NEF(Pattern_Fixture(Width_Of(megapixels), Height_Of(megapixels), tiffOrder::II, 1));
    return bytes;
}

// A read-only stream buffer over bytes that stay where they are, so that
// a load from memory costs no copy of the file.
class memoryBuffer : public std::streambuf {
public:
    explicit memoryBuffer(const std::string& bytes)
    {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
    {
        char* base = direction == std::ios_base::beg ? eback() : direction == std::ios_base::cur ? gptr() : egptr();
        if (base + offset < eback() || base + offset > egptr())
            return pos_type(off_type(-1));
        setg(eback(), base + offset, egptr());
        return pos_type(gptr() - eback());
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override
    {
        return seekoff(off_type(position), std::ios_base::beg, mode);
    }
    std::streamsize xsgetn(char* destination, std::streamsize count) override
    {
        std::streamsize available = std::min<std::streamsize>(count, egptr() - gptr());
        std::copy(gptr(), gptr() + available, destination);
        gbump(static_cast<int>(available));
        return available;
    }
};

// The workers of a benchmark's argument: 0 stands for every CPU.
int Workers_Of(int64_t argument) { return argument == 0 ? Worker_Count() : static_cast<int>(argument); }

void Release(nefImageData* image)
{
    delete[] image->data;
    delete image;
}

void BM_Unpack_Warm(benchmark::State& state)
{
    const size_t samples = size_t{Width_Of(state.range(0))} * Height_Of(state.range(0));
    std::string packed = Pack_12Bit(Pattern_Samples(Width_Of(state.range(0)), Height_Of(state.range(0))));
    std::unique_ptr<int16_t[]> out(new int16_t[samples]());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(packed.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Unpack_12Bit(bytes, packed.size(), out.get(), samples));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packed.size()));
}
BENCHMARK(BM_Unpack_Warm)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_Unpack_Fresh(benchmark::State& state)
{
    const size_t samples = size_t{Width_Of(state.range(0))} * Height_Of(state.range(0));
    std::string packed = Pack_12Bit(Pattern_Samples(Width_Of(state.range(0)), Height_Of(state.range(0))));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(packed.data());
    for (auto _ : state) {
        std::unique_ptr<int16_t[]> out(new (std::nothrow) int16_t[samples]);
        benchmark::DoNotOptimize(Unpack_12Bit(bytes, packed.size(), out.get(), samples));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packed.size()));
}
BENCHMARK(BM_Unpack_Fresh)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

// Loads the file from memory once per iteration with the workers of
// range(1), counting its samples.
void Time_Loads_From_Memory(benchmark::State& state, const std::string& file, int64_t samples)
{
    for (auto _ : state) {
        memoryBuffer buffer(file);
        std::istream stream(&buffer);
        nefImageData* image = Load_NEF_Data(stream, {}, Workers_Of(state.range(1)));
        benchmark::DoNotOptimize(image->data);
        Release(image);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * samples);
}

void BM_Load_NEF_Memory(benchmark::State& state)
{
    const std::string& file = Nef_File(state.range(0));
    Time_Loads_From_Memory(state, file, static_cast<int64_t>(Width_Of(state.range(0))) * Height_Of(state.range(0)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Load_NEF_Memory)->ArgsProduct({{12, 24}, {1, 2, 4, 0}})->Unit(benchmark::kMillisecond);

void BM_Load_NEF_File(benchmark::State& state)
{
    const std::string& file = Nef_File(state.range(0));
    std::string directory = Make_Temp_Dir();
    std::string path = directory + "/bench.nef";
    Write_File(path, file);
    for (auto _ : state) {
        std::ifstream stream(path, std::ios::binary);
        nefImageData* image = Load_NEF_Data(stream, {}, Workers_Of(state.range(1)));
        benchmark::DoNotOptimize(image->data);
        Release(image);
    }
    std::remove(path.c_str());
    std::remove(directory.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Width_Of(state.range(0)) *
                            Height_Of(state.range(0)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Load_NEF_File)->ArgsProduct({{12, 24}, {1, 0}})->Unit(benchmark::kMillisecond);

// The program's own input: a 3008 x 2000 packed12 file of the sample
// scene in strips of 64 rows, in the temporary folder, read through
// inputFile as a conversion reads it.
void BM_Load_Input_File(benchmark::State& state)
{
    static std::string file;
    if (file.empty()) {
        nefFixture fixture = Pattern_Fixture(3008, 2000, tiffOrder::II, 1);
        fixture.rowsPerStrip = 64;
        fixture.samples = Sample_Scene_Sensor(3008, 2000, 12);
        file = Build_NEF(fixture);
    }
    std::string directory = Make_Temp_Dir();
    std::string path = directory + "/input.nef";
    Write_File(path, file);
    for (auto _ : state) {
        inputFile stream(path.c_str());
        nefImageData* image = Load_NEF_Data(stream, {}, Workers_Of(state.range(0)));
        benchmark::DoNotOptimize(image->data);
        Release(image);
    }
    std::remove(path.c_str());
    std::remove(directory.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 3008 * 2000);
}
BENCHMARK(BM_Load_Input_File)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// 3000 x 2000 files of each layout, blue first (BGGR) or red first
// (RGGB, which the loader aligns by dropping a row and a column).
struct layoutFile {
    const char* name;
    nefLayout layout;
    bool redFirst;
};
const layoutFile layoutFiles[] = {
    {"packed12", nefLayout::packed12, false},   {"words14", nefLayout::words14, false},
    {"padded12", nefLayout::padded12, false},   {"packed12le", nefLayout::packed12le, false},
    {"words12", nefLayout::words12, false},     {"packed12-rggb", nefLayout::packed12, true},
    {"words14-rggb", nefLayout::words14, true},
};

const std::string& Layout_File(size_t index)
{
    static std::map<size_t, std::string> files;
    std::string& bytes = files[index];
    if (bytes.empty()) {
        const layoutFile& file = layoutFiles[index];
        nefFixture fixture = Pattern_Fixture(3000, 2000, tiffOrder::MM, 1);
        fixture.layout = file.layout;
        fixture.previewFirst = true;
        if (file.redFirst)
            fixture.pattern = {0, 1, 1, 2};
        if (file.layout == nefLayout::words14)
            for (uint16_t& sample : fixture.samples)
                sample = static_cast<uint16_t>(sample << 2 | (sample & 3));
        bytes = Build_NEF(fixture);
    }
    return bytes;
}

void BM_Load_Layout(benchmark::State& state)
{
    const size_t index = static_cast<size_t>(state.range(0));
    const std::string& file = Layout_File(index);
    state.SetLabel(layoutFiles[index].name);
    Time_Loads_From_Memory(state, file, 3000 * 2000);
}
BENCHMARK(BM_Load_Layout)
    ->ArgsProduct({benchmark::CreateDenseRange(0, sizeof(layoutFiles) / sizeof(layoutFiles[0]) - 1, 1), {1, 0}})
    ->Repetitions(12)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// 3008 x 2000 of the sample scene as a 14-bit sensor records it: stored
// Huffman-coded (lossless; lossy through a 257-point curve with a split
// row) and, for comparison, uncompressed in 16-bit words.
struct sceneFile {
    const char* name;
    bool compressed;
    bool lossless;
};
const sceneFile sceneFiles[] = {
    {"words14", false, true},
    {"huffman-lossless14", true, true},
    {"huffman-lossy14-split", true, false},
};

const std::string& Scene_File(size_t index)
{
    static std::map<size_t, std::string> files;
    std::string& bytes = files[index];
    if (bytes.empty()) {
        const sceneFile& file = sceneFiles[index];
        huffmanNefPlan plan;
        plan.fixture.width = 3008;
        plan.fixture.height = 2000;
        plan.fixture.order = tiffOrder::MM;
        plan.fixture.previewFirst = true;
        plan.fixture.samples = Sample_Scene_Sensor(3008, 2000, 14);
        if (!file.compressed) {
            plan.fixture.layout = nefLayout::words14;
            bytes = Build_NEF(plan.fixture);
            return bytes;
        }
        plan.stream.bits = 14;
        plan.stream.lossless = file.lossless;
        for (uint16_t& seed : plan.stream.seeds)
            seed = 8192;
        if (!file.lossless) {
            std::vector<uint16_t> points;
            for (int i = 0; i <= 256; ++i)
                points.push_back(static_cast<uint16_t>(i * 60));
            plan.stream.splitRow = 1000;
            plan.table =
                Linearization_Table_Bytes(0x44, 0x20, plan.stream.seeds, points, byteOrder::bigEndian, true, 1000);
        }
        bytes = Build_Huffman_NEF(plan);
    }
    return bytes;
}

void BM_Load_Scene(benchmark::State& state)
{
    const size_t index = static_cast<size_t>(state.range(0));
    const std::string& file = Scene_File(index);
    state.SetLabel(sceneFiles[index].name);
    Time_Loads_From_Memory(state, file, 3008 * 2000);
    state.counters["file_bits_per_sample"] = 8.0 * static_cast<double>(file.size()) / (3008.0 * 2000.0);
}
BENCHMARK(BM_Load_Scene)
    ->ArgsProduct({benchmark::CreateDenseRange(0, sizeof(sceneFiles) / sizeof(sceneFiles[0]) - 1, 1), {1, 0}})
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
