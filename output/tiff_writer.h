#ifndef KELVO_OUTPUT_TIFF_WRITER_H
#define KELVO_OUTPUT_TIFF_WRITER_H

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "output/picture_rows.h"

// What a TIFF file says besides its pixels.
struct pictureTags {
    std::string make;  // the camera's, where the NEF has them (empty: no tag)
    std::string model;
    std::string dateTime;                // "YYYY:MM:DD HH:MM:SS"
    int orientation = 1;                 // the Orientation tag: 1 where kelvo turned the pixels
    std::vector<unsigned char> profile;  // the ICC profile; empty: none
};

// The header, the directory and its values (libtiff writes them into
// memory) of an uncompressed RGB TIFF of the picture, chunky, 8 or 16 bits
// a sample, in the machine's byte order (the values' own), one strip; the strip follows them at once, so
// the file is written in one pass, pixels last. Above 4 GiB the file is a
// BigTIFF. Empty when libtiff refuses.
std::vector<unsigned char> TIFF_Head(const finishedPicture& picture, const pictureTags& texts);

// Writes the picture as that TIFF into an output file that the caller
// commits, after "Writing TIFF data (<name>)"; the failures are those of
// the output file (Open, Close).
void Write_TIFF(outputFile& file, const finishedPicture& picture, const pictureTags& texts, std::ostream& progress);

#endif
