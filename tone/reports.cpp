#include "tone/reports.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "core/luminance.h"
#include "core/parallel.h"
#include "tone/color_tone.h"
#include "tone/pixel_stream.h"

namespace {

inline double Luminance(const double* pixel) { return Pixel_Luminance(pixel); }

}  // namespace

void Fold_Luminance_Range(const double* data, std::size_t beginPixel, std::size_t endPixel, double& minimum,
                          double& maximum)
{
    // Only a strictly greater (smaller) value replaces the maximum
    // (minimum), so a NaN never does, and a NaN start stays.
    double low = minimum;
    double high = maximum;
    For_Each_Pixel(data + beginPixel * 3, data + endPixel * 3, [&](const double* pixel) {
        const double luminance = Luminance(pixel);
        high = luminance > high ? luminance : high;
        low = luminance < low ? luminance : low;
    });
    minimum = low;
    maximum = high;
}

void Count_Luminance_Bins(const double* data, std::size_t beginPixel, std::size_t endPixel, int counts[256])
{
    For_Each_Pixel(data + beginPixel * 3, data + endPixel * 3,
                   [counts](const double* pixel) { ++counts[Luminance_Bin(Luminance(pixel))]; });
}

namespace {

struct alignas(64) chunkBins {
    int counts[256] = {};
};

// The smallest and largest luminance of the pixels in storage order, as
// one pass from the first pixel's luminance with strict comparisons gives
// them: NaNs never replace a bound (a NaN first pixel stays both), and of
// values that compare equal (0.0 and -0.0) the first one met stays.
void Luminance_Range(const fullImageData& image, int workers, double& minimum, double& maximum)
{
    const std::size_t pixels = Pixel_Count(image);
    const int chunks = Chunk_Count(pixels, workers);
    // Each chunk folds from the empty range (+inf, -inf), which every
    // non-NaN luminance but an equal infinity replaces; an infinity equal
    // to the start is the same value, so the chunk keeps exactly the first
    // smallest and first largest value met, or the empty range.
    std::vector<double> lows(static_cast<std::size_t>(chunks), std::numeric_limits<double>::infinity());
    std::vector<double> highs(static_cast<std::size_t>(chunks), -std::numeric_limits<double>::infinity());
    Parallel_For(pixels, workers, [&](int chunk, std::size_t begin, std::size_t end) {
        Fold_Luminance_Range(image.data, begin, end, lows[chunk], highs[chunk]);
    });
    Combine_Luminance_Ranges(Luminance(image.data), lows.data(), highs.data(), lows.size(), minimum, maximum);
}

}  // namespace

void Combine_Luminance_Ranges(double first, const double* lows, const double* highs, std::size_t chunks,
                              double& minimum, double& maximum)
{
    // Folding the chunk results in order with the same strict comparisons
    // keeps the earliest of equal bounds, as the single pass does.
    double low = first;
    double high = first;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        high = highs[chunk] > high ? highs[chunk] : high;
        low = lows[chunk] < low ? lows[chunk] : low;
    }
    minimum = low;
    maximum = high;
}

void Print_Data_Range(double minimum, double maximum, std::ostream& report, std::ostream& progress, const char* label)
{
    progress << "Determining data range: ";
    if (label != nullptr)
        report << label << ": ";
    report << minimum << " - " << maximum << std::endl;
}

void Report_Data_Range(const fullImageData& image, int workers, std::ostream& report, std::ostream& progress,
                       const char* label)
{
    double minimum;
    double maximum;
    Luminance_Range(image, workers, minimum, maximum);
    Print_Data_Range(minimum, maximum, report, progress, label);
}

void Build_Histogram(const fullImageData& image, int counts[256], int workers, std::ostream& progress)
{
    const std::size_t pixels = Pixel_Count(image);
    // Each chunk counts into its own bins (on cache lines of their own);
    // the sums do not depend on the cut.
    std::vector<chunkBins> chunkCounts(static_cast<std::size_t>(Chunk_Count(pixels, workers)));
    Parallel_For(pixels, workers, [&](int chunk, std::size_t begin, std::size_t end) {
        Count_Luminance_Bins(image.data, begin, end, chunkCounts[chunk].counts);
    });
    std::fill(counts, counts + 256, 0);
    for (const chunkBins& own : chunkCounts)
        for (int bin = 0; bin < 256; ++bin)
            counts[bin] += own.counts[bin];
    Print_Histogram_Levels(counts, pixels, progress);
}

void Print_Histogram_Levels(const int counts[256], std::size_t pixels, std::ostream& progress)
{
    progress << "Building histogram: ";
    // low: lower edge of the last bin at which at most 1 % of the pixels
    // have been counted; high: lower edge of the first one past 99 %.
    const double pixelCount = static_cast<double>(pixels);
    double low = 0.0;
    double high = 1.0;
    int64_t sum = 0;
    for (int bin = 0; bin < 256; ++bin) {
        sum += counts[bin];
        const double fraction = static_cast<double>(sum) / pixelCount;
        if (fraction <= 0.01)
            low = bin * 0.00390625;
        if (fraction > 0.99 && high > 0.9999999)
            high = bin * 0.00390625;
    }
    progress << low << " - " << high << std::endl;
}
