/*
 * Checks three text functions against exact strings, two of them through tables of cases and the
 * third on one hand-filled pattern.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/info_report.h"

// The words --info gives an exposure time, a layout and a colour pattern.

namespace {

TEST(ExposureText, AsPhotographersWriteIt)
{
    struct exposure {
        storedRatio stored;
        const char* text;
    };
    // A numerator that divides the denominator reduces to one, so 10/2500 gives 1/250, while
    // 10/3333 and 3/10 stay as stored. From one second up the value is decimal, 5/2 giving 2.5; a
    // zero numerator keeps its fraction.
    const std::vector<exposure> cases = {
        {{1, 250}, "1/250 s"},     {{10, 2500}, "1/250 s"}, {{1, 8000}, "1/8000 s"},
        {{5, 2}, "2.5 s"},         {{30, 1}, "30 s"},       {{1, 1}, "1 s"},
        {{10, 3333}, "10/3333 s"}, {{3, 10}, "3/10 s"},     {{0, 100}, "0/100 s"},
    };
    for (const exposure& c : cases)
        EXPECT_EQ(Exposure_Text(c.stored), c.text) << c.text;
}

TEST(LayoutWords, EveryLayout)
{
    struct layout {
        rawLayout kind;
        uint32_t bits;
        bool lossless;
        const char* words;
    };
    // Only the Huffman rows vary the lossless flag; uncompressed layouts leave it false, and their
    // words mention no loss.
    const std::vector<layout> cases = {
        {rawLayout::packed12, 12, false, "packed, uncompressed, 12 bits"},
        {rawLayout::words14, 14, false, "16-bit words, uncompressed, 14 bits"},
        {rawLayout::padded12, 12, false, "packed with padding, uncompressed, 12 bits"},
        {rawLayout::packed12le, 12, false, "packed least significant bit first, uncompressed, 12 bits"},
        {rawLayout::words12, 12, false, "16-bit words, uncompressed, 12 bits"},
        {rawLayout::huffman, 14, true, "Huffman-coded, lossless, 14 bits"},
        {rawLayout::huffman, 12, false, "Huffman-coded, lossy, 12 bits"},
    };
    for (const layout& c : cases) {
        rawFacts raw;
        raw.layout = c.kind;
        raw.bits = c.bits;
        raw.lossless = c.lossless;
        EXPECT_EQ(Layout_Words(raw), c.words);
    }
}

TEST(PatternLetters, RowByRow)
{
    rawFacts raw;
    // Codes 0, 1 and 2 stand for R, G and B, so the rows read GB, then RG.
    const uint8_t gbrg[2][2] = {{1, 2}, {0, 1}};
    std::copy(&gbrg[0][0], &gbrg[0][0] + 4, &raw.pattern[0][0]);
    EXPECT_EQ(Pattern_Letters(raw), "GBRG");
}

}  // namespace
