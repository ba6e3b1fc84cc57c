#include "tiff/ifd.h"

#include "core/fail.h"
#include "tiff/tifffile.h"

IFD::IFD(tiffFile& file, uint32_t offset, uint32_t tagBase) : file(file), offset(offset), entryCount(0), nextOffset(0)
{
    if (offset == 0)
        return;
    file.Seek(offset);
    uint16_t count = file.Get_UShort();
    // The list grows entry by entry as the entries are read, so a count
    // that runs past the end of the file fails at the read, not before.
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t tag = uint32_t{file.Get_UShort()} + tagBase;
        uint16_t type = file.Get_UShort();
        uint32_t valueCount = file.Get_ULong();
        uint32_t valueOffset;
        // The exact size in 64 bits: a count whose byte size passes 32 bits
        // does not fit in the value field.
        if (uint64_t{IFDEntry::Type_Length(type)} * valueCount <= 4) {
            valueOffset = offset + 10 + 12 * uint32_t{i};
            file.Get_ULong();
        } else {
            valueOffset = file.Get_ULong();
        }
        entries.emplace_back(&file, tag, type, valueCount, valueOffset);
    }
    entryCount = count;
    nextOffset = file.Get_ULong();
}

IFD& IFD::operator=(const IFD& other)
{
    if (&other == this)
        return *this;
    if (&other.file != &file)
        Fail("Cannot change file!");
    offset = other.offset;
    entryCount = other.entryCount;
    nextOffset = other.nextOffset;
    entries = other.entries;
    return *this;
}

const IFDEntry& IFD::operator[](int index) const
{
    if (index < 0 || index >= static_cast<int>(entryCount))
        Fail("IFD Array Bounds Violated");
    return entries[static_cast<size_t>(index)];
}
