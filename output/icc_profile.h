#ifndef KELVO_OUTPUT_ICC_PROFILE_H
#define KELVO_OUTPUT_ICC_PROFILE_H

#include <string>
#include <vector>

#include "core/colour_space.h"

// The ICC profile (version 4, built with Little CMS) that says what the
// numbers of a picture in a space mean: the space's primaries and white
// point, and as the tone curve of each channel the inverse of the BT.709
// curve the gamma stage applies (the ICC parametric function 3, with
// g = 1/0.45, a = 1/1.099, b = 0.099/1.099, c = 1/4.5, d = 0.081), or a
// linear curve for a picture without the gamma curve. The bytes are the
// same in every run: the creation date is left zero.
std::vector<unsigned char> Picture_Profile(colourSpace space, bool gammaCurve);

// Its description: "kelvo <space> primaries, BT.709 curve" or
// "kelvo <space> primaries, linear curve".
std::string Profile_Description(colourSpace space, bool gammaCurve);

#endif
