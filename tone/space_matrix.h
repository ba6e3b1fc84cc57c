#ifndef KELVO_TONE_SPACE_MATRIX_H
#define KELVO_TONE_SPACE_MATRIX_H

#include "core/colour_matrix.h"
#include "core/colour_space.h"

// Linear sRGB to the linear values of another space, derived in double
// precision from the primaries and white points (core/colour_space.h):
// XYZ of the target's primaries inverted, times the Bradford adaptation
// from D65 to the target's white where the whites differ, times the XYZ
// of sRGB's primaries. The identity for sRGB.
colourMatrix Space_From_SRGB(colourSpace space);

// The matrix from a body's camera values to the space: the body's matrix
// followed by Space_From_SRGB, multiplied once in double precision, each
// element summed as (a0 b0 + a1 b1) + a2 b2. sRGB keeps the body's matrix
// as it is, so today's numbers stay bit for bit.
colourMatrix Camera_To_Space(colourSpace space, const colourMatrix& camera);

// The matrix of a space's primaries and white to CIE XYZ (white Y = 1):
// column k is primary k's XYZ, scaled so that (1, 1, 1) gives the white.
colourMatrix Primaries_To_XYZ(const spaceDefinition& space);

// The Bradford adaptation of XYZ from one white to another.
colourMatrix Bradford_Adaptation(chromaticity from, chromaticity to);

colourMatrix Matrix_Product(const colourMatrix& a, const colourMatrix& b);
colourMatrix Matrix_Inverse(const colourMatrix& m);

#endif
