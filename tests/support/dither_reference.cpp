/*
 * Dithers an image to 8-bit samples in plain integer arithmetic and makes random input for it.
 * Each sample is scaled to thousandths of a level, joined by the error its neighbours left, and
 * cut to a byte; what remains is passed on to the right and to the row below.
 */
#include "tests/support/dither_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

std::string Reference_Dither(const std::vector<double>& values, int width, int height, int* largestError)
{
    int largest = 0;
    std::string bytes;
    // The spare column and row take the shares pushed past the right and bottom edges, so only the
    // left edge needs a test.
    std::vector<std::vector<std::vector<int>>> errors(
        3, std::vector<std::vector<int>>(height + 1, std::vector<int>(width + 1, 0)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                std::vector<int>& cur = errors[c][y];
                std::vector<int>& next = errors[c][y + 1];
                double v = values[(static_cast<std::size_t>(y) * width + x) * 3 + c];
                // NaN fails both range tests below and must not reach the cast to int.
                if (std::isnan(v))
                    v = 0;
                else if (v < 0)
                    v = 0;
                else if (v > 1)
                    v = 1;
                int a = static_cast<int>(v * 256000 + 0.5);
                if (a > 255999)
                    a = 255999;
                const int s = a + cur[x];
                int q = s / 1000;
                if (q < 0)
                    q = 0;
                if (q > 255)
                    q = 255;
                // The value q stands for on the 256000 scale: v = 0.5 gives a = 128000, q = 128, r
                // = 128501 and e = -501.
                int r = q * 1000 + q * 1000 / 255;
                if (r > 255999)
                    r = 255999;
                int e = s - r;
                largest = std::max(largest, std::abs(e));
                // Each share is taken from what is left, so rounding loses nothing: -501 splits
                // into -219, -94, -156 and -32, about 7, 3, 5 and 1 sixteenths.
                const int e1 = 7 * e / 16;
                cur[x + 1] += e1;
                e -= e1;
                const int e2 = e / 3;
                if (x > 0)
                    next[x - 1] += e2;
                e -= e2;
                const int e3 = 5 * e / 6;
                next[x] += e3;
                e -= e3;
                next[x + 1] += e;
                bytes += static_cast<char>(q);
            }
        }
    }
    if (largestError != nullptr)
        *largestError = largest;
    return bytes;
}

std::vector<double> Random_Dither_Values(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(-0.2, 1.2);
    std::vector<double> values(static_cast<std::size_t>(width) * height * 3);
    for (double& value : values)
        value = spread(random);
    values[values.size() / 2] = std::numeric_limits<double>::quiet_NaN();
    return values;
}
