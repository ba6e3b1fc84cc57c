#ifndef KELVO_TIFF_TIFFFILE_H
#define KELVO_TIFF_TIFFFILE_H

#include <cstdint>
#include <istream>

class IFD;

// The lowest layer of the TIFF reader: laid over an open input stream,
// it checks the TIFF header, remembers the byte order the header names
// and reads bytes and the six integer primitives in that order, whatever
// the machine's own order. Every read that comes up short ends the run.
//
// Header at TIFF offset 0: "II" (least significant byte first) or "MM"
// (most significant byte first), the number 42, the offset of the first
// directory. TIFF offset o lies at stream position baseOffset + o.
class tiffFile {
public:
    // Tests the header at stream position baseOffset; does not return when
    // it is bad. Leaves the stream at TIFF offset 4.
    tiffFile(std::istream& stream, uint32_t baseOffset);

    tiffFile(const tiffFile&) = delete;
    tiffFile& operator=(const tiffFile&) = delete;

    // Positions the stream at baseOffset + offset. Not checked here: a bad
    // position shows up as a failure of the next read.
    void Seek(uint32_t offset);

    // Reads exactly length bytes at the current position, or ends the run
    // with "Read failed: " and the system's error text, or "unexpected end
    // of file" when the read set no error number.
    void Get_Data(void* buffer, uint32_t length);

    uint8_t Get_UByte();
    int8_t Get_SByte();
    uint16_t Get_UShort();
    int16_t Get_SShort();
    uint32_t Get_ULong();
    int32_t Get_SLong();

    // The first directory of the file (its offset is read from the header
    // each time), with tag base 0.
    IFD Get_IFD();
    // The directory at a TIFF offset, its tags shifted by tagBase; offset 0
    // gives the empty directory without reading.
    IFD Get_IFD(uint32_t offset, uint32_t tagBase);

    bool Big_Endian() const { return bigEndian; }
    uint32_t Base_Offset() const { return baseOffset; }
    // The stream beneath, for bulk reads of image data.
    std::istream& Stream() { return stream; }

private:
    std::istream& stream;
    uint32_t baseOffset;
    bool bigEndian;
};

#endif
