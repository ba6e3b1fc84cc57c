// Renders a synthetic test scene and writes it as an uncompressed 12-bit
// NEF: colour patches, smooth gradients, a zone plate and a star of thin
// wedges, mosaicked with blue at even rows and columns, red at odd rows
// and columns and green elsewhere, so that kelvo's default window starts
// on a blue site. The first directory carries an 8-bit RGB thumbnail,
// Make and Model texts and the SubIFDs entry, as a camera's does.
//
// Usage: kelvo_make_sample OUTPUT.nef [WIDTH HEIGHT [MAKE MODEL [huffman14]]]
// MAKE and MODEL replace the Make and Model texts, for instance to give
// another raw decoder a camera it knows. "huffman14" writes the scene as
// a 14-bit sensor records it, Huffman-coded losslessly, as the compressed
// files of later bodies are (without the thumbnail). The Model is by default one of
// the D1 family; the scene is recorded for the colour matrix kelvo gives
// the Model, so that every body's conversion shows the same colours.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "nef/body_colour.h"
#include "nef/camera_levels.h"
#include "tests/support/huffman_nef.h"
#include "tests/support/nef_writer.h"
#include "tests/support/sample_scene.h"
#include "tiff/tifftags.h"

namespace {

uint16_t To_12Bit(double v) { return static_cast<uint16_t>(std::lround(std::min(1.0, std::max(0.0, v)) * 4095.0)); }

std::string Thumbnail(uint32_t w, uint32_t h, uint32_t tw, uint32_t th)
{
    std::string bytes;
    for (uint32_t y = 0; y < th; ++y)
        for (uint32_t x = 0; x < tw; ++x) {
            const rgb c = Sample_Scene((x + 0.5) * w / tw, (y + 0.5) * h / th, w, h);
            for (double v : {c.r, c.g, c.b})
                bytes.push_back(static_cast<char>(std::lround(Linear_To_Srgb(v) * 255.0)));
        }
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool huffman = argc == 7 && std::string(argv[6]) == "huffman14";
    if (argc != 2 && argc != 4 && argc != 6 && !huffman) {
        std::cerr << "Usage: " << argv[0] << " OUTPUT.nef [WIDTH HEIGHT [MAKE MODEL [huffman14]]]" << std::endl;
        return 2;
    }
    const uint32_t width = argc >= 4 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1200;
    const uint32_t height = argc >= 4 ? static_cast<uint32_t>(std::atoi(argv[3])) : 800;
    if (width < 8 || height < 8 || width > 20000 || height > 20000 || width % 2 || height % 2) {
        std::cerr << "WIDTH and HEIGHT must be even, from 8 to 20000" << std::endl;
        return 2;
    }

    const char* make = argc >= 6 ? argv[4] : "Kelvo Test Works";
    const std::string model = argc >= 6 ? argv[5] : "NIKON D1H";
    if (huffman) {
        huffmanNefPlan plan;
        plan.fixture.width = width;
        plan.fixture.height = height;
        plan.fixture.order = tiffOrder::MM;
        plan.fixture.samples = Sample_Scene_Sensor(width, height, 14);
        plan.fixture.model = model;
        plan.fixture.firstEntries = {Entry_Ascii(tiffTag::Make, make)};
        for (uint16_t& seed : plan.stream.seeds)
            seed = 1 << 13;
        try {
            Write_File(argv[1], Build_Huffman_NEF(plan));
        } catch (const std::exception& error) {
            std::cerr << error.what() << std::endl;
            return 2;
        }
        return 0;
    }
    const colourMatrix matrix = Body_Colour(model, Is_D1_Family(model)).matrix;
    nefFixture fixture;
    fixture.width = width;
    fixture.height = height;
    for (double v : Sample_Scene_Mosaic(width, height, matrix))
        fixture.samples.push_back(To_12Bit(v));
    fixture.rowsPerStrip = 64;
    fixture.model = model;
    fixture.firstEntries = {Entry_Ascii(tiffTag::Make, make)};

    // The first directory describes a small RGB thumbnail, as a camera's does.
    nefBuild build = Make_NEF(fixture);
    const uint32_t thumbWidth = 160, thumbHeight = thumbWidth * height / width;
    const int thumb = build.tiff.Add_Blob(Thumbnail(width, height, thumbWidth, thumbHeight));
    const int first = build.firstDirectory;
    build.tiff.Set_Entry(first, Entry(tiffTag::NewSubfileType, tiffType::LONG, {1}));
    build.tiff.Set_Entry(first, Entry(tiffTag::ImageWidth, tiffType::LONG, {thumbWidth}));
    build.tiff.Set_Entry(first, Entry(tiffTag::ImageLength, tiffType::LONG, {thumbHeight}));
    build.tiff.Set_Entry(first, Entry(tiffTag::BitsPerSample, tiffType::SHORT, {8, 8, 8}));
    build.tiff.Set_Entry(first, Entry(tiffTag::Compression, tiffType::SHORT, {1}));
    build.tiff.Set_Entry(first, Entry(tiffTag::PhotometricInterpretation, tiffType::SHORT, {2}));
    build.tiff.Set_Entry(first, Entry(tiffTag::StripOffsets, tiffType::LONG, {tiffValue::Blob(thumb)}));
    build.tiff.Set_Entry(first, Entry(tiffTag::SamplesPerPixel, tiffType::SHORT, {3}));
    build.tiff.Set_Entry(first, Entry(tiffTag::RowsPerStrip, tiffType::LONG, {thumbHeight}));
    build.tiff.Set_Entry(first, Entry(tiffTag::StripByteCounts, tiffType::LONG, {thumbWidth * thumbHeight * 3}));
    try {
        Write_File(argv[1], build.Build());
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 2;
    }
    return 0;
}
