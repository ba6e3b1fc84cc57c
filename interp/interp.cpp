#include "interp/interp.h"

ifInterpolator::~ifInterpolator() = default;

std::size_t ifInterpolator::Plane_Bytes() const { return Luminance_Plane_Bytes; }

int Reflected_Sample(const nefImageData& raw, int x, int y)
{
    if (x < 0)
        x = -x;
    else if (x >= raw.width)
        x = 2 * (raw.width - 1) - x;
    if (y < 0)
        y = -y;
    else if (y >= raw.height)
        y = 2 * (raw.height - 1) - y;
    return *Raw_Site(raw, x, y);
}

// Zeroed once so that a plane never holds indeterminate values.
interpPlane::interpPlane() : cells() { }
