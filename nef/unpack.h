#ifndef KELVO_NEF_UNPACK_H
#define KELVO_NEF_UNPACK_H

#include <cstddef>
#include <cstdint>

// Unpacks 12-bit samples stored two to every three bytes b0 b1 b2:
//   first  = b0 * 16 + (b1 >> 4)
//   second = (b1 & 15) * 256 + b2
// each stored doubled (0 to 8190). Only whole groups are unpacked: at most
// byteCount / 3 groups are read and at most sampleCount samples written
// (when sampleCount ends inside a group, only its first sample is).
// Returns the number of samples written.
size_t Unpack_12Bit(const uint8_t* bytes, size_t byteCount, int16_t* samples, size_t sampleCount);

#endif
