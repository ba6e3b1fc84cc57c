#ifndef KELVO_TESTS_SUPPORT_SAMPLE_SCENE_H
#define KELVO_TESTS_SUPPORT_SAMPLE_SCENE_H

// The bundled sample scene: colour patches, smooth gradients, a zone
// plate and a star of thin wedges, in linear sRGB light, and its mosaic as
// a camera would record it for kelvo's colour matrix. Used by the sample
// tool and by benchmarks that want photographic content.

#include <cstdint>
#include <vector>

struct rgb {
    double r, g, b;
};

// The scene at a point of a frame of w x h sites.
rgb Sample_Scene(double x, double y, double w, double h);

// Camera values that kelvo's colour matrix and default scale of 1.6 turn
// back into the given linear light.
rgb Scene_To_Camera(const rgb& c);

double Linear_To_Srgb(double v);

// The scene's camera values (nominally 0 to 1) at every site of a width x
// height mosaic, row-major: blue at even rows and columns, red at odd rows
// and columns, green elsewhere.
std::vector<double> Sample_Scene_Mosaic(uint32_t width, uint32_t height);

#endif
