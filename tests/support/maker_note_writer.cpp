/*
 * Turns a makerNoteFixture into bytes and attaches them to a TIFF under construction. The
 * directories are built as a small TIFF file of their own, then given the header of the chosen
 * form, patched and cut. Two forms hold offsets counted from the outer file, so Add_Maker_Note
 * registers a callback that makes the bytes once their position is known.
 */
#include "tests/support/maker_note_writer.h"

#include <stdexcept>

#include "tiff/tifftags.h"

namespace {

// The maker note's directories, built as a TIFF file of their own whose
// offsets are shifted by `offsetBase`.
std::string Directories(const makerNoteFixture& note, tiffOrder order, int64_t offsetBase)
{
    tiffBuilder builder(order);
    builder.Set_Offset_Base(offsetBase);
    for (size_t d = 0; d < note.directories.size(); ++d) {
        int directory = builder.Add_Directory();
        for (const tiffEntryPlan& entry : note.directories[d])
            builder.Add_Entry(directory, entry);
        // A shorter `next` list leaves the remaining directories without a link set here.
        if (d < note.next.size())
            builder.Set_Next(directory, note.next[d]);
    }
    return builder.Build();
}

}  // namespace

std::string Maker_Note_Bytes(const makerNoteFixture& note, uint64_t at, tiffOrder fileOrder)
{
    std::string bytes;
    // The builder's output starts with an 8-byte TIFF header. The embedded form keeps it; the
    // other two cut it off and shift the offsets to make up for it. With the note at 1000, coolpix
    // uses base 1000, so its directory is at 1008, after the 8-byte prefix; bare uses base 992, so
    // its directory is at 1000.
    switch (note.form) {
    case makerNoteForm::embedded:
        // The embedded header and everything after it, offsets from the header.
        bytes = std::string("Nikon\0\x02\x10\0\0", 10) + Directories(note, note.order, 0);
        break;
    case makerNoteForm::coolpix:
        // The directory at maker-note byte 8 = TIFF offset at + 8 = 8 + base.
        bytes = std::string("Nikon\0\x01\x00", 8) + Directories(note, fileOrder, static_cast<int64_t>(at)).substr(8);
        break;
    case makerNoteForm::bare:
        // The directory at maker-note byte 0 = TIFF offset at = 8 + base.
        bytes = Directories(note, fileOrder, static_cast<int64_t>(at) - 8).substr(8);
        break;
    }
    // Patches come before the cut, so their positions are checked against the full note, its
    // header included.
    for (const auto& patch : note.patches) {
        if (patch.first + patch.second.size() > bytes.size())
            throw std::logic_error("maker-note patch beyond its bytes");
        bytes.replace(patch.first, patch.second.size(), patch.second);
    }
    if (note.keep != 0)
        bytes.resize(note.keep);
    return bytes;
}

int Add_Maker_Note(tiffBuilder& tiff, int firstDirectory, const makerNoteFixture& note)
{
    // Only the length matters here; the bytes are made where they land.
    uint64_t size = Maker_Note_Bytes(note, 0, tiff.Order()).size();
    tiffOrder order = tiff.Order();
    // The callback captures copies, because it may run when the caller's note is gone. It must
    // yield exactly `size` bytes; moving the note alters offset values but not the length.
    int blob = tiff.Add_Placed_Blob(size, [note, order](uint64_t at) { return Maker_Note_Bytes(note, at, order); });
    int exif = tiff.Add_Directory();
    tiff.Add_Entry(exif, Entry(tiffTag::ExposureTime, tiffType::RATIONAL, {1, 250}));
    // A substitute entry changes only what the directory says; the note's blob is in the file
    // either way.
    tiff.Add_Entry(exif,
                   note.makerNoteEntry ? *note.makerNoteEntry
                                       : Entry_Field(tiffTag::MakerNote, tiffType::UNDEFINED,
                                                     static_cast<uint32_t>(size), tiffValue::Blob(blob)));
    tiff.Set_Entry(firstDirectory, Entry(tiffTag::ExifIFD, tiffType::LONG, {tiffValue::Directory(exif)}));
    return exif;
}

// Works on its own copy of the fixture, so the caller's stays as it was. Throws std::out_of_range
// if the fixture has no directory.
makerNoteFixture Replacing_Entry(makerNoteFixture note, const tiffEntryPlan& entry)
{
    std::vector<tiffEntryPlan>& entries = note.directories.at(0);
    for (tiffEntryPlan& present : entries) {
        if (present.tag == entry.tag) {
            present = entry;
            return note;
        }
    }
    entries.push_back(entry);
    return note;
}

makerNoteFixture Without_Entry(makerNoteFixture note, uint16_t tag)
{
    std::vector<tiffEntryPlan>& entries = note.directories.at(0);
    // erase returns the element after the removed one, so the iterator steps on only when nothing
    // was erased.
    for (auto at = entries.begin(); at != entries.end();)
        at = at->tag == tag ? entries.erase(at) : at + 1;
    return note;
}

// Writes four ratios: red, blue, and two fixed at 256/256, which is 1.
tiffEntryPlan White_Balance_Entry(uint32_t redNumerator, uint32_t redDenominator, uint32_t blueNumerator,
                                  uint32_t blueDenominator)
{
    return Entry(0x000c, tiffType::RATIONAL,
                 {redNumerator, redDenominator, blueNumerator, blueDenominator, 256, 256, 256, 256});
}

tiffEntryPlan Black_Level_Entry(uint16_t red, uint16_t greenRed, uint16_t greenBlue, uint16_t blue)
{
    return Entry(0x003d, tiffType::SHORT, {red, greenRed, greenBlue, blue});
}
