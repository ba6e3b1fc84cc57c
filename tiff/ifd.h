#ifndef KELVO_TIFF_IFD_H
#define KELVO_TIFF_IFD_H

#include "tiff/ifdentry.h"

#include <cstdint>
#include <vector>

class tiffFile;

// One image file directory, read in full when constructed: its entries
// (whose values stay in the file until asked for) and the offset of the
// next directory of the chain. Layout at TIFF offset D:
//
//   D            entry count N (16 bits)
//   D + 2 + 12i  entry i: tag (16), type (16), count (32), value field (32)
//   D + 2 + 12N  offset of the next directory, 0 ending the chain
//
// Copies and assignments are deep; assignment never changes the file.
class IFD {
public:
    // Reads the directory at TIFF offset `offset` (0: the empty directory,
    // nothing read), adding tagBase to every tag.
    IFD(tiffFile& file, uint32_t offset, uint32_t tagBase);
    IFD(const IFD& other) = default;
    // Ends the run with "Cannot change file!" when other belongs to another
    // tiffFile object.
    IFD& operator=(const IFD& other);
    ~IFD() = default;

    // The entry at index 0 to entryCount - 1; any other index ends the run
    // with "IFD Array Bounds Violated".
    const IFDEntry& operator[](int index) const;

    tiffFile& File() const { return file; }
    uint32_t Offset() const { return offset; }
    uint16_t Entry_Count() const { return entryCount; }
    uint32_t Next_Offset() const { return nextOffset; }

private:
    tiffFile& file;
    uint32_t offset;
    uint16_t entryCount;
    uint32_t nextOffset;
    std::vector<IFDEntry> entries;
};

#endif
