#ifndef KELVO_NEF_PREVIEW_SEARCH_H
#define KELVO_NEF_PREVIEW_SEARCH_H

#include <cstdint>
#include <istream>
#include <vector>

// The pictures a NEF carries beside its raw data: the camera's own
// renderings as JPEG and the small uncompressed RGB thumbnail.

enum class previewKind { jpeg, rgb };

// A stretch of the file's bytes (stream positions).
struct byteRange {
    uint64_t position = 0;
    uint64_t length = 0;
};

// One usable preview: its size (for a JPEG the one its SOF marker gives,
// for an RGB image its directory's) and where its bytes lie. A JPEG is the
// bytes of `ranges` (one range) as they stand; an RGB image is the
// width x height x 3 bytes of `ranges` one after another, rows top to
// bottom, red, green, blue.
struct preview {
    previewKind kind = previewKind::jpeg;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<byteRange> ranges;
};

// Every usable preview of the TIFF structure whose header is at stream
// position 0, in the order they are searched:
//
//   1. the first directory and the directories its next-directory links
//      chain to, then the SubIFDs of each of them in order, every
//      sub-directory likewise (its chain, then their SubIFDs), depth
//      first; at most `deepestNesting` levels and `mostDirectories`
//      directories, none read twice;
//   2. the maker note's preview directory (its tag 0x0011), whose offsets
//      count as the maker note's others do.
//
// A directory holds a JPEG (JPEGInterchangeFormat with its length, or
// Compression 6 or 7 with one strip or several lying back to back) or an
// 8-bit RGB image (PhotometricInterpretation 2, 3 samples of 8 bits,
// uncompressed, chunky); a colour-filter directory holds neither. A
// candidate whose bytes do not lie inside the file, a JPEG that does not
// begin with ff d8 or names no size before its image data, an RGB image
// whose strips hold fewer bytes than its size: each is passed over. Only
// directories, the maker note's entries and the JPEG markers before the
// image data are read; nothing is decoded, nothing outside the file is
// read, and nothing here ends the run. Empty for a stream that is no TIFF.
std::vector<preview> Find_Previews(std::istream& input);

const int deepestNesting = 4;
const int mostDirectories = 64;

// The preview of the most pixels, the first of them on a tie; null for none.
const preview* Largest_Preview(const std::vector<preview>& previews);

// The size a JPEG names in its first SOF marker, looking only at the
// markers before it (at most the `length` bytes at `position`): false
// when the bytes do not begin with ff d8, a marker is broken, or the image
// data, the end or the bytes come before a SOF of a size not 0.
bool Jpeg_Size(std::istream& input, uint64_t position, uint64_t length, uint32_t& width, uint32_t& height);

#endif
