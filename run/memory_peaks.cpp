#include "run/memory_peaks.h"

#include <algorithm>
#include <cstdint>

#include "core/memory_guard.h"
#include "interp/interp.h"
#include "output/dither_kernels.h"
#include "tone/color_tone.h"

namespace {

const unsigned afterLoading = stageInterpolating | stageFinishing | stageWriting;
const unsigned everyStage = stageLoading | afterLoading;

uint64_t Times(uint64_t a, uint64_t b) { return Saturating_Product(a, b); }
uint64_t Plus(uint64_t a, uint64_t b) { return Saturating_Sum(a, b); }

}  // namespace

std::vector<peakRow> Peak_Rows(const conversionShape& s)
{
    const uint64_t rawSamples = Times(s.rawWidth, s.rawHeight);
    const uint64_t pixels = Times(s.windowWidth, s.windowHeight);
    // The streaming pass holds one band of rows of doubles (two where it
    // dithers a band beside the next) and the rows carried into it from
    // the band before (those of a block of
    // Pixels_Per_Block not yet complete, and two for the dithering). It
    // gives the raw rows behind the bands back as it goes, so the whole
    // raw image counts only at the start, which is the peak.
    const uint64_t carriedRows = s.windowWidth == 0 ? 0 : (Pixels_Per_Block + s.windowWidth - 2) / s.windowWidth + 2;
    const uint64_t bufferRows = std::min(s.windowHeight, Plus(s.bandRows, carriedRows));
    const uint64_t bandBytes = Times(Times(Times(Times(bufferRows, 3), s.windowWidth), sizeof(double)), s.bandBuffers);
    const uint64_t blocks = pixels / Pixels_Per_Block + (pixels % Pixels_Per_Block != 0 ? 1 : 0);
    // The dithering's error rows, one more than the workers (the ring of
    // the row pairs in flight; two for one worker), and two byte rows per
    // worker; widths beyond the range of int have no window.
    const int width = s.windowWidth <= INT32_MAX ? static_cast<int>(s.windowWidth) : 0;
    const uint64_t ditherRows = Plus(Times(Times(Plus(s.workers, 1), Dither_Error_Row_Length(width)), sizeof(int16_t)),
                                     Times(Times(2, s.workers), Dither_Byte_Row_Length(width)));
    // One row per buffer: what it is, the stages it lives in, its bytes.
    return {
        {"raw image", everyStage, Times(rawSamples, sizeof(int16_t))},
        {"loader buffers", stageLoading, s.loaderBytes},
        {"PPM bytes", afterLoading, Times(pixels, s.pictureBytesPerPixel)},
        {"band buffer", stageInterpolating, bandBytes},
        {"block ranges", stageInterpolating, Times(blocks, 2 * sizeof(double))},
        {"interpolator planes", stageInterpolating, Times(s.workers, s.planeBytes)},
        {"dithering rows", stageInterpolating, ditherRows},
        {"turned part", afterLoading, s.turnedPartBytes},
        {"writer buffers", stageWriting, s.writerBytes},
    };
}

uint64_t Peak_Bytes(const std::vector<peakRow>& rows)
{
    uint64_t peak = 0;
    for (unsigned stage : {stageLoading, stageInterpolating, stageFinishing, stageWriting}) {
        uint64_t alive = 0;
        for (const peakRow& row : rows)
            if ((row.stages & stage) != 0)
                alive = Saturating_Sum(alive, row.bytes);
        peak = std::max(peak, alive);
    }
    return peak;
}
