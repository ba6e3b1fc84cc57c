/*
 * Picks a file's colour matrix by matching its Model text with the table of body names. The text
 * is trimmed once, turned away if empty or not printable ASCII, freed of a leading prefix and
 * compared with the table row by row, the first match winning. Find_Body_Colour gives the bare
 * row, while Body_Colour turns the same lookup into a matrix, a warning flag and the trimmed name.
 */
#include "nef/body_colour.h"

#include <cstring>

namespace {

std::string Trimmed(const std::string& model)
{
    // The explicit length of 2 keeps the NUL in the set of trimmed characters; built from the
    // literal alone, the string would end before it.
    const std::size_t end = model.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : model.substr(0, end + 1);
}

bool Printable(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

// ASCII letters only: the names are printable ASCII, and so is a Model
// that gets this far.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same_Ignoring_Case(const char* a, std::size_t length, const char* b)
{
    // Comparing lengths first keeps the loop inside both texts and stops a name from matching a
    // longer one that it begins, as "D8" would "D850".
    if (std::strlen(b) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// A Model that is there: not empty once trimmed, printable ASCII only.
bool Counts_As_Model(const std::string& trimmed) { return !trimmed.empty() && Printable(trimmed); }

// The row of a Model already trimmed.
const bodyColourRow* Row_Of_Trimmed(const std::string& trimmed)
{
    if (!Counts_As_Model(trimmed))
        return nullptr;
    const char* name = trimmed.c_str();
    std::size_t length = trimmed.size();
    static const char prefix[] = "NIKON ";
    const std::size_t prefixLength = sizeof prefix - 1;
    // "NIKON D850" (10 characters) goes on as "D850" with length 4. A bare "NIKON" is shorter than
    // the prefix, so it is compared whole.
    if (length >= prefixLength && Same_Ignoring_Case(name, prefixLength, prefix)) {
        name += prefixLength;
        length -= prefixLength;
    }
    for (std::size_t row = 0; row < bodyColourRowCount; ++row)
        if (Same_Ignoring_Case(name, length, bodyColourRows[row].body))
            return &bodyColourRows[row];
    return nullptr;
}

}  // namespace

const bodyColourRow* Find_Body_Colour(const std::string& model) { return Row_Of_Trimmed(Trimmed(model)); }

bodyColour Body_Colour(const std::string& model, bool d1Family)
{
    // The defaults already hold the D1 family's matrix and no warning, so the early return below
    // leaves the model text empty too.
    bodyColour colour;
    if (d1Family)
        return colour;
    colour.model = Trimmed(model);
    if (const bodyColourRow* row = Row_Of_Trimmed(colour.model))
        colour.matrix = row->matrix;
    else
        colour.warn = Counts_As_Model(colour.model);
    return colour;
}

std::string No_Colour_Matrix_Warning(const std::string& model)
{
    return "WARNING: no colour matrix for '" + model + "', colours are approximate";
}
