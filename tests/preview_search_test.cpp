/*
 * Builds NEF files in memory, searches them for previews and compares kind, size and order with
 * expected lists, and in several tests the bytes as well. Most tests start from one fixture with
 * three valid previews and change a single thing, so a difference in the result points to that
 * change. The JPEG size reader is tested first, on its own, because the sizes reported for JPEGs
 * rest on the frame header. The last tests turn to damaged files, looping links and an overlong
 * chain, where the search must end and keep what is still good.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nef/preview_search.h"
#include "tests/support/preview_nef.h"
#include "tiff/tifftags.h"

// Which previews a file holds, their sizes, and which is the largest:
// files from the preview writer with a thumbnail in the first directory,
// a JPEG in the first sub-directory and one in the maker note.

namespace {

// Kind and size alone, without the byte ranges, so that expected results can be written as short
// literals.
struct found {
    previewKind kind;
    uint32_t width;
    uint32_t height;
};

// EXPECT_EQ on vectors of found needs this comparison of elements.
bool operator==(const found& a, const found& b)
{
    return a.kind == b.kind && a.width == b.width && a.height == b.height;
}

// Lets a failed comparison print entries such as "jpeg 64x48" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const found& f)
{
    return out << (f.kind == previewKind::jpeg ? "jpeg " : "rgb ") << f.width << "x" << f.height;
}

// Keeps the order of the search, so comparing with an expected list checks the order too.
std::vector<found> Sizes(const std::vector<preview>& previews)
{
    std::vector<found> sizes;
    for (const preview& p : previews)
        sizes.push_back({p.kind, p.width, p.height});
    return sizes;
}

// The stream is gone when this returns. Callers therefore apply a preview's ranges to the file's
// string, not to the stream.
std::vector<preview> Previews_Of(const std::string& bytes)
{
    std::istringstream input(bytes);
    return Find_Previews(input);
}

// The bytes a preview stands for, gathered from its ranges.
std::string Bytes_Of_Preview(const std::string& file, const preview& p)
{
    // Ranges are joined in the order stored, so strips listed in the wrong order show up as
    // different bytes. A range starting past the end makes substr throw, and one running past it
    // gives a shorter string.
    std::string bytes;
    for (const byteRange& range : p.ranges)
        bytes += file.substr(range.position, range.length);
    return bytes;
}

const found thumb{previewKind::rgb, 16, 12};

// The thumbnail stays at 192 pixels while the caller sizes the two JPEGs, which can thus be made
// smaller than, equal to or larger than it.
previewNefFixture Three_Places(uint16_t subWidth, uint16_t subHeight, uint16_t noteWidth, uint16_t noteHeight)
{
    previewNefFixture fixture;
    fixture.thumbnailWidth = 16;
    fixture.thumbnailHeight = 12;
    fixture.subJpeg = Tiny_Jpeg(subWidth, subHeight);
    fixture.noteJpeg = Tiny_Jpeg(noteWidth, noteHeight);
    return fixture;
}

TEST(JpegSize, TheFrameHeaderAfterOtherSegments)
{
    const std::string jpeg = Tiny_Jpeg(640, 424);
    // Three foreign bytes come first and the start is given as 3, so a reader that counts from the
    // beginning of the stream fails.
    std::istringstream input("xyz" + jpeg);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(Jpeg_Size(input, 3, jpeg.size(), width, height));
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 424u);
}

// The offsets used for the damage depend on the exact segment lengths of Tiny_Jpeg, so the
// assertion on bytes 89 and 90 stops the test if that layout changes.
TEST(JpegSize, BrokenJpegsGiveNoSize)
{
    const std::string good = Tiny_Jpeg(64, 48);
    // The SOF0 header begins after SOI (2), APP0 (18) and DQT (69): at 89.
    ASSERT_EQ(good.substr(89, 2), std::string("\xff\xc0", 2));
    struct damage {
        const char* name;
        std::string bytes;
        uint64_t length;
    };
    std::string noStart = good;
    // Turns the start marker ff d8 into ff d9.
    noStart[1] = '\xd9';
    std::string zeroHeight = good;
    // In a frame header two marker bytes, two length bytes and one precision byte come before the
    // height, so its two bytes are at 94 and 95.
    zeroHeight[89 + 5] = 0;
    zeroHeight[89 + 6] = 0;
    std::string brokenMarker = good;
    // SOI and APP0 take 2 + 18 bytes, which puts the next marker at 20.
    brokenMarker[20] = 0x12;  // where DQT's ff should be
    // The two cut cases keep all the bytes in the stream and shorten only the length passed, so
    // reading must stop at that length and not at the end of the stream. A length of 95 ends after
    // the first byte of the height.
    const std::vector<damage> cases = {
        {"no start marker", noStart, good.size()},
        {"a size of 0", zeroHeight, good.size()},
        {"a marker without its ff", brokenMarker, good.size()},
        {"cut before the frame header", good, 89},
        {"cut inside the frame header", good, 95},
        {"image data before any size", Bytes_Of({0xff, 0xd8, 0xff, 0xda, 0, 2, 0xff, 0xd9}), 8},
        {"too short for the start", Bytes_Of({0xff}), 1},
    };
    for (const damage& c : cases) {
        std::istringstream input(c.bytes);
        uint32_t width = 7, height = 7;
        EXPECT_FALSE(Jpeg_Size(input, 0, c.length, width, height)) << c.name;
    }
}

// In both byte orders of the file and of the maker note's own header.
TEST(FindPreviews, EveryPlaceInTheOrderSearched)
{
    // The low bit of orders picks the file's byte order and the next bit the maker note's: 1 is a
    // little-endian file with a big-endian note, 2 the reverse.
    for (int orders = 0; orders < 4; ++orders) {
        previewNefFixture fixture = Three_Places(64, 48, 32, 24);
        fixture.order = orders % 2 == 0 ? tiffOrder::MM : tiffOrder::II;
        fixture.noteOrder = orders / 2 == 0 ? tiffOrder::MM : tiffOrder::II;
        const std::string file = Build_Preview_NEF(fixture);
        const std::vector<preview> previews = Previews_Of(file);
        const std::vector<found> expected = {thumb, {previewKind::jpeg, 64, 48}, {previewKind::jpeg, 32, 24}};
        EXPECT_EQ(Sizes(previews), expected);
        // Guards the indexing below: the EXPECT_EQ above does not stop the test when the count is
        // wrong.
        ASSERT_EQ(previews.size(), 3u);
        EXPECT_EQ(Bytes_Of_Preview(file, previews[0]), Thumbnail_Bytes(16, 12));
        EXPECT_EQ(Bytes_Of_Preview(file, previews[1]), Tiny_Jpeg(64, 48));
        EXPECT_EQ(Bytes_Of_Preview(file, previews[2]), Tiny_Jpeg(32, 24));
    }
}

// Size means width times height, not the longer side: 200 x 1 is only 200 pixels and loses to 15 x
// 14 with 210. On equal counts, such as 40 x 30 and 30 x 40, the one found earlier wins.
TEST(FindPreviews, TheLargestIsTheOneOfMostPixelsAndTheFirstOnATie)
{
    struct order {
        const char* name;
        uint16_t subWidth, subHeight, noteWidth, noteHeight;
        size_t largest;  // index in search order: thumbnail, sub-directory, maker note
    };
    const std::vector<order> cases = {
        {"sub-directory largest", 64, 48, 32, 24, 1},
        {"maker note largest", 20, 10, 40, 30, 2},
        {"thumbnail largest", 8, 6, 10, 8, 0},
        {"sub-directory and maker note tie", 40, 30, 30, 40, 1},
        {"all three tie: the thumbnail first", 16, 12, 12, 16, 0},
        {"more pixels though narrower", 200, 1, 15, 14, 2},
    };
    for (const order& c : cases) {
        const std::vector<preview> previews =
            Previews_Of(Build_Preview_NEF(Three_Places(c.subWidth, c.subHeight, c.noteWidth, c.noteHeight)));
        ASSERT_EQ(previews.size(), 3u) << c.name;
        // Compares addresses, not contents: the result points into the vector passed in, so that
        // vector has to outlive it.
        EXPECT_EQ(Largest_Preview(previews), &previews[c.largest]) << c.name;
    }
    EXPECT_EQ(Largest_Preview({}), nullptr);
}

TEST(FindPreviews, TheFrameHeaderIsTheTruthWhereTheDirectorySaysOtherwise)
{
    previewNefFixture fixture = Three_Places(20, 10, 30, 20);
    // If these entries were believed, the sub-directory would win with 54 million pixels. Its
    // frame header says 20 x 10, or 200 pixels, so the maker note's 600 win.
    fixture.subJpegEntries = {Entry(tiffTag::ImageWidth, tiffType::LONG, {9000}),
                              Entry(tiffTag::ImageLength, tiffType::LONG, {6000})};
    const std::vector<preview> previews = Previews_Of(Build_Preview_NEF(fixture));
    ASSERT_EQ(previews.size(), 3u);
    EXPECT_EQ(Sizes(previews)[1], (found{previewKind::jpeg, 20, 10}));
    EXPECT_EQ(Largest_Preview(previews), &previews[2]);
}

TEST(FindPreviews, JpegStripsLyingBackToBackAreJoined)
{
    previewNefFixture fixture;
    fixture.subJpeg = Tiny_Jpeg(48, 32);
    // The same JPEG is stored as strips instead of under the JPEG offset and length tags. It must
    // come out as one preview whose bytes are the complete JPEG.
    fixture.subJpegAsStrips = true;
    const std::string file = Build_Preview_NEF(fixture);
    const std::vector<preview> previews = Previews_Of(file);
    ASSERT_EQ(Sizes(previews), (std::vector<found>{{previewKind::jpeg, 48, 32}}));
    EXPECT_EQ(Bytes_Of_Preview(file, previews[0]), Tiny_Jpeg(48, 32));
}

TEST(FindPreviews, AThumbnailInSeveralStripsIsGatheredInOrder)
{
    previewNefFixture fixture;
    fixture.thumbnailWidth = 10;
    fixture.thumbnailHeight = 7;
    // Seven rows do not divide evenly into three strips, so the strips cannot all be the same
    // size.
    fixture.thumbnailStrips = 3;
    const std::string file = Build_Preview_NEF(fixture);
    const std::vector<preview> previews = Previews_Of(file);
    ASSERT_EQ(Sizes(previews), (std::vector<found>{{previewKind::rgb, 10, 7}}));
    EXPECT_EQ(Bytes_Of_Preview(file, previews[0]), Thumbnail_Bytes(10, 7));
}

// Each damaged candidate is passed over, and the others are still found.
TEST(FindPreviews, DamagedCandidatesArePassedOver)
{
    // Far beyond the end of these small files, yet still positive as a signed 32-bit number, so
    // the refusal does not hinge on the sign.
    const uint32_t farAway = 0x7ffffff0;
    struct damage {
        const char* name;
        previewNefFixture fixture;
        std::vector<found> expected;
    };
    std::vector<damage> cases;
    const found sub{previewKind::jpeg, 64, 48}, note{previewKind::jpeg, 32, 24};
    // Starts each case from a fresh fixture with three valid previews and applies one change, so
    // the missing entry is due to that change alone. The parameter is auto because each lambda
    // passed in has a type of its own.
    auto add = [&](const char* name, const std::vector<found>& expected, auto change) {
        previewNefFixture fixture = Three_Places(64, 48, 32, 24);
        change(fixture);
        cases.push_back({name, fixture, expected});
    };
    // Only the offset is replaced; the length entry stays correct. The next case does the
    // opposite.
    add("sub-directory JPEG outside the file", {thumb, note}, [&](previewNefFixture& f) {
        f.subJpegEntries = {Entry(tiffTag::JPEGInterchangeFormat, tiffType::LONG, {farAway})};
    });
    add("sub-directory JPEG longer than the file", {thumb, note}, [&](previewNefFixture& f) {
        f.subJpegEntries = {Entry(tiffTag::JPEGInterchangeFormatLength, tiffType::LONG, {farAway})};
    });
    // Offset and length add up to 0x1fffffffe, which does not fit in 32 bits.
    add("sub-directory JPEG of an offset that overflows", {thumb, note}, [&](previewNefFixture& f) {
        f.subJpegEntries = {Entry(tiffTag::JPEGInterchangeFormat, tiffType::LONG, {0xffffffff}),
                            Entry(tiffTag::JPEGInterchangeFormatLength, tiffType::LONG, {0xffffffff})};
    });
    add("sub-directory JPEG not beginning ff d8", {thumb, note}, [&](previewNefFixture& f) { f.subJpeg[0] = 'X'; });
    // The JPEG data is intact here. It is passed over because its directory describes
    // colour-filter data and not a viewable picture.
    add("a colour-filter directory, JPEG-compressed", {thumb, note}, [&](previewNefFixture& f) {
        f.subJpegEntries = {Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {32803})};
    });
    add("maker-note JPEG outside the file", {thumb, sub}, [&](previewNefFixture& f) {
        f.notePreviewEntries = {Entry(tiffTag::JPEGInterchangeFormat, tiffType::LONG, {farAway})};
    });
    add("maker-note JPEG not beginning ff d8", {thumb, sub}, [&](previewNefFixture& f) { f.noteJpeg[1] = '\0'; });
    // The first 40 bytes hold SOI and APP0, 20 bytes together, and part of DQT. The frame header
    // at 89 is out of reach, although the data begins correctly.
    add("maker-note JPEG cut before its size", {thumb, sub}, [&](previewNefFixture& f) {
        f.notePreviewEntries = {Entry(tiffTag::JPEGInterchangeFormatLength, tiffType::LONG, {40})};
    });
    // 16 x 12 pixels of three bytes need 576 bytes, and the entry declares 575: one missing byte
    // is enough to refuse the thumbnail.
    add("thumbnail strips shorter than its size", {sub, note}, [&](previewNefFixture& f) {
        f.thumbnailEntries = {Entry(tiffTag::StripByteCounts, tiffType::LONG, {16 * 12 * 3 - 1})};
    });
    add("thumbnail strip outside the file", {sub, note},
        [&](previewNefFixture& f) { f.thumbnailEntries = {Entry(tiffTag::StripOffsets, tiffType::LONG, {farAway})}; });
    add("thumbnail of 16-bit samples", {sub, note}, [&](previewNefFixture& f) {
        f.thumbnailEntries = {Entry(tiffTag::BitsPerSample, tiffType::SHORT, {16, 16, 16})};
    });
    // In 32-bit arithmetic width times height times 3 would wrap round to just 3 bytes, which the
    // 576 bytes of strips would cover. The byte count has to be worked out without such wrapping.
    add("thumbnail of a huge declared size", {sub, note}, [&](previewNefFixture& f) {
        f.thumbnailEntries = {Entry(tiffTag::ImageWidth, tiffType::LONG, {0xffffffff}),
                              Entry(tiffTag::ImageLength, tiffType::LONG, {0xffffffff})};
    });
    add("thumbnail compressed", {sub, note},
        [&](previewNefFixture& f) { f.thumbnailEntries = {Entry(tiffTag::Compression, tiffType::SHORT, {5})}; });
    // Planes store all the red samples before the green ones, whereas the thumbnails expected here
    // have the three samples of each pixel side by side.
    add("thumbnail in planes", {sub, note}, [&](previewNefFixture& f) {
        f.thumbnailEntries = {Entry(tiffTag::PlanarConfiguration, tiffType::SHORT, {2})};
    });
    for (const damage& c : cases)
        EXPECT_EQ(Sizes(Previews_Of(Build_Preview_NEF(c.fixture))), c.expected) << c.name;

    // SubIFDs naming directories outside the file, or cut in it, before the JPEG's.
    previewNefBuild build = Make_Preview_NEF(Three_Places(64, 48, 32, 24));
    // This build only measures the file, to place an offset close to its end. The builder is then
    // changed and builds again below.
    const std::string whole = build.nef.Build();
    // tiffValue::Directory stands for the place of a directory, which is known only once the file
    // is laid out, and can be mixed with the plain offsets before it.
    build.nef.tiff.Set_Entry(
        build.nef.firstDirectory,
        Entry(tiffTag::SubIFDs, tiffType::LONG,
              {farAway, static_cast<int64_t>(whole.size() - 3), tiffValue::Directory(build.subJpegDirectory)}));
    // Two unusable offsets do not end the list: the third is still followed, and the order of the
    // results is the usual one.
    EXPECT_EQ(Sizes(Previews_Of(build.nef.Build())), (std::vector<found>{thumb, sub, note}));
}

TEST(FindPreviews, AFileWithoutPreviewsOrNoTiffGivesNone)
{
    EXPECT_TRUE(Previews_Of(Build_Preview_NEF(previewNefFixture())).empty());
    EXPECT_TRUE(Previews_Of("").empty());
    EXPECT_TRUE(Previews_Of("not a TIFF file at all").empty());
    // A correct little-endian header whose first directory would be at 0x7fffffff, in a file of
    // only eight bytes.
    EXPECT_TRUE(Previews_Of(Bytes_Of({'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f})).empty());
}

// Directories that link to each other are each read once, and the walk
// ends however the links loop.
TEST(FindPreviews, LoopingDirectoriesAreReadOnce)
{
    previewNefFixture fixture = Three_Places(64, 48, 32, 24);
    previewNefBuild build = Make_Preview_NEF(fixture);
    tiffBuilder& tiff = build.nef.tiff;
    // The first directory's chain loops to itself, the JPEG's directory to
    // the first, and the JPEG's directory lists the first as its SubIFD.
    tiff.Set_Next(build.nef.firstDirectory, tiffValue::Directory(build.nef.firstDirectory));
    // The links now form loops of one and of two directories, through both the next-directory
    // links and SubIFDs, so remembering the visited places along one kind of link is not enough.
    tiff.Set_Next(build.subJpegDirectory, tiffValue::Directory(build.nef.firstDirectory));
    tiff.Set_Entry(
        build.subJpegDirectory,
        Entry(tiffTag::SubIFDs, tiffType::LONG,
              {tiffValue::Directory(build.nef.firstDirectory), tiffValue::Directory(build.subJpegDirectory)}));
    // The same three entries as without loops: a second reading of the first directory would list
    // its thumbnail again.
    const std::vector<found> expected = {thumb, {previewKind::jpeg, 64, 48}, {previewKind::jpeg, 32, 24}};
    EXPECT_EQ(Sizes(Previews_Of(build.nef.Build())), expected);
}

// No directory here is visited twice, so remembering visited places cannot end the walk early;
// only the limit can.
TEST(FindPreviews, ALongChainEndsAtTheLimit)
{
    // A chain of more directories than are read, each with a thumbnail.
    tiffBuilder tiff(tiffOrder::II);
    // One pixel of three bytes, shared by all the directories: different directories may point to
    // the same data and each still counts as a preview.
    const int pixels = tiff.Add_Blob(Thumbnail_Bytes(1, 1));
    std::vector<int> directories;
    for (int i = 0; i < mostDirectories + 10; ++i) {
        const int directory = tiff.Add_Directory();
        // The entries follow in ascending order of tag number, as TIFF requires. Compression and
        // PlanarConfiguration are left out, so the search has to accept a thumbnail that relies on
        // their default values.
        tiff.Add_Entry(directory, Entry(tiffTag::ImageWidth, tiffType::LONG, {1}));
        tiff.Add_Entry(directory, Entry(tiffTag::ImageLength, tiffType::LONG, {1}));
        tiff.Add_Entry(directory, Entry(tiffTag::BitsPerSample, tiffType::SHORT, {8, 8, 8}));
        tiff.Add_Entry(directory, Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {2}));
        tiff.Add_Entry(directory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(pixels)}));
        tiff.Add_Entry(directory, Entry(tiffTag::SamplesPerPixel, tiffType::SHORT, {3}));
        tiff.Add_Entry(directory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {3}));
        // Links the previous directory to this one; the first has no predecessor to link from.
        if (!directories.empty())
            tiff.Set_Next(directories.back(), tiffValue::Directory(directory));
        directories.push_back(directory);
    }
    // Exactly the limit, not zero: the ten directories beyond it are ignored, and the previews
    // found before it are kept.
    EXPECT_EQ(Previews_Of(tiff.Build()).size(), static_cast<size_t>(mostDirectories));
}

}  // namespace
