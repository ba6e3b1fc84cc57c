/*
 * Makes a Huffman-coded NEF by building a plain one with no samples, encoding the samples apart,
 * and then pointing the raw directory's strip, bit depth and compression entries at the coded
 * stream. The maker note is hung in after that, either the plan's own or one written around a
 * linearization table.
 */
#include "tests/support/huffman_nef.h"

#include "tiff/tifftags.h"

#include <algorithm>

nefBuild Make_Huffman_NEF(const huffmanNefPlan& plan, std::vector<uint16_t>* values)
{
    nefFixture fixture = plan.fixture;
    std::vector<uint16_t> coded = fixture.samples;
    // With no samples, one strip and no rows per strip, Make_NEF lays out a single empty strip,
    // which the coded blob then replaces. The samples must be copied out before this.
    fixture.samples.clear();
    fixture.strips = 1;
    fixture.rowsPerStrip = 0;
    nefBuild nef = Make_NEF(fixture);

    const std::string stream = Encode_Huffman_Stream(coded, plan.fixture.width, plan.fixture.height, plan.stream);
    const int blob = nef.tiff.Add_Blob(stream);
    nef.stripBlobs = {blob};
    nef.stripSizes = {static_cast<uint32_t>(stream.size())};
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(blob)}));
    nef.tiff.Set_Entry(nef.rawDirectory,
                       Entry(tiffTag::StripByteCounts, tiffType::LONG, {static_cast<int64_t>(stream.size())}));
    nef.tiff.Set_Entry(nef.rawDirectory,
                       Entry(tiffTag::BitsPerSample, tiffType::SHORT, {static_cast<int64_t>(plan.stream.bits)}));
    nef.tiff.Set_Entry(nef.rawDirectory, Entry(tiffTag::Compression, tiffType::SHORT, {34713}));

    if (plan.note) {
        Add_Maker_Note(nef.tiff, nef.firstDirectory, *plan.note);
    } else {
        const byteOrder order = plan.noteOrder == tiffOrder::MM ? byteOrder::bigEndian : byteOrder::littleEndian;
        // The table is written in the note's byte order, since it is stored as raw bytes that the
        // builder does not swap by type.
        const std::string table =
            plan.table.empty() ? Linearization_Table_Bytes(0x46, 0x30, plan.stream.seeds, {}, order) : plan.table;
        makerNoteFixture note;
        note.form = makerNoteForm::embedded;
        note.order = plan.noteOrder;
        std::vector<tiffEntryPlan> entries = plan.noteEntries;
        entries.push_back(Entry_Bytes(plan.tableTag, tiffType::UNDEFINED, static_cast<uint32_t>(table.size()), table));
        // TIFF wants entries in ascending tag order. The sort is stable, so the table, added last,
        // stays behind a note entry with the same tag.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const tiffEntryPlan& a, const tiffEntryPlan& b) { return a.tag < b.tag; });
        note.directories = {entries};
        Add_Maker_Note(nef.tiff, nef.firstDirectory, note);
    }
    if (values != nullptr)
        *values = coded;
    return nef;
}

std::string Build_Huffman_NEF(const huffmanNefPlan& plan, std::vector<uint16_t>* values)
{
    return Make_Huffman_NEF(plan, values).Build();
}
