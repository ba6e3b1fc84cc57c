// The tag map: keys ordered by tag then type, the later entry winning,
// copies independent of their directory.

#include "nef/nefdata.h"
#include "tests/support/open_tiff.h"
#include "tests/support/tiff_builder.h"
#include "tiff/tifffile.h"
#include "tiff/tifftags.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// A missing key and a null value both come back as an empty vector, so a test that has to tell
// them apart checks the map's size as well.
std::vector<uint32_t> Values_At(const tagMap& map, uint32_t tag, uint16_t type)
{
    auto found = map.find(idpair{tag, type});
    if (found == map.end() || found->second == nullptr)
        return {};
    return found->second->Get_UVALUES();
}

TEST(idpairTest, OrderIsTagThenType)
{
    EXPECT_TRUE((idpair{1, 9} < idpair{2, 1}));
    EXPECT_FALSE((idpair{2, 1} < idpair{1, 9}));
    EXPECT_TRUE((idpair{5, 3} < idpair{5, 4}));
    // A key is not less than itself; the map relies on this strict order to see two equal keys as
    // one.
    EXPECT_FALSE((idpair{5, 4} < idpair{5, 4}));
    // 65536 needs more than 16 bits: a tag cut to 16 bits would become 0 and sort first.
    EXPECT_TRUE((idpair{65535, 65535} < idpair{65536, 0}));
    // Read as signed, 0x80000000 would be negative and come before 0x7FFFFFFF, so tags have to
    // compare unsigned.
    EXPECT_TRUE((idpair{0x7FFFFFFF, 0} < idpair{0x80000000u, 0}));
    EXPECT_TRUE((idpair{5, 4} == idpair{5, 4}));
    EXPECT_FALSE((idpair{5, 4} == idpair{5, 3}));
}

TEST(tagMapTest, EmptyDirectoryAddsNothing)
{
    openTiff tiff(One_Directory({}));
    tagMap map;
    Process_IFD(tiff.file.Get_IFD(), map);
    Process_IFD(tiff.file.Get_IFD(0, 0), map);
    EXPECT_TRUE(map.empty());
}

TEST(tagMapTest, SameTagAndTypeKeepsTheLaterEntry)
{
    openTiff tiff(One_Directory(
        {Entry(tiffTag::StripOffsets, tiffType::LONG, {1}), Entry(tiffTag::StripOffsets, tiffType::LONG, {2})}));
    tagMap map;
    Process_IFD(tiff.file.Get_IFD(), map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(Values_At(map, tiffTag::StripOffsets, tiffType::LONG), std::vector<uint32_t>{2});
    // Adding the directory again replaces the copies again.
    Process_IFD(tiff.file.Get_IFD(), map);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(Values_At(map, tiffTag::StripOffsets, tiffType::LONG), std::vector<uint32_t>{2});
    // The map's values are raw pointers to copies it owns, so they have to be released by hand
    // before the map goes out of scope.
    Clear_Tag_Map(map);
}

TEST(tagMapTest, SameTagWithTwoTypesGivesTwoKeys)
{
    openTiff tiff(One_Directory(
        {Entry(tiffTag::ImageWidth, tiffType::SHORT, {640}), Entry(tiffTag::ImageWidth, tiffType::LONG, {70000})}));
    tagMap map;
    Process_IFD(tiff.file.Get_IFD(), map);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(Values_At(map, tiffTag::ImageWidth, tiffType::SHORT), std::vector<uint32_t>{640});
    EXPECT_EQ(Values_At(map, tiffTag::ImageWidth, tiffType::LONG), std::vector<uint32_t>{70000});
    EXPECT_EQ(map.count(idpair{tiffTag::ImageWidth, tiffType::BYTE}), 0u);
    Clear_Tag_Map(map);
}

TEST(tagMapTest, KeysComeOutByTagThenType)
{
    // The entries stand out of order in both tag and type, so sorted keys can only come from the
    // map's ordering.
    openTiff tiff(One_Directory({Entry(300, tiffType::LONG, {1}), Entry(300, tiffType::SHORT, {1}),
                                 Entry(65535, tiffType::BYTE, {1}), Entry(1, tiffType::SLONG, {1}),
                                 Entry(300, tiffType::BYTE, {1})}));
    tagMap map;
    Process_IFD(tiff.file.Get_IFD(), map);
    // The same directory again, its tags raised by a tag base.
    Process_IFD(tiff.file.Get_IFD(8, 65536), map);
    std::vector<std::pair<uint32_t, uint16_t>> keys;
    for (const auto& item : map)
        keys.emplace_back(item.first.tag, item.first.type);
    // The tag base 65536 turns 1 into 65537, 300 into 65836 and 65535 into 131071. The raised tags
    // all lie above the plain ones, so five entries give ten keys and the second pass replaces
    // none.
    std::vector<std::pair<uint32_t, uint16_t>> expected{{1, 9},     {300, 1},   {300, 3},   {300, 4},   {65535, 1},
                                                        {65537, 9}, {65836, 1}, {65836, 3}, {65836, 4}, {131071, 1}};
    EXPECT_EQ(keys, expected);
    Clear_Tag_Map(map);
}

TEST(tagMapTest, CopiesOutliveTheirDirectory)
{
    // Three LONGs take 12 bytes, more than the four bytes of a TIFF entry's value field, so the
    // values lie elsewhere in the file, in its big-endian order.
    openTiff tiff(One_Directory({Entry(tiffTag::StripOffsets, tiffType::LONG, {10, 20, 30})}, tiffOrder::MM));
    tagMap map;
    {
        // The inner scope destroys the directory before the values are read; a map pointing into
        // it would be left dangling.
        IFD directory = tiff.file.Get_IFD();
        Process_IFD(directory, map);
        EXPECT_NE(map.begin()->second, &directory[0]);
    }
    EXPECT_EQ(Values_At(map, tiffTag::StripOffsets, tiffType::LONG), (std::vector<uint32_t>{10, 20, 30}));
    const IFDEntry& copy = *map.begin()->second;
    // The copy refers to the same file object, not to one of its own, so tiff has to stay alive
    // while the copy uses it.
    EXPECT_EQ(copy.file, &tiff.file);
    EXPECT_EQ(copy.count, 3u);
    Clear_Tag_Map(map);
}

// Clearing leaves no key behind, whether the map was empty, held only
// null values or held copies, and clearing twice is harmless; the map
// then takes a directory's entries as a new one would.
TEST(tagMapTest, ClearEmptiesAnyMap)
{
    openTiff tiff(One_Directory({Entry(1, tiffType::SHORT, {1}), Entry(2, tiffType::LONG, {2})}));
    for (int filling = 0; filling < 3; ++filling) {
        SCOPED_TRACE(filling);
        tagMap map;
        if (filling == 1) {
            map[idpair{7, tiffType::SHORT}] = nullptr;
            map[idpair{8, tiffType::LONG}] = nullptr;
        } else if (filling == 2) {
            Process_IFD(tiff.file.Get_IFD(), map);
        }
        Clear_Tag_Map(map);
        EXPECT_TRUE(map.empty());
        // Pointers left in the map by the first call would be deleted a second time here.
        Clear_Tag_Map(map);
        EXPECT_TRUE(map.empty());
        Process_IFD(tiff.file.Get_IFD(), map);
        ASSERT_EQ(map.size(), 2u);
        EXPECT_EQ(Values_At(map, 1, tiffType::SHORT), std::vector<uint32_t>{1});
        EXPECT_EQ(Values_At(map, 2, tiffType::LONG), std::vector<uint32_t>{2});
        Clear_Tag_Map(map);
    }
}

TEST(tagMapTest, ClearReleasesOnlyTheCopiesLeft)
{
    openTiff tiff(One_Directory(
        {Entry(1, tiffType::SHORT, {1}), Entry(2, tiffType::SHORT, {2}), Entry(3, tiffType::SHORT, {3})}));
    tagMap map;
    Process_IFD(tiff.file.Get_IFD(), map);
    // A user that released one copy itself leaves a null value behind.
    delete map[idpair{2, tiffType::SHORT}];
    // Without this null the clear would delete the released copy again.
    map[idpair{2, tiffType::SHORT}] = nullptr;
    // Key 9 had no copy at all, so the clear meets four keys but only two copies, those of 1 and
    // 3.
    map[idpair{9, tiffType::LONG}] = nullptr;
    EXPECT_TRUE(Values_At(map, 2, tiffType::SHORT).empty());
    Clear_Tag_Map(map);
    EXPECT_TRUE(map.empty());
    // And it can be filled again.
    Process_IFD(tiff.file.Get_IFD(), map);
    EXPECT_EQ(map.size(), 3u);
    Clear_Tag_Map(map);
}

}  // namespace
