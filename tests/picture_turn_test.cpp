// The finished picture turned as the camera was held: the eight TIFF
// orientations as moves of whole pixels, gathered a part at a time.

#include "output/picture_turn.h"
#include "tests/support/turn_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// A picture whose every byte tells its pixel and channel apart (up to
// 256 bytes: 7 is odd, so i * 7 + 1 differs for every i modulo 256).
std::string Numbered_Picture(int width, int height)
{
    std::string bytes(std::size_t(width) * height * 3, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 1);
    return bytes;
}

// The turned picture gathered in parts of `part` pixels.
std::string Gathered(const std::string& in, int W, int H, int orientation, std::size_t part)
{
    const std::size_t pixels = std::size_t(W) * H;
    std::vector<unsigned char> out(pixels * 3, 0);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in.data());
    for (std::size_t begin = 0; begin < pixels; begin += part) {
        const std::size_t end = std::min(pixels, begin + part);
        Copy_Turned_Pixels(bytes, W, H, orientation, begin, end, out.data() + begin * 3);
    }
    return std::string(out.begin(), out.end());
}

}  // namespace

TEST(PictureTurn, ThreeByTwoByHand)
{
    // One letter a pixel, each three times:  a b c
    //                                        d e f
    const std::string picture = "aaabbbcccdddeeefff";
    const std::vector<unsigned char> in(picture.begin(), picture.end());
    struct turnCase {
        int orientation;
        int width, height;
        std::string rows;  // the turned pixels, one letter each, the rows apart
    };
    const turnCase cases[] = {
        {1, 3, 2, "abc def"},   // as stored
        {2, 3, 2, "cba fed"},   // mirrored left-right
        {3, 3, 2, "fed cba"},   // half round
        {4, 3, 2, "def abc"},   // mirrored top-bottom
        {5, 2, 3, "ad be cf"},  // the transpose
        {6, 2, 3, "da eb fc"},  // quarter clockwise: the left column on top, read upwards
        {7, 2, 3, "fc eb da"},  // the other diagonal
        {8, 2, 3, "cf be ad"},  // quarter counter-clockwise: the right column on top
    };
    for (const turnCase& c : cases) {
        const turnedSize size = Turned_Size(c.orientation, 3, 2);
        EXPECT_EQ(size.width, c.width) << c.orientation;
        EXPECT_EQ(size.height, c.height) << c.orientation;
        std::string expected;
        for (char letter : c.rows)
            if (letter != ' ')
                expected += std::string(3, letter);
        std::vector<unsigned char> out(in.size());
        Copy_Turned_Pixels(in.data(), 3, 2, c.orientation, 0, 6, out.data());
        EXPECT_EQ(std::string(out.begin(), out.end()), expected) << c.orientation;
    }
}

TEST(PictureTurn, EverySizeAndPartAgreesWithTheDefinitions)
{
    struct shape {
        int width, height;
    };
    // Odd and even sides, a single row, a single column, a single pixel.
    const shape shapes[] = {{5, 3}, {4, 6}, {7, 1}, {1, 5}, {1, 1}, {9, 4}};
    for (const shape& s : shapes) {
        const std::string in = Numbered_Picture(s.width, s.height);
        const std::size_t pixels = std::size_t(s.width) * s.height;
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const std::string expected = Turned_By_Definition(in, s.width, s.height, orientation);
            // Parts of one pixel, parts that start and end inside rows
            // (2, 3, 7), a part longer than a turned row and the whole.
            for (std::size_t part : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                     std::size_t(s.width + s.height + 1), pixels})
                EXPECT_EQ(Gathered(in, s.width, s.height, orientation, part), expected)
                    << s.width << "x" << s.height << " orientation " << orientation << " parts of " << part;
        }
    }
}

TEST(PictureTurn, PixelsSettledByTheRowsDone)
{
    // A 5 x 4 picture: rows come in order, so a mirrored row is final as
    // soon as its row is; every other turn needs the last row first.
    struct readyCase {
        int orientation;
        int rows;
        std::size_t pixels;
    };
    const readyCase cases[] = {
        {1, 0, 0}, {1, 3, 15}, {1, 4, 20}, {1, 9, 20}, {2, 1, 5}, {2, 4, 20}, {3, 3, 0}, {3, 4, 20},
        {4, 3, 0}, {4, 4, 20}, {5, 3, 0},  {6, 4, 20}, {7, 0, 0}, {7, 4, 20}, {8, 3, 0}, {8, 4, 20},
    };
    for (const readyCase& c : cases)
        EXPECT_EQ(Turned_Pixels_Ready(c.orientation, 5, 4, c.rows), c.pixels)
            << "orientation " << c.orientation << " after " << c.rows << " rows";
}
