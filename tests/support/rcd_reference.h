#ifndef KELVO_TESTS_SUPPORT_RCD_REFERENCE_H
#define KELVO_TESTS_SUPPORT_RCD_REFERENCE_H

#include <vector>

#include "core/imagedata.h"

// The ratio-corrected demosaicing with the mixed green (alpha = 0.7)
// switched to the Zhang-Wu LMMSE green where its vertical and horizontal
// estimates disagree (tau = 10), written plainly from its equations
// for the tests: each step a whole plane over the window grown by the
// support radius and a margin, in the order the method gives, on the
// mosaic mirrored about the raw image's edge sites. Cells whose stencil
// would leave a plane are left NaN, so a value read beyond a step's reach
// shows in the result.
//
// Returns the window's pixels (red, green, blue; row-major) on kelvo's
// scale, a sample s being s / 8192: cell (i, j) is raw site (x0 + j,
// y0 + i), and cell (0, 0) is blue.
std::vector<double> Rcd_Reference(const nefImageData& raw, int x0, int y0, int width, int height);

#endif
