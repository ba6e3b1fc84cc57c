#ifndef KELVO_TIFF_TIFFTAGS_H
#define KELVO_TIFF_TIFFTAGS_H

#include <cstdint>

// Tag numbers of the TIFF and Exif fields that kelvo reads or its test
// files carry, by their TIFF and Exif names.
namespace tiffTag {
enum : uint16_t {
    NewSubfileType = 254,
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    PhotometricInterpretation = 262,
    Make = 271,
    Model = 272,
    StripOffsets = 273,
    Orientation = 274,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    PlanarConfiguration = 284,
    DateTime = 306,
    SubIFDs = 330,
    JPEGInterchangeFormat = 513,
    JPEGInterchangeFormatLength = 514,
    CFARepeatPatternDim = 33421,
    CFAPattern = 33422,
    ExposureTime = 33434,
    FNumber = 33437,
    ExifIFD = 34665,
    ISOSpeedRatings = 34855,
    DateTimeOriginal = 36867,
    FocalLength = 37386,
    MakerNote = 37500
};
}  // namespace tiffTag

#endif
