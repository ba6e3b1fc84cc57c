#ifndef KELVO_TESTS_SUPPORT_MAKER_NOTE_WRITER_H
#define KELVO_TESTS_SUPPORT_MAKER_NOTE_WRITER_H

// Writes maker notes in their three forms and hangs them into a TIFF file
// through an EXIF directory, as cameras do. Maker notes may be made wrong
// on purpose (patched bytes, cut short, a MakerNote entry of any kind).

#include "tests/support/tiff_builder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class makerNoteForm {
    embedded,  // "Nikon\0" 02 10 00 00, then a TIFF header its offsets count from
    coolpix,   // "Nikon\0" 01 00, then a directory; offsets count from the file's header
    bare       // a directory from the first byte; offsets count from the file's header
};

struct makerNoteFixture {
    makerNoteForm form = makerNoteForm::embedded;
    // Byte order of the embedded header; the other forms use the file's.
    tiffOrder order = tiffOrder::MM;
    // The maker note's directories, the first one the one its header (or
    // its first byte) names; each is followed by its out-of-line values.
    std::vector<std::vector<tiffEntryPlan>> directories{{}};
    // Next-directory links, one per directory (missing ones 0), e.g.
    // tiffValue::Directory(1); offsets in the maker note's own terms.
    std::vector<tiffValue> next;
    // Bytes replaced after the maker note is made: (position in the maker
    // note, bytes).
    std::vector<std::pair<size_t, std::string>> patches;
    // When not 0, the maker note keeps only its first `keep` bytes, and the
    // MakerNote entry counts only those.
    size_t keep = 0;
    // When set, the EXIF directory's MakerNote entry is this one instead.
    std::optional<tiffEntryPlan> makerNoteEntry;
};

// The maker note's bytes when it lies at TIFF offset `at` of a file of the
// given byte order.
std::string Maker_Note_Bytes(const makerNoteFixture& note, uint64_t at, tiffOrder fileOrder);

// Gives the first directory of `tiff` an ExifIFD entry (tag 34665) naming a
// new EXIF directory whose MakerNote entry (37500, UNDEFINED) holds the
// maker note. Returns the EXIF directory's id.
int Add_Maker_Note(tiffBuilder& tiff, int firstDirectory, const makerNoteFixture& note);

// The fixture with `entry` in place of its first directory's entry of the
// same tag, or added at the end of that directory; and the fixture with no
// entry of `tag` left in its first directory.
makerNoteFixture Replacing_Entry(makerNoteFixture note, const tiffEntryPlan& entry);
makerNoteFixture Without_Entry(makerNoteFixture note, uint16_t tag);

// Entries of the tags kelvo reads, as a camera writes them.
tiffEntryPlan White_Balance_Entry(uint32_t redNumerator, uint32_t redDenominator, uint32_t blueNumerator,
                                  uint32_t blueDenominator);
tiffEntryPlan Black_Level_Entry(uint16_t red, uint16_t greenRed, uint16_t greenBlue, uint16_t blue);

#endif
