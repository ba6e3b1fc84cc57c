#ifndef KELVO_DECOMPRESS_WORDS16_H
#define KELVO_DECOMPRESS_WORDS16_H

#include <cstddef>
#include <cstdint>

// Samples stored one to a 16-bit word: words14 (the file's byte order,
// value = word) and words12 (big-endian, value = word >> 4, the sample
// left-justified in its word).
//
// Reads whole words only, at most byteCount bytes, and writes at most
// sampleCount values, each shifted left by `shift` (0 or 1) after the
// value has been taken from the word. Returns the number written.
size_t Unpack_Words(const uint8_t* bytes, size_t byteCount, uint16_t* samples, size_t sampleCount, bool bigEndian,
                    unsigned valueShift, unsigned shift);

#endif
