#include "output/picture_turn.h"

#include <algorithm>
#include <cstddef>

namespace {

bool Swaps_Sides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Where turned pixel (x, y) comes from, as a pixel index of the picture:
// origin + x * stepX + y * stepY.
struct pixelWalk {
    std::ptrdiff_t origin;
    std::ptrdiff_t stepX;
    std::ptrdiff_t stepY;
};

pixelWalk Walk_Of(int orientation, int width, int height)
{
    const std::ptrdiff_t w = width;
    const std::ptrdiff_t lastRow = (static_cast<std::ptrdiff_t>(height) - 1) * w;
    switch (orientation) {
    case 2:
        return {w - 1, -1, w};  // in[y][W-1-x]
    case 3:
        return {lastRow + w - 1, -1, -w};  // in[H-1-y][W-1-x]
    case 4:
        return {lastRow, 1, -w};  // in[H-1-y][x]
    case 5:
        return {0, w, 1};  // in[x][y]
    case 6:
        return {lastRow, -w, 1};  // in[H-1-x][y]
    case 7:
        return {lastRow + w - 1, -w, -1};  // in[H-1-x][W-1-y]
    case 8:
        return {w - 1, w, -1};  // in[x][W-1-y]
    default:
        return {0, 1, w};  // in[y][x]
    }
}

}  // namespace

turnedSize Turned_Size(int orientation, int width, int height)
{
    return Swaps_Sides(orientation) ? turnedSize{height, width} : turnedSize{width, height};
}

namespace {

// The copy for pixels of three values of either size.
template <typename Value>
void Copy_Turned(const Value* bytes, int width, int height, int orientation, std::size_t begin, std::size_t end,
                 Value* out)
{
    const std::size_t turnedWidth = static_cast<std::size_t>(Turned_Size(orientation, width, height).width);
    if (begin >= end || turnedWidth == 0)
        return;
    const pixelWalk walk = Walk_Of(orientation, width, height);
    const std::size_t firstRow = begin / turnedWidth;
    const std::size_t lastRow = (end - 1) / turnedWidth;
    const std::size_t firstColumn = begin - firstRow * turnedWidth;  // of the first row
    const std::size_t endColumn = end - lastRow * turnedWidth;       // of the last row
    auto copy = [&](std::size_t x, std::size_t y) {
        const Value* from = bytes +
            3 *
                (walk.origin + static_cast<std::ptrdiff_t>(x) * walk.stepX +
                 static_cast<std::ptrdiff_t>(y) * walk.stepY);
        Value* to = out + 3 * (y * turnedWidth + x - begin);
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    };
    if (!Swaps_Sides(orientation)) {
        for (std::size_t y = firstRow; y <= lastRow; ++y) {
            const std::size_t x0 = y == firstRow ? firstColumn : 0;
            const std::size_t x1 = y == lastRow ? endColumn : turnedWidth;
            for (std::size_t x = x0; x < x1; ++x)
                copy(x, y);
        }
        return;
    }
    // A turned row runs down a column of the picture: column by column
    // across all the rows at once, the reads run along the picture's rows
    // and the writes stay among as many lines as there are rows.
    for (std::size_t x = 0; x < turnedWidth; ++x) {
        const std::size_t y0 = x < firstColumn ? firstRow + 1 : firstRow;
        const std::size_t y1 = x < endColumn ? lastRow + 1 : lastRow;
        for (std::size_t y = y0; y < y1; ++y)
            copy(x, y);
    }
}

}  // namespace

void Copy_Turned_Pixels(const unsigned char* bytes, int width, int height, int orientation, std::size_t begin,
                        std::size_t end, unsigned char* out)
{
    Copy_Turned(bytes, width, height, orientation, begin, end, out);
}

void Copy_Turned_Pixels(const uint16_t* samples, int width, int height, int orientation, std::size_t begin,
                        std::size_t end, uint16_t* out)
{
    Copy_Turned(samples, width, height, orientation, begin, end, out);
}

std::size_t Turned_Pixels_Ready(int orientation, int width, int height, int rows)
{
    const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
    const std::size_t settled = static_cast<std::size_t>(std::clamp(rows, 0, std::max(height, 0)));
    if (orientation == 1 || orientation == 2)
        return settled * w;
    return settled == static_cast<std::size_t>(std::max(height, 0)) ? settled * w : 0;
}
