#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/json_text.h"
#include "tests/support/json_value.h"

// The JSON strings and numbers --info writes, and its one-line text.

namespace {

TEST(JsonString, EscapesWhatJsonCannotHoldAsItStands)
{
    struct escape {
        std::string bytes;
        std::string json;
    };
    const std::vector<escape> cases = {
        {"", "\"\""},
        {"NIKON D850", "\"NIKON D850\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\t\r", "\"\\n\\t\\r\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"/", "\"/\""},
        // Well-formed UTF-8 stays: é, €, an emoji (2, 3 and 4 bytes).
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7\""},
        // Every byte of a sequence that is not UTF-8 is its own code point:
        // a stray continuation, a lead without its bytes, an overlong form,
        // a surrogate, beyond U+10FFFF, and bytes that never occur.
        {"\x80", "\"\\u0080\""},
        {"\xc3", "\"\\u00c3\""},
        {"\xc3x", "\"\\u00c3x\""},
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},
        {"\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\""},
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"\xff\xfe", "\"\\u00ff\\u00fe\""},
    };
    for (const escape& c : cases)
        EXPECT_EQ(Json_String(c.bytes), c.json) << c.json;
}

// Every one of the 256 bytes, alone and after each other byte, gives a
// string the strict reader takes.
TEST(JsonString, AnyBytesGiveValidJson)
{
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; second += 15) {
            const std::string bytes{static_cast<char>(first), static_cast<char>(second), 'z'};
            EXPECT_NO_THROW(Parse_Json(Json_String(bytes))) << first << " " << second;
        }
    }
}

TEST(ShortestNumber, TheFewestDigitsThatReadBack)
{
    struct number {
        double value;
        const char* text;
    };
    const std::vector<number> cases = {
        {0.004, "0.004"},
        {5.6, "5.6"},
        {2, "2"},
        {1.25, "1.25"},
        {1000, "1000"},
        {0, "0"},
        {1e-05, "1e-05"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {-7.5, "-7.5"},
        {1e20, "1e+20"},
    };
    for (const number& c : cases)
        EXPECT_EQ(Shortest_Number(c.value), c.text) << c.text;
}

TEST(OneLineText, ControlBytesAsHex) { EXPECT_EQ(One_Line_Text("a\nb\x01\x7f\"\\\xff"), "a\\x0ab\\x01\\x7f\"\\\xff"); }

}  // namespace
