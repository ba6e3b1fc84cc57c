#ifndef KELVO_TIFF_IFDENTRY_H
#define KELVO_TIFF_IFDENTRY_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class tiffFile;

// An unsigned and a signed TIFF rational: plain records, never reduced.
struct tiffRATIONAL {
    uint32_t numerator;
    uint32_t denominator;
};

struct tiffSRATIONAL {
    int32_t numerator;
    int32_t denominator;
};

// One 12-byte directory entry as its directory decoded it. A plain value:
// copied member by member, owns nothing. Its values are read on request,
// through the file, by the typed reader of the entry's field type:
//
//   code  type       length  reader
//   1     BYTE       1       Get_UVALUES
//   2     ASCII      1       Get_STRINGS
//   3     SHORT      2       Get_UVALUES
//   4     LONG       4       Get_UVALUES
//   5     RATIONAL   8       Get_RATIONALS
//   6     SBYTE      1       Get_SVALUES
//   7     UNDEFINED  1       Get_OPAQUE
//   8     SSHORT     2       Get_SVALUES
//   9     SLONG      4       Get_SVALUES
//   10    SRATIONAL  8       Get_SRATIONALS
//   11    FLOAT      4       none
//   12    DOUBLE     8       none
//
// A reader asked for another type returns an empty list and reads nothing.
class IFDEntry {
public:
    IFDEntry(tiffFile* file, uint32_t tag, uint16_t type, uint32_t count, uint32_t valueOffset)
        : file(file), tag(tag), type(type), count(count), valueOffset(valueOffset)
    {
    }

    // Byte length of one value of the type; 0, after the line
    // "WARNING: Unknown field type <code>", for a code outside 1 to 12.
    static uint32_t Type_Length(uint16_t type);

    std::vector<uint32_t> Get_UVALUES() const;
    std::vector<int32_t> Get_SVALUES() const;
    std::vector<tiffRATIONAL> Get_RATIONALS() const;
    std::vector<tiffSRATIONAL> Get_SRATIONALS() const;
    // One string: the bytes before the first NUL, however long the text.
    std::vector<std::string> Get_STRINGS() const;
    std::vector<uint8_t> Get_OPAQUE() const;

    // Writes the values as text in the form of the type: numbers followed
    // by ",", rationals as n/d followed by ",", text between double quotes
    // followed by ",", opaque bytes as two hex digits followed by a space.
    void Output_Value(std::ostream& out) const;

    tiffFile* file;        // the file the values are read from; not owned
    uint32_t tag;          // tag number from the file plus the directory's tag base
    uint16_t type;         // field type code
    uint32_t count;        // number of values (text: bytes)
    uint32_t valueOffset;  // TIFF offset of the first value
};

#endif
