/*
 * Keeps copies of directory entries in a map keyed by tag and type, and loads a NEF by reading its
 * description, then decoding the raw data by it. Process_IFD fills the map and the lookups read
 * it. The map holds owning raw pointers, so Clear_Tag_Map must run before it is dropped.
 */
#include "nef/nefdata.h"

#include "nef/raw_description.h"
#include "tiff/tifftypes.h"

#include <vector>

bool operator<(const idpair& a, const idpair& b) { return a.tag != b.tag ? a.tag < b.tag : a.type < b.type; }

bool operator==(const idpair& a, const idpair& b) { return a.tag == b.tag && a.type == b.type; }

void Process_IFD(const IFD& ifd, tagMap& map)
{
    for (int i = 0; i < ifd.Entry_Count(); ++i) {
        const IFDEntry& entry = ifd[i];
        // A new key starts as null, which delete accepts; a repeated tag and type replaces the
        // earlier copy.
        IFDEntry*& slot = map[idpair{entry.tag, entry.type}];
        delete slot;
        slot = new IFDEntry(entry);
    }
}

void Clear_Tag_Map(tagMap& map)
{
    for (auto& item : map) {
        delete item.second;
        item.second = nullptr;
    }
    map.clear();
}

std::vector<uint32_t> Tag_Values(const tagMap& map, uint32_t tag, uint16_t type)
{
    auto found = map.find(idpair{tag, type});
    if (found == map.end() || found->second == nullptr)
        return {};
    return found->second->Get_UVALUES();
}

uint32_t Tag_Dimension(const tagMap& map, uint32_t tag) { return Tag_Number(map, tag, 0); }

// LONG wins over SHORT when both are stored; only the first value counts.
uint32_t Tag_Number(const tagMap& map, uint32_t tag, uint32_t absent)
{
    std::vector<uint32_t> values = Tag_Values(map, tag, tiffType::LONG);
    if (values.empty())
        values = Tag_Values(map, tag, tiffType::SHORT);
    return values.empty() ? absent : values[0];
}

nefImageData* Load_NEF_Data(std::istream& input, const rawImageCheck& check, int workers, bool colourCorrected)
{
    nefRawDescription raw;
    if (!Read_NEF_Description(input, raw, colourCorrected))
        return nullptr;
    return Decode_NEF_Raw(input, raw, check, workers);
}

nefImageData* Test_NEF_Data()
{
    const int32_t size = 100;
    nefImageData* image = new nefImageData;
    image->width = size;
    image->height = size;
    image->data = new int16_t[size * size];
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            // Even x + y takes the column, odd the row: (3, 1) gives 3, (3, 2) gives 2.
            int16_t value = static_cast<int16_t>((x + y) % 2 == 0 ? x : y);
            image->data[y * size + x] = (x == 49 || x == 50) ? 0 : value;
        }
    }
    return image;
}
