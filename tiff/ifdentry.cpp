#include "tiff/ifdentry.h"

#include "tiff/tifffile.h"

#include <algorithm>
#include <iostream>

namespace {

// Byte length of one value, indexed by field type code; 0 marks a code
// that TIFF does not define.
const uint32_t typeLengths[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

const char hexdigit[] = "0123456789ABCDEF";

// Text and opaque values are read in blocks of this many bytes.
const uint32_t blockSize = 1024;

enum : uint16_t {
    BYTE = 1,
    ASCII = 2,
    SHORT = 3,
    LONG = 4,
    RATIONAL = 5,
    SBYTE = 6,
    UNDEFINED = 7,
    SSHORT = 8,
    SLONG = 9,
    SRATIONAL = 10
};

}  // namespace

uint32_t IFDEntry::Type_Length(uint16_t type)
{
    if (type >= 1 && type <= 12)
        return typeLengths[type];
    std::cerr << "WARNING: Unknown field type " << type << std::endl;
    return 0;
}

// Every reader grows its list value by value as the values arrive: a count
// from the file never sizes an allocation, so a count beyond the end of the
// file ends the run with "Read failed" instead of exhausting memory.

std::vector<uint32_t> IFDEntry::Get_UVALUES() const
{
    std::vector<uint32_t> values;
    if (type != BYTE && type != SHORT && type != LONG)
        return values;
    file->Seek(valueOffset);
    for (uint32_t i = 0; i < count; ++i) {
        if (type == BYTE)
            values.push_back(file->Get_UByte());
        else if (type == SHORT)
            values.push_back(file->Get_UShort());
        else
            values.push_back(file->Get_ULong());
    }
    return values;
}

std::vector<int32_t> IFDEntry::Get_SVALUES() const
{
    std::vector<int32_t> values;
    if (type != SBYTE && type != SSHORT && type != SLONG)
        return values;
    file->Seek(valueOffset);
    for (uint32_t i = 0; i < count; ++i) {
        if (type == SBYTE)
            values.push_back(file->Get_SByte());
        else if (type == SSHORT)
            values.push_back(file->Get_SShort());
        else
            values.push_back(file->Get_SLong());
    }
    return values;
}

std::vector<tiffRATIONAL> IFDEntry::Get_RATIONALS() const
{
    std::vector<tiffRATIONAL> values;
    if (type != RATIONAL)
        return values;
    file->Seek(valueOffset);
    for (uint32_t i = 0; i < count; ++i) {
        tiffRATIONAL value;
        value.numerator = file->Get_ULong();
        value.denominator = file->Get_ULong();
        values.push_back(value);
    }
    return values;
}

std::vector<tiffSRATIONAL> IFDEntry::Get_SRATIONALS() const
{
    std::vector<tiffSRATIONAL> values;
    if (type != SRATIONAL)
        return values;
    file->Seek(valueOffset);
    for (uint32_t i = 0; i < count; ++i) {
        tiffSRATIONAL value;
        value.numerator = file->Get_SLong();
        value.denominator = file->Get_SLong();
        values.push_back(value);
    }
    return values;
}

// The whole value is read, in blocks of blockSize bytes, whatever its
// length; the string keeps the bytes before the first NUL.
std::vector<std::string> IFDEntry::Get_STRINGS() const
{
    std::vector<std::string> values;
    if (type != ASCII)
        return values;
    file->Seek(valueOffset);
    std::string text;
    bool ended = false;
    char buffer[blockSize];
    for (uint32_t remaining = count; remaining > 0;) {
        uint32_t length = std::min(remaining, blockSize);
        file->Get_Data(buffer, length);
        remaining -= length;
        if (ended)
            continue;
        const char* end = std::find(buffer, buffer + length, '\0');
        text.append(static_cast<const char*>(buffer), end);
        ended = end != buffer + length;
    }
    values.push_back(text);
    return values;
}

std::vector<uint8_t> IFDEntry::Get_OPAQUE() const
{
    std::vector<uint8_t> values;
    if (type != UNDEFINED)
        return values;
    file->Seek(valueOffset);
    uint8_t buffer[blockSize];
    for (uint32_t remaining = count; remaining > 0;) {
        uint32_t length = std::min(remaining, blockSize);
        file->Get_Data(buffer, length);
        values.insert(values.end(), buffer, buffer + length);
        remaining -= length;
    }
    return values;
}

void IFDEntry::Output_Value(std::ostream& out) const
{
    switch (type) {
    case BYTE:
    case SHORT:
    case LONG:
        for (uint32_t value : Get_UVALUES())
            out << value << ",";
        break;
    case ASCII:
        for (const std::string& value : Get_STRINGS())
            out << '"' << value << '"' << ",";
        break;
    case RATIONAL:
        for (const tiffRATIONAL& value : Get_RATIONALS())
            out << value.numerator << "/" << value.denominator << ",";
        break;
    case SBYTE:
    case SSHORT:
    case SLONG:
        for (int32_t value : Get_SVALUES())
            out << value << ",";
        break;
    case UNDEFINED:
        for (uint8_t value : Get_OPAQUE())
            out << hexdigit[value >> 4] << hexdigit[value & 15] << " ";
        break;
    case SRATIONAL:
        for (const tiffSRATIONAL& value : Get_SRATIONALS())
            out << value.numerator << "/" << value.denominator << ",";
        break;
    default:
        break;
    }
}
