#include "tone/reports.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/fail.h"
#include "output/histogram_writer.h"
#include "tests/support/capture_stream.h"
#include "tests/support/fail_hook.h"
#include "tests/support/run_process.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// An image of the given pixels, each the same value in all channels.
struct greyImage {
    explicit greyImage(const std::vector<double>& greys, int width = -1)
    {
        values.resize(greys.size() * 3);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = greys[i / 3];
        const int count = static_cast<int>(greys.size());
        image = fullImageData{width < 0 ? count : width, width < 0 ? 1 : count / width, values.data()};
    }
    std::vector<double> values;
    fullImageData image;
};

const std::string histogramHeader = std::string("P5\n256 200\n99\n");  // 14 bytes

// Byte (column bin, row) of a histogram file body, row 0 at the top.
unsigned char Histogram_Byte(const std::string& file, int bin, int row)
{
    return static_cast<unsigned char>(file.at(14 + row * 256 + bin));
}

TEST(DataRange, EvenGreyImage)
{
    greyImage grey(std::vector<double>(12, 0.3), 4);
    capturedStreams streams;
    Report_Data_Range(grey.image);
    // L = 0.2126 * 0.3 + 0.7152 * 0.3 + 0.0722 * 0.3, about 0.3.
    EXPECT_EQ(streams.out.str(), "0.3 - 0.3\n");
    EXPECT_EQ(streams.err.str(), "Determining data range: ");
}

TEST(DataRange, LabelledLineOfOneOfSeveralFiles)
{
    greyImage grey(std::vector<double>(12, 0.3), 4);
    capturedStreams streams;
    Report_Data_Range(grey.image, 1, std::cout, std::cerr, "shots/a b.nef");
    EXPECT_EQ(streams.out.str(), "shots/a b.nef: 0.3 - 0.3\n");
    EXPECT_EQ(streams.err.str(), "Determining data range: ");
}

struct rangeCase {
    std::vector<double> greys;  // one grey pixel each, in storage order
    const char* printed;
};

TEST(DataRange, UnclampedExtremesAndNonFiniteValues)
{
    // A grey g has luminance (0.2126 g + 0.7152 g) + 0.0722 g, which prints as g.
    const std::vector<rangeCase> cases = {
        {{0.5, -0.5, 2.0, 0.25}, "-0.5 - 2\n"},          // no clamping
        {{0.5, nan, 0.25, nan, 0.75}, "0.25 - 0.75\n"},  // NaN never compares
        {{nan, 0.1, 0.9}, "nan - nan\n"},                // a NaN start stays
        {{0.5, inf, -inf}, "-inf - inf\n"},
        {{1e300, 0.0}, "0 - 1e+300\n"},
    };
    for (const rangeCase& c : cases) {
        greyImage grey(c.greys);
        capturedStreams streams;
        Report_Data_Range(grey.image);
        EXPECT_EQ(streams.out.str(), c.printed);
    }
}

TEST(Histogram, EvenGreyImageFillsOneBinAndGivesItsLevels)
{
    greyImage grey(std::vector<double>(12, 0.3), 3);
    int counts[256];
    std::fill(counts, counts + 256, -7);  // must be reset
    capturedStreams streams;
    Build_Histogram(grey.image, counts);
    // 0.3 * 256 = 76.8: bin 76. low = 75/256 (0.29296875), high = 76/256 (0.296875).
    for (int bin = 0; bin < 256; ++bin)
        EXPECT_EQ(counts[bin], bin == 76 ? 12 : 0) << "bin " << bin;
    EXPECT_EQ(streams.err.str(), "Building histogram: 0.292969 - 0.296875\n");
    EXPECT_EQ(streams.out.str(), "");
}

TEST(Histogram, BinsOfExtremeAndNonFiniteLuminances)
{
    // Luminance 0.0 -> 0; 1/256 + a bit -> 1; 0.5 -> 128; 255.5/256 -> 255;
    // 1 and above, +inf and 1e300 (1e300 * 256 does not fit an int) -> 255;
    // below 0, -inf, -1e300 and NaN -> 0.
    const std::vector<double> greys = {0.0, 0.0040, 0.5, 255.5 / 256, 1.0, 7.0, inf, 1e300, -0.001, -inf, -1e300, nan};
    const std::vector<int> bins = {0, 1, 128, 255, 255, 255, 255, 255, 0, 0, 0, 0};
    for (std::size_t i = 0; i < greys.size(); ++i) {
        greyImage grey({greys[i]});
        int counts[256];
        capturedStreams streams;
        Build_Histogram(grey.image, counts);
        EXPECT_EQ(counts[bins[i]], 1) << "grey " << greys[i];
        EXPECT_EQ(Luminance_Bin(greys[i]), bins[i]) << "grey " << greys[i];
    }
}

TEST(Histogram, LevelsCutTheDarkestAndBrightestPercent)
{
    // 200 pixels: 2 at 0.0 (bin 0, exactly 1 %), 196 at 0.5 (bin 128),
    // 2 at 0.999 (bin 255). Sum/N: 0.01 at bins 0..127 -> low = 127/256;
    // 0.99 at bin 128 is not above 0.99, bin 255 reaches 1 -> high = 255/256.
    std::vector<double> greys(2, 0.0);
    greys.insert(greys.end(), 196, 0.5);
    greys.insert(greys.end(), 2, 0.999);
    greyImage grey(greys, 20);
    int counts[256];
    capturedStreams streams;
    Build_Histogram(grey.image, counts);
    // 127/256 = 0.49609375, 255/256 = 0.99609375.
    EXPECT_EQ(streams.err.str(), "Building histogram: 0.496094 - 0.996094\n");

    // One more pixel in bin 0 than 1 %: low stays 0.
    greys[2] = 0.0;
    greyImage darker(greys, 20);
    capturedStreams again;
    Build_Histogram(darker.image, counts);
    // Bins 0..128 then sum to 198/200, 0.99, not above it; bin 255 gives high.
    EXPECT_EQ(again.err.str(), "Building histogram: 0 - 0.996094\n");
}

TEST(HistogramImage, EvenGreyImage)
{
    const std::string path = Make_Temp_Dir() + "/histo.pgm";
    int counts[256] = {};
    counts[76] = 12;
    {
        capturedStreams streams;
        Write_Histogram(path.c_str(), counts, 12);
        EXPECT_EQ(streams.err.str(), "Writing histogram (" + path + ")\n");
        EXPECT_EQ(streams.out.str(), "");
    }
    const std::string file = Read_File(path);
    ASSERT_EQ(file.size(), 14u + 200 * 256);
    EXPECT_EQ(file.substr(0, 14), histogramHeader);
    for (int row = 0; row < 200; ++row)
        for (int bin = 0; bin < 256; ++bin)
            ASSERT_EQ(Histogram_Byte(file, bin, row), bin == 76 ? 99 : 0) << "bin " << bin << " row " << row;
}

TEST(HistogramImage, BarHeightsFollowTheShares)
{
    // N = 10000, scale = 100000 / 10000 = 10 hundred-thousandths per pixel.
    //  bin 10: 100 pixels = 1 % = 1000: rows with t <= 900 (the bottom 10) are 99.
    //  bin 20: 5 pixels = 0.05 % = 50: bottom row (t = 0) 50, rest 0.
    //  bin 30: 123 pixels = 1230: t <= 1100 -> 99, t = 1200 -> 30, above 0.
    //  bin 40: 2000 pixels = 20000 >= 19999: the whole column 99.
    //  bin 50: 1999 pixels = 19990: top row (t = 19900) 90, all others 99.
    int counts[256] = {};
    counts[10] = 100;
    counts[20] = 5;
    counts[30] = 123;
    counts[40] = 2000;
    counts[50] = 1999;
    const std::string path = Make_Temp_Dir() + "/bars.pgm";
    capturedStreams streams;
    Write_Histogram(path.c_str(), counts, 10000);
    const std::string file = Read_File(path);
    ASSERT_EQ(file.size(), 14u + 200 * 256);
    for (int row = 0; row < 200; ++row) {
        const int t = (199 - row) * 100;
        SCOPED_TRACE(t);
        EXPECT_EQ(Histogram_Byte(file, 10, row), t <= 900 ? 99 : 0);
        EXPECT_EQ(Histogram_Byte(file, 20, row), t == 0 ? 50 : 0);
        EXPECT_EQ(Histogram_Byte(file, 30, row), t <= 1100 ? 99 : (t == 1200 ? 30 : 0));
        EXPECT_EQ(Histogram_Byte(file, 40, row), 99);
        EXPECT_EQ(Histogram_Byte(file, 50, row), row == 0 ? 90 : 99);
        EXPECT_EQ(Histogram_Byte(file, 0, row), 0);
    }
}

TEST(HistogramImage, UnopenableFileFails)
{
    const std::string path = Make_Temp_Dir() + "/missing/histo.pgm";
    int counts[256] = {};
    failHook hook;
    capturedStreams streams;
    try {
        Write_Histogram(path.c_str(), counts, 1);
        ADD_FAILURE() << "Write_Histogram returned";
    } catch (const failedRun& failure) {
        EXPECT_EQ(failure.status, 2);
    }
    EXPECT_EQ(streams.err.str(),
              "Writing histogram (" + path + ")\nUnable to open histogram '" + path + "': " + std::strerror(ENOENT) +
                  "\n");
}

TEST(HistogramImage, WriteErrorsFail)
{
    int counts[256] = {};
    failHook hook;
    capturedStreams streams;
    try {
        Write_Histogram("/dev/full", counts, 1);
        ADD_FAILURE() << "Write_Histogram returned";
    } catch (const failedRun& failure) {
        EXPECT_EQ(failure.status, 2);
    }
    EXPECT_EQ(streams.err.str(),
              std::string("Writing histogram (/dev/full)\nUnable to write histogram '/dev/full': ") +
                  std::strerror(ENOSPC) + "\n");
}

TEST(HistogramImageDeathTest, WriteErrorEndsTheRunWithStatus2)
{
    int counts[256] = {};
    EXPECT_EXIT(Write_Histogram("/dev/full", counts, 1), ::testing::ExitedWithCode(2),
                "Unable to write histogram '/dev/full': ");
}

}  // namespace
