/*
 * Builds one ordered list of facts about a file, each already worded for text and for JSON, and
 * both writers walk that same list, so a fact added or moved in Facts_Of changes in both forms at
 * once. The values come from two sources: what was read from the file (`facts`) and what the
 * conversion check found (`check`), whose `convertible` decides which entries exist. The error
 * object stands apart and uses no list.
 */
#include "cli/info_report.h"

#include "output/json_text.h"

#include <vector>

namespace {

// One fact: its key in each form and its value, already written in each.
struct fact {
    // Null for an entry that only JSON carries: the text writer skips it, while the JSON writer
    // uses `jsonKey` without a test, so that one must always be set.
    const char* textKey;
    const char* jsonKey;
    std::string text;
    // Goes out as it stands after the colon, so a string must already be quoted by Json_String;
    // numbers, arrays and true or false are written bare.
    std::string json;
};

// The separator goes before each part but the first, so no parts give an empty string and a single
// part stands alone.
std::string Join(const std::vector<std::string>& parts, const char* between)
{
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i)
        joined += (i == 0 ? "" : between) + parts[i];
    return joined;
}

// Not reduced: 10/2500 stays "10/2500".
std::string Ratio_Text(const storedRatio& ratio)
{
    return std::to_string(ratio.numerator) + "/" + std::to_string(ratio.denominator);
}

std::string Size_Text(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

const char* Kind_Name(previewKind kind) { return kind == previewKind::jpeg ? "JPEG" : "RGB"; }

std::string Matrix_Text(const fileFacts& facts)
{
    // The last reason leaves the switch for the return below it, so that every path returns a
    // value.
    switch (facts.matrix) {
    case matrixReason::body:
        return facts.matrixBody + " (the body's own)";
    case matrixReason::d1Family:
        return "D1 family (a D1 family body)";
    case matrixReason::noMatrix:
        return "D1 family (no matrix for this Model)";
    case matrixReason::noModel:
        break;
    }
    return "D1 family (no Model)";
}

// The JSON counterpart of the wording in Matrix_Text; a new reason needs a case in both.
const char* Matrix_Reason(matrixReason reason)
{
    switch (reason) {
    case matrixReason::body:
        return "body";
    case matrixReason::d1Family:
        return "d1_family";
    case matrixReason::noMatrix:
        return "no_matrix_for_model";
    case matrixReason::noModel:
        break;
    }
    return "no_model";
}

// Every fact of a file in the fixed order of both forms.
std::vector<fact> Facts_Of(const fileFacts& facts, const conversionCheck& check)
{
    std::vector<fact> list;
    // An absent value adds no entry. A present one is kept to one line for the text form, where a
    // fact is one line, and quoted for JSON.
    auto text = [&list](const char* textKey, const char* jsonKey, const std::optional<std::string>& value) {
        if (value)
            list.push_back({textKey, jsonKey, One_Line_Text(*value), Json_String(*value)});
    };
    text("Make", "make", facts.make);
    text("Model", "model", facts.model);
    text("Date", "date_time", facts.dateTime);
    // One stored value makes two entries: 10/2500 reads "1/250 s" in text, while JSON gets the
    // value as a number and, under a key of its own, the fraction "10/2500" as stored.
    if (facts.exposureTime) {
        const std::string fraction = Ratio_Text(*facts.exposureTime);
        list.push_back({"Exposure time", "exposure_time", Exposure_Text(*facts.exposureTime),
                        Shortest_Number(facts.exposureTime->Value())});
        list.push_back({nullptr, "exposure_time_text", "", Json_String(fraction)});
    }
    if (facts.fNumber) {
        const std::string number = Shortest_Number(facts.fNumber->Value());
        list.push_back({"F-number", "f_number", "f/" + number, number});
    }
    if (facts.iso)
        list.push_back({"ISO", "iso", std::to_string(*facts.iso), std::to_string(*facts.iso)});
    if (facts.focalLength) {
        const std::string number = Shortest_Number(facts.focalLength->Value());
        list.push_back({"Focal length", "focal_length", number + " mm", number});
    }
    if (facts.orientation)
        list.push_back(
            {"Orientation", "orientation", std::to_string(*facts.orientation), std::to_string(*facts.orientation)});
    const rawFacts& raw = check.raw;
    // A refused file still shows its raw size when both sides are known; with either at 0 both
    // entries are left out.
    if (check.convertible || (raw.width != 0 && raw.height != 0)) {
        list.push_back({"Raw size", "raw_width", Size_Text(raw.width, raw.height), std::to_string(raw.width)});
        list.push_back({nullptr, "raw_height", "", std::to_string(raw.height)});
    }
    if (check.convertible) {
        list.push_back({"Layout", "layout", Layout_Words(raw), Json_String(Layout_Words(raw))});
        list.push_back({"Colour pattern", "colour_pattern", Pattern_Letters(raw), Json_String(Pattern_Letters(raw))});
        // The numbers are turned into strings once and joined twice: levels 600 and 602 give "600
        // 602" in text and [600,602] in JSON.
        std::vector<std::string> black;
        for (uint32_t level : raw.black)
            black.push_back(std::to_string(level));
        list.push_back({"Black levels", "black_levels", Join(black, " "), "[" + Join(black, ",") + "]"});
        list.push_back({"White level", "white_level", std::to_string(raw.white), std::to_string(raw.white)});
        if (raw.whiteBalance) {
            std::vector<std::string> multipliers;
            for (double multiplier : raw.multipliers)
                multipliers.push_back(Shortest_Number(multiplier));
            list.push_back(
                {"White balance", "white_balance", Join(multipliers, " "), "[" + Join(multipliers, ",") + "]"});
        }
    }
    // Present for every file, convertible or not. Text carries the reason in brackets; JSON names
    // the matrix here and gives the reason in the next entry.
    list.push_back({"Colour matrix", "colour_matrix", Matrix_Text(facts),
                    Json_String(facts.matrix == matrixReason::body ? facts.matrixBody : "D1 family")});
    list.push_back({nullptr, "colour_matrix_reason", "", Json_String(Matrix_Reason(facts.matrix))});
    if (check.convertible) {
        list.push_back({"Picture size", "picture_width", Size_Text(check.raw.pictureWidth, check.raw.pictureHeight),
                        std::to_string(check.raw.pictureWidth)});
        list.push_back({nullptr, "picture_height", "", std::to_string(check.raw.pictureHeight)});
    }
    // Text and JSON are gathered side by side. The objects need no escaping, as they hold only
    // fixed words and numbers; without previews the text says "none" and JSON has an empty array.
    std::vector<std::string> previewTexts, previewObjects;
    for (const preview& found : facts.previews) {
        previewTexts.push_back(std::string(Kind_Name(found.kind)) + " " + Size_Text(found.width, found.height));
        previewObjects.push_back(std::string("{\"kind\":\"") + (found.kind == previewKind::jpeg ? "jpeg" : "rgb") +
                                 "\",\"width\":" + std::to_string(found.width) +
                                 ",\"height\":" + std::to_string(found.height) + "}");
    }
    list.push_back({"Previews", "previews", previewTexts.empty() ? "none" : Join(previewTexts, ", "),
                    "[" + Join(previewObjects, ",") + "]"});
    // In text the refusal takes the place of "yes"; JSON keeps a plain true or false and adds the
    // refusal as an entry of its own.
    list.push_back({"Convertible", "convertible", check.convertible ? "yes" : One_Line_Text(check.refusal),
                    check.convertible ? "true" : "false"});
    if (!check.convertible)
        list.push_back({nullptr, "refusal", "", Json_String(check.refusal)});
    return list;
}

}  // namespace

std::string Exposure_Text(const storedRatio& ratio)
{
    // One second or longer is written as a number, so 5/2 gives "2.5 s".
    if (ratio.numerator >= ratio.denominator)
        return Shortest_Number(ratio.Value()) + " s";
    // The test for 0 must come first, as it keeps the remainder from dividing by zero. 10/2500
    // divides evenly and gives "1/250 s"; 3/10 does not and stays "3/10 s".
    if (ratio.numerator != 0 && ratio.denominator % ratio.numerator == 0)
        return "1/" + std::to_string(ratio.denominator / ratio.numerator) + " s";
    return Ratio_Text(ratio) + " s";
}

std::string Layout_Words(const rawFacts& raw)
{
    const std::string bits = ", " + std::to_string(raw.bits) + " bits";
    // Both word layouts share one wording and differ only in the bits appended.
    switch (raw.layout) {
    case rawLayout::packed12:
        return "packed, uncompressed" + bits;
    case rawLayout::words14:
    case rawLayout::words12:
        return "16-bit words, uncompressed" + bits;
    case rawLayout::padded12:
        return "packed with padding, uncompressed" + bits;
    case rawLayout::packed12le:
        return "packed least significant bit first, uncompressed" + bits;
    case rawLayout::huffman:
        break;
    }
    return std::string("Huffman-coded, ") + (raw.lossless ? "lossless" : "lossy") + bits;
}

std::string Pattern_Letters(const rawFacts& raw)
{
    static const char letters[] = "RGB";
    std::string text;
    for (int site = 0; site < 4; ++site) {
        // Sites 0 to 3 run row by row: site 2 is row 1, column 0. A colour code above 2 has no
        // letter and shows as a question mark.
        const uint8_t colour = raw.pattern[site / 2][site % 2];
        text += colour < 3 ? letters[colour] : '?';
    }
    return text;
}

void Write_Text_Facts(std::ostream& out, const std::string& name, const fileFacts& facts, const conversionCheck& check)
{
    out << "File: " << One_Line_Text(name) << "\n";
    for (const fact& item : Facts_Of(facts, check))
        if (item.textKey != nullptr)
            out << item.textKey << ": " << item.text << "\n";
}

void Write_Json_Facts(std::ostream& out, const std::string& name, const fileFacts& facts, const conversionCheck& check)
{
    // The name always opens the object, which is why each later entry can begin with a comma.
    out << "{\"file\":" << Json_String(name);
    for (const fact& item : Facts_Of(facts, check))
        out << ",\"" << item.jsonKey << "\":" << item.json;
    out << "}\n";
}

void Write_Json_Error(std::ostream& out, const std::string& name, const std::string& message)
{
    out << "{\"file\":" << Json_String(name) << ",\"error\":" << Json_String(message) << "}\n";
}
