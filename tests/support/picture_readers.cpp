/*
 * Decodes finished PNG, TIFF and PPM pictures into plain lists of numbers, so that tests can
 * compare pixels and metadata without caring about the container. Each reader fills a result that
 * starts out marked as failed and reports success only after its last check, so a caller looks at
 * ok (or, for PPM, at a width other than -1) before using the rest. Whatever the libraries lend is
 * copied out before their handles are closed.
 */
#include "tests/support/picture_readers.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <tiffio.h>

pngRead Read_PNG(const std::string& path)
{
    pngRead result;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, from any call below, instead of returning a
    // code. This branch therefore has to release both structures and the file itself. Fields
    // filled before the jump may remain set, so only ok tells whether the result counts.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        result.ok = false;
        return result;
    }
    png_init_io(png, file);
    // The identity transform leaves samples as the file stores them, so 16-bit values arrive high
    // byte first whatever the machine.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.depth = png_get_bit_depth(png, info);
    result.colourType = png_get_color_type(png, info);
    result.interlace = png_get_interlace_type(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0) {
        result.hasProfile = true;
        result.profileName = name;
        // The name and profile belong to the info structure and vanish with it, hence the copies.
        result.profile.assign(profile, profile + length);
    }
    png_bytepp rows = png_get_rows(png, info);
    const std::size_t rowValues = 3 * static_cast<std::size_t>(result.width);
    // Three values are taken for each pixel. At depth 16 a value joins two bytes: 0x12 followed by
    // 0x34 becomes 0x1234.
    for (uint32_t y = 0; y < result.height; ++y)
        for (std::size_t i = 0; i < rowValues; ++i)
            result.values.push_back(result.depth == 16 ? static_cast<uint16_t>(rows[y][2 * i] << 8 | rows[y][2 * i + 1])
                                                       : rows[y][i]);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    result.ok = true;
    return result;
}

tiffRead Read_TIFF(const std::string& path)
{
    tiffRead result;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return result;
    uint16_t bits = 0, orientation = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &result.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &result.height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    // TIFFGetField fills in no default for a missing tag, so a file without an orientation keeps
    // the 0 that means no tag, distinct from a stored 1.
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation))
        result.orientation = orientation;
    result.bits = bits;
    // The string stays libtiff's property and is lost at TIFFClose, so it is copied; a missing tag
    // leaves the field empty.
    const auto text = [&](uint32_t tag, std::string& out) {
        char* value = nullptr;
        if (TIFFGetField(tiff, tag, &value) && value != nullptr)
            out = value;
    };
    text(TIFFTAG_MAKE, result.make);
    text(TIFFTAG_MODEL, result.model);
    text(TIFFTAG_DATETIME, result.dateTime);
    text(TIFFTAG_SOFTWARE, result.software);
    uint32_t size = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &profile)) {
        result.hasProfile = true;
        result.profile.assign(static_cast<unsigned char*>(profile), static_cast<unsigned char*>(profile) + size);
    }
    // libtiff may hand a large strip over in parts of a few rows: read
    // row by row.
    std::vector<unsigned char> strip(static_cast<std::size_t>(TIFFScanlineSize(tiff)) * result.height);
    bool read = TIFFScanlineSize(tiff) > 0;
    for (uint32_t row = 0; row < result.height && read; ++row)
        read = TIFFReadScanline(tiff, strip.data() + static_cast<std::size_t>(row) * TIFFScanlineSize(tiff), row) == 1;
    TIFFClose(tiff);
    if (!read)
        return result;
    // A 16-bit value takes two bytes of the buffer: a 2 x 2 RGB picture fills 24 bytes and gives
    // 12 values.
    const std::size_t values = strip.size() / (bits == 16 ? 2 : 1);
    for (std::size_t i = 0; i < values; ++i) {
        uint16_t value = strip[i];
        if (bits == 16)
            std::memcpy(&value, strip.data() + 2 * i, 2);  // libtiff gives the machine's order
        result.values.push_back(value);
    }
    result.ok = true;
    return result;
}

ppmRead Read_PPM(const std::string& bytes)
{
    ppmRead result;
    // %n is not counted in what sscanf returns, so a full match gives 3, and consumed tells where
    // the digits of maxval end.
    int width = 0, height = 0, maxval = 0, consumed = 0;
    // The header ends with the one line feed after maxval: a "\n" in the
    // format would also take body bytes that happen to be white space.
    if (std::sscanf(bytes.c_str(), "P6\n%d %d\n%d%n", &width, &height, &maxval, &consumed) != 3 || consumed == 0 ||
        static_cast<std::size_t>(consumed) >= bytes.size() || bytes[static_cast<std::size_t>(consumed)] != '\n' ||
        (maxval != 255 && maxval != 65535))
        return result;
    // For "P6\n2 1\n255\n" consumed goes from 10 to 11, the first body byte. The body is then 3 x
    // 2 x 1 = 6 bytes, so the whole must be exactly 17.
    ++consumed;
    const std::size_t sampleBytes = maxval == 65535 ? 2 : 1;
    const std::size_t count = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Missing bytes and extra bytes are both refused, and the size is still -1 at this point.
    if (bytes.size() != static_cast<std::size_t>(consumed) + count * sampleBytes)
        return result;
    const unsigned char* body = reinterpret_cast<const unsigned char*>(bytes.data()) + consumed;
    for (std::size_t i = 0; i < count; ++i)
        result.values.push_back(sampleBytes == 2 ? static_cast<uint16_t>(body[2 * i] << 8 | body[2 * i + 1]) : body[i]);
    result.width = width;
    result.height = height;
    result.maxval = maxval;
    return result;
}
