#ifndef KELVO_TESTS_SUPPORT_PREVIEW_NEF_H
#define KELVO_TESTS_SUPPORT_PREVIEW_NEF_H

// NEF files that carry previews where cameras put them: an uncompressed
// RGB thumbnail in the first directory, a JPEG in the first sub-directory
// (before the raw directory), a JPEG in the maker note's preview
// directory; and the camera's facts in the EXIF directory. The JPEGs are
// real JPEG byte sequences made here (markers, a frame header giving the
// size, the end marker): nothing reads their image data.

#include "tests/support/nef_writer.h"

#include <cstdint>
#include <string>
#include <vector>

// SOI, an APP0 segment, a quantisation-table segment, the SOF0 frame header
// naming width x height (3 components), a Huffman-table segment, SOS, a few
// bytes standing for the coded data, EOI.
std::string Tiny_Jpeg(uint16_t width, uint16_t height);

// The bytes of a width x height RGB thumbnail: byte i is (37 i + 11) mod 256.
std::string Thumbnail_Bytes(uint32_t width, uint32_t height);

struct previewNefFixture {
    tiffOrder order = tiffOrder::MM;
    tiffOrder noteOrder = tiffOrder::MM;  // of the maker note's embedded header
    std::string model = "NIKON D850";
    uint16_t orientation = 1;  // 0 leaves the entry out
    // The raw image (uncompressed 12-bit, blue/green/green/red).
    uint32_t rawWidth = 16;
    uint32_t rawHeight = 12;
    // The first directory's thumbnail (0 x 0: none), its bytes by default
    // Thumbnail_Bytes, stored in `thumbnailStrips` strips.
    uint32_t thumbnailWidth = 0;
    uint32_t thumbnailHeight = 0;
    std::string thumbnailBytes;
    uint32_t thumbnailStrips = 1;
    // The first sub-directory's JPEG and the maker note's (empty: none).
    std::string subJpeg;
    std::string noteJpeg;
    // The sub-directory's JPEG as two strips lying back to back
    // (Compression 6) instead of JPEGInterchangeFormat and its length.
    bool subJpegAsStrips = false;
    // Entries set into each place after it is made (replacing an entry of
    // the same tag), to make it wrong on purpose.
    std::vector<tiffEntryPlan> thumbnailEntries;
    std::vector<tiffEntryPlan> subJpegEntries;
    std::vector<tiffEntryPlan> notePreviewEntries;
    // The maker note's white balance (2 and 1.25) and black levels
    // (400, 404, 408, 412).
    bool levels = true;
};

// Where things went, for tests that change the file further.
struct previewNefBuild {
    nefBuild nef;
    int subJpegDirectory = -1;
    int exifDirectory = -1;
};

previewNefBuild Make_Preview_NEF(const previewNefFixture& fixture);
std::string Build_Preview_NEF(const previewNefFixture& fixture);

// The maker note's tag of its preview directory.
const uint16_t notePreviewTag = 0x0011;

// The EXIF facts every such file records.
extern const char* const fixtureDateTime;  // "2026:12:24 10:11:12"

#endif
