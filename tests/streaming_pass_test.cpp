// The streaming pass gives, byte for byte, what the whole-image stages
// give: the full image interpolated by Interpolate_Window, the tone stages
// over it, one range fold and one histogram count in storage order, and
// Write_PPM's body; also the same progress text. Every interpolator,
// windows narrower than a block of the tone stages and one pixel wide or
// high, every tone path (NaN and infinite scales among them), bands of
// two rows up to whole tiles (the tiles of the tiled interpolators are the
// bands; those of the others are cut, the odd sizes asked for rounded),
// bands sized by sites (several tiles in one band of a narrow window, or
// tiles cut at rows of their own), bands dithered beside the next, tiles
// cut further for the workers, every dithering kernel and 1 to 16 workers;
// the bytes also band by band through slots.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interp/interp.h"
#include "nef/body_colour.h"
#include "output/dither_dispatch.h"
#include "output/ppm_writer.h"
#include "output/row_dithering.h"
#include "run/conversion.h"
#include "run/picture_slots.h"
#include "run/streaming_pass.h"
#include "run/tiling.h"
#include "run/window.h"
#include "tests/support/nef_writer.h"
#include "tests/support/run_process.h"
#include "tone/color_tone.h"
#include "tone/gamma_reports.h"
#include "tone/power.h"
#include "tone/reports.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

struct referenceResult {
    std::string bytes;  // the PPM body
    double minimum;
    double maximum;
    std::vector<int> counts;
    std::string progress;  // the interpolation's line
};

// The raw image of a pattern, kept for the whole test program.
const nefImageData& Raw()
{
    static const std::vector<int16_t> samples = Doubled(Pattern_Samples(331, 287, 5));
    static const nefImageData raw{331, 287, const_cast<int16_t*>(samples.data())};
    return raw;
}

referenceResult Whole_Image(const char* interp, const outputWindow& window, const toneSteps& steps, ditherKernel kernel,
                            const nefImageData& raw = Raw())
{
    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(interp));
    std::ostringstream progress;
    fullImageData* image = Create_Full_Image(window.width, window.height, 1);
    Interpolate_Window(*interpolator, interp, raw, window, *image, 1, progress);
    if (steps.colorCorrect)
        sRGB_Color_Correct(image, 1, steps.matrix);
    if (steps.gamma)
        Gamma_Correct(image, steps.factor, 1);
    else if (steps.scale)
        Scale_Data(image, steps.factor, 1);

    referenceResult result;
    result.progress = progress.str();
    const std::size_t pixels = static_cast<std::size_t>(window.width) * window.height;
    result.minimum = result.maximum = Pixel_Luminance(image->data);
    Fold_Luminance_Range(image->data, 0, pixels, result.minimum, result.maximum);
    result.counts.assign(256, 0);
    Count_Luminance_Bins(image->data, 0, pixels, result.counts.data());

    const std::string path = Make_Temp_Dir() + "/whole.ppm";
    std::ostringstream ignored;
    Write_PPM(path.c_str(), *image, 1, ignored, kernel);
    const std::string file = Read_File(path);
    std::remove(path.c_str());
    const std::string header = "P6\n" + std::to_string(window.width) + " " + std::to_string(window.height) + "\n255\n";
    EXPECT_EQ(file.substr(0, header.size()), header);
    result.bytes = file.substr(header.size());
    delete[] image->data;
    delete image;
    return result;
}

bool Same_Bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct toneCase {
    const char* name;
    toneSteps steps;
};

const std::vector<toneCase> toneCases = {
    {"defaults", Tone_Steps(true, true, 1.6)},
    {"nothing", Tone_Steps(false, false, 1.0)},
    {"scale 2", Tone_Steps(false, false, 2.0)},
    {"colour and scale 0.7", Tone_Steps(true, false, 0.7)},
    {"gamma nan", Tone_Steps(true, true, nan)},
    {"gamma inf", Tone_Steps(false, true, inf)},
    {"scale -inf", Tone_Steps(true, false, -inf)},
    // A body's own matrix, on the fused path and through Tone_Pixels.
    {"D850 defaults", Tone_Steps(true, true, 1.6, Find_Body_Colour("NIKON D850")->matrix)},
    {"Z 6 and scale 0.7", Tone_Steps(true, false, 0.7, Find_Body_Colour("NIKON Z 6")->matrix)},
};

// The bands asked for: rows, and the fewest sites of a band (0: rows alone).
struct bandSize {
    bandSize(int rows, std::size_t sites = 0) : rows(rows), sites(sites) { }
    int rows;
    std::size_t sites;
};

void Expect_Streamed_Equals_Whole(const char* interp, const outputWindow& window, const toneSteps& steps,
                                  const std::vector<bandSize>& bands, const std::vector<int>& workerCounts,
                                  const nefImageData& raw = Raw())
{
    for (const namedDitherKernel& kernel : Usable_Dither_Kernels()) {
        const referenceResult expected = Whole_Image(interp, window, steps, kernel.rows, raw);
        for (const bandSize& band : bands)
            for (int workers : workerCounts) {
                SCOPED_TRACE(std::string(kernel.name) + " kernel, bands of " + std::to_string(band.rows) + " rows or " +
                             std::to_string(band.sites) + " sites, " + std::to_string(workers) + " workers");
                std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(interp));
                std::ostringstream progress;
                streamedImage streamed;
                Stream_Window(*interpolator, interp, raw, window, steps, workers, progress, streamed, kernel.rows,
                              band.rows, band.sites, false);
                EXPECT_EQ(progress.str(), expected.progress);
                ASSERT_EQ(streamed.width, window.width);
                ASSERT_EQ(streamed.height, window.height);
                EXPECT_TRUE(std::string(reinterpret_cast<const char*>(streamed.bytes), expected.bytes.size()) ==
                            expected.bytes)
                    << "the bytes differ";
                EXPECT_TRUE(Same_Bits(streamed.minimum, expected.minimum))
                    << streamed.minimum << " against " << expected.minimum;
                EXPECT_TRUE(Same_Bits(streamed.maximum, expected.maximum))
                    << streamed.maximum << " against " << expected.maximum;
                EXPECT_EQ(std::vector<int>(streamed.counts, streamed.counts + 256), expected.counts);

                // The same bytes band by band through slots, read as a
                // writer reads them, with no picture held whole.
                pictureSlots slots;
                std::string posted;
                std::thread reader([&] {
                    unsigned char* slot = nullptr;
                    std::size_t count = 0;
                    while (slots.Next(slot, count)) {
                        posted.append(reinterpret_cast<const char*>(slot), count);
                        slots.Give_Back(slot);
                    }
                });
                std::unique_ptr<ifInterpolator> again(Create_Interpolator(interp));
                std::ostringstream slotProgress;
                streamedImage throughSlots;
                throughSlots.slots = &slots;
                Stream_Window(*again, interp, raw, window, steps, workers, slotProgress, throughSlots, kernel.rows,
                              band.rows, band.sites, false);
                reader.join();
                EXPECT_EQ(throughSlots.bytes, nullptr);
                EXPECT_EQ(slotProgress.str(), expected.progress);
                EXPECT_TRUE(posted == expected.bytes) << "the bytes through slots differ";
                EXPECT_TRUE(Same_Bits(throughSlots.maximum, expected.maximum));
                EXPECT_EQ(std::vector<int>(throughSlots.counts, throughSlots.counts + 256), expected.counts);
            }
    }
}

TEST(StreamingPass, EveryInterpolatorOverTheDefaultWindow)
{
    for (const char* interp : {"null", "basic", "rgb", "lumin", "gradlumin", "rcd"}) {
        SCOPED_TRACE(interp);
        const int fringe = std::string(interp) == "null" ? 0 : 2;
        const outputWindow window = Resolve_Window(-997, -997, -997, -997, Raw().width, Raw().height, fringe);
        Expect_Streamed_Equals_Whole(interp, window, Tone_Steps(true, true, 1.6), {256, 7, 1}, {1, 3, 16});
    }
}

TEST(StreamingPass, EveryToneStep)
{
    const outputWindow window = Resolve_Window(-997, -997, -997, -997, Raw().width, Raw().height, 2);
    for (const toneCase& c : toneCases) {
        SCOPED_TRACE(c.name);
        Expect_Streamed_Equals_Whole("gradlumin", window, c.steps, {256, 5}, {1, 7});
    }
}

TEST(StreamingPass, NarrowShortAndOddWindows)
{
    struct windowCase {
        int x, y, width, height;
    };
    // Widths below a block of pixels make blocks span rows; single
    // columns and rows, and odd sizes and starts.
    const std::vector<windowCase> windows = {
        {-4, -4, 1, 200}, {-4, -4, 200, 1}, {3, 7, 37, 150}, {-3, 0, 5, 283}, {10, 10, 1, 1}, {0, 0, 300, 2},
    };
    for (const windowCase& w : windows) {
        const outputWindow window = Resolve_Window(w.x, w.y, w.width, w.height, Raw().width, Raw().height, 2);
        SCOPED_TRACE(std::to_string(w.width) + " x " + std::to_string(w.height));
        Expect_Streamed_Equals_Whole("gradlumin", window, Tone_Steps(true, true, nan), {256, 3, 2, 1}, {1, 2, 16});
        Expect_Streamed_Equals_Whole("basic", window, Tone_Steps(true, true, 1.6), {256, 1}, {1, 5});
    }
}

// The null and basic interpolators fill a window as one tile, which the
// pass cuts into parts for the workers: every part starts an even number
// of rows from the tile's first, whatever raw column or row the window
// starts on (the colour of a site counts from the window's first site),
// and the tile keeps its one dot.
TEST(StreamingPass, TheOneTileOfNullAndBasicOverTheWorkers)
{
    struct windowCase {
        int x, y, width, height;
    };
    // Starts at odd and even raw columns and rows (raw = output + 6),
    // odd and even sizes, a window of a single row pair and one of rows
    // fewer than the workers.
    const std::vector<windowCase> windows = {
        {-5, -6, 300, 280}, {-6, -5, 301, 279}, {3, 8, 37, 150}, {-5, -5, 5, 283}, {0, 1, 300, 2}, {7, 0, 64, 9},
    };
    for (const char* interp : {"null", "basic"})
        for (const windowCase& w : windows) {
            const int fringe = std::string(interp) == "null" ? 0 : 2;
            const outputWindow window = Resolve_Window(w.x, w.y, w.width, w.height, Raw().width, Raw().height, fringe);
            SCOPED_TRACE(std::string(interp) + " [" + std::to_string(window.startX) + "," +
                         std::to_string(window.startY) + "] " + std::to_string(window.width) + " x " +
                         std::to_string(window.height));
            Expect_Streamed_Equals_Whole(interp, window, Tone_Steps(true, true, 1.6), {256, 6, {2, 64 * 100}},
                                         {2, 3, 7, 15, 16});
        }
}

// Narrow windows take bands of many rows, so that a band holds as many
// sites as a wide one's: whole tiles of the tiled interpolators stacked
// in a band, or tiles cut at rows a band ends on, and bands dithered
// beside the next (rows no longer than a segment of the wavefront).
TEST(StreamingPass, BandsSizedBySitesInNarrowWindows)
{
    const int width = 70;
    const int height = 1100;
    static const std::vector<int16_t> samples = Doubled(Pattern_Samples(width, height, 3));
    const nefImageData raw{width, height, const_cast<int16_t*>(samples.data())};
    for (const char* interp : {"null", "basic", "rgb", "lumin", "gradlumin", "rcd"}) {
        const int fringe = std::string(interp) == "null" ? 0 : 2;
        for (int startX : {-997, -3}) {
            const outputWindow window = Resolve_Window(startX, -997, -997, -997, width, height, fringe);
            SCOPED_TRACE(std::string(interp) + ", startx " + std::to_string(window.startX) + ", " +
                         std::to_string(window.width) + " x " + std::to_string(window.height));
            // 2 x 70 sites: at least 2 rows; 550 x 70: two tiles of 252 rows, or 550 rows;
            // 130 x 70: 130 rows, cutting every tile; all the window at once.
            Expect_Streamed_Equals_Whole(interp, window, Tone_Steps(true, true, 1.6),
                                         {{2, 550 * 70}, {2, 130 * 70}, {2, 5000 * 70}}, {1, 2, 9}, raw);
        }
    }
}

// The fused gamma stage keeps every output when the loose power is off by
// its whole error bound, up and down in turn (either way round), through
// any of its paths (eight, four or one pixel at a time), and the same outputs come with pow alone (no fused
// stage).
TEST(StreamingPass, FusedGammaHoldsAtTheEdgeOfTheLoosePowersBound)
{
    const outputWindow window = Resolve_Window(-997, -997, -997, -997, Raw().width, Raw().height, 2);
    for (int pixels : {8, 4, 1})
        for (double perturbation : {Loose_Power_Error, -Loose_Power_Error}) {
            SCOPED_TRACE(std::to_string(pixels) + " pixels at a time, moved by " + std::to_string(perturbation));
            gamma_reports_detail::Use_Vector_Brackets(pixels > 1);
            gamma_reports_detail::Use_Wide_Vectors(pixels > 4);
            power_detail::Perturb_Loose_Power(perturbation);
            Expect_Streamed_Equals_Whole("gradlumin", window, Tone_Steps(true, true, 1.6), {256}, {1, 7});
            Expect_Streamed_Equals_Whole("basic", window, Tone_Steps(false, true, 2.5), {6}, {3});
        }
    gamma_reports_detail::Use_Vector_Brackets(true);
    gamma_reports_detail::Use_Wide_Vectors(true);
    power_detail::Perturb_Loose_Power(0.0);
    power_detail::Use_Fast_Power(false);
    Expect_Streamed_Equals_Whole("gradlumin", window, Tone_Steps(true, true, 1.6), {256}, {1, 7});
    power_detail::Use_Fast_Power(true);
}

TEST(StreamingPass, FusedGammaTakesTheExactPowerForFewValues)
{
    if (!Fast_Power_In_Use())
        GTEST_SKIP() << "pow alone on this system";
    const outputWindow window = Resolve_Window(-997, -997, -997, -997, Raw().width, Raw().height, 2);
    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator("gradlumin"));
    std::ostringstream progress;
    streamedImage streamed;
    Stream_Window(*interpolator, "gradlumin", Raw(), window, Tone_Steps(true, true, 1.6), 1, progress, streamed);
    // Every value of this pattern but the darkest is above the joint.
    EXPECT_GT(streamed.powerValues, static_cast<std::size_t>(window.width) * window.height);
    EXPECT_LT(streamed.exactPowers, streamed.powerValues / 20);
    EXPECT_GT(streamed.exactPowers, 0u);  // the first pixel at least
}

// After the first band the fused stage's chunks start from the range of
// the bands before; the range still ends where the exact values put it
// when a later band holds pixels darker and brighter than all before it,
// the same extremes again further down (the earlier of equal bounds
// stays), or nothing beyond the first band's range.
TEST(StreamingPass, RangeOfLaterBandsFromTheBoundsBeforeThem)
{
    struct spotCase {
        const char* name;
        std::vector<int> spotRows;  // rows of a dark and a bright spot, in order
    };
    const std::vector<spotCase> cases = {
        {"extremes in the last band", {270}},
        {"extremes in a middle band and again in the last", {130, 270}},
        {"extremes in the first band only", {3}},
    };
    const int width = 331;
    const int height = 287;
    for (const spotCase& spots : cases) {
        SCOPED_TRACE(spots.name);
        // The pattern within 1024..3071, so that the spots of 0 and 4095
        // (each a 4 x 4 square) are the darkest and brightest pixels.
        std::vector<uint16_t> samples = Pattern_Samples(width, height, 9);
        for (uint16_t& sample : samples)
            sample = static_cast<uint16_t>(1024 + sample / 2);
        for (int row : spots.spotRows)
            for (int y = row; y < row + 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    samples[static_cast<std::size_t>(y) * width + 40 + x] = 0;
                    samples[static_cast<std::size_t>(y) * width + 200 + x] = 4095;
                }
        const std::vector<int16_t> doubled = Doubled(samples);
        const nefImageData raw{width, height, const_cast<int16_t*>(doubled.data())};
        const outputWindow window = Resolve_Window(-997, -997, -997, -997, width, height, 2);
        Expect_Streamed_Equals_Whole("gradlumin", window, Tone_Steps(true, true, 1.6), {6, 64}, {1, 5}, raw);
        Expect_Streamed_Equals_Whole("basic", window, Tone_Steps(false, true, 1.0), {10}, {3}, raw);
    }
}

// Releasing the raw rows behind the bands, as the conversion has it done,
// still gives the same outputs, for every interpolator and
// a window that starts below the raw image's first rows.
TEST(StreamingPass, ReleasingTheRawRowsChangesNothing)
{
    for (const char* interp : {"null", "basic", "gradlumin", "rcd"})
        for (int startY : {-997, 40}) {
            SCOPED_TRACE(std::string(interp) + ", starty " + std::to_string(startY));
            const int fringe = std::string(interp) == "null" ? 0 : 2;
            const outputWindow window = Resolve_Window(-997, startY, -997, -997, Raw().width, Raw().height, fringe);
            const referenceResult expected =
                Whole_Image(interp, window, Tone_Steps(true, true, 1.6), Fastest_Dither_Kernel());
            // A raw image of its own, page-aligned and several pages tall.
            std::unique_ptr<int16_t[]> samples(new int16_t[static_cast<std::size_t>(Raw().width) * Raw().height]);
            std::memcpy(samples.get(), Raw().data, static_cast<std::size_t>(Raw().width) * Raw().height * 2);
            const nefImageData own{Raw().width, Raw().height, samples.get()};
            std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(interp));
            std::ostringstream progress;
            streamedImage streamed;
            // Small bands where the tiles allow them, to release often.
            Stream_Window(*interpolator, interp, own, window, Tone_Steps(true, true, 1.6), 4, progress, streamed,
                          Fastest_Dither_Kernel(), 6, 0, true);
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(streamed.bytes), expected.bytes.size()) ==
                        expected.bytes);
            EXPECT_TRUE(Same_Bits(streamed.minimum, expected.minimum));
            EXPECT_TRUE(Same_Bits(streamed.maximum, expected.maximum));
            EXPECT_EQ(std::vector<int>(streamed.counts, streamed.counts + 256), expected.counts);
        }
}

// The bands' row pairs dithered as a wavefront over the workers: many
// workers on few rows (more than the pairs of a band), bands of an odd
// number of rows (the tiles of the tiled interpolator at the window's
// foot, the last row dithered alone), widths of a few pixels and up to
// two segments of the wavefront (dithered on one thread beside the next
// band), and just above that.
TEST(StreamingPass, WavefrontDitheringOverFewRowsAndNarrowWindows)
{
    struct windowCase {
        int width, height;
    };
    const std::vector<windowCase> windows = {
        {1, 7},
        {2, 5},
        {3, 9},
        {4, 3},
        {5, 11},
        {Dither_Segment_Steps - 3, 3},
        {Dither_Segment_Steps - 2, 6},
        {Dither_Segment_Steps + 1, 9},
        {Dither_Segment_Steps + 5, 31},
        {300, 2},
        {300, 1},
        // A pair of rows takes the width and 4 steps.
        {2 * Dither_Segment_Steps - 4, 9},
        {2 * Dither_Segment_Steps - 3, 9},
        {2 * Dither_Segment_Steps + 5, 31},
        {580, 2},
    };
    static const std::vector<int16_t> samples = Doubled(Pattern_Samples(600, 50, 7));
    const nefImageData wide{600, 50, const_cast<int16_t*>(samples.data())};
    for (const windowCase& w : windows) {
        const nefImageData& raw = w.width + 10 <= Raw().width ? Raw() : wide;
        const outputWindow window = Resolve_Window(3, 5, w.width, w.height, raw.width, raw.height, 2);
        SCOPED_TRACE(std::to_string(w.width) + " x " + std::to_string(w.height));
        ASSERT_EQ(window.width, w.width);
        Expect_Streamed_Equals_Whole("gradlumin", window, Tone_Steps(true, true, 1.6), {256, 4, 2}, {2, 3, 15, 40},
                                     raw);
        Expect_Streamed_Equals_Whole("basic", window, Tone_Steps(false, false, 1.0), {5}, {16}, raw);
    }
}

}  // namespace
