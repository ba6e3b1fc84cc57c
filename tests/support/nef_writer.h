#ifndef KELVO_TESTS_SUPPORT_NEF_WRITER_H
#define KELVO_TESTS_SUPPORT_NEF_WRITER_H

// Builds NEF files as the loader expects them: a first directory whose
// SubIFDs entry points at a raw directory (optionally after a preview),
// which holds the image size and the strip lists of uncompressed samples
// in one of the layouts: by default 12-bit samples packed three bytes to
// every two. Deterministic, like the TIFF builder beneath it.

#include "tests/support/tiff_builder.h"

#include <cstdint>
#include <string>
#include <vector>

// How the samples are stored in the strips:
//   packed12    12 bits, most significant first, AB C|D EF -> AB CD EF
//   words14     a 16-bit word per sample in the file's byte order
//   padded12    packed12 rows of ceil(width / 10) * 10 samples (the extra
//               ones 0), a 0 byte after every 15 bytes
//   packed12le  12 bits, least significant first, AB C|D EF -> BC FA DE
//   words12     a big-endian 16-bit word per sample, the sample << 4
enum class nefLayout { packed12, words14, padded12, packed12le, words12 };

struct nefFixture {
    // The size written into ImageWidth and ImageLength (any value, even
    // one that does not match the samples).
    uint32_t width = 0;
    uint32_t height = 0;
    // Sample values in storage order (row by row, `width` to a row), stored
    // in the strips in `layout`: the 12-bit layouts keep the low 12 bits,
    // words14 the whole 16. A packed12 file of an odd count gets one 0
    // sample more.
    std::vector<uint16_t> samples;
    tiffOrder order = tiffOrder::II;
    nefLayout layout = nefLayout::packed12;
    // BitsPerSample and Compression of the raw directory (0: those of the
    // layout: 12 or 14, and 1 for packed12 and words14, 34713 for the rest).
    uint32_t bits = 0;
    uint32_t compression = 0;
    // CFAPattern, row-major (0 red, 1 green, 2 blue).
    std::vector<uint8_t> pattern{2, 1, 1, 0};
    // When true, SubIFDs lists a small 8-bit RGB preview (NewSubFileType 1)
    // before the raw directory, as current bodies write them.
    bool previewFirst = false;
    // The stored bytes are cut into this many strips, each a whole number
    // of the layout's groups (3 bytes for the packed layouts, 2 for words,
    // 16 for padded12), as even as can be (strips of 0 bytes when there are
    // more strips than groups)...
    uint32_t strips = 1;
    // ...or, when not 0, into strips of this many rows (each starting at
    // the group holding the row's first sample).
    uint32_t rowsPerStrip = 0;
    // Field types of ImageWidth and ImageLength (SHORT or LONG; 0 leaves
    // the tag out) and of both strip lists.
    uint16_t widthType = tiffType::LONG;
    uint16_t heightType = tiffType::LONG;
    uint16_t stripListType = tiffType::LONG;
    // SubIFDs: when false, the first directory has none. The raw
    // directory is its first value, `moreSubIFDs` follow it.
    bool withSubIFDs = true;
    std::vector<tiffValue> moreSubIFDs;
    // The Model text of the first directory: by default one of the D1
    // family, whose files the plain layout stands for (no white balance,
    // the D1 family's colour matrix). A test of a later body's files
    // names that body; an empty text leaves the entry out.
    std::string model = "NIKON D1H";
    // Extra entries, set into the directories (replacing an entry of the
    // same tag, else inserted in tag order).
    std::vector<tiffEntryPlan> firstEntries;
    std::vector<tiffEntryPlan> rawEntries;
};

// A fixture still open to changes: edit `tiff` (for instance replace the
// strip byte counts) and then Build() it.
struct nefBuild {
    tiffBuilder tiff;
    int firstDirectory = -1;
    int rawDirectory = -1;
    int previewDirectory = -1;  // when previewFirst
    std::vector<int> stripBlobs;
    std::vector<uint32_t> stripSizes;  // bytes of each strip

    std::string Build() const { return tiff.Build(); }
};

nefBuild Make_NEF(const nefFixture& fixture);
std::string Build_NEF(const nefFixture& fixture);

// Packs 12-bit samples (only the low 12 bits count) three bytes to two:
// AB C, D EF -> AB CD EF. An odd count gets a 0 sample appended.
std::string Pack_12Bit(const std::vector<uint16_t>& samples);

// The bytes of the samples in a layout (width: samples per row, which
// only padded12 needs; order: the file's, which only words14 follows).
std::string Encode_Samples(nefLayout layout, const std::vector<uint16_t>& samples, uint32_t width, tiffOrder order);

// The raw image the loader makes of the samples: each doubled.
std::vector<int16_t> Doubled(const std::vector<uint16_t>& samples);

// A deterministic pseudo-random 12-bit pattern of width x height samples
// (the same for the same arguments on every machine).
std::vector<uint16_t> Pattern_Samples(uint32_t width, uint32_t height, uint32_t seed = 1);

// A fixture of width x height samples of Pattern_Samples, in the given
// order and number of strips: the usual file for end-to-end use.
nefFixture Pattern_Fixture(uint32_t width, uint32_t height, tiffOrder order = tiffOrder::II, uint32_t strips = 1);

#endif
