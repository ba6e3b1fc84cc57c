/*
 * Drives the option classes one at a time, with no scanner around them. A test binds an option to
 * a local variable, calls Process with a text or a null pointer, then checks the returned bool and
 * the variable. Where a text is refused, std::cerr is captured as well, because the message is
 * part of what is tested. The variable usually starts at a value the call should not leave there,
 * so a Process that returns true without storing anything fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

#include "options/options.h"
#include "tests/support/capture_stream.h"

using namespace options;

TEST(BoolOption, AcceptsEveryBooleanWordInAnyCase)
{
    struct kindCase {
        const char* text;
        bool expected;
    };
    const kindCase cases[] = {
        {"y", true},  {"YES", true}, {"On", true},   {"TRUE", true}, {"Y", true},  {"1", true},      {"tRuE", true},
        {"n", false}, {"No", false}, {"OFF", false}, {"0", false},   {"N", false}, {"false", false}, {"fALSE", false},
    };
    for (const kindCase& c : cases) {
        // Starts as the opposite of the expected value: for "0" it is true, so only a real store
        // of false passes.
        bool target = !c.expected;
        boolOption option("flag", '\0', target);
        EXPECT_TRUE(option.Process(c.text)) << c.text;
        EXPECT_EQ(target, c.expected) << c.text;
    }
}

TEST(BoolOption, RejectsOtherTextsAndKeepsTheValue)
{
    // Near misses: the whole text has to match, so a space on either side, a shortened "ye" or a
    // lengthened "yess" is refused.
    for (const char* text : {"yes ", "2", "", "ye", "yess", " no"}) {
        bool target = true;
        boolOption option("hist", '\0', target);
        // Made anew for each text, since the comparison below expects exactly one message.
        streamCapture err(std::cerr);
        EXPECT_FALSE(option.Process(text)) << '"' << text << '"';
        EXPECT_TRUE(target);
        EXPECT_EQ(err.Text(), "Unknown boolean value for hist\n");
    }
}

TEST(BoolOption, OptionalValueUsesNoArgumentValueAndFlags)
{
    bool target = false;
    // Passing a fourth argument makes the value optional; a null text then stores true. Without
    // it, as in `mandatory`, a value is required.
    boolOption optional("flag", 'f', target, true);
    EXPECT_TRUE(optional.Takes_Argument());
    EXPECT_FALSE(optional.Requires_Argument());
    EXPECT_TRUE(optional.Process(nullptr));
    EXPECT_TRUE(target);

    boolOption mandatory("flag", 'f', target);
    EXPECT_TRUE(mandatory.Takes_Argument());
    EXPECT_TRUE(mandatory.Requires_Argument());
}

TEST(BoolOption, ShortOnlyOptionIsNamedByItsLetter)
{
    bool target = false;
    // With a null long name the message falls back to the letter and adds a dash, while a long
    // name is printed bare, as "hist" is above.
    boolOption option(nullptr, 'q', target);
    streamCapture err(std::cerr);
    EXPECT_FALSE(option.Process("maybe"));
    EXPECT_EQ(err.Text(), "Unknown boolean value for -q\n");
}

TEST(IntOption, ReadsLeadingNumberLikeAtoi)
{
    struct kindCase {
        const char* text;
        int expected;
    };
    // Blanks are skipped, then a sign and digits are read up to the first other character: "12abc"
    // gives 12 and "0x10" stops at the x with 0. A text with no number, such as "- 5", is still
    // accepted, as 0.
    const kindCase cases[] = {
        {"640", 640},
        {"12abc", 12},
        {"abc", 0},
        {" -7", -7},
        {"", 0},
        {"+15", 15},
        {"\t42", 42},
        {"0x10", 0},
        {"-0", 0},
        {"3.9", 3},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        // Out of range: the nearest int instead of undefined behaviour.
        {"2147483648", 2147483647},
        {"4294967295", 2147483647},
        {"-2147483649", -2147483647 - 1},
        {"99999999999999999999999", 2147483647},
    };
    for (const kindCase& c : cases) {
        int target = -1;
        intOption option("width", '\0', target, true);
        EXPECT_TRUE(option.Process(c.text)) << c.text;
        EXPECT_EQ(target, c.expected) << c.text;
    }
}

TEST(IntOption, MissingValueReadsAsZero)
{
    int target = 5;
    // False as the fourth argument makes the value optional here, unlike boolOption, where giving
    // true did so.
    intOption option("level", 'l', target, false);
    EXPECT_FALSE(option.Requires_Argument());
    EXPECT_TRUE(option.Process(nullptr));
    EXPECT_EQ(target, 0);
}

TEST(DoubleOption, ReadsLeadingNumberLikeStrtod)
{
    struct kindCase {
        const char* text;
        double expected;
    };
    // Unlike intOption, hexadecimal is read, so "0x10" is 16. Too large a number becomes infinity.
    // The finite results are exact in binary, so EXPECT_EQ needs no tolerance.
    const kindCase cases[] = {
        {"1.5e1", 15.0}, {"x", 0.0},          {"2.5", 2.5},        {"", 0.0},         {" -0.25abc", -0.25},
        {"0x10", 16.0},  {"1e400", HUGE_VAL}, {"-inf", -HUGE_VAL}, {"INF", HUGE_VAL}, {".5", 0.5},
    };
    for (const kindCase& c : cases) {
        double target = -1.0;
        doubleOption option("scale", '\0', target, true);
        EXPECT_TRUE(option.Process(c.text)) << c.text;
        EXPECT_EQ(target, c.expected) << c.text;
    }
    double target = 0.0;
    doubleOption option("scale", '\0', target, false);
    EXPECT_TRUE(option.Process("nan"));
    // NaN is unequal even to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(target));
    EXPECT_TRUE(option.Process(nullptr));
    EXPECT_EQ(target, 0.0);
}

TEST(StringOption, StoresThePointerItself)
{
    const char* target = "initial";
    stringOption option("outfile", '\0', target, true);
    char value[] = "out.ppm";
    EXPECT_TRUE(option.Process(value));
    // Compares addresses, not characters: the text must live as long as the target is read.
    EXPECT_EQ(target, value);
    char empty[] = "";
    EXPECT_TRUE(option.Process(empty));
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target, "");
    // Null is stored as null, which keeps "no value" distinct from the empty text just before.
    EXPECT_TRUE(option.Process(nullptr));
    EXPECT_EQ(target, nullptr);
}

TEST(SetAndClearOptions, IgnoreTheValueAndAreIdempotent)
{
    bool flag = false;
    int number = 0;
    boolSetOption set("on", '\0', flag);
    intSetOption setInt("level", '\0', number, 9);
    // The second pass shows that repeating the option changes nothing; "no" and "3" have no
    // influence on what is stored.
    for (int time = 0; time < 2; ++time) {
        EXPECT_TRUE(set.Process("no"));
        EXPECT_TRUE(flag);
        EXPECT_TRUE(setInt.Process("3"));
        EXPECT_EQ(number, 9);
    }
    // Shares `flag` with `set`, so it starts from true and the clearing is visible.
    boolClearOption clear("off", '\0', flag);
    for (int time = 0; time < 2; ++time) {
        EXPECT_TRUE(clear.Process("yes"));
        EXPECT_FALSE(flag);
    }
    EXPECT_FALSE(set.Takes_Argument());
    EXPECT_FALSE(clear.Requires_Argument());
}

namespace {
class countingAction : public actionOption {
public:
    countingAction() : actionOption("count", 'c') { }
    void Perform_Action() const override { ++calls; }
    // Mutable because Perform_Action is const and still has to count.
    mutable int calls = 0;
};
}  // namespace

TEST(ActionOption, RunsItsActionAndAlwaysAccepts)
{
    countingAction action;
    EXPECT_TRUE(action.Process(nullptr));
    EXPECT_TRUE(action.Process("ignored"));
    EXPECT_EQ(action.calls, 2);
    EXPECT_FALSE(action.Takes_Argument());
}

TEST(OptionInterface, BaseAcceptsAndKeepsItsFields)
{
    optionInterface base("name", 'n', true, false);
    EXPECT_TRUE(base.Process("anything"));
    EXPECT_STREQ(base.Long_Name(), "name");
    EXPECT_EQ(base.Short_Name(), 'n');
    EXPECT_TRUE(base.Takes_Argument());
    EXPECT_FALSE(base.Requires_Argument());
}

TEST(WordChoiceOption, TakesOneOfItsWordsInAnyCase)
{
    const char* target = nullptr;
    // Pairs a word to type with the value to store. The stored text has the table's spelling, so
    // "JSON" yields "json".
    choiceOption<const char*> option("info", '\0', target, {{"text", "text"}, {"json", "json"}});
    EXPECT_TRUE(option.Takes_Argument());
    EXPECT_TRUE(option.Requires_Argument());
    const char* const cases[][2] = {{"text", "text"}, {"JSON", "json"}, {"Text", "text"}, {"jSoN", "json"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(option.Process(c[0])) << c[0];
        EXPECT_STREQ(target, c[1]) << c[0];
    }
}

TEST(WordChoiceOption, RefusesAnyOtherTextAndKeepsTheValue)
{
    const char* target = "text";
    choiceOption<const char*> option("info", '\0', target, {{"text", "text"}, {"json", "json"}});
    // "jso" and "texts" show that neither a shortened nor a lengthened word is taken.
    for (const char* value : {"xml", "", "text ", "jso", "texts"}) {
        streamCapture err(std::cerr);
        EXPECT_FALSE(option.Process(value)) << value;
        EXPECT_EQ(err.Text(), std::string("Unknown value '") + value + "' for --info (text or json)\n");
        EXPECT_STREQ(target, "text");
    }
}
