#ifndef KELVO_OUTPUT_PICTURE_TURN_H
#define KELVO_OUTPUT_PICTURE_TURN_H

#include <cstddef>
#include <cstdint>

// The finished picture (3 bytes a pixel, width x height, row-major) as the
// camera was held, for the eight orientations TIFF defines:
//   1 as stored              5 out[y][x] = in[x][y]
//   2 mirrored left-right    6 out[y][x] = in[H-1-x][y]      (quarter clockwise)
//   3 turned half round      7 out[y][x] = in[H-1-x][W-1-y]
//   4 mirrored top-bottom    8 out[y][x] = in[x][W-1-y]      (quarter counter-clockwise)
// 5 to 8 give an H x W picture. The bytes are only moved, never changed.

struct turnedSize {
    int width;
    int height;
};

turnedSize Turned_Size(int orientation, int width, int height);

// Copies pixels [begin, end) of the turned picture, counted in its own row
// order, into out (3 * (end - begin) bytes).
void Copy_Turned_Pixels(const unsigned char* bytes, int width, int height, int orientation, std::size_t begin,
                        std::size_t end, unsigned char* out);

// The same for a picture of three 16-bit values a pixel.
void Copy_Turned_Pixels(const uint16_t* samples, int width, int height, int orientation, std::size_t begin,
                        std::size_t end, uint16_t* out);

// The pixels of the turned picture, from its start, that the first `rows`
// rows of the picture settle: the same rows for 1 and 2, the whole picture
// or nothing for the others.
std::size_t Turned_Pixels_Ready(int orientation, int width, int height, int rows);

#endif
