#ifndef KELVO_NEF_STRIP_READER_H
#define KELVO_NEF_STRIP_READER_H

#include "core/imagedata.h"
#include "nef/raw_description.h"

#include <cstdint>
#include <istream>

// The strips of an uncompressed layout, read in pieces and unpacked by
// the workers.
//
// The strips are one stream of sample slots (rows of Slots_Per_Row slots)
// in file order. Strip s covers the slots from where strip s - 1's
// declared byte count ended, one group's slots for every whole group of
// its declared bytes. Only the part of that range that lies inside the
// picture is read, and only as far as the file holds it. Slots a strip
// should have delivered but the file did not hold are 0 and make the data
// incomplete ("WARNING: NEF data is incomplete, missing samples are 0",
// once); slots beyond the last strip are 0. Every slot is written once, so
// every sample of the image is, whatever the number of workers.
//
// The slots are taken in pieces of at most 96 KiB of the file, each read
// and unpacked by one worker (a slot depends only on its own bytes): from
// a stream that is a positionalSource (the input file) by several workers
// at once, from any other one piece at a time.
void Read_Strips(std::istream& stream, const nefRawDescription& raw, nefImageData& image, int workers);

// What Read_Strips holds beside the raw image, for a file of fileSize
// bytes (-1: unknown) and the given number of workers: where each piece
// starts, and for each worker that takes pieces a piece buffer (no larger
// than all the bytes it reads) with its list of strip parts, and its
// scratch slots when the slots are scaled or cropped on their way into
// the image.
uint64_t Strip_Reader_Bytes(const nefRawDescription& raw, int64_t fileSize, int workers);

#endif
