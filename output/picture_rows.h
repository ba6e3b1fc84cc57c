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
    const uint16_t* samples;     // at 16 bits, each in the file's byte order
    int orientation = 1;
};

// The written (turned) picture's sizes, and the bytes of one of its rows.
int Turned_Width(const finishedPicture& picture);
int Turned_Height(const finishedPicture& picture);
std::size_t Turned_Row_Bytes(const finishedPicture& picture);
// The bytes of one pixel: 3, or 6 at 16 bits.
std::size_t Pixel_Bytes(const finishedPicture& picture);

// Rows [first, first + count) of the turned picture into out
// (count * Turned_Row_Bytes).
void Copy_Turned_Rows(const finishedPicture& picture, int first, int count, unsigned char* out);

// The body, the turned picture's values one after the other: its bytes,
// the most handed to one write (a mebibyte, whole pixels when turned),
// and the bytes from its start that the first `rows` rows of the picture
// as stored settle (picture_turn.h).
std::size_t Body_Total_Bytes(const finishedPicture& picture);
std::size_t Body_Part_Bytes(const finishedPicture& picture);
std::size_t Body_Ready_Bytes(const finishedPicture& picture, int rows);

// What writing the body holds besides the picture: none for orientation
// 1, whose bytes go out as they are; else a part gathered (and at 16 bits
// the values it is gathered from), at most the whole body.
std::size_t Body_Gathered_Bytes(const finishedPicture& picture);

// The bytes [begin, begin + count) of the body: the picture's own for
// orientation 1, else gathered into `gathered` (Body_Part_Bytes at most;
// begin and count in whole pixels).
const unsigned char* Body_Bytes(const finishedPicture& picture, std::size_t begin, std::size_t count,
                                unsigned char* gathered);

// Writes the whole body to out, a part at a time.
void Write_Turned_Body(std::ostream& out, const finishedPicture& picture);

#endif
