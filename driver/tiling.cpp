#include "driver/tiling.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/settings.h"
#include "driver/workers.h"

namespace {

struct tile {
    int x;  // first column and row in the window
    int y;
    int width;
    int height;
};

std::vector<tile> Tiles_Of(const ifInterpolator& interpolator, const outputWindow& window)
{
    std::vector<tile> tiles;
    for (int tx = 0; tx < window.width; tx += interpolator.Max_Width()) {
        const int tileWidth = std::min(window.width - tx, interpolator.Max_Width());
        for (int ty = 0; ty < window.height; ty += interpolator.Max_Height()) {
            const int tileHeight = std::min(window.height - ty, interpolator.Max_Height());
            tiles.push_back(tile{tx, ty, tileWidth, tileHeight});
        }
    }
    return tiles;
}

// Hands out the tiles in order, writing each one's dot as it goes.
class tileQueue {
public:
    tileQueue(const std::vector<tile>& tiles, std::ostream& progress) : tiles(tiles), progress(progress) { }

    // The next tile, or nullptr when all have been handed out.
    const tile* Next()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next == tiles.size())
            return nullptr;
        progress << "." << std::flush;
        return &tiles[next++];
    }

private:
    const std::vector<tile>& tiles;
    std::ostream& progress;
    std::mutex mutex;
    std::size_t next = 0;
};

void Work_Through(tileQueue& queue, ifInterpolator& interpolator, const nefImageData& raw, const outputWindow& window,
                  fullImageData& image)
{
    while (const tile* piece = queue.Next())
        interpolator.Interpolate(raw, window.startX + Output_Origin_In_Raw + piece->x,
                                 window.startY + Output_Origin_In_Raw + piece->y, piece->width, piece->height, image,
                                 piece->x, piece->y);
}

}  // namespace

void Interpolate_Window(ifInterpolator& interpolator, const nefImageData& raw, const outputWindow& window,
                        fullImageData& image, int workers, std::ostream& progress)
{
    progress << "Interpolating [" << window.startX << "," << window.startY << "] - [" << window.width << "x"
             << window.height << "] (" << opt_interp << "): ";
    const std::vector<tile> tiles = Tiles_Of(interpolator, window);
    tileQueue queue(tiles, progress);
    // [0, threads) in chunks of one index each: one interpolator per chunk,
    // each working through the queue until it is empty.
    const std::size_t threads = std::min(tiles.size(), static_cast<std::size_t>(std::max(workers, 1)));
    Parallel_For(threads, static_cast<int>(threads), [&](int worker, std::size_t, std::size_t) {
        if (worker == 0) {
            Work_Through(queue, interpolator, raw, window, image);
            return;
        }
        // Planes are per instance, so every further worker needs its own.
        const std::unique_ptr<ifInterpolator> own(Create_Interpolator(opt_interp));
        Work_Through(queue, *own, raw, window, image);
    });
    progress << std::endl;
}
