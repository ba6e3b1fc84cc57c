#ifndef KELVO_TIFF_TIFF_WINDOW_H
#define KELVO_TIFF_TIFF_WINDOW_H

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// One 12-byte directory entry as it stands in the file: tag, type, count
// and the 4-byte value field, both as its offset and as the number it holds
// (in the window's byte order).
struct windowEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint64_t fieldOffset;
    uint32_t field;
};

// A bounded stretch of a stream holding a TIFF structure that is not to be
// trusted, read with a byte order and an offset base of its own: offset o
// of the structure lies at stream position origin + o, and only bytes that
// lie wholly inside the stream positions [first, first + size) are ever
// read. Every read says whether it succeeded instead of ending the run, so
// that a damaged structure can be passed over.
class tiffWindow {
public:
    tiffWindow(std::istream& stream, uint64_t first, uint64_t size, uint64_t origin, bool bigEndian);

    // The window over the whole stream from position `origin` on, offsets
    // counting from there; when the stream cannot tell its size, reads that
    // come up short are what bounds it.
    static tiffWindow Whole_Stream(std::istream& stream, uint64_t origin, bool bigEndian);

    // True when the `length` bytes at `offset` lie inside the window.
    bool Holds(uint64_t offset, uint64_t length) const;

    // Reads the `length` bytes at `offset`; false when they do not lie
    // inside the window or the stream does not deliver them all.
    bool Read(uint64_t offset, uint8_t* buffer, uint64_t length);
    bool Read_UShort(uint64_t offset, uint16_t& value);
    bool Read_ULong(uint64_t offset, uint32_t& value);
    // The text of the `count` bytes at `offset`: those before the first
    // NUL, at most Longest_Text of them (no camera name or date comes near
    // it); empty when they do not lie inside.
    static constexpr uint32_t Longest_Text = 256;
    std::string Read_Text(uint64_t offset, uint32_t count);

    // Numbers of bytes already read, decoded in the window's byte order.
    uint16_t UShort(const uint8_t* bytes) const;
    uint32_t ULong(const uint8_t* bytes) const;

    // Reads the directory at `offset`: its entries in file order and the
    // offset of the next directory. False, with nothing read, when the
    // entry count, an entry or the next-directory offset lies outside.
    bool Read_Directory(uint64_t offset, std::vector<windowEntry>& entries, uint32_t& next);

    // Where an entry's values lie when they take `length` bytes: in its own
    // value field when they fit in 4 bytes, else at the offset it holds.
    static uint64_t Values_Offset(const windowEntry& entry, uint64_t length);

    bool Big_Endian() const { return bigEndian; }

private:
    std::istream& stream;
    uint64_t first;
    uint64_t size;
    uint64_t origin;
    bool bigEndian;
};

#endif
