#ifndef KELVO_TESTS_SUPPORT_OPEN_TIFF_H
#define KELVO_TESTS_SUPPORT_OPEN_TIFF_H

#include "tiff/tifffile.h"

#include <sstream>
#include <string>

// Built bytes in a stream, with a TIFF reader over them (base offset 0).
struct openTiff {
    explicit openTiff(const std::string& bytes) : stream(bytes), file(stream, 0) { }
    std::istringstream stream;
    tiffFile file;
};

#endif
