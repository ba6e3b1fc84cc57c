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
    return static_cast<std::size_t>(std::max(Turned_Width(picture), 0)) * 3 * (picture.bits == 16 ? 2 : 1);
}

void Copy_Turned_Rows(const finishedPicture& picture, int first, int count, bool bigEndian, unsigned char* out)
{
    const std::size_t width = static_cast<std::size_t>(std::max(Turned_Width(picture), 0));
    const std::size_t begin = static_cast<std::size_t>(first) * width;
    const std::size_t end = begin + static_cast<std::size_t>(std::max(count, 0)) * width;
    if (picture.bits != 16) {
        Copy_Turned_Pixels(picture.bytes, picture.width, picture.height, picture.orientation, begin, end, out);
        return;
    }
    std::vector<uint16_t> turned(3 * (end - begin));
    Copy_Turned_Pixels(picture.samples, picture.width, picture.height, picture.orientation, begin, end, turned.data());
    const int high = bigEndian ? 0 : 1;  // where the most significant byte goes
    for (std::size_t i = 0; i < turned.size(); ++i) {
        out[2 * i + static_cast<std::size_t>(high)] = static_cast<unsigned char>(turned[i] >> 8);
        out[2 * i + static_cast<std::size_t>(1 - high)] = static_cast<unsigned char>(turned[i] & 0xff);
    }
}

int Rows_Per_Write(const finishedPicture& picture)
{
    const std::size_t rowBytes = std::max<std::size_t>(Turned_Row_Bytes(picture), 1);
    return static_cast<int>(std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes));
}

void Write_Turned_Body(std::ostream& out, const finishedPicture& picture, bool bigEndian)
{
    const int height = Turned_Height(picture);
    const std::size_t rowBytes = Turned_Row_Bytes(picture);
    if (height <= 0 || rowBytes == 0)
        return;
    const int rows = std::min(Rows_Per_Write(picture), height);
    std::vector<unsigned char> part(static_cast<std::size_t>(rows) * rowBytes);
    for (int top = 0; top < height && out; top += rows) {
        const int count = std::min(rows, height - top);
        Copy_Turned_Rows(picture, top, count, bigEndian, part.data());
        out.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(count * rowBytes));
    }
}
