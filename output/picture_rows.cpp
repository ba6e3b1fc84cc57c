/*
 * Hands out a finished picture's pixels in turned order, either as rows or as byte ranges of one
 * continuous body. Orientation 1 needs no copy: the body's bytes are read straight from the
 * picture's memory. Every other orientation gathers a part at a time into a buffer, and
 * Write_Turned_Body sizes that buffer and steps through the parts.
 */
#include "output/picture_rows.h"

#include <algorithm>
#include <cstring>

#include "output/picture_turn.h"

int Turned_Width(const finishedPicture& picture)
{
    return Turned_Size(picture.orientation, picture.width, picture.height).width;
}

int Turned_Height(const finishedPicture& picture)
{
    return Turned_Size(picture.orientation, picture.width, picture.height).height;
}

std::size_t Turned_Row_Bytes(const finishedPicture& picture)
{
    return static_cast<std::size_t>(std::max(Turned_Width(picture), 0)) * Pixel_Bytes(picture);
}

std::size_t Pixel_Bytes(const finishedPicture& picture) { return picture.bits == 16 ? 6 : 3; }

namespace {

const unsigned char* Data_Of(const finishedPicture& picture)
{
    return picture.bits == 16 ? reinterpret_cast<const unsigned char*>(picture.samples) : picture.bytes;
}

// Pixels [begin, end) of the turned picture into out.
void Copy_Pixels(const finishedPicture& picture, std::size_t begin, std::size_t end, unsigned char* out)
{
    if (picture.bits != 16) {
        Copy_Turned_Pixels(picture.bytes, picture.width, picture.height, picture.orientation, begin, end, out);
        return;
    }
    // Moved as whole values, so each keeps its byte order.
    std::vector<uint16_t> turned(3 * (end - begin));
    // begin and end count pixels, so the vector holds three values for each; out is plain bytes
    // and need not be aligned for 16-bit values, hence the memcpy.
    Copy_Turned_Pixels(picture.samples, picture.width, picture.height, picture.orientation, begin, end, turned.data());
    std::memcpy(out, turned.data(), turned.size() * sizeof(uint16_t));
}

}  // namespace

void Copy_Turned_Rows(const finishedPicture& picture, int first, int count, unsigned char* out)
{
    const std::size_t width = static_cast<std::size_t>(std::max(Turned_Width(picture), 0));
    const std::size_t begin = static_cast<std::size_t>(first) * width;
    Copy_Pixels(picture, begin, begin + static_cast<std::size_t>(std::max(count, 0)) * width, out);
}

std::size_t Body_Total_Bytes(const finishedPicture& picture)
{
    // Turning only swaps the sides, so the stored width and height give the same product.
    return Pixel_Bytes(picture) * static_cast<std::size_t>(std::max(picture.width, 0)) *
        static_cast<std::size_t>(std::max(picture.height, 0));
}

std::size_t Body_Part_Bytes(const finishedPicture& picture)
{
    constexpr std::size_t Write_Bytes = std::size_t{1} << 20;
    // Body_Bytes converts offsets to pixels by division, so a turned part must end on a whole
    // pixel: 1048576 becomes 1048575 at 8 bits and 1048572 at 16. Orientation 1 may split a pixel
    // between parts.
    return picture.orientation == 1 ? Write_Bytes : Write_Bytes / Pixel_Bytes(picture) * Pixel_Bytes(picture);
}

std::size_t Body_Ready_Bytes(const finishedPicture& picture, int rows)
{
    return Pixel_Bytes(picture) * Turned_Pixels_Ready(picture.orientation, picture.width, picture.height, rows);
}

std::size_t Body_Gathered_Bytes(const finishedPicture& picture)
{
    if (picture.orientation == 1)
        return 0;
    // Doubled at 16 bits because Copy_Pixels fills a vector as large as the part before copying it
    // out.
    return std::min(Body_Part_Bytes(picture), Body_Total_Bytes(picture)) * (picture.bits == 16 ? 2 : 1);
}

const unsigned char* Body_Bytes(const finishedPicture& picture, std::size_t begin, std::size_t count,
                                unsigned char* gathered)
{
    if (picture.orientation == 1)
        return Data_Of(picture) + begin;
    Copy_Pixels(picture, begin / Pixel_Bytes(picture), (begin + count) / Pixel_Bytes(picture), gathered);
    return gathered;
}

void Write_Turned_Body(std::ostream& out, const finishedPicture& picture)
{
    const std::size_t total = Body_Total_Bytes(picture);
    const std::size_t part = Body_Part_Bytes(picture);
    std::vector<unsigned char> gathered(picture.orientation == 1 ? 0 : std::min(part, total));
    // A failed write ends the loop without a report, so the caller has to check the stream. The
    // last part may be shorter.
    for (std::size_t done = 0; done < total && out; done += part) {
        const std::size_t count = std::min(part, total - done);
        out.write(reinterpret_cast<const char*>(Body_Bytes(picture, done, count, gathered.data())),
                  static_cast<std::streamsize>(count));
    }
}
