#ifndef KELVO_OUTPUT_PPM_WRITER_H
#define KELVO_OUTPUT_PPM_WRITER_H

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>

#include "core/imagedata.h"
#include "output/dither_kernels.h"
#include "output/output_file.h"

// Writes the image as a binary PPM file ("P6", maxval 255), each channel
// brought to a byte with integer Floyd-Steinberg error diffusion, after
// the line "Writing PPM data (<file>)" on the progress stream. Ends the
// run (status 2) when the file cannot be opened or written. The workers
// dither bands of rows together (as a wavefront of row pairs), and the
// calling thread writes each band after them; the bytes are the same for
// any number of workers.
void Write_PPM(const char* fileName, const fullImageData& image, int workers = 1, std::ostream& progress = std::cerr);

// The same with a given dithering kernel instead of the processor's
// fastest one.
void Write_PPM(const char* fileName, const fullImageData& image, int workers, std::ostream& progress,
               ditherKernel kernel);

// The header of a binary PPM image of 8-bit samples.
std::string PPM_Header(int width, int height);

// The most bytes of a picture handed to one write.
constexpr std::size_t PPM_Write_Bytes = std::size_t{1} << 20;

// The most bytes of a turned picture gathered for one write: whole pixels.
// The part is fixed, so that a turn takes no memory that grows with the
// picture (the bytes are moved from the finished picture as they go out).
constexpr std::size_t PPM_Turned_Write_Bytes = PPM_Write_Bytes / 3 * 3;

// The most bytes of the body, turned to the orientation, handed to one
// write.
constexpr std::size_t PPM_Part_Bytes(int orientation)
{
    return orientation == 1 ? PPM_Write_Bytes : PPM_Turned_Write_Bytes;
}

// The bytes gathered at a time to write a body of totalBytes turned to the
// orientation: none for 1, whose bytes go out as they are.
constexpr std::size_t PPM_Gathered_Bytes(int orientation, std::size_t totalBytes)
{
    return orientation == 1 ? 0 : std::min(PPM_Turned_Write_Bytes, totalBytes);
}

// The bytes [begin, begin + count) of the body of the picture turned to
// the orientation (picture_turn.h): the picture's own bytes for 1, else
// gathered into `gathered` (PPM_Turned_Write_Bytes, whole pixels at most).
const unsigned char* PPM_Body_Bytes(const unsigned char* bytes, int width, int height, int orientation,
                                    std::size_t begin, std::size_t count, unsigned char* gathered);

// Writes bytes already dithered (3 * width * height, the PPM body) into an
// output file that the caller commits (or drops, when the run fails
// before), after the same progress line as Write_PPM, with the same
// failures: the name then holds the new image, or what it held before.
// The picture is written turned to the orientation (1 to 8).
void Write_PPM_Bytes(outputFile& file, int width, int height, const unsigned char* bytes, std::ostream& progress,
                     int orientation = 1);

#endif
