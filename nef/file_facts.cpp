/*
 * Gathers the facts to show about a file straight from its TIFF directories, without decoding the
 * picture. Read_File_Facts checks the header, reads the first directory, follows it to the Exif
 * directory and turns to the maker note only for a missing or zero ISO speed. A bad header or
 * first directory ends the work with the facts still at their defaults; after that, a failed read
 * costs only the facts that depend on it. The helpers look entries up by tag and type and give an
 * empty optional for a value that is absent or unusable.
 */
#include "nef/file_facts.h"

#include "nef/body_colour.h"
#include "nef/camera_levels.h"
#include "nef/maker_note.h"
#include "tiff/tiff_window.h"
#include "tiff/tifftags.h"
#include "tiff/tifftypes.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

const uint16_t tagNoteIso = 0x0002;

// The entry of `tag` stored as `type`: the last one, as the conversion's
// tag map keeps it; null when there is none.
const windowEntry* Entry_Of(const std::vector<windowEntry>& entries, uint16_t tag, uint16_t type)
{
    // The result points into the caller's vector, so it holds only while that vector is left
    // unchanged. An entry of the right tag but another type counts as absent.
    const windowEntry* found = nullptr;
    for (const windowEntry& entry : entries)
        if (entry.tag == tag && entry.type == type)
            found = &entry;
    return found;
}

// The bytes of an ASCII entry before the first NUL; empty when they do
// not lie inside the window.
std::string Text_Of(tiffWindow& window, const windowEntry& entry)
{
    // An ASCII value takes one byte, so the count serves as the byte length as well.
    return window.Read_Text(tiffWindow::Values_Offset(entry, entry.count), entry.count);
}

std::optional<std::string> Shown_Text(tiffWindow& window, const std::vector<windowEntry>& entries, uint16_t tag)
{
    const windowEntry* entry = Entry_Of(entries, tag, tiffType::ASCII);
    if (entry == nullptr)
        return std::nullopt;
    std::string text = Text_Of(window, *entry);
    const size_t end = text.find_last_not_of(' ');
    // A text of spaces alone has no last character to keep and is erased from 0, which then makes
    // it count as absent.
    text.erase(end == std::string::npos ? 0 : end + 1);
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<storedRatio> Ratio_Of(tiffWindow& window, const std::vector<windowEntry>& entries, uint16_t tag)
{
    const windowEntry* entry = Entry_Of(entries, tag, tiffType::RATIONAL);
    uint8_t bytes[8];
    // A ratio takes 8 bytes and cannot fit in the entry's 4-byte field, so the field is read as
    // the offset of the value. Only the first ratio is used, however many the entry holds.
    if (entry == nullptr || entry->count == 0 || !window.Read(entry->field, bytes, sizeof bytes))
        return std::nullopt;
    storedRatio ratio{window.ULong(bytes), window.ULong(bytes + 4)};
    // A zero denominator makes the ratio meaningless, while a zero numerator is kept.
    if (ratio.denominator == 0)
        return std::nullopt;
    return ratio;
}

// The first (or, with `last`, the last) value of a SHORT or LONG entry.
std::optional<uint32_t> Number_Of(tiffWindow& window, const std::vector<windowEntry>& entries, uint16_t tag,
                                  bool last = false)
{
    // The types are tried in this order, and one whose entry is missing, empty, longer than 64
    // values or unreadable gives way to the next.
    for (uint16_t type : {uint16_t{tiffType::SHORT}, uint16_t{tiffType::LONG}, uint16_t{tiffType::IFD}}) {
        const windowEntry* entry = Entry_Of(entries, tag, type);
        if (entry == nullptr || entry->count == 0 || entry->count > 64)
            continue;
        const uint32_t width = type == tiffType::SHORT ? 2 : 4;
        const uint64_t length = uint64_t{width} * entry->count;
        // For the last of two SHORTs the length is 4, so the read starts 2 bytes after the first
        // value.
        const uint64_t at = tiffWindow::Values_Offset(*entry, length) + (last ? length - width : 0);
        if (width == 2) {
            uint16_t value;
            if (window.Read_UShort(at, value))
                return value;
        } else {
            uint32_t value;
            if (window.Read_ULong(at, value))
                return value;
        }
    }
    return std::nullopt;
}

// The maker note's ISO speed (tag 0x0002: its last value), where the
// maker note can be read.
std::optional<uint32_t> Maker_Note_Iso(std::istream& input, bool bigEndian, uint32_t exifOffset)
{
    makerNoteFrame frame;
    // The frame is used only after this succeeds; any other status means no ISO speed from here.
    if (Locate_Maker_Note(input, 0, bigEndian, exifOffset, frame) != makerNoteStatus::read)
        return std::nullopt;
    // Offsets inside the note are resolved by its own window, so its entries must not be read
    // through the file's.
    tiffWindow note = Maker_Note_Window(input, frame);
    std::vector<windowEntry> entries;
    uint32_t next = 0;
    if (!note.Read_Directory(frame.firstDirectory, entries, next))
        return std::nullopt;
    return Number_Of(note, entries, tagNoteIso, true);
}

void Read_Colour_Matrix(tiffWindow& file, const std::vector<windowEntry>& first, fileFacts& facts)
{
    const windowEntry* entry = Entry_Of(first, tiffTag::Model, tiffType::ASCII);
    const std::string model = entry == nullptr ? std::string() : Text_Of(file, *entry);
    // The D1 family is settled before the table lookup, the same order Body_Colour keeps.
    if (entry != nullptr && Is_D1_Family(model)) {
        facts.matrix = matrixReason::d1Family;
        return;
    }
    if (const bodyColourRow* row = Find_Body_Colour(model)) {
        facts.matrix = matrixReason::body;
        facts.matrixBody = row->body;
        return;
    }
    // The lookup has already failed here, so only the warning flag matters: it is set for a
    // printable Model that matches no row and clear for an empty or unprintable one.
    facts.matrix = Body_Colour(model, false).warn ? matrixReason::noMatrix : matrixReason::noModel;
}

}  // namespace

fileFacts Read_File_Facts(std::istream& input)
{
    fileFacts facts;
    // The byte order is not known yet; the little-endian setting does not matter, as only raw
    // bytes are taken through this window.
    tiffWindow probe = tiffWindow::Whole_Stream(input, 0, false);
    uint8_t header[8];
    if (!probe.Read(0, header, sizeof header))
        return facts;
    // The comparison covers four bytes, including the NUL inside the mark, where a string
    // comparison would stop.
    const bool bigEndian = std::memcmp(header, "MM\0*", 4) == 0;
    if (!bigEndian && std::memcmp(header, "II*\0", 4) != 0)
        return facts;
    tiffWindow file = tiffWindow::Whole_Stream(input, 0, bigEndian);
    std::vector<windowEntry> first;
    uint32_t next = 0;
    if (!file.Read_Directory(file.ULong(header + 4), first, next))
        return facts;
    facts.readable = true;

    facts.make = Shown_Text(file, first, tiffTag::Make);
    facts.model = Shown_Text(file, first, tiffTag::Model);
    const windowEntry* orientation = Entry_Of(first, tiffTag::Orientation, tiffType::SHORT);
    uint16_t turn = 0;
    // A single SHORT sits in the entry's field itself, so it is read at the field's position.
    // Values outside 1 to 8 leave the orientation at its default.
    if (orientation != nullptr && orientation->count == 1 && file.Read_UShort(orientation->fieldOffset, turn) &&
        turn >= 1 && turn <= 8)
        facts.orientation = turn;
    Read_Colour_Matrix(file, first, facts);

    std::vector<windowEntry> exif;
    // The offset is kept outside the branch below because the maker note is reached through it
    // too, even when the Exif directory could not be read by this function.
    const std::optional<uint32_t> exifOffset = Number_Of(file, first, tiffTag::ExifIFD);
    if (exifOffset && *exifOffset != 0 && file.Read_Directory(*exifOffset, exif, next)) {
        facts.dateTime = Shown_Text(file, exif, tiffTag::DateTimeOriginal);
        facts.exposureTime = Ratio_Of(file, exif, tiffTag::ExposureTime);
        facts.fNumber = Ratio_Of(file, exif, tiffTag::FNumber);
        facts.focalLength = Ratio_Of(file, exif, tiffTag::FocalLength);
        facts.iso = Number_Of(file, exif, tiffTag::ISOSpeedRatings);
    }
    // The first directory's date stands in only when the Exif directory gave no original date.
    if (!facts.dateTime)
        facts.dateTime = Shown_Text(file, first, tiffTag::DateTime);
    // A stored 0 is treated like a missing speed, and the maker note's answer replaces it even
    // when that answer is empty.
    if ((!facts.iso || *facts.iso == 0) && exifOffset)
        facts.iso = Maker_Note_Iso(input, bigEndian, *exifOffset);
    // The maker note can give 0 as well, so the check comes after both sources.
    if (facts.iso && *facts.iso == 0)
        facts.iso.reset();

    facts.previews = Find_Previews(input);
    return facts;
}
