#ifndef KELVO_NEF_CAMERA_LEVELS_H
#define KELVO_NEF_CAMERA_LEVELS_H

#include "nef/maker_note.h"

#include <cstdint>
#include <string>

class tiffFile;

// The warning of a maker note whose levels cannot all be used: damaged, a
// black level at or above the white level, or a multiplier that cannot
// balance anything.
extern const char* const makerNoteWarning;

// What the maker note's levels mean for each site of the 2 x 2 cell, in
// the file's own coordinates ([row & 1][column & 1]).
struct cameraLevels {
    uint32_t black[2][2] = {{0, 0}, {0, 0}};     // on the file's scale
    double multiplier[2][2] = {{1, 1}, {1, 1}};  // white balance
    bool warn = false;                           // makerNoteWarning is due
};

// The levels of a file whose colour-filter cell is `pattern` (0 red,
// 1 green, 2 blue), of `bits` bits and white level `white`:
//
// - black: each colour's level of tag 0x003d shifted right by 14 - bits; a
//   green site takes the first green level when its row holds red, the
//   second when it holds blue. A level at or above `white` is not used
//   (0 for that colour) and calls for the warning.
// - white balance: red sites take the red multiplier, blue sites the blue
//   one, greens 1; none for the D1 family, whose pictures are balanced in
//   the camera. A multiplier that is not finite or not above 0 means no
//   white balance, and the warning.
// - a damaged maker note gives no levels, and the warning.
cameraLevels Camera_Levels(const makerNote& note, bool d1Family, const uint8_t pattern[2][2], uint32_t bits,
                           uint32_t white);

// The text of the Model entry (ASCII, `count` bytes at TIFF offset
// `offset`): the bytes before the first NUL; empty when they do not lie
// wholly inside the file. Never ends the run, and reads at most the first
// 256 bytes, more than any model name needs.
std::string Read_Model(tiffFile& file, uint32_t offset, uint32_t count);

// True for the Model of a D1, D1H or D1X ("NIKON D1", "NIKON D1H",
// "NIKON D1X" once trailing spaces and NULs are removed).
bool Is_D1_Family(const std::string& model);

#endif
