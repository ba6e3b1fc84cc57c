/*
 * Writes small NEF files from a nefFixture. Encode_Samples packs the samples in the fixture's
 * layout, Strip_Bounds says where to cut the packed bytes, and Make_NEF stores each piece as a
 * blob and fills in the first, optional preview and raw directories around them. The result stays
 * open, so callers can change entries before Build turns it into bytes. Layout facts come from
 * Group_Of and Row_Slots, which must agree with what Encode_Samples emits.
 */
#include "tests/support/nef_writer.h"

#include <algorithm>

#include "tiff/tifftags.h"

namespace {

const uint32_t nikonCompression = 34713;

// The smallest run of whole bytes that holds whole samples. Slots count sample places, padding
// ones included. Strips are cut between groups, so no group is split over two strips.
struct layoutGroup {
    uint64_t bytes;
    uint64_t slots;
};

// The padded layout puts ten samples in 15 bytes and adds one zero byte. The default serves the
// packed 12-bit layouts, where two samples fill 3 bytes.
layoutGroup Group_Of(nefLayout layout)
{
    switch (layout) {
    case nefLayout::words14:
    case nefLayout::words12:
        return {2, 1};
    case nefLayout::padded12:
        return {16, 10};
    default:
        return {3, 2};
    }
}

// Padded rows are filled up to a multiple of ten: a width of 23 gives (23 + 9) / 10 * 10 = 30
// slots. Other layouts run on from row to row without a gap.
uint64_t Row_Slots(nefLayout layout, uint32_t width)
{
    return layout == nefLayout::padded12 ? (uint64_t{width} + 9) / 10 * 10 : width;
}

// Group boundaries (in the layout's groups) of the strips.
std::vector<uint64_t> Strip_Bounds(const nefFixture& fixture, uint64_t groups)
{
    const layoutGroup group = Group_Of(fixture.layout);
    std::vector<uint64_t> bounds{0};
    if (fixture.rowsPerStrip > 0) {
        // A row end inside a group is rounded down to the group's start. Packed 12-bit, 5 wide and
        // 4 high, with one row per strip, has 10 groups and bounds 0, 2, 5, 7, 10.
        uint64_t rowSlots = uint64_t{fixture.rowsPerStrip} * Row_Slots(fixture.layout, fixture.width);
        // The test for zero stops a width of 0 from looping without end, as the slot would not
        // advance.
        for (uint64_t slot = rowSlots; rowSlots > 0 && slot / group.slots < groups; slot += rowSlots)
            bounds.push_back(slot / group.slots);
    } else {
        uint64_t strips = std::max<uint32_t>(fixture.strips, 1);
        // Spreads the groups as evenly as whole numbers allow: 10 groups in 3 strips give bounds
        // 0, 3, 6, 10. With more strips than groups, some strips are empty.
        for (uint64_t s = 1; s < strips; ++s)
            bounds.push_back(groups * s / strips);
    }
    // The closing bound makes the list one longer than the number of strips, and the last strip
    // takes what remains.
    bounds.push_back(groups);
    return bounds;
}

void Put_Word(std::string& bytes, uint32_t word, bool bigEndian)
{
    char high = static_cast<char>((word >> 8) & 0xFF), low = static_cast<char>(word & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
}

}  // namespace

// Two samples go into three bytes, high bits first: 0xABC and 0xDEF become AB CD EF. Bits above
// the twelfth are dropped, and an odd last sample is paired with 0.
std::string Pack_12Bit(const std::vector<uint16_t>& samples)
{
    std::string bytes;
    bytes.reserve((samples.size() + 1) / 2 * 3);
    for (size_t i = 0; i < samples.size(); i += 2) {
        uint32_t first = samples[i] & 0xFFF;
        uint32_t second = i + 1 < samples.size() ? samples[i + 1] & 0xFFF : 0;
        bytes.push_back(static_cast<char>(first >> 4));
        bytes.push_back(static_cast<char>(((first & 15) << 4) | (second >> 8)));
        bytes.push_back(static_cast<char>(second & 0xFF));
    }
    return bytes;
}

std::string Encode_Samples(nefLayout layout, const std::vector<uint16_t>& samples, uint32_t width, tiffOrder order)
{
    std::string bytes;
    switch (layout) {
    case nefLayout::packed12:
        return Pack_12Bit(samples);
    case nefLayout::packed12le:
        for (size_t i = 0; i < samples.size(); i += 2) {
            uint32_t first = samples[i] & 0xFFF;
            uint32_t second = i + 1 < samples.size() ? samples[i + 1] & 0xFFF : 0;
            // 0xABC and 0xDEF combine to 0xDEFABC and are written as BC FA DE.
            uint32_t both = first | second << 12;  // 24 bits, least significant byte first
            for (int k = 0; k < 3; ++k)
                bytes.push_back(static_cast<char>((both >> (8 * k)) & 0xFF));
        }
        return bytes;
    case nefLayout::padded12: {
        uint64_t rowSlots = Row_Slots(layout, width);
        // Rounds up, so a short last row still gets a row of its own. A width of 0 gives no rows
        // and avoids the division.
        uint64_t rows = width == 0 ? 0 : (samples.size() + width - 1) / width;
        for (uint64_t r = 0; r < rows; ++r) {
            // Starts as zeros over the full slot count, so the padding places and any samples
            // lacking in the last row are 0. A multiple of ten slots packs to a multiple of 15
            // bytes, which the loop below relies on.
            std::vector<uint16_t> row(rowSlots, 0);
            for (uint64_t c = 0; c < width && r * width + c < samples.size(); ++c)
                row[c] = samples[r * width + c];
            std::string packed = Pack_12Bit(row);
            for (size_t g = 0; g < packed.size(); g += 15)
                bytes += packed.substr(g, 15) + std::string(1, '\0');
        }
        return bytes;
    }
    // Follows the file's byte order and writes all 16 bits as given, so a test can store values
    // above 14 bits.
    case nefLayout::words14:
        for (uint16_t sample : samples)
            Put_Word(bytes, sample, order == tiffOrder::MM);
        return bytes;
    // The sample sits in the top twelve bits, high byte first whatever the file's order: 0xABC is
    // written as AB C0.
    case nefLayout::words12:
        for (uint16_t sample : samples)
            Put_Word(bytes, uint32_t{sample & 0xFFFu} << 4, true);
        return bytes;
    }
    return bytes;
}

// Masking to 12 bits keeps the largest result at 4095 * 2 = 8190, well within int16_t.
std::vector<int16_t> Doubled(const std::vector<uint16_t>& samples)
{
    std::vector<int16_t> doubled(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        doubled[i] = static_cast<int16_t>((samples[i] & 0xFFF) * 2);
    return doubled;
}

// A xorshift generator in 32-bit unsigned arithmetic, so the same size and seed give the same
// samples on every platform. The added 1 matters for seed 0: a state of zero would stay zero. From
// state 1 the first step gives 0x42021, so the first sample is 0x021.
std::vector<uint16_t> Pattern_Samples(uint32_t width, uint32_t height, uint32_t seed)
{
    // Widened before multiplying, so the product does not wrap at 32 bits.
    std::vector<uint16_t> samples(uint64_t{width} * height);
    uint32_t state = seed * 2654435761u + 1;
    for (uint16_t& sample : samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        sample = static_cast<uint16_t>(state & 0xFFF);
    }
    return samples;
}

nefFixture Pattern_Fixture(uint32_t width, uint32_t height, tiffOrder order, uint32_t strips)
{
    nefFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.samples = Pattern_Samples(width, height);
    fixture.order = order;
    fixture.strips = strips;
    return fixture;
}

// The directories are created first because the SubIFDs entry needs their ids before they are
// filled. Zero in the fixture's bits, compression or rowsPerStrip means a value is chosen here,
// and zero as widthType or heightType leaves that entry out.
nefBuild Make_NEF(const nefFixture& fixture)
{
    nefBuild nef;
    nef.tiff = tiffBuilder(fixture.order);
    nef.firstDirectory = nef.tiff.Add_Directory();
    if (fixture.previewFirst)
        nef.previewDirectory = nef.tiff.Add_Directory();
    nef.rawDirectory = nef.tiff.Add_Directory();

    const uint64_t groupBytes = Group_Of(fixture.layout).bytes;
    std::string packed = Encode_Samples(fixture.layout, fixture.samples, fixture.width, fixture.order);
    // Bounds are counted in groups, so they are multiplied by the group size again when the strips
    // are cut.
    std::vector<uint64_t> bounds = Strip_Bounds(fixture, packed.size() / groupBytes);
    std::vector<tiffValue> offsets, counts;
    for (size_t s = 0; s + 1 < bounds.size(); ++s) {
        std::string strip = packed.substr(bounds[s] * groupBytes, (bounds[s + 1] - bounds[s]) * groupBytes);
        int blob = nef.tiff.Add_Blob(strip);
        nef.stripBlobs.push_back(blob);
        nef.stripSizes.push_back(static_cast<uint32_t>(strip.size()));
        // The entry refers to the blob and not to a number, since its file offset is settled only
        // when the file is built.
        offsets.push_back(tiffValue::Blob(blob));
        counts.push_back(static_cast<int64_t>(strip.size()));
    }

    int first = nef.firstDirectory;
    nef.tiff.Add_Entry(first, Entry(tiffTag::NewSubfileType, tiffType::LONG, {1}));
    nef.tiff.Add_Entry(first, Entry_Ascii(tiffTag::Make, "KELVO FIXTURES"));
    if (!fixture.model.empty())
        nef.tiff.Add_Entry(first, Entry_Ascii(tiffTag::Model, fixture.model));
    if (fixture.withSubIFDs) {
        // The order in the list is preview, raw, then the fixture's further ones, so previewFirst
        // tests a reader that must look past the first SubIFD.
        std::vector<tiffValue> subIFDs{tiffValue::Directory(nef.rawDirectory)};
        if (fixture.previewFirst)
            subIFDs.insert(subIFDs.begin(), tiffValue::Directory(nef.previewDirectory));
        subIFDs.insert(subIFDs.end(), fixture.moreSubIFDs.begin(), fixture.moreSubIFDs.end());
        nef.tiff.Add_Entry(first, Entry(tiffTag::SubIFDs, tiffType::LONG, subIFDs));
    }
    // Applied after the standard entries, so the fixture has the last word on a tag written above.
    for (const tiffEntryPlan& entry : fixture.firstEntries)
        nef.tiff.Set_Entry(first, entry);

    if (fixture.previewFirst) {
        // 4 x 2 pixels of 8-bit RGB.
        int preview = nef.previewDirectory;
        // 4 * 2 pixels of 3 bytes make 24, the count StripByteCounts gives below.
        int pixels = nef.tiff.Add_Blob(std::string(24, '\x80'));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::NewSubfileType, tiffType::LONG, {1}));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::ImageWidth, tiffType::LONG, {4}));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::ImageLength, tiffType::LONG, {2}));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::BitsPerSample, tiffType::SHORT, {8, 8, 8}));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::Compression, tiffType::SHORT, {1}));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {2}));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(pixels)}));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::SamplesPerPixel, tiffType::SHORT, {3}));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::RowsPerStrip, tiffType::LONG, {2}));
        nef.tiff.Add_Entry(preview, Entry(tiffTag::StripByteCounts, tiffType::LONG, {24}));
    }

    const bool words14 = fixture.layout == nefLayout::words14;
    const bool plain = fixture.layout == nefLayout::packed12 || words14;
    // Unless the fixture sets them, the layout decides both values: words14 gives 14 bits and
    // compression 1, packed12 gives 12 and 1, and the other layouts give 12 and 34713.
    uint32_t bits = fixture.bits != 0 ? fixture.bits : words14 ? 14 : 12;
    uint32_t compression = fixture.compression != 0 ? fixture.compression : plain ? 1 : nikonCompression;
    std::vector<tiffValue> pattern(fixture.pattern.begin(), fixture.pattern.end());

    int raw = nef.rawDirectory;
    // When strips are cut by number and not by rows, the entry holds the full height.
    uint32_t rowsPerStrip = fixture.rowsPerStrip > 0 ? fixture.rowsPerStrip : fixture.height;
    nef.tiff.Add_Entry(raw, Entry(tiffTag::NewSubfileType, tiffType::LONG, {0}));
    if (fixture.widthType != 0)
        nef.tiff.Add_Entry(raw, Entry(tiffTag::ImageWidth, fixture.widthType, {fixture.width}));
    if (fixture.heightType != 0)
        nef.tiff.Add_Entry(raw, Entry(tiffTag::ImageLength, fixture.heightType, {fixture.height}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::BitsPerSample, tiffType::SHORT, {bits}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::Compression, tiffType::SHORT, {compression}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {32803}));
    // Offsets here and byte counts below run in parallel, one pair per strip, and share the
    // fixture's type, so both lists change width together.
    nef.tiff.Add_Entry(raw, Entry(tiffTag::StripOffsets, fixture.stripListType, offsets));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::SamplesPerPixel, tiffType::SHORT, {1}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::RowsPerStrip, tiffType::LONG, {rowsPerStrip}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::StripByteCounts, fixture.stripListType, counts));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::PlanarConfiguration, tiffType::SHORT, {1}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::CFARepeatPatternDim, tiffType::SHORT, {2, 2}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::CFAPattern, tiffType::BYTE, pattern));
    // Comes last for the same reason as the first directory's entries: a test can override a
    // standard raw entry, even with a wrong value.
    for (const tiffEntryPlan& entry : fixture.rawEntries)
        nef.tiff.Set_Entry(raw, entry);
    return nef;
}

std::string Build_NEF(const nefFixture& fixture) { return Make_NEF(fixture).Build(); }
