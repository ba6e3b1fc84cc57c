/*
 * Builds the turned picture by walking the output in row-major order and working out which input
 * pixel lands at each place.
 */
#include "tests/support/turn_reference.h"

#include <cstddef>

std::string Turned_By_Definition(const std::string& in, int W, int H, int orientation)
{
    const bool swapped = orientation >= 5;
    const int outWidth = swapped ? H : W, outHeight = swapped ? W : H;
    std::string out;
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            // Orientation 1 matches no case and keeps these, a plain copy.
            int row = y, column = x;
            switch (orientation) {
            case 2:
                row = y, column = W - 1 - x;
                break;
            case 3:
                row = H - 1 - y, column = W - 1 - x;
                break;
            case 4:
                row = H - 1 - y, column = x;
                break;
            case 5:
                row = x, column = y;
                break;
            case 6:
                row = H - 1 - x, column = y;
                break;
            case 7:
                row = H - 1 - x, column = W - 1 - y;
                break;
            case 8:
                row = x, column = W - 1 - y;
                break;
            }
            // With W = 3, H = 2 and orientation 6, the first output pixel has row 1, column 0, so
            // its bytes start at 9.
            out += in.substr((std::size_t(row) * W + column) * 3, 3);
        }
    }
    return out;
}
