// --preview and --info on a 45-megapixel file, against the start of the
// process: each iteration runs, one after another, `kelvo --help`, then
// `--preview` to a new file, over the same file again and to standard
// output, `--info=text` and `--info=json`, so that the load of the machine
// falls on all alike; the counters are the medians over all iterations of
// each run's time less the start's.
//
// The file: 8256 x 5504 sites (45.4 MP), Huffman-coded 14-bit lossless (a
// smooth gradient, as the stream's content does not matter here), with a
// full-size JPEG preview of 2 MiB in the first sub-directory (a frame
// header of 8256 x 5504 and filler standing for the coded data), a
// 160 x 120 RGB thumbnail in the first directory, and EXIF facts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/huffman_nef.h"
#include "tests/support/preview_nef.h"
#include "tests/support/run_process.h"
#include "tiff/tifftags.h"

namespace {

const uint32_t width = 8256, height = 5504;

const std::string& Work_Dir()
{
    static const std::string directory = Make_Temp_Dir();
    return directory;
}

std::string Make_File()
{
    huffmanNefPlan plan;
    plan.fixture.width = width;
    plan.fixture.height = height;
    plan.fixture.model = "NIKON D850";
    plan.fixture.pattern = {0, 1, 1, 2};
    plan.fixture.samples.resize(uint64_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            plan.fixture.samples[uint64_t{y} * width + x] = static_cast<uint16_t>(1000 + (x + y) % 4000);
    plan.stream.bits = 14;
    nefBuild nef = Make_Huffman_NEF(plan);
    tiffBuilder& tiff = nef.tiff;

    // The full-size JPEG before the raw directory.
    std::string jpeg = Tiny_Jpeg(width, height);
    jpeg.insert(jpeg.size() - 2, std::string(2 << 20, '\x5a'));
    const int preview = tiff.Add_Directory();
    const int blob = tiff.Add_Blob(jpeg);
    tiff.Add_Entry(preview, Entry(tiffTag::NewSubfileType, tiffType::LONG, {1}));
    tiff.Add_Entry(preview, Entry(tiffTag::Compression, tiffType::SHORT, {6}));
    tiff.Add_Entry(preview, Entry(tiffTag::JPEGInterchangeFormat, tiffType::LONG, {tiffValue::Blob(blob)}));
    tiff.Add_Entry(preview,
                   Entry(tiffTag::JPEGInterchangeFormatLength, tiffType::LONG, {static_cast<int64_t>(jpeg.size())}));
    tiff.Set_Entry(nef.firstDirectory,
                   Entry(tiffTag::SubIFDs, tiffType::LONG,
                         {tiffValue::Directory(preview), tiffValue::Directory(nef.rawDirectory)}));
    // The thumbnail in the first directory.
    const int pixels = tiff.Add_Blob(Thumbnail_Bytes(160, 120));
    for (const tiffEntryPlan& entry :
         {Entry(tiffTag::ImageWidth, tiffType::LONG, {160}), Entry(tiffTag::ImageLength, tiffType::LONG, {120}),
          Entry(tiffTag::BitsPerSample, tiffType::SHORT, {8, 8, 8}), Entry(tiffTag::Compression, tiffType::SHORT, {1}),
          Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {2}),
          Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(pixels)}),
          Entry(tiffTag::SamplesPerPixel, tiffType::SHORT, {3}),
          Entry(tiffTag::StripByteCounts, tiffType::LONG, {160 * 120 * 3})})
        tiff.Set_Entry(nef.firstDirectory, entry);
    const std::string path = Work_Dir() + "/d850.nef";
    Write_File(path, nef.Build());
    return path;
}

const std::string& File_Path()
{
    static const std::string path = Make_File();
    return path;
}

// Runs the program with the arguments (their output collected and
// dropped); its time in milliseconds. A failed run is an error of the
// benchmark.
double Run_Timed(const std::vector<std::string>& arguments)
{
    const auto start = std::chrono::steady_clock::now();
    const processResult run = Run_Kelvo(arguments);
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (run.exitStatus != 0)
        throw std::runtime_error("a run failed: " + run.err);
    return elapsed;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_Preview_And_Info_45MP(benchmark::State& state)
{
    const std::string& path = File_Path();
    const std::string kept = Work_Dir() + "/kept.jpg";
    std::vector<double> start, fresh, replacing, piped, text, json;
    int round = 0;
    for (auto _ : state) {
        const double begun = Run_Timed({"--help"});
        start.push_back(begun);
        // A new file each time (removed after its run), then the same name
        // replaced, then standard output, a pipe the runner reads.
        const std::string made = Work_Dir() + "/new" + std::to_string(round++) + ".jpg";
        fresh.push_back(Run_Timed({"--preview", "--outfile=" + made, path}) - begun);
        unlink(made.c_str());
        replacing.push_back(Run_Timed({"--preview", "--outfile=" + kept, path}) - begun);
        piped.push_back(Run_Timed({"--preview", "--outfile=-", path}) - begun);
        text.push_back(Run_Timed({"--info=text", path}) - begun);
        json.push_back(Run_Timed({"--info=json", path}) - begun);
    }
    state.counters["start_ms"] = Median(start);
    state.counters["preview_new_extra_ms"] = Median(fresh);
    state.counters["preview_replace_extra_ms"] = Median(replacing);
    state.counters["preview_stdout_extra_ms"] = Median(piped);
    state.counters["info_text_extra_ms"] = Median(text);
    state.counters["info_json_extra_ms"] = Median(json);
}

}  // namespace

BENCHMARK(BM_Preview_And_Info_45MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
