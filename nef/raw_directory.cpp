// Read and decide: which sub-directory holds the raw data, what its fields
// say, and which layout, pattern and scaling follow from them.

#include "core/fail.h"
#include "core/memory.h"
#include "nef/body_colour.h"
#include "nef/camera_levels.h"
#include "nef/huffman_raw.h"
#include "nef/layout_table.h"
#include "nef/nefdata.h"
#include "nef/raw_description.h"
#include "nef/stream_size.h"
#include "tiff/ifd.h"
#include "tiff/tiff_window.h"
#include "tiff/tifffile.h"
#include "tiff/tifftags.h"
#include "tiff/tifftypes.h"

#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

const uint32_t colourFilterArray = 32803;
const uint32_t reducedImage = 1;  // bit of NewSubFileType
const uint32_t jpegOld = 6;
const uint32_t jpeg = 7;

// True when a whole directory (count, entries, next offset) lies inside a
// stream of `size` bytes at TIFF offset `offset`; an unknown size passes.
bool Directory_Fits(tiffFile& file, uint32_t offset, int64_t size)
{
    if (size < 0)
        return true;
    if (uint64_t{offset} + 2 > uint64_t(size))
        return false;
    file.Seek(offset);
    uint64_t count = file.Get_UShort();
    return uint64_t{offset} + 2 + 12 * count + 4 <= uint64_t(size);
}

// The raw directory among the SubIFDs values: the first that declares
// itself a colour-filter image (and not a reduced one), else the first
// that is neither reduced nor JPEG, else the first. Sub-directories that
// do not fit in the file are passed over while looking; the first of all
// is still the last resort. Each directory is read once. Empty when the
// list names no directory.
std::optional<IFD> Choose_Raw_Directory(tiffFile& file, const std::vector<uint32_t>& subIFDs)
{
    int64_t size = Stream_Size(file.Stream());
    uint32_t firstOffset = 0;
    std::optional<IFD> first, plain;
    for (uint32_t offset : subIFDs) {
        if (offset == 0)
            continue;
        bool isFirst = firstOffset == 0;
        if (isFirst)
            firstOffset = offset;
        if (!Directory_Fits(file, offset, size))
            continue;
        IFD directory = file.Get_IFD(offset, 0);
        scopedTagMap tags;
        Process_IFD(directory, tags.map);
        const uint32_t newSubfileType = Tag_Number(tags.map, tiffTag::NewSubfileType, 0);
        const bool typeZero = newSubfileType == 0;
        const bool reduced = (newSubfileType & reducedImage) != 0;
        uint32_t compression = Tag_Number(tags.map, tiffTag::Compression, 1);
        if (Tag_Number(tags.map, tiffTag::PhotometricInterpretation, 0) == colourFilterArray && typeZero)
            return directory;
        if (!plain && !reduced && compression != jpegOld && compression != jpeg)
            plain.emplace(directory);
        if (isFirst)
            first.emplace(directory);
    }
    if (plain)
        return plain;
    if (first)
        return first;
    if (firstOffset != 0)
        return file.Get_IFD(firstOffset, 0);
    return std::nullopt;
}

// The colour-filter pattern of the raw directory: blue/green/green/red
// when it records none; a refusal for anything but a 2 x 2 Bayer cell
// (one red, one blue, the two greens on a diagonal).
void Read_Pattern(const tagMap& tags, nefRawDescription& raw)
{
    std::vector<uint32_t> dimensions = Tag_Values(tags, tiffTag::CFARepeatPatternDim, tiffType::SHORT);
    if (dimensions.empty())
        dimensions = Tag_Values(tags, tiffTag::CFARepeatPatternDim, tiffType::LONG);
    std::vector<uint32_t> pattern = Tag_Values(tags, tiffTag::CFAPattern, tiffType::BYTE);
    if (pattern.empty()) {
        auto opaque = tags.find(idpair{tiffTag::CFAPattern, tiffType::UNDEFINED});
        if (opaque != tags.end() && opaque->second != nullptr)
            for (uint8_t colour : opaque->second->Get_OPAQUE())
                pattern.push_back(colour);
    }
    const std::string refusal = "Unsupported colour-filter pattern";
    if (!dimensions.empty() && (dimensions.size() != 2 || dimensions[0] != 2 || dimensions[1] != 2))
        Fail(refusal);
    if (pattern.empty())
        return;
    if (pattern.size() != 4)
        Fail(refusal);
    int count[3] = {0, 0, 0};
    for (uint32_t colour : pattern) {
        if (colour > cfaBlue)
            Fail(refusal);
        ++count[colour];
    }
    bool diagonalGreens =
        (pattern[0] == cfaGreen && pattern[3] == cfaGreen) || (pattern[1] == cfaGreen && pattern[2] == cfaGreen);
    if (count[cfaRed] != 1 || count[cfaGreen] != 2 || count[cfaBlue] != 1 || !diagonalGreens)
        Fail(refusal);
    for (int site = 0; site < 4; ++site) {
        raw.pattern[site / 2][site % 2] = static_cast<uint8_t>(pattern[site]);
        if (pattern[site] == cfaBlue) {
            raw.cropRows = static_cast<uint32_t>(site / 2);
            raw.cropColumns = static_cast<uint32_t>(site % 2);
        }
    }
}

// The entry of the first directory stored under (tag, type), or none.
std::optional<IFDEntry> Entry_Of(const tagMap& tags, uint32_t tag, uint16_t type)
{
    auto found = tags.find(idpair{tag, type});
    if (found == tags.end() || found->second == nullptr)
        return std::nullopt;
    return *found->second;
}

// The first value of a LONG entry, read only when it lies inside the file:
// 0 (none) when it does not, so that nothing beyond the raw data can stop
// a conversion.
uint32_t First_Long(tiffFile& file, const std::optional<IFDEntry>& entry)
{
    if (!entry || entry->count == 0)
        return 0;
    tiffWindow whole = tiffWindow::Whole_Stream(file.Stream(), file.Base_Offset(), file.Big_Endian());
    uint32_t value = 0;
    return whole.Read_ULong(entry->valueOffset, value) ? value : 0;
}

// A text of the first directory as a written picture's tag carries it:
// trailing spaces dropped, and nothing where a byte is not printable ASCII.
std::string Tag_Text(const std::string& text)
{
    const std::size_t end = text.find_last_not_of(' ');
    const std::string trimmed = end == std::string::npos ? std::string() : text.substr(0, end + 1);
    for (char c : trimmed)
        if (c < 0x20 || c > 0x7e)
            return std::string();
    return trimmed;
}

// The Orientation of the first directory: one SHORT from 1 to 8, else 1
// (rows top to bottom, as stored).
uint16_t Read_Orientation(const tagMap& firstDirectory)
{
    // The count is checked before anything is read.
    const std::optional<IFDEntry> entry = Entry_Of(firstDirectory, tiffTag::Orientation, tiffType::SHORT);
    if (!entry || entry->count != 1)
        return 1;
    const std::vector<uint32_t> values = entry->Get_UVALUES();
    if (values.size() != 1 || values[0] < 1 || values[0] > 8)
        return 1;
    return static_cast<uint16_t>(values[0]);
}

// The maker note's black levels and white balance, into the scaling of a
// description whose pattern, bits and white level are settled; its warning
// when they cannot all be used.
void Apply_Camera_Levels(nefRawDescription& raw, bool d1Family)
{
    cameraLevels levels = Camera_Levels(raw.note, d1Family, raw.pattern, raw.bits, raw.scaling.white);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            raw.scaling.black[row][column] = levels.black[row][column];
            raw.scaling.multiplier[row][column] = levels.multiplier[row][column];
        }
    }
    if (levels.warn)
        std::cerr << makerNoteWarning << std::endl;
}

}  // namespace

bool Read_NEF_Description(std::istream& input, nefRawDescription& raw, bool colourCorrected)
{
    tiffFile file(input, 0);
    raw.bigEndian = file.Big_Endian();
    scopedTagMap tags;

    IFD first = file.Get_IFD();
    Process_IFD(first, tags.map);
    std::vector<uint32_t> subIFDs = Tag_Values(tags.map, tiffTag::SubIFDs, tiffType::LONG);
    std::optional<IFDEntry> exif = Entry_Of(tags.map, tiffTag::ExifIFD, tiffType::LONG);
    std::optional<IFDEntry> model = Entry_Of(tags.map, tiffTag::Model, tiffType::ASCII);
    const std::optional<IFDEntry> make = Entry_Of(tags.map, tiffTag::Make, tiffType::ASCII);
    const std::optional<IFDEntry> dateTime = Entry_Of(tags.map, tiffTag::DateTime, tiffType::ASCII);
    raw.orientation = Read_Orientation(tags.map);
    Clear_Tag_Map(tags.map);
    std::optional<IFD> directory = Choose_Raw_Directory(file, subIFDs);
    if (!directory) {
        std::cerr << "Couldn't locate NEF IFD" << std::endl;
        return false;
    }
    Process_IFD(*directory, tags.map);
    raw.stripOffsets = Tag_Values(tags.map, tiffTag::StripOffsets, tiffType::LONG);
    raw.stripByteCounts = Tag_Values(tags.map, tiffTag::StripByteCounts, tiffType::LONG);
    if (raw.stripOffsets.empty() || raw.stripByteCounts.empty()) {
        std::cerr << "Couldn't locate NEF Data" << std::endl;
        return false;
    }
    raw.width = Tag_Dimension(tags.map, tiffTag::ImageWidth);
    raw.height = Tag_Dimension(tags.map, tiffTag::ImageLength);
    // No sensor comes near 65535 sites on a side; a side beyond that is a
    // damaged or hostile file, refused before anything is sized by it.
    const uint32_t longestSide = 65535;
    const uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (raw.width > longestSide || raw.height > longestSide || !Product_Within(raw.width, raw.height, largest))
        Fail("Invalid NEF image size " + std::to_string(raw.width) + "x" + std::to_string(raw.height));

    layoutFields fields;
    fields.compression = Tag_Number(tags.map, tiffTag::Compression, 1);
    fields.bits = Tag_Number(tags.map, tiffTag::BitsPerSample, 12);
    fields.samplesPerPixel = Tag_Number(tags.map, tiffTag::SamplesPerPixel, 1);
    std::vector<uint32_t> photometric = Tag_Values(tags.map, tiffTag::PhotometricInterpretation, tiffType::SHORT);
    if (photometric.empty())
        photometric = Tag_Values(tags.map, tiffTag::PhotometricInterpretation, tiffType::LONG);
    fields.photometricPresent = !photometric.empty();
    fields.photometric = photometric.empty() ? 0 : photometric[0];
    fields.width = raw.width;
    fields.height = raw.height;
    for (uint32_t count : raw.stripByteCounts)
        fields.bytes += count;
    layoutDecision decision = Decide_Layout(fields);
    if (!decision.refusal.empty())
        Fail(decision.refusal);
    raw.layout = decision.layout;
    raw.bits = fields.bits;

    Read_Pattern(tags.map, raw);
    raw.scaling = Plain_Scaling(raw.bits);

    // The maker note last, once the file is known to be readable: its
    // warning comes before the raw data is decoded, never before a refusal.
    // The levels are judged against the white level, so a layout that sets
    // its own (from a curve) does so before they are applied.
    raw.note = Read_Maker_Note(file, First_Long(file, exif));
    // The prefix-coded layout cannot do without the maker note's table,
    // whose curve also sets the white level the levels are judged by.
    if (raw.layout == rawLayout::huffman)
        Prepare_Huffman_Raw(input, raw);
    const std::string modelText = model ? Read_Model(file, model->valueOffset, model->count) : std::string();
    raw.texts.model = Tag_Text(modelText);
    raw.texts.make = Tag_Text(make ? Read_Model(file, make->valueOffset, make->count) : std::string());
    raw.texts.dateTime = dateTime ? Tag_Text(Read_Model(file, dateTime->valueOffset, dateTime->count)) : std::string();
    if (raw.texts.dateTime.size() != 19)
        raw.texts.dateTime.clear();
    const bool d1Family = model && Is_D1_Family(modelText);
    // The matrix's warning, like the maker note's, once the file is known
    // to be readable; the first of the two.
    const bodyColour colour = Body_Colour(modelText, d1Family);
    raw.colour = colour.matrix;
    if (colour.warn && colourCorrected)
        std::cerr << No_Colour_Matrix_Warning(colour.model) << std::endl;
    Apply_Camera_Levels(raw, d1Family);
    return true;
}
