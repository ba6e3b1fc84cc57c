#include "output/picture_format.h"

#include <algorithm>

namespace {

bool Ends_With_Ignoring_Case(const std::string& name, const std::string& ending)
{
    if (name.size() < ending.size())
        return false;
    return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) {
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
    return asked == pictureFormat::byName ? Format_Of_Name(name) : asked;
}

const char* Format_Label(pictureFormat format)
{
    switch (format) {
    case pictureFormat::tiff:
        return "TIFF";
    case pictureFormat::png:
        return "PNG";
    default:
        return "PPM";
    }
}

const char* Default_Picture_Name(pictureFormat format)
{
    switch (format) {
    case pictureFormat::tiff:
        return "nef.tif";
    case pictureFormat::png:
        return "nef.png";
    default:
        return "nef.ppm";
    }
}
