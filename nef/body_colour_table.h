#ifndef KELVO_NEF_BODY_COLOUR_TABLE_H
#define KELVO_NEF_BODY_COLOUR_TABLE_H

#include "core/colour_matrix.h"

#include <cstddef>

// A body's own colour matrix, under the name its Model is matched with
// (the Model without a leading "NIKON ", e.g. "D850", "Z 6", "1 J1",
// "Coolpix P7000", "E8400").
struct bodyColourRow {
    const char* body;
    colourMatrix matrix;
};

// Every body with a matrix of its own, in the order of the camera-colour
// table it is generated from (tools/make_colour_table.sh). The D1 family is
// not among them.
extern const bodyColourRow bodyColourRows[];
extern const std::size_t bodyColourRowCount;

#endif
