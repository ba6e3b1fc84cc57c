#ifndef KELVO_TESTS_SUPPORT_PICTURE_READERS_H
#define KELVO_TESTS_SUPPORT_PICTURE_READERS_H

// The tests' readers of the pictures kelvo writes: PNG files through
// libpng, TIFF files through libtiff, PPM files by their header.

#include <cstdint>
#include <string>
#include <vector>

// What libpng reads of a PNG file: IHDR, the iCCP chunk and the values
// (3 a pixel, row by row, 16-bit ones as numbers).
struct pngRead {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int colourType = -1;
    int interlace = -1;
    bool hasProfile = false;
    std::string profileName;
    std::vector<unsigned char> profile;
    std::vector<uint16_t> values;
};

pngRead Read_PNG(const std::string& path);

// What libtiff reads of a TIFF file (its first directory).
struct tiffRead {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int bits = 0;
    int orientation = 0;  // 0: no tag
    std::string make, model, dateTime, software;
    bool hasProfile = false;
    std::vector<unsigned char> profile;
    std::vector<uint16_t> values;  // the pixels' values
};

tiffRead Read_TIFF(const std::string& path);

// The values of a binary PPM ("P6", maxval 255 or 65535), with its size;
// width -1 when the header is not one.
struct ppmRead {
    int width = -1;
    int height = -1;
    int maxval = 0;
    std::vector<uint16_t> values;
};

ppmRead Read_PPM(const std::string& bytes);

#endif
