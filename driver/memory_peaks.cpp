#include "driver/memory_peaks.h"

#include <algorithm>

#include "core/memory_guard.h"
#include "interp/interp.h"

namespace {

const unsigned afterLoading = stageInterpolating | stageFinishing | stageWriting;
const unsigned everyStage = stageLoading | afterLoading;

// The PPM writer's buffers: bands of 32 rows of 3 W + 4 bytes in a ring
// of 4, two rows of four 16-bit errors for W + 5 columns, and the 350
// blocks of 3000 bytes handed to the file at once.
const uint64_t writerBandRows = 32;
const uint64_t writerRing = 4;
const uint64_t writerRunBytes = 350 * 3000;

// The most working planes an interpolator keeps (the luminance ones:
// luminance, red and blue).
const uint64_t planesPerInterpolator = 3;

uint64_t Times(uint64_t a, uint64_t b) { return Saturating_Product(a, b); }
uint64_t Plus(uint64_t a, uint64_t b) { return Saturating_Sum(a, b); }

}  // namespace

std::vector<peakRow> Peak_Rows(const conversionShape& s)
{
    const uint64_t rawSamples = Times(s.rawWidth, s.rawHeight);
    const uint64_t pixels = Times(s.windowWidth, s.windowHeight);
    const uint64_t planeBytes = Times(Times(interpPlane::Size, interpPlane::Size), sizeof(double));
    const uint64_t byteRow = Plus(Times(3, s.windowWidth), 4);
    const uint64_t errorRows = Times(Times(2 * 4, Plus(s.windowWidth, 5)), sizeof(int16_t));
    // One row per buffer: what it is, the stages it lives in, its bytes.
    return {
        {"raw image", everyStage, Times(rawSamples, sizeof(int16_t))},
        {"loader buffers", stageLoading, s.loaderBytes},
        {"full image", afterLoading, Times(Times(pixels, 3), sizeof(double))},
        {"interpolator planes", stageInterpolating, Times(Times(s.workers, planesPerInterpolator), planeBytes)},
        {"PPM band ring", stageWriting, Times(Times(writerRing, writerBandRows), byteRow)},
        {"PPM error rows", stageWriting, errorRows},
        {"PPM file blocks", stageWriting, writerRunBytes},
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
