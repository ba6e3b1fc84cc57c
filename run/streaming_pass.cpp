#include "run/streaming_pass.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/signal_free_thread.h"
#include "output/dither_dispatch.h"
#include "output/row_dithering.h"
#include "run/tiling.h"
#include "run/workers.h"
#include "tone/gamma_reports.h"
#include "tone/power.h"
#include "tone/reports.h"
#include "tone/sixteen_bits.h"

namespace {

struct alignas(64) chunkBins {
    int counts[256] = {};
};

// A buffer of rows of doubles, holding window rows from `top` on.
struct bandBuffer {
    std::unique_ptr<double[], largeDeleter> data;
    int top = 0;
};

// Dithers the bands in order on a thread of its own while the workers
// make the next ones, so that the thread never waits for a band that is
// ready; on the calling thread where the system gives no thread.
class besideDithering {
public:
    explicit besideDithering(rowDitherer& dither) : dither(dither) { }
    besideDithering(const besideDithering&) = delete;
    besideDithering& operator=(const besideDithering&) = delete;

    ~besideDithering()
    {
        if (!thread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        queued.notify_one();
        thread.join();
    }

    // Dithers `count` rows from data into out after the rows added
    // before; rowsAfter is the number of finished rows once they are.
    void Add(const double* data, int count, unsigned char* out, int rowsAfter)
    {
        if (!tried) {
            tried = true;
            try {
                thread = Start_Signal_Free_Thread([this] { Work(); });
            } catch (const std::system_error&) {
            }
        }
        if (!thread.joinable()) {
            dither.Rows(data, count, out);
            const std::lock_guard<std::mutex> lock(mutex);
            ++completed;
            finished = rowsAfter;
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            jobs.push_back(job{data, count, out, rowsAfter});
        }
        queued.notify_one();
    }

    // Waits until the first `count` additions are dithered; returns the
    // finished rows.
    int Wait_For(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return completed >= count; });
        return finished;
    }

private:
    struct job {
        const double* data;
        int count;
        unsigned char* out;
        int rowsAfter;
    };

    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            queued.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty())
                return;
            const job next = jobs.front();
            jobs.pop_front();
            lock.unlock();
            dither.Rows(next.data, next.count, next.out);
            lock.lock();
            ++completed;
            finished = next.rowsAfter;
            done.notify_all();
        }
    }

    rowDitherer& dither;
    std::thread thread;
    bool tried = false;
    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable done;
    std::deque<job> jobs;
    bool stopping = false;
    int completed = 0;
    int finished = 0;
};

}  // namespace

bool Stream_Dithers_Beside(int width, int workers)
{
    return width > 0 && workers > 1 && Dither_Step_Count(width, true) <= 2 * Dither_Segment_Steps;
}

streamedImage::~streamedImage()
{
    Free_Large(bytes);
    Free_Large(samples);
}

int Stream_Band_Height(int tileHeight, int width, int maxBandRows, std::size_t bandSites)
{
    std::size_t wanted = static_cast<std::size_t>(std::max(maxBandRows, 1));
    if (width > 0)
        wanted = std::max(wanted, (bandSites + static_cast<std::size_t>(width) - 1) / static_cast<std::size_t>(width));
    const int rows = static_cast<int>(std::min(wanted, static_cast<std::size_t>(std::numeric_limits<int>::max())));
    if (tileHeight <= rows)
        return rows / tileHeight * tileHeight;
    return std::max(2, rows / 2 * 2);
}

void Stream_Window(ifInterpolator& interpolator, const char* interpolatorName, const nefImageData& raw,
                   const outputWindow& window, const toneSteps& steps, int workers, std::ostream& progress,
                   streamedImage& result, const finishedRows& rowsDone)
{
    Stream_Window(interpolator, interpolatorName, raw, window, steps, workers, progress, result,
                  Fastest_Dither_Kernel(), Stream_Band_Rows_For(workers, interpolator.Support_Radius()),
                  Stream_Band_Sites_For(workers, interpolator.Support_Radius()), true, rowsDone);
}

void Stream_Window(ifInterpolator& interpolator, const char* interpolatorName, const nefImageData& raw,
                   const outputWindow& window, const toneSteps& steps, int workers, std::ostream& progress,
                   streamedImage& result, ditherKernel kernel, int maxBandRows, std::size_t bandSites, bool releaseRaw,
                   const finishedRows& rowsDone)
{
    const int width = window.width;
    const int height = window.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t rowValues = 3 * static_cast<std::size_t>(width);

    // The bytes are written in full by the dithering, the 16-bit values
    // by the tone stage: not initialised.
    const bool sixteen = result.bits == 16;
    pictureSlots* const slots = sixteen ? nullptr : result.slots;
    result.width = width;
    result.height = height;
    Free_Large(result.bytes);
    Free_Large(result.samples);
    result.bytes = nullptr;
    result.samples = nullptr;
    if (sixteen)
        result.samples = static_cast<uint16_t*>(Allocate_Large(3 * pixels * sizeof(uint16_t)));
    else if (slots == nullptr)
        result.bytes = static_cast<unsigned char*>(Allocate_Large(3 * pixels));
    if (slots == nullptr && result.bytes == nullptr && result.samples == nullptr)
        Fail_Out_Of_Memory(width, height);

    const int bandRows = Stream_Band_Height(interpolator.Max_Height(), width, maxBandRows, bandSites);
    const int bands = (height + bandRows - 1) / bandRows;
    // A band follows the rows carried from the band before: those holding
    // pixels of a block not yet complete (less than a block) and an odd
    // row left over from dithering two by two.
    const int carriedRows =
        static_cast<int>((Pixels_Per_Block + static_cast<std::size_t>(width) - 2) / static_cast<std::size_t>(width)) +
        2;
    const std::size_t bufferRows =
        std::min(static_cast<std::size_t>(height), static_cast<std::size_t>(bandRows + carriedRows));
    // A band's dithered rows are at most those of its buffer.
    if (slots != nullptr && !slots->Allocate(bufferRows * rowValues))
        Fail_Out_Of_Memory(width, height);
    // One buffer where the dithering runs as a wavefront over the workers:
    // a second one would let a thread dither a band while the workers
    // interpolate the next, a little faster with many workers, but its 24
    // bytes per pixel of a band cost more memory than that is worth. Rows
    // of at most two segments gain little or nothing from the wavefront
    // (the hand-overs cost more than the steps between them) and are
    // dithered on one thread, which would leave the others idle for most
    // of the pass: there the band is dithered beside the next, in a second
    // buffer.
    const bool beside = !sixteen && Stream_Dithers_Beside(width, workers);
    const int bandWorkers = beside ? workers - 1 : workers;
    bandBuffer buffers[2];
    for (int count = 0; count < (beside ? 2 : 1); ++count) {
        buffers[count].data.reset(static_cast<double*>(Allocate_Large(bufferRows * rowValues * sizeof(double))));
        if (buffers[count].data == nullptr)
            Fail_Out_Of_Memory(width, height);
    }

    const std::vector<windowArea> tiles = Window_Tiles(interpolator, window);
    interpolatorSet interpolators(interpolator, interpolatorName, workers);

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

    rowDitherer dither(width, kernel, beside ? 1 : workers);
    besideDithering besideBand(dither);
    std::size_t processed = 0;  // pixels through the tone steps and reports: whole blocks
    int dithered = 0;           // rows dithered, or being dithered beside; those after them are carried

    // The raw rows kept above a band: twice the fringe, or the support
    // radius where that is farther (the ratio-corrected interpolator's
    // stencils reach far beyond its fringe), and a margin.
    const int keptRows = std::max(2 * interpolator.Fringe(), interpolator.Support_Radius()) + 2;
    int releasedRows = 0;  // raw rows given back

    // The slots being dithered into, with the rows they will hold.
    struct slotRows {
        unsigned char* slot;
        int from;
        int to;
    };
    std::deque<slotRows> inFlight;
    // The first `finished` rows are final: told to the caller, or the
    // slots holding them posted.
    const auto rowsFinal = [&](int finished) {
        if (slots == nullptr) {
            if (rowsDone)
                rowsDone(result.bytes, finished);
            return;
        }
        while (!inFlight.empty() && inFlight.front().to <= finished) {
            const slotRows& done = inFlight.front();
            slots->Post(done.slot, static_cast<std::size_t>(done.to - done.from) * rowValues);
            inFlight.pop_front();
        }
    };

    Write_Interpolation_Start(window, interpolatorName, progress);
    for (int band = 0; band < bands; ++band) {
        const int top = band * bandRows;
        const int bottom = std::min(height, top + bandRows);
        // Beside, the band before is still being dithered from the other
        // buffer, in rows above the carried ones; this buffer's band, two
        // before, must be done.
        bandBuffer& buffer = buffers[beside ? band % 2 : 0];
        if (beside && band >= 2) {
            rowsFinal(besideBand.Wait_For(band - 1));
        }
        if (band > 0) {
            const bandBuffer& before = buffers[beside ? (band - 1) % 2 : 0];
            std::memmove(buffer.data.get(),
                         before.data.get() + static_cast<std::size_t>(dithered - before.top) * rowValues,
                         static_cast<std::size_t>(top - dithered) * rowValues * sizeof(double));
        }
        buffer.top = dithered;

        std::vector<tilePiece> pieces;
        for (const windowArea& tile : tiles) {
            const int from = std::max(tile.y, top);
            const int to = std::min(tile.y + tile.height, bottom);
            if (from < to)
                pieces.push_back(tilePiece{windowArea{tile.x, from, tile.width, to - from}, from == tile.y});
        }
        fullImageData image{width, bottom - buffer.top, buffer.data.get()};
        Interpolate_Pieces(interpolators, raw, window, Pieces_For_Workers(pieces, bandWorkers), image, buffer.top,
                           bandWorkers, progress);
        // The raw rows above the next band's kept rows are read no more.
        if (releaseRaw && bottom < height) {
            const int firstNeeded = window.startY + Output_Origin_In_Raw + bottom - keptRows;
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
            const std::size_t chunks = static_cast<std::size_t>(Chunk_Count(endBlock - firstBlock, bandWorkers));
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
            Parallel_For(endBlock - firstBlock, bandWorkers, [&](int chunk, std::size_t begin, std::size_t end) {
                // A chunk's blocks fold in order from the starting range;
                // the chunk's bounds go to its last block.
                double low = startLow;
                double high = startHigh;
                int* const counts = bins[static_cast<std::size_t>(chunk)].counts;
                for (std::size_t block = firstBlock + begin; block < firstBlock + end; ++block) {
                    const std::size_t from = block * Pixels_Per_Block - offset;
                    const std::size_t to = std::min(pixels, (block + 1) * Pixels_Per_Block) - offset;
                    uint16_t* const samples = sixteen ? result.samples + 3 * block * Pixels_Per_Block : nullptr;
                    if (fused && steps.colorCorrect && !sixteen) {
                        Color_Gamma_Report_Pixels(data, from, to, steps.matrix, steps.factor, low, high, counts,
                                                  tallies[static_cast<std::size_t>(chunk)]);
                    } else if (fused) {
                        if (steps.colorCorrect)
                            sRGB_Color_Correct_Pixels(data, from, to, steps.matrix);
                        // The fused stage leaves stand-ins that only the
                        // dithering may read: the 16-bit values first.
                        if (sixteen)
                            Sixteen_Bit_Gamma_Pixels(data, from, to, steps.factor, samples);
                        Gamma_Report_Pixels(data, from, to, steps.factor, low, high, counts,
                                            tallies[static_cast<std::size_t>(chunk)]);
                    } else {
                        Tone_Pixels(data, from, to, steps);
                        Fold_Luminance_Range(data, from, to, low, high);
                        Count_Luminance_Bins(data, from, to, counts);
                        if (sixteen)
                            Sixteen_Bit_Pixels(data, from, to, samples);
                    }
                    if (sixteen && result.bigEndian)
                        Store_Big_Endian(samples, 3 * (to - from));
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
        const double* const rows = buffer.data.get() + static_cast<std::size_t>(dithered - buffer.top) * rowValues;
        unsigned char* out = nullptr;  // a byte per value
        if (slots != nullptr) {
            out = slots->Take();
            inFlight.push_back(slotRows{out, dithered, end});
        } else if (!sixteen) {
            out = result.bytes + static_cast<std::size_t>(dithered) * rowValues;
        }
        if (sixteen) {
            // The values are final as the tone stage leaves them.
            if (rowsDone)
                rowsDone(reinterpret_cast<const unsigned char*>(result.samples), end);
        } else if (beside) {
            besideBand.Add(rows, end - dithered, out, end);
        } else {
            dither.Rows(rows, end - dithered, out);
            rowsFinal(end);
        }
        dithered = end;
    }
    if (beside) {
        besideBand.Wait_For(bands);
        rowsFinal(dithered);
    }
    if (slots != nullptr)
        slots->Close();
    progress << std::endl;

    Combine_Luminance_Ranges(first, lows.data(), highs.data(), blockCount, result.minimum, result.maximum);
}
