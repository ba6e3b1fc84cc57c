#ifndef KELVO_TESTS_SUPPORT_SAMPLE_SCENE_H
#define KELVO_TESTS_SUPPORT_SAMPLE_SCENE_H

// The bundled sample scene: colour patches, smooth gradients, a zone
// plate and a star of thin wedges, in linear sRGB light, and its mosaic as
// a camera would record it for the colour matrix kelvo gives its file (by
// default the D1 family's). Used by the sample tool and by benchmarks that
// want photographic content.

#include <cstdint>
#include <vector>

#include "core/colour_matrix.h"

struct rgb {
    double r, g, b;
};

// The scene at a point of a frame of w x h sites.
rgb Sample_Scene(double x, double y, double w, double h);

// Camera values that the colour matrix and kelvo's default scale of 1.6
// turn back into the given linear light.
rgb Scene_To_Camera(const rgb& c, const colourMatrix& matrix = D1_Family_Matrix);

double Linear_To_Srgb(double v);

// The scene's camera values (nominally 0 to 1) at every site of a width x
// height mosaic, row-major: blue at even rows and columns, red at odd rows
// and columns, green elsewhere.
std::vector<double> Sample_Scene_Mosaic(uint32_t width, uint32_t height, const colourMatrix& matrix = D1_Family_Matrix);

// The mosaic as a sensor of `bits` bits would record it: a black level of
// 1/27 of the range, the signal above it, and noise of sqrt(read^2 +
// signal / gain) digital numbers (read noise 1.5, gain 6 at 12 bits,
// both scaled with the range), from a fixed pseudo-random sequence.
std::vector<uint16_t> Sample_Scene_Sensor(uint32_t width, uint32_t height, int bits);

#endif
