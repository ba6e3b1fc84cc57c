#include "run/conversion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/capture_stream.h"
#include "tests/support/fail_hook.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"

// The conversion run called in-process, as a batch or a harness calls it:
// everything goes to the streams and files it is given, and it returns.

namespace {

// 20 x 16 sites of the 12-bit value 2048 (0.5 in every channel).
std::string Grey_NEF()
{
    nefFixture fixture;
    fixture.width = 20;
    fixture.height = 16;
    fixture.samples.assign(20 * 16, 2048);
    return Build_NEF(fixture);
}

struct streamRun {
    std::string report;
    std::string progress;
    std::string out;  // what standard output and error got meanwhile
    std::string err;
    std::string image;
    std::string histogram;
    outputWindow window;
};

streamRun Convert_In_Process(const std::string& nef, int workers)
{
    const std::string dir = Make_Temp_Dir();
    const std::string imagePath = dir + "/image.ppm";
    const std::string histogramPath = dir + "/histogram.pgm";
    conversionSettings settings;
    settings.hist = true;
    std::istringstream input(nef);
    std::ostringstream report;
    std::ostringstream progress;
    streamRun run;
    {
        capturedStreams console;
        run.window = Run_Conversion(
            input, settings, conversionOutputs{report, progress, imagePath.c_str(), histogramPath.c_str()}, workers);
        run.out = console.out.str();
        run.err = console.err.str();
    }
    run.report = report.str();
    // The file names vary; the lines around them do not.
    run.progress = progress.str();
    for (const std::string& path : {imagePath, histogramPath}) {
        const std::size_t at = run.progress.find(path);
        if (at != std::string::npos)
            run.progress.replace(at, path.size(), "FILE");
    }
    run.image = Read_File(imagePath);
    run.histogram = Read_File(histogramPath);
    return run;
}

TEST(RunConversion, WritesToTheStreamsAndFilesItIsGivenAndReturns)
{
    // The numbers of the default run on this file, worked out by hand: L =
    // 0.786963 in every pixel, bin 201, levels 200/256 and 201/256.
    const std::string progress = "Reading NEF Data\n"
                                 "Interpolating [-4,-4] - [16x12] (gradlumin): .\n"
                                 "Color correcting to sRGB...\n"
                                 "Applying gamma/scaling...\n"
                                 "Determining data range: Building histogram: 0.78125 - 0.785156\n"
                                 "Writing histogram (FILE)\n"
                                 "Writing PPM data (FILE)\n";
    // All 192 pixels in bin 201: a share of 100000, above the 20000 that
    // fills a column, so column 201 is 99 in all 200 rows.
    std::string row(256, '\0');
    row[201] = 99;
    std::string histogram = "P5\n256 200\n99\n";
    for (int y = 0; y < 200; ++y)
        histogram += row;
    const std::string header = "P6\n16 12\n255\n";

    std::string firstImage;
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        const streamRun run = Convert_In_Process(Grey_NEF(), workers);
        EXPECT_EQ(run.report, "0.786963 - 0.786963\n");
        EXPECT_EQ(run.progress, progress);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.histogram, histogram);
        // The window of the progress line, returned to the caller.
        EXPECT_EQ(run.window.startX, -4);
        EXPECT_EQ(run.window.startY, -4);
        EXPECT_EQ(run.window.width, 16);
        EXPECT_EQ(run.window.height, 12);
        ASSERT_EQ(run.image.size(), header.size() + 16 * 12 * 3);
        EXPECT_EQ(run.image.substr(0, header.size()), header);
        if (firstImage.empty())
            firstImage = run.image;
        EXPECT_TRUE(run.image == firstImage) << "the images of 1 and 4 workers differ";
    }
}

TEST(RunConversion, ClosesAFileStreamOnceItIsRead)
{
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/in.nef", Grey_NEF());
    std::ifstream input(dir + "/in.nef", std::ios::binary);
    ASSERT_TRUE(input.is_open());
    std::ostringstream report;
    std::ostringstream progress;
    const std::string imagePath = dir + "/out.ppm";
    Run_Conversion(input, conversionSettings{}, conversionOutputs{report, progress, imagePath.c_str(), "unused.pgm"},
                   1);
    EXPECT_FALSE(input.is_open());
    EXPECT_EQ(Read_File(imagePath).substr(0, 13), "P6\n16 12\n255\n");
}

// The window the run resolves from the settings comes back to the caller.
// The grey file has 20 x 16 sites and gradlumin a fringe of 2: starts from
// 2 - 6 = -4, at most 16 x 12 pixels from there.
TEST(RunConversion, ReturnsTheWindowItResolved)
{
    struct windowCase {
        int x, y, width, height;  // the settings
        outputWindow resolved;
    };
    const int U = UNSET_WINDOW_VALUE;
    const std::vector<windowCase> cases = {
        {U, U, U, U, {-4, -4, 16, 12}},
        // 16 - (1 + 4) = 11 columns and 12 - (2 + 4) = 6 rows remain.
        {1, 2, U, U, {1, 2, 11, 6}},
        // Clipped: the start to -4, the size to what remains.
        {-10, 0, 100, 3, {-4, 0, 16, 3}},
    };
    const std::string dir = Make_Temp_Dir();
    const std::string imagePath = dir + "/out.ppm";
    for (const windowCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        conversionSettings settings;
        settings.x = c.x;
        settings.y = c.y;
        settings.width = c.width;
        settings.height = c.height;
        std::istringstream input(Grey_NEF());
        std::ostringstream report;
        std::ostringstream progress;
        const outputWindow window =
            Run_Conversion(input, settings, conversionOutputs{report, progress, imagePath.c_str(), "unused.pgm"}, 1);
        EXPECT_EQ(window.startX, c.resolved.startX);
        EXPECT_EQ(window.startY, c.resolved.startY);
        EXPECT_EQ(window.width, c.resolved.width);
        EXPECT_EQ(window.height, c.resolved.height);
        const std::string header =
            "P6\n" + std::to_string(c.resolved.width) + " " + std::to_string(c.resolved.height) + "\n255\n";
        EXPECT_EQ(Read_File(imagePath).substr(0, header.size()), header);
    }
}

// Failures still end the run through Fail, after the lines written so far.
TEST(RunConversion, FailuresGoThroughFail)
{
    struct failureCase {
        std::string nef;
        const char* interp;
        std::string progress;
        std::string err;
    };
    const std::vector<failureCase> cases = {
        {Grey_NEF(), "Null", "Reading NEF Data\n", "Invalid interpolator 'Null'\n"},
        // "II" then 00 2A: the check number 0x2A00 = 10752 read little-endian.
        {std::string("II\0*", 4), "gradlumin", "Reading NEF Data\n", "Bad checknum: 10752\n"},
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(c.interp);
        conversionSettings settings;
        settings.interp = c.interp;
        std::istringstream input(c.nef);
        std::ostringstream report;
        std::ostringstream progress;
        failHook hook;
        capturedStreams console;
        try {
            Run_Conversion(input, settings, conversionOutputs{report, progress, "never.ppm", "never.pgm"}, 1);
            ADD_FAILURE() << "Run_Conversion returned";
        } catch (const failedRun& failure) {
            EXPECT_EQ(failure.status, 2);
        }
        EXPECT_EQ(progress.str(), c.progress);
        EXPECT_EQ(report.str(), "");
        EXPECT_EQ(console.err.str(), c.err);
    }
}

}  // namespace
