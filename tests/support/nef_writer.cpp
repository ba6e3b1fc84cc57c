#include "tests/support/nef_writer.h"

#include <algorithm>

#include "tiff/tifftags.h"

namespace {

// Group boundaries (in 3-byte groups) of the strips.
std::vector<uint64_t> Strip_Bounds(const nefFixture& fixture, uint64_t groups)
{
    std::vector<uint64_t> bounds{0};
    if (fixture.rowsPerStrip > 0) {
        uint64_t rowSamples = uint64_t{fixture.rowsPerStrip} * fixture.width;
        for (uint64_t sample = rowSamples; rowSamples > 0 && sample / 2 < groups; sample += rowSamples)
            bounds.push_back(sample / 2);
    } else {
        uint64_t strips = std::max<uint32_t>(fixture.strips, 1);
        for (uint64_t s = 1; s < strips; ++s)
            bounds.push_back(groups * s / strips);
    }
    bounds.push_back(groups);
    return bounds;
}

}  // namespace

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

std::vector<int16_t> Doubled(const std::vector<uint16_t>& samples)
{
    std::vector<int16_t> doubled(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        doubled[i] = static_cast<int16_t>((samples[i] & 0xFFF) * 2);
    return doubled;
}

std::vector<uint16_t> Pattern_Samples(uint32_t width, uint32_t height, uint32_t seed)
{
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

nefBuild Make_NEF(const nefFixture& fixture)
{
    nefBuild nef;
    nef.tiff = tiffBuilder(fixture.order);
    nef.firstDirectory = nef.tiff.Add_Directory();
    nef.rawDirectory = nef.tiff.Add_Directory();

    std::string packed = Pack_12Bit(fixture.samples);
    std::vector<uint64_t> bounds = Strip_Bounds(fixture, packed.size() / 3);
    std::vector<tiffValue> offsets, counts;
    for (size_t s = 0; s + 1 < bounds.size(); ++s) {
        std::string strip = packed.substr(bounds[s] * 3, (bounds[s + 1] - bounds[s]) * 3);
        int blob = nef.tiff.Add_Blob(strip);
        nef.stripBlobs.push_back(blob);
        nef.stripSizes.push_back(static_cast<uint32_t>(strip.size()));
        offsets.push_back(tiffValue::Blob(blob));
        counts.push_back(static_cast<int64_t>(strip.size()));
    }

    int first = nef.firstDirectory;
    nef.tiff.Add_Entry(first, Entry(tiffTag::NewSubfileType, tiffType::LONG, {1}));
    nef.tiff.Add_Entry(first, Entry_Ascii(tiffTag::Make, "KELVO FIXTURES"));
    nef.tiff.Add_Entry(first, Entry_Ascii(tiffTag::Model, "KELVO FIXTURE"));
    if (fixture.withSubIFDs) {
        std::vector<tiffValue> subIFDs{tiffValue::Directory(nef.rawDirectory)};
        subIFDs.insert(subIFDs.end(), fixture.moreSubIFDs.begin(), fixture.moreSubIFDs.end());
        nef.tiff.Add_Entry(first, Entry(tiffTag::SubIFDs, tiffType::LONG, subIFDs));
    }
    for (const tiffEntryPlan& entry : fixture.firstEntries)
        nef.tiff.Set_Entry(first, entry);

    int raw = nef.rawDirectory;
    uint32_t rowsPerStrip = fixture.rowsPerStrip > 0 ? fixture.rowsPerStrip : fixture.height;
    nef.tiff.Add_Entry(raw, Entry(tiffTag::NewSubfileType, tiffType::LONG, {0}));
    if (fixture.widthType != 0)
        nef.tiff.Add_Entry(raw, Entry(tiffTag::ImageWidth, fixture.widthType, {fixture.width}));
    if (fixture.heightType != 0)
        nef.tiff.Add_Entry(raw, Entry(tiffTag::ImageLength, fixture.heightType, {fixture.height}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::BitsPerSample, tiffType::SHORT, {12}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::Compression, tiffType::SHORT, {1}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {32803}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::StripOffsets, fixture.stripListType, offsets));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::SamplesPerPixel, tiffType::SHORT, {1}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::RowsPerStrip, tiffType::LONG, {rowsPerStrip}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::StripByteCounts, fixture.stripListType, counts));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::PlanarConfiguration, tiffType::SHORT, {1}));
    nef.tiff.Add_Entry(raw, Entry(tiffTag::CFARepeatPatternDim, tiffType::SHORT, {2, 2}));
    // Blue at (even row, even column), red at (odd, odd), green elsewhere.
    nef.tiff.Add_Entry(raw, Entry(tiffTag::CFAPattern, tiffType::BYTE, {2, 1, 1, 0}));
    for (const tiffEntryPlan& entry : fixture.rawEntries)
        nef.tiff.Set_Entry(raw, entry);
    return nef;
}

std::string Build_NEF(const nefFixture& fixture) { return Make_NEF(fixture).Build(); }
