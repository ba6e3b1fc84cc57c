/*
 * Turns bytes and doubles into text for JSON and for single-line output. Json_String copies
 * well-formed UTF-8 unchanged and escapes other high bytes one by one as the code point of the
 * same number, so input in another encoding still gives valid JSON.
 */
#include "output/json_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char hexDigits[] = "0123456789abcdef";

std::string Hex_Byte(unsigned char byte) { return {hexDigits[byte >> 4], hexDigits[byte & 15]}; }

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is
// none: no overlong forms, no surrogates, nothing beyond U+10FFFF.
size_t Utf8_Length(const std::string& bytes, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    // Leads c0 and c1 are left out, as they could only spell ASCII in two bytes.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After e0, a second byte below a0 would encode less than U+0800; after ed, one above 9f
        // would reach the surrogates at U+D800.
        if (lead == 0xe0)
            low = 0xa0;
        if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // Likewise f0 needs 90 or more to reach U+10000, and f4 with 90 would already be U+110000.
        if (lead == 0xf0)
            low = 0x90;
        if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (at + length > bytes.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(bytes[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
            return 0;
    }
    return length;
}

}  // namespace

std::string Json_String(const std::string& bytes)
{
    std::string json = "\"";
    for (size_t at = 0; at < bytes.size();) {
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte == '\n') {
            json += "\\n";
        } else if (byte == '\t') {
            json += "\\t";
        } else if (byte == '\r') {
            json += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            json += "\\u00" + Hex_Byte(byte);
        } else if (byte < 0x80) {
            json += static_cast<char>(byte);
        } else if (const size_t length = Utf8_Length(bytes, at)) {
            json.append(bytes, at, length);
            at += length;
            continue;
        } else {
            json += "\\u00" + Hex_Byte(byte);
        }
        ++at;
    }
    return json + "\"";
}

std::string Shortest_Number(double value)
{
    char text[40];
    // Whole numbers in this range are exact and fit a long long; 100000 comes out as such, where
    // %g with one digit would give 1e+05. Negative zero prints as 0.
    if (value > -1e15 && value < 1e15 && value == std::trunc(value)) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        return text;
    }
    // Seventeen significant digits bring back any finite double, so the loop needs no more: 0.1
    // stops at one digit, 1/3 at sixteen.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

std::string One_Line_Text(const std::string& bytes)
{
    std::string line;
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character below.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            line += "\\x" + Hex_Byte(byte);
        else
            line += c;
    }
    return line;
}
