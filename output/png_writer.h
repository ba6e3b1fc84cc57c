#ifndef KELVO_OUTPUT_PNG_WRITER_H
#define KELVO_OUTPUT_PNG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <vector>

#include "output/output_file.h"
#include "output/picture_rows.h"

// Writes the picture (16-bit values most significant byte first) as a PNG file (RGB, 8 or 16 bits a channel, not
// interlaced) into an output file that the caller commits, after "Writing
// PNG data (<name>)", with the profile, when there is one, in an iCCP
// chunk. The one zlib stream of the image data is made in pieces of
// whole rows of a fixed size, deflated on the workers: every piece but
// the last ends with a full flush, so the raw deflate pieces join behind
// one zlib header, and their Adler-32 sums are joined with
// adler32_combine. Each piece is an IDAT chunk; the bytes are the same for
// any number of workers. Every row is filtered with Paeth's predictor.
void Write_PNG(outputFile& file, const finishedPicture& picture, const std::vector<unsigned char>& profile, int workers,
               std::ostream& progress);

// The rows of one piece of a picture whose turned rows are rowBytes long:
// about 256 KiB of filtered rows, at least one row.
int PNG_Piece_Rows(std::size_t rowBytes);

// The most bytes the writer holds at once for such a picture with that
// many workers (the pieces of one round, their input and their output).
uint64_t PNG_Writer_Bytes(uint64_t rowBytes, int workers);

#endif
