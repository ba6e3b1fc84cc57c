#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"

// The conversion run end to end: the built program on NEF files written
// by the fixture writer, checked on both streams, the status and the
// files it leaves.

namespace {

// A NEF of width x height sites, every 12-bit sample equal to value.
std::string Constant_NEF(uint32_t width, uint32_t height, uint16_t value)
{
    nefFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.samples.assign(uint64_t{width} * height, value);
    fixture.strips = 3;
    return Build_NEF(fixture);
}

struct programRun {
    std::string dir;
    processResult result;
    std::string ppm() const { return Read_File(dir + "/nef.ppm"); }
};

programRun Convert(const std::string& nef, std::vector<std::string> options)
{
    programRun run;
    run.dir = Make_Temp_Dir();
    Write_File(run.dir + "/in.nef", nef);
    options.push_back("in.nef");
    run.result = Run_Kelvo(options, run.dir);
    return run;
}

std::string Header(int width, int height)
{
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

}  // namespace

TEST(Conversion, DefaultRunWritesTheExactLines)
{
    // 12-bit 2048 is the sample 4096, the value 0.5 in every channel. The
    // matrix rows on 0.5, times 1.6, through the curve, then the BT.709
    // weights: L = 0.786963 (to six digits) in every pixel, bin
    // int(0.78696 * 256) = 201, levels 200/256 = 0.78125 and 201/256 =
    // 0.785156.
    programRun run = Convert(Constant_NEF(20, 16, 2048), {});
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.result.out, "0.786963 - 0.786963\n");
    EXPECT_EQ(run.result.err,
              "Reading NEF Data\n"
              "Interpolating [-4,-4] - [16x12] (gradlumin): .\n"
              "Color correcting to sRGB...\n"
              "Applying gamma/scaling...\n"
              "Determining data range: Building histogram: 0.78125 - 0.785156\n"
              "Writing PPM data (nef.ppm)\n");
    EXPECT_EQ(run.ppm().size(), Header(16, 12).size() + 16 * 12 * 3);
    EXPECT_EQ(run.ppm().substr(0, Header(16, 12).size()), Header(16, 12));
}

TEST(Conversion, DefaultWindowPerInterpolator)
{
    struct caseRow {
        const char* interp;
        std::string progress;
        int width, height;
    };
    // Raw 600 x 300. Fringe 2: -4, -4, 596 x 296 in tiles of 252: 3
    // strips of 2 tiles. Fringe 0 (null): -6, -6, 600 x 300, one tile.
    const caseRow rows[] = {
        {"gradlumin", "Interpolating [-4,-4] - [596x296] (gradlumin): ......\n", 596, 296},
        {"rgb", "Interpolating [-4,-4] - [596x296] (rgb): ......\n", 596, 296},
        {"lumin", "Interpolating [-4,-4] - [596x296] (lumin): ......\n", 596, 296},
        {"basic", "Interpolating [-4,-4] - [596x296] (basic): .\n", 596, 296},
        {"null", "Interpolating [-6,-6] - [600x300] (null): .\n", 600, 300},
        {"rcd", "Interpolating [-4,-4] - [596x296] (rcd): ......\n", 596, 296},
    };
    const std::string nef = Constant_NEF(600, 300, 1000);
    for (const caseRow& row : rows) {
        programRun run = Convert(nef, {std::string("--interp=") + row.interp, "--cc=no"});
        EXPECT_EQ(run.result.exitStatus, 0) << row.interp;
        EXPECT_NE(run.result.err.find("\n" + row.progress), std::string::npos) << run.result.err;
        const std::string ppm = run.ppm();
        EXPECT_EQ(ppm.size(), Header(row.width, row.height).size() + size_t(row.width) * row.height * 3);
        EXPECT_EQ(ppm.substr(0, Header(row.width, row.height).size()), Header(row.width, row.height));
    }
}

TEST(Conversion, FlatFieldsGiveExactBytes)
{
    // 2048 -> 0.5, times 0.4 = 0.2 = 51200 / 256000: the byte 0x33 with
    // no error left (51 * 1000 + 51000 / 255 = 51200).
    const std::string grey = Constant_NEF(24, 20, 2048);
    for (const char* interp : {"basic", "rgb", "lumin", "gradlumin"}) {
        programRun run = Convert(grey, {std::string("--interp=") + interp, "--cc=no", "--gc=no", "--scale=0.4"});
        EXPECT_EQ(run.result.exitStatus, 0) << interp;
        EXPECT_EQ(run.ppm(), Header(20, 16) + std::string(20 * 16 * 3, '\x33')) << interp;
        EXPECT_EQ(run.result.out, "0.2 - 0.2\n") << interp;
    }
    // 4095 -> 8190/8192, beyond full scale after the matrix, gain and curve.
    programRun white = Convert(Constant_NEF(24, 20, 4095), {});
    EXPECT_EQ(white.ppm(), Header(20, 16) + std::string(20 * 16 * 3, '\xFF'));

    // null: only the measured channel, blue at (even, even) of the window.
    programRun mosaic = Convert(grey, {"--interp=null", "--cc=no", "--gc=no", "--scale=0.4"});
    std::string expected = Header(24, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool blue = y % 2 == 0 && x % 2 == 0, red = y % 2 == 1 && x % 2 == 1;
            expected += red ? '\x33' : '\0';
            expected += !red && !blue ? '\x33' : '\0';
            expected += blue ? '\x33' : '\0';
        }
    EXPECT_EQ(mosaic.ppm(), expected);
}

TEST(Conversion, PostProcessingLines)
{
    struct caseRow {
        std::vector<std::string> options;
        std::string lines;  // between the progress line and the range label
    };
    const caseRow rows[] = {
        {{}, "Color correcting to sRGB...\nApplying gamma/scaling...\n"},
        {{"--gc=no", "--scale=1"}, "Color correcting to sRGB...\n"},
        {{"--gc=no", "--scale=2", "--cc=no"}, "Scaling...\n"},
        {{"--gc=no", "--cc=no", "--scale=1.0"}, ""},
        {{"--cc=no", "--scale=1"}, "Applying gamma/scaling...\n"},
    };
    const std::string nef = Constant_NEF(10, 10, 500);
    for (const caseRow& row : rows) {
        programRun run = Convert(nef, row.options);
        const std::string& err = run.result.err;
        const std::string progress = "(gradlumin): .\n";
        const size_t from = err.find(progress) + progress.size();
        const size_t to = err.find("Determining data range: ");
        ASSERT_NE(to, std::string::npos) << err;
        EXPECT_EQ(err.substr(from, to - from), row.lines) << ::testing::PrintToString(row.options);
    }
}

TEST(Conversion, NonFiniteAndHugeScalesRunToTheEnd)
{
    // "basic" on 12-bit 2048 gives exactly 0.5 in every channel; the matrix
    // keeps all three positive (0.376, 0.391, 0.384). Then the scale:
    //   nan:   every value NaN; the range prints it; all pixels in bin 0, so
    //          at bin 0 more than 99 % are counted: levels 0 - 0; bytes 0.
    //   inf:   every value inf; all pixels in bin 255: low is the last bin
    //          with none counted, 254/256 = 0.992188, high 255/256 =
    //          0.996094; bytes 255.
    //   -inf:  every value -inf (the curve's straight segment); bin 0 as
    //          for nan; bytes 0.
    //   1e300: finite, far beyond full scale: bin 255, bytes 255.
    struct caseRow {
        const char* scale;
        const char* range;  // empty: a finite number, the same twice
        const char* levels;
        char byte;
    };
    const caseRow rows[] = {
        {"nan", "nan - nan\n", "0 - 0", '\0'},
        {"inf", "inf - inf\n", "0.992188 - 0.996094", '\xFF'},
        {"-inf", "-inf - -inf\n", "0 - 0", '\0'},
        {"1e300", "", "0.992188 - 0.996094", '\xFF'},
    };
    const std::string grey = Constant_NEF(14, 12, 2048);
    for (const caseRow& row : rows) {
        programRun run = Convert(grey, {"--interp=basic", std::string("--scale=") + row.scale});
        SCOPED_TRACE(row.scale);
        EXPECT_EQ(run.result.exitStatus, 0);
        if (*row.range != '\0') {
            EXPECT_EQ(run.result.out, row.range);
        } else {
            const std::string& out = run.result.out;
            const size_t dash = out.find(" - ");
            ASSERT_NE(dash, std::string::npos) << out;
            EXPECT_EQ(out.substr(0, dash) + "\n", out.substr(dash + 3)) << out;
            EXPECT_NE(out.find("e+"), std::string::npos) << out;
        }
        EXPECT_NE(run.result.err.find(std::string("Building histogram: ") + row.levels + "\n"), std::string::npos)
            << run.result.err;
        EXPECT_EQ(run.ppm(), Header(10, 8) + std::string(10 * 8 * 3, row.byte));
    }
}

TEST(Conversion, WindowMessagesAndOddStarts)
{
    const std::string nef = Constant_NEF(40, 30, 500);  // fringe 2: 36 x 26 available
    struct caseRow {
        std::vector<std::string> options;
        int status;
        std::string expectedInErr;
        int width, height;  // of the PPM when the run completes
    };
    const caseRow rows[] = {
        {{"--startx=-10"},
         0,
         "Reading NEF Data\nWARNING: Clipping startx to -4\nInterpolating [-4,-4] - [36x26]",
         36,
         26},
        {{"--width=100", "--starty=3"}, 0, "WARNING: Clipping width to 36\nInterpolating [-4,3] - [36x19]", 36, 19},
        {{"--width=-997", "--startx=1", "--starty=1"}, 0, "Interpolating [1,1] - [31x21]", 31, 21},
        {{"--startx=32"}, 2, "Reading NEF Data\nCannot have startx greater than available width\n", 0, 0},
        {{"--starty=22"}, 2, "Cannot have starty greater than available height\n", 0, 0},
        {{"--width=0"}, 2, "Cannot have width < 1\n", 0, 0},
        {{"--height=-3"}, 2, "Cannot have height < 1\n", 0, 0},
        {{"--startx=2147483647"}, 2, "Cannot have startx greater than available width\n", 0, 0},
    };
    for (const caseRow& row : rows) {
        programRun run = Convert(nef, row.options);
        const std::string label = ::testing::PrintToString(row.options);
        EXPECT_EQ(run.result.exitStatus, row.status) << label;
        EXPECT_NE(run.result.err.find(row.expectedInErr), std::string::npos) << label << "\n" << run.result.err;
        if (row.status == 0) {
            EXPECT_EQ(run.ppm().substr(0, Header(row.width, row.height).size()), Header(row.width, row.height));
        } else {
            EXPECT_EQ(run.result.out, "") << label;
            EXPECT_EQ(run.ppm(), "") << label;  // nothing written
        }
    }
}

TEST(Conversion, InterpolatorNameIsCheckedAfterReading)
{
    programRun wrongCase = Convert(Constant_NEF(10, 10, 500), {"--interp=Null"});
    EXPECT_EQ(wrongCase.result.exitStatus, 2);
    EXPECT_EQ(wrongCase.result.err, "Reading NEF Data\nInvalid interpolator 'Null'\n");

    // A file that cannot be read fails first, whatever the name.
    nefFixture noSubIFDs;
    noSubIFDs.width = noSubIFDs.height = 4;
    noSubIFDs.samples.assign(16, 1);
    noSubIFDs.withSubIFDs = false;
    programRun unreadable = Convert(Build_NEF(noSubIFDs), {"--interp=bogus"});
    EXPECT_EQ(unreadable.result.exitStatus, 2);
    EXPECT_EQ(unreadable.result.err, "Reading NEF Data\nCouldn't locate NEF IFD\n");
}

TEST(Conversion, HistogramFileOnRequest)
{
    programRun run = Convert(Constant_NEF(12, 10, 2048), {"--hist=yes", "--histfile=h.pgm", "--outfile=o.ppm"});
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_NE(run.result.err.find("\nWriting histogram (h.pgm)\nWriting PPM data (o.ppm)\n"), std::string::npos)
        << run.result.err;
    const std::string pgm = Read_File(run.dir + "/h.pgm");
    ASSERT_EQ(pgm.size(), 14u + 256 * 200);
    EXPECT_EQ(pgm.substr(0, 14), "P5\n256 200\n99\n");
    // Every pixel in bin 201 (see the default run): a full column there.
    for (int row = 0; row < 200; ++row)
        for (int bin = 0; bin < 256; ++bin)
            ASSERT_EQ(pgm[14 + row * 256 + bin], bin == 201 ? 99 : 0) << row << "," << bin;
    EXPECT_EQ(Read_File(run.dir + "/o.ppm").substr(0, 11), "P6\n8 6\n255\n");
    EXPECT_EQ(Read_File(run.dir + "/histo.pgm"), "");
}

TEST(Conversion, UnwritableOutputs)
{
    programRun noDir = Convert(Constant_NEF(10, 10, 500), {"--outfile=/nonexistent-dir/x.ppm"});
    EXPECT_EQ(noDir.result.exitStatus, 2);
    EXPECT_NE(noDir.result.err.find("Unable to open output file '/nonexistent-dir/x.ppm': No such file or directory\n"),
              std::string::npos);

    programRun full = Convert(Constant_NEF(10, 10, 500), {"--outfile=/dev/full"});
    EXPECT_EQ(full.result.exitStatus, 2);
    EXPECT_NE(full.result.err.find("Unable to write output file '/dev/full': "), std::string::npos) << full.result.err;

    // The histogram comes first: a bad histogram name leaves no PPM.
    programRun badHist = Convert(Constant_NEF(10, 10, 500), {"--hist=on", "--histfile=/nonexistent-dir/h.pgm"});
    EXPECT_EQ(badHist.result.exitStatus, 2);
    EXPECT_NE(badHist.result.err.find("Unable to open histogram '/nonexistent-dir/h.pgm': "), std::string::npos);
    EXPECT_EQ(badHist.ppm(), "");
}
