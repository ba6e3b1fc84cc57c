#ifndef KELVO_CORE_IMAGEDATA_H
#define KELVO_CORE_IMAGEDATA_H

#include <cstdint>
#include <memory>
#include <string>

#include "core/colour_matrix.h"

// The camera's texts of the NEF's first directory that written pictures
// carry as tags: printable ASCII, empty where the file has none.
struct cameraTexts {
    std::string make;
    std::string model;
    std::string dateTime;  // "YYYY:MM:DD HH:MM:SS"
};

// The raw sensor image: one colour-filter sample per site, row-major.
// Each sample is a 12-bit sensor value times 2 (0 to 8190).
// Sample (x, y) is data[y * width + x].
struct nefImageData {
    int32_t width;
    int32_t height;
    int16_t* data;
    // The colour matrix of the file's body (see nef/body_colour.h).
    colourMatrix colour = D1_Family_Matrix;
    // How the camera was held: the first directory's Orientation, 1 to 8
    // as TIFF defines them (1: rows top to bottom, columns left to right).
    int32_t orientation = 1;
    cameraTexts texts{};
};

// The full-colour image: three doubles per pixel (red, green, blue),
// nominal range 0 to 1, row-major. Channel k of pixel (x, y) is
// data[(y * width + x) * 3 + k].
struct fullImageData {
    int32_t width;
    int32_t height;
    double* data;
};

// Releases a raw image made with new, its sample array included: the
// deleter of owners that hold one in a std::unique_ptr.
struct nefImageDeleter {
    void operator()(nefImageData* image) const
    {
        delete[] image->data;
        delete image;
    }
};
using nefImagePtr = std::unique_ptr<nefImageData, nefImageDeleter>;

#endif
