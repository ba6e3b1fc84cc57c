// The option kind of a few named values: a name in any letter case sets
// its value; anything else (no value, an empty one, a near miss) leaves the
// target as it was and names the option and the values it takes.

#include <gtest/gtest.h>

#include "options/options.h"
#include "tests/support/capture_stream.h"

namespace {

enum class flavour { sweet, sour, bitter };

TEST(ChoiceOption, NamesInAnyCaseSetTheirValues)
{
    const struct {
        const char* text;
        flavour value;
    } cases[] = {
        {"sweet", flavour::sweet}, {"SOUR", flavour::sour}, {"Bitter", flavour::bitter}, {"sOuR", flavour::sour}};
    for (const auto& c : cases) {
        flavour target = flavour::bitter;
        options::choiceOption<flavour> option(
            "taste", '\0', target, {{"sweet", flavour::sweet}, {"sour", flavour::sour}, {"bitter", flavour::bitter}});
        streamCapture err(std::cerr);
        EXPECT_TRUE(option.Process(c.text)) << c.text;
        EXPECT_EQ(target, c.value) << c.text;
        EXPECT_EQ(err.Text(), "");
        EXPECT_TRUE(option.Takes_Argument());
        EXPECT_TRUE(option.Requires_Argument());
    }
}

TEST(ChoiceOption, OtherValuesAreRefusedNamingTheChoices)
{
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"salty", "Unknown value 'salty' for --taste (sweet, sour or bitter)\n"},
        {"", "Unknown value '' for --taste (sweet, sour or bitter)\n"},
        {"sweets", "Unknown value 'sweets' for --taste (sweet, sour or bitter)\n"},
        {" sour", "Unknown value ' sour' for --taste (sweet, sour or bitter)\n"},
        {nullptr, "Unknown value '' for --taste (sweet, sour or bitter)\n"},
    };
    for (const auto& c : cases) {
        flavour target = flavour::sour;
        options::choiceOption<flavour> option(
            "taste", '\0', target, {{"sweet", flavour::sweet}, {"sour", flavour::sour}, {"bitter", flavour::bitter}});
        streamCapture err(std::cerr);
        EXPECT_FALSE(option.Process(c.text));
        EXPECT_EQ(target, flavour::sour);
        EXPECT_EQ(err.Text(), c.line);
    }
    // Two names: "a or b".
    int bits = 8;
    options::choiceOption<int> two("bits", '\0', bits, {{"8", 8}, {"16", 16}});
    streamCapture err(std::cerr);
    EXPECT_FALSE(two.Process("12"));
    EXPECT_EQ(err.Text(), "Unknown value '12' for --bits (8 or 16)\n");
    EXPECT_EQ(bits, 8);
}

}  // namespace
