#include "nef/maker_note.h"

#include "tiff/tiff_window.h"
#include "tiff/tifffile.h"
#include "tiff/tifftags.h"
#include "tiff/tifftypes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace {

// Tags of the maker note's own directory.
const uint16_t tagWhiteBalance = 0x000c;
const uint16_t tagBlackLevel = 0x003d;
const uint16_t tagLinearization = 0x0096;
const uint16_t tagLinearizationOld = 0x008c;

// Real maker notes hold one directory; a chain this long is damage even
// when it does not loop, and the limit bounds the time a hostile chain of
// overlapping directories can take.
const size_t longestChain = 64;

// A linearization table's contents end within its first 2112 + 12 +
// 2 * 16385 bytes (the longest skip, the header and the most values any
// version holds); this many bytes hold every table.
const uint32_t longestTable = 65536;

// The entries kelvo reads, each at its first appearance in the chain.
struct wantedEntries {
    const windowEntry* whiteBalance = nullptr;
    const windowEntry* black = nullptr;
    const windowEntry* linearization = nullptr;
    const windowEntry* linearizationOld = nullptr;

    void Take(const windowEntry& entry)
    {
        const windowEntry** slot = nullptr;
        switch (entry.tag) {
        case tagWhiteBalance:
            slot = &whiteBalance;
            break;
        case tagBlackLevel:
            slot = &black;
            break;
        case tagLinearization:
            slot = &linearization;
            break;
        case tagLinearizationOld:
            slot = &linearizationOld;
            break;
        default:
            return;
        }
        if (*slot == nullptr)
            *slot = &entry;
    }
};

double Ratio(uint32_t numerator, uint32_t denominator)
{
    if (denominator == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// Reads the `length` bytes of values of an entry that must be of the
// given type and count; false when it is not, or its values lie outside.
// The length is tested against the maker note before it sizes anything.
bool Read_Values(tiffWindow& note, const windowEntry& entry, uint16_t type, uint32_t count, uint32_t length,
                 std::vector<uint8_t>& bytes)
{
    uint64_t offset = tiffWindow::Values_Offset(entry, length);
    if (entry.type != type || entry.count != count || !note.Holds(offset, length))
        return false;
    bytes.resize(length);
    return note.Read(offset, bytes.data(), length);
}

// Reads the levels kelvo uses (0x000c and 0x003d) into `result`; false
// when either entry is there but of the wrong type or count, or outside
// the maker note, and then neither is kept.
bool Read_Levels(tiffWindow& note, const wantedEntries& wanted, makerNote& result)
{
    std::vector<uint8_t> bytes;
    if (wanted.whiteBalance != nullptr) {
        // Four rationals: red, blue and two more (green) that kelvo does not use.
        if (!Read_Values(note, *wanted.whiteBalance, tiffType::RATIONAL, 4, 32, bytes))
            return false;
        result.hasWhiteBalance = true;
        result.redMultiplier = Ratio(note.ULong(&bytes[0]), note.ULong(&bytes[4]));
        result.blueMultiplier = Ratio(note.ULong(&bytes[8]), note.ULong(&bytes[12]));
    }
    if (wanted.black != nullptr) {
        if (!Read_Values(note, *wanted.black, tiffType::SHORT, 4, 8, bytes))
            return false;
        result.hasBlack = true;
        for (size_t i = 0; i < 4; ++i)
            result.black[i] = note.UShort(&bytes[2 * i]);
    }
    return true;
}

// Reads the linearization table into `result`: 0x0096 whenever there is
// one, of whatever kind, else 0x008c. Any number of bytes, at least one,
// all inside; what they must hold is for the reader of the table to
// judge, and no table reaches beyond its first longestTable bytes, so no
// more are copied. Left empty when the entry is missing or unusable: only
// a compressed file needs it, and refuses itself then.
void Read_Table(tiffWindow& note, const wantedEntries& wanted, makerNote& result)
{
    const windowEntry* table = wanted.linearization != nullptr ? wanted.linearization : wanted.linearizationOld;
    if (table == nullptr)
        return;
    uint64_t offset = tiffWindow::Values_Offset(*table, table->count);
    if (table->type != tiffType::UNDEFINED || table->count == 0 || !note.Holds(offset, table->count))
        return;
    result.linearization.resize(std::min<uint32_t>(table->count, longestTable));
    if (!note.Read(offset, result.linearization.data(), result.linearization.size()))
        result.linearization.clear();
}

// Walks the maker note's directories from `offset` and reads the wanted
// entries into `result`; false when the chain itself is damaged (a
// directory that cannot be read, a loop, too many directories), which
// leaves nothing in it readable. Each entry is then judged for itself.
bool Read_Directories(tiffWindow& note, uint64_t offset, makerNote& result)
{
    // Every directory's entries stay alive until the walk ends, since the
    // wanted entries point into them.
    std::vector<std::vector<windowEntry>> directories;
    std::set<uint64_t> visited;
    wantedEntries wanted;
    while (true) {
        if (!visited.insert(offset).second || directories.size() == longestChain)
            return false;
        directories.emplace_back();
        uint32_t next;
        if (!note.Read_Directory(offset, directories.back(), next))
            return false;
        if (next == 0)
            break;
        offset = next;
    }
    for (const std::vector<windowEntry>& directory : directories)
        for (const windowEntry& entry : directory)
            wanted.Take(entry);

    Read_Table(note, wanted, result);
    if (!Read_Levels(note, wanted, result)) {
        // A bad level makes the levels damaged, not the table.
        result.status = makerNoteStatus::damaged;
        result.hasWhiteBalance = false;
        result.hasBlack = false;
        result.black = {};
        result.redMultiplier = 0;
        result.blueMultiplier = 0;
    }
    return true;
}

makerNote Damaged()
{
    makerNote note;
    note.status = makerNoteStatus::damaged;
    return note;
}

}  // namespace

makerNoteStatus Locate_Maker_Note(std::istream& stream, uint64_t base, bool bigEndian, uint32_t exifOffset,
                                  makerNoteFrame& frame)
{
    if (exifOffset == 0)
        return makerNoteStatus::absent;
    tiffWindow whole = tiffWindow::Whole_Stream(stream, base, bigEndian);

    // An EXIF directory that cannot be read is as good as none.
    std::vector<windowEntry> exif;
    uint32_t exifNext;
    if (!whole.Read_Directory(exifOffset, exif, exifNext))
        return makerNoteStatus::absent;
    const windowEntry* entry = nullptr;
    for (const windowEntry& candidate : exif) {
        if (candidate.tag == tiffTag::MakerNote) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr)
        return makerNoteStatus::absent;
    uint64_t noteOffset = tiffWindow::Values_Offset(*entry, entry->count);
    if (entry->type != tiffType::UNDEFINED || !whole.Holds(noteOffset, entry->count))
        return makerNoteStatus::damaged;

    // The form, from the first bytes: "Nikon\0" and a version byte.
    uint8_t head[18] = {};
    uint32_t headLength = entry->count < sizeof head ? entry->count : sizeof head;
    if (!whole.Read(noteOffset, head, headLength))
        return makerNoteStatus::damaged;
    bool nikon = headLength >= 7 && std::memcmp(head, "Nikon\0", 6) == 0;
    frame.position = base + noteOffset;
    frame.size = entry->count;
    if (nikon && head[6] == 2) {
        if (headLength < 18)
            return makerNoteStatus::damaged;
        if (std::memcmp(head + 10, "MM\0*", 4) == 0)
            frame.bigEndian = true;
        else if (std::memcmp(head + 10, "II*\0", 4) == 0)
            frame.bigEndian = false;
        else
            return makerNoteStatus::damaged;
        frame.origin = frame.position + 10;
        frame.firstDirectory = Maker_Note_Window(stream, frame).ULong(head + 14);
    } else {
        frame.origin = base;
        frame.bigEndian = bigEndian;
        frame.firstDirectory = nikon && head[6] == 1 ? noteOffset + 8 : noteOffset;
    }
    return makerNoteStatus::read;
}

tiffWindow Maker_Note_Window(std::istream& stream, const makerNoteFrame& frame)
{
    return tiffWindow(stream, frame.position, frame.size, frame.origin, frame.bigEndian);
}

makerNote Read_Maker_Note(tiffFile& file, uint32_t exifOffset)
{
    makerNoteFrame frame;
    std::istream& stream = file.Stream();
    const makerNoteStatus found = Locate_Maker_Note(stream, file.Base_Offset(), file.Big_Endian(), exifOffset, frame);
    if (found == makerNoteStatus::absent)
        return makerNote();
    if (found == makerNoteStatus::damaged)
        return Damaged();
    makerNote result;
    result.status = makerNoteStatus::read;
    result.bigEndian = frame.bigEndian;
    tiffWindow note = Maker_Note_Window(stream, frame);
    return Read_Directories(note, frame.firstDirectory, result) ? result : Damaged();
}
