/*
 * Turns offsets of a TIFF structure into stream positions and reads numbers, text and directories
 * there, reporting failure through the return value. Every read passes through Read, which tests
 * the range with Holds and then seeks afresh, so calls can come in any order. Read_Directory
 * fetches its entries as one block and decodes them in memory; Values_Offset then gives the offset
 * to pass to a later read of an entry's values.
 */
#include "tiff/tiff_window.h"

#include <algorithm>
#include <memory>

tiffWindow::tiffWindow(std::istream& stream, uint64_t first, uint64_t size, uint64_t origin, bool bigEndian)
    : stream(stream), first(first), size(size), origin(origin), bigEndian(bigEndian)
{
}

bool tiffWindow::Holds(uint64_t offset, uint64_t length) const
{
    // Offsets and lengths come from 32-bit fields (lengths at most a count
    // times 8), so origin + offset cannot overflow 64 bits.
    uint64_t position = origin + offset;
    // The first two tests keep the unsigned subtractions in the third from wrapping. With first
    // and origin 100 and size 50, 4 bytes at offset 46 fit (46 <= 46), while at offset 47 they do
    // not.
    return position >= first && length <= size && position - first <= size - length;
}

bool tiffWindow::Read(uint64_t offset, uint8_t* buffer, uint64_t length)
{
    if (!Holds(offset, length))
        return false;
    if (length == 0)
        return true;
    // A failed state left by earlier use of the stream would make the seek and the read do
    // nothing.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(origin + offset), std::ios::beg);
    stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length));
    bool complete = stream.gcount() == static_cast<std::streamsize>(length);
    // A short read sets the end and fail bits; they are dropped here because the result already
    // carries the failure.
    stream.clear();
    return complete;
}

bool tiffWindow::Read_UShort(uint64_t offset, uint16_t& value)
{
    uint8_t bytes[2];
    if (!Read(offset, bytes, 2))
        return false;
    value = UShort(bytes);
    return true;
}

bool tiffWindow::Read_ULong(uint64_t offset, uint32_t& value)
{
    uint8_t bytes[4];
    if (!Read(offset, bytes, 4))
        return false;
    value = ULong(bytes);
    return true;
}

uint16_t tiffWindow::UShort(const uint8_t* b) const
{
    return bigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
}

uint32_t tiffWindow::ULong(const uint8_t* b) const
{
    // Each byte is widened first: shifted as a plain int, a byte of 0x80 or more would run into
    // the sign bit at 24.
    if (bigEndian)
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | uint32_t{b[0]};
}

bool tiffWindow::Read_Directory(uint64_t offset, std::vector<windowEntry>& entries, uint32_t& next)
{
    // Emptied before any test, so a false return leaves no entries, and next keeps its old value.
    entries.clear();
    uint16_t count;
    if (!Read_UShort(offset, count))
        return false;
    // The entries and the next offset in one read, after the bounds test:
    // at most 12 * 65535 + 4 bytes, and only when the window holds them.
    uint64_t length = 12 * uint64_t{count} + 4;
    if (!Holds(offset + 2, length))
        return false;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
    if (!Read(offset + 2, bytes.get(), length))
        return false;
    entries.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes.get() + 12 * size_t{i};
        // For a directory at offset 8, entry 1 has its value field at 8 + 2 + 12 + 8 = 30.
        entries.push_back(windowEntry{UShort(entry), UShort(entry + 2), ULong(entry + 4),
                                      offset + 2 + 12 * uint64_t{i} + 8, ULong(entry + 8)});
    }
    next = ULong(bytes.get() + 12 * size_t{count});
    return true;
}

uint64_t tiffWindow::Values_Offset(const windowEntry& entry, uint64_t length)
{
    // Two 16-bit values (4 bytes) sit in the field itself; three (6 bytes) lie where the field
    // points.
    return length <= 4 ? entry.fieldOffset : entry.field;
}

tiffWindow tiffWindow::Whole_Stream(std::istream& stream, uint64_t origin, bool bigEndian)
{
    stream.clear();
    stream.seekg(0, std::ios::end);
    std::streamoff end = stream.tellg();
    stream.clear();
    // Offsets of 32 bits and lengths of up to a count of 8-byte values
    // reach no further than this.
    uint64_t size = uint64_t{1} << 36;
    // tellg gives -1 on failure, which keeps the large size; an origin at or past the end gives an
    // empty window.
    if (end >= 0)
        size = static_cast<uint64_t>(end) > origin ? static_cast<uint64_t>(end) - origin : 0;
    return tiffWindow(stream, origin, size, origin, bigEndian);
}

std::string tiffWindow::Read_Text(uint64_t offset, uint32_t count)
{
    // The full count is tested, not the shortened length, so a text running past the window is
    // empty even if its first 256 bytes lie inside.
    if (!Holds(offset, count))
        return std::string();
    uint8_t text[Longest_Text];
    const uint32_t length = std::min(count, Longest_Text);
    if (!Read(offset, text, length))
        return std::string();
    const uint8_t* end = std::find(text, text + length, uint8_t{0});
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(end - text));
}
