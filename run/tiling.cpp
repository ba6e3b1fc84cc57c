/*
 * Divides a window into tiles and interpolates them on several threads. Tiles become pieces, which
 * may be split further when there are fewer of them than workers, and the workers draw the pieces
 * from one locked queue until it is empty. Each worker uses its own interpolator, while the raw
 * image and the target image are shared, so pieces must not overlap.
 */
#include "run/tiling.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "run/workers.h"

std::vector<windowArea> Window_Tiles(const ifInterpolator& interpolator, const outputWindow& window)
{
    std::vector<windowArea> tiles;
    // Tiles run down one column before the next; the last of each row or column is cut to what
    // remains. A width of 1000 with a maximum of 400 gives 400, 400 and 200.
    for (int tx = 0; tx < window.width; tx += interpolator.Max_Width()) {
        const int tileWidth = std::min(window.width - tx, interpolator.Max_Width());
        for (int ty = 0; ty < window.height; ty += interpolator.Max_Height()) {
            const int tileHeight = std::min(window.height - ty, interpolator.Max_Height());
            tiles.push_back(windowArea{tx, ty, tileWidth, tileHeight});
        }
    }
    return tiles;
}

void Write_Interpolation_Start(const outputWindow& window, const char* interpolatorName, std::ostream& progress)
{
    progress << "Interpolating [" << window.startX << "," << window.startY << "] - [" << window.width << "x"
             << window.height << "] (" << interpolatorName << "): ";
}

interpolatorSet::interpolatorSet(ifInterpolator& first, const char* name, int workers)
    : first(first), name(name), others(static_cast<std::size_t>(std::max(workers, 1) - 1), nullptr)
{
}

interpolatorSet::~interpolatorSet()
{
    // The first interpolator belongs to the caller and is not deleted here; entries never used are
    // still null, which delete accepts.
    for (ifInterpolator* other : others)
        delete other;
}

// Takes no lock: the vector keeps its size and each worker number has its own entry, so threads
// running together must pass different numbers. An interpolator made here is kept for later calls.
ifInterpolator& interpolatorSet::For_Worker(int worker)
{
    if (worker == 0)
        return first;
    // Planes are per instance, so every further worker needs its own.
    ifInterpolator*& own = others[static_cast<std::size_t>(worker - 1)];
    if (own == nullptr)
        own = Create_Interpolator(name);
    return *own;
}

std::vector<tilePiece> Pieces_For_Workers(const std::vector<tilePiece>& pieces, int workers)
{
    if (pieces.empty() || pieces.size() >= static_cast<std::size_t>(std::max(workers, 1)))
        return pieces;
    // At least 1, since there are fewer pieces than workers here. Rounded down: 3 pieces for 8
    // workers give 2 parts each, 6 in all.
    const int partsWanted = workers / static_cast<int>(pieces.size());
    std::vector<tilePiece> parts;
    for (const tilePiece& piece : pieces) {
        const windowArea& area = piece.area;
        // Cuts fall between pairs of rows, so each part starts an even number of rows below its
        // piece's top. A height of 7 counts as 4 pairs, and the last part's end, 8, is clipped to
        // 7. No more parts than pairs are made, so none is empty.
        const std::size_t pairs = static_cast<std::size_t>(area.height / 2 + area.height % 2);
        const int count = static_cast<int>(std::min(pairs, static_cast<std::size_t>(partsWanted)));
        for (int part = 0; part < count; ++part) {
            const int from = 2 * static_cast<int>(Chunk_Begin(pairs, count, part));
            const int to = std::min(area.height, 2 * static_cast<int>(Chunk_Begin(pairs, count, part + 1)));
            parts.push_back(
                tilePiece{windowArea{area.x, area.y + from, area.width, to - from}, piece.dot && part == 0});
        }
    }
    return parts;
}

namespace {

// Hands out the pieces in order, writing the dots as it goes.
class pieceQueue {
public:
    pieceQueue(const std::vector<tilePiece>& pieces, std::ostream& progress) : pieces(pieces), progress(progress) { }

    // The next piece, or nullptr when all have been handed out.
    const tilePiece* Next()
    {
        // One lock covers both the index and the stream, so no piece is handed out twice and dots
        // are written one at a time.
        const std::lock_guard<std::mutex> lock(mutex);
        if (next == pieces.size())
            return nullptr;
        if (pieces[next].dot)
            progress << "." << std::flush;
        return &pieces[next++];
    }

private:
    const std::vector<tilePiece>& pieces;
    std::ostream& progress;
    std::mutex mutex;
    std::size_t next = 0;
};

}  // namespace

void Interpolate_Pieces(interpolatorSet& interpolators, const nefImageData& raw, const outputWindow& window,
                        const std::vector<tilePiece>& pieces, fullImageData& image, int imageTop, int workers,
                        std::ostream& progress)
{
    pieceQueue queue(pieces, progress);
    // [0, threads) in chunks of one index each: one interpolator per chunk,
    // each working through the queue until it is empty.
    const std::size_t threads = std::min(pieces.size(), static_cast<std::size_t>(std::max(workers, 1)));
    Parallel_For(threads, static_cast<int>(threads), [&](int worker, std::size_t, std::size_t) {
        ifInterpolator& interpolator = interpolators.For_Worker(worker);
        while (const tilePiece* piece = queue.Next()) {
            const windowArea& area = piece->area;
            // The area is relative to the window: the raw position adds the window's start and the
            // output origin, the image row subtracts the row the buffer begins at. With imageTop
            // 126, an area at row 128 lands in image row 2.
            interpolator.Interpolate(raw, window.startX + Output_Origin_In_Raw + area.x,
                                     window.startY + Output_Origin_In_Raw + area.y, area.width, area.height, image,
                                     area.x, area.y - imageTop);
        }
    });
}

void Interpolate_Window(ifInterpolator& interpolator, const char* interpolatorName, const nefImageData& raw,
                        const outputWindow& window, fullImageData& image, int workers, std::ostream& progress)
{
    Write_Interpolation_Start(window, interpolatorName, progress);
    std::vector<tilePiece> pieces;
    for (const windowArea& tile : Window_Tiles(interpolator, window))
        pieces.push_back(tilePiece{tile, true});
    interpolatorSet interpolators(interpolator, interpolatorName, workers);
    Interpolate_Pieces(interpolators, raw, window, pieces, image, 0, workers, progress);
    progress << std::endl;
}
