#ifndef KELVO_INTERP_INTERP_GRADLUMIN_H
#define KELVO_INTERP_INTERP_GRADLUMIN_H

#include "interp/interp.h"

// The default demosaicing: colour differences to a luminance, as the
// luminance interpolator, with every interpolation taken along the pair
// of neighbours with the smaller gradient.
class gradientLuminanceInterpolator : public ifInterpolator {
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
