// The TIFF, PNG and 16-bit PPM writers on small pictures of every
// orientation, read back with libtiff and libpng: the tags and chunks,
// the profile's bytes, and the pixels against the picture turned by the
// definitions (tests/support/turn_reference.h). A TIFF keeps its header,
// directory and profile before the pixels; a PNG's bytes are the same for
// any number of workers; tiffinfo and pngcheck accept the files where
// they are installed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <tiffio.h>
#include <vector>

#include "output/icc_profile.h"
#include "output/output_file.h"
#include "output/picture_writer.h"
#include "output/png_writer.h"
#include "output/tiff_writer.h"
#include "tests/support/picture_readers.h"
#include "tests/support/run_process.h"
#include "tests/support/turn_reference.h"

namespace {

// A picture's values, 3 a pixel, in the machine's order, and its bytes.
struct testPicture {
    // The sides as stored, before any turning; the orientation is given only when a view is made.
    int width;
    int height;
    int bits;
    // Rows from the top, each pixel as red, green, blue. Every expectation is derived from this
    // list; the two below are the forms the writers are handed.
    std::vector<uint16_t> values;
    std::vector<unsigned char> bytes;  // at 8 bits
    std::vector<uint16_t> stored;      // at 16 bits, in the file's order
};

// The values depend only on their index, so each run tests the same picture. The tests ask for
// bigEndian with PNG and PPM, which store the high byte first, and not with TIFF.
testPicture Make_Picture(int width, int height, int bits, bool bigEndian)
{
    testPicture picture{width, height, bits, {}, {}, {}};
    // The cast comes before the product with the height, so the whole count is worked out in
    // size_t and not in int.
    const std::size_t values = 3 * static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < values; ++i) {
        // Multiplying by a large odd number and dropping the low bits scatters neighbouring
        // values, so a misplaced pixel is noticed. For i = 1 the shift gives 20737779: 243 at 8
        // bits, 28403 at 16.
        const uint32_t v = static_cast<uint32_t>((i * 2654435761u) >> 7);
        picture.values.push_back(static_cast<uint16_t>(bits == 16 ? v & 0xffff : v & 0xff));
    }
    for (uint16_t v : picture.values) {
        picture.bytes.push_back(static_cast<unsigned char>(v));
        uint16_t s = v;
        if (bigEndian) {
            // Lays the high byte first in memory, whatever the machine's own order. 0x1234 is held
            // as the bytes 12 34, which a little-endian machine would read as the number 0x3412.
            const unsigned char order[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
            std::memcpy(&s, order, 2);
        }
        picture.stored.push_back(s);
    }
    return picture;
}

// The view only points into the picture's lists, so the picture must outlive it and stay unchanged
// meanwhile. Both pointers are filled at either depth; bits tells which one counts.
finishedPicture View(const testPicture& picture, int orientation)
{
    return finishedPicture{picture.width,        picture.height,        picture.bits,
                           picture.bytes.data(), picture.stored.data(), orientation};
}

// The values of the picture turned by the definitions: the high and the
// low bytes turned as two pictures of their own.
std::vector<uint16_t> Turned_Values(const testPicture& picture, int orientation)
{
    // The reference turns pictures of one byte a channel, so a 16-bit value is split and its
    // halves take the same way. At 8 bits the high picture is all zeros.
    std::string high, low;
    for (uint16_t v : picture.values) {
        high.push_back(static_cast<char>(v >> 8));
        low.push_back(static_cast<char>(v & 0xff));
    }
    const std::string turnedHigh = Turned_By_Definition(high, picture.width, picture.height, orientation);
    const std::string turnedLow = Turned_By_Definition(low, picture.width, picture.height, orientation);
    std::vector<uint16_t> out;
    // Each byte goes through unsigned char first, since a plain char may be signed and 0xf3 would
    // then spread ones over the high byte. Halves of 0x6e and 0xf3 join again to 28403.
    for (std::size_t i = 0; i < turnedHigh.size(); ++i)
        out.push_back(static_cast<uint16_t>(static_cast<unsigned char>(turnedHigh[i]) << 8 |
                                            static_cast<unsigned char>(turnedLow[i])));
    return out;
}

// One whole life of an output file: open, write, commit, close, and then its bytes read back for
// the caller. The progress text is checked here as well, so each test that writes a picture also
// tests that line.
std::string Write_With(const std::string& path, pictureFormat format, const finishedPicture& picture,
                       const pictureTags& tags, int workers)
{
    {
        // The inner block ends the outputFile's life before Read_File opens the same path.
        outputFile file(path.c_str(), "output file", true);
        std::ostringstream progress;
        Write_Picture(file, format, picture, tags, workers, progress);
        file.Commit();
        EXPECT_EQ(progress.str(), std::string("Writing ") + Format_Label(format) + " data (" + path + ")\n");
    }
    return Read_File(path);
}

pictureTags Some_Tags(int orientation)
{
    pictureTags tags;
    tags.make = "NIKON CORPORATION";
    tags.model = "NIKON D1H";
    tags.dateTime = "2001:02:03 04:05:06";
    // This is only the number written into the tag. How the pixels are turned is told by the
    // finishedPicture, and the two may differ.
    tags.orientation = orientation;
    // A profile libpng's checks accept.
    tags.profile = Picture_Profile(colourSpace::adobe, true);
    return tags;
}

// Builds the number from its last byte down to its first, so the bytes 08 00 00 00 give 8. The
// four bytes from at on must lie within the string.
uint32_t Little_Endian_32(const std::string& bytes, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// Asks the shell, which looks the name up in the PATH; its output is thrown away and only the exit
// status counts.
bool Tool_Installed(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(TiffWriter, TagsProfileAndPixelsReadBackWithLibtiff)
{
    const std::string dir = Make_Temp_Dir();
    for (int bits : {8, 16}) {
        // The sides differ, so a writer that forgot to swap them for a quarter turn would be
        // caught.
        const testPicture picture = Make_Picture(7, 4, bits, false);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            // The tag says how to turn unturned pixels: any value will do.
            const pictureTags tags = Some_Tags(9 - orientation);
            const std::string path = dir + "/p" + std::to_string(bits) + "-" + std::to_string(orientation) + ".tif";
            const std::string file = Write_With(path, pictureFormat::tiff, View(picture, orientation), tags, 3);
            // Orientations 5 to 8 swap the sides: 7 x 4 is then stored 4 wide and 7 high.
            const bool sideways = orientation >= 5;
            const uint32_t width = sideways ? 4 : 7, height = sideways ? 7 : 4;

            TIFF* tiff = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tiff, nullptr);
            uint32_t w = 0, h = 0, rows = 0, profileSize = 0;
            uint16_t bps = 0, spp = 0, photometric = 0, planar = 0, compression = 0, orient = 0;
            // libtiff keeps the memory these pointers are set to, so the texts and the profile
            // must be compared before TIFFClose.
            char *software = nullptr, *make = nullptr, *model = nullptr, *dateTime = nullptr;
            void* profile = nullptr;
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bps));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orient));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_MAKE, &make));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_MODEL, &model));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_DATETIME, &dateTime));
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile));
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
            EXPECT_EQ(bps, bits);
            EXPECT_EQ(spp, 3);
            EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
            EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
            EXPECT_EQ(compression, COMPRESSION_NONE);
            // A strip as high as the picture means one strip for all of it, which the count of
            // strips below confirms.
            EXPECT_EQ(rows, height);
            // 9 - orientation never equals the orientation itself (1 gives 8, 4 gives 5), so a
            // writer that stored the turn it had made in place of the tag's value would fail here.
            EXPECT_EQ(orient, 9 - orientation);
            EXPECT_STREQ(software, "kelvo");
            EXPECT_STREQ(make, "NIKON CORPORATION");
            EXPECT_STREQ(model, "NIKON D1H");
            EXPECT_STREQ(dateTime, "2001:02:03 04:05:06");
            ASSERT_EQ(profileSize, tags.profile.size());
            EXPECT_EQ(std::memcmp(profile, tags.profile.data(), profileSize), 0);
            EXPECT_EQ(TIFFNumberOfStrips(tiff), 1u);
            // The strip's place is noted while the file is open; it is compared with the raw bytes
            // after the close.
            const uint64_t stripOffset = TIFFGetStrileOffset(tiff, 0);
            const uint64_t stripBytes = TIFFGetStrileByteCount(tiff, 0);

            // Uncompressed, the strip is the pixels themselves: 7 * 4 * 3 = 84 bytes at 8 bits and
            // 168 at 16.
            std::vector<unsigned char> strip(static_cast<std::size_t>(TIFFStripSize(tiff)));
            ASSERT_EQ(TIFFReadEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
                      static_cast<tmsize_t>(strip.size()));
            TIFFClose(tiff);
            const std::vector<uint16_t> expected = Turned_Values(picture, orientation);
            // This must hold before the loop, which reads the strip by the index of the expected
            // values.
            ASSERT_EQ(strip.size(), expected.size() * (bits / 8));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                uint16_t got = strip[i];
                if (bits == 16)
                    std::memcpy(&got, strip.data() + 2 * i, 2);  // libtiff gives the machine's order
                ASSERT_EQ(got, expected[i]) << bits << " bits, orientation " << orientation << ", value " << i;
            }

            // One pass: header, directory (at 8) and its values, then the
            // pixels to the end of the file.
            EXPECT_EQ(file.substr(0, 2), "II");
            // Bytes 4 to 7 of a classic TIFF say where its first directory is; 8 puts it straight
            // after the header.
            EXPECT_EQ(Little_Endian_32(file, 4), 8u);
            EXPECT_EQ(stripBytes, expected.size() * (bits / 8));
            // The strip ends exactly where the file does, so nothing is written behind the pixels.
            EXPECT_EQ(stripOffset + stripBytes, file.size());
            // When the profile is not found, find gives npos, the largest value there is, so this
            // also fails if its bytes are missing from the file.
            EXPECT_LT(file.find(std::string(tags.profile.begin(), tags.profile.end())), stripOffset);
        }
    }
}

TEST(TiffWriter, PicturesBeyondFourGibibytesAreBigTiff)
{
    // Only the head is made: the pixels are never read for it.
    const struct {
        int width, height, bits;
        int version;  // 42 classic, 43 BigTIFF
    } cases[] = {
        {6000, 4000, 16, 42},  // 144 000 000 bytes
        // Classic up to 2^32 - 2^24 = 4 278 190 080 bytes of pixels, room
        // for the head besides.
        {30000, 23700, 16, 42},  // 4 266 000 000 bytes
        {30000, 23800, 16, 43},  // 4 284 000 000 bytes
        {65535, 65535, 8, 43},
    };
    for (const auto& c : cases) {
        // No pixels are given at all, so gigabyte sizes can be tested without the memory for them.
        // The last case has 65535 * 65535 * 3 = 12 884 508 675 bytes, a product that does not fit
        // in 32 bits.
        const finishedPicture picture{c.width, c.height, c.bits, nullptr, nullptr, 1};
        const std::vector<unsigned char> head = TIFF_Head(picture, Some_Tags(1));
        // Makes sure of the bytes indexed below; 16 is the length of a BigTIFF header, the longer
        // of the two kinds.
        ASSERT_GE(head.size(), 16u);
        EXPECT_EQ(head[0], 'I');
        // The version is a 16-bit number behind the two letters, low byte first, so byte 2 alone
        // tells 42 from 43.
        EXPECT_EQ(head[2], c.version) << c.width << " x " << c.height;
    }
}

TEST(TiffWriter, WithoutProfileOrCameraTextsTheTagsAreLeftOut)
{
    const std::string dir = Make_Temp_Dir();
    const testPicture picture = Make_Picture(3, 2, 8, false);
    pictureTags tags;
    const std::string path = dir + "/plain.tif";
    Write_With(path, pictureFormat::tiff, View(picture, 1), tags, 1);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t size = 0;
    void* profile = nullptr;
    char* text = nullptr;
    uint16_t orient = 0;
    // TIFFGetField fails for a tag the file does not hold, and does not fill in a default. The
    // four failures therefore mean absent tags, and the success for the orientation means that it
    // was really written.
    EXPECT_FALSE(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &profile));
    EXPECT_FALSE(TIFFGetField(tiff, TIFFTAG_MAKE, &text));
    EXPECT_FALSE(TIFFGetField(tiff, TIFFTAG_MODEL, &text));
    EXPECT_FALSE(TIFFGetField(tiff, TIFFTAG_DATETIME, &text));
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orient));
    EXPECT_EQ(orient, 1);
    TIFFClose(tiff);
}

TEST(PngWriter, ChunksProfileAndPixelsReadBackWithLibpng)
{
    const std::string dir = Make_Temp_Dir();
    for (int bits : {8, 16}) {
        // 9 x 5 gives sides that differ, and big-endian values are the order in which PNG stores
        // 16 bits.
        const testPicture picture = Make_Picture(9, 5, bits, true);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const pictureTags tags = Some_Tags(1);
            const std::string path = dir + "/p" + std::to_string(bits) + "-" + std::to_string(orientation) + ".png";
            Write_With(path, pictureFormat::png, View(picture, orientation), tags, 2);
            const pngRead read = Read_PNG(path);
            ASSERT_TRUE(read.ok) << path;
            EXPECT_EQ(read.width, orientation >= 5 ? 5u : 9u);
            EXPECT_EQ(read.height, orientation >= 5 ? 9u : 5u);
            EXPECT_EQ(read.depth, bits);
            EXPECT_EQ(read.colourType, 2);  // RGB
            EXPECT_EQ(read.interlace, 0);   // not interlaced
            EXPECT_TRUE(read.hasProfile);
            EXPECT_EQ(read.profileName, "kelvo");
            EXPECT_EQ(read.profile, tags.profile);
            EXPECT_EQ(read.values, Turned_Values(picture, orientation)) << bits << " bits, orientation " << orientation;
        }
    }
}

TEST(PngWriter, NoProfileNoChunk)
{
    const std::string dir = Make_Temp_Dir();
    const testPicture picture = Make_Picture(4, 3, 8, true);
    Write_With(dir + "/plain.png", pictureFormat::png, View(picture, 1), pictureTags{}, 1);
    const pngRead read = Read_PNG(dir + "/plain.png");
    ASSERT_TRUE(read.ok);
    EXPECT_FALSE(read.hasProfile);
    // Orientation 1 leaves the pixels where they are, so the picture's own list is the
    // expectation.
    EXPECT_EQ(read.values, picture.values);
}

TEST(PngWriter, ManyPiecesGiveTheSameBytesForAnyNumberOfWorkers)
{
    const std::string dir = Make_Temp_Dir();
    // Rows of 300 bytes: pieces of 870 rows, so three pieces and a part,
    // over several rounds with few workers.
    const testPicture picture = Make_Picture(50, 3000, 16, true);
    // The counts in this test rest on this number: 3000 rows make three pieces of 870, which is
    // 2610 rows, and a last one of 390. If the size of a piece changes, the test stops here and
    // the height and the chunk count need working out again.
    ASSERT_EQ(PNG_Piece_Rows(300), 870);
    const pictureTags tags = Some_Tags(1);
    const std::string one = Write_With(dir + "/one.png", pictureFormat::png, View(picture, 1), tags, 1);
    // Two and three workers are fewer than the four pieces, seven and sixteen are more. Each file
    // must equal the one written by a single worker, byte for byte.
    for (int workers : {2, 3, 7, 16}) {
        const std::string path = dir + "/w" + std::to_string(workers) + ".png";
        EXPECT_EQ(Write_With(path, pictureFormat::png, View(picture, 1), tags, workers), one) << workers;
    }
    const pngRead read = Read_PNG(dir + "/one.png");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.values, picture.values);
    // Four image data chunks, one a piece.
    std::size_t chunks = 0;
    // Counts the chunk's name in the raw bytes, each search starting one byte behind the last
    // find.
    for (std::size_t at = one.find("IDAT"); at != std::string::npos; at = one.find("IDAT", at + 1))
        ++chunks;
    EXPECT_EQ(chunks, 4u);
}

TEST(Ppm16Writer, HeaderAndValuesMostSignificantFirst)
{
    const std::string dir = Make_Temp_Dir();
    const testPicture picture = Make_Picture(5, 3, 16, true);
    // One turn that keeps the sides and one that swaps them, so the header is seen to give the
    // turned size.
    for (int orientation : {1, 6}) {
        const std::string file =
            Write_With(dir + "/p.ppm", pictureFormat::ppm, View(picture, orientation), pictureTags{}, 1);
        const std::string header = orientation == 1 ? "P6\n5 3\n65535\n" : "P6\n3 5\n65535\n";
        ASSERT_EQ(file.substr(0, header.size()), header);
        const std::vector<uint16_t> expected = Turned_Values(picture, orientation);
        // 5 * 3 pixels make 45 values or 90 bytes; the exact size shows that nothing follows them.
        ASSERT_EQ(file.size(), header.size() + 2 * expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::size_t at = header.size() + 2 * i;
            // The bytes are put together by hand, high one first, so the check does not depend on
            // the machine's order.
            EXPECT_EQ(static_cast<unsigned char>(file[at]) << 8 | static_cast<unsigned char>(file[at + 1]),
                      expected[i]);
        }
    }
}

TEST(PictureTools, TiffinfoAndPngcheckAcceptTheFiles)
{
    const bool tiffinfo = Tool_Installed("tiffinfo"), pngcheck = Tool_Installed("pngcheck");
    // The test is skipped only when both tools are absent; with one of them installed, its half
    // still runs.
    if (!tiffinfo && !pngcheck)
        GTEST_SKIP() << "neither tiffinfo (libtiff-tools) nor pngcheck is installed";
    const std::string dir = Make_Temp_Dir();
    for (int bits : {8, 16}) {
        const testPicture tiffPicture = Make_Picture(33, 21, bits, false);
        const testPicture pngPicture = Make_Picture(33, 1900, bits, true);
        const std::string tif = dir + "/t" + std::to_string(bits) + ".tif";
        const std::string png = dir + "/t" + std::to_string(bits) + ".png";
        Write_With(tif, pictureFormat::tiff, View(tiffPicture, 1), Some_Tags(1), 2);
        Write_With(png, pictureFormat::png, View(pngPicture, 1), Some_Tags(1), 2);
        if (tiffinfo) {
            const processResult run = Run_Process("/bin/sh", {"-c", "tiffinfo -D '" + tif + "'"});
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            // libtiff's warnings go to standard error and need not change the exit status, so the
            // text must be empty as well. The -D makes tiffinfo read the pixel data and not just
            // the tags.
            EXPECT_EQ(run.err, "") << "tiffinfo warned";
        }
        if (pngcheck) {
            const processResult run = Run_Process("/bin/sh", {"-c", "pngcheck '" + png + "'"});
            EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
            // The verdict must open the output, so a message printed before it also counts as a
            // failure.
            EXPECT_EQ(run.out.rfind("OK: ", 0), 0u) << run.out;
        }
    }
}

}  // namespace
