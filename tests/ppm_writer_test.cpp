/*
 * Writes small images to temporary files, reads them back and compares the bytes with hand-worked
 * bodies or with Reference_Dither, the plain step-by-step dither. Most image tests go through
 * Expect_Step_By_Step_Bytes, which repeats one comparison over the usable kernels and several
 * worker counts. The lane tests, built only with KELVO_DITHER_SSE2, skip the file and hold the
 * kernels' arithmetic steps against ordinary integer division. The last tests check what reaches
 * standard error and that a failed open or write ends with status 2, first as an exception caught
 * in process, then as a real exit.
 */
#include "output/ppm_writer.h"
#include "output/dither_dispatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/fail.h"
#include "tests/support/capture_stream.h"
#include "tests/support/dither_reference.h"
#include "tests/support/fail_hook.h"
#include "tests/support/run_process.h"

namespace {

// A binary PPM header: 255 as the largest value means one byte per sample, and the pixel bytes
// start right after the newline that follows it.
std::string Header(int width, int height)
{
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

// Writes the image to a fresh file (messages swallowed) and returns the file.
std::string Written(std::vector<double>& values, int width, int height)
{
    const std::string path = Make_Temp_Dir() + "/out.ppm";
    // The image holds only a pointer into the vector, so values must outlive it and keep its size.
    const fullImageData image{width, height, values.data()};
    capturedStreams quiet;
    Write_PPM(path.c_str(), image);
    return Read_File(path);
}

// Builds the string byte by byte, so a 0x00 sample is kept where a C string would end. Taking int
// lets 0xFF be written without a cast; the conversion to char keeps its low eight bits.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

// Puts an infinity of each sign into otherwise finite-looking data. The image needs at least one
// pixel, since size() - 1 would wrap on an empty vector. For 1x1 the three samples have index 0 to
// 2, so green becomes +infinity and blue -infinity.
std::vector<double> Random_Values(int width, int height, unsigned seed)
{
    std::vector<double> values = Random_Dither_Values(width, height, seed);
    values[values.size() / 3] = std::numeric_limits<double>::infinity();
    values[values.size() - 1] = -std::numeric_limits<double>::infinity();
    return values;
}

// Uses the longer form of Write_PPM to choose the worker count and the kernel. The progress text
// goes to a local stream that is dropped, so the standard streams need no capture here.
std::string Written_With(std::vector<double>& values, int width, int height, int workers,
                         ditherKernel kernel = Fastest_Dither_Kernel())
{
    const std::string path = Make_Temp_Dir() + "/out.ppm";
    const fullImageData image{width, height, values.data()};
    std::ostringstream progress;
    Write_PPM(path.c_str(), image, workers, progress, kernel);
    return Read_File(path);
}

// A single row: values holds 3 * width samples in red, green, blue order, and body is the expected
// pixel data without the header.
struct exampleCase {
    std::vector<double> values;
    int width;
    std::string body;
};

TEST(PpmWriter, WorkedExamples)
{
    const std::vector<exampleCase> cases = {
        // 1.0 -> a = 256000 -> 255999 -> 255; 0.5 -> a = 128000 -> 128.
        {{1.0, 0.0, 0.5}, 1, Bytes({0xFF, 0x00, 0x80})},
        // 0.5: s = 128000, q = 128, r = 128000 + 501, e = -501, 7 * -501 / 16 = -219;
        // second pixel s = 127781 -> 127.
        {{0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 2, Bytes({0x80, 0x80, 0x80, 0x7F, 0x7F, 0x7F})},
        // Red 0.25: 64000 -> 64, r = 64250, e = -250, -109 right; 63891 -> 63,
        // r = 63247, e = 644, 281 right; 64281 -> 64. 1.5 and -0.2 clamp, no error.
        {{0.25, 1.5, -0.2, 0.25, 1.5, -0.2, 0.25, 1.5, -0.2},
         3,
         Bytes({0x40, 0xFF, 0x00, 0x3F, 0xFF, 0x00, 0x40, 0xFF, 0x00})},
    };
    // Each case is copied because Written takes a non-const reference and the table is const.
    for (exampleCase c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Written(c.values, c.width, 1), "P6\n" + std::to_string(c.width) + " 1\n255\n" + c.body);
    }
}

TEST(PpmWriter, ExactBlackAndWhiteNeedNoDithering)
{
    // 0 and 1 map to 0 and 255999 = r(255): every error is 0.
    const int width = 7, height = 5;
    std::vector<double> values;
    std::string body;
    for (int i = 0; i < width * height * 3; ++i) {
        // 7i and i leave the same remainder by 3, so without i / 5 only red would ever be white.
        // The extra term moves the phase every five samples: 0 and 3 are white, then 5, as 35 + 1
        // = 36.
        const bool white = (i * 7 + i / 5) % 3 == 0;
        values.push_back(white ? 1.0 : 0.0);
        body += static_cast<char>(white ? 0xFF : 0x00);
    }
    EXPECT_EQ(Written(values, width, height), Header(width, height) + body);
}

// The written file against the step-by-step rules, with every kernel this
// processor can run and with 1 to 8 workers (a dithering thread beside the
// writing one, in bands of 32 rows); the first differing byte is named.
void Expect_Step_By_Step_Bytes(std::vector<double>& values, int width, int height)
{
    // Computed once, because the bytes may depend neither on the kernel nor on the number of
    // workers.
    const std::string expected = Header(width, height) + Reference_Dither(values, width, height);
    for (const namedDitherKernel& kernel : Usable_Dither_Kernels()) {
        for (int workers : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " on " + std::to_string(workers) +
                         " with " + kernel.name);
            const std::string file = Written_With(values, width, height, workers, kernel.rows);
            if (file != expected) {
                // Stops at the shorter length, so when one string is the start of the other, the
                // reported position is that length. The position counts the header's bytes too.
                // The failure is not fatal, so the remaining combinations still run.
                std::size_t first = 0;
                while (first < file.size() && first < expected.size() && file[first] == expected[first])
                    ++first;
                ADD_FAILURE() << "first different byte " << first << " of " << file.size() << " (expected "
                              << expected.size() << ")";
            }
        }
    }
}

struct shapeCase {
    int width;
    int height;
};

// The kernels dither two rows at a time, the lower one three pixels
// behind; the writer hands the file blocks of 1000 pixels across row ends.
TEST(PpmWriter, EveryShapeGivesTheStepByStepBytes)
{
    const std::vector<shapeCase> cases = {
        {1, 1},   {2, 1},    {7, 1},    {1, 2},    {1, 6},    {1, 33},               // single pixels and columns
        {3, 2},   {4, 3},    {5, 7},    {2, 5},    {6, 4},                           // rows shorter than the lag
        {37, 23},                                                                    // inside one block
        {999, 3}, {1000, 1}, {1000, 3}, {1001, 2}, {1001, 3}, {1001, 4}, {1499, 3},  // around the block
        {3, 31},  {4, 32},   {5, 33},   {5, 50},   {3, 65},   {2, 130},  {9, 131},   // around the bands of 32 rows
    };
    // The seed is the case's place in the table counted from 1, so a row inserted in the middle
    // changes the random data of the rows after it.
    unsigned seed = 1;
    for (const shapeCase& c : cases) {
        std::vector<double> values = Random_Values(c.width, c.height, seed++);
        Expect_Step_By_Step_Bytes(values, c.width, c.height);
    }
}

// Values at the edges of the scaling: around 1 - 0.5/256000 (where a
// reaches 255999), 1, and the halves between thousandths near 0.
TEST(PpmWriter, ScalingEdgesGiveTheStepByStepBytes)
{
    // Times 256000 this is about 255999.5, the half between the last two scaled values; its
    // neighbours in the list fall on either side.
    const double top = 1.0 - 0.5 / 256000.0;
    const std::vector<double> special = {top,
                                         std::nextafter(top, 0.0),
                                         std::nextafter(top, 2.0),
                                         1.0,
                                         std::nextafter(1.0, 0.0),
                                         std::nextafter(1.0, 2.0),
                                         0.0,
                                         -0.0,
                                         0.5 / 256000.0,
                                         std::nextafter(0.5 / 256000.0, 0.0),
                                         1.5 / 256000.0,
                                         std::numeric_limits<double>::denorm_min(),
                                         -std::numeric_limits<double>::denorm_min(),
                                         std::numeric_limits<double>::max(),
                                         1000.0 / 255.0 / 1000.0,
                                         254.5 / 255.0,
                                         std::numeric_limits<double>::quiet_NaN(),
                                         -std::numeric_limits<double>::infinity()};
    const int width = 23;
    const int height = 11;
    std::vector<double> values(static_cast<std::size_t>(width) * height * 3);
    // 7 and the 18 special values share no factor, so steps of 7 run through the list instead of
    // repeating a part of it. i / 13 shifts the phase, so that a value meets different neighbours:
    // sample 13 takes index (91 + 1) % 18 = 2.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = special[(i * 7 + i / 13) % special.size()];
    Expect_Step_By_Step_Bytes(values, width, height);
}

// The kernels rely on |e| <= 999 (every share of an error has its sign
// and they sum to it, so the carried shares never exceed 999 either).
// Images that push the errors hardest stay inside, and the kernels give
// the step-by-step bytes on them.
TEST(PpmWriter, ErrorsStayWithinThousandths)
{
    const int width = 301;
    const int height = 40;
    // Levels near the ends of the scale and in its middle. 0.999 / 255 scales to about 1002.9,
    // next to level 1 at 1000 + 1000 / 255 = 1003; 254.999 / 255 scales to about 255999, the top.
    const std::vector<double> levels = {1.0 / 256000.0, 0.999 / 255.0, 254.999 / 255.0, 1.0 - 1e-9, 0.5};
    for (double level : levels) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            std::vector<double> values(static_cast<std::size_t>(width) * height * 3);
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::size_t pixel = i / 3;
                const bool odd = (pixel % width + pixel / width) % 2 == 1;
                // Pattern 0 is flat, 1 is a checkerboard of the level and its complement, and 2 is
                // a checkerboard of the level and 2.0, which lies past the clamp.
                values[i] = pattern == 0 ? level : pattern == 1 ? (odd ? level : 1.0 - level) : (odd ? 2.0 : level);
            }
            int largest = 0;
            // The bound is measured in the reference, which reports its largest error; the byte
            // comparison below then ties the kernels to the same results.
            Reference_Dither(values, width, height, &largest);
            EXPECT_LE(largest, 999) << level << " pattern " << pattern;
            Expect_Step_By_Step_Bytes(values, width, height);
        }
    }
    std::vector<double> random = Random_Values(500, 200, 99);
    int largest = 0;
    Reference_Dither(random, 500, 200, &largest);
    EXPECT_LE(largest, 999);
    Expect_Step_By_Step_Bytes(random, 500, 200);
}

#if defined(KELVO_DITHER_SSE2)

// The kernel's multiply-and-shift steps against plain division, over the
// whole range that the bounds allow.
TEST(PpmWriterKernel, SplitsEveryScaledValue)
{
    for (int32_t first = 0; first <= 255999; first += 8) {
        int32_t a[8];
        for (int i = 0; i < 8; ++i)
            a[i] = std::min(first + i, 255999);
        // Sixteen bits are enough for the results, at most 255 and 999, though the scaled value
        // itself needs 32.
        int16_t quotient[8];
        int16_t remainder[8];
        Split_Scaled_Lanes(a, quotient, remainder);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(quotient[i], a[i] / 1000) << a[i];
            ASSERT_EQ(remainder[i], a[i] % 1000) << a[i];
        }
    }
}

// The sum s reaches 255 * 1000 + 1998 = 256998, too large for a 16-bit lane, so it is passed as a
// quotient and u. u is a remainder of 0 to 999 plus a carried error of -999 to 999, which gives
// the range -999 to 1998. Both variants must meet the same contract.
TEST(PpmWriterKernel, QuantisesEveryReachableSum)
{
    using quantiser = void (*)(const int16_t(&)[8], const int16_t(&)[8], int16_t(&)[8], int16_t(&)[8]);
    for (quantiser quantise : {quantiser{Quantise_Lanes}, quantiser{Quantise_Through_Offsets_Lanes}})
        for (int16_t quotient = 0; quotient <= 255; ++quotient) {
            for (int first = -999; first <= 1998; first += 8) {
                int16_t quotients[8];
                int16_t u[8];
                for (int i = 0; i < 8; ++i) {
                    quotients[i] = quotient;
                    // The last group starts at 1993 and would run to 2000; the cap repeats 1998
                    // instead of testing sums outside the range.
                    u[i] = static_cast<int16_t>(std::min(first + i, 1998));
                }
                int16_t q[8];
                int16_t error[8];
                quantise(quotients, u, q, error);
                for (int i = 0; i < 8; ++i) {
                    const int s = 1000 * quotient + u[i];
                    // Division truncates towards zero, so sums from -999 to -1 already give 0. At
                    // the top, 256998 / 1000 = 256 has to be clamped to 255.
                    int expected = s / 1000;
                    expected = std::min(std::max(expected, 0), 255);
                    // The scaled value that output level q stands for, in integer steps: q = 128
                    // gives 128000 + 501 = 128501, so s = 128000 leaves an error of -501. For q =
                    // 255 the formula gives 256000, and the cap at 255999 keeps exact white free
                    // of error.
                    const int level = std::min(expected * 1000 + expected * 1000 / 255, 255999);
                    ASSERT_EQ(q[i], expected) << s;
                    ASSERT_EQ(error[i], s - level) << s;
                }
            }
        }
}

// The AVX-512 kernel scales and splits a row's pixels ahead of its steps:
// each value as Dither_Scaled_Value scales it, split by plain division,
// for every scaled value, the edges of the scaling (NaN, infinities,
// negatives, 1 and past it, the halves where the rounding turns) and
// every length of the last group of eight pixels.
TEST(PpmWriterKernel, WideSplitGivesEveryValuesQuotientAndRemainder)
{
#if defined(KELVO_DITHER_AVX512)
    const std::vector<namedDitherKernel> kernels = Usable_Dither_Kernels();
    // The build flag only says that the AVX-512 code was compiled; the list of usable kernels says
    // whether this processor can run it.
    if (std::none_of(kernels.begin(), kernels.end(),
                     [](const namedDitherKernel& k) { return std::string(k.name) == "avx512"; }))
        GTEST_SKIP() << "no AVX-512 on this processor";
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values;
    for (int a = 0; a <= 255999; ++a) {
        // Each a fills one pixel with three samples: a itself, and the doubles just below and just
        // above the point where rounding moves on to a + 1.
        const double half = (a + 0.5) / 256000.0;
        values.insert(values.end(), {a / 256000.0, std::nextafter(half, 0.0), std::nextafter(half, 1.0)});
    }
    for (double v : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), inf, -inf,
                     -1.0, -0.0, 0.0, std::numeric_limits<double>::denorm_min(), 1.0, std::nextafter(1.0, 2.0),
                     std::nextafter(1.0, 0.0), 255999.5 / 256000.0, 1e300, -1e300})
        values.push_back(v);
    // The split reads whole pixels. The 14 special values leave the last pixel one sample short,
    // so one 0.5 is added.
    while (values.size() % 3 != 0)
        values.push_back(0.5);
    const auto check = [&](std::size_t firstPixel, int count) {
        // Eight slots per pixel: three quotients, a zero, three remainders, a zero. Filling with
        // -1, which is no valid result, exposes a slot that was not written. The room for eight
        // more pixels allows for a last group that is only partly used.
        std::vector<int16_t> out(8 * (static_cast<std::size_t>(count) + 8), -1);
        Split_Pixels_Wide(values.data() + 3 * firstPixel, count, out.data());
        for (int p = 0; p < count; ++p)
            for (int c = 0; c < 3; ++c) {
                const double v = values[3 * (firstPixel + static_cast<std::size_t>(p)) + static_cast<std::size_t>(c)];
                const int a = Dither_Scaled_Value(v);
                ASSERT_EQ(out[8 * p + c], a / 1000) << v;
                ASSERT_EQ(out[8 * p + 4 + c], a % 1000) << v;
                ASSERT_EQ(out[8 * p + 3], 0);
                ASSERT_EQ(out[8 * p + 7], 0);
            }
    };
    const std::size_t pixels = values.size() / 3;
    for (std::size_t first = 0; first < pixels; first += 4096)
        check(first, static_cast<int>(std::min<std::size_t>(4096, pixels - first)));
    // Counts 1 to 17 cover a partial group, exactly one and two groups, and one pixel past each.
    // The starts are the beginning, pixel 5, which is 120 bytes in and so off a 64-byte step, and
    // the very end, where the special values lie.
    for (int count = 1; count <= 17; ++count)
        for (std::size_t first : {std::size_t{0}, std::size_t{5}, pixels - static_cast<std::size_t>(count)})
            check(first, count);
#else
    GTEST_SKIP() << "no AVX-512 kernel in this build";
#endif
}

// Each share is taken from what the earlier ones left, so the four sum to the error exactly
// despite truncation. They approximate 7, 3, 5 and 1 sixteenths: -501 gives -219, leaving -282;
// then -94, leaving -188; then -156, leaving -32 as the last share.
TEST(PpmWriterKernel, SharesEveryReachableError)
{
    for (int first = -999; first <= 999; first += 8) {
        int16_t error[8];
        for (int i = 0; i < 8; ++i)
            error[i] = static_cast<int16_t>(std::min(first + i, 999));
        int16_t shares[4][8];
        Share_Lanes(error, shares[0], shares[1], shares[2], shares[3]);
        for (int i = 0; i < 8; ++i) {
            int e = error[i];
            const int e1 = 7 * e / 16;
            e -= e1;
            const int e2 = e / 3;
            e -= e2;
            const int e3 = 5 * e / 6;
            e -= e3;
            ASSERT_EQ(shares[0][i], e1) << error[i];
            ASSERT_EQ(shares[1][i], e2) << error[i];
            ASSERT_EQ(shares[2][i], e3) << error[i];
            ASSERT_EQ(shares[3][i], e) << error[i];
        }
    }
}

#endif

TEST(PpmWriter, AnnouncesTheFileOnStandardError)
{
    const std::string path = Make_Temp_Dir() + "/named.ppm";
    std::vector<double> values = {0.5, 0.5, 0.5};
    const fullImageData image{1, 1, values.data()};
    // Must be in place before the call, which leaves the progress stream at its default.
    capturedStreams streams;
    Write_PPM(path.c_str(), image);
    EXPECT_EQ(streams.err.str(), "Writing PPM data (" + path + ")\n");
    EXPECT_EQ(streams.out.str(), "");
}

struct failureCase {
    std::string path;
    int width;  // small: the error shows on closing; large: while writing
    std::string message;
};

TEST(PpmWriter, OpenAndWriteFailuresEndTheRun)
{
    // The parent directories do not exist, so opening fails with ENOENT instead of creating the
    // file.
    const std::string missing = Make_Temp_Dir() + "/no/such/dir.ppm";
    const std::vector<failureCase> cases = {
        {missing, 1, "Unable to open output file '" + missing + "': " + std::strerror(ENOENT)},
        {"/dev/full", 1, std::string("Unable to write output file '/dev/full': ") + std::strerror(ENOSPC)},
        {"/dev/full", 40000, std::string("Unable to write output file '/dev/full': ") + std::strerror(ENOSPC)},
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<double> values(static_cast<std::size_t>(c.width) * 3, 0.5);
        const fullImageData image{c.width, 1, values.data()};
        // While the hook is in scope, a fatal failure arrives as a failedRun exception carrying
        // the exit status, so the test can go on to check the messages.
        failHook hook;
        capturedStreams streams;
        try {
            Write_PPM(c.path.c_str(), image);
            ADD_FAILURE() << "Write_PPM returned";
        } catch (const failedRun& failure) {
            EXPECT_EQ(failure.status, 2);
        }
        // The exact match also requires that the announcement comes before the attempt to open,
        // and that the error is reported once, even if both a write and the close fail.
        EXPECT_EQ(streams.err.str(), "Writing PPM data (" + c.path + ")\n" + c.message + "\n");
    }
}

// No hook here, so the process really exits. EXPECT_EXIT runs the call in a child process and
// searches its standard error for the pattern, so the announcement before the message does no
// harm.
TEST(PpmWriterDeathTest, FailuresExitWithStatus2)
{
    std::vector<double> values = {0.5, 0.5, 0.5};
    const fullImageData image{1, 1, values.data()};
    EXPECT_EXIT(Write_PPM("/dev/full", image), ::testing::ExitedWithCode(2),
                "Unable to write output file '/dev/full': ");
    const std::string missing = Make_Temp_Dir() + "/no/such/dir.ppm";
    EXPECT_EXIT(Write_PPM(missing.c_str(), image), ::testing::ExitedWithCode(2), "Unable to open output file '");
}

}  // namespace
