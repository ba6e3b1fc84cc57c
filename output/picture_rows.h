#ifndef KELVO_OUTPUT_PICTURE_ROWS_H
#define KELVO_OUTPUT_PICTURE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

// A finished picture as the writers of TIFF, PNG and 16-bit PPM files
// take it: three values a pixel as stored (bytes at 8 bits, 16-bit values
// at 16), turned to `orientation` (1 to 8, picture_turn.h) as it is
// written.
struct finishedPicture {
    int width;
    int height;
    int bits;                    // 8 or 16
    const unsigned char* bytes;  // at 8 bits
    const uint16_t* samples;     // at 16 bits
    int orientation = 1;
};

// The written (turned) picture's sizes, and the bytes of one of its rows.
int Turned_Width(const finishedPicture& picture);
int Turned_Height(const finishedPicture& picture);
std::size_t Turned_Row_Bytes(const finishedPicture& picture);

// Rows [first, first + count) of the turned picture into out
// (count * Turned_Row_Bytes), the 16-bit values most significant byte
// first when bigEndian, else least significant first.
void Copy_Turned_Rows(const finishedPicture& picture, int first, int count, bool bigEndian, unsigned char* out);

// The rows of a part of the body handed to one write: about a mebibyte,
// at least one row.
int Rows_Per_Write(const finishedPicture& picture);

// Writes the whole turned body to out, a part at a time.
void Write_Turned_Body(std::ostream& out, const finishedPicture& picture, bool bigEndian);

#endif
