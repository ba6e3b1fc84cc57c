#include "run/window.h"

#include <cstdint>
#include <iostream>
#include <string>

#include "core/fail.h"

namespace {

// An unset start takes the minimum silently; one below it is clipped.
int Clip_Start(int start, int minimum, const char* name, std::ostream* progress)
{
    if (start == UNSET_WINDOW_VALUE)
        return minimum;
    if (start < minimum) {
        if (progress != nullptr)
            *progress << "WARNING: Clipping " << name << " to " << minimum << std::endl;
        return minimum;
    }
    return start;
}

// An unset extent takes all that remains; one beyond it is clipped. 0
// stands for an extent that ends the run.
int Clip_Extent(int extent, int64_t remaining, const char* name, std::ostream* progress)
{
    if (extent == UNSET_WINDOW_VALUE)
        return static_cast<int>(remaining);
    if (extent < 1) {
        if (progress != nullptr)
            Fail(std::string("Cannot have ") + name + " < 1");
        return 0;
    }
    if (extent > remaining) {
        if (progress != nullptr)
            *progress << "WARNING: Clipping " << name << " to " << remaining << std::endl;
        return static_cast<int>(remaining);
    }
    return extent;
}

// The steps run in a fixed order (both starts are clipped, then both
// judged, then both sizes), so that the first message a user sees is
// the same whatever else is wrong. The settings come from the command
// line and may lie anywhere in the range of int: offsets and extents
// are 64-bit. Without a progress stream nothing is reported, and a
// window that cannot exist has the size 0 x 0.
outputWindow Window_Of(int startX, int startY, int width, int height, int rawWidth, int rawHeight, int fringe,
                       std::ostream* progress)
{
    const int64_t availableWidth = static_cast<int64_t>(rawWidth) - 2 * static_cast<int64_t>(fringe);
    const int64_t availableHeight = static_cast<int64_t>(rawHeight) - 2 * static_cast<int64_t>(fringe);
    const int minimum = fringe - Output_Origin_In_Raw;

    startX = Clip_Start(startX, minimum, "startx", progress);
    startY = Clip_Start(startY, minimum, "starty", progress);
    const int64_t offsetX = static_cast<int64_t>(startX) - minimum;
    const int64_t offsetY = static_cast<int64_t>(startY) - minimum;
    const outputWindow none{startX, startY, 0, 0};
    if (offsetX >= availableWidth) {
        if (progress != nullptr)
            Fail("Cannot have startx greater than available width");
        return none;
    }
    if (offsetY >= availableHeight) {
        if (progress != nullptr)
            Fail("Cannot have starty greater than available height");
        return none;
    }

    width = Clip_Extent(width, availableWidth - offsetX, "width", progress);
    height = Clip_Extent(height, availableHeight - offsetY, "height", progress);
    if (width == 0 || height == 0)
        return none;
    return {startX, startY, width, height};
}

}  // namespace

outputWindow Resolve_Window(int startX, int startY, int width, int height, int rawWidth, int rawHeight, int fringe,
                            std::ostream& progress)
{
    return Window_Of(startX, startY, width, height, rawWidth, rawHeight, fringe, &progress);
}

outputWindow Foreseen_Window(int startX, int startY, int width, int height, int rawWidth, int rawHeight, int fringe)
{
    return Window_Of(startX, startY, width, height, rawWidth, rawHeight, fringe, nullptr);
}
