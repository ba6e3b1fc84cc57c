#include "tiff/ifdentry.h"

#include "tiff/tifffile.h"
#include "tiff/tifftypes.h"

#include <algorithm>
#include <iostream>

namespace {

// Byte length of one value, indexed by field type code; 0 marks a code
// that TIFF does not define.
const uint32_t typeLengths[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

const char hexdigit[] = "0123456789ABCDEF";

// Text and opaque values are read in blocks of this many bytes.
const uint32_t blockSize = 1024;

}  // namespace

uint32_t IFDEntry::Type_Length(uint16_t type)
{
    if (type >= tiffType::BYTE && type <= tiffType::DOUBLE)
        return typeLengths[type];
    std::cerr << "WARNING: Unknown field type " << type << std::endl;
    return 0;
}

namespace {

// The pattern every reader shares once the entry's type is one it
// accepts: a seek to the values, then `count` values one after another in
// file order, each read with `read`. The list grows value by value as the
// values arrive: a count from the file never sizes an allocation, so a
// count beyond the end of the file ends the run with "Read failed" instead
// of exhausting memory.
template <typename Value, typename Read>
std::vector<Value> Read_Values(const IFDEntry& entry, Read read)
{
    std::vector<Value> values;
    entry.file->Seek(entry.valueOffset);
    for (uint32_t i = 0; i < entry.count; ++i)
        values.push_back(read(*entry.file));
    return values;
}

// The `count` bytes of the values, in file order, handed to take(bytes,
// length) in blocks of at most blockSize bytes.
template <typename Take>
void Read_Blocks(const IFDEntry& entry, Take take)
{
    entry.file->Seek(entry.valueOffset);
    char buffer[blockSize];
    for (uint32_t remaining = entry.count; remaining > 0;) {
        const uint32_t length = std::min(remaining, blockSize);
        entry.file->Get_Data(buffer, length);
        take(static_cast<const char*>(buffer), length);
        remaining -= length;
    }
}

}  // namespace

std::vector<uint32_t> IFDEntry::Get_UVALUES() const
{
    switch (type) {
    case tiffType::BYTE:
        return Read_Values<uint32_t>(*this, [](tiffFile& file) { return file.Get_UByte(); });
    case tiffType::SHORT:
        return Read_Values<uint32_t>(*this, [](tiffFile& file) { return file.Get_UShort(); });
    case tiffType::LONG:
        return Read_Values<uint32_t>(*this, [](tiffFile& file) { return file.Get_ULong(); });
    default:
        return {};
    }
}

std::vector<int32_t> IFDEntry::Get_SVALUES() const
{
    switch (type) {
    case tiffType::SBYTE:
        return Read_Values<int32_t>(*this, [](tiffFile& file) { return file.Get_SByte(); });
    case tiffType::SSHORT:
        return Read_Values<int32_t>(*this, [](tiffFile& file) { return file.Get_SShort(); });
    case tiffType::SLONG:
        return Read_Values<int32_t>(*this, [](tiffFile& file) { return file.Get_SLong(); });
    default:
        return {};
    }
}

// Numerator first, then denominator.
std::vector<tiffRATIONAL> IFDEntry::Get_RATIONALS() const
{
    if (type != tiffType::RATIONAL)
        return {};
    return Read_Values<tiffRATIONAL>(*this, [](tiffFile& file) {
        const uint32_t numerator = file.Get_ULong();
        return tiffRATIONAL{numerator, file.Get_ULong()};
    });
}

std::vector<tiffSRATIONAL> IFDEntry::Get_SRATIONALS() const
{
    if (type != tiffType::SRATIONAL)
        return {};
    return Read_Values<tiffSRATIONAL>(*this, [](tiffFile& file) {
        const int32_t numerator = file.Get_SLong();
        return tiffSRATIONAL{numerator, file.Get_SLong()};
    });
}

// The whole value is read, whatever its length; the string keeps the
// bytes before the first NUL.
std::vector<std::string> IFDEntry::Get_STRINGS() const
{
    if (type != tiffType::ASCII)
        return {};
    std::string text;
    bool ended = false;
    Read_Blocks(*this, [&](const char* bytes, uint32_t length) {
        if (ended)
            return;
        const char* end = std::find(bytes, bytes + length, '\0');
        text.append(bytes, end);
        ended = end != bytes + length;
    });
    return {text};
}

std::vector<uint8_t> IFDEntry::Get_OPAQUE() const
{
    if (type != tiffType::UNDEFINED)
        return {};
    std::vector<uint8_t> values;
    Read_Blocks(*this, [&](const char* bytes, uint32_t length) {
        const uint8_t* unsignedBytes = reinterpret_cast<const uint8_t*>(bytes);
        values.insert(values.end(), unsignedBytes, unsignedBytes + length);
    });
    return values;
}

void IFDEntry::Output_Value(std::ostream& out) const
{
    switch (type) {
    case tiffType::BYTE:
    case tiffType::SHORT:
    case tiffType::LONG:
        for (uint32_t value : Get_UVALUES())
            out << value << ",";
        break;
    case tiffType::ASCII:
        for (const std::string& value : Get_STRINGS())
            out << '"' << value << '"' << ",";
        break;
    case tiffType::RATIONAL:
        for (const tiffRATIONAL& value : Get_RATIONALS())
            out << value.numerator << "/" << value.denominator << ",";
        break;
    case tiffType::SBYTE:
    case tiffType::SSHORT:
    case tiffType::SLONG:
        for (int32_t value : Get_SVALUES())
            out << value << ",";
        break;
    case tiffType::UNDEFINED:
        for (uint8_t value : Get_OPAQUE())
            out << hexdigit[value >> 4] << hexdigit[value & 15] << " ";
        break;
    case tiffType::SRATIONAL:
        for (const tiffSRATIONAL& value : Get_SRATIONALS())
            out << value.numerator << "/" << value.denominator << ",";
        break;
    default:
        break;
    }
}
