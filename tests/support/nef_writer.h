#ifndef KELVO_TESTS_SUPPORT_NEF_WRITER_H
#define KELVO_TESTS_SUPPORT_NEF_WRITER_H

// Builds NEF files as the loader expects them: a first directory whose
// SubIFDs entry points at a raw directory, which holds the image size and
// the strip lists of uncompressed 12-bit samples, packed three bytes to
// every two samples. Deterministic, like the TIFF builder beneath it.

#include "tests/support/tiff_builder.h"

#include <cstdint>
#include <string>
#include <vector>

struct nefFixture {
    // The size written into ImageWidth and ImageLength (any value, even
    // one that does not match the samples).
    uint32_t width = 0;
    uint32_t height = 0;
    // 12-bit sample values in storage order, packed into the strips; an odd
    // count is padded with one 0 sample.
    std::vector<uint16_t> samples;
    tiffOrder order = tiffOrder::II;
    // The packed bytes are cut into this many strips, each a whole number
    // of 3-byte groups, as even as can be (strips of 0 bytes when there are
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
    std::vector<int> stripBlobs;
    std::vector<uint32_t> stripSizes;  // bytes of each strip

    std::string Build() const { return tiff.Build(); }
};

nefBuild Make_NEF(const nefFixture& fixture);
std::string Build_NEF(const nefFixture& fixture);

// Packs 12-bit samples (only the low 12 bits count) three bytes to two:
// AB C, D EF -> AB CD EF. An odd count gets a 0 sample appended.
std::string Pack_12Bit(const std::vector<uint16_t>& samples);

// The raw image the loader makes of the samples: each doubled.
std::vector<int16_t> Doubled(const std::vector<uint16_t>& samples);

// A deterministic pseudo-random 12-bit pattern of width x height samples
// (the same for the same arguments on every machine).
std::vector<uint16_t> Pattern_Samples(uint32_t width, uint32_t height, uint32_t seed = 1);

// A fixture of width x height samples of Pattern_Samples, in the given
// order and number of strips: the usual file for end-to-end use.
nefFixture Pattern_Fixture(uint32_t width, uint32_t height, tiffOrder order = tiffOrder::II, uint32_t strips = 1);

#endif
