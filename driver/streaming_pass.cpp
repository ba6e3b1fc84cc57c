#include "driver/streaming_pass.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "driver/dither_dispatch.h"
#include "driver/gamma_reports.h"
#include "driver/power.h"
#include "driver/reports.h"
#include "driver/row_dithering.h"
#include "driver/tiling.h"
#include "driver/workers.h"

namespace {

struct alignas(64) chunkBins {
    int counts[256] = {};
};

struct largeDeleter {
    void operator()(double* block) const { Free_Large(block); }
};

// A buffer of rows of doubles, holding window rows from `top` on.
struct bandBuffer {
    std::unique_ptr<double[], largeDeleter> data;
    int top = 0;
};

}  // namespace

streamedImage::~streamedImage() { Free_Large(bytes); }

void Stream_Window(ifInterpolator& interpolator, const nefImageData& raw, const outputWindow& window,
                   const toneSteps& steps, int workers, std::ostream& progress, streamedImage& result,
                   const finishedRows& rowsDone)
{
    Stream_Window(interpolator, raw, window, steps, workers, progress, result, Fastest_Dither_Kernel(),
                  Stream_Band_Rows, true, rowsDone);
}

void Stream_Window(ifInterpolator& interpolator, const nefImageData& raw, const outputWindow& window,
                   const toneSteps& steps, int workers, std::ostream& progress, streamedImage& result,
                   ditherKernel kernel, int maxBandRows, bool releaseRaw, const finishedRows& rowsDone)
{
    const int width = window.width;
    const int height = window.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t rowValues = 3 * static_cast<std::size_t>(width);

    // The bytes are written in full by the dithering: not initialised.
    result.width = width;
    result.height = height;
    Free_Large(result.bytes);
    result.bytes = static_cast<unsigned char*>(Allocate_Large(3 * pixels));
    if (result.bytes == nullptr)
        Fail_Out_Of_Memory(width, height);

    // Tiles no taller than a band make the bands; taller ones are cut into
    // bands of an even number of rows, so that every part starts on the
    // colour class its tile starts on.
    const int maxHeight = interpolator.Max_Height();
    const int bandRows = maxHeight <= maxBandRows ? maxHeight : std::max(2, maxBandRows / 2 * 2);
    const int bands = (height + bandRows - 1) / bandRows;
    // A band follows the rows carried from the band before: those holding
    // pixels of a block not yet complete (less than a block) and an odd
    // row left over from dithering two by two.
    const int carriedRows =
        static_cast<int>((Pixels_Per_Block + static_cast<std::size_t>(width) - 2) / static_cast<std::size_t>(width)) +
        2;
    const std::size_t bufferRows =
        std::min(static_cast<std::size_t>(height), static_cast<std::size_t>(bandRows + carriedRows));
    // One buffer: a second one would let a thread dither a band while the
    // workers interpolate the next, a little faster with many workers, but
    // its 24 bytes per pixel of a band cost more memory than that is worth.
    bandBuffer buffer;
    buffer.data.reset(static_cast<double*>(Allocate_Large(bufferRows * rowValues * sizeof(double))));
    if (buffer.data == nullptr)
        Fail_Out_Of_Memory(width, height);

    const std::vector<windowArea> tiles = Window_Tiles(interpolator, window);
    interpolatorSet interpolators(interpolator, workers);

    const std::size_t blockCount = (pixels + Pixels_Per_Block - 1) / Pixels_Per_Block;
    std::vector<double> lows(blockCount, std::numeric_limits<double>::infinity());
    std::vector<double> highs(blockCount, -std::numeric_limits<double>::infinity());
    std::fill(result.counts, result.counts + 256, 0);
    double first = 0.0;
    // With the fast power in use, the gamma stage is fused with the
    // reports and takes the exact power only where an output needs it.
    const bool fused = steps.gamma && Fast_Power_In_Use();
    result.powerValues = 0;
    result.exactPowers = 0;

    rowDitherer dither(width, kernel, workers);
    std::size_t processed = 0;  // pixels through the tone steps and reports: whole blocks
    int dithered = 0;           // rows dithered; those after them are carried

    const int fringe = interpolator.Fringe();
    int releasedRows = 0;  // raw rows given back

    Write_Interpolation_Start(window, progress);
    for (int band = 0; band < bands; ++band) {
        const int top = band * bandRows;
        const int bottom = std::min(height, top + bandRows);
        if (band > 0)
            std::memmove(buffer.data.get(),
                         buffer.data.get() + static_cast<std::size_t>(dithered - buffer.top) * rowValues,
                         static_cast<std::size_t>(top - dithered) * rowValues * sizeof(double));
        buffer.top = dithered;

        std::vector<tilePiece> pieces;
        for (const windowArea& tile : tiles) {
            const int from = std::max(tile.y, top);
            const int to = std::min(tile.y + tile.height, bottom);
            if (from < to)
                pieces.push_back(tilePiece{windowArea{tile.x, from, tile.width, to - from}, from == tile.y});
        }
        fullImageData image{width, bottom - buffer.top, buffer.data.get()};
        Interpolate_Pieces(interpolators, raw, window, pieces, image, buffer.top, workers, progress);
        // The raw rows above the next band's fringe (and a margin) are
        // read no more.
        if (releaseRaw && bottom < height) {
            const int firstNeeded = window.startY + Output_Origin_In_Raw + bottom - 2 * fringe - 2;
            if (firstNeeded > releasedRows) {
                const std::size_t rawRow = static_cast<std::size_t>(raw.width) * sizeof(int16_t);
                Release_Pages(reinterpret_cast<char*>(raw.data) + static_cast<std::size_t>(releasedRows) * rawRow,
                              static_cast<std::size_t>(firstNeeded - releasedRows) * rawRow);
                releasedRows = firstNeeded;
            }
        }

        // Every complete block, in the blocks of the whole-image stages.
        const std::size_t available = static_cast<std::size_t>(bottom) * static_cast<std::size_t>(width);
        const std::size_t upTo = bottom == height ? pixels : available / Pixels_Per_Block * Pixels_Per_Block;
        if (upTo > processed) {
            const std::size_t firstBlock = processed / Pixels_Per_Block;
            const std::size_t endBlock = (upTo + Pixels_Per_Block - 1) / Pixels_Per_Block;
            const std::size_t offset = static_cast<std::size_t>(buffer.top) * static_cast<std::size_t>(width);
            double* const data = buffer.data.get();
            const std::size_t chunks = static_cast<std::size_t>(Chunk_Count(endBlock - firstBlock, workers));
            std::vector<chunkBins> bins(chunks);
            std::vector<gammaReportCounts> tallies(chunks);
            // The fused stage's chunks start from the range of the pixels
            // before the band instead of the empty range, so that only the
            // pixels that could pass it need the exact power (from the
            // empty range, the first pixels of every chunk do). Its bounds
            // are values of earlier pixels, which the range folds before
            // the chunk's: a chunk's bound that is one of them changes
            // nothing, and one beyond them is the chunk's own.
            double startLow = std::numeric_limits<double>::infinity();
            double startHigh = -std::numeric_limits<double>::infinity();
            if (fused && processed > 0)
                Combine_Luminance_Ranges(first, lows.data(), highs.data(), firstBlock, startLow, startHigh);
            Parallel_For(endBlock - firstBlock, workers, [&](int chunk, std::size_t begin, std::size_t end) {
                // A chunk's blocks fold in order from the starting range;
                // the chunk's bounds go to its last block.
                double low = startLow;
                double high = startHigh;
                int* const counts = bins[static_cast<std::size_t>(chunk)].counts;
                for (std::size_t block = firstBlock + begin; block < firstBlock + end; ++block) {
                    const std::size_t from = block * Pixels_Per_Block - offset;
                    const std::size_t to = std::min(pixels, (block + 1) * Pixels_Per_Block) - offset;
                    if (fused) {
                        if (steps.colorCorrect)
                            sRGB_Color_Correct_Pixels(data, from, to, steps.matrix);
                        Gamma_Report_Pixels(data, from, to, steps.factor, low, high, counts,
                                            tallies[static_cast<std::size_t>(chunk)]);
                    } else {
                        Tone_Pixels(data, from, to, steps);
                        Fold_Luminance_Range(data, from, to, low, high);
                        Count_Luminance_Bins(data, from, to, counts);
                    }
                }
                lows[firstBlock + end - 1] = low;
                highs[firstBlock + end - 1] = high;
            });
            for (const chunkBins& own : bins)
                for (int bin = 0; bin < 256; ++bin)
                    result.counts[bin] += own.counts[bin];
            for (const gammaReportCounts& tally : tallies) {
                result.powerValues += tally.powers;
                result.exactPowers += tally.exact;
            }
            // The buffer starts at row 0 still; the first pixel of a chunk
            // holds exact values.
            if (processed == 0)
                first = Pixel_Luminance(data);
            processed = upTo;
        }

        // The complete rows, in pairs but at the end; the rest is carried.
        int end = bottom;
        if (bottom < height) {
            const int complete = static_cast<int>(processed / static_cast<std::size_t>(width));
            end = dithered + (complete - dithered) / 2 * 2;
        }
        dither.Rows(buffer.data.get() + static_cast<std::size_t>(dithered - buffer.top) * rowValues, end - dithered,
                    result.bytes + static_cast<std::size_t>(dithered) * rowValues);  // a byte per value
        dithered = end;
        if (rowsDone)
            rowsDone(result.bytes, dithered);
    }
    progress << std::endl;

    Combine_Luminance_Ranges(first, lows.data(), highs.data(), blockCount, result.minimum, result.maximum);
}
