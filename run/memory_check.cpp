/*
 * Foresees the memory of a conversion from its settings and the declared raw size, before the raw
 * image is allocated. Planned_Shape resolves the window and asks the interpolator, the streaming
 * pass and the picture's writer for their sizes. The returned check turns that shape into rows,
 * takes their peak and puts it to the guard.
 */
#include "run/memory_check.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "interp/interp.h"
#include "output/png_writer.h"
#include "output/picture_rows.h"
#include "run/streaming_pass.h"
#include "run/window.h"

conversionShape Planned_Shape(const plannedConversion& plan, uint32_t rawWidth, uint32_t rawHeight,
                              uint64_t loaderBytes, int orientation)
{
    conversionShape shape;
    shape.rawWidth = rawWidth;
    shape.rawHeight = rawHeight;
    shape.loaderBytes = loaderBytes;
    // Zero or negative worker counts become 1; cast unchanged, a negative one would turn into a
    // huge factor in the peak.
    shape.workers = plan.workers > 1 ? static_cast<uint64_t>(plan.workers) : 1;
    // The loader has refused sizes beyond the range of int already.
    const std::unique_ptr<ifInterpolator> interpolator(Create_Interpolator(plan.interpolator));
    // This test must come before the casts to int. Where it fails the window stays 0 x 0, so the
    // picture and the band count nothing, while the raw image and the loader's buffers still do.
    if (interpolator != nullptr && rawWidth <= INT32_MAX && rawHeight <= INT32_MAX) {
        const outputWindow window =
            Foreseen_Window(plan.startX, plan.startY, plan.width, plan.height, static_cast<int>(rawWidth),
                            static_cast<int>(rawHeight), interpolator->Fringe());
        shape.planeBytes = interpolator->Plane_Bytes();
        shape.windowWidth = static_cast<uint64_t>(window.width);
        shape.windowHeight = static_cast<uint64_t>(window.height);
        // The streaming pass's bands, as it cuts them.
        shape.bandRows = static_cast<uint64_t>(
            Stream_Band_Height(interpolator->Max_Height(), window.width,
                               Stream_Band_Rows_For(plan.workers, interpolator->Support_Radius()),
                               Stream_Band_Sites_For(plan.workers, interpolator->Support_Radius())));
        shape.bandBuffers = Stream_Dithers_Beside(window.width, plan.workers) ? 2 : 1;
        // A turned picture is gathered a part at a time as it is written
        // (at 16 bits through the values turned first); a PNG's writer
        // holds its pieces besides.
        const finishedPicture picture{window.width, window.height, plan.bits == 16 ? 16 : 8,
                                      nullptr,      nullptr,       plan.orient ? orientation : 1};
        shape.pictureBytesPerPixel = Pixel_Bytes(picture);
        shape.turnedPartBytes = Body_Gathered_Bytes(picture);
        // Other formats leave writerBytes at 0. The row length is that of the turned picture,
        // whose width may be the window's height.
        if (plan.format == pictureFormat::png)
            shape.writerBytes = PNG_Writer_Bytes(Turned_Row_Bytes(picture), plan.workers);
    }
    return shape;
}

rawImageCheck Conversion_Memory_Check(const memoryGuard& guard, const plannedConversion& plan)
{
    // Guard and plan are captured by value, so the check may outlive the caller's own; the name
    // plan.interpolator is still a pointer and must stay valid until the check runs.
    return [guard, plan](uint32_t width, uint32_t height, uint64_t loaderBytes, int orientation) {
        if (!guard.Allows(Peak_Bytes(Peak_Rows(Planned_Shape(plan, width, height, loaderBytes, orientation)))))
            Fail_Out_Of_Memory(width, height);
    };
}
