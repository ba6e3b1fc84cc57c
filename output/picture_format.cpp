/*
 * Picks PPM, TIFF or PNG from the ending of an output name, and answers the questions about a
 * format's texts from one table that the three functions at the end share.
 */
#include "output/picture_format.h"

#include <algorithm>

namespace {

bool Ends_With_Ignoring_Case(const std::string& name, const std::string& ending)
{
    if (name.size() < ending.size())
        return false;
    return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) {
                          // Only the name's character is lowered, so the ending must be given in
                          // lower case: "A.TIF" matches ".tif", but an ending of ".TIF" would
                          // match no name.
                          const char lower = (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b;
                          return a == lower;
                      });
}

}  // namespace

pictureFormat Format_Of_Name(const std::string& name)
{
    if (Ends_With_Ignoring_Case(name, ".tif") || Ends_With_Ignoring_Case(name, ".tiff"))
        return pictureFormat::tiff;
    if (Ends_With_Ignoring_Case(name, ".png"))
        return pictureFormat::png;
    return pictureFormat::ppm;
}

pictureFormat Resolve_Format(pictureFormat asked, const std::string& name)
{
    // The result is never byName, since Format_Of_Name returns only real formats.
    return asked == pictureFormat::byName ? Format_Of_Name(name) : asked;
}

namespace {

struct formatNames {
    const char* label;
    const char* defaultName;
    const char* optionName;
};

const formatNames& Names_Of(pictureFormat format)
{
    // Indexed by the enumerator's value, so the rows must keep the order of pictureFormat: byName
    // 0, ppm 1, tiff 2, png 3.
    static const formatNames names[] = {{"PPM", "nef.ppm", "by the name"},
                                        {"PPM", "nef.ppm", "ppm"},
                                        {"TIFF", "nef.tif", "tiff"},
                                        {"PNG", "nef.png", "png"}};
    return names[static_cast<int>(format)];
}

}  // namespace

const char* Format_Label(pictureFormat format) { return Names_Of(format).label; }

const char* Default_Picture_Name(pictureFormat format) { return Names_Of(format).defaultName; }

const char* Format_Option_Name(pictureFormat format) { return Names_Of(format).optionName; }
