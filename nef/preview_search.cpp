#include "nef/preview_search.h"

#include "nef/maker_note.h"
#include "tiff/tiff_window.h"
#include "tiff/tifftags.h"
#include "tiff/tifftypes.h"

#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace {

const uint16_t tagNotePreview = 0x0011;

const uint32_t uncompressed = 1;
const uint32_t jpegOld = 6;
const uint32_t jpeg = 7;
const uint32_t rgb = 2;
const uint32_t colourFilterArray = 32803;

// More strips than any thumbnail has; a longer list is passed over
// rather than read.
const uint32_t mostStrips = 65536;
// A JPEG's markers before its first SOF: a few in real files.
const int mostMarkers = 4096;

// A directory's entries by tag, each at its first appearance.
using entriesByTag = std::map<uint16_t, windowEntry>;

// The window over the file in which a directory's offsets count, and the
// stream position its offset 0 stands for.
struct frame {
    tiffWindow& window;
    uint64_t origin;
};

// The unsigned numbers of an entry of BYTE, SHORT, LONG or IFD type, at
// most `most` of them; false for another type, more values or values
// outside the window.
bool Numbers(tiffWindow& window, const windowEntry& entry, uint32_t most, std::vector<uint64_t>& values)
{
    values.clear();
    uint32_t width;
    if (entry.type == tiffType::BYTE)
        width = 1;
    else if (entry.type == tiffType::SHORT)
        width = 2;
    else if (entry.type == tiffType::LONG || entry.type == tiffType::IFD)
        width = 4;
    else
        return false;
    if (entry.count > most)
        return false;
    const uint64_t length = uint64_t{width} * entry.count;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!window.Read(tiffWindow::Values_Offset(entry, length), bytes.data(), length))
        return false;
    for (uint32_t i = 0; i < entry.count; ++i) {
        const uint8_t* value = bytes.data() + uint64_t{width} * i;
        values.push_back(width == 1 ? value[0] : width == 2 ? window.UShort(value) : window.ULong(value));
    }
    return true;
}

// The first number of the tag, or `absent` when the directory has none
// that can be read.
uint64_t Number(tiffWindow& window, const entriesByTag& entries, uint16_t tag, uint64_t absent)
{
    const auto found = entries.find(tag);
    std::vector<uint64_t> values;
    if (found == entries.end() || !Numbers(window, found->second, 1, values) || values.empty())
        return absent;
    return values[0];
}

std::vector<uint64_t> All_Numbers(tiffWindow& window, const entriesByTag& entries, uint16_t tag, uint32_t most)
{
    const auto found = entries.find(tag);
    std::vector<uint64_t> values;
    if (found == entries.end() || !Numbers(window, found->second, most, values))
        values.clear();
    return values;
}

// The JPEG of a directory, as one stretch of its bytes: the
// JPEGInterchangeFormat pair, else the strips of a JPEG-compressed
// directory when each begins where the one before ends.
bool Jpeg_Range(const frame& where, const entriesByTag& entries, uint32_t compression, byteRange& range)
{
    const uint64_t none = std::numeric_limits<uint64_t>::max();
    const uint64_t offset = Number(where.window, entries, tiffTag::JPEGInterchangeFormat, none);
    const uint64_t length = Number(where.window, entries, tiffTag::JPEGInterchangeFormatLength, none);
    if (offset != none && length != none) {
        range = {where.origin + offset, length};
        return where.window.Holds(offset, length);
    }
    if (compression != jpegOld && compression != jpeg)
        return false;
    const std::vector<uint64_t> offsets = All_Numbers(where.window, entries, tiffTag::StripOffsets, mostStrips);
    const std::vector<uint64_t> counts = All_Numbers(where.window, entries, tiffTag::StripByteCounts, mostStrips);
    if (offsets.empty() || offsets.size() != counts.size())
        return false;
    uint64_t total = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] != offsets[0] + total)
            return false;
        total += counts[i];  // at most 65536 counts of 32 bits
    }
    range = {where.origin + offsets[0], total};
    return where.window.Holds(offsets[0], total);
}

// The strips of an uncompressed 8-bit RGB directory, cut to the bytes
// of its size; false when they hold fewer or lie outside the file.
bool Rgb_Ranges(const frame& where, const entriesByTag& entries, preview& found)
{
    const std::vector<uint64_t> bits = All_Numbers(where.window, entries, tiffTag::BitsPerSample, 3);
    if (bits.size() != 3 || bits[0] != 8 || bits[1] != 8 || bits[2] != 8)
        return false;
    if (Number(where.window, entries, tiffTag::PlanarConfiguration, 1) != 1)
        return false;
    const uint64_t width = Number(where.window, entries, tiffTag::ImageWidth, 0);
    const uint64_t height = Number(where.window, entries, tiffTag::ImageLength, 0);
    if (width == 0 || height == 0 || width > std::numeric_limits<uint32_t>::max() ||
        height > std::numeric_limits<uint32_t>::max())
        return false;
    // Sizes of 32 bits: the product and three times it fit in 128 bits.
    const unsigned __int128 wanted = static_cast<unsigned __int128>(width) * height * 3;
    const std::vector<uint64_t> offsets = All_Numbers(where.window, entries, tiffTag::StripOffsets, mostStrips);
    const std::vector<uint64_t> counts = All_Numbers(where.window, entries, tiffTag::StripByteCounts, mostStrips);
    if (offsets.empty() || offsets.size() != counts.size())
        return false;
    unsigned __int128 gathered = 0;
    for (size_t i = 0; i < offsets.size() && gathered < wanted; ++i) {
        const uint64_t take = static_cast<uint64_t>(std::min<unsigned __int128>(counts[i], wanted - gathered));
        if (!where.window.Holds(offsets[i], take))
            return false;
        if (take != 0)
            found.ranges.push_back({where.origin + offsets[i], take});
        gathered += take;
    }
    if (gathered < wanted)
        return false;
    found.kind = previewKind::rgb;
    found.width = static_cast<uint32_t>(width);
    found.height = static_cast<uint32_t>(height);
    return true;
}

// The preview a directory holds, if any.
bool Directory_Preview(std::istream& input, const frame& where, const std::vector<windowEntry>& list, preview& found)
{
    entriesByTag entries;
    for (const windowEntry& entry : list)
        entries.emplace(entry.tag, entry);
    const uint64_t photometric = Number(where.window, entries, tiffTag::PhotometricInterpretation, 0);
    if (photometric == colourFilterArray)
        return false;
    const uint64_t compression = Number(where.window, entries, tiffTag::Compression, uncompressed);
    byteRange range;
    if (Jpeg_Range(where, entries, static_cast<uint32_t>(compression), range)) {
        found.kind = previewKind::jpeg;
        found.ranges = {range};
        return Jpeg_Size(input, range.position, range.length, found.width, found.height);
    }
    if (photometric != rgb || compression != uncompressed ||
        Number(where.window, entries, tiffTag::SamplesPerPixel, 1) != 3)
        return false;
    return Rgb_Ranges(where, entries, found);
}

// The walk over the directories of the file, each read once.
class directoryWalk {
public:
    directoryWalk(std::istream& input, tiffWindow& window) : input(input), where{window, 0} { }

    // The chain from `offset`, then the SubIFDs of each of its directories.
    void Chain(uint64_t offset, int depth)
    {
        std::vector<std::vector<uint64_t>> children;
        while (offset != 0 && read < mostDirectories && seen.insert(offset).second) {
            std::vector<windowEntry> entries;
            uint32_t next = 0;
            if (!where.window.Read_Directory(offset, entries, next))
                break;
            ++read;
            preview found;
            if (Directory_Preview(input, where, entries, found))
                previews.push_back(found);
            if (depth + 1 < deepestNesting) {
                entriesByTag byTag;
                for (const windowEntry& entry : entries)
                    byTag.emplace(entry.tag, entry);
                children.push_back(All_Numbers(where.window, byTag, tiffTag::SubIFDs, mostDirectories));
            }
            offset = next;
        }
        for (const std::vector<uint64_t>& offsets : children)
            for (uint64_t child : offsets)
                Chain(child, depth + 1);
    }

    std::vector<preview> previews;

private:
    std::istream& input;
    frame where;
    std::set<uint64_t> seen;
    int read = 0;
};

// The first entry of `tag` in the maker note's chain of directories.
bool Note_Entry(tiffWindow& note, uint64_t offset, uint16_t tag, windowEntry& wanted)
{
    std::set<uint64_t> seen;
    while (offset != 0 && seen.size() < mostDirectories && seen.insert(offset).second) {
        std::vector<windowEntry> entries;
        uint32_t next = 0;
        if (!note.Read_Directory(offset, entries, next))
            return false;
        for (const windowEntry& entry : entries) {
            if (entry.tag == tag) {
                wanted = entry;
                return true;
            }
        }
        offset = next;
    }
    return false;
}

// The preview of the maker note's preview directory.
bool Maker_Note_Preview(std::istream& input, uint64_t exifOffset, bool bigEndian, preview& found)
{
    makerNoteFrame note;
    if (exifOffset == 0 || exifOffset > std::numeric_limits<uint32_t>::max() ||
        Locate_Maker_Note(input, 0, bigEndian, static_cast<uint32_t>(exifOffset), note) != makerNoteStatus::read)
        return false;
    tiffWindow noteWindow = Maker_Note_Window(input, note);
    windowEntry entry{};
    std::vector<uint64_t> offset;
    if (!Note_Entry(noteWindow, note.firstDirectory, tagNotePreview, entry) || !Numbers(noteWindow, entry, 1, offset) ||
        offset.empty())
        return false;
    // The directory and what it points at may lie anywhere in the file,
    // their offsets counted from where the maker note's count.
    tiffWindow fromNote = tiffWindow::Whole_Stream(input, note.origin, note.bigEndian);
    std::vector<windowEntry> entries;
    uint32_t next = 0;
    if (!fromNote.Read_Directory(offset[0], entries, next))
        return false;
    return Directory_Preview(input, frame{fromNote, note.origin}, entries, found);
}

}  // namespace

bool Jpeg_Size(std::istream& input, uint64_t position, uint64_t length, uint32_t& width, uint32_t& height)
{
    tiffWindow bytes(input, position, length, position, true);
    uint8_t start[2];
    if (!bytes.Read(0, start, 2) || start[0] != 0xff || start[1] != 0xd8)
        return false;
    uint64_t at = 2;
    for (int marker = 0; marker < mostMarkers; ++marker) {
        uint8_t code[2];
        if (!bytes.Read(at, code, 2) || code[0] != 0xff)
            return false;
        at += 1;
        // Fill bytes: any number of ff before the marker's code.
        while (code[1] == 0xff) {
            at += 1;
            if (!bytes.Read(at, code + 1, 1))
                return false;
        }
        at += 1;
        const uint8_t kind = code[1];
        if (kind == 0x01 || (kind >= 0xd0 && kind <= 0xd7))
            continue;  // markers without a length
        if (kind == 0xd8 || kind == 0xd9 || kind == 0xda || kind == 0x00)
            return false;  // a second start, the end or the image data before any size
        uint16_t segment = 0;
        if (!bytes.Read_UShort(at, segment) || segment < 2)
            return false;
        const bool frame = kind >= 0xc0 && kind <= 0xcf && kind != 0xc4 && kind != 0xc8 && kind != 0xcc;
        if (frame) {
            // Length, precision, then the height and the width.
            uint8_t header[7];
            if (segment < 8 || !bytes.Read(at, header, sizeof header))
                return false;
            height = static_cast<uint32_t>(header[3] << 8 | header[4]);
            width = static_cast<uint32_t>(header[5] << 8 | header[6]);
            return width != 0 && height != 0;
        }
        at += segment;
    }
    return false;
}

std::vector<preview> Find_Previews(std::istream& input)
{
    tiffWindow probe = tiffWindow::Whole_Stream(input, 0, false);
    uint8_t header[8];
    if (!probe.Read(0, header, sizeof header))
        return {};
    bool bigEndian;
    if (std::memcmp(header, "MM\0*", 4) == 0)
        bigEndian = true;
    else if (std::memcmp(header, "II*\0", 4) == 0)
        bigEndian = false;
    else
        return {};
    tiffWindow file = tiffWindow::Whole_Stream(input, 0, bigEndian);
    directoryWalk walk(input, file);
    walk.Chain(file.ULong(header + 4), 0);

    // The EXIF directory of the first directory leads to the maker note.
    std::vector<windowEntry> first;
    uint32_t next = 0;
    uint64_t exif = 0;
    if (file.Read_Directory(file.ULong(header + 4), first, next)) {
        entriesByTag byTag;
        for (const windowEntry& entry : first)
            byTag.emplace(entry.tag, entry);
        exif = Number(file, byTag, tiffTag::ExifIFD, 0);
    }
    preview fromNote;
    if (Maker_Note_Preview(input, exif, bigEndian, fromNote))
        walk.previews.push_back(fromNote);
    return walk.previews;
}

const preview* Largest_Preview(const std::vector<preview>& previews)
{
    const preview* largest = nullptr;
    for (const preview& candidate : previews)
        if (largest == nullptr ||
            uint64_t{candidate.width} * candidate.height > uint64_t{largest->width} * largest->height)
            largest = &candidate;
    return largest;
}
