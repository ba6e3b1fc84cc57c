#ifndef KELVO_INTERP_INTERP_RGB_H
#define KELVO_INTERP_INTERP_RGB_H

#include "interp/interp.h"

// Edge-directed demosaicing of the three colours separately: red and
// blue are completed at all red and blue sites along the diagonal with
// the smaller gradient, then every missing colour of a pixel is taken
// along the axis with the smaller gradient.
class rgbInterpolator : public ifInterpolator {
public:
    int Fringe() const override { return 2; }
    int Max_Width() const override { return Plane_Window_Size; }
    int Max_Height() const override { return Plane_Window_Size; }
    void Interpolate(const nefImageData& raw, int x0, int y0, int width, int height, fullImageData& out, int outX,
                     int outY) override;

private:
    // Red and blue at the red and blue cells of the extended window.
    interpPlane redPlane;
    interpPlane bluePlane;
};

#endif
