#ifndef KELVO_CORE_COLOUR_MATRIX_H
#define KELVO_CORE_COLOUR_MATRIX_H

// A 3 x 3 matrix from a body's white-balanced camera values to linear sRGB,
// row by row. Row i is applied as (m[i][0] * r + m[i][1] * g) + m[i][2] * b.
struct colourMatrix {
    double m[3][3];
};

// The D1 family's matrix, the one every file gets that is of that family,
// has no Model, or has a Model that no body's row matches. Its rows were
// first written as (1.0428413 r - 0.3416602 g) + 0.0509819 b,
// (1.2423621 g - 0.1237831 r) - 0.3368242 b and
// 1.1382747 b + (-0.0078414 r - 0.3630551 g): the association above with
// the operands of an addition swapped, which gives the same doubles.
inline constexpr colourMatrix D1_Family_Matrix{
    {{1.0428413, -0.3416602, 0.0509819}, {-0.1237831, 1.2423621, -0.3368242}, {-0.0078414, -0.3630551, 1.1382747}}};

#endif
