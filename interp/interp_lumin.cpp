#include "interp/interp_lumin.h"

#include "interp/interp_difference.h"

// The passes' quads stay inside this file's inline code; the compiler
// notes their calling convention where it instantiates the passes, at the
// end of the file.
#pragma GCC diagnostic ignored "-Wpsabi"

void luminanceInterpolator::Interpolate(const nefImageData& raw, int x0, int y0, int width, int height,
                                        fullImageData& out, int outX, int outY)
{
    interp_difference::Interpolate_Differences_Dispatched<false>(raw, x0, y0, width, height, out, outX, outY,
                                                                 {luminancePlane, redPlane, bluePlane});
}
