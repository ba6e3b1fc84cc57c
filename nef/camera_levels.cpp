/*
 * Turns the levels of a decoded maker note into a black level and a multiplier for each site of
 * the 2 x 2 colour-filter cell. Camera_Levels starts from neutral values (black 0, multiplier 1)
 * and overwrites only what the note supplies in usable form, raising one shared warning flag
 * otherwise. Is_D1_Family, applied to the text from Read_Model, yields the kind of flag that turns
 * the white balance off.
 */
#include "nef/camera_levels.h"

#include "tiff/tiff_window.h"
#include "tiff/tifffile.h"

#include <algorithm>
#include <cmath>

const char* const makerNoteWarning = "WARNING: maker note unreadable, no black level or white balance";

namespace {

enum : uint8_t { red = 0, green = 1, blue = 2 };

// Index into tag 0x003d's four levels of the site at (row, column).
int Black_Index(const uint8_t pattern[2][2], int row, int column)
{
    // The four levels run red, first green, second green, blue. With the cell {{0, 1}, {1, 2}},
    // site (0, 1) lies in a red row and takes index 1, site (1, 0) takes index 2.
    switch (pattern[row][column]) {
    case red:
        return 0;
    case blue:
        return 3;
    default: {
        // A green shares its row with red or with blue.
        bool redRow = pattern[row][0] == red || pattern[row][1] == red;
        return redRow ? 1 : 2;
    }
    }
}

// The finite test also turns away NaN and infinity, and infinity would pass the comparison with 0.
bool Can_Balance(double multiplier) { return std::isfinite(multiplier) && multiplier > 0; }

}  // namespace

cameraLevels Camera_Levels(const makerNote& note, bool d1Family, const uint8_t pattern[2][2], uint32_t bits,
                           uint32_t white)
{
    cameraLevels levels;
    if (note.status == makerNoteStatus::damaged) {
        levels.warn = true;
        return levels;
    }
    if (note.hasBlack) {
        // At 12 bits the shift is 2, so a level of 600 becomes 150. From 14 bits up it is 0, which
        // also keeps the unsigned subtraction from wrapping.
        uint32_t shift = bits < 14 ? 14 - bits : 0;
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                uint32_t black = uint32_t{note.black[Black_Index(pattern, row, column)]} >> shift;
                if (black >= white) {
                    levels.warn = true;
                    black = 0;
                }
                levels.black[row][column] = black;
            }
        }
    }
    if (note.hasWhiteBalance && !d1Family) {
        // Both multipliers must be usable before either is stored, so one bad value leaves every
        // site at 1 instead of balancing a single colour.
        if (Can_Balance(note.redMultiplier) && Can_Balance(note.blueMultiplier)) {
            for (int row = 0; row < 2; ++row) {
                for (int column = 0; column < 2; ++column) {
                    if (pattern[row][column] == red)
                        levels.multiplier[row][column] = note.redMultiplier;
                    else if (pattern[row][column] == blue)
                        levels.multiplier[row][column] = note.blueMultiplier;
                }
            }
        } else {
            levels.warn = true;
        }
    }
    return levels;
}

bool Is_D1_Family(const std::string& model)
{
    size_t end = model.find_last_not_of(std::string(" \0", 2));
    std::string trimmed = end == std::string::npos ? std::string() : model.substr(0, end + 1);
    // The whole trimmed text must match, letter case included, so "NIKON D100" does not count as a
    // D1.
    return trimmed == "NIKON D1" || trimmed == "NIKON D1H" || trimmed == "NIKON D1X";
}

std::string Read_Model(tiffFile& file, uint32_t offset, uint32_t count)
{
    tiffWindow whole = tiffWindow::Whole_Stream(file.Stream(), file.Base_Offset(), file.Big_Endian());
    return whole.Read_Text(offset, count);
}
