/*
 * Grows a plain raw NEF into one that also carries a thumbnail, a sub-directory JPEG, a maker note
 * with its own preview, and EXIF facts. The raw file is made first, and everything else is added
 * to the same open builder, so directory numbers from the first step are used throughout.
 * Overrides from the fixture are applied after the regular entries of their place, which is how a
 * test makes one entry wrong and keeps the others. The result stays editable until it is built
 * into bytes.
 */
#include "tests/support/preview_nef.h"

#include "tests/support/maker_note_writer.h"
#include "tiff/tifftags.h"

const char* const fixtureDateTime = "2026:12:24 10:11:12";

namespace {

// A tag of no meaning that holds the maker note's JPEG bytes right after
// its preview directory.
const uint16_t tagJpegBytes = 0x0210;

// A JPEG segment's length counts its own two bytes but not the marker, and is stored high byte
// first. A 14-byte body gives 16, so the segment begins ff, marker, 00, 10. The length has 16
// bits, so a body can have at most 65533 bytes.
std::string Segment(uint8_t marker, const std::string& body)
{
    const size_t length = body.size() + 2;
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xff)} +
        body;
}

// Entries go in one by one, so if a list names a tag twice, the later one stays.
void Set_All(tiffBuilder& tiff, int directory, const std::vector<tiffEntryPlan>& entries)
{
    for (const tiffEntryPlan& entry : entries)
        tiff.Set_Entry(directory, entry);
}

}  // namespace

std::string Tiny_Jpeg(uint16_t width, uint16_t height)
{
    std::string jpeg = Bytes_Of({0xff, 0xd8});
    // The explicit count of 14 is needed because the text holds zero bytes, at which a plain C
    // string would end.
    jpeg += Segment(0xe0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    // One byte for precision and table number, then 64 steps of 1: a body of 65 bytes.
    jpeg += Segment(0xdb, std::string(1, '\0') + std::string(64, '\x01'));
    // The frame header puts height before width, each high byte first: a width of 640 is stored as
    // 02 80. Readers that look for the size find it here.
    const std::string frame =
        Bytes_Of({8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
    jpeg += Segment(0xc0, frame);
    jpeg += Segment(0xc4, Bytes_Of({0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    jpeg += Segment(0xda, Bytes_Of({3, 1, 0, 2, 0, 3, 0, 0, 63, 0}));
    jpeg += Bytes_Of({0x12, 0x34, 0xff, 0x00, 0x56});  // coded data, with a stuffed ff
    jpeg += Bytes_Of({0xff, 0xd9});
    return jpeg;
}

std::string Thumbnail_Bytes(uint32_t width, uint32_t height)
{
    std::string bytes(size_t{width} * height * 3, '\0');
    // As 37 is odd, any 256 bytes in a row are all different, so a read that starts at the wrong
    // byte shows up in a comparison. Byte 7, for instance, is 270 & 0xff = 14.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((37 * i + 11) & 0xff);
    return bytes;
}

previewNefBuild Make_Preview_NEF(const previewNefFixture& fixture)
{
    nefFixture raw = Pattern_Fixture(fixture.rawWidth, fixture.rawHeight, fixture.order);
    raw.model = fixture.model;
    if (fixture.orientation != 0)
        raw.firstEntries.push_back(Entry(tiffTag::Orientation, tiffType::SHORT, {fixture.orientation}));
    previewNefBuild build;
    build.nef = Make_NEF(raw);
    // A reference, so that everything added below lands in the build that is returned.
    tiffBuilder& tiff = build.nef.tiff;
    const int first = build.nef.firstDirectory;

    if (fixture.thumbnailWidth != 0) {
        const std::string bytes = fixture.thumbnailBytes.empty()
            ? Thumbnail_Bytes(fixture.thumbnailWidth, fixture.thumbnailHeight)
            : fixture.thumbnailBytes;
        std::vector<tiffValue> offsets, counts;
        const size_t strips = fixture.thumbnailStrips;
        for (size_t strip = 0; strip < strips; ++strip) {
            // Each strip starts where the previous one ends, so no byte is lost or repeated when
            // the division leaves a remainder: 10 bytes in 3 strips are cut at 3 and 6, giving 3,
            // 3 and 4 bytes.
            const size_t from = bytes.size() * strip / strips, to = bytes.size() * (strip + 1) / strips;
            offsets.push_back(tiffValue::Blob(tiff.Add_Blob(bytes.substr(from, to - from))));
            counts.push_back(static_cast<int64_t>(to - from));
        }
        Set_All(tiff, first,
                {Entry(tiffTag::ImageWidth, tiffType::LONG, {fixture.thumbnailWidth}),
                 Entry(tiffTag::ImageLength, tiffType::LONG, {fixture.thumbnailHeight}),
                 Entry(tiffTag::BitsPerSample, tiffType::SHORT, {8, 8, 8}),
                 Entry(tiffTag::Compression, tiffType::SHORT, {1}),
                 Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {2}),
                 Entry(tiffTag::StripOffsets, tiffType::LONG, offsets),
                 Entry(tiffTag::SamplesPerPixel, tiffType::SHORT, {3}),
                 Entry(tiffTag::StripByteCounts, tiffType::LONG, counts)});
        // Must follow the regular entries, or those would replace the fixture's.
        Set_All(tiff, first, fixture.thumbnailEntries);
    }

    std::vector<tiffValue> subIFDs;
    if (!fixture.subJpeg.empty()) {
        build.subJpegDirectory = tiff.Add_Directory();
        const int directory = build.subJpegDirectory;
        tiff.Add_Entry(directory, Entry(tiffTag::NewSubfileType, tiffType::LONG, {1}));
        tiff.Add_Entry(directory, Entry(tiffTag::Compression, tiffType::SHORT, {6}));
        const int64_t length = static_cast<int64_t>(fixture.subJpeg.size());
        if (fixture.subJpegAsStrips) {
            // Two strips, the second starting where the first ends.
            const int blob = tiff.Add_Blob(fixture.subJpeg);
            // An odd length leaves its extra byte to the second strip: 7 bytes become 3 and 4.
            // Both offsets point into one blob, which keeps the strips adjacent.
            const int64_t half = length / 2;
            tiff.Add_Entry(
                directory,
                Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(blob), tiffValue::Blob(blob, half)}));
            tiff.Add_Entry(directory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {half, length - half}));
        } else {
            const int blob = tiff.Add_Blob(fixture.subJpeg);
            tiff.Add_Entry(directory, Entry(tiffTag::JPEGInterchangeFormat, tiffType::LONG, {tiffValue::Blob(blob)}));
            tiff.Add_Entry(directory, Entry(tiffTag::JPEGInterchangeFormatLength, tiffType::LONG, {length}));
        }
        Set_All(tiff, directory, fixture.subJpegEntries);
        subIFDs.push_back(tiffValue::Directory(directory));
    }
    // The raw directory always comes last, after the JPEG's if there is one. The list then
    // replaces the SubIFDs entry that Make_NEF wrote.
    subIFDs.push_back(tiffValue::Directory(build.nef.rawDirectory));
    tiff.Set_Entry(first, Entry(tiffTag::SubIFDs, tiffType::LONG, subIFDs));

    makerNoteFixture note;
    note.order = fixture.noteOrder;
    // One empty directory to begin with, so that index 0 exists even when neither levels nor a
    // preview are wanted.
    note.directories = {{}};
    if (fixture.levels) {
        // The gains are fractions of 256: 512 / 256 = 2 and 320 / 256 = 1.25.
        note.directories[0].push_back(White_Balance_Entry(512, 256, 320, 256));
        note.directories[0].push_back(Black_Level_Entry(400, 404, 408, 412));
    }
    if (!fixture.noteJpeg.empty()) {
        // The preview directory (the maker note's second), its JPEG right
        // after its four entries: at its offset + 2 + 4 x 12 + 4.
        note.directories[0].push_back(Entry(notePreviewTag, tiffType::LONG, {tiffValue::Directory(1)}));
        // The JPEG offset of 54 (2 for the entry count, 48 for the entries, 4 for the link to the
        // next directory) holds only for four entries. A fifth would push the data to 66, and the
        // sum would have to change with it.
        std::vector<tiffEntryPlan> preview = {
            Entry(tiffTag::Compression, tiffType::SHORT, {6}),
            Entry(tiffTag::JPEGInterchangeFormat, tiffType::LONG, {tiffValue::Directory(1, 2 + 4 * 12 + 4)}),
            Entry(tiffTag::JPEGInterchangeFormatLength, tiffType::LONG,
                  {static_cast<int64_t>(fixture.noteJpeg.size())}),
            Entry_Bytes(tagJpegBytes, tiffType::UNDEFINED, static_cast<uint32_t>(fixture.noteJpeg.size()),
                        fixture.noteJpeg)};
        // Only tags already in the list are replaced; an entry with another tag is dropped, so the
        // count of four and the offset stay right.
        for (const tiffEntryPlan& entry : fixture.notePreviewEntries)
            for (tiffEntryPlan& present : preview)
                if (present.tag == entry.tag)
                    present = entry;
        note.directories.push_back(preview);
    }
    // The maker note hangs in the EXIF directory, whose number comes back here, so the note has to
    // be complete before the camera facts can be added beside it.
    build.exifDirectory = Add_Maker_Note(tiff, first, note);
    // Rationals are a numerator and a denominator: 56 / 10 is f/5.6.
    tiff.Add_Entry(build.exifDirectory, Entry(tiffTag::FNumber, tiffType::RATIONAL, {56, 10}));
    tiff.Add_Entry(build.exifDirectory, Entry(tiffTag::ISOSpeedRatings, tiffType::SHORT, {400}));
    tiff.Add_Entry(build.exifDirectory, Entry_Ascii(tiffTag::DateTimeOriginal, fixtureDateTime));
    tiff.Add_Entry(build.exifDirectory, Entry(tiffTag::FocalLength, tiffType::RATIONAL, {50, 1}));
    return build;
}

std::string Build_Preview_NEF(const previewNefFixture& fixture) { return Make_Preview_NEF(fixture).nef.Build(); }
