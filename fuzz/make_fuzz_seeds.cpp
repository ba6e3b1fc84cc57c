// Writes the seed corpora of the fuzz targets, made with the fixture
// writer, below the directory named on the command line:
//
//   nef/         NEF files for the loader target
//   conversion/  the same files behind a few settings prefixes
//   options/     argument vectors, NUL-separated
//   huffman/     tables and streams for the Huffman decompressor target
//   preview/     NEF files with previews in every place, for the preview target
//
// Small valid files in both byte orders, several strip layouts and every
// uncompressed data layout and colour pattern, and a few broken or refused
// ones, so that the fuzzer starts from every road the loader can take.

#include "fuzz/huffman_fuzz_seeds.h"
#include "tests/support/maker_note_writer.h"
#include "tests/support/nef_writer.h"
#include "tests/support/preview_nef.h"
#include "tests/support/tiff_builder.h"
#include "tiff/tifftags.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namedBytes = std::pair<std::string, std::string>;

std::vector<namedBytes> Nef_Seeds()
{
    std::vector<namedBytes> seeds;
    auto add = [&seeds](const std::string& name, const std::string& bytes) { seeds.emplace_back(name, bytes); };

    for (tiffOrder order : {tiffOrder::II, tiffOrder::MM}) {
        const std::string prefix = order == tiffOrder::II ? "ii-" : "mm-";
        add(prefix + "16x16", Build_NEF(Pattern_Fixture(16, 16, order)));
        add(prefix + "20x12-3strips", Build_NEF(Pattern_Fixture(20, 12, order, 3)));

        nefFixture rows = Pattern_Fixture(15, 9, order);
        rows.rowsPerStrip = 2;
        add(prefix + "15x9-rows2", Build_NEF(rows));

        nefFixture shorts = Pattern_Fixture(12, 10, order);
        shorts.widthType = tiffType::SHORT;
        shorts.heightType = tiffType::SHORT;
        add(prefix + "12x10-short-size", Build_NEF(shorts));

        nefFixture mixed = Pattern_Fixture(10, 14, order, 2);
        mixed.widthType = tiffType::SHORT;
        mixed.moreSubIFDs = {tiffValue::Directory(0)};
        add(prefix + "10x14-mixed-two-subifds", Build_NEF(mixed));

        // One file of each layout, behind a preview as current bodies
        // write them, in each colour pattern.
        const struct {
            const char* name;
            nefLayout layout;
            std::vector<uint8_t> pattern;
        } layouts[] = {
            {"words14-rggb", nefLayout::words14, {0, 1, 1, 2}},
            {"padded12-grbg", nefLayout::padded12, {1, 0, 2, 1}},
            {"packed12le-bggr", nefLayout::packed12le, {2, 1, 1, 0}},
            {"words12-gbrg", nefLayout::words12, {1, 2, 0, 1}},
            {"packed12-rggb", nefLayout::packed12, {0, 1, 1, 2}},
        };
        for (const auto& l : layouts) {
            nefFixture layout = Pattern_Fixture(26, 9, order, 2);
            layout.layout = l.layout;
            layout.pattern = l.pattern;
            layout.previewFirst = true;
            if (l.layout == nefLayout::words14)
                for (uint16_t& sample : layout.samples)
                    sample = static_cast<uint16_t>(sample << 2 | 3);
            add(prefix + "26x9-" + l.name, Build_NEF(layout));
        }
    }

    // Maker notes of each form and byte order, with black levels, white
    // balance and a linearization table, in a 14-bit file of a later body;
    // a D1's bare one; and a damaged one (a loop).
    const struct {
        const char* name;
        makerNoteForm form;
        tiffOrder fileOrder;
        tiffOrder noteOrder;
    } forms[] = {
        {"embedded-mm-in-ii", makerNoteForm::embedded, tiffOrder::II, tiffOrder::MM},
        {"embedded-ii-in-mm", makerNoteForm::embedded, tiffOrder::MM, tiffOrder::II},
        {"coolpix-ii", makerNoteForm::coolpix, tiffOrder::II, tiffOrder::II},
        {"coolpix-mm", makerNoteForm::coolpix, tiffOrder::MM, tiffOrder::MM},
        {"bare-ii", makerNoteForm::bare, tiffOrder::II, tiffOrder::II},
        {"bare-mm", makerNoteForm::bare, tiffOrder::MM, tiffOrder::MM},
    };
    const std::string table = std::string("\x46\x30\x20\x00\x1f\x40\x1b\x58\x23\x28\x00\x00", 12);
    for (const auto& f : forms) {
        nefFixture fixture = Pattern_Fixture(14, 10, f.fileOrder);
        fixture.layout = nefLayout::words14;
        fixture.pattern = {1, 0, 2, 1};
        for (uint16_t& sample : fixture.samples)
            sample = static_cast<uint16_t>(sample << 2 | 1);
        fixture.firstEntries = {Entry_Ascii(tiffTag::Model, "NIKON D3X")};
        makerNoteFixture note;
        note.form = f.form;
        note.order = f.noteOrder;
        note.directories = {{White_Balance_Entry(512, 256, 320, 256), Black_Level_Entry(600, 400, 500, 800),
                             Entry_Bytes(0x0096, tiffType::UNDEFINED, 12, table)}};
        nefBuild build = Make_NEF(fixture);
        Add_Maker_Note(build.tiff, build.firstDirectory, note);
        add(std::string("maker-note-") + f.name, build.Build());
    }
    {
        nefFixture fixture = Pattern_Fixture(12, 8, tiffOrder::MM);
        fixture.firstEntries = {Entry_Ascii(tiffTag::Model, "NIKON D1 ")};
        makerNoteFixture note;
        note.form = makerNoteForm::bare;
        note.directories = {{White_Balance_Entry(506, 256, 330, 256)}};
        nefBuild build = Make_NEF(fixture);
        Add_Maker_Note(build.tiff, build.firstDirectory, note);
        add("maker-note-d1", build.Build());
        note.next = {tiffValue::Directory(0)};
        nefBuild loop = Make_NEF(fixture);
        Add_Maker_Note(loop.tiff, loop.firstDirectory, note);
        add("broken-maker-note-loop", loop.Build());
    }

    // Refused ones: a small raw's size, a prefix-coded size, an odd width.
    for (const auto& declared : {std::pair<uint32_t, uint32_t>{34713, 3 * 8 * 6}, {34713, 50}, {1, 2 * 8 * 6}}) {
        nefBuild refused = Make_NEF(Pattern_Fixture(8, 6));
        refused.tiff.Set_Entry(refused.rawDirectory, Entry(tiffTag::Compression, tiffType::SHORT, {declared.first}));
        int strip = refused.tiff.Add_Blob(std::string(declared.second, '\x33'));
        refused.tiff.Set_Entry(refused.rawDirectory,
                               Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(strip)}));
        refused.tiff.Set_Entry(refused.rawDirectory,
                               Entry(tiffTag::StripByteCounts, tiffType::LONG, {declared.second}));
        add("refused-" + std::to_string(declared.first) + "-" + std::to_string(declared.second), refused.Build());
    }

    // Broken ones.
    nefFixture noSub = Pattern_Fixture(8, 8);
    noSub.withSubIFDs = false;
    add("broken-no-subifds", Build_NEF(noSub));

    nefFixture shortStrips = Pattern_Fixture(8, 8);
    shortStrips.stripListType = tiffType::SHORT;
    add("broken-short-strip-lists", Build_NEF(shortStrips));

    std::string whole = Build_NEF(Pattern_Fixture(16, 16));
    add("broken-truncated", whole.substr(0, whole.size() - 100));
    add("broken-header-only", whole.substr(0, 8));

    nefBuild huge = Make_NEF(Pattern_Fixture(8, 8));
    huge.tiff.Set_Entry(huge.rawDirectory, Entry(tiffTag::StripByteCounts, tiffType::LONG, {0xFFFFFFF0u}));
    add("broken-huge-byte-count", huge.Build());

    nefBuild big = Make_NEF(Pattern_Fixture(8, 8));
    big.tiff.Set_Entry(big.rawDirectory, Entry(tiffTag::ImageWidth, tiffType::LONG, {0x80000000u}));
    add("broken-width-2p31", big.Build());

    nefFixture zero = Pattern_Fixture(8, 8);
    zero.width = 0;
    add("broken-width-0", Build_NEF(zero));

    nefFixture unknown = Pattern_Fixture(8, 8);
    unknown.firstEntries = {Entry_Field(700, 13, 1000, tiffValue(0))};
    add("broken-unknown-type", Build_NEF(unknown));

    nefBuild loop = Make_NEF(Pattern_Fixture(8, 8));
    loop.tiff.Set_Next(loop.firstDirectory, tiffValue::Directory(loop.firstDirectory));
    loop.tiff.Set_Next(loop.rawDirectory, tiffValue::Directory(loop.firstDirectory));
    add("broken-directory-loop", loop.Build());
    return seeds;
}

// Settings prefixes of the conversion target: interpolator, flags,
// scale index, startx, starty, width, height (see fuzz_conversion.cpp).
const std::string conversionPrefixes[] = {
    std::string("\x05\x03\x00\x00\x00\x00\x00", 7),  // all, cc and gc, 1.6, whole window
    std::string("\x04\x07\x01\x82\x82\x88\x88", 7),  // gradlumin, histogram, 1.0, 2 2 8 8
    std::string("\x00\x00\x09\xF0\xF1\x00\x00", 7),  // null, inf, extreme starts
    std::string("\x02\x01\x0B\x00\x00\xF6\xF7", 7),  // rgb, nan, narrow window
};

// A literal with embedded NULs, all of it but its own terminator.
template <size_t N>
std::string Arguments(const char (&text)[N])
{
    return std::string(text, N - 1);
}

const std::string optionSeeds[] = {
    Arguments("--width=10\0--height=8\0--startx=2\0--starty=4\0file.nef"),
    Arguments("--interp=basic\0--cc=no\0--gc=yes\0--scale=2.5"),
    Arguments("--help"),
    Arguments("--show\0--scale=inf\0--interp=lumin"),
    Arguments("--hist=yes\0--histfile=h.pgm\0--outfile=o.ppm"),
    Arguments("-\0--unknown\0-x"),
    Arguments("--startx=-2147483648\0--width=99999999999\0--scale=1e999"),
    Arguments("--histfile\0--cc\0--gc=maybe\0--interp="),
    Arguments("--bits=16\0--format=TIFF\0--space=prophoto\0--format=jpeg\0--bits\0--space="),
};

bool Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Files with a thumbnail, a sub-directory JPEG (in either form) and a
// maker-note JPEG, in both byte orders.
std::vector<namedBytes> Preview_Seeds()
{
    std::vector<namedBytes> seeds;
    for (tiffOrder order : {tiffOrder::MM, tiffOrder::II}) {
        for (bool strips : {false, true}) {
            previewNefFixture fixture;
            fixture.order = order;
            fixture.thumbnailWidth = 4;
            fixture.thumbnailHeight = 3;
            fixture.thumbnailStrips = strips ? 2 : 1;
            fixture.subJpeg = Tiny_Jpeg(64, 48);
            fixture.subJpegAsStrips = strips;
            fixture.noteJpeg = Tiny_Jpeg(32, 24);
            seeds.emplace_back(std::string(order == tiffOrder::MM ? "mm" : "ii") + (strips ? "-strips" : "-pair"),
                               Build_Preview_NEF(fixture));
        }
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 1;
    }
    const std::filesystem::path root = argv[1];
    for (const char* folder : {"nef", "conversion", "options", "huffman", "preview"})
        std::filesystem::create_directories(root / folder);

    bool ok = true;
    for (const namedBytes& seed : Nef_Seeds()) {
        ok = Write(root / "nef" / (seed.first + ".nef"), seed.second) && ok;
        int variant = 0;
        for (const std::string& prefix : conversionPrefixes)
            ok =
                Write(root / "conversion" / (seed.first + "-" + std::to_string(variant++)), prefix + seed.second) && ok;
    }
    int index = 0;
    for (const std::string& seed : optionSeeds)
        ok = Write(root / "options" / ("args-" + std::to_string(index++)), seed) && ok;
    for (const namedBytes& seed : Huffman_Nef_Seeds())
        ok = Write(root / "nef" / (seed.first + ".nef"), seed.second) && ok;
    for (const namedBytes& seed : Huffman_Fuzz_Seeds())
        ok = Write(root / "huffman" / seed.first, seed.second) && ok;
    for (const namedBytes& seed : Preview_Seeds())
        ok = Write(root / "preview" / (seed.first + ".nef"), seed.second) && ok;
    if (!ok) {
        std::fprintf(stderr, "Cannot write the seeds below '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
