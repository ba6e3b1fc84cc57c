#ifndef KELVO_TESTS_SUPPORT_TURN_REFERENCE_H
#define KELVO_TESTS_SUPPORT_TURN_REFERENCE_H

#include <string>

// A picture of 3 bytes a pixel, W x H, row-major, turned to a TIFF
// orientation pixel by pixel as the definitions read: out[y][x] =
//   1 in[y][x]          5 in[x][y]
//   2 in[y][W-1-x]      6 in[H-1-x][y]
//   3 in[H-1-y][W-1-x]  7 in[H-1-x][W-1-y]
//   4 in[H-1-y][x]      8 in[x][W-1-y]
// (5 to 8 are H wide and W high): the tests' own oracle.
std::string Turned_By_Definition(const std::string& in, int W, int H, int orientation);

#endif
