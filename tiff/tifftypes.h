#ifndef KELVO_TIFF_TIFFTYPES_H
#define KELVO_TIFF_TIFFTYPES_H

#include <cstdint>

// The field type codes of TIFF 6.0, by their TIFF names.
namespace tiffType {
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
    SRATIONAL = 10,
    FLOAT = 11,
    DOUBLE = 12,
    IFD = 13  // a LONG that is a directory's offset (TIFF 6.0 supplements; no reader of its own)
};
}  // namespace tiffType

#endif
