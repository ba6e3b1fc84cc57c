#include "driver/conversion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "driver/settings.h"
#include "tests/support/capture_stream.h"
#include "tests/support/fail_hook.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"

// The conversion run called in-process, as a batch or a harness calls it:
// everything goes to the streams and files it is given, and it returns.

namespace {

// Keeps the settings a run reads and overwrites, and restores them.
class savedSettings {
public:
    savedSettings()
        : x(opt_x), y(opt_y), width(opt_width), height(opt_height), interp(opt_interp), scale(opt_scale), cc(opt_cc),
          gc(opt_gc), hist(opt_hist)
    {
    }
    ~savedSettings()
    {
        opt_x = x;
        opt_y = y;
        opt_width = width;
        opt_height = height;
        opt_interp = interp;
        opt_scale = scale;
        opt_cc = cc;
        opt_gc = gc;
        opt_hist = hist;
    }

private:
    int x, y, width, height;
    const char* interp;
    double scale;
    bool cc, gc, hist;
};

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
};

streamRun Convert_In_Process(const std::string& nef, int workers)
{
    const std::string dir = Make_Temp_Dir();
    const std::string imagePath = dir + "/image.ppm";
    const std::string histogramPath = dir + "/histogram.pgm";
    savedSettings saved;
    opt_hist = true;
    std::istringstream input(nef);
    std::ostringstream report;
    std::ostringstream progress;
    streamRun run;
    {
        capturedStreams console;
        Run_Conversion(input, conversionOutputs{report, progress, imagePath.c_str(), histogramPath.c_str()}, workers);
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
    savedSettings saved;
    opt_hist = false;
    std::ifstream input(dir + "/in.nef", std::ios::binary);
    ASSERT_TRUE(input.is_open());
    std::ostringstream report;
    std::ostringstream progress;
    const std::string imagePath = dir + "/out.ppm";
    Run_Conversion(input, conversionOutputs{report, progress, imagePath.c_str(), "unused.pgm"}, 1);
    EXPECT_FALSE(input.is_open());
    EXPECT_EQ(Read_File(imagePath).substr(0, 13), "P6\n16 12\n255\n");
}

// Failures still end the run through Fail, after the lines written so far;
// the window settings stay as the run found them when it ends before the
// window is resolved.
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
        savedSettings saved;
        opt_interp = c.interp;
        std::istringstream input(c.nef);
        std::ostringstream report;
        std::ostringstream progress;
        failHook hook;
        capturedStreams console;
        try {
            Run_Conversion(input, conversionOutputs{report, progress, "never.ppm", "never.pgm"}, 1);
            ADD_FAILURE() << "Run_Conversion returned";
        } catch (const failedRun& failure) {
            EXPECT_EQ(failure.status, 2);
        }
        EXPECT_EQ(progress.str(), c.progress);
        EXPECT_EQ(report.str(), "");
        EXPECT_EQ(console.err.str(), c.err);
        EXPECT_EQ(opt_x, UNSET_WINDOW_VALUE);
    }
}

}  // namespace
