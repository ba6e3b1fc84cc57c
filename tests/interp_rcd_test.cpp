// The ratio-corrected interpolator ("rcd"): its tiled row pipeline against
// the plain whole-plane version of its equations (bit for bit), the
// measured samples, the colour patterns the loader aligns, flat and grey
// images, and a sharp diagonal edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "nef/nefdata.h"
#include "run/tiling.h"
#include "run/window.h"
#include "tests/support/demosaic_reference.h"
#include "tests/support/nef_writer.h"
#include "tests/support/rcd_reference.h"

namespace {

struct rawImage {
    std::vector<int16_t> samples;
    nefImageData image;
    rawImage(int width, int height, std::vector<int16_t> values)
        : samples(std::move(values)), image{width, height, samples.data()}
    {
    }
};

rawImage Random_Raw(int width, int height, unsigned seed)
{
    return rawImage(width, height, reference::Random_Samples(width, height, seed));
}

// The window's pixels through the run's tiling (tiles of 252 x 252, one
// interpolator per worker).
std::vector<double> Tiled(const nefImageData& raw, const outputWindow& window, int workers)
{
    std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator("rcd"));
    std::vector<double> values(static_cast<size_t>(window.width) * window.height * 3, -7.0);
    fullImageData image{window.width, window.height, values.data()};
    std::ostringstream progress;
    Interpolate_Window(*interpolator, "rcd", raw, window, image, workers, progress);
    return values;
}

std::vector<double> Reference(const nefImageData& raw, const outputWindow& w)
{
    return Rcd_Reference(raw, w.startX + Output_Origin_In_Raw, w.startY + Output_Origin_In_Raw, w.width, w.height);
}

bool Same_Bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(RcdInterpolator, HasTheWindowOfTheLuminanceInterpolatorsAndItsOwnReach)
{
    const std::unique_ptr<ifInterpolator> rcd(Create_Interpolator("rcd"));
    ASSERT_NE(rcd, nullptr);
    EXPECT_EQ(rcd->Fringe(), 2);
    EXPECT_EQ(rcd->Support_Radius(), 15);
    // Its rings (interp_rcd_planes.h): the mosaic's 32 rows, four of 16,
    // four of 8, five of 4 and ten working rows, each 252 + 2 x 15 + 4
    // doubles rounded up to 288.
    EXPECT_EQ(rcd->Plane_Bytes(), (32u + 4 * 16 + 4 * 8 + 5 * 4 + 10) * 288 * 8);
    EXPECT_EQ(rcd->Max_Width(), 252);
    EXPECT_EQ(rcd->Max_Height(), 252);
    for (const char* name : {"RCD", "Rcd", "rcd ", "rc"})
        EXPECT_EQ(Create_Interpolator(name), nullptr) << name;
}

// Windows (in output coordinates, raw = output + 6) over raw images of
// 300 x 280 and smaller: starting on each of the four colour phases of
// the raw image, odd and even sizes, several tiles of 252 with a last
// one of every parity, touching each edge (startx or starty -4, or
// ending 2 sites from the last column or row), and raw images smaller
// than the support radius, mirrored more than once.
struct windowCase {
    int rawWidth, rawHeight;
    outputWindow window;
};

const windowCase Window_Cases[] = {
    {300, 280, {-4, -4, 296, 276}},  // the default window: every edge, tiles of 252 and 44, 24
    {300, 280, {-3, -4, 295, 276}},  // odd start column
    {300, 280, {-4, -3, 296, 275}},  // odd start row
    {300, 280, {-3, -3, 253, 253}},  // both odd; tiles of 252 and 1
    {300, 280, {40, 31, 17, 9}},     // inside, odd sizes
    {300, 280, {250, 250, 40, 20}},  // the right and bottom edges, odd start
    {300, 280, {-4, 100, 21, 1}},    // one row at the left edge
    {300, 280, {100, -4, 1, 30}},    // one column at the top edge
    {21, 17, {-4, -4, 17, 13}},      // smaller than the radius: mirrored again and again
    {6, 5, {-4, -4, 2, 1}},
};

TEST(RcdInterpolator, TiledPipelineEqualsThePlainEquationsBitForBit)
{
    for (const windowCase& c : Window_Cases) {
        const rawImage raw = Random_Raw(c.rawWidth, c.rawHeight, 11);
        const std::vector<double> expected = Reference(raw.image, c.window);
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(c.window.startX) + "," + std::to_string(c.window.startY) + " " +
                         std::to_string(c.window.width) + "x" + std::to_string(c.window.height) + " on " +
                         std::to_string(workers) + " workers");
            EXPECT_TRUE(Same_Bits(Tiled(raw.image, c.window, workers), expected));
        }
    }
}

// A window cut into tiles of every size and at every even offset gives
// the same pixels as the reference of the whole: no tile sees its own
// edge as the raw image's.
TEST(RcdInterpolator, AnySplitIntoTilesAtEvenOffsetsGivesTheSamePixels)
{
    const rawImage raw = Random_Raw(120, 90, 3);
    const outputWindow window{-4, -4, 116, 86};
    const std::vector<double> expected = Reference(raw.image, window);
    for (int tileSize : {2, 6, 30, 64}) {
        const std::unique_ptr<ifInterpolator> rcd(Create_Interpolator("rcd"));
        std::vector<double> values(expected.size(), -7.0);
        fullImageData image{window.width, window.height, values.data()};
        for (int y = 0; y < window.height; y += tileSize)
            for (int x = 0; x < window.width; x += tileSize)
                rcd->Interpolate(raw.image, 2 + x, 2 + y, std::min(tileSize, window.width - x),
                                 std::min(tileSize, window.height - y), image, x, y);
        EXPECT_TRUE(Same_Bits(values, expected)) << "tiles of " << tileSize;
    }
}

// Windows run one below the other down a column, as a run's bands are,
// carry the planes on from the window above: any even heights, and an
// odd last one, give the pixels of the reference.
TEST(RcdInterpolator, WindowsOneBelowTheOtherGiveTheSamePixels)
{
    const outputWindow window{-4, -4, 116, 85};
    const int heights[] = {2, 30, 4, 16, 2, 6, 40, 64, 10};
    for (unsigned seed : {3u, 4u}) {
        const rawImage raw = Random_Raw(120, 90, seed);
        const std::vector<double> expected = Reference(raw.image, window);
        for (int stripWidth : {116, 40, 6}) {
            const std::unique_ptr<ifInterpolator> rcd(Create_Interpolator("rcd"));
            std::vector<double> values(expected.size(), -7.0);
            fullImageData image{window.width, window.height, values.data()};
            for (int x = 0; x < window.width; x += stripWidth) {
                int k = 0;
                for (int y = 0; y < window.height; y += heights[k++ % 9])
                    rcd->Interpolate(raw.image, 2 + x, 2 + y, std::min(stripWidth, window.width - x),
                                     std::min(heights[k % 9], window.height - y), image, x, y);
            }
            EXPECT_TRUE(Same_Bits(values, expected)) << "strips of " << stripWidth << ", seed " << seed;
        }
    }
}

// The planes left by a window are carried on only if the raw sites they
// came from are still those of the image: changed samples at the same
// address give the pixels of the new ones. Rows far enough above the
// window below (output row 36, raw row 42: its sites reach raw row 27)
// may change without touching its pixels.
TEST(RcdInterpolator, AWindowBelowChangedSamplesIsComputedFromTheNewOnes)
{
    struct change {
        int fromRow, toRow, column;  // column -1: whole rows
        const char* name;
    };
    const change changes[] = {
        {0, 90, -1, "every sample"}, {0, 20, -1, "rows 0 to 19"}, {30, 31, 60, "one sample in row 30"}};
    const rawImage other = Random_Raw(120, 90, 6);
    const outputWindow top{-4, -4, 116, 40};
    const outputWindow below{-4, 36, 116, 46};
    for (const change& c : changes) {
        rawImage raw = Random_Raw(120, 90, 5);
        const std::unique_ptr<ifInterpolator> rcd(Create_Interpolator("rcd"));
        std::vector<double> scratch(static_cast<size_t>(top.width) * top.height * 3);
        fullImageData scratchImage{top.width, top.height, scratch.data()};
        rcd->Interpolate(raw.image, 2, 2, top.width, top.height, scratchImage, 0, 0);
        for (int y = c.fromRow; y < c.toRow; ++y)
            for (int x = 0; x < 120; ++x)
                if (c.column < 0 || x == c.column)
                    raw.samples[static_cast<size_t>(y) * 120 + x] = other.samples[static_cast<size_t>(y) * 120 + x];
        std::vector<double> values(static_cast<size_t>(below.width) * below.height * 3, -7.0);
        fullImageData image{below.width, below.height, values.data()};
        rcd->Interpolate(raw.image, 2, 42, below.width, below.height, image, 0, 0);
        EXPECT_TRUE(Same_Bits(values, Reference(raw.image, below))) << c.name;
    }
}

// The support radius is what the pipeline reads: a red or blue sample
// changed in the middle of the image changes pixels 15 sites away (in
// rows or in columns) and none farther. The longest chain: red at a
// green pixel from red 3 sites along the axis, estimated from green 2
// sites along a diagonal, whose LMMSE statistics take the smoothed
// differences 4 sites along the line, smoothed from the differences 4
// farther, which take the mosaic 2 farther. That chain runs through a
// green estimated at a red or blue site in the changed sample's column
// (or row), of the same colour as the sample, so a green sample reaches
// 14 sites. The image is large enough that no mirrored copy of the
// change comes within reach.
TEST(RcdInterpolator, ASampleReachesPixelsFifteenSitesAwayAndNoFarther)
{
    const rawImage before = Random_Raw(100, 100, 8);
    const outputWindow window{-4, -4, 96, 96};
    const std::vector<double> unchanged = Tiled(before.image, window, 1);
    for (const int site : {50, 51}) {
        for (const int row : {50, 51}) {
            rawImage after = Random_Raw(100, 100, 8);
            int16_t& sample = after.samples[static_cast<size_t>(row) * 100 + site];
            sample = static_cast<int16_t>(sample < 4095 ? sample + 3000 : sample - 3000);
            const std::vector<double> changed = Tiled(after.image, window, 1);
            int farthest = -1;
            for (int i = 0; i < window.height; ++i)
                for (int j = 0; j < window.width; ++j)
                    for (int k = 0; k < 3; ++k) {
                        const size_t at = (static_cast<size_t>(i) * window.width + j) * 3 + k;
                        // Output cell (i, j) is raw site (2 + j, 2 + i).
                        if (changed[at] != unchanged[at])
                            farthest = std::max({farthest, std::abs(2 + i - row), std::abs(2 + j - site)});
                    }
            // Raw site (0, 0) is blue, (1, 1) red.
            const bool green = (site + row) % 2 != 0;
            EXPECT_EQ(farthest, green ? 14 : 15) << "raw site " << site << "," << row;
        }
    }
}

// Every site keeps its measured sample in its own channel: s / 8192.
TEST(RcdInterpolator, MeasuredSamplesAreKeptExactly)
{
    const rawImage raw = Random_Raw(64, 48, 5);
    for (const outputWindow& window : {outputWindow{-4, -4, 60, 44}, outputWindow{-3, -1, 55, 41}}) {
        const std::vector<double> values = Tiled(raw.image, window, 2);
        for (int i = 0; i < window.height; ++i)
            for (int j = 0; j < window.width; ++j) {
                // Cell (0, 0) is blue, (1, 1) red, the others green.
                const int own = (i + j) % 2 ? 1 : (i % 2 ? 0 : 2);
                const int sample = raw.samples[static_cast<size_t>(window.startY + 6 + i) * 64 + window.startX + 6 + j];
                EXPECT_EQ(values[(static_cast<size_t>(i) * window.width + j) * 3 + own], sample / 8192.0)
                    << j << "," << i;
            }
    }
}

// A flat field of one colour comes out as that colour. The ratio-
// corrected estimates are weighted means of equal values (the ratio
// correction is 1 and the colour differences are those of the field);
// the line differences are G - C at every site of a line, so their
// smoothed values and LMMSE estimates are G - C too, and the LMMSE green
// is the field's green; V and H agree, so the switch keeps the first.
// Only rounding moves them: about 60 roundings of values at most 1 lie
// between a sample and a pixel (the variance's cancellation S2 - S1^2 /
// 9 leaves about 1e-15, a gain below 1e-9 against the floor 1.5e-6),
// each within half an ulp of 1 (2^-53), so 1e-13 bounds them with room
// to spare.
TEST(RcdInterpolator, AFlatColourStaysFlat)
{
    const int16_t colours[][3] = {{1000, 3000, 500}, {8190, 2, 4096}, {0, 0, 0}, {8190, 8190, 8190}};
    for (const auto& colour : colours) {
        std::vector<int16_t> samples(40 * 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                samples[static_cast<size_t>(y) * 40 + x] = colour[(x + y) % 2 ? 1 : (y % 2 ? 0 : 2)];
        const rawImage raw(40, 30, samples);
        const std::vector<double> values = Tiled(raw.image, {-4, -4, 36, 26}, 1);
        for (size_t p = 0; p < values.size(); ++p)
            EXPECT_NEAR(values[p], colour[p % 3] / 8192.0, 1e-13) << "pixel " << p / 3 << " channel " << p % 3;
    }
}

// A grey ramp along the rows (every site of a column the same value, 8
// levels a column: a slope s = 8 / 8190 of white a site) stays grey.
//
// Where a pixel's sites (15 around it) keep clear of the image's edges:
// the vertical estimates are exact; the line differences are 0 (the
// half-band estimate of a linear ramp is the ramp), so the LMMSE green is
// the sample; the horizontal colour-difference estimate c(u) + (c(0) -
// c(2u)) / 2 is exact on a linear ramp, and the ratio estimate c(u) (2 L(0)
// + eps) / (L(0) + L(2u) + eps) is off by s eps / (2 L), below 8 / 8190 x
// 1e-5 / 2 / (200 / 8190) = 2e-7 of white at the ramp's darkest (200),
// which the mixed green takes at 1 - alpha = 0.3: 6e-8 at most, and V and
// H disagree by that little, so the switch moves nothing (r below (6e-8)^2
// / (10 x 1.5e-6)). The colour differences then carry at most that error
// from the green at a site and at its neighbours: red and blue at red and
// blue sites within 2 x 6e-8, at green sites within 3 x 6e-8, so 2e-7 in
// all.
//
// Near the edges the mosaic is mirrored, which folds the ramp into a
// tent of the same slope. There V stays exact and each one-sided H
// estimate is off by at most 1.3 s (the colour-difference term by half a
// second difference, at most s; the ratio term by at most 2 s), so V and
// H disagree by at most 1.3 s and the switch moves at most r = (1.3 s)^2
// / (10 x 1.5e-6) = 0.105 of the way to the LMMSE green, whose line
// difference, a quarter of two second differences, is at most s: the
// green is within 0.105 s + (V/H weight, below 3e-5) x 1.3 s = 1.03e-4
// of grey, and the pixels, as above, within 3 times that, 3.1e-4. A
// false colour, a wrong direction's estimate, would be the slope itself
// and more, about 1e-3.
TEST(RcdInterpolator, AGreyRampStaysGrey)
{
    std::vector<int16_t> samples(300 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
            samples[static_cast<size_t>(y) * 300 + x] = static_cast<int16_t>(200 + 8 * x);
    for (bool transposed : {false, true}) {
        std::vector<int16_t> own = samples;
        int width = 300, height = 40;
        if (transposed) {
            std::swap(width, height);
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 40; ++x)
                    own[static_cast<size_t>(y) * 40 + x] = samples[static_cast<size_t>(x) * 300 + y];
        }
        const rawImage raw(width, height, own);
        const outputWindow window{-4, -4, width - 4, height - 4};
        const std::vector<double> values = Tiled(raw.image, window, 2);
        // Output cell j is raw site 2 + j: its sites keep clear of the
        // mirrored edges from j = 13 to n - 18.
        const auto inside = [](int j, int n) { return j >= 13 && j <= n - 18; };
        double worstInside = 0.0, worst = 0.0;
        int insideCount = 0;
        for (int i = 0; i < window.height; ++i)
            for (int j = 0; j < window.width; ++j) {
                const double* rgb = &values[(static_cast<size_t>(i) * window.width + j) * 3];
                const double off = std::max(std::fabs(rgb[0] - rgb[1]), std::fabs(rgb[2] - rgb[1]));
                worst = std::max(worst, off);
                if (inside(j, width) && inside(i, height)) {
                    worstInside = std::max(worstInside, off);
                    ++insideCount;
                }
            }
        const char* along = transposed ? "down the columns" : "along the rows";
        EXPECT_GT(insideCount, 2000) << along;
        EXPECT_LT(worstInside, 2e-7) << along;
        EXPECT_LT(worst, 3.1e-4) << along;
    }
}

// A sharp grey edge at 45 degrees, dark (800) where x < y and bright
// (2000) elsewhere. Along the edge the mosaic repeats with every step
// (1, 1) while the colour classes swap (blue and red, and the two kinds
// of green), and every step of the method treats red and blue alike (the
// line differences too: their sign is that of green against the others):
// green is the same one step along the edge and red and blue exchange,
// bit for bit. A zipper along the edge is then the difference of red and
// blue at a site. That is small: at a red or blue site the measured
// colour is the grey, and the other is G + (1 - PQ) P + PQ Q, where P, the
// colour difference along the edge from the measured neighbours one step
// along it, is the grey less the same green G, so the other colour is the
// grey but for PQ (Q - P) and rounding. The high-pass energy along the
// edge is nil (the floor eps2 = 1e-10), across it at least the step
// squared (one tap sum of the filter is 1, and the step is 1200 / 8190 of
// white) within 6 sites of the edge, so PQ is below 1e-10 / 0.0214 =
// 4.7e-9, and Q - P, a difference of colour differences of values in [0,
// 1], is at most 2: within 1e-8. At green sites both colours are blends
// of colour differences at the same neighbours whose red and blue differ
// by no more than that, with gradients that differ by as little; 1e-7
// bounds it all. Checked where the image's mirrored edges are out of
// reach (15 sites from them).
TEST(RcdInterpolator, ASharpDiagonalEdgeShowsNoZipper)
{
    const int size = 80;
    std::vector<int16_t> samples(size * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            samples[static_cast<size_t>(y) * size + x] = static_cast<int16_t>(x >= y ? 2000 : 800);
    const rawImage raw(size, size, samples);
    const outputWindow window{-4, -4, size - 4, size - 4};
    const std::vector<double> values = Tiled(raw.image, window, 1);
    const auto at = [&](int x, int y, int k) { return values[(static_cast<size_t>(y) * window.width + x) * 3 + k]; };
    int compared = 0;
    // Output cell x is raw site 2 + x: raw sites 15 from every edge are
    // output columns and rows 13 to 62 (from 14 here); the edge runs
    // through output x = y too.
    for (int y = 14; y + 1 < window.height - 14; ++y)
        for (int x = 14; x + 1 < window.width - 14; ++x) {
            if (std::abs(x - y) > 6)
                continue;
            ++compared;
            EXPECT_EQ(at(x, y, 1), at(x + 1, y + 1, 1)) << x << "," << y;
            EXPECT_EQ(at(x, y, 0), at(x + 1, y + 1, 2)) << x << "," << y;
            EXPECT_EQ(at(x, y, 2), at(x + 1, y + 1, 0)) << x << "," << y;
            EXPECT_LE(std::fabs(at(x, y, 0) - at(x, y, 2)), 1e-7) << x << "," << y;
        }
    EXPECT_GT(compared, 300);
}

// The loader starts every file on its first blue site; a flat colour
// recorded in each of the four patterns comes out as that colour, with
// the window counted from that site.
TEST(RcdInterpolator, TheFourColourPatternsTheLoaderAligns)
{
    struct patternCase {
        std::vector<uint8_t> pattern;  // 0 red, 1 green, 2 blue
        const char* name;
    };
    const patternCase patterns[] = {
        {{2, 1, 1, 0}, "BGGR"}, {{0, 1, 1, 2}, "RGGB"}, {{1, 2, 0, 1}, "GBRG"}, {{1, 0, 2, 1}, "GRBG"}};
    const uint16_t level[3] = {1500, 2500, 700};  // red, green, blue on 12 bits
    for (const patternCase& p : patterns) {
        nefFixture fixture;
        fixture.width = 40;
        fixture.height = 32;
        fixture.pattern = p.pattern;
        for (uint32_t y = 0; y < fixture.height; ++y)
            for (uint32_t x = 0; x < fixture.width; ++x)
                fixture.samples.push_back(level[p.pattern[(y % 2) * 2 + x % 2]]);
        std::istringstream stream(Build_NEF(fixture));
        const nefImagePtr loaded(Load_NEF_Data(stream));
        ASSERT_NE(loaded, nullptr) << p.name;
        const outputWindow window = Resolve_Window(-997, -997, -997, -997, loaded->width, loaded->height, 2);
        const std::vector<double> values = Tiled(*loaded, window, 2);
        for (size_t v = 0; v < values.size(); ++v)
            ASSERT_NEAR(values[v], 2 * level[v % 3] / 8192.0, 1e-13) << p.name << " pixel " << v / 3;
    }
}

}  // namespace
