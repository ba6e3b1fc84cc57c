#ifndef KELVO_NEF_FILE_FACTS_H
#define KELVO_NEF_FILE_FACTS_H

#include "nef/preview_search.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// What a NEF says about the picture it holds, as far as it can be read:
// the camera's facts from the first directory, its EXIF directory and its
// maker note, and the previews it carries.

// A rational as stored: numerator over denominator.
struct storedRatio {
    uint32_t numerator = 0;
    uint32_t denominator = 1;
    double Value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

// Which colour matrix a conversion takes, and why.
enum class matrixReason {
    body,      // the body's own (matrixBody names it)
    d1Family,  // a D1 family body: the family's matrix
    noMatrix,  // a Model of no body with a matrix: the D1 family's
    noModel    // no Model (none, empty, or not printable): the D1 family's
};

struct fileFacts {
    // False when the header or the first directory cannot be read: no
    // other fact is then set.
    bool readable = false;

    // Texts: the bytes before the first NUL (at most 256), trailing
    // spaces dropped; left out when absent or empty.
    std::optional<std::string> make;
    std::optional<std::string> model;
    // DateTimeOriginal of the EXIF directory, else DateTime.
    std::optional<std::string> dateTime;
    // Left out when absent or of denominator 0.
    std::optional<storedRatio> exposureTime;
    std::optional<storedRatio> fNumber;
    std::optional<storedRatio> focalLength;
    // The EXIF ISO speed, else the maker note's (tag 0x0002); left out when 0.
    std::optional<uint32_t> iso;
    // The first directory's Orientation, when it is one of 1 to 8.
    std::optional<uint16_t> orientation;

    matrixReason matrix = matrixReason::noModel;
    std::string matrixBody;  // the body's name in the table, for matrixReason::body

    std::vector<preview> previews;  // in the order of Find_Previews
};

// Reads the facts of the TIFF structure whose header is at stream
// position 0. Reads only directories, entries and the JPEG markers of the
// previews; never ends the run and never reads outside the stream.
fileFacts Read_File_Facts(std::istream& input);

#endif
