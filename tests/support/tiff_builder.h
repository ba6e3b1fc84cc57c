#ifndef KELVO_TESTS_SUPPORT_TIFF_BUILDER_H
#define KELVO_TESTS_SUPPORT_TIFF_BUILDER_H

// Builds TIFF byte streams in memory: a header, directories of entries and
// data blobs, with every offset resolved when the bytes are built. Entries
// may be deliberately wrong (bad offsets, huge counts, unknown types).
// The output depends on nothing but the calls made: it is deterministic.
//
// Layout of a built file: the 8-byte header; each directory in the order
// it was added, at an even offset, followed by the out-of-line values of
// its entries (each at an even offset); then the blobs in the order they
// were added, each at an even offset.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tiff/tifftypes.h"

enum class tiffOrder { II, MM };

// One value of an entry: a number (negative numbers are written in two's
// complement), or the TIFF offset of a directory or blob of the same
// builder (plus `number`), known only when the file is built.
struct tiffValue {
    enum class kind { number, directory, blob };
    kind what = kind::number;
    int64_t number = 0;
    int id = -1;

    tiffValue(int64_t value = 0) : number(value) { }
    static tiffValue Directory(int directory, int64_t plus = 0);
    static tiffValue Blob(int blob, int64_t plus = 0);
};

// One entry as it will be written. The values are written in the width of
// the type (1 byte for BYTE, ASCII, SBYTE, UNDEFINED and unknown codes,
// 2 for SHORT and SSHORT, 4 for LONG, SLONG, FLOAT and each half of a
// rational, 8 for DOUBLE), or `bytes` verbatim when `values` is empty.
// Up to 4 bytes of values sit in the value field, more go out of line and
// the field holds their offset, unless `fieldGiven`: then the field is
// `field`, written as a 32-bit number, and no values are placed at all.
struct tiffEntryPlan {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<tiffValue> values;
    std::string bytes;
    bool fieldGiven = false;
    tiffValue field;
};

// Entry of numbers; count = number of values (for rationals: half of it,
// numerator and denominator alternating).
tiffEntryPlan Entry(uint16_t tag, uint16_t type, std::vector<tiffValue> values);
// ASCII entry of the text and a terminating NUL.
tiffEntryPlan Entry_Ascii(uint16_t tag, const std::string& text);
// Entry whose value bytes are given verbatim, with any count.
tiffEntryPlan Entry_Bytes(uint16_t tag, uint16_t type, uint32_t count, const std::string& bytes);
// Entry whose 32-bit value field is given as it is (an offset, right or
// wrong, or inline bits); nothing else is written for it.
tiffEntryPlan Entry_Field(uint16_t tag, uint16_t type, uint32_t count, tiffValue field);

// Width in bytes of one written value of a type code.
uint32_t Value_Width(uint16_t type);

class tiffBuilder {
public:
    explicit tiffBuilder(tiffOrder order = tiffOrder::II) : order(order) { }

    tiffOrder Order() const { return order; }

    // A new, empty directory; its id. The header points at the first
    // directory added unless Set_First says otherwise.
    int Add_Directory();
    // Appends the entry, in the order of the calls.
    void Add_Entry(int directory, const tiffEntryPlan& entry);
    // Replaces the first entry of the same tag, or inserts the entry before
    // the first entry with a greater tag.
    void Set_Entry(int directory, const tiffEntryPlan& entry);
    // Removes every entry of the tag.
    void Remove_Entry(int directory, uint16_t tag);
    // The next-directory offset of a directory (default 0).
    void Set_Next(int directory, tiffValue next);
    // The header's first-directory offset.
    void Set_First(tiffValue first);
    // A block of bytes placed after the directories; its id.
    int Add_Blob(const std::string& bytes);
    // A block of `size` bytes whose content depends on where it lands:
    // made when the file is built, from the offset it is placed at (as
    // written into the file, so the offset base counts).
    int Add_Placed_Blob(uint64_t size, std::function<std::string(uint64_t offset)> make);
    // Every offset written into the file (of directories, out-of-line
    // values and blobs) is increased by `base`: for bytes that will sit at
    // offset `base` + 8 of the structure their offsets count from, once
    // the 8-byte header is cut off (a directory inside another file).
    void Set_Offset_Base(int64_t base) { offsetBase = base; }

    // The whole file.
    std::string Build() const;

    // A number as the file writes it, `width` bytes (1, 2, 4 or 8).
    std::string Encode(uint64_t value, uint32_t width) const;

private:
    struct directory {
        std::vector<tiffEntryPlan> entries;
        tiffValue next;
    };

    struct blob {
        std::string bytes;
        uint64_t size = 0;
        std::function<std::string(uint64_t)> make;  // when set, makes the bytes
    };

    tiffOrder order;
    int64_t offsetBase = 0;
    std::vector<directory> directories;
    std::vector<blob> blobs;
    bool firstGiven = false;
    tiffValue first;
};

// A file of one directory holding the entries, in that order.
std::string One_Directory(const std::vector<tiffEntryPlan>& entries, tiffOrder order = tiffOrder::II);

// Bytes from a list of numbers 0 to 255, e.g. Bytes_Of({0x49, 0x49}).
std::string Bytes_Of(std::initializer_list<int> bytes);

// Writes bytes to a file (binary); throws when it cannot.
void Write_File(const std::string& path, const std::string& bytes);

#endif
