#ifndef KELVO_RUN_MEMORY_PEAKS_H
#define KELVO_RUN_MEMORY_PEAKS_H

#include <cstdint>
#include <vector>

#include "interp/interp.h"

// What a conversion holds in memory, stage by stage: the table that the
// memory guard sums before the raw image is allocated. Whoever adds,
// grows or drops a buffer whose size comes from the file adds, changes or
// removes its row in memory_peaks.cpp, so that the guard stays true.

// The stages of a conversion, as bits: a buffer lives in one or several.
enum conversionStage : unsigned {
    stageLoading = 1u << 0,        // reading the raw image
    stageInterpolating = 1u << 1,  // the streaming pass: tiles, tone, reports, dithering
    stageFinishing = 1u << 2,      // the reports printed
    stageWriting = 1u << 3,        // the histogram and the PPM image
};

// What the sizes of a conversion follow from.
struct conversionShape {
    uint64_t rawWidth = 0;  // as the file declares them
    uint64_t rawHeight = 0;
    uint64_t loaderBytes = 0;  // the loader's own buffers beside the raw image
    uint64_t windowWidth = 0;  // the output window; 0 x 0 when there is none
    uint64_t windowHeight = 0;
    uint64_t workers = 1;                         // threads that interpolate at once
    uint64_t planeBytes = Luminance_Plane_Bytes;  // one interpolator's planes (its Plane_Bytes)
    uint64_t bandRows = 128;                      // rows of the streaming pass's bands (Stream_Band_Height)
    uint64_t bandBuffers = 1;           // 2 where it dithers each band beside the next (Stream_Dithers_Beside)
    uint64_t turnedPartBytes = 0;       // the part a turned picture is gathered in as it is written
    uint64_t pictureBytesPerPixel = 3;  // the finished picture: 6 at 16 bits
    uint64_t writerBytes = 0;           // what the picture's writer holds besides (the PNG pieces)
};

// One buffer: what it is, the stages it lives through and its bytes.
struct peakRow {
    const char* buffer;
    unsigned stages;
    uint64_t bytes;
};

// The rows of a conversion of that shape.
std::vector<peakRow> Peak_Rows(const conversionShape& shape);

// The most bytes alive at once: the largest sum of the rows of one stage
// (saturating, never wrapping).
uint64_t Peak_Bytes(const std::vector<peakRow>& rows);

#endif
