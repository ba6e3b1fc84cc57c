#include "output/tiff_writer.h"

#include <algorithm>
#include <cstring>
#include <tiffio.h>

#include "core/fail.h"

namespace {

// libtiff's client I/O over memory. The strip's bytes are never stored:
// while libtiff writes them (`inStrip`) only the position moves, and the
// end of the file is put `reserved` bytes past the header, so that the
// strip lands there; the directory, written last, goes to the end of
// what is stored, right after the header. A first run with nothing
// reserved measures the directory, a second puts the strip behind it.
struct memoryTiff {
    std::vector<unsigned char> stored;
    uint64_t position = 0;
    uint64_t headerBytes = 0;
    uint64_t reserved = 0;
    bool inStrip = false;
};

memoryTiff& Of(thandle_t handle) { return *static_cast<memoryTiff*>(handle); }

tmsize_t Read_Nothing(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t Write_Memory(thandle_t handle, void* data, tmsize_t size)
{
    memoryTiff& file = Of(handle);
    if (size < 0)
        return 0;
    const uint64_t count = static_cast<uint64_t>(size);
    if (!file.inStrip) {
        if (file.stored.size() < file.position + count)
            file.stored.resize(file.position + count);
        std::memcpy(file.stored.data() + file.position, data, count);
    }
    file.position += count;
    return size;
}

toff_t Seek_Memory(thandle_t handle, toff_t offset, int whence)
{
    memoryTiff& file = Of(handle);
    if (whence == SEEK_SET)
        file.position = offset;
    else if (whence == SEEK_CUR)
        file.position += offset;
    else
        file.position = (file.inStrip ? file.headerBytes + file.reserved : file.stored.size()) + offset;
    return file.position;
}

int Close_Memory(thandle_t) { return 0; }
toff_t Size_Of_Memory(thandle_t handle) { return Of(handle).stored.size(); }
int Map_Nothing(thandle_t, void**, toff_t*) { return 0; }
void Unmap_Nothing(thandle_t, void*, toff_t) { }

// One run of libtiff over memory; the stored bytes, the strip's offset.
bool Run_Libtiff(const finishedPicture& picture, const pictureTags& texts, uint64_t reserved, bool big,
                 memoryTiff& file, uint64_t& stripOffset)
{
    file = memoryTiff{};
    file.reserved = reserved;
    TIFF* tiff = TIFFClientOpen("kelvo", big ? "w8" : "w", static_cast<thandle_t>(&file), Read_Nothing, Write_Memory,
                                Seek_Memory, Close_Memory, Size_Of_Memory, Map_Nothing, Unmap_Nothing);
    if (tiff == nullptr)
        return false;
    file.headerBytes = file.stored.size();
    const uint32_t width = static_cast<uint32_t>(Turned_Width(picture));
    const uint32_t height = static_cast<uint32_t>(Turned_Height(picture));
    bool set = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, picture.bits == 16 ? 16 : 8) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height) &&
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, static_cast<uint16_t>(texts.orientation)) &&
        TIFFSetField(tiff, TIFFTAG_SOFTWARE, "kelvo");
    if (set && !texts.make.empty())
        set = TIFFSetField(tiff, TIFFTAG_MAKE, texts.make.c_str());
    if (set && !texts.model.empty())
        set = TIFFSetField(tiff, TIFFTAG_MODEL, texts.model.c_str());
    if (set && !texts.dateTime.empty())
        set = TIFFSetField(tiff, TIFFTAG_DATETIME, texts.dateTime.c_str());
    if (set && !texts.profile.empty())
        set = TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(texts.profile.size()), texts.profile.data());
    // The strip's bytes go nowhere: any bytes of that length do.
    static const unsigned char nothing = 0;
    file.inStrip = true;
    const tmsize_t bytes = static_cast<tmsize_t>(Body_Total_Bytes(picture));
    set = set && TIFFWriteRawStrip(tiff, 0, const_cast<unsigned char*>(&nothing), bytes) == bytes;
    file.inStrip = false;
    stripOffset = set ? TIFFGetStrileOffset(tiff, 0) : 0;
    // The directory goes right after the header.
    file.stored.resize(file.headerBytes);
    TIFFClose(tiff);
    return set;
}

}  // namespace

std::vector<unsigned char> TIFF_Head(const finishedPicture& picture, const pictureTags& texts)
{
    // A classic TIFF's offsets are 32-bit: room for the header and the
    // directory besides the body.
    const bool big = uint64_t{Body_Total_Bytes(picture)} > (uint64_t{1} << 32) - (uint64_t{1} << 24);
    memoryTiff file;
    uint64_t stripOffset = 0;
    if (!Run_Libtiff(picture, texts, 0, big, file, stripOffset))
        return {};
    const uint64_t head = file.stored.size() - file.headerBytes;
    if (!Run_Libtiff(picture, texts, head, big, file, stripOffset) || stripOffset != file.stored.size())
        return {};
    return std::move(file.stored);
}

void Write_TIFF(outputFile& file, const finishedPicture& picture, const pictureTags& texts, std::ostream& progress)
{
    progress << "Writing TIFF data (" << file.Name() << ")" << std::endl;
    const std::vector<unsigned char> head = TIFF_Head(picture, texts);
    if (head.empty())
        Fail("Unable to write output file '" + file.Name() + "': libtiff refused the picture");
    std::ostream& out = file.Open();
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    Write_Turned_Body(out, picture);
    file.Close();
}
