#include "tiff/tifffile.h"

#include "core/fail.h"
#include "tiff/ifd.h"

#include <cerrno>
#include <cstring>
#include <string>

tiffFile::tiffFile(std::istream& stream, uint32_t baseOffset) : stream(stream), baseOffset(baseOffset), bigEndian(false)
{
    Seek(0);
    uint8_t mark[2];
    Get_Data(mark, 2);
    if (mark[0] == 'I' && mark[1] == 'I')
        bigEndian = false;
    else if (mark[0] == 'M' && mark[1] == 'M')
        bigEndian = true;
    else
        Fail("Unknown byte ordering - aborting");
    uint16_t check = Get_UShort();
    if (check != 42)
        Fail("Bad checknum: " + std::to_string(check));
}

void tiffFile::Seek(uint32_t offset)
{
    // A stream left at its end (or failed) by an earlier bulk read of image
    // data could not move at all; clear it so the position is what counts.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(static_cast<uint64_t>(baseOffset) + offset), std::ios::beg);
}

void tiffFile::Get_Data(void* buffer, uint32_t length)
{
    if (length == 0)
        return;
    // Only an error number this read sets names its cause; a read that
    // simply ran out of bytes sets none.
    errno = 0;
    stream.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
    if (stream.gcount() != static_cast<std::streamsize>(length))
        Fail(std::string("Read failed: ") + (errno != 0 ? std::strerror(errno) : "unexpected end of file"));
}

uint8_t tiffFile::Get_UByte()
{
    uint8_t byte;
    Get_Data(&byte, 1);
    return byte;
}

int8_t tiffFile::Get_SByte() { return static_cast<int8_t>(Get_UByte()); }

uint16_t tiffFile::Get_UShort()
{
    uint8_t b[2];
    Get_Data(b, 2);
    return bigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
}

int16_t tiffFile::Get_SShort() { return static_cast<int16_t>(Get_UShort()); }

uint32_t tiffFile::Get_ULong()
{
    uint8_t b[4];
    Get_Data(b, 4);
    if (bigEndian)
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | uint32_t{b[0]};
}

int32_t tiffFile::Get_SLong() { return static_cast<int32_t>(Get_ULong()); }

IFD tiffFile::Get_IFD()
{
    Seek(4);
    uint32_t first = Get_ULong();
    return IFD(*this, first, 0);
}

IFD tiffFile::Get_IFD(uint32_t offset, uint32_t tagBase) { return IFD(*this, offset, tagBase); }
