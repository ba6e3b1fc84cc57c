#ifndef KELVO_NEF_NEFDATA_H
#define KELVO_NEF_NEFDATA_H

#include "core/imagedata.h"
#include "core/memory_guard.h"
#include "tiff/ifd.h"
#include "tiff/ifdentry.h"

#include <cstdint>
#include <istream>
#include <map>
#include <vector>

// Key of the tag map: a tag and the field type it is stored as. Ordered
// by tag, then by type, both unsigned.
struct idpair {
    uint32_t tag;
    uint16_t type;
};

bool operator<(const idpair& a, const idpair& b);
bool operator==(const idpair& a, const idpair& b);

// Directory entries by tag and type. Each value is a copy of an entry,
// owned by the map; a null value counts as absent.
using tagMap = std::map<idpair, IFDEntry*>;

// Adds a copy of every entry of the directory to the map, in directory
// order; a key already present takes the later entry (the earlier copy is
// released).
void Process_IFD(const IFD& ifd, tagMap& map);

// Releases every entry copy in the map and removes all keys.
void Clear_Tag_Map(tagMap& map);

// The values of the entry stored under (tag, type), read from the file;
// empty when there is none, which also stands for an entry without values.
std::vector<uint32_t> Tag_Values(const tagMap& map, uint32_t tag, uint16_t type);

// The first value of an image size tag stored as LONG, or else as SHORT;
// 0 when neither is there.
uint32_t Tag_Dimension(const tagMap& map, uint32_t tag);

// The first value of a tag stored as LONG, or else as SHORT; `absent`
// when neither is there.
uint32_t Tag_Number(const tagMap& map, uint32_t tag, uint32_t absent);

// A tag map that is cleared on every way out of the block that owns it.
struct scopedTagMap {
    tagMap map;
    scopedTagMap() = default;
    scopedTagMap(const scopedTagMap&) = delete;
    scopedTagMap& operator=(const scopedTagMap&) = delete;
    ~scopedTagMap() { Clear_Tag_Map(map); }
};

// Reads the raw sensor image of a NEF file: the TIFF header at stream
// position 0, the first directory, the raw directory among those its
// SubIFDs name, and the samples of that directory's strips in whichever
// layout they are stored, scaled to 12-bit values times 2 and aligned so
// that the image starts at a blue site. Returns a new image owned by the
// caller, or null (after "Couldn't locate NEF IFD" or "Couldn't locate NEF
// Data") when the raw directory or its strip lists are missing; ends the
// run with a line of its own for data it cannot decode. Samples that no
// strip delivers are 0; when the file ends before a strip does, that is
// reported once as a warning. The two steps are Read_NEF_Description and
// Decode_NEF_Raw (nef/raw_description.h). A check, when given, is asked
// before the raw image is allocated. The strips are decoded on up to
// `workers` threads, into the same image whatever their number. The image
// carries the colour matrix of the file's body; colourCorrected tells
// whether the run applies it (see Read_NEF_Description).
nefImageData* Load_NEF_Data(std::istream& input, const rawImageCheck& check = {}, int workers = 1,
                            bool colourCorrected = true);

// A fixed 100 x 100 synthetic raw image (values not doubled): 0 in columns
// 49 and 50, else x where x + y is even and y where it is odd.
nefImageData* Test_NEF_Data();

#endif
