#ifndef KELVO_INTERP_INTERP_LUMIN_H
#define KELVO_INTERP_INTERP_LUMIN_H

#include "interp/interp.h"

// Demosaicing through colour differences: a luminance at every site,
// plain averages of red minus luminance and blue minus luminance, and
// green solved from the luminance equation.
class luminanceInterpolator : public ifInterpolator {
public:
    int Fringe() const override { return 2; }
    int Max_Width() const override { return Plane_Window_Size; }
    int Max_Height() const override { return Plane_Window_Size; }
    void Interpolate(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out, int outX,
                     int outY) override;

private:
    interpPlane luminancePlane;
    // Red and blue at the red and blue cells, later minus the luminance.
    interpPlane redPlane;
    interpPlane bluePlane;
};

#endif
