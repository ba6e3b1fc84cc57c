#include "driver/gamma_reports.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/double_bits.h"
#include "driver/color_tone.h"
#include "driver/dither_kernels.h"
#include "driver/power.h"
#include "driver/reports.h"

namespace {

bool Same_Bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void Gamma_Report_Pixels(double* data, std::size_t beginPixel, std::size_t endPixel, double factor, double& low,
                         double& high, int counts[256], gammaReportCounts& tally)
{
    constexpr std::size_t Batch_Pixels = 128;
    constexpr std::size_t Batch_Values = 3 * Batch_Pixels;
    double scaled[Batch_Values];
    double loose[Batch_Values];
    uint8_t valid[Batch_Values];
    double below[Batch_Values];  // brackets of the curve's value
    double above[Batch_Values];
    bool exact[Batch_Values];
    bool settled[Batch_Values];
    std::size_t powers = 0;
    double runLow = low;
    double runHigh = high;
    // NaN bits that no product of doubles gives: the memo starts empty.
    double lastScaled[3];
    double lastCurve[3] = {0.0, 0.0, 0.0};
    for (double& last : lastScaled)
        last = Double_From_Bits(0x7ff4000000000badull);

    for (std::size_t first = beginPixel; first < endPixel; first += Batch_Pixels) {
        const std::size_t pixels = std::min(Batch_Pixels, endPixel - first);
        const std::size_t values = 3 * pixels;
        double* const value = data + 3 * first;
        for (std::size_t i = 0; i < values; ++i) {
            scaled[i] = factor * value[i];
            loose[i] = scaled[i] <= 0.018 ? Gamma_Straight_Stand_In : scaled[i];
        }
        Loose_Power_045_Values(loose, loose, valid, values);

        // The exact curve of value i, into the value and both brackets.
        // Flat areas repeat their values, and a pixel as dark or as bright
        // as the running bound asks for exactness again and again: the
        // last exact value of each channel is kept.
        const auto make_exact = [&](std::size_t i) {
            const std::size_t channel = i % 3;
            if (!Same_Bits(scaled[i], lastScaled[channel])) {
                lastScaled[channel] = scaled[i];
                lastCurve[channel] = Gamma_Of(scaled[i], Power_045(scaled[i]));
                ++tally.exact;
            }
            value[i] = below[i] = above[i] = lastCurve[channel];
            exact[i] = true;
        };
        // Without branches, so that the compiler may use vectors: on the
        // straight segment (exact and cheap) both ends are the curve's
        // value; above it the ends come from the loose power's bracket.
        for (std::size_t i = 0; i < values; ++i) {
            below[i] = Gamma_Of(scaled[i], loose[i] * (1.0 - Loose_Power_Bracket));
            above[i] = Gamma_Of(scaled[i], loose[i] * (1.0 + Loose_Power_Bracket));
            value[i] = below[i];  // any value of the bracket gives the dithering the same
            const bool straight = scaled[i] <= 0.018;
            exact[i] = straight;
            settled[i] = straight || (valid[i] != 0 && Dither_Scaled_Value(below[i]) == Dither_Scaled_Value(above[i]));
            powers += straight ? 0 : 1;
        }
        for (std::size_t i = 0; i < values; ++i)
            if (!settled[i])
                make_exact(i);

        for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
            const std::size_t i = 3 * pixel;
            double lowest = Pixel_Luminance(below + i);
            double highest = Pixel_Luminance(above + i);
            // Only a luminance that could reach the running bounds folds.
            const bool folds = !(lowest > runLow) || !(highest < runHigh);
            if (folds || Luminance_Bin(lowest) != Luminance_Bin(highest)) {
                for (std::size_t k = i; k < i + 3; ++k)
                    if (!exact[k])
                        make_exact(k);
                lowest = highest = Pixel_Luminance(value + i);
                runHigh = lowest > runHigh ? lowest : runHigh;
                runLow = lowest < runLow ? lowest : runLow;
            }
            ++counts[Luminance_Bin(lowest)];
        }
    }
    tally.powers += powers;
    low = runLow;
    high = runHigh;
}
