#ifndef KELVO_RUN_MEMORY_CHECK_H
#define KELVO_RUN_MEMORY_CHECK_H

#include <cstdint>

#include "core/memory_guard.h"
#include "output/picture_format.h"
#include "run/memory_peaks.h"

// The window settings of a conversion (UNSET_WINDOW_VALUE where not
// given) and the interpolator it will use, as far as its memory goes.
struct plannedConversion {
    int startX;
    int startY;
    int width;
    int height;
    const char* interpolator;  // by name; an unknown one needs no window
    int workers;
    bool orient = true;  // the picture is turned as the file's Orientation says
    int bits = 8;        // of the picture's channels
    pictureFormat format = pictureFormat::ppm;
};

// The shape of that conversion over a raw image of the declared size,
// the window foreseen as the run will resolve it.
conversionShape Planned_Shape(const plannedConversion& plan, uint32_t rawWidth, uint32_t rawHeight,
                              uint64_t loaderBytes, int orientation = 1);

// The check the loader asks before it allocates the raw image: the peak
// of the planned conversion against the guard, ending the run with "Not
// enough memory for a WxH image" (the declared raw size) when it does not
// fit. Both are copied.
rawImageCheck Conversion_Memory_Check(const memoryGuard& guard, const plannedConversion& plan);

#endif
