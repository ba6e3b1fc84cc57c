#ifndef KELVO_NEF_HUFFMAN_RAW_H
#define KELVO_NEF_HUFFMAN_RAW_H

#include "core/imagedata.h"
#include "nef/raw_description.h"

#include <cstdint>
#include <istream>

// The loader's part for the Huffman-coded layout: the checks and the
// linearization table before anything large is allocated, then the strip
// through the decompressor into the raw image.

// Refuses what the decompressor cannot decode (the high-efficiency codec,
// recognised by the strip's first bytes; an odd width; a sample size other
// than 12 and 14) and reads the maker note's linearization table, which
// must be usable ("Unreadable NEF linearization table" otherwise, also
// when the table's entry is unusable, the maker note's structure is
// damaged or there is no maker note). Sets the description's
// table and its white level: the curve's largest value, or 2^bits - 1
// without a curve. Call before the maker note's levels are applied, which
// are judged against that white level.
void Prepare_Huffman_Raw(std::istream& input, nefRawDescription& raw);

// What the decoding holds beside the raw image, for a file of fileSize
// bytes (-1: unknown) decoded by `workers` threads: the stream as the file
// holds it, what the decoding keeps (with several threads, a difference
// per sample and the positions it records; a row of decoded samples per
// thread), the sink's scaling tables and the table's curve.
uint64_t Huffman_Working_Bytes(const nefRawDescription& raw, int64_t fileSize, int workers = 1);

// Decodes the strip into the image (Raw_Width() x Raw_Height()): the stream
// runs from the first strip's offset over the declared bytes of all
// strips, as far as the file holds them. When it ends before the last
// sample, the samples from the first it does not hold on are 0, after
// "WARNING: NEF data is incomplete, missing samples are 0". Decodes on up
// to `workers` threads, to the same image whatever their number.
void Decode_Huffman_Raw(std::istream& input, const nefRawDescription& raw, nefImageData& image, int workers = 1);

#endif
