#ifndef KELVO_OUTPUT_PICTURE_FORMAT_H
#define KELVO_OUTPUT_PICTURE_FORMAT_H

#include <string>

// The file formats of the picture. byName: the output name decides.
enum class pictureFormat { byName, ppm, tiff, png };

// The format a name asks for: a name ending in .tif or .tiff gives TIFF,
// .png PNG (letter case aside), anything else (standard output's "-"
// included) PPM.
pictureFormat Format_Of_Name(const std::string& name);

// The format asked for, or the name's where none was.
pictureFormat Resolve_Format(pictureFormat asked, const std::string& name);

// "PPM", "TIFF", "PNG", as the progress line names them.
const char* Format_Label(pictureFormat format);

// The default output name of a format: nef.ppm, nef.tif, nef.png.
const char* Default_Picture_Name(pictureFormat format);

// As --format takes it ("ppm", "tiff", "png"), "by the name" for byName.
const char* Format_Option_Name(pictureFormat format);

#endif
