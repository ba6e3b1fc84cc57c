// The null and basic interpolators on small hand-made raw images, one
// case per site class, expected values worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interp/interp_basic.h"
#include "interp/interp_null.h"

namespace {

struct pixelCase {
    int x, y;
    double red, green, blue;  // in sample units: the expected value is this / 8192
};

void Expect_Pixels(const std::vector<double>& out, int outWidth, const std::vector<pixelCase>& cases)
{
    for (const pixelCase& c : cases) {
        const double* pixel = &out[(static_cast<size_t>(c.y) * outWidth + c.x) * 3];
        EXPECT_EQ(pixel[0], c.red / 8192.0) << "red at " << c.x << "," << c.y;
        EXPECT_EQ(pixel[1], c.green / 8192.0) << "green at " << c.x << "," << c.y;
        EXPECT_EQ(pixel[2], c.blue / 8192.0) << "blue at " << c.x << "," << c.y;
    }
}

// 3 x 2 raw:  10 20 30
//             40 50 60
TEST(NullInterpolator, KeepsOnlyTheMeasuredChannelOfEachClass)
{
    std::vector<int16_t> samples = {10, 20, 30, 40, 50, 60};
    const nefImageData raw{3, 2, samples.data()};
    nullInterpolator interpolator;
    std::vector<double> out(2 * 2 * 3, -1.0);
    fullImageData image{2, 2, out.data()};

    interpolator.Interpolate(raw, 0, 0, 2, 2, image, 0, 0);
    Expect_Pixels(out, 2,
                  {
                      {0, 0, 0, 0, 10},  // blue site
                      {1, 0, 0, 20, 0},  // green on a blue row
                      {0, 1, 0, 40, 0},  // green on a red row
                      {1, 1, 50, 0, 0},  // red site
                  });

    // An origin one column to the right: the classes count from it, so
    // 20 is now taken as blue, 30 and 50 as green, 60 as red.
    interpolator.Interpolate(raw, 1, 0, 2, 2, image, 0, 0);
    Expect_Pixels(out, 2, {{0, 0, 0, 0, 20}, {1, 0, 0, 30, 0}, {0, 1, 0, 50, 0}, {1, 1, 60, 0, 0}});
}

// 6 x 6 raw; the 2 x 2 window at raw (2, 2) reads only columns and rows
// 1 to 4, so the border holds 8000 to show any read beyond that.
//        x=0     1     2     3     4     5
//   y=1  8000   100   202   310   426  8000
//   y=2  8000   514   600   708   812  8000
//   y=3  8000   900  1010  1116  1218  8000
//   y=4  8000  1302  1406  1520  1632  8000
TEST(BasicInterpolator, AveragesTheNearestSitesOfEachColour)
{
    const int16_t b = 8000;
    std::vector<int16_t> samples = {
        b, b,    b,    b,    b,    b,  //
        b, 100,  202,  310,  426,  b,  //
        b, 514,  600,  708,  812,  b,  //
        b, 900,  1010, 1116, 1218, b,  //
        b, 1302, 1406, 1520, 1632, b,  //
        b, b,    b,    b,    b,    b,
    };
    const nefImageData raw{6, 6, samples.data()};
    basicInterpolator interpolator;
    std::vector<double> out(3 * 3 * 3, -1.0);
    fullImageData image{3, 3, out.data()};
    interpolator.Interpolate(raw, 2, 2, 2, 2, image, 1, 1);
    Expect_Pixels(out, 3,
                  {
                      // blue 600: red (100 + 310 + 900 + 1116) / 4 = 606.5,
                      //           green (514 + 708 + 202 + 1010) / 4 = 608.5
                      {1, 1, 606.5, 608.5, 600},
                      // green 708 on a blue row: red (310 + 1116) / 2 = 713,
                      //           blue (600 + 812) / 2 = 706
                      {2, 1, 713, 708, 706},
                      // green 1010 on a red row: red (900 + 1116) / 2 = 1008,
                      //           blue (600 + 1406) / 2 = 1003
                      {1, 2, 1008, 1010, 1003},
                      // red 1116: green (1010 + 1218 + 708 + 1520) / 4 = 1114,
                      //           blue (600 + 812 + 1406 + 1632) / 4 = 1112.5
                      {2, 2, 1116, 1114, 1112.5},
                  });
    // Nothing else of out is touched: row 0 and column 0.
    for (int p : {0, 1, 2, 3, 6})
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[p * 3 + k], -1.0) << "pixel " << p;
}

// A 1 x 1 window is a blue site built from the 3 x 3 sites around it; on
// a 5 x 5 raw image it sits exactly at the fringe on every side.
TEST(BasicInterpolator, OnePixelWindowAtTheFringe)
{
    std::vector<int16_t> samples(25, 8000);
    const int16_t around[3][3] = {{2, 4, 6}, {8, 10, 12}, {14, 16, 20}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            samples[(y + 1) * 5 + x + 1] = around[y][x];
    const nefImageData raw{5, 5, samples.data()};
    basicInterpolator interpolator;
    std::vector<double> out(3);
    fullImageData image{1, 1, out.data()};
    interpolator.Interpolate(raw, 2, 2, 1, 1, image, 0, 0);
    // red (2 + 6 + 14 + 20) / 4 = 10.5, green (8 + 12 + 4 + 16) / 4 = 10
    Expect_Pixels(out, 1, {{0, 0, 10.5, 10, 10}});
}

}  // namespace
