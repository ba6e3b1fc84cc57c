#ifndef KELVO_DECOMPRESS_UNCOMPRESSED_H
#define KELVO_DECOMPRESS_UNCOMPRESSED_H

#include "decompress/raw_layout.h"

#include <cstddef>
#include <cstdint>

// Unpacks whole groups of any uncompressed layout (packed12, words14,
// padded12, packed12le, words12) with its unpacker: at most byteCount
// bytes read, at most sampleCount sample slots written, each value shifted
// left by `shift`. bigEndianFile is the byte order of the file, which
// words14 follows. Returns the number of slots written (0 for huffman).
size_t Unpack_Uncompressed(rawLayout layout, bool bigEndianFile, const uint8_t* bytes, size_t byteCount,
                           uint16_t* samples, size_t sampleCount, unsigned shift);

#endif
