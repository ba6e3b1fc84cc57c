#include "nef/nefdata.h"

#include "core/fail.h"
#include "core/memory.h"
#include "nef/unpack.h"
#include "tiff/tifffile.h"
#include "tiff/tifftags.h"
#include "tiff/tifftypes.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

bool operator<(const idpair& a, const idpair& b) { return a.tag != b.tag ? a.tag < b.tag : a.type < b.type; }

bool operator==(const idpair& a, const idpair& b) { return a.tag == b.tag && a.type == b.type; }

void Process_IFD(const IFD& ifd, tagMap& map)
{
    for (int i = 0; i < ifd.Entry_Count(); ++i) {
        const IFDEntry& entry = ifd[i];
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

uint32_t Tag_Dimension(const tagMap& map, uint32_t tag)
{
    std::vector<uint32_t> values = Tag_Values(map, tag, tiffType::LONG);
    if (values.empty())
        values = Tag_Values(map, tag, tiffType::SHORT);
    return values.empty() ? 0 : values[0];
}

namespace {

// A tag map that is cleared on every way out of the loader.
struct scopedTagMap {
    tagMap map;
    ~scopedTagMap() { Clear_Tag_Map(map); }
};

// Size of the stream in bytes, or -1 when it cannot tell.
int64_t Stream_Size(std::istream& stream)
{
    stream.clear();
    stream.seekg(0, std::ios::end);
    std::streamoff end = stream.tellg();
    stream.clear();
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

// Unpacks the strips into the sample array of `total` samples.
//
// Strip s covers the samples from the position where strip s - 1's
// declared byte count ended, 2 for every whole group of 3 of its declared
// bytes. Only the part of that range that lies inside the image is read,
// and only as far as the file holds it: one seek and one bulk read per
// strip into a buffer of at most those bytes. Samples a strip should have
// delivered but the file did not hold are 0 and make the data incomplete;
// samples beyond the last strip are 0. Each sample is written exactly once.
void Read_Strips(std::istream& stream, const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts,
                 int16_t* data, uint64_t total, int64_t width, int64_t height)
{
    int64_t fileSize = Stream_Size(stream);
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t bufferSize = 0;
    bool incomplete = false;
    uint64_t position = 0;
    size_t strips = std::min(offsets.size(), counts.size());
    for (size_t s = 0; s < strips && position < total; ++s) {
        uint64_t declared = 2 * (uint64_t{counts[s]} / 3);
        uint64_t wanted = std::min(declared, total - position);
        uint64_t bytes = (wanted + 1) / 2 * 3;
        if (fileSize >= 0)
            bytes = offsets[s] < fileSize ? std::min<uint64_t>(bytes, fileSize - offsets[s]) : 0;
        uint64_t got = 0;
        if (bytes > 0) {
            if (bytes > bufferSize) {
                buffer.reset();
                buffer.reset(new (std::nothrow) uint8_t[bytes]);
                if (buffer == nullptr)
                    Fail_Out_Of_Memory(width, height);
                bufferSize = bytes;
            }
            stream.clear();
            stream.seekg(offsets[s], std::ios::beg);
            stream.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(bytes));
            got = static_cast<uint64_t>(stream.gcount());
        }
        size_t written = Unpack_12Bit(buffer.get(), got, data + position, wanted);
        if (written < wanted) {
            std::fill(data + position + written, data + position + wanted, int16_t{0});
            incomplete = true;
        }
        position += declared;
    }
    if (position < total)
        std::fill(data + position, data + total, int16_t{0});
    stream.clear();
    if (incomplete)
        std::cerr << "WARNING: NEF data is incomplete, missing samples are 0" << std::endl;
}

}  // namespace

nefImageData* Load_NEF_Data(std::istream& input)
{
    tiffFile file(input, 0);
    scopedTagMap tags;

    IFD first = file.Get_IFD();
    Process_IFD(first, tags.map);
    std::vector<uint32_t> subIFDs = Tag_Values(tags.map, tiffTag::SubIFDs, tiffType::LONG);
    uint32_t rawOffset = subIFDs.empty() ? 0 : subIFDs[0];
    Clear_Tag_Map(tags.map);
    if (rawOffset == 0) {
        std::cerr << "Couldn't locate NEF IFD" << std::endl;
        return nullptr;
    }

    IFD raw = file.Get_IFD(rawOffset, 0);
    Process_IFD(raw, tags.map);
    std::vector<uint32_t> offsets = Tag_Values(tags.map, tiffTag::StripOffsets, tiffType::LONG);
    std::vector<uint32_t> counts = Tag_Values(tags.map, tiffTag::StripByteCounts, tiffType::LONG);
    if (offsets.empty() || counts.empty()) {
        std::cerr << "Couldn't locate NEF Data" << std::endl;
        return nullptr;
    }
    uint32_t width = Tag_Dimension(tags.map, tiffTag::ImageWidth);
    uint32_t height = Tag_Dimension(tags.map, tiffTag::ImageLength);
    Clear_Tag_Map(tags.map);

    const uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (width > largest || height > largest || !Product_Within(width, height, largest))
        Fail("Invalid NEF image size " + std::to_string(width) + "x" + std::to_string(height));
    uint64_t total = uint64_t{width} * height;

    std::unique_ptr<int16_t[]> samples(new (std::nothrow) int16_t[total]);
    if (samples == nullptr)
        Fail_Out_Of_Memory(width, height);
    Read_Strips(input, offsets, counts, samples.get(), total, width, height);

    nefImageData* image = new nefImageData;
    image->width = static_cast<int32_t>(width);
    image->height = static_cast<int32_t>(height);
    image->data = samples.release();
    return image;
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
            int16_t value = static_cast<int16_t>((x + y) % 2 == 0 ? x : y);
            image->data[y * size + x] = (x == 49 || x == 50) ? 0 : value;
        }
    }
    return image;
}
