#ifndef KELVO_DECOMPRESS_PACKED12_H
#define KELVO_DECOMPRESS_PACKED12_H

#include <cstddef>
#include <cstdint>

// The three layouts of 12-bit samples packed two to every three bytes
// b0 b1 b2. Most significant bit first (packed12):
//   first  = b0 * 16 + (b1 >> 4)
//   second = (b1 & 15) * 256 + b2
// least significant bit first (packed12le):
//   first  = b0 + (b1 & 15) * 256
//   second = (b1 >> 4) + b2 * 16
// and padded12: packed12 in groups of 15 bytes (10 samples), each followed
// by one padding byte that is skipped.
//
// Each unpacker reads only whole 3-byte groups, at most byteCount bytes,
// and writes at most sampleCount samples (when sampleCount ends inside a
// group, only the samples before that end are written). Every
// sample is stored shifted left by `shift` (0 or 1; 1 stores it doubled).
// Each returns the number of samples written.

size_t Unpack_Packed12(const uint8_t* bytes, size_t byteCount, uint16_t* samples, size_t sampleCount, unsigned shift);
size_t Unpack_Packed12_LE(const uint8_t* bytes, size_t byteCount, uint16_t* samples, size_t sampleCount,
                          unsigned shift);
size_t Unpack_Padded12(const uint8_t* bytes, size_t byteCount, uint16_t* samples, size_t sampleCount, unsigned shift);

// packed12, each sample doubled (0 to 8190): the raw image's own scale.
size_t Unpack_12Bit(const uint8_t* bytes, size_t byteCount, int16_t* samples, size_t sampleCount);

#endif
