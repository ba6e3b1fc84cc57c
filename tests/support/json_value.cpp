/*
 * Reads JSON by recursive descent into a tree of jsonValue. Parse_Json hands the text to a
 * jsonReader, whose Value picks a branch from the next byte and calls itself for array items and
 * object members. The reading methods share one cursor, `at`, and leave it just past what they
 * read. A mismatch goes through Fail, which throws with the cursor's position, so no partial tree
 * is returned. The lookups on jsonValue walk its members in order.
 */
#include "tests/support/json_value.h"

#include <cstdlib>
#include <stdexcept>

namespace {

// Holds the text by reference, so the string must outlive the reader. One reader serves one
// document, because the cursor is not reset.
class jsonReader {
public:
    explicit jsonReader(const std::string& text) : text(text) { }

    jsonValue Document()
    {
        Skip_Space();
        jsonValue value = Value(0);
        Skip_Space();
        if (at != text.size())
            Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("invalid JSON at byte " + std::to_string(at) + ": " + what);
    }

    bool More() const { return at < text.size(); }
    // Gives a zero byte at the end of the text, so callers can compare without a bounds check.
    // Where the end itself matters, use More.
    char Peek() const { return More() ? text[at] : '\0'; }

    void Skip_Space()
    {
        while (More() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    // Advances while it matches, so the error names the byte that differs: for "trve" that is byte
    // 2, not byte 0.
    void Expect(const char* word)
    {
        for (const char* c = word; *c != '\0'; ++c, ++at)
            if (!More() || text[at] != *c)
                Fail(std::string("expected ") + word);
    }

    // The caller must have skipped white space, since a blank here counts as a bad value. Depth is
    // 0 for the outermost value, so 64 levels may lie inside it and the next one throws. This
    // bounds the recursion.
    jsonValue Value(int depth)
    {
        if (depth > 64)
            Fail("nested too deep");
        jsonValue value;
        const char c = Peek();
        if (c == '{') {
            value.what = jsonValue::kind::object;
            ++at;
            Skip_Space();
            if (Peek() == '}') {
                ++at;
                return value;
            }
            while (true) {
                Skip_Space();
                if (Peek() != '"')
                    Fail("expected a key");
                std::string key = String();
                // A linear search per key, so the cost grows with the square of the member count.
                for (const auto& member : value.members)
                    if (member.first == key)
                        Fail("key repeated: " + key);
                Skip_Space();
                Expect(":");
                Skip_Space();
                // The recursion finishes before the member is added, so a member appears in the
                // list only once its value is complete.
                value.members.emplace_back(key, Value(depth + 1));
                Skip_Space();
                if (Peek() == ',') {
                    ++at;
                    continue;
                }
                Expect("}");
                return value;
            }
        }
        if (c == '[') {
            value.what = jsonValue::kind::array;
            ++at;
            Skip_Space();
            if (Peek() == ']') {
                ++at;
                return value;
            }
            while (true) {
                Skip_Space();
                // After a comma a further value is required: in "[1,]" the bracket reaches Number,
                // which fails with "expected a value".
                value.items.push_back(Value(depth + 1));
                Skip_Space();
                if (Peek() == ',') {
                    ++at;
                    continue;
                }
                Expect("]");
                return value;
            }
        }
        if (c == '"') {
            value.what = jsonValue::kind::string;
            value.text = String();
            return value;
        }
        if (c == 't' || c == 'f') {
            value.what = jsonValue::kind::boolean;
            value.boolean = c == 't';
            Expect(c == 't' ? "true" : "false");
            return value;
        }
        if (c == 'n') {
            // The kind is already null by default, so only the word has to be checked.
            Expect("null");
            return value;
        }
        // What matches no branch above ends here, the end of the text included, and Number rejects
        // it unless it starts with a minus or a digit.
        return Number();
    }

    bool Digit() const { return Peek() >= '0' && Peek() <= '9'; }

    jsonValue Number()
    {
        const size_t start = at;
        if (Peek() == '-')
            ++at;
        // A leading zero ends the integer part. For "01" the number is "0", and the "1" left over
        // makes the caller fail.
        if (Peek() == '0') {
            ++at;
        } else if (Digit()) {
            while (Digit())
                ++at;
        } else {
            Fail("expected a value");
        }
        if (Peek() == '.') {
            ++at;
            if (!Digit())
                Fail("expected a digit after the point");
            while (Digit())
                ++at;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at;
            if (Peek() == '+' || Peek() == '-')
                ++at;
            if (!Digit())
                Fail("expected a digit in the exponent");
            while (Digit())
                ++at;
        }
        jsonValue value;
        value.what = jsonValue::kind::number;
        value.numberText = text.substr(start, at - start);
        // strtod takes its decimal point from the C locale, so this relies on one that uses ".". A
        // value too large for a double, such as 1e999, becomes infinity and does not throw;
        // numberText keeps the exact digits.
        value.number = std::strtod(value.numberText.c_str(), nullptr);
        return value;
    }

    // Shifts in four bits per digit, so "00e9" goes 0, 0, 0xe, 0xe9. The cursor ends after the
    // fourth digit.
    unsigned Hex4()
    {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i, ++at) {
            const char c = Peek();
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= unsigned(c - 'A' + 10);
            else
                Fail("expected four hexadecimal digits");
        }
        return code;
    }

    // Splits the code into six-bit groups behind a lead byte that tells the length. For 0xe9, 0xe9
    // >> 6 is 3 and the low six bits are 0x29, giving the bytes c3 a9. String has already joined
    // or refused surrogates, so none arrive here.
    static void Append_Utf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xc0 | code >> 6);
            out += char(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += char(0xe0 | code >> 12);
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        } else {
            out += char(0xf0 | code >> 18);
            out += char(0x80 | ((code >> 12) & 0x3f));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        }
    }

    // One UTF-8 character of the text, checked to be well formed.
    void Raw_Character(std::string& out)
    {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // Leads 80 to bf are continuation bytes, c0 and c1 could only start overlong forms, and f5
        // upward would pass 0x10ffff, so all of these get length 0.
        size_t length = lead < 0x80        ? 1
            : lead >= 0xc2 && lead <= 0xdf ? 2
            : lead >= 0xe0 && lead <= 0xef ? 3
            : lead >= 0xf0 && lead <= 0xf4 ? 4
                                           : 0;
        // Checking the whole length here keeps the loop below inside the text.
        if (length == 0 || at + length > text.size())
            Fail("not UTF-8");
        // The shift leaves just the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07
        // for four.
        unsigned code = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xc0) != 0x80)
                Fail("not UTF-8");
            code = code << 6 | (next & 0x3f);
        }
        // Indexed by length: the least code that needs that many bytes. It catches overlong forms
        // the lead check lets through, such as e0 80 80, which decodes to 0.
        const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            Fail("not UTF-8");
        out.append(text, at, length);
        at += length;
    }

    // Expects the cursor on the opening quote, which both callers have checked. Returns with it
    // past the closing one.
    std::string String()
    {
        ++at;  // the opening quote
        std::string out;
        while (true) {
            if (!More())
                Fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                ++at;
                return out;
            }
            if (c < 0x20)
                Fail("control character in a string");
            if (c != '\\') {
                Raw_Character(out);
                continue;
            }
            ++at;
            const char escape = Peek();
            // Steps over the escape letter before it is judged. If the text ended after the
            // backslash, Peek gave a zero byte and the default case throws, so the cursor is not
            // used past the end.
            ++at;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = Hex4();
                // A high surrogate is only half a character and must be followed at once by an
                // escaped low one.
                if (code >= 0xd800 && code <= 0xdbff) {
                    Expect("\\u");
                    const unsigned low = Hex4();
                    if (low < 0xdc00 || low > 0xdfff)
                        Fail("lone surrogate");
                    // Each half carries ten bits. For d83d and de00, 0x3d << 10 is 0xf400, plus
                    // 0x200 and 0x10000 gives 0x1f600.
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                } else if (code >= 0xdc00 && code <= 0xdfff) {
                    Fail("lone surrogate");
                }
                Append_Utf8(out, code);
                break;
            }
            default:
                Fail("unknown escape");
            }
        }
    }

    const std::string& text;
    size_t at = 0;
};

}  // namespace

// The reference points into this value, so it lasts only as long as the value and its member list
// stay unchanged.
const jsonValue& jsonValue::operator[](const std::string& key) const
{
    for (const auto& member : members)
        if (member.first == key)
            return member.second;
    throw std::runtime_error("no member " + key);
}

// A value of another kind made by the parser has no members, so the answer is false and not an
// error.
bool jsonValue::Has(const std::string& key) const
{
    for (const auto& member : members)
        if (member.first == key)
            return true;
    return false;
}

std::vector<std::string> jsonValue::Keys() const
{
    std::vector<std::string> keys;
    for (const auto& member : members)
        keys.push_back(member.first);
    return keys;
}

jsonValue Parse_Json(const std::string& text) { return jsonReader(text).Document(); }
