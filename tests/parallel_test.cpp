// The threaded stages give, with any number of workers, exactly what one
// worker gives: the same doubles bit for bit, the same counts and the same
// printed text, also on NaNs, infinities and signed zeros placed on the
// first pixel and on chunk boundaries.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <csignal>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "interp/interp.h"
#include "nef/body_colour.h"
#include "nef/nefdata.h"
#include "output/histogram_writer.h"
#include "output/ppm_writer.h"
#include "run/tiling.h"
#include "run/window.h"
#include "run/workers.h"
#include "tests/support/capture_stream.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tone/color_tone.h"
#include "tone/reports.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// More workers than chunks of some images, and than rows of all of them.
const std::vector<int> severalWorkers = {2, 3, 7, 16};

bool Same_Bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(ParallelFor, CoversEveryIndexOnceInOrderedContiguousChunks)
{
    for (std::size_t count : {0, 1, 2, 5, 100, 1001}) {
        for (int workers : {1, 2, 3, 7, 16}) {
            SCOPED_TRACE("count " + std::to_string(count) + ", workers " + std::to_string(workers));
            const int chunks = Chunk_Count(count, workers);
            EXPECT_EQ(chunks == 0, count == 0);
            // Each chunk writes only its own slots, so the test itself is race-free.
            std::vector<int> visits(count, 0);
            std::vector<int> calls(static_cast<std::size_t>(chunks), 0);
            std::vector<std::size_t> begins(calls.size()), ends(calls.size());
            Parallel_For(count, workers, [&](int chunk, std::size_t begin, std::size_t end) {
                ++calls[chunk];
                begins[chunk] = begin;
                ends[chunk] = end;
                for (std::size_t i = begin; i < end; ++i)
                    ++visits[i];
            });
            EXPECT_EQ(visits, std::vector<int>(count, 1));
            EXPECT_EQ(calls, std::vector<int>(calls.size(), 1));
            for (int chunk = 0; chunk < chunks; ++chunk) {
                EXPECT_EQ(begins[chunk], chunk == 0 ? 0 : ends[chunk - 1]);
                EXPECT_LT(begins[chunk], ends[chunk]);
                EXPECT_EQ(begins[chunk], Chunk_Begin(count, chunks, chunk));
            }
            if (chunks > 0) {
                EXPECT_EQ(ends.back(), count);
            }
        }
    }
}

// The threads are kept between calls: each call still runs on at most
// its own number of threads, whatever an earlier call used.
TEST(ParallelFor, RunsOnAtMostItsWorkersAfterWiderCalls)
{
    for (int workers : {16, 2, 7, 1, 3}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        std::mutex mutex;
        std::set<std::thread::id> runners;
        Parallel_For(1000, workers, [&](int, std::size_t, std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> lock(mutex);
            runners.insert(std::this_thread::get_id());
        });
        EXPECT_GE(runners.size(), 1u);
        EXPECT_LE(runners.size(), static_cast<std::size_t>(workers));
    }
}

// Chunks are taken in increasing order by threads that run them to the
// end, so a chunk waiting for the one below it always sees it finish.
TEST(ParallelFor, AChunkMayWaitForTheOneBelowIt)
{
    for (int workers : {2, 3, 7, 16}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        const std::size_t count = 200;
        std::vector<std::atomic<bool>> finished(static_cast<std::size_t>(Chunk_Count(count, workers)));
        std::vector<int> order;
        std::mutex mutex;
        Parallel_For(count, workers, [&](int chunk, std::size_t, std::size_t) {
            if (chunk > 0)
                while (!finished[static_cast<std::size_t>(chunk) - 1].load(std::memory_order_acquire))
                    std::this_thread::yield();
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(chunk);
            }
            finished[static_cast<std::size_t>(chunk)].store(true, std::memory_order_release);
        });
        std::vector<int> expected(finished.size());
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(order, expected);
    }
}

// Between calls the pool's threads wait a while and then sleep: after a
// pause long enough for that, a call still gets them, and still returns
// only after the last of its chunks on them has finished, however long
// after its own chunks that is.
TEST(ParallelFor, ThreadsAsleepAfterAPauseJoinTheNextCallAndAreWaitedFor)
{
    const std::thread::id caller = std::this_thread::get_id();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::atomic<int> startedElsewhere{0};
        std::atomic<int> finishedElsewhere{0};
        Parallel_For(8, 4, [&](int, std::size_t, std::size_t) {
            if (std::this_thread::get_id() == caller) {
                // Until a sleeping thread has woken and taken a chunk.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (startedElsewhere.load() == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                return;
            }
            ++startedElsewhere;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finishedElsewhere;
        });
        EXPECT_GE(startedElsewhere.load(), 1);
        EXPECT_EQ(finishedElsewhere.load(), startedElsewhere.load());
    }
}

// A body that cuts its own work again gets every chunk of the inner call
// too, on its own thread.
TEST(ParallelFor, ACallInsideABodyRunsItsChunksOnThatThread)
{
    const int outerChunks = Chunk_Count(12, 4);
    std::vector<std::vector<int>> visits(static_cast<std::size_t>(outerChunks));
    std::vector<int> otherThreads(static_cast<std::size_t>(outerChunks), 0);
    Parallel_For(12, 4, [&](int outer, std::size_t, std::size_t) {
        const std::thread::id own = std::this_thread::get_id();
        std::vector<int>& seen = visits[static_cast<std::size_t>(outer)];
        seen.assign(50, 0);
        Parallel_For(50, 5, [&](int, std::size_t begin, std::size_t end) {
            otherThreads[static_cast<std::size_t>(outer)] += std::this_thread::get_id() == own ? 0 : 1;
            for (std::size_t i = begin; i < end; ++i)
                ++seen[i];
        });
    });
    for (const std::vector<int>& seen : visits)
        EXPECT_EQ(seen, std::vector<int>(50, 1));
    EXPECT_EQ(otherThreads, std::vector<int>(otherThreads.size(), 0));
}

// Signals sent to the process go to the thread that started the work,
// whose handlers clean up: the pool's own threads block them all.
TEST(ParallelFor, OnlyTheCallingThreadTakesSignals)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    int helpers = 0;
    int open = 0;
    Parallel_For(64, 8, [&](int, std::size_t, std::size_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (std::this_thread::get_id() == caller)
            return;
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        std::lock_guard<std::mutex> lock(mutex);
        ++helpers;
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1})
            open += sigismember(&mask, signalNumber) ? 0 : 1;
    });
    EXPECT_GT(helpers, 0);
    EXPECT_EQ(open, 0);
    sigset_t own;
    pthread_sigmask(SIG_BLOCK, nullptr, &own);
    EXPECT_FALSE(sigismember(&own, SIGINT));
}

// A child made by fork() after the threads were started has none of them;
// its calls still finish.
TEST(ParallelFor, WorksInAForkedChildAfterTheParentUsedIt)
{
    std::atomic<std::size_t> sum{0};
    Parallel_For(100, 8, [&](int, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            sum += i;
    });
    ASSERT_EQ(sum.load(), 4950u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<std::size_t> childSum{0};
        Parallel_For(1000, 8, [&](int, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                childSum += i;
        });
        _exit(childSum.load() == 499500u ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Colour and tone ---------------------------------------------------

// Pixels of ordinary values with special ones mixed in: the first pixel,
// every third pixel and both sides of every boundary where the work may be
// cut (the chunks of the reports, the blocks of the colour and tone
// stages) hold NaN, infinities, signed zeros or huge values.
std::vector<double> Awkward_Values(std::size_t pixels, double firstValue)
{
    const std::vector<double> specials = {nan, inf, -inf, -0.0, 0.0, 0.018, 1e300, -1e300, -nan, 1e-310};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> ordinary(-0.2, 1.3);
    std::vector<double> values(pixels * 3);
    for (double& value : values)
        value = ordinary(random);
    std::vector<std::size_t> awkward = {0};
    for (std::size_t pixel = 0; pixel < pixels; pixel += 3)
        awkward.push_back(pixel);
    std::vector<std::size_t> boundaries;
    for (std::size_t block = Pixels_Per_Block; block < pixels; block += Pixels_Per_Block)
        boundaries.push_back(block);
    for (int workers : severalWorkers) {
        const int chunks = Chunk_Count(pixels, workers);
        for (int chunk = 1; chunk < chunks; ++chunk)
            boundaries.push_back(Chunk_Begin(pixels, chunks, chunk));
    }
    for (std::size_t boundary : boundaries) {
        awkward.push_back(boundary - 1);
        awkward.push_back(boundary);
    }
    for (std::size_t i = 0; i < awkward.size(); ++i)
        for (int channel = 0; channel < 3; ++channel)
            values[awkward[i] * 3 + channel] = specials[(i * 3 + channel) % specials.size()];
    for (int channel = 0; channel < 3; ++channel)
        values[channel] = firstValue;
    return values;
}

struct imageShape {
    int width;
    int height;
    double firstValue;  // all three channels of the first pixel
};

// From one pixel to a dozen blocks of the colour and tone stages.
const std::vector<imageShape> shapes = {
    {1, 1, 0.5},   {5, 1, -0.0},    {1, 9, nan},     {7, 9, 0.0},
    {40, 3, -inf}, {123, 17, 0.25}, {1100, 1, -nan}, {301, 41, 1e300},
};

struct stageCase {
    const char* name;
    std::function<void(fullImageData*, int)> apply;
};

TEST(ParallelColourTone, EveryStageGivesTheSingleWorkerBits)
{
    const std::vector<stageCase> stages = {
        {"sRGB", [](fullImageData* image, int workers) { sRGB_Color_Correct(image, workers); }},
        {"sRGB, D3X",
         [](fullImageData* image, int workers) {
             sRGB_Color_Correct(image, workers, Find_Body_Colour("NIKON D3X")->matrix);
         }},
        {"gamma 1.6", [](fullImageData* image, int workers) { Gamma_Correct(image, 1.6, workers); }},
        {"gamma nan", [](fullImageData* image, int workers) { Gamma_Correct(image, nan, workers); }},
        {"gamma -inf", [](fullImageData* image, int workers) { Gamma_Correct(image, -inf, workers); }},
        {"scale 1.6", [](fullImageData* image, int workers) { Scale_Data(image, 1.6, workers); }},
        {"scale nan", [](fullImageData* image, int workers) { Scale_Data(image, -nan, workers); }},
        {"scale 0", [](fullImageData* image, int workers) { Scale_Data(image, 0.0, workers); }},
        {"scale -0", [](fullImageData* image, int workers) { Scale_Data(image, -0.0, workers); }},
    };
    for (const imageShape& shape : shapes) {
        const std::vector<double> input =
            Awkward_Values(static_cast<std::size_t>(shape.width) * shape.height, shape.firstValue);
        for (const stageCase& stage : stages) {
            std::vector<double> single = input;
            fullImageData singleImage{shape.width, shape.height, single.data()};
            stage.apply(&singleImage, 1);
            for (int workers : severalWorkers) {
                std::vector<double> several = input;
                fullImageData image{shape.width, shape.height, several.data()};
                stage.apply(&image, workers);
                EXPECT_TRUE(Same_Bits(several, single))
                    << stage.name << " on " << shape.width << "x" << shape.height << ", " << workers << " workers";
            }
        }
    }
}

TEST(ParallelColourTone, EmptyImageIsLeftUntouched)
{
    std::vector<double> values = {0.5, 0.5, 0.5};
    for (int workers : severalWorkers) {
        fullImageData image{0, 4, values.data()};
        sRGB_Color_Correct(&image, workers);
        Gamma_Correct(&image, 2.0, workers);
        Scale_Data(&image, 3.0, workers);
        EXPECT_EQ(values, std::vector<double>(3, 0.5));
    }
}

// ---- Reports -----------------------------------------------------------

struct reportText {
    std::string out;
    std::string err;
};

reportText Range_Text(const fullImageData& image, int workers)
{
    streamCapture out(std::cout);
    streamCapture err(std::cerr);
    Report_Data_Range(image, workers);
    return {out.Text(), err.Text()};
}

// 40 grey pixels (the same value in all three channels), background g with
// some pixels set; a grey g has luminance (0.2126 g + 0.7152 g) + 0.0722 g,
// which is -0.0 for g = -0.0 and prints as g for the values used here.
std::vector<double> Greys(double background, const std::vector<std::pair<int, double>>& set)
{
    std::vector<double> greys(40, background);
    for (const auto& pixel : set)
        greys[static_cast<std::size_t>(pixel.first)] = pixel.second;
    std::vector<double> values;
    for (double grey : greys)
        values.insert(values.end(), 3, grey);
    return values;
}

struct rangeCase {
    const char* name;
    std::vector<double> values;
    const char* printed;  // worked out by hand from the single-pass rules
};

TEST(ParallelReports, RangeKeepsTheFirstOfEqualBoundsAndIgnoresNaN)
{
    const std::vector<rangeCase> cases = {
        {"negative zero first", Greys(0.0, {{0, -0.0}}), "-0 - -0\n"},
        {"positive zero first", Greys(-0.0, {{0, 0.0}}), "0 - 0\n"},
        {"0 met before -0", Greys(0.5, {{3, 0.0}, {17, -0.0}}), "0 - 0.5\n"},
        {"-0 met before 0", Greys(0.5, {{3, -0.0}, {17, 0.0}}), "-0 - 0.5\n"},
        {"adjacent zeros as maximum", Greys(-0.5, {{5, -0.0}, {6, 0.0}}), "-0.5 - -0\n"},
        {"NaN first pixel", Greys(0.5, {{0, nan}, {9, -1.0}, {30, 2.0}}), "nan - nan\n"},
        {"NaNs after the first", Greys(nan, {{0, 0.5}, {20, -1.0}, {39, 2.0}}), "-1 - 2\n"},
        {"only the first is a number", Greys(nan, {{0, 0.5}}), "0.5 - 0.5\n"},
        {"infinities", Greys(0.5, {{10, inf}, {30, -inf}}), "-inf - inf\n"},
        {"negative infinity first, NaNs after", Greys(nan, {{0, -inf}}), "-inf - -inf\n"},
        {"positive infinity first, NaNs after", Greys(nan, {{0, inf}}), "inf - inf\n"},
        {"infinities among NaNs", Greys(nan, {{0, 0.5}, {39, -inf}, {1, inf}}), "-inf - inf\n"},
    };
    for (const rangeCase& c : cases) {
        std::vector<double> values = c.values;
        const fullImageData image{8, 5, values.data()};
        for (int workers : {1, 2, 3, 7, 16}) {
            const reportText text = Range_Text(image, workers);
            EXPECT_EQ(text.out, c.printed) << c.name << ", " << workers << " workers";
            EXPECT_EQ(text.err, "Determining data range: ");
        }
    }
}

TEST(ParallelReports, SignedZerosOnEitherSideOfEveryChunkBoundary)
{
    // Background 0.5; the zero met first is the minimum, whichever chunk
    // the other one falls in.
    const std::size_t pixels = 40;
    for (int workers : severalWorkers) {
        const int chunks = Chunk_Count(pixels, workers);
        for (int chunk = 1; chunk < chunks; ++chunk) {
            const int boundary = static_cast<int>(Chunk_Begin(pixels, chunks, chunk));
            SCOPED_TRACE("workers " + std::to_string(workers) + ", boundary " + std::to_string(boundary));
            std::vector<double> zeroFirst = Greys(0.5, {{boundary - 1, 0.0}, {boundary, -0.0}});
            std::vector<double> minusFirst = Greys(0.5, {{boundary - 1, -0.0}, {boundary, 0.0}});
            EXPECT_EQ(Range_Text(fullImageData{40, 1, zeroFirst.data()}, workers).out, "0 - 0.5\n");
            EXPECT_EQ(Range_Text(fullImageData{40, 1, minusFirst.data()}, workers).out, "-0 - 0.5\n");
        }
    }
}

reportText Histogram_Text(const fullImageData& image, int workers, int counts[256])
{
    streamCapture out(std::cout);
    streamCapture err(std::cerr);
    Build_Histogram(image, counts, workers);
    return {out.Text(), err.Text()};
}

TEST(ParallelReports, RangeAndHistogramOfAwkwardImagesMatchOneWorker)
{
    for (const imageShape& shape : shapes) {
        std::vector<double> values =
            Awkward_Values(static_cast<std::size_t>(shape.width) * shape.height, shape.firstValue);
        const fullImageData image{shape.width, shape.height, values.data()};
        const reportText singleRange = Range_Text(image, 1);
        int singleCounts[256];
        const reportText singleHistogram = Histogram_Text(image, 1, singleCounts);
        long total = 0;
        for (int count : singleCounts)
            total += count;
        EXPECT_EQ(total, shape.width * shape.height);
        for (int workers : severalWorkers) {
            SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + ", " +
                         std::to_string(workers) + " workers");
            const reportText range = Range_Text(image, workers);
            EXPECT_EQ(range.out, singleRange.out);
            EXPECT_EQ(range.err, singleRange.err);
            int counts[256];
            std::fill(counts, counts + 256, -3);  // must be reset
            const reportText histogram = Histogram_Text(image, workers, counts);
            EXPECT_EQ(std::vector<int>(counts, counts + 256), std::vector<int>(singleCounts, singleCounts + 256));
            EXPECT_EQ(histogram.err, singleHistogram.err);
            EXPECT_EQ(histogram.out, "");
        }
    }
}

// ---- Tiled interpolation -----------------------------------------------

struct tiledRun {
    std::vector<double> values;
    std::string err;
};

// Interpolates window into an image whose every value starts as fill, so
// that a pixel left unwritten shows up against a run with another fill.
tiledRun Interpolate_With(const char* name, const nefImageData& raw, const outputWindow& window, int workers,
                          double fill)
{
    ifInterpolator* interpolator = Create_Interpolator(name);
    tiledRun run;
    run.values.assign(static_cast<std::size_t>(window.width) * window.height * 3, fill);
    fullImageData image{window.width, window.height, run.values.data()};
    {
        streamCapture err(std::cerr);
        Interpolate_Window(*interpolator, name, raw, window, image, workers);
        run.err = err.Text();
    }
    delete interpolator;
    return run;
}

struct tilingCase {
    const char* name;
    outputWindow window;
    int dots;  // tiles: strips of 252 columns times tiles of 252 rows, or 1
};

TEST(ParallelTiling, EveryWorkerCountGivesTheSameImageAndText)
{
    // Raw 600 x 520: the default windows are 596 x 516 (fringe 2, 3 x 3
    // tiles of at most 252) and 600 x 520 from -6 for null (one tile).
    const uint32_t rawWidth = 600;
    const uint32_t rawHeight = 520;
    std::vector<int16_t> samples = Doubled(Pattern_Samples(rawWidth, rawHeight, 5));
    const nefImageData raw{static_cast<int32_t>(rawWidth), static_cast<int32_t>(rawHeight), samples.data()};
    const std::vector<tilingCase> cases = {
        {"null", {-6, -6, 600, 520}, 1},
        {"basic", {-4, -4, 596, 516}, 1},
        {"rgb", {-4, -4, 596, 516}, 9},
        {"lumin", {-4, -4, 596, 516}, 9},
        {"gradlumin", {-4, -4, 596, 516}, 9},
        // Odd start (the pattern shifted), a last strip of one column.
        {"gradlumin", {-3, -1, 505, 300}, 6},
        {"lumin", {1, 0, 253, 253}, 4},
        {"rcd", {-4, -4, 596, 516}, 9},
        {"rcd", {-3, -1, 505, 300}, 6},
    };
    for (const tilingCase& c : cases) {
        const tiledRun single = Interpolate_With(c.name, raw, c.window, 1, 1.0);
        const std::string expectedText = "Interpolating [" + std::to_string(c.window.startX) + "," +
            std::to_string(c.window.startY) + "] - [" + std::to_string(c.window.width) + "x" +
            std::to_string(c.window.height) + "] (" + c.name +
            "): " + std::string(static_cast<std::size_t>(c.dots), '.') + "\n";
        EXPECT_EQ(single.err, expectedText);
        for (int workers : severalWorkers) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.window.startX) + ", " +
                         std::to_string(workers) + " workers");
            const tiledRun several = Interpolate_With(c.name, raw, c.window, workers, 2.0);
            EXPECT_TRUE(Same_Bits(several.values, single.values));
            EXPECT_EQ(several.err, expectedText);
        }
    }
}

// ---- The whole program -------------------------------------------------

// The program (as many workers as the machine has) against the same steps
// in this process with one worker each, on a file of six tiles.
TEST(ParallelRun, ProgramMatchesTheSingleWorkerPipeline)
{
    const std::string dir = Make_Temp_Dir();
    const std::string nefPath = dir + "/in.nef";
    const std::string ppmPath = dir + "/out.ppm";
    const std::string histPath = dir + "/histo.pgm";
    Write_File(nefPath, Build_NEF(Pattern_Fixture(560, 300, tiffOrder::II, 3)));
    const processResult child = Run_Kelvo({"--hist=yes", "--outfile=" + ppmPath, "--histfile=" + histPath, nefPath});
    ASSERT_EQ(child.exitStatus, 0) << child.err;
    const std::string childPpm = Read_File(ppmPath);
    const std::string childHistogram = Read_File(histPath);

    // The default settings: gradlumin, sRGB, gamma with the scale 1.6.
    streamCapture out(std::cout);
    std::string err = "Reading NEF Data\n";
    {
        streamCapture errCapture(std::cerr);
        std::ifstream input(nefPath, std::ios::binary);
        nefImageData* raw = Load_NEF_Data(input);
        ASSERT_NE(raw, nullptr);
        ifInterpolator* interpolator = Create_Interpolator("gradlumin");
        const outputWindow window = Resolve_Window(UNSET_WINDOW_VALUE, UNSET_WINDOW_VALUE, UNSET_WINDOW_VALUE,
                                                   UNSET_WINDOW_VALUE, raw->width, raw->height, 2);
        std::vector<double> values(static_cast<std::size_t>(window.width) * window.height * 3);
        fullImageData image{window.width, window.height, values.data()};
        Interpolate_Window(*interpolator, "gradlumin", *raw, window, image, 1);
        delete interpolator;
        std::cerr << "Color correcting to sRGB..." << std::endl;
        sRGB_Color_Correct(&image, 1);
        std::cerr << "Applying gamma/scaling..." << std::endl;
        Gamma_Correct(&image, 1.6, 1);
        Report_Data_Range(image, 1);
        int counts[256];
        Build_Histogram(image, counts, 1);
        Write_Histogram(histPath.c_str(), counts, window.width * window.height);
        Write_PPM(ppmPath.c_str(), image);
        delete[] raw->data;
        delete raw;
        err += errCapture.Text();
    }
    EXPECT_EQ(child.err, err);
    EXPECT_EQ(child.out, out.Text());
    EXPECT_NE(child.err.find("(gradlumin): ......\n"), std::string::npos);  // 556 x 296: 3 strips of 2 tiles
    EXPECT_TRUE(childPpm == Read_File(ppmPath)) << "the PPM files differ";
    EXPECT_TRUE(childHistogram == Read_File(histPath)) << "the histogram files differ";
    std::remove(nefPath.c_str());
    std::remove(ppmPath.c_str());
    std::remove(histPath.c_str());
    rmdir(dir.c_str());
}

}  // namespace
