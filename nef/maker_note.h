#ifndef KELVO_NEF_MAKER_NOTE_H
#define KELVO_NEF_MAKER_NOTE_H

#include <array>
#include <cstdint>
#include <istream>
#include <vector>

class tiffFile;
class tiffWindow;

// What became of the maker note: there was none (no EXIF directory, no
// MakerNote entry, or an EXIF directory that cannot be read), it was read,
// or it was there but damaged, in which case it gives no levels. Damage
// to its structure (the MakerNote entry, its header, its directories and
// their links) leaves nothing readable, the table included; a bad
// white-balance or black entry takes the levels only.
enum class makerNoteStatus { absent, read, damaged };

// What kelvo takes from a NEF's maker note, as the camera recorded it.
struct makerNote {
    makerNoteStatus status = makerNoteStatus::absent;

    // Tag 0x003d: black level per colour in this order: red, green on the
    // rows that hold red, green on the rows that hold blue, blue. On the
    // 14-bit scale whatever the file's sample size, unscaled.
    bool hasBlack = false;
    std::array<uint16_t, 4> black{};

    // Tag 0x000c: the red and blue white-balance multipliers, each its
    // numerator over its denominator (NaN when the denominator is 0).
    bool hasWhiteBalance = false;
    double redMultiplier = 0;
    double blueMultiplier = 0;

    // Tag 0x0096, or 0x008c when 0x0096 is absent: the linearization
    // table's bytes as stored, at most the first 65536 of them, more than
    // any table's contents reach. Empty when neither is there, when the
    // one chosen is not UNDEFINED of at least one byte inside the maker
    // note, or when the structure is damaged; the status does not tell of
    // it, since only a compressed file needs the table. Its 16-bit numbers
    // are in the maker note's byte order, bigEndian.
    std::vector<uint8_t> linearization;
    bool bigEndian = false;
};

// Reads the maker note of a NEF from the EXIF directory at `exifOffset`
// (a TIFF offset of `file`; 0 for none): the MakerNote entry (tag 37500,
// UNDEFINED) in any of its three forms, each with its own byte order and
// offset base:
//
//   "Nikon\0" 02 ..   an embedded TIFF header at maker-note byte 10; the
//                     directory and every value offset count from it, in
//                     its byte order;
//   "Nikon\0" 01 ..   a directory at maker-note byte 8, offsets counted
//                     from the file's header, in the file's byte order;
//   anything else     the maker note is itself a directory, offsets
//                     counted from the file's header, in the file's order.
//
// Every directory of the chain of next-directory links must lie inside
// the maker note's bytes, and the chain must not loop; anything else is
// damage to the structure. Of all the entries only 0x000c (RATIONAL x 4),
// 0x003d (SHORT x 4) and the linearization table (UNDEFINED, at least 1
// byte) are looked at, each at its first appearance in the chain, each
// with its values inside the maker note: a level entry that is not makes
// the maker note damaged, a table that is not is left out. Nothing
// outside the file is ever read and nothing here ends the run.
makerNote Read_Maker_Note(tiffFile& file, uint32_t exifOffset);

// Where a maker note's bytes lie (stream positions), where the offsets
// inside it count from, their byte order, and the offset of its first
// directory, in the forms Read_Maker_Note reads.
struct makerNoteFrame {
    uint64_t position = 0;
    uint32_t size = 0;
    uint64_t origin = 0;
    bool bigEndian = false;
    uint64_t firstDirectory = 0;
};

// Finds the maker note of the EXIF directory at `exifOffset` of the TIFF
// structure whose header is at stream position `base` (0 for none):
// absent, read (the frame is set) or damaged, as Read_Maker_Note judges
// its container. Reads only inside the stream; never ends the run.
makerNoteStatus Locate_Maker_Note(std::istream& stream, uint64_t base, bool bigEndian, uint32_t exifOffset,
                                  makerNoteFrame& frame);

// A window over exactly the maker note's bytes, in its own terms.
tiffWindow Maker_Note_Window(std::istream& stream, const makerNoteFrame& frame);

#endif
