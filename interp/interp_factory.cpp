/*
 * Maps a case-sensitive name to a newly allocated interpolator, which the caller then owns because
 * no pointer is kept here.
 */
#include "interp/interp.h"

#include <cstring>

#include "interp/interp_basic.h"
#include "interp/interp_gradlumin.h"
#include "interp/interp_lumin.h"
#include "interp/interp_null.h"
#include "interp/interp_rcd.h"
#include "interp/interp_rgb.h"

ifInterpolator* Create_Interpolator(const char* name)
{
    // Must come first, since strcmp has undefined behaviour on a null pointer.
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "null") == 0)
        return new nullInterpolator;
    if (std::strcmp(name, "basic") == 0)
        return new basicInterpolator;
    if (std::strcmp(name, "rgb") == 0)
        return new rgbInterpolator;
    if (std::strcmp(name, "lumin") == 0)
        return new luminanceInterpolator;
    if (std::strcmp(name, "gradlumin") == 0)
        return new gradientLuminanceInterpolator;
    if (std::strcmp(name, "rcd") == 0)
        return new ratioCorrectedInterpolator;
    // Unknown names, including "" and "RGB", end here, so callers must test the result.
    return nullptr;
}
