#ifndef KELVO_OUTPUT_PICTURE_WRITER_H
#define KELVO_OUTPUT_PICTURE_WRITER_H

#include <iostream>
#include <string>

#include "output/output_file.h"
#include "output/picture_format.h"
#include "output/picture_rows.h"
#include "output/tiff_writer.h"

// Writes the finished picture in the format into an output file that the
// caller commits: a PPM (8-bit: the dithered bytes as ever; 16-bit: maxval
// 65535, two bytes a sample, most significant first), a TIFF (16-bit
// values in the machine's order) or a PNG (most significant first): the
// picture's values are in that order already;
// TIFF and PNG carry tags.profile where it is not empty, TIFF the other
// tags too. The progress line names the format ("Writing TIFF data
// (<name>)").
void Write_Picture(outputFile& file, pictureFormat format, const finishedPicture& picture, const pictureTags& tags,
                   int workers, std::ostream& progress);

#endif
