#ifndef KELVO_NEF_RAW_DESCRIPTION_H
#define KELVO_NEF_RAW_DESCRIPTION_H

#include "core/colour_matrix.h"
#include "core/imagedata.h"
#include "core/memory_guard.h"
#include "decompress/linearization_table.h"
#include "decompress/raw_layout.h"
#include "decompress/sample_scale.h"
#include "nef/maker_note.h"

#include <cstdint>
#include <istream>
#include <vector>

// Colours of the colour-filter pattern, as CFAPattern writes them.
enum : uint8_t { cfaRed = 0, cfaGreen = 1, cfaBlue = 2 };

// Everything the loader decides about a NEF's raw data before it
// allocates anything large: which directory, which layout, where the
// strips are, the colour pattern and the scaling to the raw image's one
// scale.
struct nefRawDescription {
    uint32_t width = 0;   // ImageWidth of the raw directory (0 when absent)
    uint32_t height = 0;  // ImageLength
    rawLayout layout = rawLayout::packed12;
    uint32_t bits = 12;
    bool bigEndian = false;    // the file's byte order
    uint16_t orientation = 1;  // the first directory's Orientation (1 to 8)
    std::vector<uint32_t> stripOffsets;
    std::vector<uint32_t> stripByteCounts;
    // Colour of each site of the 2 x 2 cell, [row & 1][column & 1], in the
    // file's own coordinates.
    uint8_t pattern[2][2] = {{cfaBlue, cfaGreen}, {cfaGreen, cfaRed}};
    // The alignment: the raw image starts at the first blue site, this
    // many columns and rows into the file's picture.
    uint32_t cropColumns = 0;
    uint32_t cropRows = 0;
    // Black per site and white level (in the file's coordinates), and
    // white-balance multipliers.
    rawScaling scaling;
    // What the maker note holds: the levels (already in the scaling) and
    // the linearization table of the prefix-coded layout.
    makerNote note;
    // The prefix-coded layout's linearization table, read from the maker
    // note's bytes (only for that layout).
    linearizationTable linearization;
    // The colour matrix the file's Model calls for.
    colourMatrix colour = D1_Family_Matrix;
    // Make, Model and DateTime, for the tags of written pictures.
    cameraTexts texts{};

    // The size of the raw image handed on, after the alignment.
    uint32_t Raw_Width() const { return width > cropColumns ? width - cropColumns : 0; }
    uint32_t Raw_Height() const { return height > cropRows ? height - cropRows : 0; }
};

// Reads the TIFF structure (header at stream position 0), chooses the raw
// directory and decides its layout and colour matrix. Returns false after
// "Couldn't locate NEF IFD" or "Couldn't locate NEF Data" (the loader's
// null result); ends the run with the refusal's line for data it cannot
// decode. colourCorrected tells whether the run applies the colour matrix:
// only then does a Model without a matrix of its own call for a warning.
bool Read_NEF_Description(std::istream& input, nefRawDescription& raw, bool colourCorrected = true);

// Reads the strips the description names and decodes them into a new raw
// image, owned by the caller, on up to `workers` threads (the same image
// for any number). A check, when given, is asked before the image is
// allocated, with the bytes the decoding holds beside it.
nefImageData* Decode_NEF_Raw(std::istream& input, const nefRawDescription& raw, const rawImageCheck& check = {},
                             int workers = 1);

// What the decoding holds beside the raw image, for a file of fileSize
// bytes (-1: unknown) and the given number of workers: what
// Strip_Reader_Bytes counts for the uncompressed layouts, what
// Huffman_Working_Bytes counts for the Huffman-coded one, and the maker
// note's table.
uint64_t Decode_Working_Bytes(const nefRawDescription& raw, int64_t fileSize, int workers);

#endif
