#ifndef KELVO_OUTPUT_PPM_WRITER_H
#define KELVO_OUTPUT_PPM_WRITER_H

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

// The header of a binary PPM image: maxval 255 for 8-bit samples, 65535
// for 16-bit ones (two bytes each, most significant first).
std::string PPM_Header(int width, int height, int maxval = 255);

// Writes bytes already dithered (3 * width * height, the PPM body) into an
// output file that the caller commits (or drops, when the run fails
// before), after the same progress line as Write_PPM, with the same
// failures: the name then holds the new image, or what it held before.
// The picture is written turned to the orientation (1 to 8).
void Write_PPM_Bytes(outputFile& file, int width, int height, const unsigned char* bytes, std::ostream& progress,
                     int orientation = 1);

#endif
